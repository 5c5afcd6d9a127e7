#include "workflow/Make_stego_2_un.h"

#include "carrier/Containers.h"
#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/ProgressBars.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"
#include "workflow/Plans.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

using zefui::Captioned;
using zefui::Named;
using zefui::On;

namespace {

QString qs(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

bool makeMode()
{
    return fmMain->Mode == QLatin1String("make");
}

// The run's own refusals come with the engine's reason under the window's short message.
void showRefusal(const std::string& message)
{
    zefui::ShowMessage(QStringLiteral("Ошибка!\n") + qs(message));
}

// The first refusal of a plan; a missing output is the user's next step rather than an error.
void tell(const stego::PlanRefusal& refusal)
{
    if (refusal.check == stego::Check::Output) {
        zefui::Beep();
        zefui::ShowMessage(qs(refusal.message));
        return;
    }
    showRefusal(refusal.message);
}

void resetBars(const std::array<QProgressBar*, 3>& bars)
{
    for (QProgressBar* bar : bars)
        bar->setValue(0);
}

// A run that ended without its result: a cancel or a refusal is told in a message box, anything
// else goes on to the error box.
void showFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const zef::Cancelled& cancelled) {
        zefui::ShowMessage(qs(cancelled.what()));
    } catch (const stego::PlanRefused& refused) {
        tell(refused.refusal());
    } catch (const zef::Refusal& refusal) {
        showRefusal(refusal.what());
    }
}

}  // namespace

TfmStego::TfmStego() : TForm(QStringLiteral("Стего-кодирование"))
{
    buildSaveGroup();
    buildProcessGroup();
    buildButtons();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bxStego);
    layout->addWidget(bxProcess);
    layout->addWidget(bxBtn);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    dlgSave.Title = QStringLiteral("Сохранение Стего");
    dlgSave.DefaultExt = QStringLiteral("BMP");
    // The window asks itself, so that the question is the same before the run.
    dlgSave.OverwritePrompt = false;
    // A stego file's folder is remembered by the main window once it shows a file of the open
    // format; a protected one's, or an extracted file's, is followed in this run only.
    dlgSave.RememberFolder = false;

    On(btnSave, &QPushButton::clicked, this, &TfmStego::btnSaveClick);
    On(btnStego, &QPushButton::clicked, this, &TfmStego::btnStegoClick);
    On(btnBack, &QPushButton::clicked, this, &TfmStego::btnBackClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmStego::btnHlpClick);
    On(btnExit, &QPushButton::clicked, this, &TfmStego::btnExitClick);
    On(btnCancel, &QPushButton::clicked, this, &TfmStego::btnCancelClick);
}

TfmStego::~TfmStego() = default;

void TfmStego::buildSaveGroup()
{
    bxStego = Captioned<QGroupBox>("bxStego", QStringLiteral("Сохранение файла"));
    btnSave = Captioned<QPushButton>("btnSave", QStringLiteral("&Сохранить "));
    edtStego = zefui::ReadOnlyEdit("edtStego", QStringLiteral("Сохраняемый файл"));
    edtStego->setMinimumWidth(edtStego->fontMetrics().horizontalAdvance(QString(48, u'м')));
    auto* save = new QHBoxLayout(bxStego);
    save->addWidget(btnSave);
    save->addWidget(edtStego, 1);
}

void TfmStego::buildProcessGroup()
{
    bxProcess = Captioned<QGroupBox>("bxProcess", QStringLiteral("Процесс"));
    auto* grid = new QGridLayout(bxProcess);
    const auto place = [&](QLabel*& label, const char* labelName, QProgressBar*& bar,
                           const char* barName, const QString& caption, int row) {
        label = Named(new QLabel(caption), labelName, caption);
        bar = Named(new QProgressBar, barName, caption.chopped(2));
        bar->setRange(0, 100);
        bar->setValue(0);
        grid->addWidget(label, row, 0);
        grid->addWidget(bar, row, 1);
    };
    place(lblCode, "lblCode", brCode, "brCode", QStringLiteral("Кодирование :"), 0);
    place(lblStego, "lblStego", brStego, "brStego", QStringLiteral("Стего-процесс :"), 1);
    place(lblGen, "lblGen", brGen, "brGen", QStringLiteral("Общий статус :"), 2);
}

void TfmStego::buildButtons()
{
    const auto buttons = zefui::MakeStepButtons("bxBtn", "btnStego", QStringLiteral("&Прятать"),
                                                zefui::caption::ExitAlt);
    bxBtn = buttons.row;
    btnBack = buttons.btnBack;
    btnStego = buttons.action;
    btnHlp = buttons.btnHlp;
    btnExit = buttons.btnExit;
    btnCancel = zefui::AddCancelButton(buttons);
    SetNotByEnter(btnCancel);
}

void TfmStego::showEvent(QShowEvent* event)
{
    // Shown anew for another run: an output chosen for an earlier one is not taken for this one.
    if (!event->spontaneous()) {
        edtStego->clear();
        replaceAgreed_.clear();
        // A hiding needs its stego file chosen first; an extraction has its output proposed.
        (makeMode() ? btnSave : btnStego)->setFocus();
    }
    TForm::showEvent(event);
}

void TfmStego::StartHiding()
{
    zefui::SetCaption(btnStego, QStringLiteral("Спр&ятать"));
    resetBars(Bars());
    Show();
}

void TfmStego::StartExtraction()
{
    Show();
    zefui::SetCaption(btnStego, QStringLiteral("&Извлечь"));
    edtStego->setText(qs(ExtractionPlan().output));
    // A protected file's name is read with its password, by the run itself; the folder comes
    // first, so that a narrow edit shortens the words rather than the folder.
    edtStego->setPlaceholderText(
        ExtractionPlan().outputAsStored
            ? QDir(fmOpt->edtDir->text())
                  .filePath(QStringLiteral("(имя, с которым файл был спрятан)"))
            : QString());
    resetBars(Bars());
    bxStego->setEnabled(true);
}

void TfmStego::FormActivate()
{
    dlgSave.InitialDir = fmOpt->edtDir->text();
}

bool TfmStego::mayWrite(const QString& output)
{
    if (output == replaceAgreed_ || !QFileInfo::exists(output))
        return true;
    if (!zefui::Dialogs::mayReplace(output))
        return false;
    replaceAgreed_ = output;
    return true;
}

void TfmStego::btnSaveClick()
{
    // A hiding saves the stego file; an extraction, the file taken out of it.
    dlgSave.Title = makeMode() ? QStringLiteral("Сохранение Стего")
                               : QStringLiteral("Сохранение извлечённого файла");
    if (makeMode()) {
        proposeFormatOf(fmMakeStego->ContainerKind());
    } else if (stego::FormatOf(ExtractionPlan().cipher) == stego::ProtectedFormat) {
        // A protected file keeps the name it was hidden with, whatever its kind.
        dlgSave.Filter = QStringLiteral("Все файлы|*.*");
        dlgSave.DefaultExt.clear();
    } else {
        dlgSave.Filter = QStringLiteral("Текстовые файлы (*.txt)|*.txt");
        // A text typed without an extension is saved as a text, not under ".BMP".
        dlgSave.DefaultExt = QStringLiteral("txt");
    }
    if (!dlgSave.Execute() || !mayWrite(dlgSave.FileName))
        return;
    edtStego->setText(dlgSave.FileName);
    btnStego->setFocus();
    // While hiding, the stego object takes the path when the run starts, so that a hiding left
    // unfinished does not change the stego file the main window shows.
    if (!makeMode()) {
        ExtractionPlan().output = edtStego->text().toStdString();
        StegoObj->Hidden.Path = ExtractionPlan().output;
    }
}

// The stego file has its container's format, and a name that says so: a PNG is not offered as
// ".bmp", and a name typed without an extension gets the container's. The kind is the one the
// first step found; a container changed since is the run's to refuse.
void TfmStego::proposeFormatOf(carrier::Kind container)
{
    if (container == carrier::Kind::Bmp) {
        dlgSave.Filter = QStringLiteral("BMP файлы|*.bmp");
        dlgSave.DefaultExt = QStringLiteral("BMP");
        return;
    }
    dlgSave.DefaultExt = qs(carrier::KindExtension(container));
    // Cameras and phones write both spellings, and the run takes either.
    if (container == carrier::Kind::Jpeg) {
        dlgSave.Filter = QStringLiteral("Картинки JPEG|*.jpg;*.jpeg");
        return;
    }
    QString kind = qs(carrier::KindText(container));
    kind[0] = kind[0].toUpper();
    dlgSave.Filter = kind + QStringLiteral("|*.") + dlgSave.DefaultExt;
}

void TfmStego::btnStegoClick()
{
    if (Running())
        return;
    StegoObj->Error = false;
    if (makeMode())
        runHiding();
    else
        runExtraction();
}

void TfmStego::btnCancelClick()
{
    run_.Cancel();
}

// While the worker has the engine objects, nothing here may start another run, change the output
// or leave the window; only "Отмена", help and the exit (which asks first) stay.
void TfmStego::setRunning(bool running)
{
    // The focus moves before its control is disabled, so that Qt never moves it on its own.
    if (running) {
        btnCancel->setEnabled(true);
        btnCancel->setFocus();
    }
    for (QWidget* control : std::initializer_list<QWidget*>{btnStego, btnSave, btnBack})
        control->setEnabled(!running);
    if (!running) {
        btnStego->setFocus();
        btnCancel->setEnabled(false);
    }
}

void TfmStego::startRun(std::function<void()> job, zefui::TBackgroundRun::Ended ended)
{
    setRunning(true);
    run_.Start(std::move(job), [this, ended = std::move(ended)](std::exception_ptr error) {
        setRunning(false);
        if (!error)
            feed_->Finish();
        ended(error);
    });
}

// The bars of a hiding: the first format's cipher and stego engine, or the protected format's
// one pass over its container on all three.
stego::RunProgress TfmStego::hidingProgress(const stego::HidePlan& plan)
{
    const std::int64_t container = QFileInfo(qs(plan.container)).size();
    feed_ = std::make_unique<zefui::TProgressFeed>();
    if (stego::FormatOf(plan.cipher) == stego::ProtectedFormat) {
        for (QProgressBar* bar : Bars())
            feed_->SetRange(bar, container);
        return {{}, run_.Relay(feed_->Into({brCode, brStego, brGen}))};
    }
    const auto cipher = stego::CipherOf(plan.cipher);
    const std::int64_t plain = QFileInfo(qs(plan.file)).size();
    const std::int64_t enciphered = cipher ? TCode::EncodedSize(*cipher, plain) : plain;
    feed_->SetRange(brCode, plain);
    feed_->SetRange(brStego, enciphered + container);
    feed_->SetRange(brGen, plain + enciphered + container);
    return {run_.Relay(feed_->Into({brCode, brGen})), run_.Relay(feed_->Into({brStego, brGen}))};
}

// The output is asked about here, before the run; everything else the run checks itself, on the
// worker, before it writes anything.
void TfmStego::runHiding()
{
    const QString output = edtStego->text();
    if (output.isEmpty()) {
        tell({stego::Check::Output, stego::NoStegoFileChosen});
        return;
    }
    if (!mayWrite(output))
        return;
    stego::HidePlan plan = HidingPlan();
    plan.output = output.toStdString();
    plan.replaceOutput = output == replaceAgreed_;
    const stego::RunProgress progress = hidingProgress(plan);
    const bool plain = stego::FormatOf(plan.cipher) == stego::PlainFormat;
    const auto passwordLength = static_cast<qsizetype>(zef::utf8Length(plan.password));
    startRun(
        [plan = std::move(plan), progress]() mutable {
            stego::HideRun(std::move(plan), *StegoObj, *CodeObj, progress);
        },
        [this, plain, passwordLength](std::exception_ptr error) {
            hidingEnded(error, plain, passwordLength);
        });
}

void TfmStego::hidingEnded(std::exception_ptr error, bool plain, qsizetype passwordLength)
{
    if (error) {
        showFailure(error);
        return;
    }
    forgetPasswords();
    zefui::Beep();
    zefui::ShowMessage(QStringLiteral("Операция завершена успешно!"));
    QWidget::hide();
    // The first format's stego file is shown as the main window shows an opened one; nothing
    // tells of a protected file without its password, and its cover is not offered again.
    if (plain)
        fmMain->PresentHiding(passwordLength);
    else
        fmMakeStego->ForgetContainer();
}

// A finished run leaves its password nowhere: not in the plans, not in an edit.
void TfmStego::forgetPasswords()
{
    HidingPlan().password.wipe();
    ExtractionPlan().password.wipe();
    fmCode->ForgetPassword();
    fmOpenStego->ForgetPassword();
}

void TfmStego::runExtraction()
{
    TStego& stego = *StegoObj;
    stego::ExtractPlan plan = ExtractionPlan();
    plan.output = edtStego->text().toStdString();
    const bool isProtected = stego::FormatOf(plan.cipher) == stego::ProtectedFormat;
    // Every comparison with the header is told, whatever the others found.
    if (!isProtected)
        for (const stego::PlanRefusal& refusal : stego::ExtractRefusals(plan, stego)) {
            if (!stego::ComparesWithHeader(refusal.check))
                continue;
            stego.Error = true;
            zefui::Beep();
            zefui::ShowMessage(qs(refusal.message));
        }
    if (stego.Error) {
        Close();
        fmOpenStego->TryAgain();
        return;
    }
    const QString output = qs(plan.output);
    if (output.isEmpty() && !(isProtected && plan.outputAsStored)) {
        tell({stego::Check::Output, stego::NoOutputChosen});
        return;
    }
    if (!output.isEmpty() && !mayWrite(output))
        return;
    plan.replaceOutput = output == replaceAgreed_;
    if (isProtected && output.isEmpty())
        plan.outputFor = [this, folder = fmOpt->edtDir->text()](const std::string& stored) {
            return run_.Ask<stego::NamedOutput>(
                [=, this] { return storedFileOutput(folder, stored); });
        };
    const stego::RunProgress progress = extractionProgress(plan);
    startRun(
        [plan = std::move(plan), progress]() mutable {
            stego::ExtractRun(std::move(plan), *StegoObj, *CodeObj, progress);
        },
        [this, isProtected](std::exception_ptr error) { extractionEnded(error, isProtected); });
}

// The bars of an extraction: the first format's gathering and deciphering, each half of the
// whole, or the protected format's passes over its container on all three.
stego::RunProgress TfmStego::extractionProgress(const stego::ExtractPlan& plan)
{
    feed_ = std::make_unique<zefui::TProgressFeed>();
    if (stego::FormatOf(plan.cipher) == stego::ProtectedFormat) {
        const std::int64_t picture = QFileInfo(qs(plan.stego)).size();
        for (QProgressBar* bar : Bars())
            feed_->SetRange(bar, picture);
        return {{}, run_.Relay(feed_->Into({brCode, brStego, brGen}))};
    }
    const std::int64_t hidden = StegoObj->Hidden.Size;
    feed_->SetRange(brCode, hidden);
    feed_->SetRange(brStego, hidden);
    feed_->SetRange(brGen, 2 * hidden);
    return {run_.Relay(feed_->Into({brCode, brGen})), run_.Relay(feed_->Into({brStego, brGen}))};
}

void TfmStego::extractionEnded(std::exception_ptr error, bool isProtected)
{
    if (error && isProtected && refusedByTheFile(error)) {
        Close();
        fmOpenStego->TryAgain();
        return;
    }
    if (error) {
        showFailure(error);
        return;
    }
    forgetPasswords();
    // The wave cipher's key is read apart from the bytes it deciphers: a finished run shows
    // full bars all the same.
    for (QProgressBar* bar : Bars())
        bar->setValue(bar->maximum());
    zefui::Beep();
    zefui::ShowMessage(QStringLiteral("Операция завершена успешно"));
    QWidget::hide();
    // A stego file deleted after the extraction is no longer there to show or extract from.
    if (!QFileInfo::exists(qs(StegoObj->StegoFile.Path)))
        fmMain->N4Click();
}

// Asked by a protected extraction's run once the password has opened the header: the file goes
// under its stored name into the files folder, shown in the edit, and replaces a file there only
// if the user says so.
stego::NamedOutput TfmStego::storedFileOutput(const QString& folder, const std::string& stored)
{
    const QString output = TfmOpenStego::ProposedProtectedOutput(folder, stored);
    edtStego->setText(output);
    if (!QFileInfo::exists(output) || output == replaceAgreed_)
        return {output.toStdString(), false};
    if (!zefui::Dialogs::mayReplace(output))
        throw stego::PlanRefused(
            {stego::Check::OutputExists, "Файл «" + output.toStdString() +
                                             "» уже существует и не заменён: выберите другое имя "
                                             "кнопкой «Сохранить»."});
    replaceAgreed_ = output;
    return {output.toStdString(), true};
}

// A refusal of the protected file itself (a wrong password, a damaged picture) is told and taken
// back to the dialog for another password.
bool TfmStego::refusedByTheFile(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const stego::PlanRefused&) {
        return false;
    } catch (const zef::Refusal& refusal) {
        zefui::Beep();
        zefui::ShowMessage(qs(refusal.what()));
        return true;
    } catch (...) {
        return false;
    }
}

void TfmStego::btnBackClick()
{
    Close();
    if (makeMode())
        fmCode->Show();
    else
        fmOpenStego->Show();
}

void TfmStego::btnHlpClick()
{
    ShowHelp(zefui::data::HelpStegoRun());
}

void TfmStego::btnExitClick()
{
    if (MayEndRun())
        ExitProgram({this});
}

void TfmStego::FormClose(CloseAction& action)
{
    if (!MayEndRun()) {
        action = CloseAction::Keep;
        return;
    }
    // Closed from its frame, the hiding or extraction is left: its password goes with it.
    if (ClosingFromFrame())
        forgetPasswords();
    EnableMainWindow();
}
