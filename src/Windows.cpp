/*
 * Builds, connects and tears down the program's windows, which are reached through global
 * pointers. SetUpProgram prepares the application object, CreateWindows fills the pointers and
 * then links the windows by callbacks, and DestroyWindows empties the pointers again. The
 * callbacks capture no window and read the globals when they are called, so they need the windows
 * to exist at that moment.
 */
#include "Windows.h"

#include "cipher/Code_un.h"
#include "shell/About_un.h"
#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "stego/Stego_un.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "tools/Make_file_un.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"
#include "workflow/Plans.h"

#include <QApplication>
#include <QComboBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>

namespace {

// The pointer is set before Create() runs, so a window's own start-up code can already reach it
// through its global. The old value is overwritten without a delete, so a second CreateWindows
// needs DestroyWindows before it.
template <typename T> void create(T*& reference)
{
    reference = new T();
    reference->Create();
}

// Deleting null does nothing, so a window that was never created, or is already destroyed, may be
// passed.
template <typename T> void destroy(T*& reference)
{
    delete reference;
    reference = nullptr;
}

}  // namespace

namespace {

// The windows of the upper layers that lower ones open or hand over to, connected here so that
// no window includes the one it leads to.
void connectWindows()
{
    fmMain->Open.Wizard = [] {
        fmCode->TakeDefaults();
        fmMakeStego->StartHiding();
    };
    fmMain->Open.Extraction = [](const QString& stegoPath) {
        fmOpenStego->StartExtraction(stegoPath);
    };
    fmMain->Open.ProtectedExtraction = [](const QString& stegoPath) {
        fmOpenStego->StartProtectedExtraction(stegoPath);
    };
    fmMain->Open.Editor = [] { fmMakeFile->Show(); };
    fmMain->Open.FileCipher = [] { fmCodeFile->StartCiphering(); };
    fmOpt->Closed = [] {
        fmCodeFile->TakeDefaults(fmOpt->cmbxAlg->currentIndex(), fmOpt->edtPass->text(),
                                 fmOpt->memAlg->toPlainText());
    };
    fmConfirm_CF->Confirmed = [] { fmStego->StartHiding(); };
    fmOpenStego->Forward = [] { fmStego->StartExtraction(); };
}

}  // namespace

// Needs the QApplication object to exist: the translator takes qApp as its parent and is deleted
// with it.
void SetUpProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("zef"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zef"));
    QGuiApplication::setWindowIcon(zefui::ProgramIcon());
    zefui::SetApplicationTitle(QStringLiteral("ЗЭФ"));
    // The program ends when the program-folder window closes, not when the last window hides.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own texts (standard buttons, file dialogs) in Russian, like the rest of the program.
    auto* qtTexts = new QTranslator(qApp);
    // If no translation is found, nothing is installed and Qt keeps its built-in texts.
    if (qtTexts->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
}

void CreateWindows()
{
    ForgetPlans();
    create(fmChosCat);
    create(fmMain);
    create(fmOpt);
    create(fmMakeStego);
    create(AboutBox);
    create(fmMakeFile);
    create(fmShow);
    create(fmConfirm_CF);
    create(fmShowFile);
    create(fmCode);
    create(fmStego);
    create(fmOpenStego);
    create(fmCodeFile);
    create(fmInf);
    create(fmDir);
    // Comes after the last create(), since it stores callbacks in windows through their pointers.
    connectWindows();
    // Both windows have to agree before the answer is true; a null one counts as agreeing. If
    // fmStego refuses, fmCodeFile is not asked.
    SetProgramWindows(fmChosCat, fmMain, [] {
        return (fmStego == nullptr || fmStego->MayEndRun()) &&
               (fmCodeFile == nullptr || fmCodeFile->MayEndRun());
    });
}

void DestroyWindows()
{
    // Withdrawn first, so that the registered window pointers and the callback are replaced before
    // the windows go.
    SetProgramWindows(nullptr, nullptr, {});
    // Exact reverse of the creation order: a window goes before those that existed when its
    // FormCreate ran.
    destroy(fmDir);
    destroy(fmInf);
    destroy(fmCodeFile);
    destroy(fmOpenStego);
    destroy(fmStego);
    destroy(fmCode);
    destroy(fmShowFile);
    destroy(fmConfirm_CF);
    destroy(fmShow);
    destroy(fmMakeFile);
    destroy(AboutBox);
    destroy(fmMakeStego);
    destroy(fmOpt);
    destroy(fmMain);
    destroy(fmChosCat);
    // CreateWindows does not make these two itself; they go last, so that no window outlives them.
    destroy(StegoObj);
    destroy(CodeObj);
}
