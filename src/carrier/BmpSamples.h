#pragma once

#include "carrier/Carrier.h"
#include "core/Files.h"

#include <cstdint>
#include <memory>
#include <string>

namespace carrier {

// Where the colour samples of an uncompressed 24- or 32-bit BMP lie in its file.
struct BmpGeometry {
    std::int64_t dataOffset = 0;  // first byte of the first stored row
    std::int64_t width = 0;       // pixels in a row
    std::int64_t rows = 0;        // stored rows (bottom-up or top-down, as stored)
    std::int64_t stride = 0;      // bytes of a stored row with its padding
    int bytesPerPixel = 3;        // 3 or 4; a fourth byte is never a sample
    std::int64_t dataEnd() const { return dataOffset + stride * rows; }
    std::uint64_t sampleCount() const { return static_cast<std::uint64_t>(width * 3 * rows); }
    // The file offset of sample `index` (rows in file order, B, G, R within a pixel).
    std::int64_t offsetOf(std::uint64_t index) const;
    // The first sample whose offset is `offset` or more; sampleCount() when there is none.
    std::uint64_t indexAt(std::int64_t offset) const;
};

// The colour samples of a BMP picture: every B, G and R byte of its pixels in the order the file
// stores them. Headers, palette, row padding, a 32-bit pixel's fourth byte and anything after the
// pixels are carried over unchanged by a writing pass.
class BmpSamples : public Carrier {
public:
    // Opens `path`; throws zef::Refusal naming the file when it is not a BMP this carrier can
    // use (palette, 16-bit, compressed, damaged) and zef::FileError when it cannot be read.
    // With `tolerateCut`, a picture whose pixel rows end early opens anyway and says so through
    // `Truncated()`, so that a reader may treat it as damaged content rather than as a wrong file.
    explicit BmpSamples(const std::string& path, bool tolerateCut = false);
    // The same for a file already open.
    explicit BmpSamples(zef::InFile file, bool tolerateCut = false);

    Kind kind() const override { return Kind::Bmp; }
    std::uint64_t SampleCount() const override { return geometry_.sampleCount(); }
    SampleShape Shape() const override { return {geometry_.width, geometry_.rows, 3, false, true}; }
    std::int32_t SampleMin() const override { return 0; }
    std::int32_t SampleMax() const override { return 255; }
    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;
    void Write(const std::string& output, bool replace, Visitor& visitor,
               const zef::Progress& progress = {}) override;
    void ReadAll(const SampleStore& store, std::int32_t mask = 0,
                 const zef::Progress& progress = {}) override;
    void WriteAll(const std::string& output, bool replace, const SampleStore& store,
                  const zef::Progress& progress = {}) override;

    bool Truncated() const override { return cut_; }
    const BmpGeometry& geometry() const { return geometry_; }

private:
    zef::InFile file_;
    BmpGeometry geometry_;
    std::int64_t fileSize_ = 0;
    bool cut_ = false;
};

// Reads the geometry from the first bytes of a BMP file of `fileSize` bytes; throws
// zef::Refusal with the reason a picture cannot carry samples, naming it as `name`.
BmpGeometry ReadBmpGeometry(const std::uint8_t* head, std::size_t headSize,
                            const std::string& name);

}  // namespace carrier
