#include "core/WriteBehind.h"

#include "core/Errors.h"
#include "core/FileErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sched.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zef {

namespace {
constexpr std::size_t kBounce = 1 << 20;
// The most one write() call is given. The kernel sizes the page-cache blocks of a new file by
// the length of the write, and on a virtual machine large blocks of fresh memory can cost several
// times the copy itself: after cp had run, a 200 MB file written in 1 MB or 256 KB calls took
// 0.25-0.55 s of CPU, in 64 KB or 128 KB calls 0.08-0.10 s, like cp's own copy at 0.06-0.08 s.
// Of those two, the larger makes half the calls.
constexpr std::size_t kWritePiece = 128 << 10;

// A block is cut between the two threads at a page, so that they never write into the same
// cache line.
constexpr std::size_t kPage = 4096;
// Bytes put between two starts of the writing to the disk. Enciphering 100 MB with Caesar in
// two threads against cp, paired medians at real-time priority on a busy machine: never started
// 2.15, every 8 MB 1.47, every 2 MB 1.37, every megabyte 1.27 (1.39 in a second series, like
// 256 KB at 1.36).
constexpr std::size_t kWritebackStep = 1 << 20;

// The output is flushed to the disk before it takes its name. Flushing it all at the end would
// leave the disk idle meanwhile and then have the caller wait for the whole file (40-55 ms of a
// 100 MB file here, as long as cp's whole copy); started every megabyte, the writing to the
// disk runs beside the pass and the final flush finds little left to do. Only a start: errors
// are the final flush's to report.
void startWritingToDisk(int fd)
{
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
}  // namespace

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

void copyRange(const InFile& source, std::int64_t offset, std::int64_t len, int fd,
               const std::string& target)
{
    loff_t from = offset;
    bool kernelCopy = true;
    std::vector<std::uint8_t> bounce;
    while (len > 0) {
        std::int64_t moved = 0;
        if (kernelCopy) {
            loff_t at = source.start() + from;
            const ssize_t got = ::copy_file_range(
                source.fd(), &at, fd, nullptr,
                static_cast<std::size_t>(std::min<std::int64_t>(len, kWritebackStep)), 0);
            if (got == 0)
                failPastEnd(source.path());
            if (got < 0 && errno == EINTR)
                continue;
            // EBADF: an output opened for appending, such as a redirected standard output.
            if (got < 0 && errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                errno != EOPNOTSUPP && errno != EBADF)
                fail("Не удалось записать файл", target, errno);
            if (got > 0) {
                moved = got;
                from += got;
            } else {
                kernelCopy = false;  // not between these files: copy through the buffer
                bounce.resize(kBounce);
            }
        }
        if (!kernelCopy) {
            const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(len, kBounce));
            source.readAt(from, bounce.data(), chunk);
            writeAll(fd, bounce.data(), chunk, target);
            from += static_cast<loff_t>(chunk);
            moved = static_cast<std::int64_t>(chunk);
        }
        len -= moved;
        startWritingToDisk(fd);
    }
}

WriteBehind::WriteBehind(int fd, std::string target, bool threaded)
    : fd_(fd), target_(std::move(target)), wanted_(threaded)
{
}

void WriteBehind::stopWriter() noexcept
{
    if (!writer_.joinable())
        return;
    queued_.fetch_or(kFlag);
    queued_.notify_one();
    writer_.join();
}

void WriteBehind::startWriter()
{
    if (!wanted_ || writer_.joinable())
        return;
    try {
        writer_ = std::thread([this] { write(); });
    } catch (const std::system_error&) {
        wanted_ = false;  // no thread to be had: the blocks are written here
    }
}

std::uint8_t* WriteBehind::claim()
{
    std::uint32_t slot = 0;
    if (wanted_) {
        callerWaited_ = waitWritten(kBlocks);
        slot = (queued_.load(std::memory_order_relaxed) & kCount) % kBlocks;
    }
    if (!blocks_[slot])
        blocks_[slot] = AllocatePages(AtomicOutFile::kBlock);
    return lent_ = blocks_[slot].get();
}

void WriteBehind::put(std::size_t len, AtomicOutFile::Finish finish)
{
    std::uint8_t* const data = std::exchange(lent_, nullptr);
    if (!data || len > AtomicOutFile::kBlock)
        throw Error("Файл «" + target_ + "»: записывается блок, который не был выдан.");
    startWriter();
    if (!writer_.joinable()) {
        if (finish)
            finish(data, 0, len);
        writeAll(fd_, data, len, target_);
        startWriteback(len);
        return;
    }
    // The writer writes; this thread starts the writing to the disk of what the writer has
    // written already, which leaves the writer only its write() and its share of the turning.
    startWriteback(len);
    Tail tail;
    if (finish) {
        rebalance();
        tail.offset = len * cut_ / AtomicOutFile::kBlock / kPage * kPage;
        finish(data, 0, tail.offset);
        tail.finish = std::move(finish);
    }
    queue(static_cast<std::int64_t>(len), {}, 0, std::move(tail));
}

void WriteBehind::queueCopy(const InFile& source, std::int64_t offset, std::int64_t len)
{
    lent_ = nullptr;  // a buffer lent and not put is given up
    queue(len, source.duplicate(), offset, {});
}

void WriteBehind::drain()
{
    if (writer_.joinable())
        waitWritten(1);
}

// The thread that waited for the other last time takes a page more of the turning of the next
// blocks. What the turning costs beside the writing and the reading differs by a factor of ten from
// one cipher to another, and by machine: the cut finds its place by itself within a few blocks.
void WriteBehind::rebalance()
{
    if (callerWaited_)
        cut_ = std::min(cut_ + kPage, AtomicOutFile::kBlock);
    else if (writerWaited_.exchange(false, std::memory_order_relaxed))
        cut_ = cut_ >= kPage ? cut_ - kPage : 0;
    callerWaited_ = false;
}

// Hands the next job to the writer, once its place in the ring is free.
void WriteBehind::queue(std::int64_t len, InFile source, std::int64_t offset, Tail tail)
{
    waitWritten(kBlocks);
    const std::uint32_t put = queued_.load(std::memory_order_relaxed) & kCount;
    const std::uint32_t slot = put % kBlocks;
    lengths_[slot] = len;
    copies_[slot] = {std::move(source), offset};
    tails_[slot] = std::move(tail);
    queued_.store((put + 1) & kCount, std::memory_order_release);
    queued_.notify_one();
}

// Waits until fewer than `ahead` blocks put are still unwritten; throws the writer's error.
// Returns whether it had to wait.
bool WriteBehind::waitWritten(std::uint32_t ahead)
{
    const std::uint32_t put = queued_.load(std::memory_order_relaxed) & kCount;
    std::uint32_t done = written_.load(std::memory_order_acquire);
    bool waited = false;
    while (!(done & kFlag) && ((put - done) & kCount) >= ahead) {
        waited = true;
        written_.wait(done, std::memory_order_acquire);
        done = written_.load(std::memory_order_acquire);
    }
    if (done & kFlag)
        std::rethrow_exception(error_);
    return waited;
}

void WriteBehind::write()
{
    std::uint32_t done = 0;
    for (;;) {
        std::uint32_t put = queued_.load(std::memory_order_acquire);
        while (put == done) {
            writerWaited_.store(true, std::memory_order_relaxed);
            queued_.wait(put, std::memory_order_acquire);
            put = queued_.load(std::memory_order_acquire);
        }
        if (put & kFlag)
            return;
        const std::uint32_t slot = done % kBlocks;
        try {
            Copy& copy = copies_[slot];
            if (copy.source.isOpen()) {
                copyRange(copy.source, copy.offset, lengths_[slot], fd_, target_);
                copy.source.close();
            } else {
                writeBlock(slot);
            }
        } catch (...) {
            error_ = std::current_exception();
            written_.store(done | kFlag, std::memory_order_release);
            written_.notify_one();
            return;
        }
        done = (done + 1) & kCount;
        written_.store(done, std::memory_order_release);
        written_.notify_one();
    }
}

// Turns the block's tail, if it has one, while the block is still in this processor's cache, and
// writes it.
void WriteBehind::writeBlock(std::uint32_t slot)
{
    std::uint8_t* const data = blocks_[slot].get();
    const auto len = static_cast<std::size_t>(lengths_[slot]);
    Tail& tail = tails_[slot];
    if (tail.finish) {
        tail.finish(data + tail.offset, tail.offset, len - tail.offset);
        tail.finish = nullptr;  // lets go of what it holds before the caller's next block
    }
    writeAll(fd_, data, len, target_);
}

// Starts the writing to the disk once a megabyte more has been put.
void WriteBehind::startWriteback(std::size_t len)
{
    writtenSinceFlush_ += len;
    if (writtenSinceFlush_ < kWritebackStep)
        return;
    writtenSinceFlush_ = 0;
    startWritingToDisk(fd_);
}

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

}  // namespace zef
