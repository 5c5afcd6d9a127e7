#include "protect/Costs.h"

#include "protect/CoverSurvey.h"
#include "protect/Parallel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace protect {

namespace {

std::int32_t load(SampleType type, const std::uint8_t* p)
{
    switch (type) {
    case SampleType::U8:
        return p[0];
    case SampleType::U16BE:
        return p[0] << 8 | p[1];
    case SampleType::U16LE:
        return p[1] << 8 | p[0];
    case SampleType::S16LE:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] << 8 | p[0]));
    case SampleType::I32: {
        std::int32_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    }
    return 0;
}

// Channel c of row y into out[0, width): one switch for the row, not one for every sample.
template <class Out> void loadRow(const SamplePlane& plane, std::int64_t y, int c, Out* out)
{
    const std::uint8_t* p = plane.at(0, y, c);
    const std::ptrdiff_t step = plane.pixelStep;
    const std::int64_t w = plane.width;
    switch (plane.type) {
    case SampleType::U8:
        for (std::int64_t x = 0; x < w; ++x)
            out[x] = static_cast<Out>(p[x * step]);
        return;
    default:
        for (std::int64_t x = 0; x < w; ++x)
            out[x] = static_cast<Out>(load(plane.type, p + x * step));
    }
}

// Index i of an endless signal that mirrors [0, n) at both ends, the edge sample repeated; a
// signal shorter than the reach is mirrored again and again.
std::int64_t mirror(std::int64_t i, std::int64_t n)
{
    const std::int64_t period = 2 * n;
    std::int64_t m = i % period;
    if (m < 0)
        m += period;
    return m < n ? m : period - 1 - m;
}

std::size_t ring(std::int64_t row, std::int64_t size)
{
    const std::int64_t m = row % size;
    return static_cast<std::size_t>(m < 0 ? m + size : m);
}

// ---- HILL ----

// Rows the filters reach beyond an output row: 1 for KB, 1 for the 3 x 3 mean, 7 for 15 x 15.
constexpr std::int64_t hillReach = 9;

// The rows HILL keeps for one band of one channel: a sliding window of each filter's output.
struct HillScratch {
    explicit HillScratch(std::int64_t width)
        : x(static_cast<std::size_t>(width + 18)), residual(static_cast<std::size_t>(width + 16)),
          v(static_cast<std::size_t>(width + 14)), cost(static_cast<std::size_t>(width))
    {
        for (auto& row : dx)
            row.resize(static_cast<std::size_t>(width + 16));
        for (auto& row : sum3)
            row.resize(static_cast<std::size_t>(width + 14));
        for (auto& row : inverse)
            row.resize(static_cast<std::size_t>(width + 14));
    }
    std::vector<std::int32_t> x;                    // the row, 9 mirrored samples each side
    std::array<std::vector<std::int32_t>, 3> dx;    // horizontal second differences
    std::vector<std::int32_t> residual;             // |R| of one row
    std::array<std::vector<std::int32_t>, 3> sum3;  // |R| summed over 3 columns
    std::array<std::vector<float>, 15> inverse;     // 1 / (xi + 1e-10)
    std::vector<float> v;                           // the inverses summed over 15 rows
    std::vector<float> cost;                        // the output row
};

// Fills scratch.x with channel c of row r (mirrored) and its own mirrored margins.
void loadMirrored(const SamplePlane& plane, std::int64_t r, int c, std::vector<std::int32_t>& x)
{
    const std::int64_t w = plane.width;
    loadRow(plane, mirror(r, plane.height), c, x.data() + hillReach);
    for (std::int64_t i = 0; i < hillReach; ++i) {
        x[static_cast<std::size_t>(i)] =
            x[static_cast<std::size_t>(hillReach + mirror(i - hillReach, w))];
        x[static_cast<std::size_t>(hillReach + w + i)] =
            x[static_cast<std::size_t>(hillReach + mirror(w + i, w))];
    }
}

// Runs channel c of rows [y0, y1) through the three filters, handing each finished row of costs
// to sink(y, costs). Every cost is summed in the same order whatever the band, so bands and
// threads do not change a bit of it.
template <class Sink>
void hillBand(const SamplePlane& plane, int c, std::int64_t y0, std::int64_t y1, HillScratch& s,
              Sink&& sink)
{
    const std::size_t w = static_cast<std::size_t>(plane.width);
    for (std::int64_t r = y0 - hillReach; r < y1 + hillReach; ++r) {
        loadMirrored(plane, r, c, s.x);
        std::int32_t* dx = s.dx[ring(r, 3)].data();
        for (std::size_t i = 0; i < w + 16; ++i)
            dx[i] = s.x[i] - 2 * s.x[i + 1] + s.x[i + 2];
        if (r < y0 - 7)
            continue;
        // |R| of row r - 1 and its sums over three columns.
        const std::int32_t* up = s.dx[ring(r - 2, 3)].data();
        const std::int32_t* mid = s.dx[ring(r - 1, 3)].data();
        for (std::size_t i = 0; i < w + 16; ++i)
            s.residual[i] = std::abs(up[i] - 2 * mid[i] + dx[i]);
        std::int32_t* sum3 = s.sum3[ring(r - 1, 3)].data();
        for (std::size_t i = 0; i < w + 14; ++i)
            sum3[i] = s.residual[i] + s.residual[i + 1] + s.residual[i + 2];
        if (r < y0 - 5)
            continue;
        // xi of row r - 2 and the inverse the cost averages.
        const std::int32_t* a = s.sum3[ring(r - 3, 3)].data();
        const std::int32_t* b = s.sum3[ring(r - 2, 3)].data();
        float* inverse = s.inverse[ring(r - 2, 15)].data();
        for (std::size_t i = 0; i < w + 14; ++i)
            inverse[i] = 1.0f / (static_cast<float>(a[i] + b[i] + sum3[i]) / 9.0f + 1e-10f);
        if (r < y0 + hillReach)
            continue;
        // The cost of row r - 9: the inverses over 15 rows, then over 15 columns.
        const std::int64_t t = r - hillReach;
        std::fill(s.v.begin(), s.v.end(), 0.0f);
        for (std::int64_t j = -7; j <= 7; ++j) {
            const float* row = s.inverse[ring(t + j, 15)].data();
            for (std::size_t i = 0; i < w + 14; ++i)
                s.v[i] += row[i];
        }
        std::fill(s.cost.begin(), s.cost.end(), 0.0f);
        for (std::size_t k = 0; k < 15; ++k)
            for (std::size_t x = 0; x < w; ++x)
                s.cost[x] += s.v[x + k];
        for (std::size_t x = 0; x < w; ++x)
            s.cost[x] /= 225.0f;
        sink(t, s.cost.data());
    }
}

// Bands of rows such that every thread has work and no band is so thin that its margins cost more
// than its rows.
std::int64_t bandCount(std::int64_t rows, int channels, unsigned threads)
{
    const std::int64_t wanted = (2 * static_cast<std::int64_t>(threads) + channels - 1) / channels;
    return std::clamp<std::int64_t>(wanted, 1, std::max<std::int64_t>(1, rows / 64));
}

template <class Sink> void hillAll(const SamplePlane& plane, unsigned threads, Sink&& sink)
{
    if (plane.count() == 0)
        return;
    threads = ThreadsFor(threads);
    const std::int64_t bands = bandCount(plane.height, plane.channels, threads);
    const auto tasks = static_cast<std::size_t>(bands * plane.channels);
    std::vector<std::unique_ptr<HillScratch>> scratch(std::min<std::size_t>(threads, tasks));
    ForEachTask(tasks, threads, [&](std::size_t task, std::size_t worker) {
        // Channel by channel, so that threads working at once write rows far apart.
        const int c = static_cast<int>(static_cast<std::int64_t>(task) / bands);
        const std::int64_t band = static_cast<std::int64_t>(task) % bands;
        if (!scratch[worker])
            scratch[worker] = std::make_unique<HillScratch>(plane.width);
        hillBand(plane, c, band * plane.height / bands, (band + 1) * plane.height / bands,
                 *scratch[worker], [&](std::int64_t y, const float* cost) { sink(y, c, cost); });
    });
}

// The map's entry for a sample of `value` whose formula cost is `cost`.
void setCost(CostMap& map, std::uint64_t i, float cost, std::int32_t value,
             const CostOptions& options)
{
    const bool wet = cost >= WetCost;
    const bool atMax = value >= options.max;
    const bool atMin = value <= options.min;
    const bool end = options.endsWetBothWays && (atMax || atMin);
    map.set(i, cost, wet || atMax || end, wet || atMin || end);
}

// ---- sound ----

constexpr std::int64_t residualReach = SoundResidualWindow / 2;
constexpr std::int64_t costReach = SoundCostWindow / 2;
constexpr std::int64_t soundReach = 1 + residualReach + costReach;
constexpr std::int64_t soundBand = 1 << 16;
// The inverse 9 / T of a residual sum T in fixed point: summed as integers, the costs do not
// depend on where a band starts.
constexpr int fixedBits = 44;

struct SoundScratch {
    std::vector<std::int64_t> x, residual, inverse;
    std::vector<std::int32_t> zero;
    std::vector<float> cost;
    std::vector<std::uint8_t> silent;
};

template <class Sink>
void soundBandCosts(const SamplePlane& sound, int c, std::int64_t f0, std::int64_t f1,
                    SoundScratch& s, Sink&& sink)
{
    const std::int64_t n = sound.width;
    const std::int64_t len = f1 - f0;
    s.x.resize(static_cast<std::size_t>(len + 2 * soundReach));
    for (std::int64_t i = 0; i < len + 2 * soundReach; ++i)
        s.x[static_cast<std::size_t>(i)] = sound.sample(mirror(f0 - soundReach + i, n), 0, c);
    // |x[i-1] - 2x[i] + x[i+1]| for frames f0 - soundReach + 1 + i.
    const std::int64_t dn = len + 2 * soundReach - 2;
    s.residual.resize(static_cast<std::size_t>(dn));
    for (std::int64_t i = 0; i < dn; ++i) {
        const auto k = static_cast<std::size_t>(i);
        s.residual[k] = std::llabs(s.x[k] - 2 * s.x[k + 1] + s.x[k + 2]);
    }
    // Sums over the residual window, then their inverses, for frames f0 - costReach + i.
    const std::int64_t tn = len + 2 * costReach;
    s.inverse.resize(static_cast<std::size_t>(tn));
    s.zero.resize(static_cast<std::size_t>(tn));
    std::int64_t sum = 0;
    for (std::int64_t j = 0; j < SoundResidualWindow - 1; ++j)
        sum += s.residual[static_cast<std::size_t>(j)];
    for (std::int64_t i = 0; i < tn; ++i) {
        sum += s.residual[static_cast<std::size_t>(i + SoundResidualWindow - 1)];
        const auto k = static_cast<std::size_t>(i);
        s.zero[k] = sum == 0;
        s.inverse[k] =
            sum == 0 ? 0
                     : static_cast<std::int64_t>((std::uint64_t{SoundResidualWindow} << fixedBits) /
                                                 static_cast<std::uint64_t>(sum));
        sum -= s.residual[static_cast<std::size_t>(i)];
    }
    // Sums of the inverses over the cost window: the finite ones in fixed point, the infinite
    // ones (1 / 1e-10 each) counted.
    s.cost.resize(static_cast<std::size_t>(len));
    std::int64_t inverses = 0, zeros = 0;
    for (std::int64_t j = 0; j < SoundCostWindow - 1; ++j) {
        inverses += s.inverse[static_cast<std::size_t>(j)];
        zeros += s.zero[static_cast<std::size_t>(j)];
    }
    for (std::int64_t i = 0; i < len; ++i) {
        const auto add = static_cast<std::size_t>(i + SoundCostWindow - 1);
        inverses += s.inverse[add];
        zeros += s.zero[add];
        const double total = std::ldexp(static_cast<double>(inverses), -fixedBits) +
                             1e10 * static_cast<double>(zeros);
        s.cost[static_cast<std::size_t>(i)] = static_cast<float>(total / SoundCostWindow);
        inverses -= s.inverse[static_cast<std::size_t>(i)];
        zeros -= s.zero[static_cast<std::size_t>(i)];
    }
    sink(c, f0, f1, s);
}

// Marks the frames of [f0, f1) that lie in runs of at least FlatRun identical samples of channel
// c. The sound's own ends stop a run: mirroring would double it.
void markSilence(const SamplePlane& sound, int c, std::int64_t f0, std::int64_t f1,
                 std::vector<std::uint8_t>& silent)
{
    const std::int64_t reach = FlatRun - 1;
    const std::int64_t a = std::max<std::int64_t>(0, f0 - reach);
    const std::int64_t b = std::min(sound.width, f1 + reach);
    silent.assign(static_cast<std::size_t>(f1 - f0), 0);
    for (std::int64_t start = a; start < b;) {
        const std::int32_t value = sound.sample(start, 0, c);
        std::int64_t end = start + 1;
        while (end < b && sound.sample(end, 0, c) == value)
            ++end;
        if (end - start >= FlatRun)
            for (std::int64_t i = std::max(start, f0); i < std::min(end, f1); ++i)
                silent[static_cast<std::size_t>(i - f0)] = 1;
        start = end;
    }
}

template <class Sink> void soundAll(const SamplePlane& sound, unsigned threads, Sink&& sink)
{
    if (sound.count() == 0)
        return;
    const std::int64_t bands = (sound.width + soundBand - 1) / soundBand;
    const auto tasks = static_cast<std::size_t>(bands * sound.channels);
    std::vector<SoundScratch> scratch(std::min<std::size_t>(ThreadsFor(threads), tasks));
    ForEachTask(tasks, threads, [&](std::size_t task, std::size_t worker) {
        const int c = static_cast<int>(static_cast<std::int64_t>(task) / bands);
        const std::int64_t f0 = (static_cast<std::int64_t>(task) % bands) * soundBand;
        soundBandCosts(sound, c, f0, std::min(f0 + soundBand, sound.width), scratch[worker], sink);
    });
}

// ---- the map's codes ----

constexpr int stepsPerOctave = 128;
constexpr int zeroCode = 64 * stepsPerOctave;  // the code of a cost of 1
constexpr int largestCode = 0x3FFF;
constexpr int mantissaBits = 12;

// Steps above the octave's start for each float mantissa's top bits, rounded at the bin's middle.
const std::array<std::uint8_t, 1 << mantissaBits>& mantissaSteps()
{
    static const auto table = [] {
        std::array<std::uint8_t, 1 << mantissaBits> t{};
        for (std::size_t m = 0; m < t.size(); ++m)
            t[m] = static_cast<std::uint8_t>(
                std::lround(stepsPerOctave *
                            std::log2(1.0 + (static_cast<double>(m) + 0.5) / (1 << mantissaBits))));
        return t;
    }();
    return table;
}

const std::array<float, largestCode + 1>& decoded()
{
    static const auto table = [] {
        std::array<float, largestCode + 1> t{};
        for (std::size_t code = 0; code < t.size(); ++code)
            t[code] = static_cast<float>(
                std::exp2((static_cast<double>(code) - zeroCode) / stepsPerOctave));
        return t;
    }();
    return table;
}

}  // namespace

int SamplePlane::sampleBytes() const
{
    switch (type) {
    case SampleType::U8:
        return 1;
    case SampleType::I32:
        return 4;
    default:
        return 2;
    }
}

std::int32_t SamplePlane::sample(std::int64_t x, std::int64_t y, int c) const
{
    return load(type, at(x, y, c));
}

SamplePlane DensePlane(const void* samples, SampleType type, std::int64_t width,
                       std::int64_t height, int channels)
{
    SamplePlane plane;
    plane.first = static_cast<const std::uint8_t*>(samples);
    plane.width = width;
    plane.height = height;
    plane.channels = channels;
    plane.type = type;
    plane.pixelStep = channels * plane.sampleBytes();
    plane.rowStep = plane.pixelStep * width;
    return plane;
}

SamplePlane SoundPlane(const void* samples, SampleType type, std::int64_t frames, int channels)
{
    return DensePlane(samples, type, frames, frames > 0 ? 1 : 0, channels);
}

std::uint16_t CostMap::Encode(float cost)
{
    if (!(cost > 0.0f))
        return 0;
    const auto bits = std::bit_cast<std::uint32_t>(cost);
    const int octave = static_cast<int>(bits >> 23) - 127;
    if (octave < -64)
        return 0;
    if (octave >= 64)
        return largestCode;
    const int code = octave * stepsPerOctave + zeroCode +
                     mantissaSteps()[(bits >> (23 - mantissaBits)) & ((1 << mantissaBits) - 1)];
    return static_cast<std::uint16_t>(std::min(code, largestCode));
}

float CostMap::Decode(std::uint16_t code)
{
    return decoded()[code & largestCode];
}

CostMap HillCosts(const SamplePlane& picture, const CostOptions& options)
{
    CostMap map(picture.count());
    const auto w = static_cast<std::uint64_t>(picture.width);
    const auto channels = static_cast<std::uint64_t>(picture.channels);
    hillAll(picture, options.threads, [&](std::int64_t y, int c, const float* cost) {
        const std::uint64_t row = static_cast<std::uint64_t>(y) * w;
        for (std::uint64_t x = 0; x < w; ++x)
            setCost(map, (row + x) * channels + static_cast<std::uint64_t>(c), cost[x],
                    picture.sample(static_cast<std::int64_t>(x), y, c), options);
    });
    return map;
}

std::vector<float> HillCostsFloat(const SamplePlane& picture, unsigned threads)
{
    std::vector<float> costs(picture.count());
    const auto w = static_cast<std::uint64_t>(picture.width);
    const auto channels = static_cast<std::uint64_t>(picture.channels);
    hillAll(picture, threads, [&](std::int64_t y, int c, const float* cost) {
        const std::uint64_t row = static_cast<std::uint64_t>(y) * w;
        for (std::uint64_t x = 0; x < w; ++x)
            costs[(row + x) * channels + static_cast<std::uint64_t>(c)] = cost[x];
    });
    return costs;
}

CostMap SoundCosts(const SamplePlane& sound, const CostOptions& options)
{
    CostMap map(sound.count());
    const auto channels = static_cast<std::uint64_t>(sound.channels);
    soundAll(sound, options.threads, [&](int c, std::int64_t f0, std::int64_t f1, SoundScratch& s) {
        markSilence(sound, c, f0, f1, s.silent);
        for (std::int64_t f = f0; f < f1; ++f) {
            const auto k = static_cast<std::size_t>(f - f0);
            const auto i = static_cast<std::uint64_t>(f) * channels + static_cast<std::uint64_t>(c);
            setCost(map, i, s.silent[k] ? CostMap::Wet : s.cost[k], sound.sample(f, 0, c), options);
        }
    });
    return map;
}

std::vector<float> SoundCostsFloat(const SamplePlane& sound, unsigned threads)
{
    std::vector<float> costs(sound.count());
    const auto channels = static_cast<std::uint64_t>(sound.channels);
    soundAll(sound, threads, [&](int c, std::int64_t f0, std::int64_t f1, SoundScratch& s) {
        for (std::int64_t f = f0; f < f1; ++f)
            costs[static_cast<std::uint64_t>(f) * channels + static_cast<std::uint64_t>(c)] =
                s.cost[static_cast<std::size_t>(f - f0)];
    });
    return costs;
}

}  // namespace protect
