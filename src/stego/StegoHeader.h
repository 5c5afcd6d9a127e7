#pragma once

// The header characters of a stego file, as bytes. Private to the stego engine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace stego::detail {

struct HeaderFields {
    char level = 0;
    char alg = 0;
    std::string pass;  // Windows-1251 bytes
    std::string name;  // Windows-1251 bytes
    std::int64_t size = 0;
};

// The K characters of the header, in order. Lengths must be below 100 and the size below 10^8.
std::string HeaderChars(const HeaderFields& fields);

// A number field: leading blanks, then decimal digits up to the first zero character or the end
// of the field. Nothing when there is no digit or another character comes first.
std::optional<std::int64_t> NumberField(std::string_view field);

// Reads the header from the carrier bytes that follow its offset. `carriers` holds `available`
// bytes: the rest of the file or the room before the data area, whichever is shorter
// (`fileEnds` tells which). Throws zef::Refusal naming `path` when the header is damaged.
HeaderFields ParseHeader(const std::uint8_t* carriers, std::size_t available, bool fileEnds,
                         const std::string& path);

}  // namespace stego::detail
