#include "core/Leftovers.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zef {

namespace {

constexpr char kPrefix[] = ".zef-";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

std::string hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string host = name;
    // Kept to what a file name and the parsing from the right can carry.
    std::replace_if(
        host.begin(), host.end(), [](char c) { return c == '/' || c == '_' || c == ' '; }, '-');
    return host;
}

// The kernel's id of this boot, without its dashes; empty when it cannot be read.
std::string bootId()
{
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return id;
}

// When process `pid` started, in clock ticks since the boot (the 22nd field of its stat line,
// counted after the command's name, which may hold spaces and parentheses); empty when no such
// process runs.
std::string startTime(long pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return {};
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return field;
    return {};
}

std::string runTag()
{
    const std::string host = hostName(), boot = bootId();
    const long pid = static_cast<long>(::getpid());
    const std::string start = startTime(pid);
    if (host.empty() || boot.empty() || start.empty())
        return {};
    return host + "_" + boot + "_" + std::to_string(pid) + "_" + start + "_";
}

std::string inFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool allDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string temporaryPattern(const std::string& folder)
{
    return inFolder(folder, kPrefix + runTag() + "XXXXXX");
}

std::string temporaryName(const std::string& folder)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = kPrefix + runTag();
    for (int i = 0; i < 6; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return inFolder(folder, name);
}

bool temporaryOrphaned(const std::string& name)
{
    if (name.compare(0, kPrefixLength, kPrefix) != 0)
        return false;
    // host_boot_pid_start_random, read from the right: a host name may hold anything else.
    std::vector<std::string> fields;
    std::size_t end = name.size();
    for (int i = 0; i < 4; ++i) {
        const std::size_t cut = name.rfind('_', end - 1);
        if (cut == std::string::npos || cut < kPrefixLength)
            return false;
        fields.push_back(name.substr(cut + 1, end - cut - 1));
        end = cut;
        if (end == 0)
            return false;
    }
    const std::string host = name.substr(kPrefixLength, end - kPrefixLength);
    const std::string &start = fields[1], &pid = fields[2], &boot = fields[3];
    if (host.empty() || host != hostName() || !allDigits(pid) || !allDigits(start))
        return false;
    const std::string thisBoot = bootId();
    if (thisBoot.empty())
        return false;
    if (boot != thisBoot)
        return true;  // the machine has started again: nothing of that run is alive
    errno = 0;
    const long id = std::strtol(pid.c_str(), nullptr, 10);
    if (errno != 0 || id <= 0)
        return false;
    // A process with that id that started at another time is another run reusing the id.
    if (::access("/proc/self/stat", R_OK) != 0)
        return false;
    return startTime(id) != start;
}

bool namedBy(const std::string& path, int fd) noexcept
{
    struct stat named {
    }, opened{};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void removeLeftovers(const std::string& folder) noexcept
{
    try {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return;
        std::vector<std::string> orphans;
        while (const dirent* entry = ::readdir(dir))
            if (temporaryOrphaned(entry->d_name))
                orphans.emplace_back(entry->d_name);
        ::closedir(dir);
        for (const std::string& name : orphans)
            ::unlink(inFolder(folder, name).c_str());
    } catch (...) {
    }
}

}  // namespace zef
