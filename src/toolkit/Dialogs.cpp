#include "toolkit/Dialogs.h"

#include "core/Files.h"
#include "toolkit/Forms.h"
#include "toolkit/Pictures.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>

namespace zefui {

namespace {
// What the seam remembers between calls. Each queue is first in, first out and serves one type of
// answer, so dialogs that share a type also share an order: the open, save and folder dialogs draw
// on fileNames, both print dialogs on prints, both kinds of question on answers. An empty optional
// stands for a dialog closed without a choice.
struct SeamState {
    bool testMode = false;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> fileNames;
    std::deque<std::optional<QFont>> fonts;
    std::deque<std::optional<QColor>> colors;
    std::deque<bool> prints;
    std::deque<std::optional<QString>> finds;
    std::deque<std::optional<Dialogs::ReplaceRequest>> replaces;
    QList<Dialogs::Shown> log;
};

SeamState& seam()
{
    static SeamState state;
    return state;
}

QString title()
{
    return ApplicationTitle();
}

// Asked again for each dialog, so the parent is the form that ActiveForm() reports at that moment.
QWidget* dialogParent()
{
    return ActiveForm();
}

void record(Dialogs::Kind kind, const QString& caption, const QString& text,
            const QString& filter = {},
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    seam().log.append({kind, caption, text, filter, defaultButton});
}

// Hands out the oldest queued answer and removes it. qFatal() ends the program, so front() is not
// reached on an empty queue; what and about only go into its message. The value is moved out
// before pop_front() destroys the element.
template <typename T> T take(std::deque<T>& queue, const char* what, const QString& about)
{
    if (queue.empty())
        qFatal("The program asked for %s (%s), but the test queued no answer for it.", what,
               qUtf8Printable(about));
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}

int showBox(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
            QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title(), text, buttons, dialogParent());
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}

// Qt's own file dialog gives its size, type and date columns fixed widths that cut "351.6 KiB"
// short; they take the width of what they show, the name column the rest.
void fitColumns(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (list == nullptr)
        return;
    QHeaderView* header = list->header();
    // While the last section stretches, it ignores its own resize mode, so this must be off for
    // the last column to fit its contents.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

// Beside a preview in a narrow dialog (a small screen, a large scale) the names come first: the
// type column, which the extension tells anyway, gives them its room.
void leaveNamesRoom(QFileDialog& dialog)
{
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    const int typeColumn = 2;
    if (list != nullptr && dialog.width() < dialog.fontMetrics().averageCharWidth() * 110)
        list->header()->hideSection(typeColumn);
}

// At most nine tenths of the screen's free area, whatever size Qt would give the dialog: at a
// large scale its own size runs off a small screen, its buttons with it.
void fitToScreen(QDialog& dialog, QSize wanted)
{
    if (const QScreen* screen = dialog.screen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(wanted.expandedTo(dialog.minimumSizeHint()));
}

// The chosen file, or empty when the user cancelled.
QString chosenFile(QFileDialog& dialog)
{
    fitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// A picture-open dialog: Qt's own file dialog with a preview of the picture under the cursor.
QString pictureOpenDialog(const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(dialogParent(), caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* preview = new PicturePreview(&dialog);
    preview->setObjectName(QStringLiteral("preview"));
    preview->setFixedSize(160, 160);
    preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    // The preview takes its room beside the file list, not out of it: names and sizes stay whole.
    fitToScreen(dialog, QSize(860, 500));
    leaveNamesRoom(dialog);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &PicturePreview::showFile);
    return chosenFile(dialog);
}
}  // namespace

void Dialogs::information(const QString& text)
{
    record(Kind::Information, title(), text);
    if (!seam().testMode)
        showBox(QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Dialogs::error(const QString& text)
{
    record(Kind::Error, title(), text);
    if (!seam().testMode)
        showBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton Dialogs::question(const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    record(Kind::Question, title(), text, {}, defaultButton);
    if (seam().testMode)
        return take(seam().answers, "an answer to a question", text);
    return static_cast<QMessageBox::StandardButton>(
        showBox(QMessageBox::Question, text, buttons, defaultButton));
}

QMessageBox::StandardButton Dialogs::saveQuestion(const QString& text)
{
    record(Kind::Question, title(), text, {}, QMessageBox::Save);
    if (seam().testMode)
        return take(seam().answers, "an answer to a question", text);
    QMessageBox box(QMessageBox::Question, title(), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, dialogParent());
    box.button(QMessageBox::Save)->setText(QStringLiteral("Сохранить"));
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Не сохранять"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    const auto answer = box.standardButton(box.clickedButton());
    return answer == QMessageBox::NoButton ? QMessageBox::Cancel : answer;
}

bool Dialogs::mayReplace(const QString& path)
{
    // A pipe or a device is written into, never replaced: there is nothing to ask about.
    if (zef::writtenInPlace(path.toStdString()))
        return true;
    // Only Yes permits the replacement; closing the box counts as a refusal. In test mode this
    // uses up one entry of the answers queue, while a pipe or a device uses none.
    return question(QStringLiteral("Файл «") + path +
                        QStringLiteral("» уже существует. Заменить его?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void Dialogs::beep()
{
    record(Kind::Beep, {}, {});
    if (!seam().testMode)
        QApplication::beep();
}

QString Dialogs::openFileName(const QString& caption, const QString& dir, const QString& filter,
                              bool picturePreview)
{
    record(Kind::OpenFile, caption, dir, filter);
    if (seam().testMode)
        return take(seam().fileNames, "a file to open", caption);
    if (picturePreview)
        return pictureOpenDialog(caption, dir, filter);
    QFileDialog dialog(dialogParent(), caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    fitToScreen(dialog, dialog.sizeHint());
    return chosenFile(dialog);
}

QString Dialogs::saveFileName(const QString& caption, const QString& dir, const QString& filter,
                              const QString& defaultSuffix, bool confirmOverwrite)
{
    record(Kind::SaveFile, caption, dir, filter);
    if (seam().testMode)
        return take(seam().fileNames, "a file name to save under", caption);
    QFileDialog dialog(dialogParent(), caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    fitToScreen(dialog, dialog.sizeHint());
    return chosenFile(dialog);
}

QString Dialogs::folderName(const QString& caption, const QString& dir)
{
    record(Kind::Folder, caption, dir);
    if (seam().testMode)
        return take(seam().fileNames, "a folder", caption);
    return QFileDialog::getExistingDirectory(dialogParent(), caption, dir);
}

std::optional<QFont> Dialogs::font(const QFont& initial)
{
    record(Kind::Font, {}, initial.family());
    if (seam().testMode)
        return take(seam().fonts, "a font", initial.family());
    // getFont() returns a font even after Cancel, so ok alone decides whether the result counts.
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, dialogParent());
    return ok ? std::optional<QFont>(chosen) : std::nullopt;
}

std::optional<QColor> Dialogs::color(const QColor& initial)
{
    record(Kind::Color, {}, initial.name());
    if (seam().testMode)
        return take(seam().colors, "a colour", initial.name());
    const QColor chosen = QColorDialog::getColor(initial, dialogParent());
    // getColor() reports Cancel by an invalid colour, which becomes an empty optional here, as it
    // does for a cancelled font dialog.
    return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
}

bool Dialogs::print(QPrinter& printer)
{
    record(Kind::Print, {}, {});
    if (seam().testMode)
        return take(seam().prints, "the print dialog", QString());
    QPrintDialog dialog(&printer, dialogParent());
    return dialog.exec() == QDialog::Accepted;
}

bool Dialogs::printerSetup(QPrinter& printer)
{
    record(Kind::PrinterSetup, {}, {});
    if (seam().testMode)
        return take(seam().prints, "the printer setup dialog", QString());
    QPageSetupDialog dialog(&printer, dialogParent());
    return dialog.exec() == QDialog::Accepted;
}

void Dialogs::setTestMode(bool on)
{
    seam().testMode = on;
}
bool Dialogs::testMode()
{
    return seam().testMode;
}
void Dialogs::setNextAnswer(QMessageBox::StandardButton answer)
{
    seam().answers.push_back(answer);
}
void Dialogs::setNextFileName(const QString& name)
{
    seam().fileNames.push_back(name);
}
void Dialogs::setNextFont(std::optional<QFont> font)
{
    seam().fonts.push_back(std::move(font));
}
void Dialogs::setNextColor(std::optional<QColor> color)
{
    seam().colors.push_back(color);
}
void Dialogs::setNextPrintAccepted(bool accepted)
{
    seam().prints.push_back(accepted);
}

QList<Dialogs::Shown> Dialogs::takeLog()
{
    return std::exchange(seam().log, {});
}

void Dialogs::setNextFind(std::optional<QString> text)
{
    seam().finds.push_back(std::move(text));
}
void Dialogs::setNextReplace(std::optional<ReplaceRequest> request)
{
    seam().replaces.push_back(std::move(request));
}

// Zero at the end of a test means that no queued answer was left over. The log is not counted.
int Dialogs::queued()
{
    const SeamState& s = seam();
    return static_cast<int>(s.answers.size() + s.fileNames.size() + s.fonts.size() +
                            s.colors.size() + s.prints.size() + s.finds.size() + s.replaces.size());
}

void Dialogs::reset()
{
    // The whole state is replaced, so a field added to SeamState is cleared too. Only the mode is
    // carried over, and a test program need not switch it on again.
    const bool testMode = seam().testMode;
    seam() = SeamState{};
    seam().testMode = testMode;
}

// ---------------------------------------------------------------------------------------------
// Find and replace

TFindDialog::TFindDialog(Mode mode, QWidget* owner)
    : QDialog(owner, Qt::Dialog), mode_(mode), owner_(owner)
{
    // The mode decides which widgets exist. In a find box edtReplace, btnReplace and btnReplaceAll
    // stay null, so code that uses them must check the mode or the pointer first.
    const bool replacing = mode == Mode::Replace;
    setObjectName(replacing ? QStringLiteral("dlgReplace") : QStringLiteral("dlgFind"));
    setWindowTitle(replacing ? QStringLiteral("Заменить") : QStringLiteral("Найти"));
    setModal(false);

    const auto button = [this](const char* name, const QString& caption) {
        return Named(new QPushButton(caption, this), name, PlainCaption(caption));
    };
    const auto edit = [this](const char* name, const QString& caption, QGridLayout* grid, int row) {
        auto* field = Named(new QLineEdit(this), name, PlainCaption(caption));
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        return field;
    };

    auto* fields = new QGridLayout;
    edtFind = edit("edtFind", QStringLiteral("&Образец:"), fields, 0);
    if (replacing)
        edtReplace = edit("edtReplace", QStringLiteral("За&менить на:"), fields, 1);
    fields->setColumnMinimumWidth(1, fontMetrics().horizontalAdvance(QString(24, u'о')));

    auto* buttons = new QVBoxLayout;
    btnFindNext = button("btnFindNext", QStringLiteral("Найти &далее"));
    btnFindNext->setDefault(true);
    buttons->addWidget(btnFindNext);
    if (replacing) {
        btnReplace = button("btnReplace", QStringLiteral("&Заменить"));
        btnReplaceAll = button("btnReplaceAll", QStringLiteral("Заменить &все"));
        buttons->addWidget(btnReplace);
        buttons->addWidget(btnReplaceAll);
    }
    btnCancel = button("btnCancel", QStringLiteral("Отмена"));
    buttons->addWidget(btnCancel);
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(fields, 1);
    layout->addLayout(buttons);

    connect(btnFindNext, &QPushButton::clicked, this, [this] { Q_EMIT Find(); });
    if (replacing) {
        connect(btnReplace, &QPushButton::clicked, this, [this] { requestReplace(false); });
        connect(btnReplaceAll, &QPushButton::clicked, this, [this] { requestReplace(true); });
    }
    // close() hides the box without deleting it, so the texts are still there when Execute() shows
    // it again.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
}

QString TFindDialog::FindText() const
{
    return edtFind->text();
}

QString TFindDialog::ReplaceText() const
{
    return edtReplace != nullptr ? edtReplace->text() : QString();
}

void TFindDialog::requestReplace(bool all)
{
    // Set before the signal, because a directly connected slot runs inside the emit and may read
    // ReplaceAll() there.
    replaceAll_ = all;
    Q_EMIT Replace();
}

// Returns without waiting for the user; requests come later through the signals. In test mode the
// fields are filled and the signal is sent before this returns, so receivers must be connected
// before the call.
void TFindDialog::Execute()
{
    const bool replacing = mode_ == Mode::Replace;
    record(replacing ? Dialogs::Kind::Replace : Dialogs::Kind::Find, windowTitle(), {});
    if (seam().testMode) {
        if (replacing) {
            const auto request = take(seam().replaces, "a replace request", windowTitle());
            if (request) {
                edtFind->setText(request->find);
                edtReplace->setText(request->with);
                requestReplace(request->all);
            }
        } else {
            const auto text = take(seam().finds, "a find request", windowTitle());
            if (text) {
                edtFind->setText(*text);
                Q_EMIT Find();
            }
        }
        return;
    }
    // Only a hidden box is placed. One that is already open stays where the user has moved it and
    // is just brought to the front.
    if (!isVisible())
        placeBesideOwner();
    show();
    raise();
    activateWindow();
}

// Tries the right of the owner, then the left, then clamps to the usable screen. Take a screen
// from 0 to 1919 and a box 300 wide. An owner from 100 to 899 puts the box at 900. An owner from
// 1000 to 1799 would put it at 1800, past the edge, so it goes to 1000 - 300 - 1 = 699. With an
// owner as wide as the screen the left side gives -301, which is clamped to 0.
void TFindDialog::placeBesideOwner()
{
    // The box takes its final size first, because width() and height() are used below.
    adjustSize();
    if (owner_ == nullptr)
        return;
    const QRect ownerFrame = owner_->window()->frameGeometry();
    const QScreen* screen = owner_->window()->screen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : ownerFrame;
    QPoint place(ownerFrame.right() + 1, ownerFrame.top());
    // Where the right of the window has no room, the left of it will do, and the screen's edge
    // after that: the box never covers the window while there is room beside it.
    if (place.x() + width() > room.right())
        place.setX(ownerFrame.left() - width() - 1);
    // std::clamp() needs a low bound no greater than the high one. When the box is wider than the
    // screen, room.right() - width() falls below room.left(); std::max() then makes both bounds
    // equal and the box starts at the left edge. The next line does the same for the height.
    place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width())));
    place.setY(std::clamp(place.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    move(place);
}

// Created on the first call. The same object is returned from then on, so settings accepted in one
// dialog are still there for the next.
QPrinter& Printer()
{
    // Deliberately never destroyed: a printer torn down after the application object is gone
    // may call into a print system that is gone too.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

}  // namespace zefui
