#pragma once

#include "core/Files.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A PNG file as its chunks, and its rows decoded one after another by libpng. Only the header and
// the image data are ever given to libpng: every other chunk is the file's own business, kept as
// bytes and never interpreted, so that whatever the file holds comes back exactly.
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
    std::uint64_t rowBytes() const
    {
        return std::uint64_t{width} * static_cast<std::uint64_t>(channels * sampleBytes());
    }
};

// The chunks of the PNG at `path`, checked for a sound structure; a palette picture and sample
// depths below 8 bits are refused with their reason. Throws zef::Refusal or zef::FileError.
class PngFile {
public:
    explicit PngFile(const std::string& path);
    explicit PngFile(zef::InFile file);

    const std::string& path() const { return file_.path(); }
    const zef::InFile& file() const { return file_; }
    std::int64_t size() const { return size_; }
    const PngHeader& header() const { return header_; }
    // The image data: the bytes of the IDAT chunks, which stand one after another.
    std::int64_t dataBegin() const { return dataBegin_; }
    std::int64_t dataEnd() const { return dataEnd_; }
    // The significant bits the file declares for its colour samples (sBIT), when fewer than stored.
    std::optional<int> significantBits() const { return significantBits_; }
    // Whether the file names one grey level or colour as transparent (tRNS without a palette).
    bool hasColourKey() const { return colourKey_; }

private:
    void readChunks();
    void readHeader();
    void readSignificantBits(std::int64_t at, std::uint32_t size);
    void checkDataSize() const;
    [[noreturn]] void refuse(const std::string& reason) const;

    zef::InFile file_;
    std::int64_t size_ = 0;
    PngHeader header_;
    std::int64_t dataBegin_ = 0, dataEnd_ = 0;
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

    // The next row (height() calls in all); valid until the next call.
    std::uint8_t* next();
    // The number of rows given so far.
    std::uint32_t given() const { return given_; }

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    std::uint32_t given_ = 0;
};

// Writes the image data of a picture with `png`'s header, not interlaced, as IDAT chunks only
// (compressed at zlib level 6 with the filter chosen row by row), to `out`.
class PngDataWriter {
public:
    PngDataWriter(const PngFile& png, zef::AtomicOutFile& out);
    ~PngDataWriter();
    PngDataWriter(const PngDataWriter&) = delete;
    PngDataWriter& operator=(const PngDataWriter&) = delete;

    void row(const std::uint8_t* bytes);
    // After the last row.
    void finish();

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace carrier
