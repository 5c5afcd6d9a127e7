/*
 * Replaces "-" in parsed options with paths that ordinary file code can open. Each resolveStreams
 * overload first checks that at most one input claims standard input, then rewrites the paths in
 * place. The check must come first, because a rewritten path no longer equals "-" and would not be
 * counted. A password file of "-" is counted but left as it is.
 */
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

[[noreturn]] void failToRead(int err)
{
    throw zef::FileError("Не удалось прочитать стандартный ввод: " + zef::systemErrorText(err) +
                         ".");
}

// The engine reads its inputs at any offset and needs their size before it starts. A redirected
// file is all that already; a pipe or a terminal is copied once into a private nameless file,
// which goes with the process whatever ends it.
std::string standardInput()
{
    struct stat st {};
    // Opening /dev/stdin for a regular file gives a new descriptor that starts at offset 0.
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode))
        return "/dev/stdin";
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0)
        throw zef::FileError("Не удалось создать временный файл в «" + folder +
                             "»: " + zef::systemErrorText(errno) + ".");
    std::vector<char> block(1 << 20);
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failToRead(errno);
        if (got == 0)
            break;
        // A write may take part of the block: if 40000 of 65536 bytes go out, the next one sends
        // the remaining 25536. An interrupted write adds 0 and is retried.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                ::write(fd, block.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR)
                failToRead(errno);
            done += put > 0 ? put : 0;
        }
    }
    // The descriptor is left open on purpose: the nameless file lives through it, and closing it
    // would make this path invalid. Opening the path starts again at offset 0, although the copy
    // left `fd` at the end.
    return "/proc/self/fd/" + std::to_string(fd);
}

void resolveInput(std::string& path)
{
    if (isStream(path))
        path = standardInput();
}

void resolveOutput(std::string& path)
{
    if (isStream(path))
        path = "/dev/stdout";
}

}  // namespace

void resolveStreams(HideOptions& o)
{
    refuseSecondReader({{"--container", &o.container},
                        {"--file", &o.file},
                        {"--password-file", o.password.file ? &*o.password.file : nullptr}});
    resolveInput(o.container);
    resolveInput(o.file);
    resolveOutput(o.output);
}

void resolveStreams(ExtractOptions& o)
{
    refuseSecondReader({{"--stego", &o.stego},
                        {"--password-file", o.password.file ? &*o.password.file : nullptr}});
    resolveInput(o.stego);
    // An absent output stays absent, so that extraction can use the hidden file's name.
    if (o.output)
        resolveOutput(*o.output);
}

void resolveStreams(CipherOptions& o)
{
    refuseSecondReader({{"--input", &o.input},
                        {"--password-file", o.password.file ? &*o.password.file : nullptr}});
    resolveInput(o.input);
    resolveOutput(o.output);
}

}  // namespace zefcli
