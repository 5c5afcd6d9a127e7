#pragma once

#include "cli/Commands.h"
#include "protect/Protected.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// What "info" tells of the protected format (cipher code x).
namespace zefcli {

// What "info" adds for a picture without the first format's marker: the protected file's name
// and size when a password was given (--password or --password-file).
void infoProtected(const std::string& path, const PasswordOptions& password);
// The same facts for "info --json": nothing without a password; with one that opens nothing, the
// refusal the text report ends with.
std::optional<protect::HiddenFile> protectedFile(const std::string& path,
                                                 const PasswordOptions& password);
// The protected format's capacity in bytes at the levels e, m and h of the container at `path`;
// nothing when no carrier takes it.
std::optional<std::array<std::int64_t, 3>> protectedCapacities(const std::string& path);
// The protected format's capacity at each level of the container at `path`; nothing when no
// carrier takes it (a damaged BMP is already told by the first format's lines).
void printProtectedCapacities(const std::string& path);
// "info" for a PNG or WAV, which carry the protected format only: the kind, the size, the
// capacities and, with a password, the hidden file.
int infoOfContainer(const std::string& path, const PasswordOptions& password);

}  // namespace zefcli
