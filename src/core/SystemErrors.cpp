/*
 * Maps an errno value to a short Russian phrase with one switch; numbers that mean the same to a
 * user share a phrase, and the default branch builds one from the number itself. It works from its
 * argument and does not read errno, so a caller must take the number before another call can
 * overwrite it.
 */
#include "SystemErrors.h"

#include <cerrno>
#include <cstring>

namespace zef {

std::string systemErrorText(int err)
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
    case EBUSY:
    case ETXTBSY:
        return "файл занят";
    case EXDEV:
        return "файл нельзя перенести на другую файловую систему";
    case ENOTEMPTY:
        return "папка не пуста";
    case ENOMEM:
        return "не хватает памяти";
    case EINVAL:
        return "недопустимая операция для этого файла";
    case ENXIO:
    case ENODEV:
        return "устройство недоступно";
    case ESPIPE:
        return "в файле нельзя перейти к нужному месту";
    // On Linux EOPNOTSUPP and ENOTSUP are the same number, so this covers both; a second label for
    // ENOTSUP would be a duplicate case and would not compile.
    case EOPNOTSUPP:
        return "файловая система не поддерживает эту операцию";
    case EOVERFLOW:
        return "файл слишком велик для этой операции";
    case ESTALE:
        return "файл на сетевом диске больше недоступен";
    case EPIPE:
        return "канал закрыт другой стороной";
    case EAGAIN:
        return "ресурс временно недоступен";
    case EINTR:
        return "операция прервана";
    case EBADF:
        return "дескриптор закрыт или открыт не для этой операции";
    default:
        // strerror may reuse its buffer on a later call, so its text is copied into the result at
        // once.
        return "системная ошибка " + std::to_string(err) + " (" + std::strerror(err) + ")";
    }
}

}  // namespace zef
