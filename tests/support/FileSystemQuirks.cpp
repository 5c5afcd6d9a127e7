/*
 * Puts chosen failures into the rename, link and lock calls of a test program. Each function looks
 * at one shared set of quirks: where it asks for a failure, errno is set and -1 returned,
 * otherwise the arguments go to the kernel through syscall(). A FileSystemQuirks object installs
 * the set and its destructor takes it away.
 */
#include "support/FileSystemQuirks.h"

#include <cerrno>
#include <cstdio>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zeftest {
namespace {

// One set at a time: the tests that use them run one after another.
const Quirks* active = nullptr;

}  // namespace

FileSystemQuirks::FileSystemQuirks(Quirks quirks)
{
    // The single pointer owns the set, so a second object must not be made while one lives.
    active = new Quirks(std::move(quirks));
}

FileSystemQuirks::~FileSystemQuirks()
{
    delete active;
    active = nullptr;
}

}  // namespace zeftest

using zeftest::active;

// The kernel's calls themselves, so that nothing depends on how the library finds its own.

extern "C" int renameat2(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                         unsigned int flags) noexcept
{
    // With flags 0 the call passes even under this quirk, and failRename does not touch it.
    if (flags != 0 && active && active->noRenameFlags) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(
        ::syscall(SYS_renameat2, oldFolder, oldPath, newFolder, newPath, flags));
}

extern "C" int rename(const char* oldPath, const char* newPath) noexcept
{
    // Runs first, so the hook is called even when the rename then fails.
    if (active && active->beforeRename)
        active->beforeRename();
    if (active && active->failRename != 0) {
        errno = active->failRename;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_rename, oldPath, newPath));
}

extern "C" int link(const char* oldPath, const char* newPath) noexcept
{
    if (active && active->noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_link, oldPath, newPath));
}

extern "C" int linkat(int oldFolder, const char* oldPath, int newFolder, const char* newPath,
                      int flags) noexcept
{
    if (active && active->noHardLinks) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, oldFolder, oldPath, newFolder, newPath, flags));
}

extern "C" int flock(int fd, int operation) noexcept
{
    if (active && active->noLocks) {
        errno = ENOLCK;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}
