#pragma once

#include "carrier/Carrier.h"
#include "carrier/JpegFile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace carrier {

// A JPEG picture's quantised AC coefficients of luminance (Y, the first component), one element
// each: blocks in raster order over the picture's blocks, and in each block coefficients 1..63
// in natural order (row by row, the DC at 0 left out), so that element `(y · BlocksAcross() + x)
// · 63 + k − 1` is coefficient k of block (x, y), as Block(x, y)[k]. The DC coefficients and the
// colour components never change. Values lie within −1023..1023, so a change by one at either
// edge is refused as for any sample at the end of its range.
//
// A written picture has every segment of the original byte for byte: DQT, SOF, DRI, DHT, every
// APPn and COM in its place, and whatever follows the end of the picture. Only the entropy-coded
// data of the scans that code a changed coefficient is new, coded with the tables the scan had.
// Where a change needs a Huffman code a table lacks, the picture is written with tables
// optimised for it instead (KeptTables() tells which happened): the DHT segments and scan
// headers are then libjpeg's, every other segment still the original's.
class JpegCarrier : public Carrier {
public:
    explicit JpegCarrier(const std::string& path);
    explicit JpegCarrier(zef::InFile file);

    Kind kind() const override { return Kind::Jpeg; }
    std::uint64_t SampleCount() const override;
    std::int32_t SampleMin() const override { return -1023; }
    std::int32_t SampleMax() const override { return 1023; }
    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;
    void Write(const std::string& output, bool replace, Visitor& visitor,
               const zef::Progress& progress = {}) override;
    // Block by block, without a visitor between.
    void ReadAll(const SampleStore& store, std::int32_t mask = 0,
                 const zef::Progress& progress = {}) override;
    void WriteAll(const std::string& output, bool replace, const SampleStore& store,
                  const zef::Progress& progress = {}) override;

    std::optional<std::string> ContainerWarning() const override;

    // What the cost functions and the capacity read.
    std::uint32_t BlocksAcross() const { return luma().blocksAcross; }
    std::uint32_t BlocksDown() const { return luma().blocksDown; }
    // Block (x, y) of luminance: 64 coefficients in natural order.
    const std::int16_t* Block(std::uint32_t x, std::uint32_t y) const
    {
        return file_.planes()[0].block(x, y);
    }
    // Every block of luminance, in raster order, 64 coefficients each in natural order.
    std::vector<std::int16_t> LumaCoefficients() const;
    const JpegQuantTable& LumaQuant() const { return file_.quant(0); }
    // The number of non-zero AC coefficients of luminance (nzAC), by which capacity is counted.
    std::uint64_t NonZeroAc() const;

    // Whether the last Write coded every scan with the original's Huffman tables.
    bool KeptTables() const { return keptTables_; }

    // For each element, which changes by one the original Huffman tables can code when it is the
    // only change in its block: bit kUp for +1, bit kDown for -1. A sequential picture only (its
    // blocks are coded one by one); nothing for a progressive one, whose runs of empty bands
    // reach across blocks. Changes these bits allow keep the tables unless two in one block need
    // a code neither needs alone, which a table made for the picture seldom lacks.
    static constexpr std::uint8_t kUp = 1, kDown = 2;
    std::optional<std::vector<std::uint8_t>> CodeableChanges() const;
    // The same for the elements of block row `y` alone, into `out` (63 for each block across),
    // so that rows can be done side by side; for a sequential picture only.
    void CodeableChanges(std::uint32_t y, std::uint8_t* out) const;
    bool Progressive() const { return file_.frame().progressive(); }
    // In a sequential picture, the changed elements of the blocks that the original tables
    // cannot code with the values of `store`; nothing for a progressive picture, which is written
    // with new tables where it needs them.
    std::vector<std::uint64_t> UnwritableChanges(const SampleStore& store) const override;

    const JpegFile& file() const { return file_; }
    const std::string& path() const { return file_.path(); }

private:
    const JpegFrameComponent& luma() const { return file_.frame().components[0]; }
    // The AC table luminance is coded with in a sequential picture (its one scan of it).
    int lumaAcTable() const;
    std::int16_t& element(std::uint32_t y, std::uint64_t offsetInRow);
    // Writes the picture with the coefficients changed where `changedY` says (zig-zag bits).
    void writeChanged(const std::string& output, bool replace, std::uint64_t changedY);

    JpegFile file_;
    bool keptTables_ = true;
};

}  // namespace carrier
