#pragma once

// The process's own descriptors named as paths (/dev/stdin, /dev/stdout, /dev/fd/N,
// /proc/self/fd/N): what the caller has open, used as it is and at its current offset, never
// opened again by its name. Opening the name again would give a file of its own offset (a
// redirected standard output would then be written over by the shell's next line, a redirected
// standard input read from its start) and fails for a socket.

#include <optional>
#include <string>

namespace zef {

// The descriptor `path` names; nothing for any other path.
std::optional<int> descriptorOf(const std::string& path);

// A second descriptor of the same open file, closed on exec; throws FileError naming `path` (as
// opening it: "<what> «path»: reason") when `fd` is not open.
int duplicateDescriptor(int fd, const char* what, const std::string& path);

}  // namespace zef
