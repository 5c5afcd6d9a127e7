#include "toolkit/PasswordEdit.h"

#include "toolkit/Dialogs.h"

#include <QLineEdit>

namespace zefui {

QString WeakPasswordWarning(const QString& password)
{
    if (password.toUcs4().size() >= SafePasswordLength)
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

void CutPassword(QLineEdit* edit, int cutAt, int limit)
{
    // Counted in characters, not UTF-16 units, so that a character outside the basic plane is
    // never split in two.
    QList<uint> text = edit->text().toUcs4();
    const qsizetype excess = text.size() - limit;
    if (excess <= 0)
        return;
    // Cutting one character at the same place n times takes the n characters from there on.
    text.remove(cutAt - 1, excess);
    const QString cut =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), text.size());
    const int cursor = edit->cursorPosition();
    // Setting the text runs this handler again; it finds ten characters and stops.
    edit->setText(cut);
    edit->setCursorPosition(std::min<int>(cursor, static_cast<int>(cut.size())));
    for (qsizetype i = 0; i < excess; ++i) {
        Beep();
        ShowMessage(QStringLiteral("Длина пароля более %1 символов").arg(limit));
    }
}

}  // namespace zefui
