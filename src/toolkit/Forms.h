#pragma once

// Forms, handlers and the guard between them and Qt.
//
// Forms. Every window derives from TForm. Start-up constructs each window and then calls Create(),
// which runs FormCreate() (constructors call nothing virtual). FormActivate() runs when the window
// becomes the program's active window: when Show() shows it, and when the user comes back to it
// from another window of this program (not from a message box, a standard dialog, a find or
// replace box, or another application: none of them is a TForm). FormClose(action) runs on every
// close, by a button or by the frame; afterwards the window is only hidden, unless the handler sets
// action = CloseAction::Keep.
//
// Handlers. Connect every signal through On(sender, &Sender::signal, form, &Form::handler). The
// handler then runs inside Guard(): an exception ends that handler and shows its message in the
// standard error box; nothing ever reaches Qt's event loop. Code that runs outside a connection
// (start-up, a timer lambda) calls Guard([&] { ... }) itself.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <type_traits>
#include <utility>

class QCloseEvent;
class QHideEvent;
class QKeyEvent;
class QPushButton;

namespace zefui {

// ---------------------------------------------------------------------------------------------
// Error box and guard

// The application title: the caption of the message boxes and the error box.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// The standard error box: the application's title as caption, the message, an error icon.
void ShowError(const QString& message);

// The text shown for an exception that reached a guard.
QString ErrorText(std::exception_ptr error);

// Runs a handler; an exception ends it and is shown in the standard error box.
// Returns false when the handler ended with an exception.
template <typename F> bool Guard(F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
        return true;
    } catch (...) {
        try {
            ShowError(ErrorText(std::current_exception()));
        } catch (...) {
            // Nothing sensible is left to do when even the error box fails.
        }
        return false;
    }
}

// Connects a signal to a handler of `receiver` that runs under Guard(). The handler is a member
// function taking either no arguments or the signal's arguments, or any callable of those kinds.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection On(Sender* sender, Signal signal, Receiver* receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto... args) {
        Guard([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>) {
                if constexpr (std::is_invocable_v<Handler, Receiver*, decltype(args)...>)
                    (receiver->*handler)(args...);
                else
                    (receiver->*handler)();
            } else {
                if constexpr (std::is_invocable_v<Handler, decltype(args)...>)
                    handler(args...);
                else
                    handler();
            }
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Forms

class TForm : public QWidget {
    Q_OBJECT
public:
    enum class CloseAction { Hide, Keep };

    explicit TForm(const QString& caption, QWidget* parent = nullptr);

    // Runs FormCreate() under the guard; start-up calls it once, in creation order.
    void Create();

    // Shows the window, brings it to the front and makes it the active window; FormActivate()
    // has run when this returns (unless the window was already active). A window that was hidden
    // takes the size its contents ask for, within the screen's free area less its frame (what
    // does not fit then scrolls, see ScrollingContent), and appears over the active window.
    void Show();
    // Makes an already shown window the active one (the toolkit's "give it the focus").
    void SetFocus();
    // Asks the window to close; FormClose() decides. The program closes its windows only through
    // this: a close that does not come through it is the user's, from the window's frame.
    void Close();

    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    // Keyboard. Enter presses the focused push button; anywhere else in the window it presses the
    // default button, when the window has one. Escape closes the window as its close box does,
    // in the windows that ask for it (viewers and boxes that only show something). Tab never stays
    // in a read-only memo: Create() makes every one pass it on to the next control.
    void SetDefaultButton(QPushButton* button);
    QPushButton* DefaultButton() const;
    void SetEscapeCloses(bool on) { escapeCloses_ = on; }
    // Enter never presses `button`, even focused: it goes to the default button, if any. For a
    // run's "Отмена", which has the focus while the run goes on: an Enter meant for a box that
    // has just closed must not throw the run away. A click or Space still presses it.
    void SetNotByEnter(QPushButton* button);

    virtual void FormCreate() {}
    virtual void FormActivate() {}
    virtual void FormClose(CloseAction& action) { (void)action; }

protected:
    // True while FormClose runs for a close that the user asked for from the window's frame (or
    // the window manager), false for a close by Close().
    bool ClosingFromFrame() const { return closingFromFrame_; }
    // The largest size the window may take on its screen, its frame left out.
    QSize ScreenRoom() const { return roomOnScreen(nullptr); }

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeOver(QWidget* owner);
    void fitToScreen(QWidget* owner);
    QSize roomOnScreen(QWidget* owner) const;

    bool closingFromProgram_ = false;
    bool closingFromFrame_ = false;
    QPointer<QPushButton> defaultButton_;
    QPointer<QPushButton> notByEnter_;
    bool escapeCloses_ = false;
    QSize fitted_;     // the size fitToScreen gave; another one is the user's
    QSize preferred_;  // the size the window gave itself before it was shown, if it did
};

// The program's active window; right after a standard dialog closes, while the window system has
// not yet handed the activation back, the form that was active before it. Message boxes, dialogs
// and newly shown windows open over it.
QWidget* ActiveForm();

// Gives a control its object name (the name tests and the code use) and its accessible name
// (what screen readers and automation clients announce). Returns the control.
template <typename W> W* Named(W* control, const char* objectName, const QString& accessibleName)
{
    control->setObjectName(QString::fromLatin1(objectName));
    control->setAccessibleName(accessibleName);
    return control;
}

// Removes the "&" that marks an access key, for accessible names made from captions.
QString PlainCaption(QString caption);

// ---------------------------------------------------------------------------------------------
// The end of the program

// Ends the message loop (closing the program-folder window does this); remembered for tests, where
// no loop runs.
void EndProgram();
bool ProgramEndRequested();
void ResetProgramEnd();

}  // namespace zefui
