#include "workflow/Open_stego_un.h"

#include "core/Errors.h"
#include "protect/Keys.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "stego/Plan.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "workflow/Plans.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <filesystem>

using zefui::Captioned;
using zefui::Named;
using zefui::On;

namespace {

const QString shortPasswordLabel = QStringLiteral("Не более 10 символов:");
const QString longPasswordLabel = QStringLiteral("Не более 1024 символов, любые буквы:");

}  // namespace

TfmOpenStego::TfmOpenStego() : TForm(QStringLiteral("Извлечение  файла"))
{
    buildStegoGroup();
    buildChoices();
    buildButtons();

    auto* choices = new QVBoxLayout;
    choices->addWidget(bxCont);
    choices->addWidget(bxPassw);
    choices->addWidget(bxCode);
    choices->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(zefui::ScrollingContent(choices), 1);
    layout->addWidget(bxBut);

    On(btnShow, &QPushButton::clicked, this, &TfmOpenStego::btnShowClick);
    On(btnForw, &QPushButton::clicked, this, &TfmOpenStego::btnForwClick);
    On(btnBack, &QPushButton::clicked, this, &TfmOpenStego::btnBackClick);
    On(btnExit, &QPushButton::clicked, this, &TfmOpenStego::btnExitClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmOpenStego::btnHlpClick);
}

void TfmOpenStego::buildStegoGroup()
{
    bxCont = Captioned<QGroupBox>("bxCont", QStringLiteral("Выбор контейнера"));
    edtStego = zefui::ReadOnlyEdit("edtStego", QStringLiteral("Контейнер"));
    // Wide enough for a path of some depth; a longer one scrolls.
    edtStego->setMinimumWidth(edtStego->fontMetrics().horizontalAdvance(QString(48, u'м')));
    lblCont = zefui::CaptionFor(edtStego, "lblCont", QStringLiteral("Контейнер:"));

    GroupBox5 = Captioned<QGroupBox>("GroupBox5", QStringLiteral("Стегофайл"));
    btnShow = Captioned<QPushButton>("btnShow", QStringLiteral("По&смотреть"));
    chkbxDelSt = Captioned<QCheckBox>("chkbxDelSt", QStringLiteral("Удалить стегофайл"));
    auto* stego = new QHBoxLayout(GroupBox5);
    stego->addWidget(btnShow);
    stego->addWidget(chkbxDelSt);
    stego->addStretch();

    bxAlg = Captioned<QGroupBox>("bxAlg", QStringLiteral("Сложность стегоалгоритма"));
    auto* levels = new zefui::TLevelBar;
    brAlg = levels->brAlg;
    Label1 = levels->Label1;
    Label2 = levels->Label2;
    Label3 = levels->Label3;
    auto* level = new QVBoxLayout(bxAlg);
    level->addWidget(levels);

    auto* grid = new QGridLayout(bxCont);
    grid->addWidget(lblCont, 0, 0, 1, 2);
    grid->addWidget(edtStego, 1, 0, 1, 2);
    grid->addWidget(GroupBox5, 2, 0);
    grid->addWidget(bxAlg, 2, 1);
}

void TfmOpenStego::buildChoices()
{
    bxPassw = Captioned<QGroupBox>("bxPassw", QStringLiteral("Пароль"));
    auto* pass = new zefui::TPasswordEdit("lbledtPass", "btnBr", 11, shortPasswordLabel);
    password_ = pass;
    lbledtPass = pass->Edit;
    btnBr = pass->Button;
    auto* passLayout = new QVBoxLayout(bxPassw);
    passLayout->addWidget(pass);

    bxCode = Captioned<QGroupBox>("bxCode", QStringLiteral("Выберите алгоритм"));
    cmbxCode = Named(new QComboBox, "cmbxCode", QStringLiteral("Выберите алгоритм"));
    zefui::FillCipherList(cmbxCode);
    auto* code = new QHBoxLayout(bxCode);
    code->addWidget(cmbxCode, 1);
}

void TfmOpenStego::buildButtons()
{
    const auto buttons = zefui::MakeStepButtons("bxBut", "btnForw");
    bxBut = buttons.row;
    btnBack = buttons.btnBack;
    btnForw = buttons.action;
    SetDefaultButton(btnForw);
    btnHlp = buttons.btnHlp;
    btnExit = buttons.btnExit;
}

QString TfmOpenStego::ProposedOutput(const QString& filesFolder, const std::string& hiddenName)
{
    // The name comes from the stego file, which anyone may have written: it must not lead the
    // output out of the files folder.
    const std::string name = stego::SafeFileName(hiddenName) + ".txt";
    return QString::fromStdString(
        (std::filesystem::path(filesFolder.toStdString()) / name).string());
}

void TfmOpenStego::showEvent(QShowEvent* event)
{
    // Each extraction starts at the first choice to make; the path above it is only shown.
    if (!event->spontaneous())
        brAlg->setFocus();
    TForm::showEvent(event);
}

void TfmOpenStego::StartExtraction(const QString& stegoPath)
{
    setProtected(false);
    lbledtPass->setText(fmOpt->edtPass->text());
    chkbxDelSt->setChecked(fmOpt->chkDel_st->isChecked());
    Show();
    edtStego->setText(stegoPath);
}

void TfmOpenStego::StartProtectedExtraction(const QString& stegoPath)
{
    setProtected(true);
    // The options' default password belongs to the four ciphers whose password the stego file
    // records; it is never a guess at a protected file's.
    lbledtPass->clear();
    chkbxDelSt->setChecked(fmOpt->chkDel_st->isChecked());
    Show();
    edtStego->setText(stegoPath);
    lbledtPass->setFocus();
}

void TfmOpenStego::setProtected(bool on)
{
    if (on == protected_)
        return;
    protected_ = on;
    // The protected format records neither a level nor a cipher: the list shows the one cipher
    // it has, and the choices of an ordinary extraction come back when one follows.
    if (on) {
        plainCipher_ = cmbxCode->currentIndex();
        cmbxCode->clear();
        cmbxCode->addItem(zefui::ProtectedCipherName);
        cmbxCode->setCurrentIndex(0);
        password_->SetLimit(static_cast<int>(protect::MaxPasswordCharacters), longPasswordLabel);
    } else {
        // The ordinary extraction puts its own default password in; a long protected one is not
        // cut to ten characters with a message on the way.
        lbledtPass->clear();
        zefui::FillCipherList(cmbxCode);
        cmbxCode->setCurrentIndex(plainCipher_);
        password_->SetLimit(zefui::MaxPasswordLength, shortPasswordLabel);
    }
    cmbxCode->setEnabled(!on);
    brAlg->setEnabled(!on);
}

void TfmOpenStego::TryAgain()
{
    Show();
    lbledtPass->setFocus();
    lbledtPass->selectAll();
}

void TfmOpenStego::btnShowClick()
{
    ShowPicture(edtStego->text());
}

void TfmOpenStego::btnForwClick()
{
    if (protected_) {
        planProtectedExtraction();
        return;
    }
    // A hiding begun since the stego file was opened fills the stego object with its own level,
    // cipher, password and sizes; the extraction works from the header of the file shown.
    if (!StegoObj->IsStego()) {
        zefui::Beep();
        zefui::ShowMessage(QStringLiteral("Это не стего-файл: «") +
                           QString::fromStdString(StegoObj->StegoFile.Path) + QStringLiteral("»"));
        return;
    }
    StegoObj->ReadHeader();
    // The one place where the windows fill an extraction's plan.
    stego::ExtractPlan& plan = ExtractionPlan();
    plan = {};
    plan.stego = StegoObj->StegoFile.Path;
    plan.output = ProposedOutput(fmOpt->edtDir->text(), StegoObj->Hidden.Name).toStdString();
    plan.level = stego::LevelCode(brAlg->value());
    plan.cipher = stego::CipherCode(cmbxCode->currentIndex());
    plan.password = zefui::PasswordOf(lbledtPass);
    plan.deleteStego = chkbxDelSt->isChecked();
    stego::FillFromPlan(*StegoObj, plan);
    Close();
    if (Forward)
        Forward();
}

void TfmOpenStego::planProtectedExtraction()
{
    // The one place where the windows fill a protected extraction's plan. Only the password opens
    // the header with the name the file was stored under: the run reads it, with the one key
    // derivation it makes, and asks the run window where the file goes.
    stego::ExtractPlan plan;
    plan.cipher = stego::ProtectedCipher;
    plan.stego = edtStego->text().toStdString();
    plan.password = zefui::PasswordOf(lbledtPass);
    plan.deleteStego = chkbxDelSt->isChecked();
    plan.outputAsStored = true;
    for (const stego::PlanRefusal& refusal : stego::ExtractRefusals(plan, *StegoObj)) {
        zefui::Beep();
        zefui::ShowMessage(QString::fromStdString(refusal.message));
        TryAgain();
        return;
    }
    ExtractionPlan() = std::move(plan);
    Close();
    if (Forward)
        Forward();
}

void TfmOpenStego::ForgetPassword()
{
    lbledtPass->clear();
}

QString TfmOpenStego::ProposedProtectedOutput(const QString& filesFolder,
                                              const std::string& storedName)
{
    // The stored name is the file's own, extension and all; like any name read from a file
    // someone else wrote, it is cleaned before it becomes part of a path.
    return QString::fromStdString(
        (std::filesystem::path(filesFolder.toStdString()) / stego::SafeFileName(storedName))
            .string());
}

void TfmOpenStego::btnBackClick()
{
    Close();
    EnableMainWindow();
}

void TfmOpenStego::btnExitClick()
{
    ExitProgram({this});
}

void TfmOpenStego::btnHlpClick()
{
    ShowHelp(zefui::data::HelpOpenStego());
}

void TfmOpenStego::FormClose(CloseAction&)
{
    EnableMainWindow();
}
