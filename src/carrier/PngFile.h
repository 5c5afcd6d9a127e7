#pragma once

#include "core/Files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A PNG file as its chunks, its rows decoded one after another, and its image data written
// again. The header and the image data are all that is interpreted: every other chunk is the
// file's own business, kept as bytes, so that whatever the file holds comes back exactly. The
// image data is inflated and unfiltered here, over zlib, so that the memory a picture takes is
// known from its header before a byte of it is decoded.
namespace carrier {

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    bool interlaced = false;
    int channels = 0;        // samples per pixel
    int colourChannels = 0;  // of them, those that are not alpha
    int sampleBytes() const { return bitDepth / 8; }
    int pixelBytes() const { return channels * sampleBytes(); }
    std::uint64_t rowBytes() const
    {
        return std::uint64_t{width} * static_cast<std::uint64_t>(pixelBytes());
    }
};

// One of the seven passes of an interlaced picture (the only one of a picture that is not): the
// pixels it holds are every `xStep`-th from `x0` in every `yStep`-th row from `y0`.
struct PngPass {
    std::uint32_t x0, y0, xStep, yStep;
    std::uint32_t width, height;  // 0 when the pass holds no pixel
};
// The passes of `h`'s image data in the order they are stored, empty ones left out.
std::vector<PngPass> PngPasses(const PngHeader& h);

// What the picture's own encoder did for one row of its image data: the filter it chose, and
// where in the compressed data the row ended (counted in bytes of the zlib stream).
struct PngRowNote {
    std::uint8_t filter = 0;
    std::uint64_t packedEnd = 0;
};

// The most memory the passes over one picture may take: its rows, an interlaced picture whole,
// and what the decoder and the encoder keep beside them. A picture that would need more is
// refused when it is opened, before anything is decoded.
constexpr std::uint64_t kPngMemoryLimit = std::uint64_t{1} << 30;

// The chunks of the PNG at `path`, checked for a sound structure and every chunk's checksum; a
// palette picture, sample depths below 8 bits and a picture whose passes would need more than
// kPngMemoryLimit are refused with their reason. Throws zef::Refusal or zef::FileError.
class PngFile {
public:
    explicit PngFile(const std::string& path);
    explicit PngFile(zef::InFile file);

    const std::string& path() const { return file_.path(); }
    const zef::InFile& file() const { return file_; }
    std::int64_t size() const { return size_; }
    const PngHeader& header() const { return header_; }
    // The image data: the IDAT chunks, which stand one after another.
    std::int64_t dataBegin() const { return dataBegin_; }
    std::int64_t dataEnd() const { return dataEnd_; }
    // The size of the first IDAT chunk's data: the encoder's chunk size, or all of it.
    std::uint32_t dataChunkSize() const { return dataChunkSize_; }
    int dataChunks() const { return dataChunks_; }
    // The first two bytes of the image data: the zlib header, which tells the window and the
    // class of compression level the encoder used.
    std::uint8_t zlibMethod() const { return zlibHeader_[0]; }
    std::uint8_t zlibFlags() const { return zlibHeader_[1]; }
    // The significant bits the file declares for its colour samples (sBIT), when fewer than stored.
    std::optional<int> significantBits() const { return significantBits_; }
    // Whether the file names one grey level or colour as transparent (tRNS without a palette).
    bool hasColourKey() const { return colourKey_; }
    // The bytes the image data takes once inflated: a filter byte and a row of each pass.
    std::uint64_t inflatedSize() const;
    // The memory the passes over this picture take at the most (see kPngMemoryLimit).
    std::uint64_t passMemory() const;

private:
    void readChunks();
    void readHeader();
    void readSignificantBits(std::int64_t at, std::uint32_t size);
    void checkChecksum(std::int64_t at, std::uint32_t size, const std::string& type);
    void readZlibHeader();
    void checkDataSize() const;
    void checkMemory() const;
    [[noreturn]] void refuse(const std::string& reason) const;

    zef::InFile file_;
    std::int64_t size_ = 0;
    PngHeader header_;
    std::int64_t dataBegin_ = 0, dataEnd_ = 0;
    std::uint32_t dataChunkSize_ = 0;
    int dataChunks_ = 0;
    std::uint8_t zlibHeader_[2] = {0x78, 0x9C};
    std::optional<int> significantBits_;
    bool colourKey_ = false;
};

// The picture's rows from top to bottom, as stored: samples in the file's channel order, 16-bit
// ones with the high byte first. An interlaced picture is decoded whole at the first row, since
// its last pass still touches the first row; any other is decoded one row at a time.
class PngRows {
public:
    explicit PngRows(const PngFile& png);
    ~PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    // The next row (height() calls in all); valid until the next call, and in an interlaced
    // picture until the rows are destroyed.
    std::uint8_t* next();
    // The number of rows given so far.
    std::uint32_t given() const { return given_; }
    // The encoder's note of the row next() gave last; for an interlaced picture, those of every
    // row of every pass in their stored order, known once the first row is given.
    const PngRowNote& note() const;
    std::span<const PngRowNote> passNotes() const;
    // An interlaced picture whole, once the first row is given.
    std::uint8_t* image();

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::uint32_t given_ = 0;
};

// Writes the image data of a picture with `png`'s header as IDAT chunks only, to `out`, so that
// it looks like what the picture's own encoder wrote: interlaced when the picture was, each row
// with the filter the picture's encoder chose for it, in chunks of the picture's chunk size,
// under its zlib header, compressed so that each part of it comes within about 1 % of the size
// that part had. The compression runs on `threads` threads (0: one for each processor this
// process may use) in pieces, and what it writes does not depend on their number.
class PngDataWriter {
public:
    PngDataWriter(const PngFile& png, zef::AtomicOutFile& out, unsigned threads = 0);
    ~PngDataWriter();
    PngDataWriter(const PngDataWriter&) = delete;
    PngDataWriter& operator=(const PngDataWriter&) = delete;

    // A picture that is not interlaced, row by row, each with the note its decoding gave.
    void row(const std::uint8_t* bytes, const PngRowNote& note);
    // An interlaced picture whole, with the notes of its passes' rows.
    void image(const std::uint8_t* image, std::span<const PngRowNote> notes);
    // After the last row.
    void finish();

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

// The processors this process may run on.
unsigned UsableProcessors();

}  // namespace carrier
