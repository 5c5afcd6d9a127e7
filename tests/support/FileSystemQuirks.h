#pragma once

// The calls that behave differently on the mounts a USB stick gets through FUSE, put into a test
// program's own folders: linked into a test program, the functions of FileSystemQuirks.cpp take
// the place of the C library's for the whole program, the engine included, and behave as the
// library's until a FileSystemQuirks says otherwise.

#include <functional>

namespace zeftest {

struct Quirks {
    bool noRenameFlags = false;  // renameat2 with flags fails with EINVAL (FUSE exFAT, FAT)
    bool noHardLinks = false;    // link and linkat fail with EPERM (FUSE exFAT, FAT)
    bool noLocks = false;        // flock fails with ENOLCK (network folders without a lock service)
    int failRename = 0;          // a plain rename fails with this error
    // Called as a plain rename starts, before it does anything (to send a signal, say).
    std::function<void()> beforeRename;
};

// Quirks that hold while it lives, in this process and in the children it forks meanwhile.
class FileSystemQuirks {
public:
    explicit FileSystemQuirks(Quirks quirks);
    ~FileSystemQuirks();
    FileSystemQuirks(const FileSystemQuirks&) = delete;
    FileSystemQuirks& operator=(const FileSystemQuirks&) = delete;
};

// FUSE exFAT and FAT: neither the no-replace rename nor hard links.
inline Quirks fuseFat()
{
    Quirks quirks;
    quirks.noRenameFlags = true;
    quirks.noHardLinks = true;
    return quirks;
}

}  // namespace zeftest
