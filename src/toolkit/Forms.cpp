#include "toolkit/Forms.h"

#include "toolkit/Dialogs.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <new>

namespace zefui {

// ---------------------------------------------------------------------------------------------
// Error box and guard

namespace {
QString applicationTitle;
}

void SetApplicationTitle(const QString& title)
{
    applicationTitle = title;
}
QString ApplicationTitle()
{
    return applicationTitle;
}

void ShowError(const QString& message)
{
    Dialogs::error(message);
}

QString ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Недостаточно памяти для этой операции.");
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        return text.isEmpty() ? QStringLiteral("Непредвиденная ошибка.") : text;
    } catch (...) {
        return QStringLiteral("Непредвиденная ошибка.");
    }
}

// ---------------------------------------------------------------------------------------------
// Forms

namespace {
// The form that last became the program's active window. Coming back to it from a message box,
// a standard dialog or another application is not a new activation.
QPointer<TForm> lastActiveForm;
}  // namespace

QWidget* ActiveForm()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return lastActiveForm != nullptr && lastActiveForm->isVisible() ? lastActiveForm.data()
                                                                    : nullptr;
}

namespace {
// A plain QWidget is announced as a "filler" even when it is a window of its own; a form is a
// window. Its name is left to Qt, which takes the caption as it stands at each moment. A plain
// frame inside a window (a bevel around a group of fields) is a group, not another window, as
// Qt's "border" reaches screen readers.
QAccessibleInterface* formAccessible(const QString&, QObject* object)
{
    if (auto* form = qobject_cast<TForm*>(object))
        return new QAccessibleWidget(form, QAccessible::Window);
    // Only a frame of Qt's own class: labels and other frames have interfaces of their own.
    if (object->metaObject() == &QFrame::staticMetaObject)
        return new QAccessibleWidget(static_cast<QFrame*>(object), QAccessible::Grouping);
    return nullptr;
}
}  // namespace

TForm::TForm(const QString& caption, QWidget* parent) : QWidget(parent, Qt::Window)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(formAccessible);
        return true;
    }();
    (void)factoryInstalled;
    setWindowTitle(caption);
}

void TForm::Create()
{
    Guard([this] { FormCreate(); });
    // A memo the user cannot type into has no use for Tab; it moves on to the next control.
    for (QPlainTextEdit* memo : findChildren<QPlainTextEdit*>())
        if (memo->isReadOnly())
            memo->setTabChangesFocus(true);
    for (QTextEdit* memo : findChildren<QTextEdit*>())
        if (memo->isReadOnly())
            memo->setTabChangesFocus(true);
}

void TForm::SetDefaultButton(QPushButton* button)
{
    if (defaultButton_ != nullptr)
        defaultButton_->setDefault(false);
    defaultButton_ = button;
    if (button != nullptr)
        button->setDefault(true);
}

QPushButton* TForm::DefaultButton() const
{
    return defaultButton_;
}

void TForm::SetNotByEnter(QPushButton* button)
{
    notByEnter_ = button;
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    // Only keys that no control took come here: a button outside a dialog leaves Enter alone,
    // an edit passes it on after its own use of it, a memo keeps it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused != nullptr && focused == notByEnter_)
            focused = nullptr;
        QPushButton* target = focused != nullptr ? focused : defaultButton_.data();
        if (target != nullptr && target->isVisible() && target->isEnabled()) {
            target->click();
            return;
        }
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && escapeCloses_) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {
// A window's frame: its own once it has been shown, else one like its owner's; before any window
// has been shown, room for a title bar of the font's height, which window managers draw about as
// tall.
QMargins frameOf(const QWidget* window, const QWidget* owner)
{
    for (const QWidget* framed : {window, owner})
        if (framed != nullptr && framed->windowHandle() != nullptr && framed->isVisible()) {
            const QMargins margins = framed->windowHandle()->frameMargins();
            if (!margins.isNull())
                return margins;
        }
    const int title = window->fontMetrics().height() + 12;
    return {4, title, 4, 4};
}
}  // namespace

QSize TForm::roomOnScreen(QWidget* owner) const
{
    const QScreen* screen = owner != nullptr ? owner->screen() : this->screen();
    if (screen == nullptr)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return screen->availableGeometry().marginsRemoved(frameOf(this, owner)).size();
}

// As large as the contents ask, but never larger than the screen's free area: at a large scale a
// window with a fixed size would run off a small screen. A size the user gave the window stays,
// within the screen.
void TForm::fitToScreen(QWidget* owner)
{
    // The size a window gave itself before it was first shown is the one it asks for.
    if (!fitted_.isValid() && testAttribute(Qt::WA_Resized))
        preferred_ = size();
    const bool userSized = fitted_.isValid() && size() != fitted_;
    QSize wanted = userSized              ? size()
                   : preferred_.isValid() ? preferred_
                                          : sizeHint().expandedTo(minimumSizeHint());
    wanted = wanted.boundedTo(roomOnScreen(owner)).expandedTo(minimumSize());
    if (wanted.isValid() && wanted != size())
        resize(wanted);
    fitted_ = size();
}

// A window appears over the window that opened it, inside the screen; once placed (or moved by
// the user) it stays where it is.
void TForm::placeOver(QWidget* owner)
{
    if (owner == nullptr || owner == this || testAttribute(Qt::WA_Moved))
        return;
    // Not shown yet, the window has no frame of its own: it will get one like its owner's.
    QRect frame(QPoint(), size() + owner->frameGeometry().size() - owner->size());
    frame.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        frame.moveLeft(
            std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
        frame.moveTop(
            std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    }
    move(frame.topLeft());
}

void TForm::Show()
{
    if (!isVisible()) {
        QWidget* owner = ActiveForm();
        fitToScreen(owner != this ? owner : nullptr);
        placeOver(owner);
    }
    show();
    raise();
    activateWindow();
    // Qt activates windows when the platform gets round to it; the windows expect their
    // activation handler to have run once Show() returns.
    QApplication::setActiveWindow(this);
}

void TForm::SetFocus()
{
    if (!isVisible())
        return;
    raise();
    activateWindow();
    QApplication::setActiveWindow(this);
}

void TForm::Close()
{
    const bool outer = !closingFromProgram_;
    closingFromProgram_ = true;
    close();
    if (outer)
        closingFromProgram_ = false;
}

bool TForm::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate && lastActiveForm != this) {
        lastActiveForm = this;
        Guard([this] { FormActivate(); });
    }
    return result;
}

void TForm::closeEvent(QCloseEvent* event)
{
    CloseAction action = CloseAction::Hide;
    closingFromFrame_ = !closingFromProgram_;
    const bool ok = Guard([&] { FormClose(action); });
    closingFromFrame_ = false;
    if (ok && action == CloseAction::Hide)
        event->accept();
    else
        event->ignore();
}

void TForm::hideEvent(QHideEvent* event)
{
    // A window hidden by the program and shown again later is activated anew; a minimised one
    // (a hide from the window system) is not.
    if (!event->spontaneous() && lastActiveForm == this)
        lastActiveForm = nullptr;
    QWidget::hideEvent(event);
}

QString PlainCaption(QString caption)
{
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption.trimmed();
}

// ---------------------------------------------------------------------------------------------
// The end of the program

namespace {
bool endRequested = false;
}

void EndProgram()
{
    endRequested = true;
    QCoreApplication::quit();
}

bool ProgramEndRequested()
{
    return endRequested;
}
void ResetProgramEnd()
{
    endRequested = false;
}

}  // namespace zefui
