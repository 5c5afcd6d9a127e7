#include "workflow/Make_stego_2_un.h"

#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "protect/Protected.h"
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
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"
#include "workflow/Plans.h"

#include <QFile>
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

    On(btnSave, &QPushButton::clicked, this, &TfmStego::btnSaveClick);
    On(btnStego, &QPushButton::clicked, this, &TfmStego::btnStegoClick);
    On(btnBack, &QPushButton::clicked, this, &TfmStego::btnBackClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmStego::btnHlpClick);
    On(btnExit, &QPushButton::clicked, this, &TfmStego::btnExitClick);
}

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
    zefui::SetCaption(btnStego, QStringLiteral("Спрятать"));
    resetBars(Bars());
    Show();
}

void TfmStego::StartExtraction()
{
    Show();
    zefui::SetCaption(btnStego, QStringLiteral("Извлечь"));
    edtStego->setText(qs(ExtractionPlan().output));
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
    if (makeMode()) {
        dlgSave.Filter = QStringLiteral("BMP файлы|*.bmp");
        dlgSave.DefaultExt = QStringLiteral("BMP");
    } else if (ExtractionPlan().format == stego::ProtectedFormat) {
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

void TfmStego::btnStegoClick()
{
    if (running_)
        return;
    running_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{running_};
    StegoObj->Error = false;
    if (makeMode())
        runHiding();
    else
        runExtraction();
}

void TfmStego::runHiding()
{
    const QString output = edtStego->text();
    stego::HidePlan plan = HidingPlan();
    plan.output = output.toStdString();
    if (!output.isEmpty() && !mayWrite(output))
        return;
    plan.replaceOutput = !output.isEmpty() && output == replaceAgreed_;
    if (const auto refusals = stego::HideRefusals(plan); !refusals.empty()) {
        tell(refusals.front());
        return;
    }
    TStego& stego = *StegoObj;
    const Files before = stego.StegoFile;
    stego::FillFromPlan(stego, plan);

    const auto cipher = stego::CipherOf(plan.cipher);
    const std::int64_t plain = QFileInfo(qs(plan.file)).size();
    const std::int64_t enciphered = cipher ? TCode::EncodedSize(*cipher, plain) : plain;
    const std::int64_t container = QFileInfo(qs(plan.container)).size();
    zefui::TProgressFeed feed;
    feed.SetRange(brCode, plain);
    feed.SetRange(brStego, enciphered + container);
    feed.SetRange(brGen, plain + enciphered + container);
    const stego::RunProgress progress{feed.Into({brCode, brGen}), feed.Into({brStego, brGen})};
    try {
        stego::HideRun(stego, *CodeObj, plan.file, progress);
        feed.Finish();
    } catch (const zef::Refusal& refusal) {
        stego.StegoFile = before;
        showRefusal(refusal.what());
        return;
    } catch (...) {
        stego.StegoFile = before;
        throw;
    }
    zefui::Beep();
    zefui::ShowMessage(QStringLiteral("Операция завершена успешно!"));
    QWidget::hide();
    presentStegoFile();
}

void TfmStego::presentStegoFile()
{
    fmMain->ShowStegoHeader();
    // A finished hiding names its level with the table's own word for it ("Тяжело" at 'h').
    fmMain->edtAlg_s->setText(QString::fromStdString(stego::LevelFinishedText(StegoObj->Level)));
}

void TfmStego::runExtraction()
{
    if (ExtractionPlan().format == stego::ProtectedFormat) {
        runProtectedExtraction();
        return;
    }
    TStego& stego = *StegoObj;
    stego::ExtractPlan plan = ExtractionPlan();
    plan.output = edtStego->text().toStdString();
    // Every comparison with the header is told, whatever the others found.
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
    if (!output.isEmpty() && !mayWrite(output))
        return;
    plan.replaceOutput = !output.isEmpty() && output == replaceAgreed_;
    if (const auto refusals = stego::ExtractRefusals(plan, stego); !refusals.empty()) {
        tell(refusals.front());
        return;
    }
    stego::FillFromPlan(stego, plan);

    zefui::TProgressFeed feed;
    feed.SetRange(brCode, stego.Hidden.Size);
    feed.SetRange(brStego, stego.Hidden.Size);
    feed.SetRange(brGen, 2 * stego.Hidden.Size);
    // Gathering and deciphering each make half of the whole.
    const stego::RunProgress progress{feed.Into({brCode, brGen}), feed.Into({brStego, brGen})};
    try {
        stego::ExtractRun(stego, *CodeObj, plan.output, progress);
        feed.Finish();
        // The wave cipher's key is read apart from the bytes it deciphers: a finished run shows
        // full bars all the same.
        for (QProgressBar* bar : Bars())
            bar->setValue(bar->maximum());
    } catch (const zef::Refusal& refusal) {
        showRefusal(refusal.what());
        return;
    }
    finishExtraction();
}

void TfmStego::finishExtraction()
{
    zefui::Beep();
    zefui::ShowMessage(QStringLiteral("Операция завершена успешно"));
    QWidget::hide();
    // A stego file deleted after the extraction is no longer there to show or extract from.
    if (!QFileInfo::exists(qs(StegoObj->StegoFile.Path)))
        fmMain->N4Click();
}

void TfmStego::runProtectedExtraction()
{
    stego::ExtractPlan plan = ExtractionPlan();
    plan.output = edtStego->text().toStdString();
    const QString output = qs(plan.output);
    if (output.isEmpty()) {
        zefui::Beep();
        zefui::ShowMessage(QStringLiteral("Не выбран файл, в который сохранить извлечённый файл."));
        return;
    }
    if (!mayWrite(output))
        return;
    const std::int64_t picture = QFileInfo(qs(plan.stego)).size();
    zefui::TProgressFeed feed;
    for (QProgressBar* bar : Bars())
        feed.SetRange(bar, picture);
    try {
        protect::Extract(
            plan.stego, plan.password, [&](const protect::HiddenFile&) { return plan.output; },
            output == replaceAgreed_, feed.Into({brCode, brStego, brGen}));
        feed.Finish();
    } catch (const zef::Refusal& refusal) {
        // The password was right when the dialog read the name: a refusal now is the file's
        // own, told and taken back to the dialog like a wrong password.
        zefui::Beep();
        zefui::ShowMessage(qs(refusal.what()));
        Close();
        fmOpenStego->TryAgain();
        return;
    }
    if (plan.deleteStego)
        QFile::remove(qs(plan.stego));
    finishExtraction();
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
    ExitProgram({this});
}

void TfmStego::FormClose(CloseAction& action)
{
    // A run cannot be interrupted: the window's frame does not close it until the run ends.
    if (running_ && ClosingFromFrame()) {
        action = CloseAction::Keep;
        return;
    }
    EnableMainWindow();
}
