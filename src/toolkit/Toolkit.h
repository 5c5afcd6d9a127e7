#pragma once

// The thin layer between the windows and Qt, in one include: forms and the guard, the dialog
// seam, text files. A unit that needs only one of them includes that one.

#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/TextFiles.h"
