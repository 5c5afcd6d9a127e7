// zef-cli: hides a text file in a BMP picture and takes it out again, as the program's run window
// does, from the command line.

#include "cli/Commands.h"
#include "core/Errors.h"
#include "core/Process.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <new>
#include <optional>

namespace {

using namespace zefcli;

const std::vector<std::string> levels = {"e", "m", "h"};
const std::vector<std::string> ciphers = {"w", "c", "v", "n", "x"};

constexpr const char* levelHelp = "уровень: e Легко, m Средне, h Сложно";
constexpr const char* cipherHelp =
    "шифр: w Волновой, c Цезарь, v Виженер, n *Пустой*, x Надёжный (пароль не хранится, файл "
    "зашифрован и проверяется при извлечении)";
constexpr const char* extractLevelHelp =
    "уровень: e Легко, m Средне, h Сложно; если указан, сверяется с заголовком стегофайла";
constexpr const char* extractCipherHelp =
    "шифр: w Волновой, c Цезарь, v Виженер, n *Пустой*, x Надёжный; для первых четырёх, если "
    "указан, сверяется с заголовком стегофайла. Файл, спрятанный шифром x, находится и без него";
constexpr const char* passwordHelp =
    "пароль, от 1 до 10 символов (для шифра x — до 1024) (начинающийся с «-» пишите так: "
    "--password=-abc). Его видят "
    "другие пользователи в списке процессов, и он остаётся в истории команд: надёжнее "
    "--password-file или ZEF_PASSWORD";
constexpr const char* cipherPasswordHelp =
    "пароль для шифров c и v (от 1 до 10 символов) и x (до 1024 символов); шифрам w и n не нужен. "
    "Его видят другие "
    "пользователи в списке процессов: надёжнее --password-file или ZEF_PASSWORD";
constexpr const char* passwordFileHelp =
    "прочитать пароль из первой строки файла («-» — из стандартного ввода)";
constexpr const char* footer =
    "Пароль берётся из --password, из --password-file, из переменной окружения ZEF_PASSWORD, а "
    "без них спрашивается в терминале без отображения (при шифровании дважды).\n"
    "Стегофайл шифров w, c, v и n хранит пароль в своём заголовке открытым текстом: кто получит "
    "стегофайл, сможет его прочитать. Шифр x пароль не хранит, а файл шифрует и при извлечении "
    "проверяет; не прячьте в одно изображение дважды и не берите изображения, опубликованные "
    "где-то ещё. Для шифра x --force также принимает предупреждение о неподходящем "
    "изображении.";

std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

// The parser's own check words its refusal in English; this one speaks the program's language.
CLI::Validator oneOf(const std::vector<std::string>& codes)
{
    return CLI::Validator(
        [codes](std::string& value) -> std::string {
            if (std::find(codes.begin(), codes.end(), value) != codes.end())
                return {};
            return "значения «" + value + "» нет, допустимы: " + joined(codes, ", ");
        },
        "{" + joined(codes, ",") + "}");
}

// CLI11 keeps a character option as its first letter; the checks below admit one-letter codes
// only, so nothing is lost.
CLI::Option* addCode(CLI::App* app, const std::string& name, char& code,
                     const std::vector<std::string>& codes, const char* help)
{
    return app
        ->add_option_function<std::string>(
            name, [&code](const std::string& value) { code = value.front(); }, help)
        ->required()
        ->check(oneOf(codes));
}

CLI::Option* addOptionalCode(CLI::App* app, const std::string& name, std::optional<char>& code,
                             const std::vector<std::string>& codes, const char* help)
{
    return app
        ->add_option_function<std::string>(
            name, [&code](const std::string& value) { code = value.front(); }, help)
        ->check(oneOf(codes));
}

void addPassword(CLI::App* app, PasswordOptions& password, const char* help)
{
    CLI::Option* value = app->add_option_function<std::string>(
        "--password", [&password](const std::string& text) { password.value = text; }, help);
    CLI::Option* file = app->add_option_function<std::string>(
        "--password-file", [&password](const std::string& path) { password.file = path; },
        passwordFileHelp);
    value->excludes(file);
}

void addCommon(CLI::App* app, bool& force, bool& progress)
{
    app->add_flag("--force", force, "заменить существующий выходной файл");
    app->add_flag("--progress", progress, "показывать ход работы в стандартном потоке ошибок");
}

// What follows `prefix` in `text`, or nothing when `text` does not start with it.
std::optional<std::string> after(const std::string& text, const std::string& prefix)
{
    if (text.rfind(prefix, 0) != 0)
        return std::nullopt;
    return text.substr(prefix.size());
}

// The option a parser message starts with ("--level: ...").
std::string leadingName(const std::string& text)
{
    return text.substr(0, text.find_first_of(": "));
}

// The parser reports in English; its messages follow a few fixed patterns, each said here in
// Russian. Values the user typed and option names are kept as they were given.
std::string inRussian(const CLI::Error& e)
{
    const std::string text = e.what();
    const std::string kind = e.get_name();
    if (kind == "ValidationError")
        return text;  // our own checks word these
    if (kind == "RequiredError") {
        if (text.rfind("A subcommand", 0) == 0 || text.rfind("Requires at least", 0) == 0)
            return "не указана команда: hide, extract, info, encode или decode";
        const std::string suffix = " is required";
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string name = text.substr(0, text.size() - suffix.size());
            // The one positional argument is the picture of "info".
            return name.rfind("-", 0) == 0 ? "не указан обязательный параметр " + name
                                           : std::string("не указан файл изображения");
        }
    }
    if (kind == "ExtrasError") {
        for (const char* prefix : {"The following arguments were not expected: ",
                                   "The following argument was not expected: "})
            if (auto rest = after(text, prefix))
                return "лишние или неизвестные аргументы: " + *rest;
    }
    if (kind == "ArgumentMismatch")
        return "у параметра " + leadingName(text) + " нет значения или их слишком много";
    if (kind == "ExcludesError") {
        const auto at = text.find(" excludes ");
        if (at != std::string::npos)
            return text.substr(0, at) + " и " + text.substr(at + 10) + " нельзя указывать вместе";
    }
    if (kind == "ConversionError") {
        if (auto rest = after(text, "Could not convert: "))
            return "недопустимое значение: " + *rest;
        return "недопустимое значение параметра " + leadingName(text);
    }
    return "аргументы не разобраны";
}

std::string usageMessage(const CLI::App*, const CLI::Error& e)
{
    return "Ошибка в командной строке: " + inRussian(e) +
           ".\nСправка: zef-cli --help, zef-cli КОМАНДА --help\n";
}

int run(int argc, char** argv)
{
    CLI::App app{"ЗЭФ: прячет текстовый файл в BMP-изображении и извлекает его.", "zef-cli"};
    app.require_subcommand(1);
    app.failure_message(usageMessage);
    app.footer(footer);
    app.set_help_flag("-h,--help", "показать эту справку и выйти");

    HideOptions hideOptions;
    CLI::App* hideCmd = app.add_subcommand("hide", "спрятать файл в контейнере");
    hideCmd
        ->add_option("--container", hideOptions.container,
                     "контейнер: картинка BMP или PNG, звук WAV (в PNG и WAV — только шифр x)")
        ->required();
    hideCmd->add_option("--file", hideOptions.file, "файл, который нужно спрятать")->required();
    hideCmd->add_option("--output", hideOptions.output, "стегофайл, который будет создан")
        ->required();
    addCode(hideCmd, "--level", hideOptions.level, levels, levelHelp);
    addCode(hideCmd, "--cipher", hideOptions.cipher, ciphers, cipherHelp);
    addPassword(hideCmd, hideOptions.password, passwordHelp);
    addCommon(hideCmd, hideOptions.force, hideOptions.progress);

    ExtractOptions extractOptions;
    CLI::App* extractCmd = app.add_subcommand("extract", "извлечь файл из стегофайла");
    extractCmd->add_option("--stego", extractOptions.stego, "стегофайл")->required();
    extractCmd->add_option_function<std::string>(
        "--output", [&](const std::string& value) { extractOptions.output = value; },
        "куда сохранить файл (по умолчанию: имя из стегофайла и «.txt» в текущей папке)");
    addOptionalCode(extractCmd, "--level", extractOptions.level, levels, extractLevelHelp);
    addOptionalCode(extractCmd, "--cipher", extractOptions.cipher, ciphers, extractCipherHelp);
    addPassword(extractCmd, extractOptions.password, passwordHelp);
    addCommon(extractCmd, extractOptions.force, extractOptions.progress);

    std::string infoPath;
    PasswordOptions infoPassword;
    CLI::App* infoCmd =
        app.add_subcommand("info", "заголовок стегофайла и вместимость изображения");
    infoCmd->add_option("file", infoPath, "контейнер или стегофайл (BMP, PNG, WAV)")->required();
    addPassword(infoCmd, infoPassword,
                "пароль файла, спрятанного шифром x: с ним показываются имя и размер файла "
                "(ZEF_PASSWORD здесь не читается)");

    CipherOptions encodeOptions, decodeOptions;
    decodeOptions.encode = false;
    CLI::App* encodeCmd = app.add_subcommand("encode", "зашифровать файл");
    CLI::App* decodeCmd = app.add_subcommand("decode", "расшифровать файл");
    for (auto [cmd, options] :
         {std::pair{encodeCmd, &encodeOptions}, {decodeCmd, &decodeOptions}}) {
        addCode(cmd, "--cipher", options->cipher, ciphers, cipherHelp);
        addPassword(cmd, options->password, cipherPasswordHelp);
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
        return info(infoPath, infoPassword);
    if (encodeCmd->parsed())
        return cipherFile(encodeOptions);
    return cipherFile(decodeOptions);
}

}  // namespace

int main(int argc, char** argv)
{
    zef::keepMemoryPrivate();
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
