#include "cli/Messages.h"

#include <iostream>

namespace zefcli {

namespace {
bool quietRun = false;
}

std::string prefixed(const std::string& text)
{
    std::string lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        lines += "zef-cli: " + text.substr(at, stop - at) + "\n";
        at = stop + 1;
    }
    return lines;
}

void tell(const std::string& text)
{
    std::cerr << prefixed(text) << std::flush;
}

void tellDone(const std::string& text)
{
    if (!quietRun)
        tell(text);
}

void setQuiet(bool quiet)
{
    quietRun = quiet;
}

bool quiet()
{
    return quietRun;
}

}  // namespace zefcli
