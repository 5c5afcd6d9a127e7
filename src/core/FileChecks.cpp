/*
 * Decides from stat results whether a path may serve as input or output, and deletes files by path
 * or by identity. The refuse functions throw a Refusal with a finished message; outputRefusals
 * runs the output rules and collects their messages in a list, and refuseOutput throws the first
 * of them. File identity is the pair of device and inode, which sameFile compares directly and
 * idOf takes from an open file for removeIfStill to check later.
 */
#include "core/Files.h"

#include "core/Errors.h"
#include "core/SystemErrors.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zef {

bool fileExists(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts; a stat that fails for
    // whatever reason reads as no file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void refuseNotRegular(const std::string& path, const std::string& role)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a parent in the path is not a folder, so it reads as "not found" too;
        // other errors, such as a denied search permission, give the system's reason.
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
    // An output that does not exist yet fails stat, so it matches no input.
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
    // Only a regular file can be replaced: a pipe or a device is written into, and a link leads
    // to what it names.
    if (replace || writtenInPlace(output) || !fileExists(output))
        return;
    std::string text = "Файл «" + output + "» уже существует, а замена не разрешена.";
    if (!hint.empty())
        text += " " + hint;
    throw Refusal(text);
}

std::vector<OutputRefusal> outputRefusals(const std::string& output,
                                          std::initializer_list<std::string> inputs, bool replace)
{
    std::vector<OutputRefusal> refusals;
    if (output.empty())
        return refusals;
    const auto record = [&](OutputProblem problem, auto&& rule) {
        try {
            rule();
        } catch (const Refusal& refusal) {
            refusals.push_back({problem, refusal.what()});
        }
    };
    // Same-file checks go first: without replace, a regular output that is also an input can break
    // both rules, and refuseOutput reports only the first.
    for (const std::string& input : inputs)
        record(OutputProblem::SameFile, [&] { refuseSameFile(input, output); });
    record(OutputProblem::Exists, [&] { refuseExisting(output, replace); });
    return refusals;
}

void refuseOutput(const std::string& output, std::initializer_list<std::string> inputs,
                  bool replace, const std::string& hint)
{
    const auto refusals = outputRefusals(output, inputs, replace);
    if (refusals.empty())
        return;
    const OutputRefusal& first = refusals.front();
    // The hint goes with the "exists" refusal alone; outputRefusals passed none to refuseExisting,
    // so it is not repeated here.
    if (first.problem == OutputProblem::Exists && !hint.empty())
        throw Refusal(first.message + " " + hint);
    throw Refusal(first.message);
}

FileId idOf(const InFile& file)
{
    struct stat st {};
    if (!file.isOpen() || ::fstat(file.fd(), &st) != 0)
        return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

bool removeIfStill(const std::string& path, const FileId& id) noexcept
{
    struct stat st {};
    // Deletes nothing when the id is not known or the path now leads to another file.
    if (!id.known || ::stat(path.c_str(), &st) != 0 ||
        static_cast<std::uint64_t>(st.st_dev) != id.device ||
        static_cast<std::uint64_t>(st.st_ino) != id.inode)
        return false;
    return removeFile(path);
}

bool removeFile(const std::string& path) noexcept
{
    return ::unlink(path.c_str()) == 0;
}

}  // namespace zef
