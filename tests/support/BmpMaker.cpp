/*
 * Builds BMP and PNG files in memory, byte by byte, as input for tests. For a BMP, the pixel data
 * is made first because the information header records its size; the palette follows, and the file
 * header comes last, when all offsets are known. The PNG is assembled from chunks, each closed by
 * its checksum. The helpers share no state and work on the buffer they are given or return a new
 * one.
 */
#include "BmpMaker.h"

#include <array>

namespace zeftest {
namespace {

// Overwrites two existing bytes, low byte first, and drops the bits above 16. The buffer must
// already reach past at + 1, as nothing here grows it.
void put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

void append32BigEndian(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

Bytes infoHeader(const BmpKind& k, std::uint32_t pixelBytes, std::uint32_t colours)
{
    Bytes info(k.infoSize, 0);
    put32(info, 0, k.infoSize);
    // The 12-byte header has 16-bit sizes and ends here. The longer form writes up to offset 35,
    // so its infoSize must be at least 36.
    if (k.infoSize == 12) {
        put16(info, 4, static_cast<std::uint32_t>(k.width));
        put16(info, 6, static_cast<std::uint32_t>(k.height));
        put16(info, 8, 1);
        put16(info, 10, static_cast<std::uint32_t>(k.bitsPerPixel));
        return info;
    }
    put32(info, 4, static_cast<std::uint32_t>(k.width));
    // A negative height marks rows stored from the top down: 4 becomes 0xFFFFFFFC.
    put32(info, 8, static_cast<std::uint32_t>(k.topDown ? -k.height : k.height));
    put16(info, 12, 1);
    put16(info, 14, static_cast<std::uint32_t>(k.bitsPerPixel));
    put32(info, 16, k.compression);
    put32(info, 20, pixelBytes);
    put32(info, 24, 2835);
    put32(info, 28, 2835);
    put32(info, 32, colours);
    if (k.infoSize >= 108)
        put32(info, 56, 0x73524742);  // colour space "sRGB"
    if (k.infoSize >= 124)
        put32(info, 108, 4);  // rendering intent: pictures
    return info;
}

// Red, green and blue masks of a bit-field picture.
std::array<std::uint32_t, 3> masksOf(int bitsPerPixel)
{
    // Five bits of red, six of green and five of blue.
    if (bitsPerPixel == 16)
        return {0xF800, 0x07E0, 0x001F};
    return {0x00FF0000, 0x0000FF00, 0x000000FF};
}

Bytes rlePixels(const BmpKind& k, const Bytes& indexes)
{
    Bytes out;
    std::size_t next = 0;
    for (int y = 0; y < k.height; ++y) {
        for (int x = 0; x < k.width; ++x) {
            // Each pixel is a run of length 1, so nothing is really compressed: a 4 x 2 picture
            // takes 2 * (4 * 2 + 2) + 2 = 22 bytes.
            out.push_back(1);
            out.push_back(indexes[next++]);
        }
        out.push_back(0);
        out.push_back(0);  // end of line
    }
    out.push_back(0);
    out.push_back(1);  // end of picture
    return out;
}

Bytes pixelsOf(const BmpKind& k, std::uint32_t seed)
{
    if (k.compression == 1)
        return rlePixels(k, randomBytes(static_cast<std::size_t>(k.width) * k.height, seed));
    // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, 16 bytes.
    const std::size_t row = ((static_cast<std::size_t>(k.width) * k.bitsPerPixel + 31) / 32) * 4;
    return randomBytes(row * static_cast<std::size_t>(k.height), seed);
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t len)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < len; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from 0 gives all ones or zero, so the polynomial is applied
        // exactly when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendChunk(Bytes& png, const char* type, const Bytes& data)
{
    append32BigEndian(png, static_cast<std::uint32_t>(data.size()));
    // An index, since the inserts may move the buffer. The checksum covers type and data but not
    // the length before them.
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    append32BigEndian(png, crc32(png.data() + typeAt, png.size() - typeAt));
}

}  // namespace

Bytes makeBmpOf(const BmpKind& k, std::uint32_t seed)
{
    std::uint32_t colours = k.paletteColours;
    // Zero colours at up to 8 bits means a full palette, such as 16 entries for 4 bits.
    if (colours == 0 && k.bitsPerPixel <= 8)
        colours = 1u << k.bitsPerPixel;
    const std::uint32_t entrySize = k.infoSize == 12 ? 3 : 4;
    const bool masksAfterHeader = k.compression == 3 && k.infoSize < 52;

    const Bytes pixels = pixelsOf(k, seed);
    Bytes info = infoHeader(k, static_cast<std::uint32_t>(pixels.size()), colours);
    if (k.compression == 3) {
        // A 40-byte header gets 12 extra bytes for the masks; longer ones have the fields inside.
        // Either way they start at offset 40.
        if (masksAfterHeader)
            info.resize(info.size() + 12, 0);
        const auto masks = masksOf(k.bitsPerPixel);
        for (std::size_t i = 0; i < masks.size(); ++i)
            put32(info, 40 + 4 * i, masks[i]);
    }
    const Bytes palette = randomBytes(colours * entrySize, seed + 1);

    // With a 40-byte header and 256 colours this is 14 + 40 + 1024 = 1078.
    const std::uint32_t offBits = static_cast<std::uint32_t>(14 + info.size() + palette.size());
    Bytes bmp(14, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, offBits + static_cast<std::uint32_t>(pixels.size()));
    put32(bmp, 10, offBits);
    bmp.insert(bmp.end(), info.begin(), info.end());
    bmp.insert(bmp.end(), palette.begin(), palette.end());
    bmp.insert(bmp.end(), pixels.begin(), pixels.end());
    // Cutting comes last, so the header still states the full size. The minimum keeps the
    // subtraction from wrapping below zero.
    bmp.resize(bmp.size() - std::min(k.cutOff, bmp.size()));
    return bmp;
}

Bytes makePng()
{
    constexpr std::uint32_t side = 8;
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

    Bytes header;
    append32BigEndian(header, side);
    append32BigEndian(header, side);
    header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
    appendChunk(png, "IHDR", header);

    Bytes raw;
    for (std::uint32_t y = 0; y < side; ++y) {
        raw.push_back(0);  // no row filter
        // The largest value is 16 * 7 + 7 = 119, so it fits in a byte.
        for (std::uint32_t x = 0; x < side; ++x)
            raw.push_back(static_cast<std::uint8_t>(16 * x + y));
    }
    // zlib stream with one stored deflate block and the Adler-32 of the raw bytes.
    Bytes zlib{0x78, 0x01, 0x01};
    // A stored block gives its length and the complement, low byte first: 8 rows of 9 bytes are
    // 72, written 48 00 B7 FF.
    const auto len = static_cast<std::uint16_t>(raw.size());
    zlib.insert(zlib.end(),
                {static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                 static_cast<std::uint8_t>(~len), static_cast<std::uint8_t>(~len >> 8)});
    zlib.insert(zlib.end(), raw.begin(), raw.end());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    // Unlike the block length, the checksum is stored high byte first.
    append32BigEndian(zlib, (b << 16) | a);
    appendChunk(png, "IDAT", zlib);
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace zeftest
