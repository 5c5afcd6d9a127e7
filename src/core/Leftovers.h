#pragma once

// Named temporaries that say which run made them, so that a later run can remove those a killed
// run left behind and never one a live run is still writing.

#include <string>

namespace zef {

// "<folder>/.zef-<host>_<boot id>_<pid>_<start time>_XXXXXX" for mkstemp; without the run's
// identity (no /proc) the plain ".zef-XXXXXX", which no later run removes.
std::string temporaryPattern(const std::string& folder);

// A fresh name of that kind for link(); six random letters in place of the X's.
std::string temporaryName(const std::string& folder);

// Whether the run that made the temporary `name` (a file name, no folder) has provably ended: it
// ran on this host and either the machine has started again since, or no process with its id and
// its start time runs now. Another host's, or a name without the identity, is never gone.
bool temporaryOrphaned(const std::string& name);

// True while `path` names the open file `fd` itself: not a link to it, not a file put in its place.
bool namedBy(const std::string& path, int fd) noexcept;

// Removes from `folder` the temporaries whose run has ended; errors are ignored, since a
// leftover is only wasted room.
void removeLeftovers(const std::string& folder) noexcept;

}  // namespace zef
