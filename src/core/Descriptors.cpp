/*
 * Maps a path to the number of a descriptor by comparing text alone, without checking that it is
 * open, and duplicates a descriptor so that the copy can be closed without closing the original.
 */
#include "core/Descriptors.h"

#include "core/FileErrors.h"

#include <cerrno>
#include <fcntl.h>

namespace zef {

namespace {

std::optional<int> numberAfter(const std::string& path, const std::string& prefix)
{
    // At least one digit and at most nine, so the largest value, 999999999, fits a 32-bit int.
    // "/dev/fd/12" gives 12, while "/dev/fd/" and "/dev/fd/1a" give nothing.
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size() ||
        path.size() > prefix.size() + 9)
        return std::nullopt;
    int number = 0;
    for (std::size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9')
            return std::nullopt;
        number = number * 10 + (path[i] - '0');
    }
    return number;
}

}  // namespace

std::optional<int> descriptorOf(const std::string& path)
{
    if (path == "/dev/stdin")
        return 0;
    if (path == "/dev/stdout")
        return 1;
    if (path == "/dev/stderr")
        return 2;
    if (auto fd = numberAfter(path, "/dev/fd/"))
        return fd;
    return numberAfter(path, "/proc/self/fd/");
}

int duplicateDescriptor(int fd, const char* what, const std::string& path)
{
    // Above the standard three, so that it can never be mistaken for one of them.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        fail(what, path, errno);
    return copy;
}

}  // namespace zef
