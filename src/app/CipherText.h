#pragma once

// The cipher list as every window shows it, and the description shown under it.

#include <QString>
#include <QStringList>

class QComboBox;
class QPlainTextEdit;

namespace zefui {

// The four ciphers in list order; a list's item index is the cipher's position here.
QStringList CipherNames();

// Fills a drop-down list with the four ciphers and leaves nothing chosen.
void FillCipherList(QComboBox* list);

// Shows the description of the cipher `name` (an item text of the list) in `memo`: the lines of
// its description file under `programFolder`, or for "*Пустой*" the single line that says the
// file stays as it is. A file that cannot be read throws zef::FileError before the memo changes,
// so the memo keeps what it showed. A name outside the list changes nothing.
void LoadCipherDescription(QPlainTextEdit* memo, const QString& programFolder, const QString& name);

}  // namespace zefui
