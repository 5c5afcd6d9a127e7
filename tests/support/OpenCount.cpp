/*
 * Counts the opens of one file through an inotify watch set in the constructor. Each call of
 * opens() empties the queue of events and adds to a running total, so it can be called repeatedly.
 */
#include "support/OpenCount.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <stdexcept>

namespace zeftest {

OpenCount::OpenCount(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (fd_ < 0 ||
        ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE) < 0)
        throw std::runtime_error("cannot watch " + path);
}

OpenCount::~OpenCount()
{
    ::close(fd_);
}

int OpenCount::opens()
{
    alignas(inotify_event) char buffer[4096];
    // The descriptor does not block: an empty queue makes read fail, which ends the loop.
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opens_ += (event->mask & IN_OPEN) != 0;
            // Events vary in length, as `len` bytes of name may follow the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    return opens_;
}

}  // namespace zeftest
