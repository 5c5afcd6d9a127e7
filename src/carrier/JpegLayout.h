#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A JPEG file as its segments, read by hand from its bytes: where each marker segment and each
// scan's entropy-coded data lie, the frame, the scans and the Huffman tables each scan is coded
// with. Nothing here decodes a coefficient; the layout is what lets a written picture take every
// segment from the original byte for byte and only code its scans anew.
namespace carrier {

struct JpegSegment {
    std::uint8_t marker = 0;  // the byte after 0xFF
    std::int64_t at = 0;      // the first byte, fill bytes before the marker included
    std::int64_t size = 0;    // through the end of the segment (of the scan data, for a scan)
    std::int64_t end() const { return at + size; }
};

// A Huffman table as a DHT segment defines it: how many codes of each length, then the symbols.
struct JpegHuffmanTable {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> symbols;
};

struct JpegFrameComponent {
    int id = 0;
    int h = 1, v = 1;  // sampling factors
    int quantTable = 0;
    // Blocks that cover the component's samples, and those the scans that interleave it code:
    // whole MCUs, so one block more across or down where the picture's edge ends inside one.
    std::uint32_t blocksAcross = 0, blocksDown = 0;
    std::uint32_t codedAcross = 0, codedDown = 0;
};

struct JpegFrame {
    std::uint8_t marker = 0;  // 0xC0 baseline, 0xC1 extended sequential, 0xC2 progressive
    int precision = 0;
    std::uint32_t width = 0, height = 0;
    std::vector<JpegFrameComponent> components;
    int hMax = 1, vMax = 1;
    std::uint32_t mcusAcross = 0, mcusDown = 0;
    bool progressive() const { return marker == 0xC2; }
};

struct JpegScan {
    std::size_t segment = 0;      // its SOS segment in JpegLayout::segments
    std::vector<int> components;  // indices into the frame's components, in the scan's order
    std::vector<int> dcTables;    // per component: index into JpegLayout::tables, -1 if unused
    std::vector<int> acTables;
    int ss = 0, se = 63, ah = 0, al = 0;
    std::uint32_t restartInterval = 0;  // the DRI in force when the scan starts
    std::int64_t dataAt = 0, dataEnd = 0;
    bool hasDc() const { return ss == 0; }
    bool hasAc() const { return se > 0; }
};

struct JpegLayout {
    // Every segment from SOI to EOI in file order; they follow one another without a gap, and
    // each scan's entropy-coded data is part of its SOS segment.
    std::vector<JpegSegment> segments;
    JpegFrame frame;
    std::vector<JpegScan> scans;
    std::vector<JpegHuffmanTable> tables;  // every table the file defines, in order
    std::int64_t end = 0;                  // after EOI; anything behind it is kept as it is
    std::int64_t fileSize = 0;
};

// Reads `len` bytes at `offset` into `buffer`, returns how many there were (fewer at the end).
using JpegReader =
    std::function<std::size_t(std::int64_t offset, std::uint8_t* buffer, std::size_t len)>;

// The most segments and scans a picture may have: a camera's picture has a few dozen, and a
// file of thousands of tiny segments or scans is made to cost time, not to be looked at.
constexpr std::size_t kJpegMaxSegments = 4096;
constexpr std::size_t kJpegMaxScans = 256;
// The most memory the coefficients of a picture may take (all components, two bytes each):
// 36 MB for 12 megapixels at 4:2:0, 300 MB for 50 megapixels at 4:4:4.
constexpr std::uint64_t kJpegMaxCoefficientBytes = 512ull << 20;

// The layout of the `fileSize` bytes `read` gives. A file that is not a JPEG ZEF can hide in
// (arithmetic coding, 12 bits, lossless, hierarchical, CMYK or YCCK, ...) or whose structure is
// damaged is refused with zef::Refusal naming `path` and the reason; so is one whose declared
// size needs more memory than kJpegMaxCoefficientBytes or more data than its scans hold.
JpegLayout ReadJpegLayout(const JpegReader& read, std::int64_t fileSize, const std::string& path);

// The coefficients' memory of the frame's components.
std::uint64_t JpegCoefficientBytes(const JpegFrame& frame);

// The zig-zag order: position k of a scan's band is coefficient kJpegNatural[k] of a block
// stored row by row.
extern const std::array<std::uint8_t, 64> kJpegNatural;

}  // namespace carrier
