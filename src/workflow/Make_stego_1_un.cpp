/*
 * Lets the user pick a file to hide and a cover for it, checks both and records their paths and
 * sizes in the shared StegoObj. Choosing runs in order: the cover's controls stay disabled until a
 * file has been taken, and going forward needs both. The two read-only edits hold the choice this
 * window works from, while StegoObj holds a copy that other steps may change. Going forward
 * therefore checks and measures both again, tells fmCode the cover's kind and only then shows it.
 * StartHiding opens a new round and drops choices whose files have gone.
 */
#include "workflow/Make_stego_1_un.h"

#include "carrier/Containers.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "stego/ContainerCheck.h"
#include "stego/Stego_un.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "workflow/Password_un.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <optional>

using zefui::Captioned;
using zefui::On;

namespace {

// The size of a chosen file. A file that cannot be read (gone, a folder, no access) throws
// zef::FileError naming it before anything is stored, so such a choice is not taken.
std::int64_t measure(const QString& path)
{
    return zef::InFile(path.toStdString()).size();
}

// Only reading the size can refuse the file here; whether it fits the container is asked later,
// from the hiding plan.
void takeFile(const QString& path)
{
    const std::int64_t size = measure(path);
    StegoObj->Hidden.Path = path.toStdString();
    StegoObj->Hidden.Size = size;
}

// Why the container cannot be used, as the user is told; nothing when it can. A BMP is judged as
// both formats need it; a PNG or a WAV as the protected format reads it, structure and all, so
// that a palette picture or a float sound is refused here and not after the password.
std::optional<QString> containerRefusal(const std::string& path)
{
    if (carrier::SniffFile(path) == carrier::Format::Bmp) {
        if (const auto refusal = stego::ContainerRefusal(path))
            return QString::fromStdString(*refusal);
        return std::nullopt;
    }
    try {
        // Opened only to provoke a refusal: the result is dropped. Just zef::Refusal becomes text
        // for the user; an exception of another type passes through to the caller.
        carrier::Open(path);
    } catch (const zef::Refusal& refusal) {
        return QString::fromUtf8(refusal.what());
    }
    return std::nullopt;
}

// Room for a path of a usual length, so that the choice reads whole.
void fitPaths(QLineEdit* edit)
{
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(48, u'x')));
}

}  // namespace

TfmMakeStego::TfmMakeStego() : TForm(QStringLiteral("Выбор файла и контейнера"))
{
    dlgOpen.Title = QStringLiteral("Выбор файла");
    dlgOpen.Filter = QStringLiteral("Текстовые файлы *.TXT |*.TXT");
    dlgPicOpen.Title = QStringLiteral("Выбор контейнера");
    dlgPicOpen.Filter = zefui::ContainerFilter();
    dlgPicOpen.PicturePreview = true;
    // Where a hiding's file and cover lie may be where a protected file is: followed in this run,
    // never written to the settings.
    dlgOpen.RememberFolder = false;
    dlgPicOpen.RememberFolder = false;

    // The three builders create the widgets that the layouts and connections below use, so they
    // must run first.
    buildFileGroup();
    buildContainerGroup();
    buildButtons();

    auto* choices = new QVBoxLayout;
    choices->addWidget(bxFile);
    choices->addWidget(bxCont);
    choices->addStretch();
    auto* layout = new QVBoxLayout(this);
    // The choices scroll when the window is low, while the button row is added outside the
    // scrolled part and stays in sight.
    layout->addWidget(zefui::ScrollingContent(choices), 1);
    layout->addWidget(bxBtn);

    On(btnOpenFile, &QPushButton::clicked, this, &TfmMakeStego::btnOpenFileClick);
    On(btnOpen, &QPushButton::clicked, this, &TfmMakeStego::btnOpenClick);
    On(btnShowFile, &QPushButton::clicked, this, &TfmMakeStego::btnShowFileClick);
    On(btnShow, &QPushButton::clicked, this, &TfmMakeStego::btnShowClick);
    On(btnForw, &QPushButton::clicked, this, &TfmMakeStego::btnForwClick);
    On(btnBack, &QPushButton::clicked, this, &TfmMakeStego::btnBackClick);
    On(btnExit, &QPushButton::clicked, this, &TfmMakeStego::btnExitClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmMakeStego::btnHlpClick);
}

void TfmMakeStego::buildFileGroup()
{
    bxFile = Captioned<QGroupBox>("bxFile", QStringLiteral("Выбор файла"));
    btnOpenFile = Captioned<QPushButton>("btnOpenFile", QStringLiteral("&Открыть"));
    edtFile = zefui::ReadOnlyEdit("edtFile", QStringLiteral("Выбранный файл"));
    fitPaths(edtFile);
    GroupBox1 = Captioned<QGroupBox>("GroupBox1", QStringLiteral("Файл"));
    btnShowFile = Captioned<QPushButton>("btnShowFile", QStringLiteral("&Посмотреть"));
    chkbxFileDel = Captioned<QCheckBox>("chkbxFileDel", QStringLiteral("Удалять файл"));
    auto* actions = new QHBoxLayout(GroupBox1);
    actions->addWidget(btnShowFile);
    actions->addWidget(chkbxFileDel);
    actions->addStretch();
    auto* layout = new QGridLayout(bxFile);
    layout->addWidget(btnOpenFile, 0, 0);
    layout->addWidget(edtFile, 0, 1);
    layout->addWidget(GroupBox1, 1, 0, 1, 2);
    for (QWidget* w : std::initializer_list<QWidget*>{btnShowFile, chkbxFileDel})
        w->setEnabled(false);
}

void TfmMakeStego::buildContainerGroup()
{
    bxCont = Captioned<QGroupBox>("bxCont", QStringLiteral("Выбор контейнера"));
    btnOpen = Captioned<QPushButton>("btnOpen", QStringLiteral("О&ткрыть "));
    edtCont = zefui::ReadOnlyEdit("edtCont", QStringLiteral("Выбранный контейнер"));
    fitPaths(edtCont);
    GroupBox5 = Captioned<QGroupBox>("GroupBox5", QStringLiteral("Контейнер"));
    btnShow = Captioned<QPushButton>("btnShow", QStringLiteral("По&смотреть"));
    chkbxDelCont = Captioned<QCheckBox>("chkbxDelCont", QStringLiteral("Удалить контейнер"));
    auto* actions = new QHBoxLayout(GroupBox5);
    actions->addWidget(btnShow);
    actions->addWidget(chkbxDelCont);
    actions->addStretch();

    bxAlg = Captioned<QGroupBox>("bxAlg", QStringLiteral("Сложность стегоалгоритма"));
    // The slider and its labels are created by the level bar; the members only point to them, so
    // that other code can reach them through this window.
    auto* levels = new zefui::TLevelBar;
    brAlg = levels->brAlg;
    Label1 = levels->Label1;
    Label2 = levels->Label2;
    Label3 = levels->Label3;
    (new QVBoxLayout(bxAlg))->addWidget(levels);

    auto* layout = new QGridLayout(bxCont);
    layout->addWidget(btnOpen, 0, 0);
    layout->addWidget(edtCont, 0, 1);
    layout->addWidget(GroupBox5, 1, 0, 1, 2);
    layout->addWidget(bxAlg, 2, 0, 1, 2);
    // Everything about the container waits for the file; the box itself opens with them.
    for (QWidget* w :
         std::initializer_list<QWidget*>{btnOpen, edtCont, btnShow, chkbxDelCont, brAlg, bxCont})
        w->setEnabled(false);
}

void TfmMakeStego::buildButtons()
{
    const auto buttons = zefui::MakeStepButtons("bxBtn", "btnForw");
    bxBtn = buttons.row;
    btnBack = buttons.btnBack;
    btnForw = buttons.action;
    SetDefaultButton(btnForw);
    btnHlp = buttons.btnHlp;
    btnExit = buttons.btnExit;
    // Opened by the two open handlers, once both a file and a container are chosen.
    btnForw->setEnabled(false);
}

void TfmMakeStego::StartHiding()
{
    // A missing file takes only its own choice with it: the container's path stays in its disabled
    // edit and counts again as soon as another file is taken.
    if (!edtFile->text().isEmpty() && !zefui::FileExists(edtFile->text()))
        clearFile();
    if (!edtCont->text().isEmpty() && !zefui::FileExists(edtCont->text()))
        clearContainer();
    chkbxFileDel->setChecked(fmOpt->chkDel_f->isChecked());
    chkbxDelCont->setChecked(fmOpt->chkDel_c->isChecked());
    // The slider's 0, 1 and 2 stand for the easy, medium and hard options. With none of the three
    // checked it would keep the level of the previous hiding.
    if (fmOpt->rbtnEasy->isChecked())
        brAlg->setValue(0);
    if (fmOpt->rbtnMed->isChecked())
        brAlg->setValue(1);
    if (fmOpt->rbtnHard->isChecked())
        brAlg->setValue(2);
    Show();
}

void TfmMakeStego::FormActivate()
{
    // Read on activation rather than once in the constructor, so that a folder changed in the
    // options reaches both dialogs.
    dlgOpen.InitialDir = fmOpt->edtDir->text();
    dlgPicOpen.InitialDir = fmOpt->edtDir->text();
}

bool TfmMakeStego::takeContainer(const QString& path)
{
    const std::string name = path.toStdString();
    // Measured before the format is judged, so an unreadable container throws here. After a throw
    // or a refusal, StegoObj and containerKind_ still describe the container taken before.
    const std::int64_t size = measure(path);
    if (const auto refusal = containerRefusal(name)) {
        zefui::Beep();
        zefui::ShowMessage(*refusal);
        return false;
    }
    StegoObj->Container.Path = name;
    StegoObj->Container.Size = size;
    containerKind_ = carrier::Identify(name);
    return true;
}

void TfmMakeStego::ForgetContainer()
{
    // The path has to be read before clearContainer() empties the edit. Qt gives an empty
    // canonical path for a file that no longer exists, so a cover deleted after the hiding is not
    // remembered.
    const QString used = QFileInfo(edtCont->text()).canonicalFilePath();
    if (!used.isEmpty() && !usedCovers_.contains(used))
        usedCovers_ << used;
    clearContainer();
}

bool TfmMakeStego::mayUseAgain(const QString& path) const
{
    // Canonical paths resolve symbolic links and "..", so the same cover is recognised when
    // reached by another route. A copy under another name is not.
    if (!usedCovers_.contains(QFileInfo(path).canonicalFilePath()))
        return true;
    return zefui::Dialogs::question(
               QStringLiteral("Из «") + path +
                   QStringLiteral("» уже сделан стегофайл с защищённым файлом. Если спрятать в "
                                  "него ещё один файл, тот, кто сравнит два стегофайла, увидит, "
                                  "какие отсчёты изменены. Лучше взять другой контейнер.\n\n"
                                  "Всё равно взять этот?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Everything about the container waits for the file to hide.
void TfmMakeStego::enableFileChoices(bool on)
{
    // btnForw is left out because it depends on both paths, not on the file alone: callers set it
    // themselves.
    for (QWidget* w : std::initializer_list<QWidget*>{btnShowFile, bxCont, btnOpen, btnShow,
                                                      edtCont, chkbxDelCont, chkbxFileDel, brAlg})
        w->setEnabled(on);
}

void TfmMakeStego::clearFile()
{
    edtFile->clear();
    StegoObj->Hidden.Path.clear();
    StegoObj->Hidden.Size = 0;
    enableFileChoices(false);
    btnForw->setEnabled(false);
}

// containerKind_ keeps its old value, which does no harm to the cipher step: btnForwClick() passes
// it on only after takeContainer() has set it anew.
void TfmMakeStego::clearContainer()
{
    edtCont->clear();
    StegoObj->Container.Path.clear();
    StegoObj->Container.Size = 0;
    btnForw->setEnabled(false);
}

void TfmMakeStego::btnOpenFileClick()
{
    if (!dlgOpen.Execute())
        return;
    // Comes before the edit and the buttons change: if the file cannot be read, the exception
    // leaves the window showing the earlier choice.
    takeFile(dlgOpen.FileName);
    edtFile->setText(dlgOpen.FileName);
    enableFileChoices(true);
    // A container chosen earlier survives a change of file, so the user can then go forward
    // without choosing it again.
    btnForw->setEnabled(!edtCont->text().isEmpty());
    btnOpen->setFocus();
}

void TfmMakeStego::btnOpenClick()
{
    // The order matters: a cancelled dialog asks nothing, and a used cover is asked about before
    // it is opened and checked. A "no" at any of the three leaves the earlier container in place.
    if (!dlgPicOpen.Execute() || !mayUseAgain(dlgPicOpen.FileName) ||
        !takeContainer(dlgPicOpen.FileName))
        return;
    edtCont->setText(dlgPicOpen.FileName);
    btnShow->setEnabled(true);
    // No check of the file is needed, since btnOpen is enabled only while a file is chosen.
    btnForw->setEnabled(true);
    btnForw->setFocus();
}

void TfmMakeStego::btnShowFileClick()
{
    ShowTextFile(edtFile->text());
}

void TfmMakeStego::btnShowClick()
{
    ShowPicture(edtCont->text());
}

void TfmMakeStego::btnForwClick()
{
    // Either may have been deleted or moved since it was chosen. The file is looked at first, so
    // when both are gone only it is named.
    for (const QLineEdit* chosen : {edtFile, edtCont})
        if (!zefui::FileExists(chosen->text())) {
            zefui::ShowMessage(QStringLiteral("Не найден файл «") + chosen->text() +
                               QStringLiteral("»!"));
            return;
        }
    // A finished hiding leaves StegoObj describing its own files; the next one starts again
    // from what this window shows, measured as it is now.
    takeFile(edtFile->text());
    // The container may have changed on disk since it was chosen. If it is refused now,
    // takeContainer() has already said why and the window stays open for another choice. The
    // question about a used cover is not repeated here.
    if (!takeContainer(edtCont->text()))
        return;
    // Must follow takeContainer(), which has just refreshed the kind, and precede Show(), so that
    // the cipher step appears with ciphers that suit this container.
    fmCode->OfferCiphersFor(containerKind_);
    Close();
    fmCode->Show();
}

void TfmMakeStego::btnBackClick()
{
    Close();
}

void TfmMakeStego::btnExitClick()
{
    ExitProgram({this});
}

void TfmMakeStego::btnHlpClick()
{
    ShowHelp(zefui::data::HelpChooseFiles());
}

void TfmMakeStego::FormClose(CloseAction&)
{
    EnableMainWindow();
}
