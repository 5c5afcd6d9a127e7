#include "core/Leftovers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sodium.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zef {

namespace {

constexpr std::string_view kPrefix = ".zef-";
constexpr std::size_t kIdLength = 32;
constexpr std::size_t kHostLength = 64;  // what Linux allows a host name
constexpr std::size_t kRandomLength = 6;
const std::string kUnknownMachine(kIdLength, '0');

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHostChar(char c)
{
    return isAlnum(c) || c == '.' || c == '-';
}

bool isId(std::string_view text)
{
    return text.size() == kIdLength && std::all_of(text.begin(), text.end(), isLowerHex);
}

std::string firstLine(const char* path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Kept to the letters the name's parsing accepts, so that every name this program makes is one it
// recognises.
std::string hostName()
{
    char name[kHostLength + 1] = {};
    if (::gethostname(name, kHostLength) != 0 || name[0] == '\0')
        return "-";
    std::string host = name;
    std::replace_if(
        host.begin(), host.end(), [](char c) { return !isHostChar(c); }, '-');
    return host;
}

// The kernel's id of this boot, without its dashes; empty when it cannot be read.
std::string bootId()
{
    std::string id = firstLine("/proc/sys/kernel/random/boot_id");
    id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
    return isId(id) ? id : std::string();
}

// The machine's id is not to be shown to others (it would name the machine on every stick it
// touched), so the names carry a keyed digest of it that only says "the same machine".
std::string machineDigest()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const std::string id = firstLine(path);
        if (!isId(id))
            continue;
        static constexpr unsigned char kKey[] = "zef: leftovers 1";
        unsigned char digest[kIdLength / 2];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(id.data()),
                           id.size(), kKey, sizeof kKey - 1);
        char hex[kIdLength + 1];
        sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
        return hex;
    }
    return kUnknownMachine;
}

struct Machine {
    std::string machine, boot;
};

const Machine& thisMachine()
{
    static const Machine here{machineDigest(), bootId()};
    return here;
}

std::string runTag()
{
    const Machine& here = thisMachine();
    if (here.boot.empty())
        return {};
    return hostName() + "_" + here.machine + "_" + here.boot + "_" +
           std::to_string(static_cast<long>(::getpid())) + "_";
}

std::string inFolder(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path.append(name);
}

struct NameFields {
    std::string_view host, machine, boot, pid, random;
};

// host_machine_boot_pid_random, every field as this program writes it: anything else is not one of
// its temporaries, however much it looks like one.
bool parseName(std::string_view name, NameFields& fields)
{
    if (name.substr(0, kPrefix.size()) != kPrefix)
        return false;
    std::string_view rest = name.substr(kPrefix.size());
    std::string_view parts[5];
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        const std::size_t cut = rest.find('_');
        const bool last = i + 1 == std::size(parts);
        if (last != (cut == std::string_view::npos))
            return false;
        parts[i] = rest.substr(0, cut);
        rest.remove_prefix(last ? rest.size() : cut + 1);
    }
    fields = {parts[0], parts[1], parts[2], parts[3], parts[4]};
    const auto& [host, machine, boot, pid, random] = fields;
    return !host.empty() && host.size() <= kHostLength &&
           std::all_of(host.begin(), host.end(), isHostChar) && isId(machine) && isId(boot) &&
           !pid.empty() && pid.size() <= 10 && pid.front() != '0' &&
           std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           random.size() == kRandomLength && std::all_of(random.begin(), random.end(), isAlnum);
}

// Made in this boot, where the lock tells about every process of the kernel, whatever its
// namespace; or on this machine before it last started, when no run of it can be alive. Another
// machine's file, host name or not the same, is never this run's to judge: its locks may not reach
// here.
bool madeHere(const NameFields& fields)
{
    const Machine& here = thisMachine();
    return fields.boot == here.boot ||
           (here.machine != kUnknownMachine && fields.machine == here.machine);
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Owned and made as this run's own new temporary is: by this user, owner-only, where the file
// system keeps owners and modes; where it has none (FAT, exFAT) every file shows the mount's owner
// and mode, and only the lock can tell.
bool looksOurs(const struct stat& st, const struct stat& own)
{
    return S_ISREG(st.st_mode) && st.st_uid == own.st_uid && st.st_dev == own.st_dev &&
           (st.st_mode & 07777) == (own.st_mode & 07777);
}

// Opened without following a link and without waiting on a pipe, checked again through the open
// file, locked, and the name looked at once more just before it goes: a file put in its place
// meanwhile is not removed.
void removeIfDead(int folder, const char* name, const struct stat& own)
{
    struct stat listed {};
    if (::fstatat(folder, name, &listed, AT_SYMLINK_NOFOLLOW) != 0 || !looksOurs(listed, own) ||
        sameInode(listed, own))
        return;
    const int fd =
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    struct stat now {};
    if (::fstat(fd, &opened) == 0 && sameInode(opened, listed) && looksOurs(opened, own) &&
        lockRun(fd, false) == RunLock::Held &&
        ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameInode(now, opened))
        ::unlinkat(folder, name, 0);
    ::close(fd);
}

}  // namespace

std::string temporaryPattern(const std::string& folder)
{
    return inFolder(folder, std::string(kPrefix) + runTag() + "XXXXXX");
}

std::string temporaryName(const std::string& folder)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = std::string(kPrefix) + runTag();
    for (std::size_t i = 0; i < kRandomLength; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return inFolder(folder, name);
}

bool namedBy(const std::string& path, int fd) noexcept
{
    struct stat named {};
    struct stat opened {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &opened) == 0 &&
           sameInode(named, opened);
}

void removeIfNamed(const std::string& path, int fd) noexcept
{
    if (namedBy(path, fd))
        ::unlink(path.c_str());
}

RunLock lockRun(int fd, bool exclusive) noexcept
{
    int rc;
    do
        rc = ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return RunLock::Held;
    return errno == EWOULDBLOCK ? RunLock::Busy : RunLock::Unsupported;
}

int createTemporary(const std::string& folder, std::string& path)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string pattern = temporaryPattern(folder);
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        const RunLock lock = lockRun(fd, true);
        // Between its making and its lock another run clearing leftovers may have taken the file
        // for one: it is then gone, or going, and another is made.
        if (lock == RunLock::Held && namedBy(pattern, fd)) {
            path = pattern;
            return fd;
        }
        if (lock == RunLock::Unsupported) {
            removeIfNamed(pattern, fd);
            ::close(fd);
            path = inFolder(folder, std::string(kPrefix) + "XXXXXX");
            const int plain = ::mkostemp(path.data(), O_CLOEXEC);
            if (plain < 0)
                path.clear();
            return plain;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

void removeLeftovers(const std::string& folder, int own) noexcept
{
    try {
        struct stat mine {};
        if (thisMachine().boot.empty() || ::fstat(own, &mine) != 0)
            return;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        // Gathered first: a folder changed while it is read may hide some of its names.
        std::vector<std::string> candidates;
        while (const dirent* entry = ::readdir(dir)) {
            NameFields fields;
            if (parseName(entry->d_name, fields) && madeHere(fields))
                candidates.emplace_back(entry->d_name);
        }
        for (const std::string& name : candidates)
            removeIfDead(::dirfd(dir), name.c_str(), mine);
        ::closedir(dir);
    } catch (...) {
    }
}

}  // namespace zef
