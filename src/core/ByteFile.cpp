#include "ByteFile.h"

#include "Errors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zef {
namespace {

std::string reason(int err)
{
    switch (err) {
    case ENOENT: return "файл или папка не найдены";
    case EACCES:
    case EPERM: return "доступ запрещён";
    case ENOSPC: return "на диске не осталось места";
    case EDQUOT: return "превышена дисковая квота";
    case EISDIR: return "это папка, а не файл";
    case ENOTDIR: return "часть пути не является папкой";
    case EROFS: return "файловая система доступна только для чтения";
    case EEXIST: return "файл уже существует";
    case ENAMETOOLONG: return "слишком длинное имя";
    case ELOOP: return "слишком много символических ссылок";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case EFBIG: return "файл слишком велик";
    case EIO: return "ошибка ввода-вывода";
    default: return std::strerror(err);
    }
}

[[noreturn]] void fail(const char* what, const std::string& path, int err)
{
    throw FileError(std::string(what) + " «" + path + "»: " + reason(err) + ".");
}

[[noreturn]] void failPastEnd(const std::string& path)
{
    throw FileError("Чтение за концом файла «" + path + "»: файл короче, чем нужно.");
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// InFile

InFile::InFile(InFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_))
{
    other.fd_ = -1;
}

InFile& InFile::operator=(InFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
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
}

void InFile::close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

std::int64_t InFile::size() const
{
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

void writeAll(int fd, const std::uint8_t* data, std::size_t len, const std::string& target)
{
    while (len > 0) {
        const ssize_t put = ::write(fd, data, len);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail("Не удалось записать файл", target, errno);
        }
        data += put;
        len -= static_cast<std::size_t>(put);
    }
}
} // namespace

void AtomicOutFile::create(const std::string& target)
{
    discard();
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail("Не удалось создать файл", target, EISDIR);
    std::string pattern = folderOf(target) + "/." + baseName(target) + ".zef-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        fail("Не удалось создать файл", target, errno);
    fd_ = fd;
    target_ = target;
    temp_ = pattern;
    flushedEnd_ = placedEnd_ = 0;
    buffer_.clear();
    buffer_.reserve(kWriteBuffer);
}

void AtomicOutFile::flush()
{
    if (buffer_.empty())
        return;
    writeAll(fd_, buffer_.data(), buffer_.size(), target_);
    flushedEnd_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
}

void AtomicOutFile::write(const void* data, std::size_t len)
{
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
        const ssize_t put = ::pwrite(fd_, bytes + done, len - done, static_cast<off_t>(offset) + done);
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
    flush();
    loff_t from = offset;
    bool kernelCopy = true;
    std::vector<std::uint8_t> bounce;
    while (len > 0) {
        if (kernelCopy) {
            const ssize_t got = ::copy_file_range(source.fd(), &from, fd_, nullptr,
                                                  static_cast<std::size_t>(len), 0);
            if (got > 0) {
                from += got;
                len -= got;
                flushedEnd_ += got;
                continue;
            }
            if (got == 0)
                failPastEnd(source.path());
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                fail("Не удалось записать файл", target_, errno);
            kernelCopy = false;  // not across these file systems: copy through the buffer
            bounce.resize(kWriteBuffer);
        }
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::int64_t>(len, kWriteBuffer));
        source.readAt(from, bounce.data(), chunk);
        writeAll(fd_, bounce.data(), chunk, target_);
        from += static_cast<loff_t>(chunk);
        len -= static_cast<std::int64_t>(chunk);
        flushedEnd_ += static_cast<std::int64_t>(chunk);
    }
}

std::int64_t AtomicOutFile::size() const
{
    return std::max(flushedEnd_ + static_cast<std::int64_t>(buffer_.size()), placedEnd_);
}

void AtomicOutFile::commit(bool replace)
{
    try {
        flush();
        struct stat st {};
        const mode_t mode = ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777)
                                                              : (0666 & ~currentUmask());
        ::fchmod(fd_, mode);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            fail("Не удалось записать файл", target_, errno);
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
        temp_.clear();
    } catch (...) {
        discard();
        throw;
    }
}

void AtomicOutFile::discard() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
    buffer_.clear();
}

// ---------------------------------------------------------------------------------------------
// PrivateTempFile and helpers

PrivateTempFile::PrivateTempFile()
{
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = joinPath(dir && *dir ? dir : "/tmp", "zef-XXXXXX");
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mkostemp makes it owner-only
    if (fd < 0)
        fail("Не удалось создать временный файл", pattern, errno);
    ::close(fd);
    path_ = pattern;
}

PrivateTempFile::~PrivateTempFile() { ::unlink(path_.c_str()); }

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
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

bool removeFile(const std::string& path) noexcept { return ::unlink(path.c_str()) == 0; }

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace zef
