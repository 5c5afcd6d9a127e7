#pragma once

#include "core/Files.h"

#include <optional>
#include <string>

namespace stego {

// Why the picture at `path` cannot take a hidden file without being spoilt; nothing when it can.
// Embedding changes the lowest bit of bytes from a fixed offset onwards, whatever they are, so
// only uncompressed 24- and 32-bit BMPs (with any info-header size) stay the same picture:
// elsewhere those bytes are palette indexes, colour masks or compressed runs. The file is judged
// by its content, not its name, and is only read. Throws zef::FileError when it cannot be read.
std::optional<std::string> ContainerRefusal(const std::string& path);
// The same for a file open already.
std::optional<std::string> ContainerRefusal(const zef::InFile& file);

}  // namespace stego
