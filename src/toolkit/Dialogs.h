#pragma once

// The dialog seam. Message boxes, Beep() and the file, folder, font, colour and print dialogs all
// go through the class Dialogs. In normal use they show the real Qt dialogs. A test calls
// Dialogs::setTestMode(true) once; from then on nothing blocks:
//  - information and error boxes are only recorded;
//  - a question takes the answer queued by setNextAnswer(), a file or folder dialog the name queued
//    by setNextFileName() (an empty name means Cancel), the font, colour and print dialogs the
//    values queued by setNextFont(), setNextColor() and setNextPrintAccepted(), a find or replace
//    box the request queued by setNextFind() or setNextReplace(), which it makes at once;
//  - a dialog whose queue is empty aborts the test program with a message naming the dialog,
//    rather than waiting for a person who is not there;
//  - every box, dialog and beep is appended to a log that the test reads with takeLog().
// Example:
//     Dialogs::setNextFileName(stegoPath);
//     fmMain->N3->trigger();
//     const auto log = Dialogs::takeLog();   // {OpenFile "...", Beep, Information "Это не ..."}

#include "toolkit/FileDialogs.h"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QList>
#include <QMessageBox>
#include <QString>

#include <optional>

class QLineEdit;
class QPrinter;
class QPushButton;

namespace zefui {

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
        Find,
        Replace,
    };
    // One box, dialog or beep as the program asked for it.
    struct Shown {
        Kind kind;
        QString title;   // caption of the box or dialog
        QString text;    // message text; for file dialogs the start folder
        QString filter;  // file dialogs: the filter in Qt's form
        // A question: the answer Enter gives (NoButton when the box leaves it to Qt).
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    };

    // Message boxes; the caption is the application's title.
    static void information(const QString& text);
    static void error(const QString& text);
    static QMessageBox::StandardButton
    question(const QString& text,
             QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // About a changed text that is about to go: "Сохранить" (Save, also Enter), "Не сохранять"
    // (Discard) or "Отмена" (Cancel, also Escape and the close box).
    static QMessageBox::StandardButton saveQuestion(const QString& text);
    // Whether the existing file `path` may be replaced: the one question every window asks before
    // it writes over a file, with "Нет" as the answer Enter gives. A pipe or a device is written
    // into and never replaced, so it is not asked about.
    static bool mayReplace(const QString& path);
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
    // What the user asks of a find or replace box once it is shown; nothing means that the box is
    // closed without a request.
    struct ReplaceRequest {
        QString find;
        QString with;
        bool all = false;  // "Заменить все" rather than "Заменить"
    };
    static void setNextFind(std::optional<QString> text);
    static void setNextReplace(std::optional<ReplaceRequest> request);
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

// The find box and the find-and-replace box, which Qt does not have. Each stays open beside the
// window that showed it (non-modal) and turns every press of its buttons into a request signal.
// Being no form, going to it and back is no new activation of that window. In test mode Execute()
// shows nothing: it makes the request queued in the seam, if any, and returns.
class TFindDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Find, Replace };
    TFindDialog(Mode mode, QWidget* owner);

    QString FindText() const;
    QString ReplaceText() const;
    // The last replace request came from "Заменить все".
    bool ReplaceAll() const { return replaceAll_; }

    // Shows the box beside its owner, or brings it back to the front.
    void Execute();

    QLineEdit* edtFind;
    QLineEdit* edtReplace = nullptr;  // the replace box only
    QPushButton* btnFindNext;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnReplaceAll = nullptr;
    QPushButton* btnCancel;

Q_SIGNALS:
    void Find();
    void Replace();

private:
    void requestReplace(bool all);
    void placeBesideOwner();
    Mode mode_;
    QWidget* owner_;
    bool replaceAll_ = false;
};

// The program's one printer, shared by the print and printer-setup dialogs.
QPrinter& Printer();

}  // namespace zefui
