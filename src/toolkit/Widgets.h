#pragma once

// The controls the windows are built from, each named for tests and screen readers as Named()
// names them.

#include "toolkit/Forms.h"
#include "toolkit/PasswordEdit.h"

#include <QColor>
#include <QGroupBox>
#include <QString>

class QComboBox;
class QLabel;
class QLayout;
class QScrollArea;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace zefui {

// Captions the windows share.
namespace caption {
inline const QString Back = QStringLiteral("<< &Назад ");
inline const QString Forward = QStringLiteral("&Вперед >>");
inline const QString Help = QStringLiteral("?");
inline const QString Exit = QStringLiteral("Вы&ход ");  // the wizard steps, the extraction dialog
inline const QString ExitAlt = QStringLiteral("&Выход ");  // the run and file cipher windows
}  // namespace caption

// A control made from its caption (a button, check box, radio button, group box, label), with the
// caption without its "&" as accessible name.
template <typename W> W* Captioned(const char* objectName, const QString& text)
{
    return Named(new W(text), objectName, PlainCaption(text));
}

// Changes the caption of a button or group box made by Captioned(), and its accessible name with
// it: a screen reader announces what the control shows now, not what it showed when it was made.
void SetCaption(QWidget* control, const QString& text);

// A label above or beside `control`: its access key focuses the control, and the control takes
// the label's text as accessible name.
QLabel* CaptionFor(QWidget* control, const char* labelName, const QString& text);

// Gives an edit or memo the scroll-bar colour as background: the look of the program's displays.
void ScrollBarColour(QWidget* control);

// Black or white, whichever stands out more against `background` (by the contrast ratio of their
// relative luminances): the text colour for a background the user chose.
QColor ContrastingText(const QColor& background);

// A read-only edit in the scroll-bar colour, for a path or value the user reads but does not type.
QLineEdit* ReadOnlyEdit(const char* objectName, const QString& accessibleName);

// The small "?" button of every window that has help.
QPushButton* HelpButton(const char* objectName = "btnHlp");

// A window's contents above its button row, in a scroll area without a frame that asks for the
// whole size of `content`: while the screen has room the window shows everything and no scroll
// bar, and on a small screen (or at a large scale) the contents scroll while the buttons stay in
// sight.
QScrollArea* ScrollingContent(QWidget* content);
// The same for a layout of contents.
QScrollArea* ScrollingContent(QLayout* content);

// A group box without caption that holds a row of buttons, left to right in the order added.
class TButtonRow : public QGroupBox {
    Q_OBJECT
public:
    explicit TButtonRow(const char* objectName, QWidget* parent = nullptr);
    QPushButton* Add(const char* objectName, const QString& text);
    QPushButton* AddHelp(const char* objectName = "btnHlp");
    void AddStretch();
};

// The row of a single OK button, centred (the viewers, the about box) or at the right.
TButtonRow* OkButtonRow(const char* rowName, QPushButton*& button, const char* buttonName,
                        const QString& text, bool centred = true);

// The row of the wizard steps, the extraction dialog, the run window and the file cipher window:
// "<< &Назад ", the window's own action, "?" and the exit button.
struct StepButtons {
    TButtonRow* row;
    QPushButton* btnBack;
    QPushButton* action;
    QPushButton* btnHlp;
    QPushButton* btnExit;
};
StepButtons MakeStepButtons(const char* rowName, const char* actionName,
                            const QString& actionText = caption::Forward,
                            const QString& exitText = caption::Exit);

// "Отмена" (btnCancel) beside the action of a step row, for a window whose action runs long; it
// starts disabled and is enabled while a run goes on.
QPushButton* AddCancelButton(const StepButtons& buttons);

// The stego level as a track bar brAlg from 0 to 2 (one step per page, ticks below at its ends),
// with Label1 to Label3 reading "Легко", "Средне", "Сложно" under its left end, middle and right
// end.
class TLevelBar : public QWidget {
    Q_OBJECT
public:
    explicit TLevelBar(QWidget* parent = nullptr);
    QSlider* brAlg;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
};

// A password edit with its "*" button: the text masked with "*", the button showing it plainly and
// masking it again, and the text cut back to ten characters on every change as CutPassword() does,
// at `cutAt`. An optional label above names it. A window that keeps the password elsewhere
// connects to Edit's textChanged and reads Edit->text(), which is already cut when it runs.
// For the protected cipher it can ask for the password twice (Repeat, under "Повторите
// пароль:") and say under it that a short one is easy to guess (Weak).
class TPasswordEdit : public QWidget {
    Q_OBJECT
public:
    TPasswordEdit(const char* editName, const char* buttonName, int cutAt,
                  const QString& labelText = {}, QWidget* parent = nullptr);
    QLabel* Label = nullptr;  // only with a label text
    QLineEdit* Edit;
    QPushButton* Button;
    QLabel* RepeatLabel;  // lblRepeat
    QLineEdit* Repeat;    // lbledtRepeat, shown only while the password is asked twice
    QLabel* Weak;         // lblWeak, shown only while a short password is worth a word

    // Lets the edit take up to `limit` characters, cut at the same distance from the limit as
    // before, and shows `labelText`. A longer text is cut to the limit at once, with one beep
    // and one message.
    void SetLimit(int limit, const QString& labelText);
    // The edit as the chosen cipher needs it: the protected cipher's long password (asked twice
    // with `askTwice`, its weakness told with `tellWeak`) or the four's ten characters. A switch
    // to the protected cipher drops `othersDefault`, the four's default password from the
    // options, when the edit still holds it: the protected cipher's password is always the
    // user's own.
    void FollowCipher(bool protectedCipher, bool askTwice, bool tellWeak,
                      const QString& othersDefault);
    // Both edits empty.
    void Clear();
    // False when the password is asked twice and the two differ.
    bool Repeated() const;
    // Tells the user that the two differ and puts the cursor into the second edit, emptied.
    void TellNotRepeated();

private:
    void showWeakness();

    int limit_ = MaxPasswordLength;
    int cutAt_;
    bool protected_ = false;
    bool askTwice_ = false;
    bool tellWeak_ = false;
};

// The "Шифрование" group grpbxCode of the cipher step and the file cipher window: the password
// lbledtPass with its "*" button btnPr, the cipher list cmbxCode in its group bxCode, and the
// description memAlg in the menu colour, in its group bxDescr; each window gives the memo its
// height.
struct CipherGroup {
    QGroupBox* grpbxCode;
    TPasswordEdit* password;
    QGroupBox* bxCode;
    QComboBox* cmbxCode;
    QGroupBox* bxDescr;
    QPlainTextEdit* memAlg;
};
CipherGroup MakeCipherGroup();

}  // namespace zefui
