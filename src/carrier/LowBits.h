#pragma once

#include "carrier/Carrier.h"
#include "carrier/SampleStore.h"

#include <cstdint>

namespace carrier {

// The lowest bits of every sample of a container, taken in one reading pass and held in memory, a
// byte a sample: a reader that looks at the samples in several passes, each in an order of its
// own, reads a container once instead of once a pass, whether it decodes from its start (a PNG)
// or not. A sample read here is its value's lowest `bits` bits, which is all a reader of lowest
// bits can tell from the value itself, for a negative value too.
class LowBits : public Samples {
public:
    LowBits(Samples& samples, int bits, const zef::Progress& progress = {});
    // The same bits of samples decoded already.
    LowBits(const SampleStore& samples, int bits);

    std::uint64_t SampleCount() const override { return store().count; }
    std::int32_t SampleMin() const override { return 0; }
    std::int32_t SampleMax() const override { return store().max; }
    std::int32_t At(std::uint64_t index) override;
    void Read(Visitor& visitor, const zef::Progress& progress = {}) override;
    // The same bits as samples in memory (U8, 0 .. 2^bits - 1).
    const SampleStore& store() const { return buffer_.store(); }

private:
    SampleBuffer buffer_;
};

}  // namespace carrier
