#include "Process.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace zef {

void keepMemoryPrivate()
{
    // Failing here leaves the program as usable as before; there is nothing to tell the user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // A system set to dump even such processes (suid_dumpable 2) still writes no core file larger
    // than this limit, and dump handlers such as systemd-coredump keep none when it is 0.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace zef
