#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zeftest {

// One chunk of a PNG or RIFF file: its four-letter type and its data.
struct Chunk {
    std::string type;
    Bytes data;
    bool operator==(const Chunk&) const = default;
};

// ---- PNG ----

struct PngKind {
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::uint32_t width = 13;
    std::uint32_t height = 11;
};

// How libpng is to encode a picture: zlib's level and strategy, the filters it may choose from
// (libpng's PNG_FILTER_* bits) and the size of its IDAT chunks.
struct PngEncoding {
    int level = 6;
    int strategy = -1;   // zlib's; -1 for libpng's own choice
    int filters = 0xF8;  // PNG_ALL_FILTERS
    std::size_t chunkSize = 64;
};

// The samples of a picture of that kind (every channel, row by row), repeatable from `seed`,
// with extremes (0 and the largest value) among them.
std::vector<std::uint32_t> pngSamples(const PngKind& kind, std::uint32_t seed = 5);
// Samples that compress as a photograph does: smooth shades with a little noise.
std::vector<std::uint32_t> pngShades(const PngKind& kind, std::uint32_t seed = 5);
// The chunks of a picture of that kind holding `samples`, encoded by libpng: IHDR, the image data
// in several small IDAT chunks, IEND.
std::vector<Chunk> encodePng(const PngKind& kind, const std::vector<std::uint32_t>& samples,
                             const PngEncoding& encoding = {});
// The samples of a PNG, decoded from its header and image data alone.
std::vector<std::uint32_t> decodePng(const Bytes& png);
// A file from chunks, and back (with whatever follows the chunks in `trailing`).
Bytes pngFile(const std::vector<Chunk>& chunks, const Bytes& trailing = {});
std::vector<Chunk> pngChunks(const Bytes& png, Bytes* trailing = nullptr);
// Ancillary chunks of every common kind, to stand before and after the image data.
std::vector<Chunk> chunksBeforeData();
std::vector<Chunk> chunksAfterData();
// A picture of that kind with those chunks around its data.
Bytes makePngWithChunks(const PngKind& kind, const std::vector<std::uint32_t>& samples);

// ---- WAV ----

struct WavKind {
    int bits = 16;      // bits a sample takes in the file: 8, 16, 24 or 32
    int validBits = 0;  // 0: all of them
    int channels = 2;
    bool extensible = false;
    int formatTag = 1;  // 1 PCM, 3 float, others compressed
    std::uint32_t frames = 50;
};

// A sound of that kind: a LIST chunk of odd size before the format, a fact chunk, the samples
// from `sampleBytes` (frames x channels x bits/8 bytes) and a trailing odd-sized chunk.
Bytes makeWav(const WavKind& kind, const Bytes& sampleBytes);
std::vector<Chunk> riffChunks(const Bytes& wav);

}  // namespace zeftest
