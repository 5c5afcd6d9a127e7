#pragma once

// The thin layer between the windows and Qt, in one include: forms and the guard, the dialog
// seam, text files. A unit that needs only one of them includes that one.

#include "app/Dialogs.h"
#include "app/Forms.h"
#include "app/TextFiles.h"
