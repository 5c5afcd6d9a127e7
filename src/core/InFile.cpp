#include "core/Files.h"

#include "core/Descriptors.h"
#include "core/Errors.h"
#include "core/FileErrors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zef {

InFile::InFile(InFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), start_(other.start_),
      sizeUnknown_(other.sizeUnknown_), countedSize_(other.countedSize_)
{
    other.fd_ = -1;
}

InFile& InFile::operator=(InFile&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        start_ = other.start_;
        sizeUnknown_ = other.sizeUnknown_;
        countedSize_ = other.countedSize_;
        other.fd_ = -1;
    }
    return *this;
}

void InFile::open(const std::string& path)
{
    close();
    const std::optional<int> own = descriptorOf(path);
    // Non-blocking, so that a named pipe given as input cannot hang the program at open.
    const int fd = own ? duplicateDescriptor(*own, "Не удалось открыть файл", path)
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
    // A descriptor shares its flags with the caller's; only one opened here is changed.
    if (!own)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    path_ = path;
    countedSize_ = -1;
    // The caller's descriptor is read from where it stands, as a reader of it would; it is read
    // at offsets, so that it stays there for every other look at the same file.
    start_ = own ? std::max<std::int64_t>(::lseek(fd, 0, SEEK_CUR), 0) : 0;
    char probe;
    sizeUnknown_ = st.st_size == 0 && ::pread(fd, &probe, 1, start_) == 1;
}

InFile InFile::duplicate() const
{
    InFile copy;
    copy.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy.fd_ < 0)
        fail("Не удалось открыть файл", path_, errno);
    copy.path_ = path_;
    copy.start_ = start_;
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
    return std::max<std::int64_t>(st.st_size - start_, 0);
}

std::size_t InFile::readSomeAt(std::int64_t offset, void* buffer, std::size_t len) const
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < len) {
        const ssize_t got =
            ::pread(fd_, out + done, len - done, static_cast<off_t>(start_ + offset) + done);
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
    // A short count can only mean the end of the file here, since read errors have already thrown.
    if (readSomeAt(offset, buffer, len) != len)
        failPastEnd(path_);
}

}  // namespace zef
