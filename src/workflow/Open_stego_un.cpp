#include "workflow/Open_stego_un.h"

#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "stego/Stego_un.h"
#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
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
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include <filesystem>

using zefui::Captioned;
using zefui::Named;
using zefui::On;

TfmOpenStego::TfmOpenStego() : TForm(QStringLiteral("Извлечение  файла"))
{
    buildStegoGroup();
    buildChoices();
    buildButtons();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bxCont);
    layout->addWidget(bxPassw);
    layout->addWidget(bxCode);
    layout->addWidget(bxBut);
    layout->setSizeConstraint(QLayout::SetFixedSize);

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
    auto* pass = new zefui::TPasswordEdit("lbledtPass", "btnBr", 11,
                                          QStringLiteral("Не более 10 символов:"));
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
    lbledtPass->setText(fmOpt->edtPass->text());
    chkbxDelSt->setChecked(fmOpt->chkDel_st->isChecked());
    Show();
    edtStego->setText(stegoPath);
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
    plan.password = lbledtPass->text().toStdString();
    plan.deleteStego = chkbxDelSt->isChecked();
    stego::FillFromPlan(*StegoObj, plan);
    Close();
    if (Forward)
        Forward();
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
