/*
 * Holds the global window and engine pointers, null until assigned elsewhere, and one private
 * record of what the way out needs. SetProgramWindows replaces that record whole; the other
 * functions read it at each call and pass over whatever is not set.
 */
#include "toolkit/Windows.h"

#include "toolkit/Forms.h"

TfmChosCat* fmChosCat = nullptr;
TfmMain* fmMain = nullptr;
TfmOpt* fmOpt = nullptr;
TfmMakeStego* fmMakeStego = nullptr;
TAboutBox* AboutBox = nullptr;
TfmMakeFile* fmMakeFile = nullptr;
TfmShow* fmShow = nullptr;
TfmConfirm_CF* fmConfirm_CF = nullptr;
TfmShowFile* fmShowFile = nullptr;
TfmCode* fmCode = nullptr;
TfmStego* fmStego = nullptr;
TfmOpenStego* fmOpenStego = nullptr;
TfmCodeFile* fmCodeFile = nullptr;
TfmInf* fmInf = nullptr;
TfmDir* fmDir = nullptr;

TStego* StegoObj = nullptr;
TCode* CodeObj = nullptr;

namespace {

// The windows the way out passes through, known here as forms: the toolkit knows no window of
// the program by its class.
struct ProgramWindows {
    zefui::TForm* folder = nullptr;
    zefui::TForm* main = nullptr;
    std::function<bool()> mayEndRuns;
};

ProgramWindows& program()
{
    static ProgramWindows windows;
    return windows;
}

}  // namespace

void SetProgramWindows(zefui::TForm* folder, zefui::TForm* main, std::function<bool()> mayEndRuns)
{
    program() = {folder, main, std::move(mayEndRuns)};
}

void EnableMainWindow(bool focus)
{
    zefui::TForm* main = program().main;
    if (main == nullptr)
        return;
    // Enabled first, since a disabled window cannot take the focus.
    main->SetEnabled(true);
    if (focus)
        main->SetFocus();
}

bool MayEndRuns()
{
    // Calling an empty std::function throws, so it is tested first; with none set the answer is
    // true.
    return !program().mayEndRuns || program().mayEndRuns();
}

void ExitProgram(std::initializer_list<zefui::TForm*> windows)
{
    for (zefui::TForm* window : windows)
        if (window != nullptr)
            window->Close();
    // The record is read again after each close, so a window unregistered meanwhile is skipped.
    if (program().main != nullptr)
        program().main->Close();
    if (program().folder != nullptr)
        program().folder->Close();
}
