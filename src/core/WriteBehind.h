#pragma once

// The writing of an output, in this thread or in a second one; used by AtomicOutFile only.

#include "core/Files.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

namespace zef {

// Writes all of `len` bytes to `fd`, in pieces the page cache handles well.
void writeAll(int fd, const std::uint8_t* data, std::size_t len, const std::string& target);

// Appends `len` bytes of `source` from `offset` to the file `fd`, copied inside the kernel where
// it can be, each megabyte started on its way to the disk as soon as it is copied.
void copyRange(const InFile& source, std::int64_t offset, std::int64_t len, int fd,
               const std::string& target);

// The buffers AtomicOutFile::claim() lends and, when the output is written behind, the thread that
// writes them in the order they were put. The buffers form a ring: buffer i % kBlocks holds the
// i-th block put. Two counters pass the blocks between the threads without a lock, so that
// neither has to sleep while the other keeps up; each waits on the other's counter only when it
// must.
class WriteBehind {
public:
    WriteBehind(int fd, std::string target, bool threaded);
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    ~WriteBehind() { stopWriter(); }

    std::uint8_t* claim();
    // Writes (or has the writer write) the first `len` bytes of the buffer claim() lent, turned
    // by `finish` first when there is one (see AtomicOutFile::put).
    void put(std::size_t len, AtomicOutFile::Finish finish = {});
    // True while the writer thread runs: copies and writes are then its jobs.
    bool threaded() const { return writer_.joinable(); }
    // Has the writer copy `len` bytes of `source` from `offset`.
    void queueCopy(const InFile& source, std::int64_t offset, std::int64_t len);
    // Waits until everything put is written; throws what the writing failed with.
    void drain();

private:
    // Buffers in turn: the caller fills the next while the writer writes the earlier ones. Four
    // of 256 KiB cost a quarter of the fresh pages two of 1 MiB did (each costs about 11
    // microseconds on a virtual machine) and smooth out the uneven pace of the two threads.
    static constexpr std::uint32_t kBlocks = 4;
    // In `queued_`: the writer is to stop. In `written_`: the writing failed; `error_` says why.
    static constexpr std::uint32_t kFlag = 1u << 31;
    static constexpr std::uint32_t kCount = kFlag - 1;
    // A job whose source is open copies that many bytes of it from `offset` instead of writing
    // its buffer; the writer closes the source when done.
    struct Copy {
        InFile source;
        std::int64_t offset = 0;
    };
    // The part of a block the writer turns before it writes the block: from `offset` to its end.
    struct Tail {
        AtomicOutFile::Finish finish;
        std::size_t offset = 0;
    };

    void stopWriter() noexcept;
    void startWriter();
    void queue(std::int64_t len, InFile source, std::int64_t offset, Tail tail);
    bool waitWritten(std::uint32_t ahead);
    void rebalance();
    void write();
    void writeBlock(std::uint32_t slot);
    void startWriteback(std::size_t len);

    int fd_;
    std::string target_;
    bool wanted_;
    // Made when first lent; a fixed array, so that making one never moves those being written.
    std::array<PageBuffer, kBlocks> blocks_;
    std::array<std::int64_t, kBlocks> lengths_{};
    std::array<Copy, kBlocks> copies_;
    std::array<Tail, kBlocks> tails_;
    std::uint8_t* lent_ = nullptr;
    std::atomic<std::uint32_t> queued_{0};   // blocks put; only the caller's thread changes it
    std::atomic<std::uint32_t> written_{0};  // blocks written; only the writer changes it
    std::exception_ptr error_;
    // How much of a whole block the caller turns itself (see put): the writer turns the rest. The
    // cut and whether the caller waited belong to the caller's thread.
    std::size_t cut_ = AtomicOutFile::kBlock / 2;
    bool callerWaited_ = false;              // for a free buffer, when it last claimed one
    std::atomic<bool> writerWaited_{false};  // for a block, since the caller last looked
    // Bytes put since the writing to the disk was last started; the caller's thread keeps it.
    std::size_t writtenSinceFlush_ = 0;
    std::thread writer_;
};

}  // namespace zef
