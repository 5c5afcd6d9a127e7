#include "cli/Usage.h"

#include "cli/Messages.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>

namespace zefcli {

namespace {

std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

std::string inQuotes(const std::string& word)
{
    return "«" + word + "»";
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An option as the user wrote it, without a value joined to it by "=". A lone "-" names the
// standard streams and is a file name, not an option.
bool isOption(const std::string& word)
{
    return word.size() > 1 && word.front() == '-';
}

std::string optionName(const std::string& word)
{
    return word.substr(0, word.find('='));
}

// The parser leaves what no command or option took to the command it was given to; the first
// such word is the culprit.
std::optional<std::string> strayWord(const CLI::App* app)
{
    const std::vector<std::string> topLevel = app->remaining();
    const std::vector<CLI::App*> commands = app->get_subcommands();
    if (!topLevel.empty()) {
        const std::string& word = topLevel.front();
        if (isOption(word))
            return "неизвестный параметр " + inQuotes(optionName(word));
        if (commands.empty())
            return "неизвестная команда " + inQuotes(word);
        return "лишний аргумент " + inQuotes(word);
    }
    for (const CLI::App* command : commands) {
        const std::vector<std::string> words = command->remaining();
        if (words.empty())
            continue;
        const std::string& word = words.front();
        if (isOption(word))
            return "неизвестный параметр " + inQuotes(optionName(word)) + " у команды " +
                   command->get_name();
        return "лишний аргумент " + inQuotes(word) + " у команды " + command->get_name();
    }
    return std::nullopt;
}

// The parser gives an option that needs a value the next word even when that is another option
// ("--level --cipher n"); the value is then missing, and the option that follows is the proof.
std::optional<std::string> swallowedOption(const CLI::App* command)
{
    for (const CLI::Option* option : command->get_options()) {
        for (const std::string& value : option->results())
            if (isOption(value) && command->get_option_no_throw(optionName(value)) != nullptr)
                return "параметру " + inQuotes(option->get_name()) + " нужно значение";
    }
    return std::nullopt;
}

// The option a parser message starts with ("--level: ...", "--level excludes ...").
std::string leadingName(const std::string& text)
{
    return text.substr(0, text.find_first_of(": "));
}

std::string required(const std::string& text)
{
    if (startsWith(text, "A subcommand") || startsWith(text, "Requires at least"))
        return "не указана команда: hide, extract, info, encode или decode";
    const std::string name = text.substr(0, text.size() - std::string(" is required").size());
    // The one positional argument is the file of "info".
    if (!isOption(name))
        return "не указан файл";
    return "не указан обязательный параметр " + inQuotes(name);
}

std::string mismatch(const std::string& text)
{
    const std::string name = leadingName(text);
    if (endsWith(text, "disallowed flag override"))
        return "параметр " + inQuotes(name) + " не принимает значения";
    if (text.find("At Most") != std::string::npos)
        return "у параметра " + inQuotes(name) + " слишком много значений";
    return "параметру " + inQuotes(name) + " нужно значение";
}

std::string conversion(const std::string& text)
{
    const std::string prefix = "Could not convert: ";
    if (startsWith(text, prefix)) {
        const std::string rest = text.substr(prefix.size());
        const auto equals = rest.find(" = ");
        if (equals != std::string::npos)
            return "недопустимое значение " + inQuotes(rest.substr(equals + 3)) + " параметра " +
                   inQuotes(rest.substr(0, equals));
    }
    return "недопустимое значение параметра " + inQuotes(leadingName(text));
}

// The parser reports in English in a few fixed patterns; each is said here in Russian, with the
// option names and the values the user typed kept as they were given.
std::string inRussian(const CLI::Error& e)
{
    const std::string text = e.what();
    const std::string kind = e.get_name();
    if (kind == "ValidationError") {
        // "--level: <our own check's words>"
        const auto colon = text.find(": ");
        if (colon == std::string::npos)
            return text;
        return "параметр " + inQuotes(text.substr(0, colon)) + ": " + text.substr(colon + 2);
    }
    if (kind == "RequiredError" && (endsWith(text, " is required") || startsWith(text, "A ") ||
                                    startsWith(text, "Requires at least")))
        return required(text);
    if (kind == "ArgumentMismatch")
        return mismatch(text);
    if (kind == "ExcludesError") {
        const auto at = text.find(" excludes ");
        if (at != std::string::npos)
            return "параметры " + inQuotes(text.substr(0, at)) + " и " +
                   inQuotes(text.substr(at + 10)) + " нельзя указывать вместе";
    }
    if (kind == "ConversionError")
        return conversion(text);
    return "аргументы не разобраны";
}

// Characters, not bytes: the help is UTF-8.
std::size_t width(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `words` after `text`, in lines of at most 79 characters that start in the column `indent`;
// `column` is where `text` ends.
std::string flowed(std::string text, std::size_t column, const std::string& words,
                   std::size_t indent)
{
    std::istringstream in(words);
    bool first = true;
    for (std::string word; in >> word; first = false) {
        if (!first && column + 1 + width(word) > 79) {
            text += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            text += ' ';
            ++column;
        }
        text += word;
        column += width(word);
    }
    return text;
}

// "  name   description", the description in lines of at most 79 characters that start in the
// column `indent`; a name too long for its column stands on a line of its own.
std::string entry(const std::string& name, const std::string& description, std::size_t indent)
{
    std::string text = "  " + name;
    std::size_t column = width(text);
    if (column + 1 > indent) {
        text += "\n";
        column = 0;
    }
    text += std::string(indent - column, ' ');
    return flowed(text, indent, description, indent) + "\n";
}

// CLI11's help with Russian headings, aligned and wrapped by characters rather than bytes; an
// option's value is named by its type name, shown as it is.
class RussianFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* option, bool positional) const override
    {
        return entry(make_option_name(option, positional) + make_option_opts(option),
                     make_option_desc(option), get_column_width());
    }
    std::string make_subcommand(const CLI::App* command) const override
    {
        return entry(command->get_display_name(true), command->get_description(),
                     get_column_width());
    }

    RussianFormatter()
    {
        label("Usage", "Использование");
        label("OPTIONS", "ПАРАМЕТРЫ");
        label("SUBCOMMAND", "КОМАНДА");
        label("SUBCOMMANDS", "КОМАНДА");
        label("Positionals", "Аргументы");
        label("REQUIRED", "(обязательный)");
        label("TEXT", "ТЕКСТ");
        label("Excludes", "нельзя вместе с");
        label("Needs", "нужен");
        label("Env", "переменная");
        column_width(26);
    }
};

}  // namespace

void speakRussian(CLI::App& app, const std::string& version)
{
    app.formatter(std::make_shared<RussianFormatter>());
    app.option_defaults()->group("Параметры");
    app.set_help_flag("-h,--help", "показать эту справку и выйти");
    app.set_version_flag("--version", app.get_name() + " " + version, "показать версию и выйти");
    app.failure_message(usageMessage);
}

std::string wrapped(const std::string& paragraph)
{
    return flowed({}, 0, paragraph, 0);
}

std::optional<std::string> missingValue(const CLI::App* app)
{
    for (const CLI::App* command : app->get_subcommands())
        if (auto cause = swallowedOption(command))
            return cause;
    return std::nullopt;
}

std::string usageText(const std::string& cause)
{
    const std::string end = endsWith(cause, ".") ? "" : ".";
    return prefixed("Ошибка в командной строке: " + cause + end +
                    "\nСправка: zef-cli --help, zef-cli КОМАНДА --help");
}

std::string usageMessage(const CLI::App* app, const CLI::Error& e)
{
    std::optional<std::string> cause = missingValue(app);
    if (!cause)
        cause = strayWord(app);
    return usageText(cause.value_or(inRussian(e)));
}

CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->group("Команды");
    // A command takes its help flag over from the tool before the tool's group names, so it is
    // set again to stand under the same heading as the other options.
    command->set_help_flag("-h,--help", "показать эту справку и выйти");
    return command;
}

CLI::Validator oneOf(const std::vector<std::string>& codes)
{
    return CLI::Validator(
        [codes](std::string& value) -> std::string {
            if (std::find(codes.begin(), codes.end(), value) != codes.end())
                return {};
            return "недопустимое значение " + inQuotes(value) +
                   ", допустимы: " + joined(codes, ", ");
        },
        "");
}

}  // namespace zefcli
