#pragma once

// The thin layer between the windows and Qt.
//
// Forms. Every window derives from TForm. Start-up constructs each window and then calls Create(),
// which runs FormCreate() (constructors call nothing virtual). FormActivate() runs when the window
// becomes the program's active window: when Show() shows it, and when the user comes back to it
// from another window of this program (not from a message box, a standard dialog or another
// application). FormClose(action) runs on every close, by a button or by the frame; afterwards the
// window is only hidden, unless the handler sets action = CloseAction::Keep.
//
// Handlers. Connect every signal through On(sender, &Sender::signal, form, &Form::handler). The
// handler then runs inside Guard(): an exception ends that handler and shows its message in the
// standard error box; nothing ever reaches Qt's event loop. Code that runs outside a connection
// (start-up, a timer lambda) calls Guard([&] { ... }) itself.
//
// The dialog seam. Message boxes, Beep() and the file, folder, font, colour and print dialogs all
// go through the class Dialogs. In normal use they show the real Qt dialogs. A test calls
// Dialogs::setTestMode(true) once; from then on nothing blocks:
//  - information and error boxes are only recorded;
//  - a question takes the answer queued by setNextAnswer(), a file or folder dialog the name queued
//    by setNextFileName() (an empty name means Cancel), the font, colour and print dialogs the
//    values queued by setNextFont(), setNextColor() and setNextPrintAccepted();
//  - a dialog whose queue is empty aborts the test program with a message naming the dialog,
//    rather than waiting for a person who is not there;
//  - every box, dialog and beep is appended to a log that the test reads with takeLog().
// Example:
//     Dialogs::setNextFileName(stegoPath);
//     fmMain->N3Click();
//     const auto log = Dialogs::takeLog();   // {OpenFile "...", Beep, Information "Это не ..."}

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QCloseEvent;
class QPrinter;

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
    // has run when this returns (unless the window was already active).
    void Show();
    // Makes an already shown window the active one (the toolkit's "give it the focus").
    void SetFocus();
    // Asks the window to close; FormClose() decides. The program closes its windows only through
    // this: a close that does not come through it is the user's, from the window's frame.
    void Close();

    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    virtual void FormCreate() {}
    virtual void FormActivate() {}
    virtual void FormClose(CloseAction& action) { (void)action; }

protected:
    // True while FormClose runs for a close that the user asked for from the window's frame (or
    // the window manager), false for a close by Close().
    bool ClosingFromFrame() const { return closingFromFrame_; }

    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool closingFromProgram_ = false;
    bool closingFromFrame_ = false;
};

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
// The dialog seam

class Dialogs {
public:
    enum class Kind {
        Information,  // plain message box
        Question,     // question box
        Error,        // the standard error box
        Beep,
        OpenFile,
        SaveFile,
        Folder,
        Font,
        Color,
        Print,
        PrinterSetup,
    };
    // One box, dialog or beep as the program asked for it.
    struct Shown {
        Kind kind;
        QString title;   // caption of the box or dialog
        QString text;    // message text; for file dialogs the start folder
        QString filter;  // file dialogs: the filter in Qt's form
    };

    // Message boxes; the caption is the application's title.
    static void information(const QString& text);
    static void error(const QString& text);
    static QMessageBox::StandardButton
    question(const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static void beep();

    // File dialogs; an empty result means the user cancelled. `filter` is in Qt's form.
    static QString openFileName(const QString& caption, const QString& dir, const QString& filter,
                                bool picturePreview = false);
    static QString saveFileName(const QString& caption, const QString& dir, const QString& filter,
                                const QString& defaultSuffix, bool confirmOverwrite);
    static QString folderName(const QString& caption, const QString& dir);
    static std::optional<QFont> font(const QFont& initial);
    static std::optional<QColor> color(const QColor& initial);
    static bool print(QPrinter& printer);
    static bool printerSetup(QPrinter& printer);

    // Test hooks.
    static void setTestMode(bool on);
    static bool testMode();
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static void setNextFileName(const QString& name);
    static void setNextFont(std::optional<QFont> font);
    static void setNextColor(std::optional<QColor> color);
    static void setNextPrintAccepted(bool accepted);
    static QList<Shown> takeLog();
    // Answers, names and values queued and not yet asked for.
    static int queued();
    // Forgets queued answers and the log (between test cases).
    static void reset();
};

inline void Beep()
{
    Dialogs::beep();
}
inline void ShowMessage(const QString& text)
{
    Dialogs::information(text);
}

// Converts a filter written as "description|pattern|description|pattern" into Qt's
// "description (pattern);;..." form; "*.*" becomes "*", as every file is meant.
QString QtFilter(const QString& pipeFilter);

// The standard file dialogs as objects that keep their settings between uses, as the windows
// expect of them: a start folder set on activation, a filter set once.
struct TOpenDialog {
    QString Title;
    QString InitialDir;
    QString Filter;  // "description|pattern|..."
    bool PicturePreview = false;
    QString FileName;  // the chosen file after Execute() returned true
    bool Execute();
};

struct TSaveDialog {
    QString Title;
    QString InitialDir;
    QString Filter;
    QString DefaultExt;  // added to a name typed without an extension
    bool OverwritePrompt = false;
    QString FileName;
    bool Execute();
};

struct TFontDialog {
    QFont Font;  // start and result
    bool Execute();
};

struct TColorDialog {
    QColor Color;
    bool Execute();
};

// The program's one printer, shared by the print and printer-setup dialogs.
QPrinter& Printer();

// ---------------------------------------------------------------------------------------------
// The end of the program

// Ends the message loop (closing the program-folder window does this); remembered for tests, where
// no loop runs.
void EndProgram();
bool ProgramEndRequested();
void ResetProgramEnd();

// ---------------------------------------------------------------------------------------------
// Text files

// The lines of a text file, read as UTF-8 or, when it is not valid UTF-8, as Windows-1251. A file
// that cannot be read throws zef::FileError naming it.
QStringList LoadLines(const QString& path);
// The same lines joined for a memo.
QString LoadText(const QString& path);

bool FileExists(const QString& path);

// An application whose event delivery cannot let an exception escape into Qt: the last net under
// the per-handler guard.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace zefui
