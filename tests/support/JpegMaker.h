#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zeftest {

struct JpegKind {
    std::uint32_t width = 83, height = 61;  // not whole MCUs, so the edges have padding blocks
    int components = 3;                     // 1 grey, 3 YCbCr (or RGB), 4 CMYK
    int lumaH = 2, lumaV = 2;               // the chroma components are sampled 1×1
    int quality = 85;
    bool progressive = false;      // libjpeg's usual progression
    bool customScript = false;     // a progression of our own: split bands, two refinements
    unsigned restartInterval = 0;  // in MCUs
    bool optimise = false;  // Huffman tables made for the picture (always so when progressive)
    bool arithmetic = false;
    bool rgb = false;  // three components stored as RGB, not YCbCr
    // APP1 EXIF (dimensions and a thumbnail), APP1 XMP, APP2 ICC and COM, after libjpeg's APP0.
    bool metadata = false;
    std::uint32_t exifWidth = 0, exifHeight = 0;    // 0: the picture's own
    std::uint32_t thumbWidth = 0, thumbHeight = 0;  // 0: 32 across, of the picture's shape
    int comments = 0;                               // further COM segments
    int largeSegments = 0;  // further APP9 segments of the largest size, 65533 bytes of data
    bool smooth = false;    // little texture: most AC coefficients are zero
};

// A picture of that kind made by libjpeg from repeatable samples (`seed`).
Bytes makeJpeg(const JpegKind& kind, std::uint32_t seed = 3);

// Samples of a picture: width × height × components, rows top to bottom.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    int components = 0;
    std::vector<std::uint8_t> samples;
};
Pixels jpegPixels(const JpegKind& kind, std::uint32_t seed = 3);
// `pixels` compressed by libjpeg at `quality` (baseline, standard tables); and back.
Bytes encodeJpeg(const Pixels& pixels, int quality);
Pixels decodeJpeg(const Bytes& jpeg);
// A 24-bit BMP of a textured colour picture once compressed as a JPEG at `quality` and
// decompressed: what a photograph saved from a JPEG as a BMP is.
Bytes jpegOnceBmp(std::uint32_t width, std::uint32_t height, int quality = 85);

// The EXIF segment's contents ("Exif\0\0" and a TIFF structure) that declare the picture to be
// width × height and carry `thumbnail`.
Bytes exifSegment(std::uint32_t width, std::uint32_t height, const Bytes& thumbnail);

// The segments of a JPEG, each with its marker, read independently of the program's reader: a
// scan's segment is its header only.
struct JpegPart {
    std::uint8_t marker = 0;
    Bytes bytes;  // from the 0xFF on
    bool operator==(const JpegPart&) const = default;
};
// For test failures: the marker and the size, not every byte.
void PrintTo(const JpegPart& part, std::ostream* os);
std::vector<JpegPart> jpegParts(const Bytes& jpeg);

// `jpeg` with the byte at `offset` of the first segment with `marker` (counted from its 0xFF) set
// to `value`: a header that lies, for the refusals' tests.
Bytes patchedJpeg(Bytes jpeg, std::uint8_t marker, std::size_t offset, std::uint8_t value);

}  // namespace zeftest
