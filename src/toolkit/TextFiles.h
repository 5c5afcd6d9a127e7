#pragma once

// Text files as the windows read and write them.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zefui {

// The whole content of a file; a file that cannot be read throws zef::FileError naming it.
QByteArray LoadBytes(const QString& path);
// The lines of a text file, read as UTF-8 or, when it is not valid UTF-8, as Windows-1251. A file
// that cannot be read throws zef::FileError naming it.
QStringList LoadLines(const QString& path);
// The same lines joined for a memo.
QString LoadText(const QString& path);

bool FileExists(const QString& path);

// How SaveText writes a text: its code page and the break between its lines.
enum class CodePage { Utf8, Windows1251 };
enum class LineEnds { Lf, CrLf };

// Writes `text` (lines broken by "\n") to `path`, creating or replacing it. The file appears only
// complete: it is written beside the target and renamed into place, so a failure leaves any earlier
// file as it was. Throws zef::FileError naming the file when it cannot be written, and when the
// text has a character that Windows-1251 cannot hold (nothing is written then).
void SaveText(const QString& path, const QString& text, CodePage codePage, LineEnds lineEnds);

}  // namespace zefui
