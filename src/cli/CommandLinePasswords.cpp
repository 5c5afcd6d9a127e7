#include "cli/CommandLinePasswords.h"

#include <sodium.h>

#include <cstring>
#include <string_view>

namespace zefcli {

namespace {

constexpr std::string_view option = "--password";
constexpr const char* standIn = CommandLinePasswords::StandIn;

// Moves `value` into a Secret and wipes it where it stands.
zef::Secret takeOut(char* value)
{
    zef::Secret password{std::string_view(value)};
    sodium_memzero(value, std::strlen(value));
    return password;
}

}  // namespace

CommandLinePasswords::CommandLinePasswords(int argc, char** argv)
{
    // At most one entry per argument, so push_back never reallocates; moving the strings could
    // leave argv pointing at freed characters.
    joined_.reserve(static_cast<std::size_t>(argc));
    const std::string withEquals = std::string(option) + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        // A bare "--password=" fails the size test and takes the next argument instead.
        if (arg.size() > withEquals.size() && arg.starts_with(withEquals)) {
            taken_.push_back(takeOut(argv[i] + withEquals.size()));
            joined_.push_back(withEquals + standIn);
            argv[i] = joined_.back().data();
        } else if ((arg == option || arg == withEquals) && i + 1 < argc && argv[i + 1][0] != '-') {
            taken_.push_back(takeOut(argv[i + 1]));
            // The increment skips the value, so it is not examined as an option.
            argv[++i] = const_cast<char*>(standIn);
        }
    }
}

zef::Secret CommandLinePasswords::take(const std::string& value)
{
    if (value == standIn && next_ < taken_.size())
        return taken_[next_++];
    return zef::Secret{std::string_view(value)};
}

}  // namespace zefcli
