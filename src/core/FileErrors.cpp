#include "core/FileErrors.h"

#include "core/Descriptors.h"
#include "core/Errors.h"
#include "core/SystemErrors.h"

#include <cerrno>
#include <filesystem>

namespace zef {

namespace {

// The standard streams by their names too: "/dev/stdout" is what the user wrote as "-".
std::string quoted(const std::string& path)
{
    static const char* const streams[] = {" (стандартный ввод)", " (стандартный вывод)",
                                          " (стандартный поток ошибок)"};
    const std::optional<int> fd = descriptorOf(path);
    return "«" + path + "»" + (fd && *fd >= 0 && *fd < 3 ? streams[*fd] : "");
}

}  // namespace

void fail(const char* what, const std::string& path, int err)
{
    const std::string message =
        std::string(what) + " " + quoted(path) + ": " + systemErrorText(err) + ".";
    if (err == EPIPE)
        throw BrokenPipe(message);
    throw FileError(message);
}

void failPastEnd(const std::string& path)
{
    throw FileError("Чтение за концом файла «" + path + "»: файл короче, чем нужно.");
}

std::string folderOf(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // "a/b.txt" gives "a" and "/b.txt" gives "/".
    return folder.empty() ? "." : folder.string();
}

}  // namespace zef
