#pragma once

// The command line's own language: help in Russian throughout, and usage errors that name the
// word the user got wrong.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zefcli {

// Makes `app` speak Russian: the headings of its help, its help and version flags and its usage
// errors. Call before adding commands and options, which take these over from it.
void speakRussian(CLI::App& app, const std::string& version);

// The usage error for `e` met while parsing `app`: the first argument no command or option took
// comes first, as it is nearly always the cause of what the parser then reports.
std::string usageMessage(const CLI::App* app, const CLI::Error& e);

// An option given another option as its value ("--output --force"): the parser takes it, the user
// meant none. Checked after a parse that succeeded, too.
std::optional<std::string> missingValue(const CLI::App* app);

// The two lines of a usage error on standard error, for `cause`.
std::string usageText(const std::string& cause);

// A paragraph of the help in lines of at most 79 characters, for a terminal of 80.
std::string wrapped(const std::string& paragraph);

// A command of the tool, listed under the tool's heading of commands.
CLI::App* addCommand(CLI::App& app, const std::string& name, const std::string& description);

// One-letter codes of --level and --cipher, with the refusal of any other value in Russian.
CLI::Validator oneOf(const std::vector<std::string>& codes);

}  // namespace zefcli
