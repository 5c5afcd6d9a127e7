#include "core/Files.h"

#include "core/Descriptors.h"
#include "core/Errors.h"
#include "core/FileErrors.h"
#include "core/Leftovers.h"
#include "core/WriteBehind.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace zef {
namespace {

constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr std::size_t kDirectWrite = 64 << 10;

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// ---------------------------------------------------------------------------------------------
// Files a fatal signal must not leave behind. Only files that have to carry a name while they are
// unfinished are listed here. The handler may neither lock nor allocate, so the names live in
// fixed slots it can walk; a slot holds a name only while its state says so.

struct PendingSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a name
    char path[PATH_MAX];
    dev_t device;  // the file the name led to when it was made: whatever takes its place later
    ino_t inode;   // is not the handler's to remove
};

constexpr std::size_t kPendingSlots = 16;
PendingSlot pendingFiles[kPendingSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previousActions[std::size(kCleanedSignals)];
std::once_flag handlersInstalled;

// Safe in a signal handler.
void unlinkIfStill(const char* path, dev_t device, ino_t inode) noexcept
{
    struct stat st {};
    if (::lstat(path, &st) == 0 && st.st_dev == device && st.st_ino == inode)
        ::unlink(path);
}

void removePendingFiles(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    for (PendingSlot& slot : pendingFiles)
        if (slot.state.load() == 2)
            unlinkIfStill(slot.path, slot.device, slot.inode);
    for (std::size_t i = 0; i < std::size(kCleanedSignals); ++i) {
        if (kCleanedSignals[i] != signal)
            continue;
        const struct sigaction& previous = previousActions[i];
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
        } else {
            // The process ends as the signal would have ended it, with its usual status; the
            // signal stays blocked until this handler returns.
            ::sigaction(signal, &previous, nullptr);
            ::raise(signal);
        }
    }
    errno = savedErrno;
}

void installCleanupHandlers()
{
    for (std::size_t i = 0; i < std::size(kCleanedSignals); ++i) {
        struct sigaction previous {};
        if (::sigaction(kCleanedSignals[i], nullptr, &previous) != 0)
            continue;
        // An ignored signal ends nothing, so there is nothing to clean up after it.
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
            continue;
        previousActions[i] = previous;
        struct sigaction action {};
        action.sa_sigaction = removePendingFiles;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(kCleanedSignals[i], &action, nullptr);
    }
}

// Returns the slot that now holds `path`, the name of the open file `fd`, or -1 when none is free;
// such a file is still removed by its owner, only not by a signal.
int rememberPending(const std::string& path, int fd) noexcept
{
    struct stat st {};
    if (path.size() >= PATH_MAX || ::fstat(fd, &st) != 0)
        return -1;
    try {
        std::call_once(handlersInstalled, installCleanupHandlers);
    } catch (...) {
        return -1;
    }
    for (std::size_t i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        PendingSlot& slot = pendingFiles[i];
        if (slot.state.compare_exchange_strong(expected, 1)) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.device = st.st_dev;
            slot.inode = st.st_ino;
            slot.state.store(2);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void closeQuietly(int& fd) noexcept
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void forgetPending(int& slot) noexcept
{
    if (slot >= 0)
        pendingFiles[slot].state.store(0);
    slot = -1;
}

// ---------------------------------------------------------------------------------------------
// Where an output goes

// The process's own descriptors: they are what the caller has open (a terminal, a pipe, a
// socket, or a file a shell redirected and truncated already), so they are written into, never
// replaced.
bool ownDescriptor(const std::string& path)
{
    return descriptorOf(path).has_value();
}

// Where a symbolic link at `path` leads, link after link; a link to nothing leads to where the
// new file is to be made. A path that is no link is its own place.
std::string followLinks(const std::string& path)
{
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string destination(PATH_MAX, '\0');
        const ssize_t len = ::readlink(current.c_str(), destination.data(), destination.size());
        if (len < 0)
            fail("Не удалось создать файл", path, errno);
        destination.resize(static_cast<std::size_t>(len));
        current = destination.front() == '/'
                      ? destination
                      : (std::filesystem::path(folderOf(current)) / destination).string();
    }
    fail("Не удалось создать файл", path, ELOOP);
}

// A nameless file in `folder`, or -1 with errno set. EOPNOTSUPP (and on older kernels EISDIR or
// EINVAL) says the file system cannot make one.
int openNameless(const std::string& folder)
{
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

bool namelessUnsupported(int err)
{
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

// Gives the nameless file `fd` the name `name`; fails with EEXIST when the name is taken.
int linkNameless(int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
    if (rc == 0 || errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return rc;
    // Without /proc the descriptor itself is linked, which needs more privilege.
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

// The extended attributes of the file at `from` (its access lists among them) given to `fd`.
// One that cannot be set (a security label this process may not set) is left out.
void copyExtendedAttributes(const std::string& from, int fd)
{
    const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
    if (listed <= 0)
        return;
    std::string names(static_cast<std::size_t>(listed), '\0');
    const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
    if (got <= 0)
        return;
    names.resize(static_cast<std::size_t>(got));
    std::string value;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const char* name = names.c_str() + at;
        const ssize_t size = ::getxattr(from.c_str(), name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (read >= 0)
            (void)::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(read), 0);
    }
}

// The new name (or the name's removal) is on the disk once its folder is: until then a power cut
// may bring back the folder as it was. A file system that cannot flush a folder has nothing to
// flush, and the file is in place whatever this finds.
void syncFolder(const std::string& folder) noexcept
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool writtenInPlace(const std::string& path)
{
    if (ownDescriptor(path))
        return true;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode));
}

// ---------------------------------------------------------------------------------------------
// AtomicOutFile

AtomicOutFile::AtomicOutFile() = default;

AtomicOutFile::AtomicOutFile(const std::string& target)
{
    create(target);
}

AtomicOutFile::~AtomicOutFile()
{
    discard();
}

void AtomicOutFile::create(const std::string& target, bool nameless)
{
    discard();
    target_ = target;
    place_ = target;
    flushedEnd_ = 0;
    buffer_.clear();
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        fail("Не удалось создать файл", target, EISDIR);
    if (writtenInPlace(target)) {
        openStream();
    } else {
        if (exists && !S_ISREG(st.st_mode))
            throw FileError("Не удалось создать файл «" + target +
                            "»: на его месте не обычный файл, не канал и не устройство.");
        place_ = followLinks(target);
        createFile(nameless);
    }
    buffer_.reserve(kWriteBuffer);
}

void AtomicOutFile::openStream()
{
    const std::optional<int> own = descriptorOf(target_);
    const int fd = own ? duplicateDescriptor(*own, "Не удалось открыть для записи", target_)
                       : ::open(target_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        fail("Не удалось открыть для записи", target_, errno);
    fd_ = fd;
    kind_ = Kind::Stream;
}

void AtomicOutFile::createFile(bool nameless)
{
    const std::string folder = folderOf(place_);
    int fd = nameless ? openNameless(folder) : -1;
    if (fd >= 0) {
        // Locked too: the name it carries for an instant before a replacing rename is a live
        // run's.
        lockRun(fd, true);
    } else if (!nameless || namelessUnsupported(errno)) {
        fd = createNamed(folder);
    }
    if (fd < 0)
        fail("Не удалось создать файл", target_, errno);
    fd_ = fd;
    kind_ = Kind::File;
}

// The temporary's lock lives as long as its open file does, so a second descriptor keeps it past
// the close that reports the last write errors, until the file is in place or gone.
int AtomicOutFile::createNamed(const std::string& folder)
{
    const int fd = createTemporary(folder, temp_);
    if (fd < 0)
        return -1;
    tempLock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (tempLock_ < 0) {
        const int err = errno;
        removeIfNamed(temp_, fd);
        ::close(fd);
        temp_.clear();
        errno = err;
        return -1;
    }
    signalSlot_ = rememberPending(temp_, fd);
    // After this run's own temporary is made and locked: it shows what a temporary of this user
    // looks like here.
    removeLeftovers(folder, fd);
    return fd;
}

std::uint8_t* AtomicOutFile::claim()
{
    if (!isOpen())
        throw Error("Файл «" + target_ + "» не открыт для записи.");
    if (!behind_)
        behind_ = std::make_unique<WriteBehind>(fd_, target_, WriteBehindPays());
    return behind_->claim();
}

void AtomicOutFile::put(std::size_t len)
{
    put(len, {});
}

void AtomicOutFile::put(std::size_t len, Finish finish)
{
    if (!behind_)
        throw Error("Файл «" + target_ + "»: записывается блок, который не был выдан.");
    if (!buffer_.empty())
        flush();  // what write() appended goes first
    behind_->put(len, std::move(finish));
    flushedEnd_ += static_cast<std::int64_t>(len);
}

void AtomicOutFile::drain()
{
    if (behind_)
        behind_->drain();
}

void AtomicOutFile::flush()
{
    drain();
    if (buffer_.empty())
        return;
    writeAll(fd_, buffer_.data(), buffer_.size(), target_);
    flushedEnd_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
}

void AtomicOutFile::write(const void* data, std::size_t len)
{
    drain();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (buffer_.size() + len > kWriteBuffer)
        flush();
    // A large block goes straight to the file: copying it into the buffer first would only cost
    // another pass over memory.
    if (len >= kWriteBuffer || (buffer_.empty() && len >= kDirectWrite)) {
        writeAll(fd_, bytes, len, target_);
        flushedEnd_ += static_cast<std::int64_t>(len);
        return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + len);
}

void AtomicOutFile::copyFrom(const InFile& source, std::int64_t offset, std::int64_t len)
{
    if (behind_ && behind_->threaded()) {
        if (!buffer_.empty())
            flush();  // what write() appended goes first
        behind_->queueCopy(source, offset, len);
    } else {
        flush();
        copyRange(source, offset, len, fd_, target_);
    }
    flushedEnd_ += len;
}

void AtomicOutFile::writeAt(std::int64_t offset, const void* data, std::size_t len)
{
    flush();
    if (kind_ != Kind::File || offset < 0 || offset + static_cast<std::int64_t>(len) > flushedEnd_)
        throw Error("Файл «" + target_ + "»: запись за пределами уже записанного.");
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (len > 0) {
        const ssize_t put = ::pwrite(fd_, bytes, len, offset);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail("Не удалось записать файл", target_, errno);
        }
        bytes += put;
        offset += put;
        len -= static_cast<std::size_t>(put);
    }
}

std::int64_t AtomicOutFile::size() const
{
    return flushedEnd_ + static_cast<std::int64_t>(buffer_.size());
}

void AtomicOutFile::takeOverAttributes()
{
    struct stat st {};
    if (::stat(place_.c_str(), &st) == 0) {
        // The owner goes first: changing it clears the set-user and set-group bits.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            if (::fchown(fd_, st.st_uid, st.st_gid) != 0 &&
                ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid) != 0) {
                // Not even the group may be set: the new file keeps this process's.
            }
        ::fchmod(fd_, st.st_mode & 07777);
        // After the mode: an access list carries the mode bits too, and it is the list that
        // must win.
        copyExtendedAttributes(place_, fd_);
    } else if (!temp_.empty()) {
        // A named scratch file is made owner-only; a nameless one got the usual mode already.
        ::fchmod(fd_, 0666 & ~currentUmask());
    }
}

// The data reach the disk before the name does, so that a power cut after the commit cannot
// leave an empty or partial file under the target's name.
void AtomicOutFile::syncData()
{
    while (::fdatasync(fd_) != 0)
        if (errno != EINTR)
            fail("Не удалось записать файл", target_, errno);
}

void AtomicOutFile::linkInPlace(bool replace)
{
    if (linkNameless(fd_, place_) == 0)
        return;
    if (errno != EEXIST || !replace)
        fail("Не удалось сохранить файл", target_, errno);
    // A file is to be replaced: the new one gets a short-lived name beside it and is renamed over
    // the old one, so that the target's name always leads to one whole file.
    for (int attempt = 0;; ++attempt) {
        temp_ = temporaryName(folderOf(place_));
        if (linkNameless(fd_, temp_) == 0)
            break;
        const int err = errno;
        temp_.clear();
        if (err != EEXIST || attempt == 8)
            fail("Не удалось сохранить файл", target_, err);
    }
    signalSlot_ = rememberPending(temp_, fd_);
    if (::rename(temp_.c_str(), place_.c_str()) != 0)
        fail("Не удалось сохранить файл", target_, errno);
}

void AtomicOutFile::renameInPlace(bool replace)
{
    if (replace) {
        if (::rename(temp_.c_str(), place_.c_str()) != 0)
            fail("Не удалось сохранить файл", target_, errno);
        return;
    }
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, place_.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        fail("Не удалось сохранить файл", target_, errno);
    // A file system without the no-replace rename: a hard link fails just the same when the name
    // is taken.
    if (::link(temp_.c_str(), place_.c_str()) == 0) {
        ::unlink(temp_.c_str());
        return;
    }
    if (errno == EEXIST)
        fail("Не удалось сохранить файл", target_, EEXIST);
    renameOverReservation();
}

// FUSE mounts of FAT and exFAT have no hard links either. The name is then taken by an empty file,
// made only where nothing stands, and the finished file is renamed over it. It is taken only now,
// at the end: a run killed on its way leaves its hidden temporary, which a later run can tell for
// its own and remove, and not an empty file under the output's name that nothing could tell from
// one of the user's.
void AtomicOutFile::renameOverReservation()
{
    const int reserved = ::open(place_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (reserved < 0)
        fail("Не удалось сохранить файл", target_, errno);
    lockRun(reserved, true);
    int slot = rememberPending(place_, reserved);
    struct stat reservation {};
    // Whatever took the reservation's place meanwhile is not ours to replace.
    const bool ours = ::fstat(reserved, &reservation) == 0 && namedBy(place_, reserved);
    // Closed before the rename: FUSE keeps a replaced file that is still open under a hidden name
    // of its own until it is closed.
    ::close(reserved);
    int err = ours ? 0 : EEXIST;
    if (ours && ::rename(temp_.c_str(), place_.c_str()) != 0) {
        err = errno;
        unlinkIfStill(place_.c_str(), reservation.st_dev, reservation.st_ino);
    }
    forgetPending(slot);
    if (err != 0)
        fail("Не удалось сохранить файл", target_, err);
}

void AtomicOutFile::commit(bool replace)
{
    try {
        flush();
        behind_.reset();  // everything is written: the writer and its buffers are done
        if (kind_ == Kind::File) {
            takeOverAttributes();
            syncData();
            if (temp_.empty()) {
                linkInPlace(replace);
            } else {
                if (::close(fd_) != 0) {
                    fd_ = -1;
                    fail("Не удалось записать файл", target_, errno);
                }
                fd_ = -1;
                renameInPlace(replace);
            }
            // The name now belongs to the finished file: nothing is left to remove.
            temp_.clear();
            forgetPending(signalSlot_);
            closeQuietly(tempLock_);
            syncFolder(folderOf(place_));
        }
        const int fd = fd_;
        fd_ = -1;
        if (fd >= 0 && ::close(fd) != 0)
            fail("Не удалось записать файл", target_, errno);
    } catch (...) {
        discard();
        throw;
    }
}

void AtomicOutFile::discard() noexcept
{
    behind_.reset();  // stops the writing before the file goes
    if (!temp_.empty())
        removeIfNamed(temp_, tempLock_ >= 0 ? tempLock_ : fd_);
    closeQuietly(fd_);
    closeQuietly(tempLock_);
    temp_.clear();
    forgetPending(signalSlot_);
    buffer_.clear();
}

}  // namespace zef
