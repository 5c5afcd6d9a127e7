#pragma once

// The program's windows and engine objects, each reachable through one global reference (the
// start-up registry in src/Windows.cpp creates them), and what every window does on its way out.

#include <functional>
#include <initializer_list>

class TfmChosCat;
class TfmMain;
class TfmOpt;
class TfmMakeStego;
class TAboutBox;
class TfmMakeFile;
class TfmShow;
class TfmConfirm_CF;
class TfmShowFile;
class TfmCode;
class TfmStego;
class TfmOpenStego;
class TfmCodeFile;
class TfmInf;
class TfmDir;

class TStego;
class TCode;

namespace zefui {
class TForm;
}

// In creation order.
extern TfmChosCat* fmChosCat;
extern TfmMain* fmMain;
extern TfmOpt* fmOpt;
extern TfmMakeStego* fmMakeStego;
extern TAboutBox* AboutBox;
extern TfmMakeFile* fmMakeFile;
extern TfmShow* fmShow;
extern TfmConfirm_CF* fmConfirm_CF;
extern TfmShowFile* fmShowFile;
extern TfmCode* fmCode;
extern TfmStego* fmStego;
extern TfmOpenStego* fmOpenStego;
extern TfmCodeFile* fmCodeFile;
extern TfmInf* fmInf;
extern TfmDir* fmDir;

// Created by the main window's FormCreate, destroyed by its "&Выход".
extern TStego* StegoObj;
extern TCode* CodeObj;

// The program-folder window, whose closing ends the program, and the main window, as the start-up
// registry makes them; and what tells whether the windows with a run going may end it. Null,
// null and nothing once they are gone.
void SetProgramWindows(zefui::TForm* folder, zefui::TForm* main, std::function<bool()> mayEndRuns);

// What every window but the program-folder window does when it closes: enable the main window
// and, with `focus`, make it the active window again.
void EnableMainWindow(bool focus = true);

// Asked before the program ends: each window with a run going asks whether to stop it. False
// when the user keeps one going.
bool MayEndRuns();

// What every exit button does: closes `windows` in the order given (each one's FormClose runs),
// then the main window, then the program-folder window, whose closing ends the program. Null
// entries are passed over. The engine objects stay; only the main menu's exit frees them.
void ExitProgram(std::initializer_list<zefui::TForm*> windows);
