#include "core/FileErrors.h"

#include "core/Errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zef {

std::string reason(int err)
{
    switch (err) {
    case ENOENT:
        return "файл или папка не найдены";
    case EACCES:
    case EPERM:
        return "доступ запрещён";
    case ENOSPC:
        return "на диске не осталось места";
    case EDQUOT:
        return "превышена дисковая квота";
    case EISDIR:
        return "это папка, а не файл";
    case ENOTDIR:
        return "часть пути не является папкой";
    case EROFS:
        return "файловая система доступна только для чтения";
    case EEXIST:
        return "файл уже существует";
    case ENAMETOOLONG:
        return "слишком длинное имя";
    case ELOOP:
        return "слишком много символических ссылок";
    case EMFILE:
    case ENFILE:
        return "открыто слишком много файлов";
    case EFBIG:
        return "файл слишком велик";
    case EIO:
        return "ошибка ввода-вывода";
    case EPIPE:
        return "читающая сторона канала закрыта";
    default:
        return std::strerror(err);
    }
}

void fail(const char* what, const std::string& path, int err)
{
    throw FileError(std::string(what) + " «" + path + "»: " + reason(err) + ".");
}

void failPastEnd(const std::string& path)
{
    throw FileError("Чтение за концом файла «" + path + "»: файл короче, чем нужно.");
}

std::string folderOf(const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

}  // namespace zef
