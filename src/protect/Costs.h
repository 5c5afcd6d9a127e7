#pragma once

#include "protect/SampleStore.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// What a ±1 change of each sample of a cover costs: high where the cover is smooth and a change
// would stand out, low in texture and noise, and infinite (wet) where the sample must not change.
// The embedding minimises the total; the reader never needs the costs, so they need not agree
// bit for bit between machines.
namespace protect {

// The samples of a picture where they lie: rows of pixels, each pixel `channels` samples one after
// another, any distance between pixels (a fourth byte or alpha left out) and between rows (BMP
// padding, bottom-up rows). Nothing is copied: the costs read the samples in place. A sound is a
// plane of one row whose pixels are its frames. Sample (x, y, c) is cost number
// (y * width + x) * channels + c, so that a plane laid out as the carrier stores its samples gives
// the costs in the carrier's order.
struct SamplePlane {
    const std::uint8_t* first = nullptr;  // channel 0 of pixel (0, 0)
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channels = 1;
    std::ptrdiff_t pixelStep = 1;  // bytes from a pixel to the next in its row
    std::ptrdiff_t rowStep = 0;    // bytes from a row to the next one; negative to go up
    SampleType type = SampleType::U8;

    std::uint64_t count() const
    {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
               static_cast<std::uint64_t>(channels);
    }
    int sampleBytes() const;
    const std::uint8_t* at(std::int64_t x, std::int64_t y, int c) const
    {
        return first + y * rowStep + x * pixelStep + c * sampleBytes();
    }
    std::int32_t sample(std::int64_t x, std::int64_t y, int c) const;
};

// A plane over samples stored densely: rows of `width` pixels of `channels` samples, no gaps.
SamplePlane DensePlane(const void* samples, SampleType type, std::int64_t width,
                       std::int64_t height, int channels);
// A sound of `frames` frames of `channels` interleaved samples.
SamplePlane SoundPlane(const void* samples, SampleType type, std::int64_t frames, int channels);

// The costs of a cover's samples, two bytes each: a 36-million-sample picture's map takes 72 MB
// instead of 144 as floats. A cost is kept as its base-2 logarithm in steps of 1/128 (14 bits, from
// 2^-64 to 2^64), which is within 0.3 % of the float: far below what a cost function can tell, and
// the embedding only compares costs. The two remaining bits say that a change up, or down, is not
// allowed.
class CostMap {
public:
    static constexpr float Wet = std::numeric_limits<float>::infinity();
    // The largest relative error of a stored cost.
    static constexpr double Precision = 0.003;

    CostMap() = default;
    explicit CostMap(std::uint64_t size) : codes_(size) {}

    std::uint64_t size() const { return codes_.size(); }
    // The cost of changing sample i by +1 and by -1; Wet where that change is not allowed.
    float plus(std::uint64_t i) const { return codes_[i] & PlusWet ? Wet : Decode(codes_[i]); }
    float minus(std::uint64_t i) const { return codes_[i] & MinusWet ? Wet : Decode(codes_[i]); }
    void set(std::uint64_t i, float cost, bool plusWet, bool minusWet)
    {
        codes_[i] = static_cast<std::uint16_t>(Encode(cost) | (plusWet ? PlusWet : 0) |
                                               (minusWet ? MinusWet : 0));
    }
    const std::vector<std::uint16_t>& codes() const { return codes_; }

    static constexpr std::uint16_t PlusWet = 0x8000;
    static constexpr std::uint16_t MinusWet = 0x4000;
    // The 14-bit code of a cost > 0 (and of anything below 2^-64, clamped), and back.
    static std::uint16_t Encode(float cost);
    static float Decode(std::uint16_t code);

private:
    std::vector<std::uint16_t> codes_;
};

struct CostOptions {
    // The samples' range: +1 is wet at `max`, -1 at `min`.
    std::int32_t min = 0;
    std::int32_t max = 255;
    // Samples at either end of the range are wet both ways: a clipped highlight, a black
    // shadow or a clipped peak of a sound is flat in a way the cost cannot see from its
    // neighbours when they are clipped too, and one step back inside it stands out.
    bool endsWetBothWays = true;
    unsigned threads = 0;  // 0: as many as the machine has
};

// A cost at or above this means that every residual in the sample's neighbourhood is zero (the
// smoothing of 1 / (0 + 1e-10)): a flat or purely linear patch, where any change shows. Such a
// sample is wet.
inline constexpr float WetCost = 1e10f * 0.999f;

// HILL (a high-pass filter, then two low-pass ones) for every sample of a picture, each channel on
// its own: R = X * KB with KB = [[-1, 2, -1], [2, -4, 2], [-1, 2, -1]], xi = |R| averaged over
// 3 x 3, cost = 1 / (xi + 1e-10) averaged over 15 x 15, the picture mirrored at its edges (the
// edge sample repeated) before each filter. Scratch is a few rows per thread; the result does not
// depend on the number of threads.
CostMap HillCosts(const SamplePlane& picture, const CostOptions& options);
// The formula's costs alone, before any wet rule, as floats: for measuring what the map's two
// bytes lose.
std::vector<float> HillCostsFloat(const SamplePlane& picture, unsigned threads = 0);

// For sound, a one-dimensional HILL per channel: the second difference x[i-1] - 2x[i] + x[i+1],
// its magnitude averaged over SoundResidualWindow samples, its inverse over SoundCostWindow,
// the sound mirrored at its ends. The windows hold as many samples as HILL's 3 x 3 and 15 x 15:
// the first is long enough that a zero crossing of the residual does not make a lone cheap
// sample, the second (5 ms at 44.1 kHz) spreads the price of a quiet stretch over its neighbours
// without reaching across a syllable or a note. Digital silence (runs of FlatRun identical
// samples, CoverSurvey.h) is wet, and so are the range's ends as for pictures.
inline constexpr int SoundResidualWindow = 9;
inline constexpr int SoundCostWindow = 225;
CostMap SoundCosts(const SamplePlane& sound, const CostOptions& options);
// The formula's costs of a sound before any wet rule (for tests and measurements).
std::vector<float> SoundCostsFloat(const SamplePlane& sound, unsigned threads = 0);

}  // namespace protect
