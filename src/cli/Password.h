#pragma once

#include <optional>
#include <string>

namespace zefcli {

// Where a command's password may come from.
struct PasswordOptions {
    std::optional<std::string> value;  // --password: seen by every local user in the process list
    std::optional<std::string> file;   // --password-file: its first line; "-" is standard input
};

// The password, taken from the first of: --password, --password-file, the ZEF_PASSWORD
// environment variable, a question on the terminal without echo (asked twice when `confirm`, as a
// typing mistake there would lock the file away). Throws UsageError when there is no source at
// all, zef::Refusal when the two answers differ and zef::FileError when the file cannot be read.
std::string obtainPassword(const PasswordOptions& options, bool confirm);

}  // namespace zefcli
