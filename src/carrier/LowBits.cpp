#include "carrier/LowBits.h"

#include <array>
#include <stdexcept>

namespace carrier {

namespace {

// Every sample in order, its lowest bits put in the plane as they come.
class Everything : public Visitor {
public:
    Everything(std::uint64_t count, int bits, std::vector<std::uint8_t>& plane)
        : count_(count), bits_(bits), mask_((1 << bits) - 1), plane_(plane)
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && asked_ < count_; ++n)
            indices[n] = asked_++;
        return n;
    }
    // Every sample of a container passes through here: the position is kept in a local, which a
    // store into the plane cannot be taken to change.
    void Take(std::span<std::int32_t> values) override
    {
        std::uint8_t* const plane = plane_.data();
        const auto step = static_cast<std::uint64_t>(bits_);
        const std::int32_t mask = mask_;
        std::uint64_t bit = bit_;
        for (const std::int32_t value : values) {
            plane[bit / 8] =
                static_cast<std::uint8_t>(plane[bit / 8] | (value & mask) << (bit % 8));
            bit += step;
        }
        bit_ = bit;
    }

private:
    std::uint64_t count_, asked_ = 0, bit_ = 0;
    int bits_;
    std::int32_t mask_;
    std::vector<std::uint8_t>& plane_;
};

}  // namespace

LowBits::LowBits(Samples& samples, int bits, const zef::Progress& progress)
    : count_(samples.SampleCount()), bits_(bits), mask_((1 << bits) - 1)
{
    if (bits != 1 && bits != 2)
        throw std::invalid_argument("a plane of 1 or 2 bits a sample");
    plane_.assign((count_ * static_cast<std::uint64_t>(bits) + 7) / 8, 0);
    Everything visitor(count_, bits, plane_);
    samples.Read(visitor, progress);
}

std::int32_t LowBits::At(std::uint64_t index)
{
    if (index >= count_)
        throw std::out_of_range("sample index past the container");
    return get(index);
}

void LowBits::Read(Visitor& visitor, const zef::Progress& progress)
{
    zef::ProgressBatch batch(progress);
    std::array<std::uint64_t, 1024> indices{};
    std::array<std::int32_t, 1024> values{};
    std::uint64_t last = 0;
    for (std::size_t n; (n = visitor.Next(std::span(indices))) > 0;) {
        for (std::size_t i = 0; i < n; ++i) {
            if (indices[i] >= count_)
                throw std::logic_error("a visitor asked for a sample past the container");
            values[i] = get(indices[i]);
        }
        visitor.Take(std::span(values.data(), n));
        // What the pass has walked over, as a carrier's pass tells it.
        batch.add(static_cast<std::int64_t>(indices[n - 1] + 1 - last));
        last = indices[n - 1] + 1;
    }
}

}  // namespace carrier
