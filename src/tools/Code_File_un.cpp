#include "tools/Code_File_un.h"

#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "protect/Keys.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/StegoRun.h"
#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/ProgressBars.h"
#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

using zefui::Captioned;
using zefui::Named;
using zefui::On;

namespace {

// A path shown, not typed, with room for a path of some length.
QLineEdit* pathEdit(const char* name, const QString& accessibleName)
{
    auto* edit = zefui::ReadOnlyEdit(name, accessibleName);
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 40);
    return edit;
}

bool isInside(const QWidget* widget, const QWidget* group)
{
    return widget != nullptr && (widget == group || group->isAncestorOf(widget));
}

}  // namespace

QString WithTxtExtension(const QString& name)
{
    if (name.contains(QLatin1String(".txt")) || name.contains(QLatin1String(".TXT")))
        return name;
    return name + QStringLiteral(".txt");
}

TfmCodeFile::TfmCodeFile() : TForm(QStringLiteral("Кодирование"))
{
    buildModeGroup();
    buildFileGroup();
    buildCipherGroup();
    buildButtons();

    auto* choices = new QVBoxLayout;
    choices->addWidget(bxMode);
    choices->addWidget(bxFile);
    choices->addWidget(grpbxCode, 1);
    choices->addWidget(bxShow);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(zefui::ScrollingContent(choices), 1);
    layout->addWidget(brCode);
    layout->addWidget(bxBtn);

    dlgOpen.Filter = QStringLiteral("Текстовые файлы| *.TXT|Все файлы| *.* ");
    dlgSave.Filter = QStringLiteral("Текстовые файлы|*.txt|Все файлы|*.*");
    dlgSave.OverwritePrompt = true;

    // The mode group is entered when the focus comes into it from another control of this
    // window; the focus coming back with the window itself is no entering.
    focusWatch_ = On(qApp, &QApplication::focusChanged, this, &TfmCodeFile::focusMoved);
    On(btnOpen, &QPushButton::clicked, this, &TfmCodeFile::btnOpenClick);
    On(btnSave, &QPushButton::clicked, this, &TfmCodeFile::btnSaveClick);
    On(btnCode, &QPushButton::clicked, this, &TfmCodeFile::btnCodeClick);
    // Only a pick by the user loads a description; the index the options window sets does not.
    On(cmbxCode, &QComboBox::activated, this, &TfmCodeFile::cmbxCodeSelect);
    On(btnShowIn, &QPushButton::clicked, this, &TfmCodeFile::btnShowInClick);
    On(btnShowOut, &QPushButton::clicked, this, &TfmCodeFile::btnShowOutClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmCodeFile::btnHlpClick);
    On(btnBack, &QPushButton::clicked, this, &TfmCodeFile::btnBackClick);
    On(btnExit, &QPushButton::clicked, this, &TfmCodeFile::btnExitClick);
    On(btnCancel, &QPushButton::clicked, this, &TfmCodeFile::btnCancelClick);
    On(rbtnCode, &QRadioButton::toggled, this, &TfmCodeFile::followCipher);
}

// Closing the window while it is destroyed moves the focus; by then this window is no longer whole,
// so the application must stop reporting focus moves to it first.
TfmCodeFile::~TfmCodeFile()
{
    disconnect(focusWatch_);
}

void TfmCodeFile::buildModeGroup()
{
    bxMode = Captioned<QGroupBox>("bxMode", QStringLiteral("Режим работы"));
    rbtnCode = Captioned<QRadioButton>("rbtnCode", QStringLiteral("Кодировать"));
    rbtnUnCode = Captioned<QRadioButton>("rbtnUnCode", QStringLiteral("Декодировать"));
    rbtnCode->setChecked(true);
    auto* modes = new QHBoxLayout(bxMode);
    modes->addWidget(rbtnCode);
    modes->addWidget(rbtnUnCode);
    modes->addStretch();
}

void TfmCodeFile::buildFileGroup()
{
    bxFile = Captioned<QGroupBox>("bxFile", QStringLiteral("Работа с файлами"));
    btnOpen = Captioned<QPushButton>("btnOpen", QStringLiteral("&Открыть"));
    edtOpen = pathEdit("edtOpen", QStringLiteral("Файл входа"));
    btnSave = Captioned<QPushButton>("btnSave", QStringLiteral("&Сохранить "));
    edtSave = pathEdit("edtSave", QStringLiteral("Файл выхода"));
    auto* files = new QGridLayout(bxFile);
    files->addWidget(btnOpen, 0, 0);
    files->addWidget(edtOpen, 0, 1);
    files->addWidget(btnSave, 1, 0);
    files->addWidget(edtSave, 1, 1);
    files->setColumnStretch(1, 1);
}

void TfmCodeFile::buildCipherGroup()
{
    const zefui::CipherGroup group = zefui::MakeCipherGroup();
    grpbxCode = group.grpbxCode;
    lbledtPass = group.password->Edit;
    btnPr = group.password->Button;
    bxCode = group.bxCode;
    cmbxCode = group.cmbxCode;
    bxDescr = group.bxDescr;
    memAlg = group.memAlg;
    password_ = group.password;
    cmbxCode->addItem(zefui::ProtectedCipherName);
    memAlg->setMinimumHeight(memAlg->fontMetrics().lineSpacing() * 5);
    // A description to read: typing into it would change nothing but what is shown, and Tab goes
    // on to the next control.
    memAlg->setReadOnly(true);
    memAlg->setTabChangesFocus(true);
}

void TfmCodeFile::buildButtons()
{
    bxShow = Captioned<QGroupBox>("bxShow", QStringLiteral("Просмотр файлов"));
    btnShowIn = Captioned<QPushButton>("btnShowIn", QStringLiteral("Файл в&хода"));
    btnShowOut = Captioned<QPushButton>("btnShowOut", QStringLiteral("Файл в&ыхода"));
    auto* show = new QHBoxLayout(bxShow);
    show->addWidget(btnShowIn);
    show->addWidget(btnShowOut);
    show->addStretch();

    const auto row = zefui::MakeStepButtons("bxBtn", "btnCode", QStringLiteral("&Кодировать"),
                                            zefui::caption::ExitAlt);
    bxBtn = row.row;
    btnBack = row.btnBack;
    btnCode = row.action;
    btnHlp = row.btnHlp;
    btnExit = row.btnExit;
    btnCancel = zefui::AddCancelButton(row);

    brCode = Named(new QProgressBar, "brCode", QStringLiteral("Кодирование"));
    brCode->setRange(0, 100);
    brCode->setValue(0);
}

void TfmCodeFile::TakeDefaults(int cipher, const QString& password, const QString& description)
{
    cmbxCode->setCurrentIndex(cipher);
    memAlg->setPlainText(description);
    password_->Clear();
    followCipher();
    if (!protectedChosen())
        lbledtPass->setText(password);
}

void TfmCodeFile::StartCiphering()
{
    // Nothing typed for an earlier file is offered for this one; only the options' default
    // password of the four ciphers is.
    password_->Clear();
    followCipher();
    if (!protectedChosen())
        lbledtPass->setText(othersDefault());
    Show();
    btnOpen->setFocus();
}

// The protected cipher asks for a new password twice and says when it is short; reading a file
// back it takes the password once, as it was chosen.
void TfmCodeFile::followCipher()
{
    const bool enciphering = rbtnCode->isChecked();
    password_->FollowCipher(protectedChosen(), enciphering, enciphering, othersDefault());
}

QString TfmCodeFile::othersDefault() const
{
    return fmOpt->Visited ? fmOpt->edtPass->text() : QString();
}

void TfmCodeFile::FormActivate()
{
    dlgOpen.InitialDir = fmOpt->edtDir->text();
    dlgSave.InitialDir = fmOpt->edtDir->text();
}

void TfmCodeFile::FormClose(CloseAction& action)
{
    if (!MayEndRun()) {
        action = CloseAction::Keep;
        return;
    }
    EnableMainWindow();
}

void TfmCodeFile::focusMoved(QWidget* from, QWidget* to)
{
    if (isInside(to, bxMode) && from != nullptr && from->window() == this &&
        !isInside(from, bxMode))
        bxModeEnter();
}

void TfmCodeFile::bxModeEnter()
{
    zefui::Beep();
    edtOpen->clear();
    edtSave->clear();
}

void TfmCodeFile::btnOpenClick()
{
    if (dlgOpen.Execute())
        edtOpen->setText(dlgOpen.FileName);
}

void TfmCodeFile::btnSaveClick()
{
    if (!dlgSave.Execute())
        return;
    const QString name = WithTxtExtension(dlgSave.FileName);
    // The dialog asked about the name it was given; a name the extension made is asked here.
    if (name != dlgSave.FileName && QFileInfo::exists(name) && !zefui::Dialogs::mayReplace(name))
        return;
    edtSave->setText(name);
}

bool TfmCodeFile::protectedChosen() const
{
    return cmbxCode->currentText() == zefui::ProtectedCipherName;
}

int TfmCodeFile::passwordLimit() const
{
    return protectedChosen() ? static_cast<int>(protect::MaxPasswordCharacters)
                             : zefui::MaxPasswordLength;
}

// Which of the input, password and cipher is not given as a run needs it, said so that the user
// knows which field to mend; empty when all three are.
QString TfmCodeFile::missingChoice() const
{
    const QString input = edtOpen->text();
    if (input.isEmpty())
        return QStringLiteral("Не выбран файл входа.");
    if (!zefui::FileExists(input))
        return QStringLiteral("Файл входа «") + input +
               QStringLiteral("» не найден или это не файл.");
    const qsizetype passLength = lbledtPass->text().toUcs4().size();
    if (passLength == 0)
        return QStringLiteral("Не введён пароль.");
    if (passLength > passwordLimit())
        return QStringLiteral("Пароль длиннее %1 символов.").arg(passwordLimit());
    if (cmbxCode->currentIndex() < 0)
        return QStringLiteral("Не выбран алгоритм шифрования.");
    return {};
}

// The run of the chosen cipher, for the worker thread: the one place where this window fills a
// plan. The user chose the output in the save dialog, which asked before naming an existing file.
std::function<void()> TfmCodeFile::cipherJob(const QString& input, const QString& output,
                                             zef::Progress progress)
{
    stego::CipherPlan plan;
    plan.input = input.toStdString();
    plan.output = output.toStdString();
    plan.cipher = stego::CipherCode(cmbxCode->currentIndex());
    plan.encode = rbtnCode->isChecked();
    plan.password = zefui::PasswordOf(lbledtPass);
    plan.replaceOutput = true;
    return [plan = std::move(plan), progress = std::move(progress)]() mutable {
        stego::CipherRun(std::move(plan), *CodeObj, progress);
    };
}

void TfmCodeFile::btnCodeClick()
{
    const QString input = edtOpen->text();
    if (const QString missing = missingChoice(); !missing.isEmpty()) {
        zefui::ShowMessage(QStringLiteral("Ошибка! (см. помощь)\n") + missing);
        return;
    }
    if (!password_->Repeated()) {
        password_->TellNotRepeated();
        return;
    }
    const QString output = edtSave->text();
    if (output.isEmpty()) {
        zefui::ShowMessage(QStringLiteral("Не выбран файл выхода: выберите его кнопкой "
                                          "«Сохранить»."));
        return;
    }
    feed_ = std::make_unique<zefui::TProgressFeed>();
    feed_->SetRange(brCode, QFileInfo(input).size());
    setRunning(true);
    run_.Start(cipherJob(input, output, run_.Relay(feed_->Into({brCode}))),
               [this](std::exception_ptr error) { runEnded(error); });
}

// While the worker has the cipher object, nothing here may start another run or change its
// files; only "Отмена", help and the exit (which asks first) stay.
void TfmCodeFile::setRunning(bool running)
{
    // The focus moves before its control is disabled, so that Qt never moves it on its own (into
    // the mode group, whose entering clears the file names).
    if (running) {
        btnCancel->setEnabled(true);
        btnCancel->setFocus();
    }
    for (QWidget* control :
         std::initializer_list<QWidget*>{btnCode, btnBack, bxMode, bxFile, grpbxCode, bxShow})
        control->setEnabled(!running);
    if (!running) {
        btnCode->setFocus();
        btnCancel->setEnabled(false);
    }
}

void TfmCodeFile::runEnded(std::exception_ptr error)
{
    setRunning(false);
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const zef::Cancelled& cancelled) {
            zefui::ShowMessage(QString::fromUtf8(cancelled.what()));
            return;
        }
    }
    // A finished run leaves its password in no edit.
    password_->Clear();
    feed_->Finish();
    zefui::Beep();
    zefui::ShowMessage(QStringLiteral("Операция завершена успешно!"));
}

void TfmCodeFile::btnCancelClick()
{
    run_.Cancel();
}

void TfmCodeFile::cmbxCodeSelect(int index)
{
    followCipher();
    if (protectedChosen())
        zefui::LoadProtectedDescription(memAlg, fmOpt->edtPath->text());
    else
        zefui::LoadCipherDescription(memAlg, fmOpt->edtPath->text(), index, zefui::NoFileCipher);
}

void TfmCodeFile::btnShowInClick()
{
    ShowTextFile(edtOpen->text());
}

void TfmCodeFile::btnShowOutClick()
{
    ShowTextFile(edtSave->text());
}

void TfmCodeFile::btnHlpClick()
{
    ShowHelp(zefui::data::HelpFileCipher());
}

void TfmCodeFile::btnBackClick()
{
    Close();
    fmMain->Show();
}

void TfmCodeFile::btnExitClick()
{
    if (MayEndRun())
        ExitProgram({this});
}
