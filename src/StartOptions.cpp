/*
 * Reads the command line of zef in two separate passes. AnswerWithoutWindows looks only for the
 * help and version words and ignores everything else, while FileToOpen is the strict pass that
 * refuses unknown options and a second file. The first has to run earlier, because FileToOpen
 * would report --help as an unknown option. In both, a bare -- ends the options.
 */
#include "StartOptions.h"

#include <cstdio>
#include <string_view>

namespace zefstart {

namespace {

bool isOption(std::string_view word)
{
    // A lone "-" counts as a file name, and the size test also keeps front() off an empty word.
    return word.size() > 1 && word.front() == '-';
}

void usageError(const std::string& cause)
{
    std::fprintf(stderr, "zef: %s.\nСправка: zef --help\n", cause.c_str());
}

std::string helpText()
{
    return "Использование: zef [ПАРАМЕТРЫ] [ФАЙЛ]\n\n"
           "ЗЭФ — программа с окнами, которая прячет файл в картинке BMP, PNG или JPEG либо в "
           "звуке WAV и извлекает его обратно.\n\n"
           "ФАЙЛ — стегофайл: он открывается в главном окне, как командой «Открыть стегофайл», "
           "и его заголовок сразу виден; из картинки или звука без заголовка файл извлекается "
           "командой «Извлечь защищённый файл…».\n"
           "\n"
           "Параметры:\n"
           "  -h, --help     показать эту справку и выйти\n"
           "  --version      показать версию и выйти\n"
           "\n"
           "Стегофайл можно также перетащить на главное окно; меню «Файл» помнит последние "
           "восемь открытых стегофайлов.\n\n"
           "Программа запоминает между запусками каталог программы, положение главного окна, "
           "папки диалогов и опции (кроме пароля) в файле ~/.config/zef/zef.conf.\n"
           "Без графического дисплея программа не запускается; для командной строки есть "
           "zef-cli (см. zef-cli --help).\n"
           "\n"
           "Коды завершения: 0 — успешно; 1 — нет графического дисплея; 2 — неверная командная "
           "строка.\n";
}

}  // namespace

std::optional<int> AnswerWithoutWindows(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        // After this mark, `zef -- --help` names a file called --help.
        if (word == "--")
            break;
        if (word == "-h" || word == "--help") {
            std::fputs(helpText().c_str(), stdout);
            return ExitOk;
        }
        if (word == "--version") {
            // The two literals are joined at compile time, so ZEF_VERSION must expand to a string
            // literal.
            std::puts("zef " ZEF_VERSION);
            return ExitOk;
        }
    }
    return std::nullopt;
}

std::string FileToOpen(int argc, char** argv, std::optional<int>& status)
{
    std::string file;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && isOption(word)) {
            // Only the name is reported: "--size=5" is shown as "--size", and without "=" find()
            // gives npos and substr() keeps the whole word.
            usageError("неизвестный параметр «" + word.substr(0, word.find('=')) + "»");
            // status is written only on an error, so the caller has to pass it in empty to tell
            // success from failure.
            status = ExitUsage;
            return {};
        }
        if (!file.empty()) {
            usageError("лишний аргумент «" + word + "»: открывается один файл");
            status = ExitUsage;
            return {};
        }
        file = word;
    }
    return file;
}

}  // namespace zefstart
