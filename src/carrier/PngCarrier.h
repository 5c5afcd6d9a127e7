#pragma once

#include "carrier/Carrier.h"
#include "carrier/PngFile.h"

#include <memory>
#include <vector>

namespace carrier {

// A PNG picture's colour and grey samples, in the picture's row order and each pixel's channels
// in stored order; alpha never carries. A written picture has every chunk of the original in its
// place, byte for byte, its header too; only the image data is new, written as the picture's own
// encoder wrote it (see PngDataWriter). An animated picture's other frames are chunks of their
// own and come back unchanged, and valid, since the header they are decoded by is. Passes tell
// their progress in samples, a row at a time.
class PngCarrier : public Carrier {
public:
    explicit PngCarrier(const std::string& path);
    explicit PngCarrier(zef::InFile file);
    ~PngCarrier() override;

    Kind kind() const override { return Kind::Png; }
    std::uint64_t SampleCount() const override;
    SampleShape Shape() const override
    {
        return {header().width, header().height, header().colourChannels, false, false};
    }
    std::int32_t SampleMin() const override { return 0; }
    std::int32_t SampleMax() const override;
    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;
    void Write(const std::string& output, bool replace, Visitor& visitor,
               const zef::Progress& progress = {}) override;
    void ReadAll(const SampleStore& store, std::int32_t mask = 0,
                 const zef::Progress& progress = {}) override;
    void WriteAll(const std::string& output, bool replace, const SampleStore& store,
                  const zef::Progress& progress = {}) override;
    std::optional<std::string> ContainerWarning() const override;
    bool ReadsInAnyOrder() const override { return false; }
    // Rows decoded by this carrier's passes and indexed reads so far.
    std::uint64_t RowsDecoded() const { return rowsDecoded_; }

    const PngHeader& header() const { return png_.header(); }
    const std::string& path() const { return png_.path(); }

private:
    std::uint64_t samplesPerRow() const;
    // Where sample `k` of a row lies in the row's bytes.
    std::size_t offsetOf(std::uint64_t k) const;
    std::int32_t get(const std::uint8_t* row, std::uint64_t k) const;
    void set(std::uint8_t* row, std::uint64_t k, std::int32_t value) const;
    // A writing pass, `fill(row, first)` setting the samples of each row, `first` the index of
    // its first sample.
    template <class Fill>
    void writeRows(const std::string& output, bool replace, const zef::Progress& progress,
                   Fill fill);
    template <class Fill>
    void writeFromNotes(const std::string& output, bool replace, const zef::Progress& progress,
                        Fill fill);
    std::uint8_t* nextRow(PngRows& rows)
    {
        ++rowsDecoded_;
        return rows.next();
    }

    PngFile png_;
    // What the picture's encoder did for each row, kept by ReadAll when the rows are all there
    // is to the image data (no alpha, not interlaced), so that WriteAll need not decode them
    // again.
    std::vector<PngRowNote> notes_;
    std::unique_ptr<PngRows> atRows_;  // the rows At has decoded so far
    const std::uint8_t* atRow_ = nullptr;
    std::uint64_t rowsDecoded_ = 0;
};

}  // namespace carrier
