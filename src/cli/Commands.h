#pragma once

#include "cli/Password.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace zefcli {

enum ExitStatus { ExitOk = 0, ExitRefused = 1, ExitUsage = 2 };

// Arguments that parse but do not make a command, found after parsing.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HideOptions {
    std::string container, file, output;
    std::optional<std::string> name;  // --name: recorded instead of the file's own name
    char level = 'e', cipher = 'w';
    PasswordOptions password;
    bool force = false, progress = false;
};

struct ExtractOptions {
    std::string stego;
    std::optional<std::string> output;
    // The first format's level and cipher, checked against its header when given; the protected
    // format records neither.
    std::optional<char> level, cipher;
    PasswordOptions password;
    bool force = false, progress = false;
};

struct CipherOptions {
    bool encode = true;
    char cipher = 'w';
    PasswordOptions password;
    std::string input, output;
    bool force = false, progress = false;
};

// Each command writes its data (info's report) to standard output and its messages and refusals
// to standard error, so that a pipe carries only the data, and
// returns the exit status; engine failures arrive as zef::Error, wrong usage as UsageError.
int hide(const HideOptions& options);
int extract(const ExtractOptions& options);
// With `json`, one line in the form README documents instead of the text report; a password
// given looks for a protected file too.
int info(const std::string& path, bool json, const PasswordOptions& password = {});
int cipherFile(const CipherOptions& options);

}  // namespace zefcli
