#pragma once

// Find and replace over the editor's text, apart from the memo so that large texts can be
// checked quickly and without a window.

#include <QString>
#include <QStringView>

#include <optional>

namespace tools {

// Position of the first occurrence of `find` in `text`, case-sensitive; -1 when there is none.
// An empty find text is never found.
qsizetype FindFirst(QStringView text, QStringView find);

// The editor's replace: as long as the text holds `find`, its first occurrence is replaced by
// `replacement`, so an occurrence that a replacement forms with its neighbours is replaced in
// turn ("ab" by "a" in "aabb" gives "aa"). A replacement that holds `find` itself would never
// end that way; each occurrence present in the text is then replaced once, from left to right.
//
// Returns nothing, and the caller keeps its text, when the result would be longer than
// `maxLength` characters or the replacements go on and on without end in sight (such as "ab" by
// "ba", which sorts the text one swap at a time). An empty find text changes nothing.
std::optional<QString> ReplaceAll(QStringView text, QStringView find, QStringView replacement,
                                  qsizetype maxLength);

// The longest text a replace may produce from a text of `length` characters.
qsizetype ReplaceLimit(qsizetype length);

}  // namespace tools
