/*
 * Wraps Qt for the program's windows: forms with activation and close handlers, standard dialogs,
 * text loading and a request to end the program. Each Dialogs call that asks for something logs
 * itself first, then either runs the Qt dialog or, in test mode, takes the next queued answer, so
 * the Execute() methods built on it follow one path in both modes. The title, the last active
 * form, the dialog state and the end flag are process-wide and held without locks, so they belong
 * to the user-interface thread. Text files come back as lines with unified breaks, and failures to
 * read them are thrown as zef::FileError.
 */
#include "app/Toolkit.h"

#include "core/Errors.h"
#include "core/Text.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPixmap>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

#include <deque>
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

// Rethrows the stored exception to sort it by type, so the pointer must not be null. bad_alloc
// derives from std::exception and has to be caught first, or its own message would never be
// chosen.
QString ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Недостаточно памяти для этой операции.");
    } catch (const std::exception& e) {
        // The text is taken as UTF-8, which is what toStdString() produces for the messages thrown
        // by LoadLines.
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

// Qt::Window keeps the form a top-level window even when it has a parent; without it the form
// would be drawn inside the parent.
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

// Marks the close as the program's own, which closeEvent reads to tell it from a click on the
// window frame. Only the outermost call clears the mark: a Close() made from within FormClose
// leaves it set until the first one is done.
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
        // Set before the handler runs: if FormActivate opens a message box, closing the box
        // activates this form again, and the handler must not start a second time. Going from form
        // A to form B and back does run A's handler again, since B has taken the place meanwhile.
        lastActiveForm = this;
        Guard([this] { FormActivate(); });
    }
    return result;
}

// The close goes through only when the handler ran without failing and the action is still Hide;
// in any other case the event is ignored and the window stays open. closingFromFrame_ is
// meaningful only while FormClose runs.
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
    // A doubled ampersand stands for a real one, so it is parked as a control character while the
    // single mnemonic marks are removed. "Save && &Exit" becomes "Save & Exit"; removing first
    // would lose both kinds.
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption.trimmed();
}

// ---------------------------------------------------------------------------------------------
// The dialog seam

namespace {
// Answers are used first in, first out. Opening, saving and choosing a folder share fileNames, and
// both printer dialogs share prints, so a test must queue them in the order the program will ask.
struct SeamState {
    bool testMode = false;
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> fileNames;
    std::deque<std::optional<QFont>> fonts;
    std::deque<std::optional<QColor>> colors;
    std::deque<bool> prints;
    QList<Dialogs::Shown> log;
};

// Built on first use, so it does not depend on the order in which static objects of other units
// are initialised.
SeamState& seam()
{
    static SeamState state;
    return state;
}

QString title()
{
    return ApplicationTitle();
}

// Looked up at each call, so a dialog belongs to whichever window is active at that moment; with
// none active it gets no parent.
QWidget* dialogParent()
{
    return QApplication::activeWindow();
}

void record(Dialogs::Kind kind, const QString& caption, const QString& text,
            const QString& filter = {})
{
    seam().log.append({kind, caption, text, filter});
}

// A missing answer ends the process through qFatal, which does not return, so front() is never
// reached on an empty queue.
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
    // With NoButton the choice of the default is left to Qt.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return box.exec();
}

// A picture-open dialog: Qt's own file dialog with a preview of the picture under the cursor.
QString pictureOpenDialog(const QString& caption, const QString& dir, const QString& filter)
{
    QFileDialog dialog(dialogParent(), caption, dir, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The preview has to be placed in the dialog's own layout, which a native dialog does not
    // offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* preview = new QLabel(&dialog);
    preview->setFixedSize(160, 160);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Adds a new last column and spans it from row 1 to the bottom: in a grid of 4 rows and 3
    // columns the preview takes column 3, rows 1 to 3.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& p) {
        // A folder or a file that is not a picture loads as a null pixmap, which clears the
        // preview. Others are fitted into the square with their proportions kept: 800 by 400
        // becomes 160 by 80.
        const QPixmap picture(p);
        preview->setPixmap(picture.isNull() ? QPixmap()
                                            : picture.scaled(preview->size(), Qt::KeepAspectRatio,
                                                             Qt::SmoothTransformation));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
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

// In test mode the queued answer is returned as it is, without a check that it is among the
// buttons offered.
QMessageBox::StandardButton Dialogs::question(const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)
{
    record(Kind::Question, title(), text);
    if (seam().testMode)
        return take(seam().answers, "an answer to a question", text);
    return static_cast<QMessageBox::StandardButton>(
        showBox(QMessageBox::Question, text, buttons, defaultButton));
}

void Dialogs::beep()
{
    record(Kind::Beep, {}, {});
    if (!seam().testMode)
        QApplication::beep();
}

// An empty name means the user cancelled, and a test queues an empty name to play that case. The
// preview changes only the real dialog, not what is logged.
QString Dialogs::openFileName(const QString& caption, const QString& dir, const QString& filter,
                              bool picturePreview)
{
    record(Kind::OpenFile, caption, dir, filter);
    if (seam().testMode)
        return take(seam().fileNames, "a file to open", caption);
    if (picturePreview)
        return pictureOpenDialog(caption, dir, filter);
    return QFileDialog::getOpenFileName(dialogParent(), caption, dir, filter);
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
    // Qt's option is the negative one, hence the inversion.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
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
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, dialogParent());
    // On cancel Qt hands back the initial font, so only the flag tells a choice from a refusal.
    return ok ? std::optional<QFont>(chosen) : std::nullopt;
}

std::optional<QColor> Dialogs::color(const QColor& initial)
{
    record(Kind::Color, {}, initial.name());
    if (seam().testMode)
        return take(seam().colors, "a colour", initial.name());
    const QColor chosen = QColorDialog::getColor(initial, dialogParent());
    // Qt reports a cancelled colour dialog by an invalid colour.
    return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
}

// The result says only whether the user accepted; the settings chosen are written into the
// caller's printer.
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

// Empties the log as it returns it, so each call gives only what was recorded since the one
// before.
QList<Dialogs::Shown> Dialogs::takeLog()
{
    return std::exchange(seam().log, {});
}

// Counts answers not yet consumed; a value above zero after a run means the program asked fewer
// questions than the test expected.
int Dialogs::queued()
{
    const SeamState& s = seam();
    return static_cast<int>(s.answers.size() + s.fileNames.size() + s.fonts.size() +
                            s.colors.size() + s.prints.size());
}

void Dialogs::reset()
{
    // The mode outlives the reset; otherwise the next dialog would open for real and wait for a
    // user.
    const bool testMode = seam().testMode;
    seam() = SeamState{};
    seam().testMode = testMode;
}

// Turns description and pattern pairs into Qt's form: "Pictures|*.bmp;*.jpg|All|*.*" becomes
// "Pictures (*.bmp *.jpg);;All (*)". A last part without a partner is dropped.
QString QtFilter(const QString& pipeFilter)
{
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt would match "*.*" only against names with a dot, while here it stands for all files.
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        const QString description = parts[i].trimmed();
        // Qt reads the patterns from the last parentheses; a description that already ends with
        // them is taken as it is.
        if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(')))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

// FileName changes only on acceptance, so after a cancel it still holds the previous name.
bool TOpenDialog::Execute()
{
    const QString name = Dialogs::openFileName(Title.isEmpty() ? QStringLiteral("Открыть") : Title,
                                               InitialDir, QtFilter(Filter), PicturePreview);
    if (name.isEmpty())
        return false;
    FileName = name;
    return true;
}

bool TSaveDialog::Execute()
{
    QString name = Dialogs::saveFileName(Title.isEmpty() ? QStringLiteral("Сохранить как") : Title,
                                         InitialDir, QtFilter(Filter), DefaultExt, OverwritePrompt);
    if (name.isEmpty())
        return false;
    // A queued test name never passes through Qt's dialog, which adds the suffix itself, so it is
    // completed here: with the extension "txt", "report" becomes "report.txt" and "report.old"
    // stays.
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + DefaultExt;
    FileName = name;
    return true;
}

bool TFontDialog::Execute()
{
    // The current font is the starting choice and is kept when the dialog is cancelled.
    const auto chosen = Dialogs::font(Font);
    if (!chosen)
        return false;
    Font = *chosen;
    return true;
}

bool TColorDialog::Execute()
{
    const auto chosen = Dialogs::color(Color);
    if (!chosen)
        return false;
    Color = *chosen;
    return true;
}

QPrinter& Printer()
{
    // Deliberately never destroyed: a printer torn down after the application object is gone
    // may call into a print system that is gone too.
    static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

// ---------------------------------------------------------------------------------------------
// The end of the program

namespace {
bool endRequested = false;
}

// quit() acts only on a running event loop, so the request is also remembered until
// ResetProgramEnd() for code that checks it later.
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

// ---------------------------------------------------------------------------------------------
// Text files

QStringList LoadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The existence test only picks the wording; the open has already failed.
        const QString reason = QFileInfo::exists(path) ? QStringLiteral("не удаётся открыть")
                                                       : QStringLiteral("не найден");
        throw zef::FileError(
            (QStringLiteral("Файл «") + path + QStringLiteral("» ") + reason + QLatin1Char('.'))
                .toStdString());
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading breaks off, so without this check a partial
    // file would pass as whole.
    if (file.error() != QFileDevice::NoError)
        throw zef::FileError(
            (QStringLiteral("Файл «") + path + QStringLiteral("» не удаётся прочитать."))
                .toStdString());
    const std::string text =
        zef::decodeText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    QString all = QString::fromStdString(text);
    // Pairs go first, or each would turn into two breaks. "a\r\nb\rc\n" becomes "a\nb\nc\n", loses
    // its final break and gives three lines.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Only one final break is dropped, so blank lines before it survive: "a\n\n" gives "a" and an
    // empty line.
    if (all.endsWith(QLatin1Char('\n')))
        all.chop(1);
    // Splitting an empty string would give one empty line rather than none.
    if (all.isEmpty())
        return {};
    return all.split(QLatin1Char('\n'));
}

QString LoadText(const QString& path)
{
    return LoadLines(path).join(QLatin1Char('\n'));
}

bool FileExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// Qt keeps using argc and argv, so both must live as long as the application object; argc is
// therefore passed on by reference.
TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// Qt's event loop is not made for exceptions passing through it, so every delivery runs inside
// Guard. If a handler fails, result is still false and the event counts as not handled.
bool TApplication::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    Guard([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace zefui
