#pragma once

#include "carrier/Carrier.h"

#include <cstdint>
#include <vector>

namespace carrier {

// The lowest bits of every sample of a container, taken in one reading pass and held in memory,
// `bits` (1 or 2) a sample: a reader that looks at the samples in several passes, each in an
// order of its own, reads a container that decodes from its start (ReadsInAnyOrder() false) once
// instead of once a pass. A sample read here is its value's lowest `bits` bits, which is all a
// reader of lowest bits can tell from the value itself, for a negative value too.
class LowBits : public Samples {
public:
    LowBits(Samples& samples, int bits, const zef::Progress& progress = {});

    std::uint64_t SampleCount() const override { return count_; }
    std::int32_t SampleMin() const override { return 0; }
    std::int32_t SampleMax() const override { return mask_; }
    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;

private:
    std::int32_t get(std::uint64_t index) const
    {
        const std::uint64_t bit = index * static_cast<std::uint64_t>(bits_);
        return static_cast<std::int32_t>(plane_[bit / 8] >> (bit % 8)) & mask_;
    }

    std::uint64_t count_;
    int bits_;
    std::int32_t mask_;
    std::vector<std::uint8_t> plane_;
};

}  // namespace carrier
