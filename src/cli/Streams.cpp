#include "cli/Streams.h"

#include "core/Errors.h"
#include "core/SystemErrors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zefcli {

namespace {

// The standard descriptors that were closed when the tool started, and whether standard input
// was given as an input and read where it stands.
bool closedWhenStarted[3] = {false, false, false};
bool inputReadInPlace = false;

bool isStream(const std::string& path)
{
    return path == "-";
}

void refuseSecondReader(std::initializer_list<std::pair<const char*, const std::string*>> inputs)
{
    std::string readers;
    int count = 0;
    for (const auto& [name, path] : inputs) {
        if (!path || !isStream(*path))
            continue;
        // The separator is added from the second name on, giving "--container и --file".
        readers += (count++ ? " и " : "") + std::string(name);
    }
    if (count > 1)
        throw UsageError("стандартный ввод («-») можно указать только для одного входа, а он "
                         "указан для " +
                         readers);
}

[[noreturn]] void failToCopy(int err)
{
    throw zef::FileError("Не удалось прочитать стандартный ввод: " + zef::systemErrorText(err) +
                         ".");
}

// A private file without a name in the temporary folder; it goes with the process whatever ends
// it. Where the folder's file system cannot make one, a named one loses its name at once.
int privateFile()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string pattern = folder + "/.zef-stdin-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd < 0)
        throw zef::FileError("Не удалось создать временный файл в «" + folder +
                             "»: " + zef::systemErrorText(errno) + ".");
    return fd;
}

void writeAll(int fd, const char* data, std::size_t len)
{
    for (std::size_t done = 0; done < len;) {
        const ssize_t put = ::write(fd, data + done, len - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            failToCopy(errno);
        done += static_cast<std::size_t>(put);
    }
}

// A pipe, a socket or a terminal can be read only once, from where it stands: what it gives is
// copied into a private file, which then stands in for standard input, so that the engine can
// read it at any offset and knows its size before it starts.
void copyStandardInputAside()
{
    const int fd = privateFile();
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            failToCopy(errno);
        }
        if (got == 0)
            break;
        writeAll(fd, block.data(), static_cast<std::size_t>(got));
    }
    if (::lseek(fd, 0, SEEK_SET) != 0 || ::dup2(fd, STDIN_FILENO) < 0) {
        const int err = errno;
        ::close(fd);
        failToCopy(err);
    }
    ::close(fd);
}

int accessMode(int fd)
{
    return ::fcntl(fd, F_GETFL) & O_ACCMODE;
}

// Standard input for the option `option`, read where it stands: "/dev/stdin", which the engine
// takes as descriptor 0 itself (never opened again by its name).
std::string standardInput(const char* option)
{
    checkStandardInput(option);
    struct stat st {};
    ::fstat(STDIN_FILENO, &st);
    if (S_ISREG(st.st_mode))
        inputReadInPlace = true;
    else
        copyStandardInputAside();
    return "/dev/stdin";
}

// Standard output: "/dev/stdout", which the engine writes as descriptor 1 itself, at its current
// offset, never truncated or replaced.
std::string standardOutput(const char* option)
{
    const std::string stream = std::string("Стандартный вывод («") + option + " -»)";
    if (closedWhenStarted[STDOUT_FILENO])
        throw zef::Refusal(stream + " закрыт: результат некуда записать.");
    if (accessMode(STDOUT_FILENO) == O_RDONLY)
        throw zef::Refusal(stream + " открыт только для чтения: записать в него нельзя.");
    return "/dev/stdout";
}

void resolveInput(std::string& path, const char* option)
{
    if (isStream(path))
        path = standardInput(option);
}

void resolveOutput(std::string& path, const char* option)
{
    if (isStream(path))
        path = standardOutput(option);
}

}  // namespace

void checkStandardInput(const char* option)
{
    const std::string stream = std::string("Стандартный ввод («") + option + " -»)";
    if (closedWhenStarted[STDIN_FILENO])
        throw zef::Refusal(stream + " закрыт: читать нечего.");
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0)
        throw zef::Refusal(stream + " недоступен: " + zef::systemErrorText(errno) + ".");
    if (S_ISDIR(st.st_mode))
        throw zef::Refusal(stream +
                           " — это папка, а не файл: перенаправьте в него файл или канал.");
    if (accessMode(STDIN_FILENO) == O_WRONLY)
        throw zef::Refusal(stream + " открыт только для записи: читать из него нельзя.");
}

void checkReportOutput()
{
    if (closedWhenStarted[STDOUT_FILENO])
        throw zef::Refusal("Стандартный вывод закрыт: отчёт некуда записать.");
}

void guardStandardDescriptors()
{
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        closedWhenStarted[fd] = true;
        // open() gives the lowest free number, which is this one.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd)
            ::close(null);
    }
}

void resolveStreams(HideOptions& o)
{
    refuseSecondReader({{"--container", &o.container},
                        {"--file", &o.file},
                        {"--password-file", o.password.file ? &*o.password.file : nullptr}});
    // A file from standard input has no name of its own: the one given, or a fixed one.
    if (isStream(o.file) && !o.name)
        o.name = StandardInputName;
    resolveInput(o.container, "--container");
    resolveInput(o.file, "--file");
    resolveOutput(o.output, "--output");
}

void resolveStreams(ExtractOptions& o)
{
    refuseSecondReader({{"--stego", &o.stego},
                        {"--password-file", o.password.file ? &*o.password.file : nullptr}});
    resolveInput(o.stego, "--stego");
    if (o.output)
        resolveOutput(*o.output, "--output");
}

void resolveStreams(CipherOptions& o)
{
    refuseSecondReader({{"--input", &o.input},
                        {"--password-file", o.password.file ? &*o.password.file : nullptr}});
    resolveInput(o.input, "--input");
    resolveOutput(o.output, "--output");
}

void resolveStreams(std::string& infoPath, const PasswordOptions& password)
{
    refuseSecondReader(
        {{"info", &infoPath}, {"--password-file", password.file ? &*password.file : nullptr}});
    if (isStream(infoPath))
        infoPath = standardInput("info");
}

std::string shownPath(const std::string& path)
{
    if (path == "/dev/stdin")
        return "стандартный ввод";
    if (path == "/dev/stdout")
        return "стандартный вывод";
    return path;
}

void finishStreams()
{
    if (inputReadInPlace)
        (void)::lseek(STDIN_FILENO, 0, SEEK_END);
}

}  // namespace zefcli
