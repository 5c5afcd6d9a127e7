#include "app/Opt_un.h"

#include "app/Begin_un.h"
#include "app/CipherText.h"
#include "app/DataFiles.h"
#include "app/Dir_un.h"
#include "app/Inf_un.h"
#include "app/Main_un.h"
#include "app/PasswordEdit.h"
#include "app/Windows.h"
#include "tools/Code_File_un.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

using zefui::Named;
using zefui::On;
using zefui::PlainCaption;

namespace {

enum Tab { StegoTab = 0, CodeTab = 1, DirTab = 2 };

template <typename W> W* captioned(const char* name, const QString& caption)
{
    return Named(new W(caption), name, PlainCaption(caption));
}

// A labelled edit: the label above, naming the edit for screen readers and for its access key.
QLineEdit* labelledEdit(const char* name, QLabel*& label, const char* labelName,
                        const QString& caption)
{
    auto* edit = Named(new QLineEdit, name, caption);
    label = Named(new QLabel(caption), labelName, caption);
    label->setBuddy(edit);
    return edit;
}

}  // namespace

TfmOpt::TfmOpt() : TForm(QStringLiteral("Опции среды"))
{
    tbOpt = Named(new QTabBar, "tbOpt", QStringLiteral("Разделы опций"));
    tbOpt->addTab(QStringLiteral("Стегокодирование"));
    tbOpt->addTab(QStringLiteral("Кодирование"));
    tbOpt->addTab(QStringLiteral("Директории"));
    tbOpt->setExpanding(false);

    buildStegoTab();
    buildCodeTab();
    buildDirTab();
    buildButtons();

    // Hidden groups take no room, so the groups of every tab share one column under the bar.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tbOpt);
    layout->addWidget(bxAlg);
    layout->addWidget(bxFile);
    layout->addWidget(bxCodeAlg);
    layout->addWidget(bxPass);
    layout->addWidget(lblAlg);
    layout->addWidget(memAlg, 1);
    layout->addWidget(bxDir);
    layout->addStretch();
    layout->addWidget(GroupBox2);
    // The descriptions are written in lines of about seventy characters; room for them keeps the
    // memo from breaking every line in two.
    resize(memAlg->fontMetrics().horizontalAdvance(QString(72, u'о')) + 80, 460);

    On(tbOpt, &QTabBar::currentChanged, this, &TfmOpt::tbOptChange);
    On(edtPass, &QLineEdit::textChanged, this, &TfmOpt::edtPassChange);
    // Only a pick by the user loads a description; an index set by the program does not.
    On(cmbxAlg, &QComboBox::activated, this, &TfmOpt::cmbxAlgSelect);
    On(btnPr, &QPushButton::clicked, this, &TfmOpt::btnPrClick);
    On(btnDir, &QPushButton::clicked, this, &TfmOpt::btnDirClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmOpt::btnHlpClick);
    On(btnOk, &QPushButton::clicked, this, &TfmOpt::btnOkClick);
    On(btnRem, &QPushButton::clicked, this, &TfmOpt::btnRemClick);
}

void TfmOpt::buildStegoTab()
{
    bxAlg = captioned<QGroupBox>("bxAlg", QStringLiteral("Сложность алгоритма"));
    rbtnEasy = captioned<QRadioButton>("rbtnEasy", QStringLiteral("Просто"));
    rbtnMed = captioned<QRadioButton>("rbtnMed", QStringLiteral("Средне"));
    rbtnHard = captioned<QRadioButton>("rbtnHard", QStringLiteral("Сложно"));
    auto* levels = new QHBoxLayout(bxAlg);
    levels->addWidget(rbtnEasy);
    levels->addWidget(rbtnMed);
    levels->addWidget(rbtnHard);

    bxFile = captioned<QGroupBox>("bxFile", QStringLiteral("Файлы"));
    chkDel_f = captioned<QCheckBox>("chkDel_f", QStringLiteral("Удалять файл"));
    chkDel_c = captioned<QCheckBox>("chkDel_c", QStringLiteral("Удалять контейнер"));
    chkDel_st = captioned<QCheckBox>("chkDel_st", QStringLiteral("Удалять стегофайл"));
    auto* deletions = new QVBoxLayout(bxFile);
    deletions->addWidget(chkDel_f);
    deletions->addWidget(chkDel_c);
    deletions->addWidget(chkDel_st);
}

void TfmOpt::buildCodeTab()
{
    bxCodeAlg = captioned<QGroupBox>("bxCodeAlg", QStringLiteral("Алгоритм"));
    cmbxAlg = Named(new QComboBox, "cmbxAlg", QStringLiteral("Алгоритм"));
    zefui::FillCipherList(cmbxAlg);
    auto* cipher = new QHBoxLayout(bxCodeAlg);
    cipher->addWidget(cmbxAlg, 1);

    bxPass = captioned<QGroupBox>("bxPass", QStringLiteral("Пароль "));
    edtPass = Named(new QLineEdit, "edtPass", QStringLiteral("Пароль"));
    zefui::MaskPassword(edtPass);
    btnPr = Named(new QPushButton(QStringLiteral("*")), "btnPr",
                  QStringLiteral("Показать или скрыть пароль"));
    btnPr->setFixedWidth(btnPr->fontMetrics().horizontalAdvance(QStringLiteral("**")) + 16);
    auto* pass = new QHBoxLayout(bxPass);
    pass->addWidget(edtPass, 1);
    pass->addWidget(btnPr);

    lblAlg = Named(new QLabel(QStringLiteral("Описание алгоритма")), "lblAlg",
                   QStringLiteral("Описание алгоритма"));
    memAlg = Named(new QPlainTextEdit, "memAlg", QStringLiteral("Описание алгоритма"));
    memAlg->setReadOnly(true);
    memAlg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memAlg->setMinimumHeight(120);
    lblAlg->setBuddy(memAlg);
}

void TfmOpt::buildDirTab()
{
    bxDir = captioned<QGroupBox>("bxDir", QStringLiteral("Установка переменных директорий"));
    edtPath =
        labelledEdit("edtPath", lblPath, "lblPath", QStringLiteral("Путь к файлам программы"));
    edtDir = labelledEdit("edtDir", lblDir, "lblDir", QStringLiteral("Путь к файлам"));
    btnDir = Named(new QPushButton(QStringLiteral("\\")), "btnDir",
                   QStringLiteral("Выбрать директорию"));
    btnDir->setFixedWidth(btnDir->fontMetrics().horizontalAdvance(QStringLiteral("\\\\")) + 16);
    auto* folders = new QGridLayout(bxDir);
    folders->addWidget(lblPath, 0, 0, 1, 2);
    folders->addWidget(edtPath, 1, 0);
    folders->addWidget(lblDir, 2, 0, 1, 2);
    folders->addWidget(edtDir, 3, 0);
    folders->addWidget(btnDir, 3, 1);
}

void TfmOpt::buildButtons()
{
    GroupBox2 = Named(new QGroupBox, "GroupBox2", QStringLiteral("Кнопки"));
    btnOk = captioned<QPushButton>("btnOk", QStringLiteral("&Хорошо"));
    btnHlp = Named(new QPushButton(QStringLiteral("?")), "btnHlp", QStringLiteral("Справка"));
    btnRem = captioned<QPushButton>("btnRem", QStringLiteral("&Выход "));
    auto* buttons = new QHBoxLayout(GroupBox2);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnHlp);
    buttons->addStretch();
    buttons->addWidget(btnRem);
}

void TfmOpt::FormCreate()
{
    tbOpt->setCurrentIndex(StegoTab);
    rbtnEasy->setChecked(true);
    tbOptChange(StegoTab);
    cmbxAlg->setCurrentIndex(-1);
    describedAlg_ = -1;
    Visited = false;
}

void TfmOpt::tbOptChange(int index)
{
    bxAlg->setVisible(index == StegoTab);
    bxFile->setVisible(index == StegoTab);
    bxCodeAlg->setVisible(index == CodeTab);
    bxPass->setVisible(index == CodeTab);
    lblAlg->setVisible(index == CodeTab);
    memAlg->setVisible(index == CodeTab);
    bxDir->setVisible(index == DirTab);
}

void TfmOpt::edtPassChange()
{
    // This edit cuts at the tenth character, unlike the other password edits.
    zefui::CutPassword(edtPass, 10);
}

void TfmOpt::cmbxAlgSelect(int index)
{
    // The list and the description must name the same cipher: when the description cannot be
    // read, the list goes back to the cipher that the memo still describes.
    try {
        zefui::LoadCipherDescription(memAlg, edtPath->text(), cmbxAlg->itemText(index));
    } catch (...) {
        cmbxAlg->setCurrentIndex(describedAlg_);
        throw;
    }
    describedAlg_ = index;
}

void TfmOpt::btnPrClick()
{
    zefui::TogglePasswordMask(edtPass);
}

void TfmOpt::btnDirClick()
{
    // The picker starts at the files folder it is to change, so opening and closing it without
    // moving changes nothing. Its choices go into the files folder, never the program folder:
    // that one has passed the check of the data files at start, and a folder merely browsed to
    // would silently lose the help texts, the descriptions and the place of the temporary files.
    // A files folder that does not exist leaves the picker where it was, and the edit as it is.
    fmDir->StartAt(edtDir->text());
    fmDir->Show();
}

void TfmOpt::btnHlpClick()
{
    ShowHelp(zefui::data::HelpOptions());
}

void TfmOpt::btnOkClick()
{
    Close();
    EnableMainWindow();
}

void TfmOpt::btnRemClick()
{
    Close();
    fmMain->Close();
    // The program-folder window is the application's main window: closing it ends the program.
    fmChosCat->Close();
}

void TfmOpt::FormClose(CloseAction&)
{
    fmCodeFile->cmbxCode->setCurrentIndex(cmbxAlg->currentIndex());
    fmCodeFile->lbledtPass->setText(edtPass->text());
    fmCodeFile->memAlg->setPlainText(memAlg->toPlainText());
    EnableMainWindow();
    Visited = true;
}
