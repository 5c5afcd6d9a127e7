#include "ByteFile.h"

#include "Errors.h"
#include "SystemErrors.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zef {
namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int err)
{
    throw FileError(std::string(what) + " «" + path + "»: " + systemErrorText(err) + ".");
}

[[noreturn]] void failPastEnd(const std::string& path)
{
    throw FileError("Чтение за концом файла «" + path + "»: файл короче, чем нужно.");
}

std::string folderOf(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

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
};

constexpr std::size_t kPendingSlots = 16;
PendingSlot pendingFiles[kPendingSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct sigaction previousActions[std::size(kCleanedSignals)];
std::once_flag handlersInstalled;

void removePendingFiles(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    for (PendingSlot& slot : pendingFiles)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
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

// Returns the slot that now holds `path`, or -1 when none is free; such a file is still removed
// by its owner, only not by a signal.
int rememberPending(const std::string& path) noexcept
{
    if (path.size() >= PATH_MAX)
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
            slot.state.store(2);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void forgetPending(int& slot) noexcept
{
    if (slot >= 0)
        pendingFiles[slot].state.store(0);
    slot = -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// InFile

InFile::InFile(InFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), sizeUnknown_(other.sizeUnknown_),
      countedSize_(other.countedSize_)
{
    other.fd_ = -1;
}

InFile& InFile::operator=(InFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        sizeUnknown_ = other.sizeUnknown_;
        countedSize_ = other.countedSize_;
        other.fd_ = -1;
    }
    return *this;
}

void InFile::open(const std::string& path)
{
    close();
    // Non-blocking, so that a named pipe given as input cannot hang the program at open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        fail("Не удалось открыть файл", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        if (err == EINVAL)
            throw FileError("Не удалось открыть файл «" + path + "»: это не обычный файл.");
        fail("Не удалось открыть файл", path, err);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    countedSize_ = -1;
    char probe;
    sizeUnknown_ = st.st_size == 0 && ::pread(fd, &probe, 1, 0) == 1;
}

InFile InFile::duplicate() const
{
    InFile copy;
    copy.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy.fd_ < 0)
        fail("Не удалось открыть файл", path_, errno);
    copy.path_ = path_;
    copy.sizeUnknown_ = sizeUnknown_;
    copy.countedSize_ = countedSize_;
    return copy;
}

void InFile::close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::int64_t InFile::size() const
{
    if (sizeUnknown_) {
        if (countedSize_ < 0) {
            std::vector<std::uint8_t> block(64 << 10);
            std::int64_t counted = 0;
            while (const std::size_t got = readSomeAt(counted, block.data(), block.size()))
                counted += static_cast<std::int64_t>(got);
            countedSize_ = counted;
        }
        return countedSize_;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        fail("Не удалось узнать размер файла", path_, errno);
    return st.st_size;
}

std::size_t InFile::readSomeAt(std::int64_t offset, void* buffer, std::size_t len) const
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t got = ::pread(fd_, out + done, len - done, static_cast<off_t>(offset) + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("Не удалось прочитать файл", path_, errno);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void InFile::readAt(std::int64_t offset, void* buffer, std::size_t len) const
{
    if (readSomeAt(offset, buffer, len) != len)
        failPastEnd(path_);
}

// ---------------------------------------------------------------------------------------------
// SequentialReader

SequentialReader::SequentialReader(const InFile& file, std::int64_t offset, std::size_t blockSize)
    : file_(file), offset_(offset), buffer_(blockSize)
{
}

void SequentialReader::refill()
{
    begin_ = 0;
    end_ = file_.readSomeAt(offset_, buffer_.data(), buffer_.size());
    offset_ += static_cast<std::int64_t>(end_);
}

void SequentialReader::read(void* buffer, std::size_t len)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (len > 0) {
        auto [data, got] = next(len);
        if (got == 0)
            failPastEnd(file_.path());
        std::memcpy(out, data, got);
        out += got;
        len -= got;
    }
}

std::pair<const std::uint8_t*, std::size_t> SequentialReader::next(std::size_t maxLen)
{
    if (begin_ == end_)
        refill();
    const std::size_t got = std::min(maxLen, end_ - begin_);
    const std::uint8_t* data = buffer_.data() + begin_;
    begin_ += got;
    return {data, got};
}

// ---------------------------------------------------------------------------------------------
// AtomicOutFile

namespace {
constexpr std::size_t kWriteBuffer = 1 << 20;
constexpr std::size_t kDirectWrite = 64 << 10;
// The most one write() call is given. The kernel sizes the page-cache blocks of a new file by
// the length of the write, and on a virtual machine large blocks of fresh memory can cost several
// times the copy itself: after cp had run, a 200 MB file written in 1 MB or 256 KB calls took
// 0.25-0.55 s of CPU, in 64 KB or 128 KB calls 0.08-0.10 s, like cp's own copy at 0.06-0.08 s.
// Of those two, the larger makes half the calls.
constexpr std::size_t kWritePiece = 128 << 10;

void writeAll(int fd, const std::uint8_t* data, std::size_t len, const std::string& target)
{
    while (len > 0) {
        const ssize_t put = ::write(fd, data, std::min(len, kWritePiece));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail("Не удалось записать файл", target, errno);
        }
        data += put;
        len -= static_cast<std::size_t>(put);
    }
}

// Appends `len` bytes of `source` from `offset` to the file `fd`, copied inside the kernel where it
// can be.
void copyRange(const InFile& source, std::int64_t offset, std::int64_t len, int fd,
               const std::string& target)
{
    loff_t from = offset;
    bool kernelCopy = true;
    std::vector<std::uint8_t> bounce;
    while (len > 0) {
        if (kernelCopy) {
            const ssize_t got = ::copy_file_range(source.fd(), &from, fd, nullptr,
                                                  static_cast<std::size_t>(len), 0);
            if (got > 0) {
                from += got;
                len -= got;
                continue;
            }
            if (got == 0)
                failPastEnd(source.path());
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                fail("Не удалось записать файл", target, errno);
            kernelCopy = false;  // not across these file systems: copy through the buffer
            bounce.resize(kWriteBuffer);
        }
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::int64_t>(len, kWriteBuffer));
        source.readAt(from, bounce.data(), chunk);
        writeAll(fd, bounce.data(), chunk, target);
        from += static_cast<loff_t>(chunk);
        len -= static_cast<std::int64_t>(chunk);
    }
}

// Buffers in turn: the caller fills the next while the writer writes the earlier ones. Four of
// 256 KiB cost a quarter of the fresh pages two of 1 MiB did (each costs about 11 microseconds on
// a virtual machine) and smooth out the uneven pace of the two threads.
constexpr std::uint32_t kBehindBlocks = 4;

}  // namespace

// The buffers claim() lends and, when the output is written behind, the thread that writes them
// in the order they were put. The buffers form a ring: buffer i % kBehindBlocks holds the i-th
// block put. Two counters pass the blocks between the threads without a lock, so that neither
// has to sleep while the other keeps up; each waits on the other's counter only when it must.
struct AtomicOutFile::Behind {
    // In `queued`: the writer is to stop. In `written`: the writing failed; `error` says why.
    static constexpr std::uint32_t kFlag = 1u << 31;
    static constexpr std::uint32_t kCount = kFlag - 1;

    bool threaded;
    // Made when first lent; a fixed array, so that making one never moves those being written.
    std::array<PageBuffer, kBehindBlocks> blocks;
    std::array<std::int64_t, kBehindBlocks> lengths{};
    // A job whose source is open copies that many bytes of it from `offset` instead of writing
    // its buffer; the writer closes the source when done.
    struct Copy {
        InFile source;
        std::int64_t offset = 0;
    };
    std::array<Copy, kBehindBlocks> copies;
    std::uint8_t* lent = nullptr;
    std::atomic<std::uint32_t> queued{0};   // blocks put; only the caller's thread changes it
    std::atomic<std::uint32_t> written{0};  // blocks written; only the writer changes it
    std::exception_ptr error;
    std::thread writer;

    explicit Behind(bool writeBehind) : threaded(writeBehind) {}
    ~Behind() { stopWriter(); }

    void stopWriter() noexcept
    {
        if (!writer.joinable())
            return;
        queued.fetch_or(kFlag);
        queued.notify_one();
        writer.join();
    }

    // Hands the next job to the writer, once its place in the ring is free.
    void queue(std::int64_t len, InFile source = {}, std::int64_t offset = 0)
    {
        waitWritten(kBehindBlocks);
        const std::uint32_t put = queued.load(std::memory_order_relaxed) & kCount;
        const std::uint32_t slot = put % kBehindBlocks;
        lengths[slot] = len;
        copies[slot] = {std::move(source), offset};
        queued.store((put + 1) & kCount, std::memory_order_release);
        queued.notify_one();
    }

    // Waits until fewer than `ahead` blocks put are still unwritten; throws the writer's error.
    void waitWritten(std::uint32_t ahead)
    {
        const std::uint32_t put = queued.load(std::memory_order_relaxed) & kCount;
        std::uint32_t done = written.load(std::memory_order_acquire);
        while (!(done & kFlag) && ((put - done) & kCount) >= ahead) {
            written.wait(done, std::memory_order_acquire);
            done = written.load(std::memory_order_acquire);
        }
        if (done & kFlag)
            std::rethrow_exception(error);
    }

    void write(int fd, const std::string& target)
    {
        std::uint32_t done = 0;
        for (;;) {
            std::uint32_t put = queued.load(std::memory_order_acquire);
            while (put == done) {
                queued.wait(put, std::memory_order_acquire);
                put = queued.load(std::memory_order_acquire);
            }
            if (put & kFlag)
                return;
            const std::uint32_t slot = done % kBehindBlocks;
            try {
                Copy& copy = copies[slot];
                if (copy.source.isOpen()) {
                    copyRange(copy.source, copy.offset, lengths[slot], fd, target);
                    copy.source.close();
                } else {
                    writeAll(fd, blocks[slot].get(), static_cast<std::size_t>(lengths[slot]),
                             target);
                }
            } catch (...) {
                error = std::current_exception();
                written.store(done | kFlag, std::memory_order_release);
                written.notify_one();
                return;
            }
            done = (done + 1) & kCount;
            written.store(done, std::memory_order_release);
            written.notify_one();
        }
    }
};

bool WriteBehindPays()
{
    if (const char* forced = std::getenv("ZEF_WRITE_BEHIND"); forced && *forced)
        return std::strcmp(forced, "0") != 0;
    // Measured on two processors: with the other one idle, a hiding at level 'm' took 0.75-0.85
    // of the time it takes in one thread, a wave encoding 0.85-0.9, a plain copying pass about
    // the same (the two copies share the memory's bandwidth); with the other processor busy,
    // every pass took 1.1-1.2 times as long. So only when no other task is running right now:
    // the fourth field of /proc/loadavg counts the running ones, this process among them.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
        return false;
    std::FILE* file = std::fopen("/proc/loadavg", "re");
    if (!file)
        return false;
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    const int running = read ? RunningTasks(line) : -1;
    return running >= 1 && running - 1 <= CPU_COUNT(&cpus) - 2;
}

int RunningTasks(const std::string& loadavg)
{
    // "0.52 0.58 0.59 2/345 6789": the averages are skipped as words, so that a locale writing
    // decimal commas cannot stop the reading.
    int running = 0, tasks = 0;
    if (std::sscanf(loadavg.c_str(), "%*s %*s %*s %d/%d", &running, &tasks) != 2 || running < 0)
        return -1;
    return running;
}

namespace {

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

// A short hidden name, so that it fits wherever the target's own name fits.
std::string shortLivedName(const std::string& folder)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = ".zef-";
    for (int i = 0; i < 8; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return (std::filesystem::path(folder) / name).string();
}

}  // namespace

void AtomicOutFile::create(const std::string& target, bool nameless)
{
    discard();
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail("Не удалось создать файл", target, EISDIR);
    const std::string folder = folderOf(target);
    int fd = nameless ? openNameless(folder) : -1;
    if (fd < 0 && (!nameless || namelessUnsupported(errno))) {
        std::string pattern = (std::filesystem::path(folder) / ".zef-XXXXXX").string();
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0) {
            temp_ = pattern;
            signalSlot_ = rememberPending(temp_);
        }
    }
    if (fd < 0)
        fail("Не удалось создать файл", target, errno);
    fd_ = fd;
    target_ = target;
    flushedEnd_ = placedEnd_ = 0;
    buffer_.clear();
    buffer_.reserve(kWriteBuffer);
}

AtomicOutFile::AtomicOutFile() = default;

AtomicOutFile::AtomicOutFile(const std::string& target)
{
    create(target);
}

AtomicOutFile::~AtomicOutFile()
{
    discard();
}

std::uint8_t* AtomicOutFile::claim()
{
    if (!isOpen())
        throw Error("Файл «" + target_ + "» не открыт для записи.");
    if (!behind_)
        behind_ = std::make_unique<Behind>(WriteBehindPays());
    Behind& b = *behind_;
    std::uint32_t slot = 0;
    if (b.threaded) {
        b.waitWritten(kBehindBlocks);
        slot = (b.queued.load(std::memory_order_relaxed) & Behind::kCount) % kBehindBlocks;
    }
    if (!b.blocks[slot])
        b.blocks[slot] = AllocatePages(kBlock);
    return b.lent = b.blocks[slot].get();
}

void AtomicOutFile::put(std::size_t len)
{
    std::uint8_t* const data = behind_ ? std::exchange(behind_->lent, nullptr) : nullptr;
    if (!data || len > kBlock)
        throw Error("Файл «" + target_ + "»: записывается блок, который не был выдан.");
    Behind& b = *behind_;
    if (!buffer_.empty())
        flush();  // what write() appended goes first
    if (b.threaded && !b.writer.joinable()) {
        try {
            b.writer = std::thread([&b, fd = fd_, target = target_] { b.write(fd, target); });
        } catch (const std::system_error&) {
            b.threaded = false;  // no thread to be had: the blocks are written here
        }
    }
    if (b.writer.joinable())
        b.queue(static_cast<std::int64_t>(len));
    else
        writeAll(fd_, data, len, target_);
    flushedEnd_ += static_cast<std::int64_t>(len);
}

// Waits until everything put is written; throws what the writing failed with.
void AtomicOutFile::drain()
{
    if (behind_ && behind_->writer.joinable())
        behind_->waitWritten(1);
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

void AtomicOutFile::writeAt(std::int64_t offset, const void* data, std::size_t len)
{
    flush();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t put =
            ::pwrite(fd_, bytes + done, len - done, static_cast<off_t>(offset) + done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail("Не удалось записать файл", target_, errno);
        }
        done += static_cast<std::size_t>(put);
    }
    placedEnd_ = std::max(placedEnd_, offset + static_cast<std::int64_t>(len));
}

void AtomicOutFile::copyFrom(const InFile& source, std::int64_t offset, std::int64_t len)
{
    if (behind_ && behind_->writer.joinable()) {
        if (!buffer_.empty())
            flush();              // what write() appended goes first
        behind_->lent = nullptr;  // a buffer lent and not put is given up
        behind_->queue(len, source.duplicate(), offset);
    } else {
        flush();
        copyRange(source, offset, len, fd_, target_);
    }
    flushedEnd_ += len;
}

std::int64_t AtomicOutFile::size() const
{
    return std::max(flushedEnd_ + static_cast<std::int64_t>(buffer_.size()), placedEnd_);
}

void AtomicOutFile::takeOverAttributes()
{
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) {
        // The owner goes first: changing it clears the set-user and set-group bits.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            if (::fchown(fd_, st.st_uid, st.st_gid) != 0)
                (void)::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
        ::fchmod(fd_, st.st_mode & 07777);
    } else if (!temp_.empty()) {
        // A named scratch file is made owner-only; a nameless one got the usual mode already.
        ::fchmod(fd_, 0666 & ~currentUmask());
    }
}

void AtomicOutFile::linkInPlace(bool replace)
{
    if (linkNameless(fd_, target_) == 0)
        return;
    if (errno != EEXIST || !replace)
        fail("Не удалось сохранить файл", target_, errno);
    // A file is to be replaced: the new one gets a short-lived name beside it and is renamed over
    // the old one, so that the target's name always leads to one whole file.
    for (int attempt = 0;; ++attempt) {
        temp_ = shortLivedName(folderOf(target_));
        if (linkNameless(fd_, temp_) == 0)
            break;
        const int err = errno;
        temp_.clear();
        if (err != EEXIST || attempt == 8)
            fail("Не удалось сохранить файл", target_, err);
    }
    signalSlot_ = rememberPending(temp_);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        fail("Не удалось сохранить файл", target_, errno);
}

void AtomicOutFile::renameInPlace(bool replace)
{
    int rc;
    if (replace) {
        rc = ::rename(temp_.c_str(), target_.c_str());
    } else {
        rc = ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: a hard link fails just the same
            // when the name is taken.
            rc = ::link(temp_.c_str(), target_.c_str());
            if (rc == 0)
                ::unlink(temp_.c_str());
        }
    }
    if (rc != 0)
        fail("Не удалось сохранить файл", target_, errno);
}

void AtomicOutFile::commit(bool replace)
{
    try {
        flush();
        behind_.reset();  // everything is written: the writer and its buffers are done
        takeOverAttributes();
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
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    forgetPending(signalSlot_);
    buffer_.clear();
}

// ---------------------------------------------------------------------------------------------
// Helpers

void FreePages::operator()(std::uint8_t* p) const
{
    std::free(p);
}

PageBuffer AllocatePages(std::size_t size)
{
    constexpr std::size_t page = 4096;
    void* p = std::aligned_alloc(page, (std::max<std::size_t>(size, 1) + page - 1) / page * page);
    if (!p)
        throw std::bad_alloc();
    return PageBuffer(static_cast<std::uint8_t*>(p));
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void refuseNotRegular(const std::string& path, const std::string& role)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Refusal(role + " «" + path + "» не найден.");
        throw Refusal(role + " «" + path + "» недоступен: " + systemErrorText(errno) + ".");
    }
    if (S_ISREG(st.st_mode))
        return;
    const char* what = S_ISDIR(st.st_mode)    ? "это папка"
                       : S_ISFIFO(st.st_mode) ? "это именованный канал"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "это устройство"
                       : S_ISSOCK(st.st_mode)                       ? "это сокет"
                                              : "это особый файл";
    throw Refusal(role + " «" + path + "» — " + what + ", а не обычный файл.");
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuseSameFile(const std::string& input, const std::string& output)
{
    if (sameFile(input, output))
        throw Refusal("Файл «" + output + "» — это тот же файл, что и «" + input +
                      "»: результат нельзя записать поверх исходного файла.");
}

void refuseExisting(const std::string& output, bool replace, const std::string& hint)
{
    if (replace || !fileExists(output))
        return;
    std::string text = "Файл «" + output + "» уже существует, а замена не разрешена.";
    if (!hint.empty())
        text += " " + hint;
    throw Refusal(text);
}

bool removeFile(const std::string& path) noexcept
{
    return ::unlink(path.c_str()) == 0;
}

}  // namespace zef
