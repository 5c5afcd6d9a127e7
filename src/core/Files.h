#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace zef {

class WriteBehind;

// A file opened for reading only: inputs are never opened for writing, so read-only files work
// and an input can never be damaged. Every failure throws FileError naming the file. The
// process's own descriptors named as paths (/dev/stdin, /dev/fd/N) are read as they stand, from
// their current offset (see Descriptors.h).
class InFile {
public:
    InFile() = default;
    explicit InFile(const std::string& path) { open(path); }
    InFile(InFile&& other) noexcept;
    InFile& operator=(InFile&& other) noexcept;
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;
    ~InFile() { close(); }

    void open(const std::string& path);
    // Another descriptor of the same open file, which stays usable when this one is closed.
    InFile duplicate() const;
    void close() noexcept;
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Where the file's data begin in fd(): 0, except for the process's own descriptor given as a
    // path (/dev/stdin, /dev/fd/N), whose data begin at its offset when it was opened.
    std::int64_t start() const { return start_; }

    // A file that the system reports as empty may still yield data (the files under /proc):
    // its size is then counted by reading it to its end, once.
    std::int64_t size() const;
    // True for such a file: its size was not known before it was read.
    bool sizeUnknown() const { return sizeUnknown_; }
    // Reads exactly `len` bytes from `offset`; a file that ends sooner is a read beyond its end.
    void readAt(std::int64_t offset, void* buffer, std::size_t len) const;
    // Reads what there is, up to `len` bytes; returns the count, 0 at the end of the file.
    std::size_t readSomeAt(std::int64_t offset, void* buffer, std::size_t len) const;

private:
    int fd_ = -1;
    std::string path_;
    std::int64_t start_ = 0;
    bool sizeUnknown_ = false;
    mutable std::int64_t countedSize_ = -1;
};

// An output that appears under its name only when it is complete. What stands at the target is
// looked at once, when the output is created, before anything is written:
// - nothing, or a regular file: the new file is written as a nameless file in the target's folder,
//   flushed to the disk and given the target's name by commit(), so that nothing can be left
//   behind whatever ends the process. Where the file system cannot make nameless files it is
//   written under a hidden name that says which run made it, locked while this object holds it
//   (see Leftovers.h); it is removed on failure, by the destructor, when the process is ended by
//   SIGINT, SIGTERM, SIGHUP or SIGPIPE, and, after a SIGKILL or a power cut, by the next output
//   made under such a name in that folder. Until the commit any file that stood at the target is
//   untouched.
// - a symbolic link: followed; the file it leads to is written as above, and the link stays.
// - a named pipe, a character device or the process's own standard output (/dev/stdout,
//   /dev/fd/N): written into directly, never replaced, cut or removed; the process's own
//   descriptor at its current offset, as it stands (see Descriptors.h). Whatever was written
//   before a failure has gone on its way already; there is nothing to take back.
class AtomicOutFile {
public:
    enum class Kind { File, Stream };

    AtomicOutFile();
    explicit AtomicOutFile(const std::string& target);
    AtomicOutFile(const AtomicOutFile&) = delete;
    AtomicOutFile& operator=(const AtomicOutFile&) = delete;
    ~AtomicOutFile();

    // `nameless` false takes the named way even where a nameless file could be made.
    void create(const std::string& target, bool nameless = true);
    bool isOpen() const { return fd_ >= 0; }
    Kind kind() const { return kind_; }
    const std::string& target() const { return target_; }
    // The hidden name while the file is written under one; empty for a nameless file.
    const std::string& tempPath() const { return temp_; }

    // Appends without a copy: claim() lends a buffer of kBlock bytes (page-aligned, not
    // zero-filled) and put() appends its first `len` bytes. Where a processor is to spare, a
    // second thread writes what was put while the caller fills the next buffer, and a failure of
    // that writing is thrown by the next call on this object. One buffer is lent at a time; the
    // other operations wait until everything put is written.
    static constexpr std::size_t kBlock = 256 << 10;
    std::uint8_t* claim();
    void put(std::size_t len);
    // Turns `count` bytes of a lent block in place, `bytes` being its byte at `offset`; called on
    // either thread, for any part of the block, and only for bytes it has not turned before.
    using Finish = std::function<void(std::uint8_t* bytes, std::size_t offset, std::size_t count)>;
    // The same, with the block's bytes turned by `finish` before they are written. Where a second
    // thread writes the output, that thread turns the block's second part, so that both
    // processors share the work; otherwise this one turns it all.
    void put(std::size_t len, Finish finish);
    // Appends through an internal buffer.
    void write(const void* data, std::size_t len);
    // Appends `len` bytes of `source` from `offset`, copied inside the kernel where it can be.
    // While a second thread writes the output, the copy is its next job and this returns at once.
    void copyFrom(const InFile& source, std::int64_t offset, std::int64_t len);
    // Writes `len` bytes over those already written from `offset`: a file copied whole has a
    // few of its bytes changed in place. A file only; a stream cannot go back.
    void writeAt(std::int64_t offset, const void* data, std::size_t len);
    // Bytes written so far.
    std::int64_t size() const;

    // Puts the file in place. Without `replace`, an existing target is left alone and the commit
    // fails with FileError; where the file system has neither the no-replace rename nor hard links
    // (FUSE mounts of FAT and exFAT) the name is first taken by an empty file made only where
    // nothing stands, and the finished file is renamed over it. A replaced file keeps its
    // permission bits, its extended attributes (and so its access lists) and, where the process
    // may set them, its owner and group; a new file gets the usual ones (0666 less the umask). A
    // stream is only closed.
    void commit(bool replace);
    // Removes the unfinished file; harmless when there is none.
    void discard() noexcept;

private:
    void createFile(bool nameless);
    void openStream();
    void flush();
    void drain();
    void takeOverAttributes();
    void syncData();
    int createNamed(const std::string& folder);
    void linkInPlace(bool replace);
    void renameInPlace(bool replace);
    void renameOverReservation();
    int fd_ = -1;
    Kind kind_ = Kind::File;
    std::string target_;  // as the caller named it, for the messages
    std::string place_;   // where the file goes: the target, or the file its link leads to
    std::string temp_;
    int tempLock_ = -1;  // holds the lock of the named temporary
    std::vector<std::uint8_t> buffer_;
    std::int64_t flushedEnd_ = 0;          // append position in the file
    int signalSlot_ = -1;                  // where a signal finds temp_ to remove it
    std::unique_ptr<WriteBehind> behind_;  // the lent buffers and the thread that writes them
};

// True when an output at `path` is written into rather than replaced: a named pipe, a character
// device, the process's standard streams.
bool writtenInPlace(const std::string& path);

// Whether an output is written by a second thread (see AtomicOutFile::claim). ZEF_WRITE_BEHIND=1
// or 0 in the environment decides; otherwise only when a processor is likely to be idle.
bool WriteBehindPays();
// The number of tasks running now, from a line of /proc/loadavg; -1 when the line is not one.
int RunningTasks(const std::string& loadavg);

// Memory for a pass over a file: page-aligned, so that reads and writes through it move whole
// pages, and not zero-filled, since every byte is read into it before it is used.
struct FreePages {
    void operator()(std::uint8_t* p) const;
};
using PageBuffer = std::unique_ptr<std::uint8_t[], FreePages>;
// At least `size` bytes (rounded up to whole pages).
PageBuffer AllocatePages(std::size_t size);

bool fileExists(const std::string& path);

// Throws Refusal when `path` is not a regular file, saying what it is instead (missing, a folder,
// a named pipe, a device ...); `role` starts the sentence ("Файл", "Контейнер").
void refuseNotRegular(const std::string& path, const std::string& role);

// True when both names lead to the same file (through links, other spellings, hard links).
bool sameFile(const std::string& a, const std::string& b);

// Throws Refusal when `output` would write over `input`; call before anything is opened for
// writing.
void refuseSameFile(const std::string& input, const std::string& output);

// Throws Refusal naming `output` when a file stands there and `replace` does not allow replacing
// it; `hint` (a sentence) may tell the user how to allow it.
void refuseExisting(const std::string& output, bool replace, const std::string& hint = {});

// What may stop an output: that it is one of the inputs, that a file stands there which may not
// be replaced.
enum class OutputProblem { SameFile, Exists };
struct OutputRefusal {
    OutputProblem problem;
    std::string message;
};

// The rule every output follows, the one place it is written: it is none of `inputs` (each one it
// is, told), and no existing file unless `replace` allows it. Empty when the output may be
// written. An empty output name is nobody's: it meets no refusal here.
std::vector<OutputRefusal> outputRefusals(const std::string& output,
                                          std::initializer_list<std::string> inputs, bool replace);
// Throws the first of them as a Refusal; `hint` follows the refusal of an existing file.
void refuseOutput(const std::string& output, std::initializer_list<std::string> inputs,
                  bool replace, const std::string& hint = {});

// Where a file was found when it was opened: a file to be deleted at the end must still be that
// one, not something since put under its name (the output of the run, for one).
struct FileId {
    std::uint64_t device = 0, inode = 0;
    bool known = false;
};
FileId idOf(const InFile& file);
// Removes `path` when it is still the file `id` names; false when it is not, or cannot be.
bool removeIfStill(const std::string& path, const FileId& id) noexcept;

// Removes a file; false when it could not be removed.
bool removeFile(const std::string& path) noexcept;

}  // namespace zef
