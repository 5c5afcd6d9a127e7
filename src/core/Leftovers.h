#pragma once

// Named temporaries: where a file system cannot make nameless files (FAT and exFAT sticks, network
// folders) an output is written under a hidden name until it is complete. The name says which
// machine and which boot made it, and its run holds a lock on it for as long as the run lives, so
// that a later run can remove what a killed run left behind and never what a live run is writing.

#include <string>

namespace zef {

// "<folder>/.zef-<host>_<machine>_<boot>_<pid>_XXXXXX" for mkstemp: <machine> is a digest of the
// machine's id made for this program alone (zeros when the machine has none), <boot> the kernel's
// id of this boot; the host name and the process id only tell a person whose file it is. Without a
// boot id (no /proc) the plain ".zef-XXXXXX", which no run ever removes.
std::string temporaryPattern(const std::string& folder);

// A fresh name of that kind for link(); six random letters in place of the X's.
std::string temporaryName(const std::string& folder);

// What a lock taken without waiting says: taken, held by another open file (a live run), or not
// to be had on this file system.
enum class RunLock { Held, Busy, Unsupported };
// `exclusive` for the run that writes the file; a run that only asks whether the writer has gone
// takes it shared, which needs no right to write.
RunLock lockRun(int fd, bool exclusive) noexcept;

// Makes a temporary of the pattern above in `folder` and holds its lock on the descriptor it
// returns (and every duplicate of it); sets `path`. -1 with errno set when none can be made. Where
// the file system has no locks the temporary gets the plain name instead, which is never removed
// by another run.
int createTemporary(const std::string& folder, std::string& path);

// True while `path` names the open file `fd` itself: not a link to it, not a file put in its place.
bool namedBy(const std::string& path, int fd) noexcept;
// Removes `path` only while it names the open file `fd`, so that a file someone else put under
// that name meanwhile stays.
void removeIfNamed(const std::string& path, int fd) noexcept;

// Removes from `folder` the temporaries that are provably this user's and provably dead: a name
// of the pattern above in every field, made on this machine; a regular file (not a link) with the
// owner and mode of `own`, a temporary this run has just made there (this user's, owner-only, but
// the mount's on FAT and exFAT); and a lock taken on it at once, which no live run would allow.
// Anything else stays; errors are ignored, since a leftover is only wasted room.
void removeLeftovers(const std::string& folder, int own) noexcept;

}  // namespace zef
