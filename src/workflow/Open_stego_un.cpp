#include "workflow/Open_stego_un.h"

#include "app/Begin_un.h"
#include "app/CipherText.h"
#include "app/DataFiles.h"
#include "app/Inf_un.h"
#include "app/Main_un.h"
#include "app/Opt_un.h"
#include "app/PasswordEdit.h"
#include "app/Pic_Show_un.h"
#include "app/Windows.h"
#include "core/ByteFile.h"
#include "stego/Stego_un.h"
#include "workflow/Make_stego_2_un.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using zefui::Named;
using zefui::On;
using zefui::PlainCaption;

namespace {

template <typename W> W* captioned(const char* name, const QString& caption)
{
    return Named(new W(caption), name, PlainCaption(caption));
}

}  // namespace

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
    On(btnBr, &QPushButton::clicked, this, &TfmOpenStego::btnBrClick);
    On(lbledtPass, &QLineEdit::textChanged, this, &TfmOpenStego::lbledtPassChange);
    On(btnForw, &QPushButton::clicked, this, &TfmOpenStego::btnForwClick);
    On(btnBack, &QPushButton::clicked, this, &TfmOpenStego::btnBackClick);
    On(btnExit, &QPushButton::clicked, this, &TfmOpenStego::btnExitClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmOpenStego::btnHlpClick);
}

void TfmOpenStego::buildStegoGroup()
{
    bxCont = captioned<QGroupBox>("bxCont", QStringLiteral("Выбор контейнера"));
    lblCont = captioned<QLabel>("lblCont", QStringLiteral("Контейнер:"));
    edtStego = Named(new QLineEdit, "edtStego", QStringLiteral("Контейнер"));
    edtStego->setReadOnly(true);
    // Wide enough for a path of some depth; a longer one scrolls.
    edtStego->setMinimumWidth(edtStego->fontMetrics().horizontalAdvance(QString(48, u'м')));
    QPalette colours = edtStego->palette();
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    edtStego->setPalette(colours);
    lblCont->setBuddy(edtStego);

    GroupBox5 = captioned<QGroupBox>("GroupBox5", QStringLiteral("Стегофайл"));
    btnShow = captioned<QPushButton>("btnShow", QStringLiteral("По&смотреть"));
    chkbxDelSt = captioned<QCheckBox>("chkbxDelSt", QStringLiteral("Удалить стегофайл"));
    auto* stego = new QHBoxLayout(GroupBox5);
    stego->addWidget(btnShow);
    stego->addWidget(chkbxDelSt);
    stego->addStretch();

    bxAlg = captioned<QGroupBox>("bxAlg", QStringLiteral("Сложность стегоалгоритма"));
    brAlg = Named(new QSlider(Qt::Horizontal), "brAlg", QStringLiteral("Сложность стегоалгоритма"));
    brAlg->setRange(0, 2);
    brAlg->setPageStep(1);
    brAlg->setValue(0);
    brAlg->setTickPosition(QSlider::TicksBelow);
    brAlg->setTickInterval(2);  // marks at the two ends only
    Label1 = captioned<QLabel>("Label1", QStringLiteral("Легко"));
    Label2 = captioned<QLabel>("Label2", QStringLiteral("Средне"));
    Label3 = captioned<QLabel>("Label3", QStringLiteral("Сложно"));
    auto* level = new QGridLayout(bxAlg);
    level->addWidget(brAlg, 0, 0, 1, 3);
    level->addWidget(Label1, 1, 0, Qt::AlignLeft);
    level->addWidget(Label2, 1, 1, Qt::AlignHCenter);
    level->addWidget(Label3, 1, 2, Qt::AlignRight);

    auto* grid = new QGridLayout(bxCont);
    grid->addWidget(lblCont, 0, 0, 1, 2);
    grid->addWidget(edtStego, 1, 0, 1, 2);
    grid->addWidget(GroupBox5, 2, 0);
    grid->addWidget(bxAlg, 2, 1);
}

void TfmOpenStego::buildChoices()
{
    bxPassw = captioned<QGroupBox>("bxPassw", QStringLiteral("Пароль"));
    lblPass = captioned<QLabel>("lblPass", QStringLiteral("Не более 10 символов:"));
    lbledtPass = Named(new QLineEdit, "lbledtPass", QStringLiteral("Пароль"));
    zefui::MaskPassword(lbledtPass);
    lblPass->setBuddy(lbledtPass);
    btnBr = Named(new QPushButton(QStringLiteral("*")), "btnBr",
                  QStringLiteral("Показать или скрыть пароль"));
    btnBr->setFixedWidth(btnBr->fontMetrics().horizontalAdvance(QStringLiteral("**")) + 16);
    auto* pass = new QGridLayout(bxPassw);
    pass->addWidget(lblPass, 0, 0, 1, 2);
    pass->addWidget(lbledtPass, 1, 0);
    pass->addWidget(btnBr, 1, 1);

    bxCode = captioned<QGroupBox>("bxCode", QStringLiteral("Выберите алгоритм"));
    cmbxCode = Named(new QComboBox, "cmbxCode", QStringLiteral("Выберите алгоритм"));
    zefui::FillCipherList(cmbxCode);
    auto* code = new QHBoxLayout(bxCode);
    code->addWidget(cmbxCode, 1);
}

void TfmOpenStego::buildButtons()
{
    bxBut = Named(new QGroupBox, "bxBut", QStringLiteral("Кнопки"));
    btnBack = captioned<QPushButton>("btnBack", QStringLiteral("<< &Назад "));
    btnForw = captioned<QPushButton>("btnForw", QStringLiteral("&Вперед >>"));
    btnHlp = Named(new QPushButton(QStringLiteral("?")), "btnHlp", QStringLiteral("Справка"));
    btnExit = captioned<QPushButton>("btnExit", QStringLiteral("Вы&ход "));
    auto* buttons = new QHBoxLayout(bxBut);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnForw);
    buttons->addWidget(btnHlp);
    buttons->addStretch();
    buttons->addWidget(btnExit);
}

QString TfmOpenStego::ProposedOutput(const QString& filesFolder, const std::string& hiddenName)
{
    // The name comes from the stego file, which anyone may have written: it must not lead the
    // output out of the files folder.
    return QString::fromStdString(
        zef::joinPath(filesFolder.toStdString(), stego::SafeFileName(hiddenName) + ".txt"));
}

void TfmOpenStego::FormActivate()
{
    lbledtPass->setText(fmOpt->edtPass->text());
    chkbxDelSt->setChecked(fmOpt->chkDel_st->isChecked());
}

void TfmOpenStego::lbledtPassChange()
{
    zefui::CutPassword(lbledtPass, 11);
}

void TfmOpenStego::btnBrClick()
{
    zefui::TogglePasswordMask(lbledtPass);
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
    StegoObj->StegoFile.Del = chkbxDelSt->isChecked();
    Close();
    fmStego->Show();
    fmStego->btnStego->setText(QStringLiteral("Извлечь"));
    fmStego->edtStego->setText(ProposedOutput(fmOpt->edtDir->text(), StegoObj->Hidden.Name));
    StegoObj->Hidden.Path = fmStego->edtStego->text().toStdString();
    for (QProgressBar* bar : fmStego->Bars())
        bar->setValue(0);
    fmStego->bxStego->setEnabled(true);
}

void TfmOpenStego::btnBackClick()
{
    Close();
    EnableMainWindow();
}

void TfmOpenStego::btnExitClick()
{
    Close();
    fmMain->Close();
    // The program-folder window is the application's main window: closing it ends the program.
    fmChosCat->Close();
}

void TfmOpenStego::btnHlpClick()
{
    ShowHelp(zefui::data::HelpOpenStego());
}

void TfmOpenStego::FormClose(CloseAction&)
{
    EnableMainWindow();
}
