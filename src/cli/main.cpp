// zef-cli: hides a text file in a BMP picture and takes it out again, as the program's run window
// does, from the command line.

#include "cli/Commands.h"
#include "core/Errors.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>

namespace {

using namespace zefcli;

const std::vector<std::string> levels = {"e", "m", "h"};
const std::vector<std::string> ciphers = {"w", "c", "v", "n"};

constexpr const char* levelHelp = "уровень: e Легко, m Средне, h Сложно";
constexpr const char* cipherHelp = "шифр: w Волновой, c Цезарь, v Виженер, n *Пустой*";
constexpr const char* passwordHelp =
    "пароль, от 1 до 10 символов (начинающийся с «-» пишите так: --password=-abc)";

// CLI11 keeps a character option as its first letter; the checks below admit one-letter codes
// only, so nothing is lost.
CLI::Option* addCode(CLI::App* app, const std::string& name, char& code,
                     const std::vector<std::string>& codes, const char* help)
{
    return app
        ->add_option_function<std::string>(
            name, [&code](const std::string& value) { code = value.front(); }, help)
        ->required()
        ->check(CLI::IsMember(codes));
}

void addCommon(CLI::App* app, bool& force, bool& progress)
{
    app->add_flag("--force", force, "заменить существующий выходной файл");
    app->add_flag("--progress", progress, "показывать ход работы в стандартном потоке ошибок");
}

std::string usageMessage(const CLI::App*, const CLI::Error& e)
{
    return std::string("Ошибка в командной строке: ") + e.what() +
           "\nСправка: zef-cli --help, zef-cli КОМАНДА --help\n";
}

int run(int argc, char** argv)
{
    CLI::App app{"ЗЭФ: прячет текстовый файл в BMP-изображении и извлекает его.", "zef-cli"};
    app.require_subcommand(1);
    app.failure_message(usageMessage);

    HideOptions hideOptions;
    CLI::App* hideCmd = app.add_subcommand("hide", "спрятать файл в контейнере");
    hideCmd->add_option("--container", hideOptions.container, "контейнер (BMP)")->required();
    hideCmd->add_option("--file", hideOptions.file, "файл, который нужно спрятать")->required();
    hideCmd->add_option("--output", hideOptions.output, "стегофайл, который будет создан")
        ->required();
    addCode(hideCmd, "--level", hideOptions.level, levels, levelHelp);
    addCode(hideCmd, "--cipher", hideOptions.cipher, ciphers, cipherHelp);
    hideCmd->add_option("--password", hideOptions.password, passwordHelp)->required();
    addCommon(hideCmd, hideOptions.force, hideOptions.progress);

    ExtractOptions extractOptions;
    CLI::App* extractCmd = app.add_subcommand("extract", "извлечь файл из стегофайла");
    extractCmd->add_option("--stego", extractOptions.stego, "стегофайл")->required();
    extractCmd->add_option_function<std::string>(
        "--output", [&](const std::string& value) { extractOptions.output = value; },
        "куда сохранить файл (по умолчанию: имя из стегофайла и «.txt» в текущей папке)");
    addCode(extractCmd, "--level", extractOptions.level, levels, levelHelp);
    addCode(extractCmd, "--cipher", extractOptions.cipher, ciphers, cipherHelp);
    extractCmd->add_option("--password", extractOptions.password, passwordHelp)->required();
    addCommon(extractCmd, extractOptions.force, extractOptions.progress);

    std::string infoPath;
    CLI::App* infoCmd =
        app.add_subcommand("info", "заголовок стегофайла и вместимость изображения");
    infoCmd->add_option("file", infoPath, "изображение (BMP)")->required();

    CipherOptions encodeOptions, decodeOptions;
    decodeOptions.encode = false;
    CLI::App* encodeCmd = app.add_subcommand("encode", "зашифровать файл");
    CLI::App* decodeCmd = app.add_subcommand("decode", "расшифровать файл");
    for (auto [cmd, options] :
         {std::pair{encodeCmd, &encodeOptions}, {decodeCmd, &decodeOptions}}) {
        addCode(cmd, "--cipher", options->cipher, ciphers, cipherHelp);
        cmd->add_option_function<std::string>(
            "--password",
            [options = options](const std::string& value) { options->password = value; },
            "пароль для шифров c и v, от 1 до 10 символов; шифрам w и n не нужен");
        cmd->add_option("--input", options->input, "исходный файл")->required();
        cmd->add_option("--output", options->output, "файл результата")->required();
        addCommon(cmd, options->force, options->progress);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? ExitOk : ExitUsage;
    }

    if (hideCmd->parsed())
        return hide(hideOptions);
    if (extractCmd->parsed())
        return extract(extractOptions);
    if (infoCmd->parsed())
        return info(infoPath);
    if (encodeCmd->parsed())
        return cipherFile(encodeOptions);
    return cipherFile(decodeOptions);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "Ошибка в командной строке: " << e.what() << '\n';
        return ExitUsage;
    } catch (const std::bad_alloc&) {
        std::cerr << "Не хватило памяти.\n";
    } catch (const std::exception& e) {
        // zef::Error carries a complete Russian sentence; anything else is reported as it is.
        std::cerr << e.what() << '\n';
    } catch (...) {
        std::cerr << "Непредвиденная ошибка.\n";
    }
    return ExitRefused;
}
