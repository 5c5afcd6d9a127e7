#pragma once

#include <string>

namespace zef {

// What the system's error number `err` means, in Russian and in lower case, to follow "«file»: "
// in a message: the system's own texts are English and would stand in the middle of a Russian
// sentence. A rare number the table lacks is named by its number and the system's text.
std::string systemErrorText(int err);

}  // namespace zef
