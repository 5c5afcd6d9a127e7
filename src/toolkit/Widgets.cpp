/*
 * Builds the controls that the windows share: captions, read-only edits, button rows, a scrolling
 * holder, the level slider and the password and cipher group. The plain functions return new
 * widgets, mostly without a parent, which the caller's layout is to adopt. TPasswordEdit holds the
 * state here: a length limit, the cut position that moves with it, and whether the password is
 * asked for twice or judged for weakness. FollowCipher sets that state when the cipher changes,
 * and the textChanged handlers read it at each keystroke, so nothing has to be reconnected. The
 * callers use Repeated and TellNotRepeated to check the second password.
 */
#include "toolkit/Widgets.h"

#include "protect/Keys.h"
#include "stego/StegoCodes.h"
#include "toolkit/CipherText.h"
#include "toolkit/Dialogs.h"
#include "toolkit/PasswordEdit.h"

#include <sodium.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace zefui {

QLabel* CaptionFor(QWidget* control, const char* labelName, const QString& text)
{
    auto* label = Named(new QLabel(text), labelName, PlainCaption(text));
    // The buddy link lets the label's Alt shortcut move the focus to the control.
    label->setBuddy(control);
    // A name the control already has is kept; callers that want the label's text instead must set
    // it themselves.
    if (control->accessibleName().isEmpty())
        control->setAccessibleName(PlainCaption(text));
    return label;
}

void SetCaption(QWidget* control, const QString& text)
{
    // A control that is neither a button nor a group box changes only its accessible name, not
    // what it shows.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* box = qobject_cast<QGroupBox*>(control))
        box->setTitle(text);
    control->setAccessibleName(PlainCaption(text));
}

namespace {
// The relative luminance of an sRGB colour. Each channel is first made linear, with a straight
// segment near black and a power curve above it; the three weights add up to 1, so white gives 1
// and black 0.
double relativeLuminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) +
           0.0722 * linear(rgb.blueF());
}
}  // namespace

QColor ContrastingText(const QColor& background)
{
    const double luminance = relativeLuminance(background);
    // Contrast ratios against white (luminance 1) and black (luminance 0).
    const double withWhite = 1.05 / (luminance + 0.05);
    const double withBlack = (luminance + 0.05) / 0.05;
    // The choice turns at a luminance of about 0.18, not at half. Mid grey (128, 128, 128) has
    // about 0.216, which gives roughly 3.9 against white and 5.3 against black, so its text is
    // black. A tie goes to black too.
    return withWhite > withBlack ? QColor(Qt::white) : QColor(Qt::black);
}

void ScrollBarColour(QWidget* control)
{
    // The grey of a scroll bar's trough, a shade darker than the window in every style (a button
    // face is the window's own colour in several, and would not set the display apart).
    QPalette colours = control->palette();
    // Only the Base role of a copied palette changes; the text and selection colours stay as they
    // were.
    colours.setColor(QPalette::Base, colours.color(QPalette::Midlight));
    control->setPalette(colours);
}

QLineEdit* ReadOnlyEdit(const char* objectName, const QString& accessibleName)
{
    auto* edit = Named(new QLineEdit, objectName, accessibleName);
    edit->setReadOnly(true);
    ScrollBarColour(edit);
    return edit;
}

QPushButton* HelpButton(const char* objectName)
{
    auto* button = Named(new QPushButton(caption::Help), objectName, QStringLiteral("Справка"));
    // Measured in the button's own font, so the width follows the font size: two question marks
    // and 16 pixels for the edges.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("??")) + 16);
    return button;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Qt's scroll area asks for at most 36 by 24 lines of its font, whatever it holds; this one asks
// for all of its contents, and the window decides how much the screen gives. The width has room
// for a vertical scroll bar: where the height is cut, the bar must not cut the width in turn.
class WholeScrollArea : public QScrollArea {
public:
    // Takes the larger of the content's preferred and minimum size in each direction, then adds
    // the frame and the bar's width. Content of 400 x 300 with no frame and a 16-pixel bar asks
    // for 416 x 300.
    QSize sizeHint() const override
    {
        const QWidget* content = widget();
        if (content == nullptr)
            return QScrollArea::sizeHint();
        const int frame = 2 * frameWidth();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return content->sizeHint().expandedTo(content->minimumSizeHint()) +
               QSize(frame + bar, frame);
    }
};
}  // namespace

QScrollArea* ScrollingContent(QWidget* content)
{
    auto* area = new WholeScrollArea;
    Named(area, "scrollArea", QStringLiteral("Содержимое окна"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The controls inside take the focus; the area scrolls to the one that has it.
    area->setFocusPolicy(Qt::NoFocus);
    // The area takes ownership of `content`, and setWidget also switches on its background
    // filling. That is why filling is switched off after this call; done earlier, it would be
    // undone here.
    area->setWidget(content);
    // The contents' own background, not the scroll area's base colour.
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return area;
}

QScrollArea* ScrollingContent(QLayout* content)
{
    auto* holder = new QWidget;
    // The layout is installed before the holder goes into the scroll area, as QScrollArea requires
    // for the content to be sized and shown properly.
    holder->setLayout(content);
    content->setContentsMargins(0, 0, 0, 0);
    return ScrollingContent(holder);
}

TButtonRow::TButtonRow(const char* objectName, QWidget* parent) : QGroupBox(parent)
{
    Named(this, objectName, QStringLiteral("Кнопки"));
    // Constructed with the group box as parent, the layout installs itself there; the Add methods
    // reach it through layout().
    new QHBoxLayout(this);
}

QPushButton* TButtonRow::Add(const char* objectName, const QString& text)
{
    auto* button = Captioned<QPushButton>(objectName, text);
    layout()->addWidget(button);
    return button;
}

QPushButton* TButtonRow::AddHelp(const char* objectName)
{
    auto* button = HelpButton(objectName);
    layout()->addWidget(button);
    return button;
}

void TButtonRow::AddStretch()
{
    // The cast holds because the constructor installs a QHBoxLayout; giving the row another kind
    // of layout would break it.
    static_cast<QHBoxLayout*>(layout())->addStretch();
}

// The new button is handed back through `button`. The stretch before it pushes it to the right
// edge; a second one after it, when `centred`, shares the free space and puts it in the middle.
TButtonRow* OkButtonRow(const char* rowName, QPushButton*& button, const char* buttonName,
                        const QString& text, bool centred)
{
    auto* row = new TButtonRow(rowName);
    row->AddStretch();
    button = row->Add(buttonName, text);
    if (centred)
        row->AddStretch();
    return row;
}

StepButtons MakeStepButtons(const char* rowName, const char* actionName, const QString& actionText,
                            const QString& exitText)
{
    StepButtons buttons{};
    buttons.row = new TButtonRow(rowName);
    buttons.btnBack = buttons.row->Add("btnBack", caption::Back);
    buttons.action = buttons.row->Add(actionName, actionText);
    buttons.btnHlp = buttons.row->AddHelp();
    // The stretch separates the exit button, at the right edge, from the three on the left.
    buttons.row->AddStretch();
    buttons.btnExit = buttons.row->Add("btnExit", exitText);
    return buttons;
}

QPushButton* AddCancelButton(const StepButtons& buttons)
{
    QPushButton* cancel = buttons.row->Add("btnCancel", QStringLiteral("О&тмена"));
    auto* layout = static_cast<QBoxLayout*>(buttons.row->layout());
    // Add has put the button at the end, after the exit button. Taking it out of the layout
    // neither deletes it nor changes its parent, so it can be inserted again: with the action
    // button at index 1 it goes to 2, before the help button.
    layout->removeWidget(cancel);
    layout->insertWidget(layout->indexOf(buttons.action) + 1, cancel);
    // Starts disabled; the window enables it while there is something to cancel.
    cancel->setEnabled(false);
    return cancel;
}

// ---------------------------------------------------------------------------------------------

TLevelBar::TLevelBar(QWidget* parent) : QWidget(parent)
{
    brAlg = Named(new QSlider(Qt::Horizontal), "brAlg", QStringLiteral("Сложность стегоалгоритма"));
    // The slider's positions 0 to 2 are the indexes given to stego::LevelCode for the labels
    // below, so the range and the three labels must change together.
    brAlg->setRange(0, 2);
    brAlg->setPageStep(1);
    brAlg->setSingleStep(1);
    brAlg->setValue(0);
    brAlg->setTickPosition(QSlider::TicksBelow);
    // Ticks only at the two ends, as the labels under them mark the middle.
    brAlg->setTickInterval(2);

    const auto level = [](int index) {
        return QString::fromStdString(stego::LevelText(stego::LevelCode(index)));
    };
    Label1 = Named(new QLabel(level(0)), "Label1", level(0));
    Label2 = Named(new QLabel(level(1)), "Label2", level(1));
    Label3 = Named(new QLabel(level(2)), "Label3", level(2));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // The slider spans all three columns; the labels are aligned left, centre and right to stand
    // under its two ends and its middle.
    grid->addWidget(brAlg, 0, 0, 1, 3);
    grid->addWidget(Label1, 1, 0, Qt::AlignLeft);
    grid->addWidget(Label2, 1, 1, Qt::AlignHCenter);
    grid->addWidget(Label3, 1, 2, Qt::AlignRight);
}

// ---------------------------------------------------------------------------------------------

TPasswordEdit::TPasswordEdit(const char* editName, const char* buttonName, int cutAt,
                             const QString& labelText, QWidget* parent)
    : QWidget(parent)
{
    Edit = Named(new QLineEdit, editName, QStringLiteral("Пароль"));
    MaskPassword(Edit);
    Button = Named(new QPushButton(QStringLiteral("*")), buttonName,
                   QStringLiteral("Показать или скрыть пароль"));
    Button->setFixedWidth(Button->fontMetrics().horizontalAdvance(QStringLiteral("**")) + 16);
    Repeat = new QLineEdit;
    MaskPassword(Repeat);
    // The edit is named with an empty accessible name on purpose: CaptionFor fills in only an
    // empty one, so it takes the label's text.
    RepeatLabel = CaptionFor(Named(Repeat, "lbledtRepeat", QString()), "lblRepeat",
                             QStringLiteral("Повторите пароль:"));
    Weak = Named(new QLabel, "lblWeak", WeakPasswordName);
    Weak->setWordWrap(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    if (!labelText.isEmpty()) {
        // Set here because the edit already carries a name, which CaptionFor would leave alone.
        Edit->setAccessibleName(PlainCaption(labelText));
        Label = CaptionFor(Edit, "lblPass", labelText);
        grid->addWidget(Label, 0, 0, 1, 2);
    }
    grid->addWidget(Edit, 1, 0);
    grid->addWidget(Button, 1, 1);
    grid->addWidget(RepeatLabel, 2, 0, 1, 2);
    grid->addWidget(Repeat, 3, 0);
    grid->addWidget(Weak, 4, 0, 1, 2);
    // Hidden until FollowCipher asks for a second password or showWeakness has something to say.
    for (QWidget* w : std::initializer_list<QWidget*>{RepeatLabel, Repeat, Weak})
        w->hide();
    // Focus given to the whole widget, by setFocus or a label's buddy, lands in the password edit.
    setFocusProxy(Edit);
    // The password, then the same again, then the button that shows them.
    setTabOrder(Edit, Repeat);
    setTabOrder(Repeat, Button);

    cutAt_ = cutAt;
    On(Edit, &QLineEdit::textChanged, this, [this] {
        // Cut first, so that the weakness is judged on the text that remains.
        CutPassword(Edit, cutAt_, limit_);
        showWeakness();
    });
    On(Repeat, &QLineEdit::textChanged, this, [this] { CutPassword(Repeat, cutAt_, limit_); });
    // The second edit is shown or masked with the first: the user compares what was typed.
    On(Button, &QPushButton::clicked, this, [this] {
        TogglePasswordMask(Edit);
        // Copied from the first edit rather than toggled, so the two cannot drift apart.
        Repeat->setEchoMode(Edit->echoMode());
    });
}

// Changes the limit while the edit may already hold text. A text within the new limit is left
// alone; a longer one is shortened to its first `limit` characters and the user is told.
void TPasswordEdit::SetLimit(int limit, const QString& labelText)
{
    // Keeps the distance between cut position and limit: with a limit of 10 and a cut at 11, a new
    // limit of 64 moves the cut to 65.
    cutAt_ += limit - limit_;
    limit_ = limit;
    if (Label) {
        Label->setText(labelText);
        Label->setAccessibleName(PlainCaption(labelText));
        Edit->setAccessibleName(PlainCaption(labelText));
    }
    if (PasswordLength(Edit) <= limit)
        return;
    // Cut by code points, so a character stored as two UTF-16 units is not split in half.
    QList<uint> text = Edit->text().toUcs4();
    // The edit's signals are held back while it is shortened, so its textChanged handler does not
    // run for this change; FollowCipher calls showWeakness itself afterwards.
    const QSignalBlocker quiet(Edit);
    Edit->setText(QString::fromUcs4(reinterpret_cast<const char32_t*>(text.constData()), limit));
    // Overwrites this temporary copy of the password before its memory is released.
    sodium_memzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(uint));
    Beep();
    ShowMessage(QStringLiteral("Длина пароля более %1 символов").arg(limit));
}

void TPasswordEdit::FollowCipher(bool protectedCipher, bool askTwice, bool tellWeak,
                                 const QString& othersDefault)
{
    // Only on the step from an unprotected cipher to a protected one, and only if the edit still
    // holds the others' default: a password the user typed stays. It runs before `protected_` is
    // updated, as it needs the old value.
    if (protectedCipher && !protected_ && !othersDefault.isEmpty() && Edit->text() == othersDefault)
        Edit->clear();
    protected_ = protectedCipher;
    // Both flags are off for an unprotected cipher whatever the arguments say, which lets Repeated
    // succeed and keeps the warning hidden.
    askTwice_ = protectedCipher && askTwice;
    tellWeak_ = protectedCipher && tellWeak;
    if (protectedCipher)
        SetLimit(static_cast<int>(protect::MaxPasswordCharacters), LongPasswordLabel);
    else
        SetLimit(MaxPasswordLength, ShortPasswordLabel);
    // What is not asked for is not kept: a second password left in a hidden edit would
    // outlive the cipher it was typed for.
    if (!askTwice_)
        Repeat->clear();
    RepeatLabel->setVisible(askTwice_);
    Repeat->setVisible(askTwice_);
    // Called directly because `tellWeak_` may have changed while the text did not, and then no
    // textChanged comes.
    showWeakness();
}

void TPasswordEdit::showWeakness()
{
    const QString warning = tellWeak_ ? WeakPasswordWarning(Edit->text()) : QString();
    Weak->setText(warning);
    Weak->setAccessibleName(warning.isEmpty() ? WeakPasswordName : warning);
    // An empty edit is not weak but missing: "Вперед >>" says so.
    Weak->setVisible(!warning.isEmpty() && !Edit->text().isEmpty());
}

void TPasswordEdit::Clear()
{
    Edit->clear();
    Repeat->clear();
}

bool TPasswordEdit::Repeated() const
{
    // When no second password is asked for, the answer is yes; two empty edits also match, so a
    // missing password has to be caught elsewhere.
    return !askTwice_ || Repeat->text() == Edit->text();
}

void TPasswordEdit::TellNotRepeated()
{
    Beep();
    ShowMessage(PasswordsDiffer);
    // The first password stays, so only the second has to be typed again.
    Repeat->clear();
    Repeat->setFocus();
}

// Builds the group from the inside out; the layouts make the password edit and both inner boxes
// children of `grpbxCode`, so whoever owns that box owns them all. The struct only carries
// pointers to them.
CipherGroup MakeCipherGroup()
{
    CipherGroup g;
    g.grpbxCode = Captioned<QGroupBox>("grpbxCode", QStringLiteral("Шифрование"));
    // The cut position starts one past the limit, a distance that SetLimit then preserves.
    g.password = new TPasswordEdit("lbledtPass", "btnPr", MaxPasswordLength + 1,
                                   QStringLiteral("Пароль(не более 10):"));

    g.bxCode = Captioned<QGroupBox>("bxCode", QStringLiteral("Выберите алгоритм"));
    g.cmbxCode = Named(new QComboBox, "cmbxCode", QStringLiteral("Выберите алгоритм"));
    FillCipherList(g.cmbxCode);
    (new QHBoxLayout(g.bxCode))->addWidget(g.cmbxCode);

    g.bxDescr = Captioned<QGroupBox>("bxDescr", QStringLiteral("Описание алгоритма"));
    g.memAlg = Named(new QPlainTextEdit, "memAlg", QStringLiteral("Описание алгоритма"));
    QPalette menuColour = g.memAlg->palette();  // a text to read, not a field to fill in
    menuColour.setColor(QPalette::Base, menuColour.color(QPalette::Window));
    g.memAlg->setPalette(menuColour);
    // With the bar always present, the width left for the text is the same for a short description
    // and a long one.
    g.memAlg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The descriptions are written in lines of about seventy characters.
    g.memAlg->setMinimumWidth(g.memAlg->fontMetrics().horizontalAdvance(QString(72, u'о')) + 40);
    (new QHBoxLayout(g.bxDescr))->addWidget(g.memAlg);

    auto* layout = new QVBoxLayout(g.grpbxCode);
    layout->addWidget(g.password);
    layout->addWidget(g.bxCode);
    // The stretch factor gives spare height to the description, while the password and the list
    // keep theirs.
    layout->addWidget(g.bxDescr, 1);
    return g;
}

}  // namespace zefui
