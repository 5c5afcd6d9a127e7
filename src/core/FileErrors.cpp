/*
 * Builds the texts of the file layer's FileErrors in one form and finds the folder in which a path
 * lies.
 */
#include "core/FileErrors.h"

#include "core/Errors.h"
#include "core/SystemErrors.h"

#include <filesystem>

namespace zef {

void fail(const char* what, const std::string& path, int err)
{
    throw FileError(std::string(what) + " «" + path + "»: " + systemErrorText(err) + ".");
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
