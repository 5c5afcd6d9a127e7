#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <string>

namespace zeftest {

// What kind of picture makeBmpOf writes. The default is a plain 24-bit picture with the common
// 40-byte info header.
struct BmpKind {
    int width = 24;
    int height = 20;
    int bitsPerPixel = 24;
    std::uint32_t infoSize = 40;    // 12 (core), 40, 108 (V4), 124 (V5)
    std::uint32_t compression = 0;  // 0 none, 1 RLE8, 3 bit fields
    std::uint32_t paletteColours = 0;
    bool topDown = false;
    std::size_t cutOff = 0;  // bytes removed from the end of the file
};

// A picture of that kind with pixels from `seed`, laid out as the format prescribes: file header,
// info header, bit-field masks (compression 3), palette, rows padded to four bytes (or RLE8 runs).
Bytes makeBmpOf(const BmpKind& kind, std::uint32_t seed = 7);

// A complete 8 x 8 grey PNG picture (stored, uncompressed deflate): something that is a picture
// but not a BMP, whatever its name says.
Bytes makePng();

}  // namespace zeftest
