#pragma once

#include "core/Secret.h"

#include <optional>
#include <string>

namespace zefcli {

// Where a command's password may come from.
struct PasswordOptions {
    // --password: seen by every local user in the process list. Taken out of the arguments before
    // the parser copies them (CommandLinePasswords).
    std::optional<zef::Secret> value;
    std::optional<std::string> file;  // --password-file: its first line; "-" is standard input
};

// The password, taken from the first of: --password, --password-file, the ZEF_PASSWORD
// environment variable, a question on the terminal without echo (asked twice when `confirm`, as a
// typing mistake there would lock the file away). It passes through no std::string on the way:
// the file and the terminal are read into locked memory, and the environment's copy is wiped
// where it stands once it is read. Throws UsageError when there is no source at all,
// zef::Refusal when the two answers differ and zef::FileError when the file cannot be read.
zef::Secret obtainPassword(const PasswordOptions& options, bool confirm);
// The same in two steps, for a command that checks what it can before it asks: the password from
// a source that needs no question, or nothing; then the question on the terminal.
std::optional<zef::Secret> passwordWithoutAsking(const PasswordOptions& options);
zef::Secret askPassword(bool confirm);

}  // namespace zefcli
