/*
 * Keeps the lowest one or two bits of each sample in memory, a byte a sample, and answers both
 * single lookups and visitor passes from that buffer alone. The buffer is filled during
 * construction, either by a pass over a sample source or by masking samples already decoded, so
 * later reads do not go back to the source. A pass takes indices from the visitor in batches of up
 * to 1024, hands their values back in the same order and reports progress by the position reached.
 */
#include "carrier/LowBits.h"

#include "carrier/InMemory.h"

#include <array>
#include <stdexcept>

namespace carrier {

namespace {

// Called from the member initialiser, so a wrong `bits` is refused before the source is read.
SampleBuffer loadLowBits(Samples& samples, int bits, const zef::Progress& progress)
{
    if (bits != 1 && bits != 2)
        throw std::invalid_argument("a plane of 1 or 2 bits a sample");
    return LoadSamples(samples, progress, (1 << bits) - 1);
}

}  // namespace

LowBits::LowBits(Samples& samples, int bits, const zef::Progress& progress)
    : buffer_(loadLowBits(samples, bits, progress))
{
}

LowBits::LowBits(const SampleStore& samples, int bits)
    : buffer_(samples.count, SampleType::U8, 0, (1 << bits) - 1)
{
    if (bits != 1 && bits != 2)
        throw std::invalid_argument("a plane of 1 or 2 bits a sample");
    const std::int32_t mask = (1 << bits) - 1;
    std::uint8_t* out = store().bytes;
    detail::WithType(samples.type, [&]<SampleType T>() {
        const std::uint8_t* in = samples.bytes;
        // The mask brings negative values into range too: -3 ends in binary 01, so two bits of it
        // give 1.
        for (std::uint64_t i = 0; i < samples.count; ++i, in += detail::SampleBytes<T>())
            out[i] = static_cast<std::uint8_t>(detail::Load<T>(in) & mask);
    });
}

std::int32_t LowBits::At(std::uint64_t index)
{
    if (index >= store().count)
        throw std::out_of_range("sample index past the container");
    return store().bytes[index];
}

void LowBits::Read(Visitor& visitor, const zef::Progress& progress)
{
    zef::ProgressBatch batch(progress);
    std::array<std::uint64_t, 1024> indices{};
    std::array<std::int32_t, 1024> values{};
    const std::uint8_t* const bits = store().bytes;
    const std::uint64_t count = store().count;
    std::uint64_t last = 0;
    // An empty batch ends the pass, so `n - 1` below is a valid position.
    for (std::size_t n; (n = visitor.Next(std::span(indices))) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            if (indices[i] >= count)
                throw std::logic_error("a visitor asked for a sample past the container");
            values[i] = bits[indices[i]];
        }
        visitor.Take(std::span(values.data(), n));
        // What the pass has walked over, as a carrier's pass tells it.
        batch.add(static_cast<std::int64_t>(indices[n - 1] + 1 - last));
        // After a batch ending at index 9 this is 10, so one ending at 24 adds 15.
        last = indices[n - 1] + 1;
    }
}

}  // namespace carrier
