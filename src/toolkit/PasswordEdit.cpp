#include "toolkit/PasswordEdit.h"

#include "toolkit/Dialogs.h"

#include <sodium.h>

#include <QLineEdit>

#include <algorithm>

namespace zefui {

QString WeakPasswordWarning(const QString& password)
{
    return WeakPasswordWarning(static_cast<std::size_t>(password.toUcs4().size()));
}

QString WeakPasswordWarning(std::size_t characters)
{
    if (characters >= static_cast<std::size_t>(SafePasswordLength))
        return {};
    return QStringLiteral("Пароль короче %1 символов: такой пароль легко подобрать.")
        .arg(SafePasswordLength);
}

void MaskPassword(QLineEdit* edit)
{
    // Qt's styles mask with a dot by default; the program's passwords show asterisks.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; "
                                       "lineedit-password-mask-delay: 0; }"));
    edit->setEchoMode(QLineEdit::Password);
}

void TogglePasswordMask(QLineEdit* edit)
{
    edit->setEchoMode(edit->echoMode() == QLineEdit::Normal ? QLineEdit::Password
                                                            : QLineEdit::Normal);
}

namespace {

// A copy of a password made to change it goes wiped.
void wipe(QList<uint>& characters)
{
    sodium_memzero(characters.data(), static_cast<std::size_t>(characters.size()) * sizeof(uint));
}

}  // namespace

int PasswordLength(const QLineEdit* edit)
{
    const QString text = edit->text();  // shared with the edit, not copied
    return static_cast<int>(
        std::count_if(text.begin(), text.end(), [](QChar c) { return !c.isLowSurrogate(); }));
}

void CutPassword(QLineEdit* edit, int cutAt, int limit)
{
    // Counted in characters, not UTF-16 units, so that a character outside the basic plane is
    // never split in two.
    const qsizetype excess = PasswordLength(edit) - limit;
    if (excess <= 0)
        return;
    QList<uint> text = edit->text().toUcs4();
    // Cutting one character at the same place n times takes the n characters from there on.
    text.remove(cutAt - 1, excess);
    const QString cut =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), text.size());
    wipe(text);
    const int cursor = edit->cursorPosition();
    // Setting the text runs this handler again; it finds ten characters and stops.
    edit->setText(cut);
    edit->setCursorPosition(std::min<int>(cursor, static_cast<int>(cut.size())));
    for (qsizetype i = 0; i < excess; ++i) {
        Beep();
        ShowMessage(QStringLiteral("Длина пароля более %1 символов").arg(limit));
    }
}

zef::Secret PasswordOf(const QLineEdit* edit)
{
    QByteArray utf8 = edit->text().toUtf8();
    zef::Secret password{std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))};
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return password;
}

}  // namespace zefui
