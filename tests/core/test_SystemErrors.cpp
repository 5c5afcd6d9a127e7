// The system's error numbers said in Russian, where the file messages name them.

#include "core/Errors.h"
#include "core/Files.h"
#include "core/SystemErrors.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

TEST(SystemErrors, TheCommonNumbersAreSaidInRussian)
{
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {ENOENT, "файл или папка не найдены"},
        {EACCES, "доступ запрещён"},
        {EPERM, "доступ запрещён"},
        {ENOSPC, "на диске не осталось места"},
        {EISDIR, "это папка, а не файл"},
        {ENOTDIR, "часть пути не является папкой"},
        {EROFS, "файловая система доступна только для чтения"},
        {EEXIST, "файл уже существует"},
        {ENAMETOOLONG, "слишком длинное имя"},
        {EIO, "ошибка ввода-вывода"},
        {EBUSY, "файл занят"},
        {ENOTEMPTY, "папка не пуста"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zef::systemErrorText(c.err), c.text) << c.err;
}

// A number the table lacks still says which it is, with the system's own words beside it.
TEST(SystemErrors, ARareNumberIsNamedByItsNumber)
{
    const std::string text = zef::systemErrorText(EHOSTDOWN);
    EXPECT_EQ(text.rfind("системная ошибка " + std::to_string(EHOSTDOWN) + " (", 0), 0u) << text;
}

// The message of a failed open is one Russian sentence naming the file.
TEST(SystemErrors, AFileMessageCarriesTheRussianReason)
{
    zeftest::TempDir dir;
    const std::string missing = (dir.path() / "nothing.bin").string();
    try {
        zef::InFile file(missing);
        FAIL() << "a missing file was opened";
    } catch (const zef::FileError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("«" + missing + "»: файл или папка не найдены."), std::string::npos)
            << text;
    }
}

}  // namespace
