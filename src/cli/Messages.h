#pragma once

// What the tool tells its user, on standard error: every line starts with "zef-cli: ", as the
// lines of its peers start with their names, so that a script's log says who spoke.

#include <string>

namespace zefcli {

// Each line of `text` after the tool's name.
std::string prefixed(const std::string& text);

// A refusal, an error or a warning: told whatever --quiet says.
void tell(const std::string& text);

// That a command succeeded and what it made: not told with --quiet.
void tellDone(const std::string& text);

// --quiet: no success lines and no progress, only what went wrong.
void setQuiet(bool quiet);
bool quiet();

}  // namespace zefcli
