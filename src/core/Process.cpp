#include "Process.h"

#include <sys/prctl.h>

namespace zef {

void keepMemoryPrivate()
{
    // Failing here leaves the program as usable as before; there is nothing to tell the user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace zef
