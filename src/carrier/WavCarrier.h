#pragma once

#include "carrier/Carrier.h"
#include "core/Files.h"

namespace carrier {

namespace detail {
class SampleVisits;
}

// What a WAV file's format chunk says, and where its samples are.
struct WavFormat {
    int channels = 0;
    std::uint32_t rate = 0;     // frames per second
    int sampleBytes = 0;        // bytes a sample takes in the file
    int validBits = 0;          // bits of the sample that are sound (the highest ones)
    bool extensible = false;    // WAVE_FORMAT_EXTENSIBLE
    std::int64_t dataAt = 0;    // the first sample
    std::int64_t dataSize = 0;  // bytes of the data chunk
    std::uint64_t frames = 0;   // whole frames in the data chunk
    double seconds() const { return rate == 0 ? 0.0 : static_cast<double>(frames) / rate; }
};

// The PCM samples of a WAV's data chunk, in the file's order (frame by frame, channels in stored
// order). A sample's value is the number it stands for (8-bit samples unsigned, wider ones
// signed), counted in its valid bits: padding bits below them are kept as they are. A written
// sound differs from the original in those samples only; every other byte, chunk order
// included, is copied. Floating-point and compressed sounds are refused with their reason, and
// so are chunk sizes that do not fit the file. Passes tell their progress in samples, a block at a
// time.
class WavCarrier : public Carrier {
public:
    explicit WavCarrier(const std::string& path);
    explicit WavCarrier(zef::InFile file);

    Kind kind() const override { return Kind::Wav; }
    std::uint64_t SampleCount() const override;
    SampleShape Shape() const override
    {
        return {static_cast<std::int64_t>(format_.frames), 1, format_.channels, true, false};
    }
    std::int32_t SampleMin() const override;
    std::int32_t SampleMax() const override;
    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;
    void Write(const std::string& output, bool replace, Visitor& visitor,
               const zef::Progress& progress = {}) override;

    const WavFormat& format() const { return format_; }
    const std::string& path() const { return file_.path(); }

private:
    void readChunks();
    void readFormat(std::int64_t at, std::uint32_t size);
    void checkFormat() const;
    [[noreturn]] void refuse(const std::string& reason) const;
    std::int32_t get(const std::uint8_t* p) const;
    // Bits below the valid ones in a sample.
    int padding() const { return 8 * format_.sampleBytes - format_.validBits; }
    // Gives the visitor the samples it asks for among [first, end), stored from `bytes`; a
    // writing pass sets their new values there.
    void visit(detail::SampleVisits& visits, std::uint64_t first, std::uint64_t end,
               std::uint8_t* bytes, bool write) const;
    // Samples to a block of the data chunk, so that a block holds whole samples.
    std::size_t blockBytes() const;

    zef::InFile file_;
    std::int64_t size_ = 0;
    WavFormat format_;
    bool haveFormat_ = false;
    int tag_ = 0;
};

}  // namespace carrier
