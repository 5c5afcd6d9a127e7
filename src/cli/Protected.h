#pragma once

#include "cli/Commands.h"
#include "protect/Protected.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What "info" tells of the protected format (cipher code x).
namespace zefcli {

// A container the protected format takes, decoded once for what "info" tells of it: its
// capacities and, with a password, the file it holds. Empty when no carrier takes it or its
// samples cannot be read.
struct ProtectedLook {
    std::unique_ptr<carrier::Carrier> container;
    std::unique_ptr<protect::Cover> cover;
};
ProtectedLook lookAt(const std::string& path);

// What "info" adds for a picture without the first format's marker: the protected file's name
// and size when a password was given (--password or --password-file).
void infoProtected(const std::string& path, const PasswordOptions& password,
                   const ProtectedLook& look);
// The same facts for "info --json": nothing without a password; with one that opens nothing, the
// refusal the text report ends with.
std::optional<protect::HiddenFile>
protectedFile(const std::string& path, const PasswordOptions& password, const ProtectedLook& look);
// The protected format's capacity in bytes at the levels e, m and h; nothing when the look found
// no container.
std::optional<std::array<std::int64_t, 3>> protectedCapacities(const ProtectedLook& look);
// The protected format's capacity at each level; nothing when the look found no container (a
// damaged BMP is already told by the first format's lines).
void printProtectedCapacities(const ProtectedLook& look);
// "info" for a PNG or WAV, which carry the protected format only: the kind, the size, the
// capacities and, with a password, the hidden file.
int infoOfContainer(const std::string& path, const PasswordOptions& password);

}  // namespace zefcli
