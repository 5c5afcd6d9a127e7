#pragma once

// How often a file is opened while a test runs something, by this process or by another: the
// kernel tells every open of a watched file (inotify). It merges an event into the one before it
// when both are the same and the first is not read yet, so the reads and closes are watched too:
// an open that follows either is told apart. Only two opens with nothing done between them count
// as one.

#include <string>

namespace zeftest {

class OpenCount {
public:
    explicit OpenCount(const std::string& path);
    ~OpenCount();
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;

    // The opens since this was made.
    int opens();

private:
    int fd_ = -1;
    int opens_ = 0;
};

}  // namespace zeftest
