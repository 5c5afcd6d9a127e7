#include "shell/Opt_un.h"

#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "stego/StegoCodes.h"
#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Settings.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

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
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

using zefui::Captioned;
using zefui::Named;
using zefui::On;

namespace {

enum Tab { StegoTab = 0, CodeTab = 1, DirTab = 2 };

// A labelled edit: the label above, naming the edit for screen readers and for its access key.
QLineEdit* labelledEdit(const char* name, QLabel*& label, const char* labelName,
                        const QString& caption)
{
    auto* edit = Named(new QLineEdit, name, caption);
    label = zefui::CaptionFor(edit, labelName, caption);
    return edit;
}

// A choice from the settings file as its code, which the table may know: the code as it is
// kept, or, as an earlier version kept it, the position `fromIndex` turns into one.
char codeOf(const QVariant& stored, char (*fromIndex)(int))
{
    const QString text = stored.toString();
    if (text.size() != 1)
        return '\0';
    return text[0].isDigit() ? fromIndex(text[0].digitValue()) : text[0].toLatin1();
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
    layout->addWidget(bxRecent);
    layout->addStretch();
    layout->addWidget(GroupBox2);
    // The descriptions are written in lines of about seventy characters; room for them keeps the
    // memo from breaking every line in two. The height follows the tab (fitToTab).
    resize(memAlg->fontMetrics().horizontalAdvance(QString(72, u'о')) + 80, height());

    SetDefaultButton(btnOk);

    On(tbOpt, &QTabBar::currentChanged, this, &TfmOpt::tbOptChange);
    // Only a pick by the user loads a description; an index set by the program does not.
    On(cmbxAlg, &QComboBox::activated, this, &TfmOpt::cmbxAlgSelect);
    On(btnDir, &QPushButton::clicked, this, &TfmOpt::btnDirClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmOpt::btnHlpClick);
    On(btnOk, &QPushButton::clicked, this, &TfmOpt::btnOkClick);
    On(btnRem, &QPushButton::clicked, this, &TfmOpt::btnRemClick);
    On(chkRecent, &QCheckBox::clicked, this, &TfmOpt::chkRecentClick);
    On(btnClearRecent, &QPushButton::clicked, this, &TfmOpt::btnClearRecentClick);
    // Whoever sets the files folder, the file dialogs start there from now on.
    On(edtDir, &QLineEdit::textChanged, this, &zefui::FollowFilesFolder);
}

void TfmOpt::buildStegoTab()
{
    bxAlg = Captioned<QGroupBox>("bxAlg", QStringLiteral("Сложность алгоритма"));
    rbtnEasy = Captioned<QRadioButton>("rbtnEasy", QStringLiteral("Просто"));
    rbtnMed = Captioned<QRadioButton>("rbtnMed", QStringLiteral("Средне"));
    rbtnHard = Captioned<QRadioButton>("rbtnHard", QStringLiteral("Сложно"));
    auto* levels = new QHBoxLayout(bxAlg);
    levels->addWidget(rbtnEasy);
    levels->addWidget(rbtnMed);
    levels->addWidget(rbtnHard);

    bxFile = Captioned<QGroupBox>("bxFile", QStringLiteral("Файлы"));
    chkDel_f = Captioned<QCheckBox>("chkDel_f", QStringLiteral("Удалять файл"));
    chkDel_c = Captioned<QCheckBox>("chkDel_c", QStringLiteral("Удалять контейнер"));
    chkDel_st = Captioned<QCheckBox>("chkDel_st", QStringLiteral("Удалять стегофайл"));
    auto* deletions = new QVBoxLayout(bxFile);
    deletions->addWidget(chkDel_f);
    deletions->addWidget(chkDel_c);
    deletions->addWidget(chkDel_st);
}

void TfmOpt::buildCodeTab()
{
    bxCodeAlg = Captioned<QGroupBox>("bxCodeAlg", QStringLiteral("Алгоритм"));
    cmbxAlg = Named(new QComboBox, "cmbxAlg", QStringLiteral("Алгоритм"));
    zefui::FillCipherList(cmbxAlg);
    cmbxAlg->addItem(zefui::ProtectedCipherName);
    cmbxAlg->setCurrentIndex(-1);
    auto* cipher = new QHBoxLayout(bxCodeAlg);
    cipher->addWidget(cmbxAlg, 1);

    bxPass = Captioned<QGroupBox>("bxPass", QStringLiteral("Пароль "));
    // This edit cuts at the tenth character, unlike the other password edits.
    auto* password = new zefui::TPasswordEdit("edtPass", "btnPr", 10);
    edtPass = password->Edit;
    btnPr = password->Button;
    lblPassNote = Captioned<QLabel>(
        "lblPassNote", QStringLiteral("Только для четырёх первых шифров: пароль шифра «Надёжный» "
                                      "не хранится нигде и вводится каждый раз."));
    lblPassNote->setWordWrap(true);
    auto* pass = new QVBoxLayout(bxPass);
    pass->addWidget(password);
    pass->addWidget(lblPassNote);

    memAlg = Named(new QPlainTextEdit, "memAlg", QStringLiteral("Описание алгоритма"));
    memAlg->setReadOnly(true);
    memAlg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Four lines of a description at least, with the frame around them; the window gives it four
    // more where the screen has room (fitToTab).
    const int frame =
        2 * memAlg->frameWidth() + 2 * static_cast<int>(memAlg->document()->documentMargin());
    memAlg->setMinimumHeight(4 * memAlg->fontMetrics().lineSpacing() + frame);
    lblAlg = zefui::CaptionFor(memAlg, "lblAlg", QStringLiteral("Описание алгоритма"));
}

void TfmOpt::buildDirTab()
{
    bxDir = Captioned<QGroupBox>("bxDir", QStringLiteral("Установка переменных директорий"));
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

    bxRecent = Captioned<QGroupBox>("bxRecent", QStringLiteral("Последние файлы"));
    chkRecent = Captioned<QCheckBox>("chkRecent", QStringLiteral("&Помнить недавние файлы"));
    btnClearRecent = Captioned<QPushButton>("btnClearRecent", QStringLiteral("О&чистить список"));
    auto* recent = new QHBoxLayout(bxRecent);
    recent->addWidget(chkRecent);
    recent->addStretch();
    recent->addWidget(btnClearRecent);
}

void TfmOpt::buildButtons()
{
    auto* buttons = new zefui::TButtonRow("GroupBox2");
    GroupBox2 = buttons;
    btnOk = buttons->Add("btnOk", QStringLiteral("&Хорошо"));
    btnHlp = buttons->AddHelp();
    buttons->AddStretch();
    btnRem = buttons->Add("btnRem", QStringLiteral("&Выход "));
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
    bxRecent->setVisible(index == DirTab);
    fitToTab();
}

void TfmOpt::fitToTab()
{
    // The tabs differ much in height: a window as tall as the tallest would leave the two short
    // ones mostly empty, so the window takes the height its shown groups need, about eight lines
    // for a description, within the screen. The width stays as the user left it.
    layout()->activate();
    const int description = memAlg->isVisibleTo(this) ? 4 * memAlg->fontMetrics().lineSpacing() : 0;
    resize(width(),
           std::max(minimumSizeHint().height(),
                    std::min(minimumSizeHint().height() + description, ScreenRoom().height())));
}

void TfmOpt::cmbxAlgSelect(int index)
{
    // The list and the description must name the same cipher: when the description cannot be
    // read, the list goes back to the cipher that the memo still describes.
    try {
        zefui::LoadCipherDescription(memAlg, edtPath->text(), index, zefui::NoFileCipher);
    } catch (...) {
        cmbxAlg->setCurrentIndex(describedAlg_);
        throw;
    }
    describedAlg_ = index;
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
    ExitProgram({this});
}

void TfmOpt::FormClose(CloseAction&)
{
    rememberSettings();
    if (Closed)
        Closed();
    EnableMainWindow();
    Visited = true;
}

void TfmOpt::chkRecentClick(bool on)
{
    zefui::SetRemembersRecentFiles(on);
    btnClearRecent->setEnabled(!zefui::RecentFiles().isEmpty());
}

void TfmOpt::btnClearRecentClick()
{
    zefui::ForgetRecentFiles();
    // The focus leaves the button before it is greyed, so that Tab goes on from here.
    chkRecent->setFocus();
    btnClearRecent->setEnabled(false);
}

void TfmOpt::showEvent(QShowEvent* event)
{
    // What the list holds changes outside this window, as stego files are opened.
    chkRecent->setChecked(zefui::RemembersRecentFiles());
    btnClearRecent->setEnabled(!zefui::RecentFiles().isEmpty());
    TForm::showEvent(event);
}

void TfmOpt::rememberSettings() const
{
    const int level = rbtnHard->isChecked() ? 2 : rbtnMed->isChecked() ? 1 : 0;
    zefui::Remember(zefui::Setting::Level, QString(QLatin1Char(stego::LevelCode(level))));
    zefui::Remember(zefui::Setting::DeleteFile, chkDel_f->isChecked());
    zefui::Remember(zefui::Setting::DeleteContainer, chkDel_c->isChecked());
    zefui::Remember(zefui::Setting::DeleteStego, chkDel_st->isChecked());
    const char cipher = stego::CipherCode(cmbxAlg->currentIndex());
    zefui::Remember(zefui::Setting::Cipher,
                    cipher == '\0' ? QString() : QString(QLatin1Char(cipher)));
    if (edtDir->text() != startFilesFolder_)
        zefui::RememberFolder(edtDir->text());
}

void TfmOpt::SetFolders(const QString& program, const QString& files)
{
    edtPath->setText(program);
    SetFilesFolder(files);
}

void TfmOpt::SetFilesFolder(const QString& files)
{
    edtDir->setText(files);
}

void TfmOpt::RestoreSettings()
{
    startFilesFolder_ = edtDir->text();
    const int level =
        stego::LevelIndex(codeOf(zefui::Remembered(zefui::Setting::Level), stego::LevelCode));
    (level == 2 ? rbtnHard : level == 1 ? rbtnMed : rbtnEasy)->setChecked(true);
    chkDel_f->setChecked(zefui::Remembered(zefui::Setting::DeleteFile).toBool());
    chkDel_c->setChecked(zefui::Remembered(zefui::Setting::DeleteContainer).toBool());
    chkDel_st->setChecked(zefui::Remembered(zefui::Setting::DeleteStego).toBool());
    const int cipher =
        stego::CipherIndex(codeOf(zefui::Remembered(zefui::Setting::Cipher), stego::CipherCode));
    if (cipher < 0 || cipher >= cmbxAlg->count())
        return;
    cmbxAlg->setCurrentIndex(cipher);
    // A description that cannot be read leaves the cipher unchosen, as a failed pick does.
    zefui::Guard([&] { cmbxAlgSelect(cipher); });
}
