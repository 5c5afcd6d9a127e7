#pragma once

// The behaviour every password edit of the program shares: the text masked with "*", a button
// that shows it plainly, and a cut back to ten characters.

#include "core/Secret.h"

#include <QString>

class QLineEdit;

namespace zefui {

// The stego header has room for ten characters of password.
constexpr int MaxPasswordLength = 10;

// A password of the protected cipher shorter than this is soon guessed.
constexpr int SafePasswordLength = 8;
// What the windows say of such a password; empty for one long enough.
QString WeakPasswordWarning(const QString& password);
// The same for a password of `characters` characters, which need not be copied to be counted.
QString WeakPasswordWarning(std::size_t characters);
// What the line that may say so is called while it says nothing.
inline const QString WeakPasswordName = QStringLiteral("Надёжность пароля");
// What they say when the password typed twice differs.
inline const QString PasswordsDiffer =
    QStringLiteral("Пароли не совпадают: введите один и тот же пароль в оба поля.");

// Masks the text with "*".
void MaskPassword(QLineEdit* edit);

// Shows a masked text plainly, masks a plain one.
void TogglePasswordMask(QLineEdit* edit);

// Run on every change of the text. A text longer than ten characters by n loses n characters,
// one at a time at position `cutAt` (counted from 1), and each loss is told with a beep and
// "Длина пароля более 10 символов". The options window cuts at 10, the other windows at 11.
// `limit` is ten but for a cipher that takes a longer password.
void CutPassword(QLineEdit* edit, int cutAt, int limit = MaxPasswordLength);

// The edit's text as a plan takes a password: UTF-8 in a Secret, through no copy that is left
// unwiped. The edit's own text is Qt's, which can only be cleared.
zef::Secret PasswordOf(const QLineEdit* edit);

// Characters of a password edit's text, counted without a copy of it.
int PasswordLength(const QLineEdit* edit);

}  // namespace zefui
