// zef-cli: hides a file in a BMP, PNG or JPEG picture or a WAV sound and takes it out again, as the
// program's run window does, from the command line.

#include "cli/Main.h"
#include "cli/CommandLinePasswords.h"
#include "cli/Commands.h"
#include "cli/Messages.h"
#include "cli/Streams.h"
#include "cli/Usage.h"
#include "core/Errors.h"
#include "core/Process.h"
#include "core/SystemErrors.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <iostream>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zefcli;

// Accepted by hide and extract for --level. addCode and addOptionalCode use the list twice, for
// the check and for the help, where it shows as "e|m|h". Each code must stay one character long,
// since only the first character of a value is kept.
const std::vector<std::string> levels = {"e", "m", "h"};
// Shared by hide, extract, encode and decode. A code added here is accepted by the parser at once,
// but the help texts below spell the codes out by hand and have to be changed with it.
const std::vector<std::string> ciphers = {"w", "c", "v", "n", "x"};

constexpr const char* levelHelp =
    "уровень: e — Легко (байты подряд), m — Средне (равномерно по изображению), h — Сложно "
    "(равномерно разнесёнными блоками)";
constexpr const char* hideCipherHelp =
    "шифр: w — Волновой (добавляет 2 байта ключа), c — Цезарь, v — Виженер, n — *Пустой* (без "
    "шифрования), x — Надёжный (пароль не хранится, файл зашифрован и проверяется при "
    "извлечении). Пароль нужен при любом шифре: w и n им не шифруют, но, как c и v, записывают "
    "его в заголовок стегофайла, и извлечение его сверяет";
constexpr const char* cipherHelp =
    "шифр: w — Волновой (без пароля, добавляет 2 байта ключа), c — Цезарь, v — Виженер, "
    "n — *Пустой* (без шифрования и без пароля), x — Надёжный (ключ из пароля, файл "
    "проверяется при расшифровке)";
constexpr const char* extractLevelHelp =
    "уровень: e Легко, m Средне, h Сложно; если указан, сверяется с заголовком стегофайла";
constexpr const char* extractCipherHelp =
    "шифр: w Волновой, c Цезарь, v Виженер, n *Пустой*, x Надёжный; для первых четырёх, если "
    "указан, сверяется с заголовком стегофайла. Файл, спрятанный шифром x, находится и без него";
constexpr const char* passwordHelp =
    "пароль, нужен при любом шифре: от 1 до 10 символов (для шифра x — до 1024) (начинающийся "
    "с «-» пишите так: --password=-abc). Его видят "
    "другие пользователи в списке процессов, и он остаётся в истории команд: надёжнее "
    "--password-file или ZEF_PASSWORD";
constexpr const char* cipherPasswordHelp =
    "пароль для шифров c и v (от 1 до 10 символов) и x (до 1024 символов); шифрам w и n не нужен. "
    "Его видят другие "
    "пользователи в списке процессов: надёжнее --password-file или ZEF_PASSWORD";
constexpr const char* passwordFileHelp =
    "прочитать пароль из первой строки файла («-» — из стандартного ввода)";

// The parts of the help that several commands share.
constexpr const char* passwordSources =
    "Пароль берётся из первого, что задано: --password, --password-file, переменная окружения "
    "ZEF_PASSWORD; без них он спрашивается в терминале без отображения (при прятании и "
    "шифровании дважды).";
constexpr const char* outputs =
    "Существующий выходной файл заменяется только с --force и сохраняет свои права доступа. "
    "Выходной файл появляется только готовым: прерванная команда не оставляет ничего. «-» "
    "вместо файла — стандартный ввод или вывод, читаемый и записываемый с того места, где он "
    "стоит.";
constexpr const char* progressAndQuiet =
    "Ход работы показывается сам, когда стандартный поток ошибок — терминал (с --progress — и "
    "в канал), и никогда не пишется в файл; -q убирает его и строку об успехе.";
constexpr const char* exitCodes =
    "Коды завершения: 0 — успешно; 1 — отказ или ошибка файла (сообщение в стандартном потоке "
    "ошибок); 2 — неверная командная строка; команда, прерванная сигналом, завершается этим "
    "сигналом (130 при Ctrl+C). Если читающая сторона канала или сокета ушла, команда "
    "говорит об этом и завершается сигналом SIGPIPE (141), как её соседи по конвейеру, а если "
    "SIGPIPE ей велено пропускать — с кодом 1.";
// Shown in the help of the tool and of hide.
constexpr const char* protectedCipher =
    "Стегофайл шифров w, c, v и n хранит пароль в своём заголовке открытым текстом. Шифр x "
    "пароль не хранит, а файл шифрует и при извлечении проверяет; не прячьте в одно изображение "
    "дважды и не берите изображения, опубликованные где-то ещё. Для шифра x --force также "
    "принимает предупреждение о неподходящем изображении.";

// Paragraphs of text, wrapped; an example (a paragraph starting "Пример:") keeps its lines.
std::string paragraphs(std::initializer_list<std::string> parts)
{
    // Parts are parted by one empty line. wrapped splits its text into words, so a line break
    // inside an ordinary part is lost; that is why an example, one command to a line, has to pass
    // round it.
    std::string text;
    for (const std::string& part : parts)
        text +=
            (text.empty() ? "" : "\n\n") + (part.rfind("Пример:", 0) == 0 ? part : wrapped(part));
    return text;
}

// The block starts with the same "Пример:" that paragraphs looks for; if one of the two changes
// alone, the commands are run together into wrapped prose. Each command goes on its own line, four
// spaces in.
std::string example(std::initializer_list<const char*> lines)
{
    std::string text = "Пример:";
    for (const char* line : lines)
        text += std::string("\n    ") + line;
    return text;
}

// CLI11 keeps a character option as its first letter; the checks below admit one-letter codes
// only, so nothing is lost.
CLI::Option* addCode(CLI::App* app, const std::string& name, char& code,
                     const std::vector<std::string>& codes, const char* help)
{
    // The codes joined for the help: {"e", "m", "h"} becomes "e|m|h".
    std::string shown;
    for (const std::string& c : codes)
        shown += (shown.empty() ? "" : "|") + c;
    // The parser runs the check before the callback, so front() is reached only with a value from
    // `codes`, and an empty value is refused first. The callback writes through a reference while
    // the command line is parsed, so `code` must still be alive then.
    return app
        ->add_option_function<std::string>(
            name, [&code](const std::string& value) { code = value.front(); }, help)
        ->required()
        ->type_name(shown)
        ->check(oneOf(codes));
}

// `path` is bound by reference and filled during the parse; the option is returned so that the
// caller can add required(). A "-" is stored as typed and replaced later by resolveStreams.
CLI::Option* addFile(CLI::App* app, const std::string& name, std::string& path, const char* help)
{
    return app->add_option(name, path, help)->type_name("ФАЙЛ");
}

// Like addCode, but not required: `code` stays empty when the option is not given, which lets
// extract tell "not given" from a code to compare.
CLI::Option* addOptionalCode(CLI::App* app, const std::string& name, std::optional<char>& code,
                             const std::vector<std::string>& codes, const char* help)
{
    std::string shown;
    for (const std::string& c : codes)
        shown += (shown.empty() ? "" : "|") + c;
    return app
        ->add_option_function<std::string>(
            name, [&code](const std::string& value) { code = value.front(); }, help)
        ->type_name(shown)
        ->check(oneOf(codes));
}

// Both options use callbacks because their targets are optional: an option not given leaves its
// field empty. `password` and `given` are captured by reference and must outlive the parse; run
// owns the first and Main the second.
void addPassword(CLI::App* app, PasswordOptions& password, const char* help,
                 CommandLinePasswords& given)
{
    // The text goes through given.take, and its result is what is stored, not the parser's string.
    CLI::Option* value =
        app->add_option_function<std::string>(
               "--password",
               [&password, &given](const std::string& text) { password.value = given.take(text); },
               help)
            ->type_name("ПАРОЛЬ");
    // A "-" stays in the options as it is: resolveStreams only counts it among the readers of
    // standard input and does not replace it.
    CLI::Option* file =
        app->add_option_function<std::string>(
               "--password-file", [&password](const std::string& path) { password.file = path; },
               passwordFileHelp)
            ->type_name("ФАЙЛ");
    // Giving both is a parse error, which usageMessage words as two parameters that cannot be
    // given together.
    value->excludes(file);
}

// For the commands that write a file: hide, extract, encode and decode. info has none of these
// flags.
void addCommon(CLI::App* app, bool& force, bool& progress)
{
    app->add_flag("--force", force, "заменить существующий выходной файл");
    app->add_flag("--progress", progress,
                  "показывать ход работы и тогда, когда стандартный поток ошибок — не терминал "
                  "(в файл он не пишется никогда)");
    // Quiet has no field in the options: the callback sets it during the parse, and showProgress
    // asks quiet() afterwards, so it must not be called before the parse.
    app->add_flag_callback(
        "-q,--quiet", [] { setQuiet(true); },
        "не показывать ни хода работы, ни строки об успехе: только ошибки");
}

// A bar by itself on a terminal; on a pipe only when asked for, as a program reading it may
// want it; never into a regular file, where a line drawn again and again would only be a long
// mess, nor with --quiet.
bool showProgress(bool asked)
{
    // Quiet comes first, so -q wins over --progress when both are given.
    if (quiet())
        return false;
    // Tested before `asked`, so that --progress cannot override it: with "2>log" there is no bar
    // even when it was asked for. If fstat fails, the decision is left to the line below.
    struct stat status {};
    if (::fstat(STDERR_FILENO, &status) == 0 && S_ISREG(status.st_mode))
        return false;
    return asked || ::isatty(STDERR_FILENO) == 1;
}

// --name is recorded in the stego file as the hidden file's name, so it must be one.
void refuseBadName(const std::optional<std::string>& name)
{
    // Without --name there is nothing to check here; for a file from standard input resolveStreams
    // puts in the fixed name later.
    if (!name)
        return;
    // Only whole names "." and ".." are refused, so "a..b" passes, while "a/b" and an empty name
    // do not.
    if (name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos)
        throw UsageError("параметр «--name»: «" + *name +
                         "» — не имя файла (нужно непустое имя без «/»)");
}

// Declares the commands, parses the arguments, then resolves the streams and runs the one command
// given, returning its exit status. The parser writes straight into the option structures below,
// so they have to live in this function until the parse is over. Errors found after the parse are
// thrown for Main to report.
int run(int argc, char** argv, CommandLinePasswords& passwords)
{
    CLI::App app{
        "ЗЭФ: прячет файл в картинке BMP, PNG или JPEG либо в звуке WAV и извлекает его обратно.",
        "zef-cli"};
    speakRussian(app, ZEF_VERSION);
    // Exactly one command: none at all is a parse error, and the choice of command at the end
    // relies on one having been parsed.
    app.require_subcommand(1);
    app.footer(paragraphs(
        {"Уровни (--level): e — Легко, m — Средне, h — Сложно. Шифры (--cipher): w — Волновой, "
         "c — Цезарь, v — Виженер, n — *Пустой*, x — Надёжный.",
         passwordSources, protectedCipher, exitCodes,
         example({"zef-cli hide --container фото.bmp --file письмо.txt --output стего.bmp "
                  "--level m --cipher v --password-file пароль.txt",
                  "zef-cli info стего.bmp",
                  "zef-cli extract --stego стего.bmp --level m --cipher v --password-file "
                  "пароль.txt"}),
         "Подробно о каждой команде: zef-cli КОМАНДА --help."}));

    HideOptions hideOptions;
    CLI::App* hideCmd = addCommand(
        app, "hide",
        "спрятать файл в контейнере: создаётся стегофайл, та же картинка с файлом внутри");
    addFile(hideCmd, "--container", hideOptions.container,
            "контейнер: картинка BMP, PNG или JPEG, звук WAV (в PNG, JPEG и WAV — только шифр x)")
        ->required();
    addFile(hideCmd, "--file", hideOptions.file, "файл, который нужно спрятать")->required();
    // A callback rather than a bound string, since the name is optional: resolveStreams must see
    // whether one was given before it falls back to "stdin".
    hideCmd
        ->add_option_function<std::string>(
            "--name", [&](const std::string& value) { hideOptions.name = value; },
            "имя, под которым файл записывается в стегофайл (по умолчанию — его собственное; "
            "для стандартного ввода — «stdin», при извлечении шифров w, c, v и n — «stdin.txt»)")
        ->type_name("ИМЯ");
    addFile(hideCmd, "--output", hideOptions.output, "стегофайл, который будет создан")->required();
    addCode(hideCmd, "--level", hideOptions.level, levels, levelHelp);
    addCode(hideCmd, "--cipher", hideOptions.cipher, ciphers, hideCipherHelp);
    addPassword(hideCmd, hideOptions.password, passwordHelp, passwords);
    addCommon(hideCmd, hideOptions.force, hideOptions.progress);
    hideCmd->footer(paragraphs(
        {"Файл помещается, если не больше вместимости уровня, которую показывает zef-cli info "
         "(шифр w добавляет к файлу 2 байта).",
         passwordSources, protectedCipher, outputs, progressAndQuiet, exitCodes,
         example({"zef-cli hide --container фото.bmp --file письмо.txt --output стего.bmp "
                  "--level h --cipher c --password-file пароль.txt",
                  "tar c папка | zef-cli hide --container фото.png --file - --name папка.tar "
                  "--output стего.png --level m --cipher x"})}));

    ExtractOptions extractOptions;
    CLI::App* extractCmd =
        addCommand(app, "extract",
                   "извлечь файл из стегофайла; уровень, шифр и пароль должны совпасть с "
                   "записанными в нём");
    addFile(extractCmd, "--stego", extractOptions.stego, "стегофайл")->required();
    // Left empty when not given; resolveStreams looks for "-" only in an output that is set.
    extractCmd
        ->add_option_function<std::string>(
            "--output", [&](const std::string& value) { extractOptions.output = value; },
            "куда сохранить файл (по умолчанию: имя из стегофайла и «.txt» в текущей папке)")
        ->type_name("ФАЙЛ");
    addOptionalCode(extractCmd, "--level", extractOptions.level, levels, extractLevelHelp);
    addOptionalCode(extractCmd, "--cipher", extractOptions.cipher, ciphers, extractCipherHelp);
    addPassword(extractCmd, extractOptions.password, passwordHelp, passwords);
    addCommon(extractCmd, extractOptions.force, extractOptions.progress);
    extractCmd->footer(paragraphs(
        {"Если уровень, шифр или пароль не совпадают с записанными в стегофайле, каждое "
         "несовпадение называется, и ничего не создаётся.",
         passwordSources, outputs, progressAndQuiet, exitCodes,
         example({"zef-cli extract --stego стего.bmp --level h --cipher c --password-file "
                  "пароль.txt --output письмо.txt"})}));

    std::string infoPath;
    bool infoJson = false;
    PasswordOptions infoPassword;
    CLI::App* infoCmd = addCommand(app, "info", "заголовок стегофайла и вместимость изображения");
    // The one positional argument, as its name has no leading dash. The message for a missing file
    // depends on that: a required name that does not look like an option is reported as "не указан
    // файл". The empty type name keeps a second label out of the help.
    infoCmd
        ->add_option("ФАЙЛ", infoPath,
                     "контейнер или стегофайл: BMP, PNG, JPEG, WAV («-» — стандартный ввод)")
        ->required()
        ->type_name("");
    infoCmd->add_flag("--json", infoJson,
                      "вывести то же одной строкой JSON для сценариев (схема описана в README)");
    addPassword(infoCmd, infoPassword,
                "пароль файла, спрятанного шифром x: с ним показываются имя и размер файла "
                "(ZEF_PASSWORD здесь не читается)",
                passwords);
    infoCmd->footer(paragraphs(
        {"Для стегофайла выводит его заголовок: уровень, шифр, пароль звёздочками, имя и размер "
         "спрятанного файла. Для любого изображения — вместимость каждого уровня: наибольший "
         "файл, который примет hide (шифр w добавляет к файлу 2 байта).",
         "С --json: {\"kind\": \"bmp\", \"capacity\": {\"e\": N, \"m\": N, \"h\": N}}, для "
         "стегофайла ещё \"format\": 1, \"level\", \"cipher\", \"name\", \"size\"; с паролем "
         "файла, спрятанного шифром x, — \"format\": 2, \"name\", \"size\". Пароля там нет.",
         exitCodes, example({"zef-cli info стего.bmp", "zef-cli info --json фото.bmp"})}));

    CipherOptions encodeOptions, decodeOptions;
    // Both commands end in cipherFile, and this flag is what tells it the direction.
    decodeOptions.encode = false;
    CLI::App* encodeCmd = addCommand(app, "encode", "зашифровать файл одним из шифров");
    CLI::App* decodeCmd = addCommand(app, "decode", "расшифровать файл, зашифрованный encode");
    // The pairs hold pointers so that the options are bound to encodeOptions and decodeOptions
    // themselves; structures copied into the pairs would be gone after the loop, and the parser
    // would write into dead memory.
    for (auto [cmd, options] :
         {std::pair{encodeCmd, &encodeOptions}, {decodeCmd, &decodeOptions}}) {
        addCode(cmd, "--cipher", options->cipher, ciphers, cipherHelp);
        addPassword(cmd, options->password, cipherPasswordHelp, passwords);
        addFile(cmd, "--input", options->input, "исходный файл")->required();
        addFile(cmd, "--output", options->output, "файл результата")->required();
        addCommon(cmd, options->force, options->progress);
    }
    encodeCmd->footer(
        paragraphs({passwordSources, outputs, progressAndQuiet, exitCodes,
                    example({"zef-cli encode --cipher v --input письмо.txt --output письмо.шифр "
                             "--password-file пароль.txt"})}));
    decodeCmd->footer(
        paragraphs({passwordSources, outputs, progressAndQuiet, exitCodes,
                    example({"zef-cli decode --cipher v --input письмо.шифр --output письмо.txt "
                             "--password-file пароль.txt"})}));

    try {
        // CLI11 reports --help and --version by an exception as well, so the handler below also
        // serves runs that are not errors.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help, the version or the text from usageMessage. Its result is 0 for
        // help and version; CLI11's various error codes are all turned into the one documented for
        // a wrong command line.
        const int status = app.exit(e);
        return status == 0 ? ExitOk : ExitUsage;
    }
    // "--output --force" parses without complaint: the output is then a file named "--force" and
    // the flag is not set. It is stopped here, before a stream is read or a command starts.
    if (auto cause = missingValue(&app))
        throw UsageError(*cause);

    if (hideCmd->parsed()) {
        // Checked before resolveStreams, so that a bad name is refused without first reading a
        // pipe to its end.
        refuseBadName(hideOptions.name);
        resolveStreams(hideOptions);
        // Until here the field means "asked for by --progress"; from here on it means "show the
        // bar".
        hideOptions.progress = showProgress(hideOptions.progress);
        return hide(hideOptions);
    }
    if (extractCmd->parsed()) {
        resolveStreams(extractOptions);
        extractOptions.progress = showProgress(extractOptions.progress);
        return extract(extractOptions);
    }
    if (infoCmd->parsed()) {
        // Comes before the input is resolved, so that a pipe is not read through for a report that
        // has nowhere to go. Without it the report would vanish into /dev/null, which
        // guardStandardDescriptors opens in place of a closed output, and the command would seem
        // to succeed.
        checkReportOutput();
        resolveStreams(infoPath, infoPassword);
        return info(infoPath, infoJson, infoPassword);
    }
    // The parse guarantees one command, and the other three are ruled out by now, so if it is not
    // encode it is decode.
    CipherOptions& cipherOptions = encodeCmd->parsed() ? encodeOptions : decodeOptions;
    resolveStreams(cipherOptions);
    cipherOptions.progress = showProgress(cipherOptions.progress);
    return cipherFile(cipherOptions);
}

// What the report (info) wrote to standard output must have reached it, or the command failed.
void flushReport()
{
    // Buffered text may meet its error only now, when it is really written, so the state of the
    // stream is tested after the flush. A stream that failed earlier stays failed and is caught by
    // the same test.
    std::cout.flush();
    if (std::cout)
        return;
    // Kept before the message is built, since the calls that build it may change errno.
    const int err = errno;
    const std::string message =
        "Не удалось записать отчёт в стандартный вывод: " + zef::systemErrorText(err) + ".";
    // A reader that has gone is told apart from a file error, such as a full disk, because Main
    // ends the two differently: by SIGPIPE or with ExitRefused.
    if (err == EPIPE)
        throw zef::BrokenPipe(message);
    throw zef::FileError(message);
}

// A reader gone from an output ends the tool as SIGPIPE ends its peers in a pipeline (the shell
// then tells nothing and stops the pipeline), once the message is out; but a caller that ignores
// the signal wants the error instead, and gets it.
bool sigpipeIgnoredByCaller = false;

// With the signal ignored, a write to a pipe without a reader fails with EPIPE instead of killing
// the process, which leaves time to print a message.
void takeOverSigpipe()
{
    // The caller's setting has to be read before SIG_IGN is set below; afterwards the tool would
    // see its own.
    struct sigaction previous {};
    ::sigaction(SIGPIPE, nullptr, &previous);
    // With SA_SIGINFO the handler is in sa_sigaction, which may share its storage with sa_handler,
    // so sa_handler is compared only when the flag is clear.
    sigpipeIgnoredByCaller = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN;
    ::signal(SIGPIPE, SIG_IGN);
}

// Called after the message is out, as it does not return. The default action is restored before
// the raise, because an ignored signal would do nothing.
[[noreturn]] void endAsSigpipeWould()
{
    if (sigpipeIgnoredByCaller)
        std::exit(ExitRefused);
    ::signal(SIGPIPE, SIG_DFL);
    ::raise(SIGPIPE);
    // Reached when the raise did not end the process, for example because the caller left SIGPIPE
    // blocked.
    std::exit(ExitRefused);
}

}  // namespace

// The outermost layer: prepares the process, runs the command and turns whatever is thrown into a
// message and an exit code. The three calls before the try come first because the rest relies on
// them: descriptors 0 to 2 must be taken before a file is opened, and SIGPIPE ignored before
// anything is written.
int zefcli::Main(int argc, char** argv)
{
    zef::keepMemoryPrivate();
    guardStandardDescriptors();
    takeOverSigpipe();
    try {
        // Made before run, as the parser's --password callback calls it, and inside the try, so
        // that a failure here is reported like the others.
        CommandLinePasswords passwords(argc, argv);
        const int status = run(argc, argv, passwords);
        // Before the status is returned: a report that could not be written throws, and a command
        // that returned ExitOk still ends as a failure.
        flushReport();
        // Standard input is moved to its end only after success, and only if it is a regular file
        // that was read in place.
        if (status == ExitOk)
            finishStreams();
        return status;
    } catch (const UsageError& e) {
        // usageText has already put the prefix on, so the text goes out directly.
        std::cerr << usageText(e.what());
        return ExitUsage;
    } catch (const zef::BrokenPipe& e) {
        // The message must come first: the next call ends the process.
        tell(e.what());
        endAsSigpipeWould();
    } catch (const std::bad_alloc&) {
        // Has its own handler ahead of std::exception, whose what() would give the library's
        // wording here instead of a sentence for the user.
        tell("Не хватило памяти.");
    } catch (const std::exception& e) {
        // zef::Error carries a complete Russian sentence; anything else is reported as it is.
        tell(e.what());
    } catch (...) {
        // For anything thrown that is not a std::exception and so has no text to show.
        tell("Непредвиденная ошибка.");
    }
    // Shared by the handlers that only print a message; the others return or end the process
    // themselves.
    return ExitRefused;
}
