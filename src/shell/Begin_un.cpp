#include "shell/Begin_un.h"

#include "shell/Dir_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Settings.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

using zefui::Named;
using zefui::On;

namespace {
const QString greeting[] = {
    QStringLiteral("Добро пожаловать в программу \"ЗЭФ\"!"),
    QString(121, QLatin1Char('-')),
    QStringLiteral("Прежде чем начать работу с программой, Вам необходимо выбрать"),
    QStringLiteral("каталог, в который установлены файлы программы. "),
};
}  // namespace

TfmChosCat::TfmChosCat() : TForm(QStringLiteral("Выбор каталога установки"))
{
    bxGreet = Named(new QGroupBox, "bxGreet", QStringLiteral("Приветствие"));
    mem = Named(new QPlainTextEdit, "mem", QStringLiteral("Приветствие"));
    for (const QString& line : greeting)
        mem->appendPlainText(line);
    mem->setLineWrapMode(QPlainTextEdit::NoWrap);
    zefui::ScrollBarColour(mem);
    // Wide enough for the sentences; the rule of hyphens below the greeting may run on.
    const QFontMetrics metrics = mem->fontMetrics();
    // The third entry of greeting, a full sentence, sets the width, so reordering that array
    // changes the size of the window.
    mem->setMinimumWidth(metrics.horizontalAdvance(greeting[2]) + 40);
    mem->setFixedHeight(metrics.lineSpacing() * 5 + 12);
    auto* greetLayout = new QVBoxLayout(bxGreet);
    greetLayout->addWidget(mem);

    bxChoose = Named(new QGroupBox(QStringLiteral("Выберите файлы программы")), "bxChoose",
                     QStringLiteral("Выберите файлы программы"));
    btnOp = zefui::Captioned<QPushButton>("btnOp", QStringLiteral("&/"));
    btnOp->setAccessibleName(QStringLiteral("Выбрать каталог"));
    btnOp->setFixedWidth(btnOp->fontMetrics().horizontalAdvance(QStringLiteral("/")) + 32);
    edtCat = zefui::ReadOnlyEdit("edtCat", QStringLiteral("Каталог программы"));
    auto* chooseLayout = new QHBoxLayout(bxChoose);
    chooseLayout->addWidget(btnOp);
    chooseLayout->addWidget(edtCat, 1);

    auto* buttons = new zefui::TButtonRow("bxBut");
    bxBut = buttons;
    buttons->AddStretch();
    btnOk = buttons->Add("btnOk", QStringLiteral("&Хорошо "));
    btnClose = buttons->Add("btnClose", QStringLiteral("&Выход"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bxGreet);
    layout->addWidget(bxChoose);
    layout->addWidget(bxBut);

    // The greeting is there to be read: Tab moves on from it instead of typing into it.
    mem->setTabChangesFocus(true);
    SetDefaultButton(btnOk);

    On(btnOp, &QPushButton::clicked, this, &TfmChosCat::btnOpClick);
    On(btnOk, &QPushButton::clicked, this, &TfmChosCat::btnOkClick);
    On(btnClose, &QPushButton::clicked, this, &TfmChosCat::btnCloseClick);
}

void TfmChosCat::Start()
{
    const QString remembered = zefui::Remembered(zefui::Setting::ProgramFolder).toString();
    if (!remembered.isEmpty() && zefui::FirstMissingDataFile(remembered).isEmpty()) {
        edtCat->setText(remembered);
        takeFolder(remembered);
        openMainWindow();
        return;
    }
    Show();
}

void TfmChosCat::FormActivate()
{
    btnOk->setFocus();
}

void TfmChosCat::FormClose(CloseAction&)
{
    zefui::EndProgram();
}

void TfmChosCat::btnOpClick()
{
    // The picker reports only changes of folder. Copying its current folder here lets the user
    // accept it with the picker's own button, without opening another folder first.
    edtCat->setText(fmDir->bxDir->title());
    fmDir->Show();
}

void TfmChosCat::btnOkClick()
{
    const QString folder = edtCat->text();
    takeFolder(folder);
    if (!zefui::FirstMissingDataFile(folder).isEmpty()) {
        zefui::Beep();
        zefui::ShowMessage(QStringLiteral("Неверный путь! Файлы программы не найдены."));
        return;
    }
    zefui::Remember(zefui::Setting::ProgramFolder, folder);
    openMainWindow();
}

// The files folder, where the file dialogs start and outputs are proposed, is the user's, not
// the "Файлы" folder of the program folder: an installed program's data folder belongs to the
// system and cannot be written by its user.
void TfmChosCat::ShowFolder(const QString& folder)
{
    edtCat->setText(folder);
}

void TfmChosCat::takeFolder(const QString& folder)
{
    fmOpt->SetFolders(folder, zefui::UserFilesFolder());
}

void TfmChosCat::openMainWindow()
{
    // Both callers run takeFolder first: the main window takes the start folder of its open dialog
    // from fmOpt->edtDir when it is activated.
    fmOpt->RestoreSettings();
    fmMain->ShowAtStart();
    // Hidden, not closed: Close() would lead to FormClose, which ends the program.
    hide();
}

void TfmChosCat::btnCloseClick()
{
    Close();
}
