#pragma once

// The cipher list as every window shows it, and the description shown under it.

#include "stego/StegoCodes.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QPlainTextEdit;

namespace zefui {

// The first format's four ciphers in list order; a list's item index is the cipher's position
// in the table.
QStringList CipherNames();

// Fills a drop-down list with the four ciphers and leaves nothing chosen.
void FillCipherList(QComboBox* list);

// What "*Пустой*" describes: the options and file cipher windows speak of a file, the cipher step
// of the message.
inline const QString NoFileCipher = QStringLiteral("Файл шифроваться не будет.");
inline const QString NoMessageCipher = QStringLiteral("Сообщение шифроваться не будет");

// Shows the description of the cipher at `index` of the list in `memo`: the lines of its
// description file under `programFolder` («Надёжный» fifth), or for "*Пустой*" the single line
// `noCipherLine`. A file that cannot be read throws zef::FileError before the memo changes, so the
// memo keeps what it showed. An index outside the list (nothing chosen) changes nothing.
void LoadCipherDescription(QPlainTextEdit* memo, const QString& programFolder, int index,
                           const QString& noCipherLine);

// The protected cipher, offered after the four where a window can run its own format: its
// password is any text of up to 1024 characters, not the four's ten letters of one code page.
inline const QString ProtectedCipherName =
    QString::fromStdString(stego::CipherText(stego::ProtectedCipher));
inline const QString ShortPasswordLabel = QStringLiteral("Пароль(не более 10):");
inline const QString LongPasswordLabel =
    QStringLiteral("Пароль(не более 1024 символов, любые буквы):");

// Shows the protected cipher's description file under `programFolder` in `memo`, after `preface`
// when there is one; a file that cannot be read throws zef::FileError before the memo changes.
void LoadProtectedDescription(QPlainTextEdit* memo, const QString& programFolder,
                              const QString& preface = QString());

}  // namespace zefui
