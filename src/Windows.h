#pragma once

// The start-up registry: creates every window in its order and connects what the windows of a
// layer hand to those of a layer above (toolkit/Windows.h has the references it fills).

// The program's name, icon and title, and Qt's own texts in Russian: the application as the
// program starts it, before its windows are created.
void SetUpProgram();
// Creates the fifteen windows in their order (toolkit/Windows.h); each window's FormCreate runs
// right after it is constructed, so it sees only the windows created before it.
void CreateWindows();
// Destroys the windows and the engine objects and clears every reference (tests, end of program).
void DestroyWindows();
