#include "app/Forms.h"

#include "app/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>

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

TForm::TForm(const QString& caption, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(caption);
    setAccessibleName(caption);
}

void TForm::Create()
{
    Guard([this] { FormCreate(); });
}

void TForm::Show()
{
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
