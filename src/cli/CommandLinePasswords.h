#pragma once

#include "core/Secret.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zefcli {

// The values of --password, taken out of the arguments before the parser sees them: the parser
// keeps copies of every argument, and nobody wipes those. Each value moves into a Secret, its
// characters are wiped where they stand in the process's arguments (which also takes them out of
// the process list, where others may have seen them already), and the parser is handed a
// stand-in. The value is what the parser takes, up to a "--": the text after "--password=", else
// the argument that follows. One that follows and starts with "-" is left to the parser, which
// tells an option's name given there as a missing value (and takes any other as the password, not
// wiped: the help asks for "--password=-abc").
class CommandLinePasswords {
public:
    // What the parser is handed for a value taken out: no password a user types (a control
    // character), and no option either.
    static constexpr char StandIn[] = "\x01";

    CommandLinePasswords(int argc, char** argv);
    CommandLinePasswords(const CommandLinePasswords&) = delete;
    CommandLinePasswords& operator=(const CommandLinePasswords&) = delete;

    // What the parser hands --password's function: the next password taken out for the stand-in,
    // or `value` itself for one that was not taken out.
    zef::Secret take(const std::string& value);

private:
    std::vector<zef::Secret> taken_;
    std::size_t next_ = 0;
    std::vector<std::string> joined_;  // "--password=" and the stand-in, the arguments' new text
};

}  // namespace zefcli
