#include "protect/Costs.h"
#include "protect/CoverSurvey.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace protect;

namespace {

// ---- the formulas, written out the slow way: every filter on its own mirrored input ----

using Plane = std::vector<std::vector<double>>;  // [y][x]

std::int64_t reflect(std::int64_t i, std::int64_t n)
{
    while (i < 0 || i >= n)
        i = i < 0 ? -1 - i : 2 * n - 1 - i;
    return i;
}

Plane filter(const Plane& in, const std::vector<std::vector<double>>& kernel)
{
    const auto h = static_cast<std::int64_t>(in.size()),
               w = static_cast<std::int64_t>(in[0].size());
    const auto reach = static_cast<std::int64_t>(kernel.size() / 2);
    Plane out(in.size(), std::vector<double>(in[0].size()));
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            double sum = 0;
            for (std::int64_t j = -reach; j <= reach; ++j)
                for (std::int64_t i = -reach; i <= reach; ++i)
                    sum += kernel[j + reach][i + reach] * in[reflect(y + j, h)][reflect(x + i, w)];
            out[y][x] = sum;
        }
    return out;
}

std::vector<std::vector<double>> box(int n)
{
    return std::vector<std::vector<double>>(n, std::vector<double>(n, 1.0 / (n * n)));
}

Plane hillByFormula(const Plane& x)
{
    Plane r = filter(x, {{-1, 2, -1}, {2, -4, 2}, {-1, 2, -1}});
    for (auto& row : r)
        for (double& v : row)
            v = std::fabs(v);
    Plane xi = filter(r, box(3));
    for (auto& row : xi)
        for (double& v : row)
            v = 1 / (v + 1e-10);
    return filter(xi, box(15));
}

std::vector<double> soundByFormula(const std::vector<std::int32_t>& x)
{
    const auto n = static_cast<std::int64_t>(x.size());
    auto at = [&](std::int64_t i) { return static_cast<double>(x[reflect(i, n)]); };
    std::vector<double> residual(x.size()), inverse(x.size()), cost(x.size());
    for (std::int64_t i = 0; i < n; ++i)
        residual[i] = std::fabs(at(i - 1) - 2 * at(i) + at(i + 1));
    for (std::int64_t i = 0; i < n; ++i) {
        double sum = 0;
        for (std::int64_t j = -4; j <= 4; ++j)
            sum += residual[reflect(i + j, n)];
        inverse[i] = 1 / (sum / 9 + 1e-10);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        double sum = 0;
        for (std::int64_t j = -112; j <= 112; ++j)
            sum += inverse[reflect(i + j, n)];
        cost[i] = sum / 225;
    }
    return cost;
}

// ---- covers ----

// Noise over a gentle slope with a flat patch and a few samples at each end of the range: every
// part of HILL has something to do.
std::vector<std::uint8_t> picture(int w, int h, int channels, std::uint32_t seed = 1)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(w * h * channels));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool flat = x < w / 3 && y < h / 2;
                int v = flat ? 90 : 60 + 2 * x + y + static_cast<int>(random() % 40);
                if (!flat && random() % 50 == 0)
                    v = random() % 2 == 0 ? 0 : 255;
                samples[static_cast<std::size_t>((y * w + x) * channels + c)] =
                    static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
    return samples;
}

void expectClose(double expected, double actual, double tolerance, const std::string& where)
{
    EXPECT_NEAR(actual, expected, tolerance * std::max(std::fabs(expected), 1e-30)) << where;
}

}  // namespace

// Sizes down to a single pixel, where the mirror folds the picture onto itself again and again,
// and up to a picture wider than the largest filter.
class HillFormula : public testing::TestWithParam<std::tuple<int, int, int>> {};

TEST_P(HillFormula, MatchesTheFormulaEverywhereIncludingTheEdges)
{
    const auto [w, h, channels] = GetParam();
    const std::vector<std::uint8_t> samples = picture(w, h, channels);
    const std::vector<float> costs =
        HillCostsFloat(DensePlane(samples.data(), SampleType::U8, w, h, channels));
    for (int c = 0; c < channels; ++c) {
        Plane x(h, std::vector<double>(w));
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i)
                x[y][i] = samples[static_cast<std::size_t>((y * w + i) * channels + c)];
        const Plane expected = hillByFormula(x);
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < w; ++i)
                expectClose(expected[y][i],
                            costs[static_cast<std::size_t>((y * w + i) * channels + c)], 1e-5,
                            "x " + std::to_string(i) + " y " + std::to_string(y));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, HillFormula,
                         testing::Values(std::tuple{1, 1, 1}, std::tuple{2, 3, 1},
                                         std::tuple{5, 7, 3}, std::tuple{16, 9, 1},
                                         std::tuple{40, 23, 3}, std::tuple{23, 70, 1}));

// A BMP's layout, read in place: rows bottom-up, four bytes a pixel of which three are samples,
// rows padded. The costs come out in the order the rows are stored, as for a dense copy.
TEST(HillCosts, ReadsAPictureInPlaceWhateverItsLayout)
{
    const int w = 21, h = 17;
    const std::vector<std::uint8_t> dense = picture(w, h, 3);
    const std::ptrdiff_t stride = w * 4 + 4;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(stride * h), 0xAA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                stored[static_cast<std::size_t>((h - 1 - y) * stride + x * 4 + c)] =
                    dense[static_cast<std::size_t>((y * w + x) * 3 + c)];
    SamplePlane plane;
    plane.first = stored.data() + (h - 1) * stride;
    plane.width = w;
    plane.height = h;
    plane.channels = 3;
    plane.pixelStep = 4;
    plane.rowStep = -stride;
    EXPECT_EQ(HillCostsFloat(plane),
              HillCostsFloat(DensePlane(dense.data(), SampleType::U8, w, h, 3)));

    // The same picture widened to 16 bits, high byte first as PNG stores it, costs 257 times
    // less: the residuals are 257 times larger.
    std::vector<std::uint8_t> wide;
    for (const std::uint8_t v : dense) {
        wide.push_back(v);
        wide.push_back(v);
    }
    const std::vector<float> narrowCosts =
        HillCostsFloat(DensePlane(dense.data(), SampleType::U8, w, h, 3));
    const std::vector<float> wideCosts =
        HillCostsFloat(DensePlane(wide.data(), SampleType::U16BE, w, h, 3));
    for (std::size_t i = 0; i < dense.size(); ++i)
        if (narrowCosts[i] < 1e6f)
            expectClose(narrowCosts[i] / 257.0, wideCosts[i], 1e-4, "sample " + std::to_string(i));
}

TEST(HillCosts, WetWhereFlatAndOneWayAtTheEndsOfTheRange)
{
    const int w = 48, h = 40;
    const std::vector<std::uint8_t> samples = picture(w, h, 1);
    const SamplePlane plane = DensePlane(samples.data(), SampleType::U8, w, h, 1);
    const std::vector<float> formula = HillCostsFloat(plane);
    for (const bool bothWays : {false, true}) {
        CostOptions options;
        options.endsWetBothWays = bothWays;
        const CostMap map = HillCosts(plane, options);
        int flat = 0, ends = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const bool wet = formula[i] >= WetCost;
            const bool top = samples[i] == 255, bottom = samples[i] == 0;
            flat += wet;
            ends += top || bottom;
            EXPECT_EQ(map.plus(i) == CostMap::Wet, wet || top || (bothWays && bottom)) << i;
            EXPECT_EQ(map.minus(i) == CostMap::Wet, wet || bottom || (bothWays && top)) << i;
            if (!wet && !top && !bottom)
                expectClose(formula[i], map.plus(i), CostMap::Precision, std::to_string(i));
        }
        // The flat patch is wider than the cost's window, and the noise reaches both ends.
        EXPECT_GT(flat, 0);
        EXPECT_GT(ends, 0);
    }
}

TEST(CostMap, KeepsEveryCostWithinItsPrecisionAndInOrder)
{
    std::uint16_t previous = 0;
    for (double cost = 1e-12; cost < 1e15; cost *= 1.0007) {
        const std::uint16_t code = CostMap::Encode(static_cast<float>(cost));
        EXPECT_GE(code, previous) << cost;
        previous = code;
        expectClose(cost, CostMap::Decode(code), CostMap::Precision, std::to_string(cost));
    }
    EXPECT_EQ(CostMap::Encode(0.0f), 0);
    EXPECT_EQ(CostMap::Decode(CostMap::Encode(CostMap::Wet)), CostMap::Decode(0x3FFF));
    CostMap map(2);
    map.set(0, 2.5f, true, false);
    map.set(1, 2.5f, false, true);
    EXPECT_EQ(map.plus(0), CostMap::Wet);
    EXPECT_NEAR(map.minus(0), 2.5f, 2.5f * CostMap::Precision);
    EXPECT_NEAR(map.plus(1), 2.5f, 2.5f * CostMap::Precision);
    EXPECT_EQ(map.minus(1), CostMap::Wet);
}

// Enough rows for several bands, and a sound long enough for several: every count of threads
// gives the same map, bit for bit.
TEST(Costs, TheNumberOfThreadsChangesNothing)
{
    const std::vector<std::uint8_t> samples = picture(70, 600, 3, 9);
    const SamplePlane plane = DensePlane(samples.data(), SampleType::U8, 70, 600, 3);
    std::mt19937 random(4);
    std::vector<std::int16_t> sound(3 * 150000);
    for (auto& v : sound)
        v = static_cast<std::int16_t>(static_cast<int>(random() % 2001) - 1000);
    const SamplePlane track = SoundPlane(sound.data(), SampleType::S16LE, 150000, 3);
    CostOptions one;
    one.threads = 1;
    one.min = -32768;
    one.max = 32767;
    const CostMap picture1 = HillCosts(plane, one);
    const CostMap sound1 = SoundCosts(track, one);
    for (const unsigned threads : {2u, 3u, 7u, 16u}) {
        CostOptions many = one;
        many.threads = threads;
        EXPECT_EQ(HillCosts(plane, many).codes(), picture1.codes()) << threads;
        EXPECT_EQ(SoundCosts(track, many).codes(), sound1.codes()) << threads;
    }
}

TEST(SoundCosts, MatchTheFormulaInEveryChannel)
{
    // Longer than a band of the computation, so that a band's margins are checked too.
    const std::int64_t frames = 70000;
    std::mt19937 random(3);
    std::vector<std::int32_t> samples(static_cast<std::size_t>(2 * frames));
    for (std::int64_t f = 0; f < frames; ++f) {
        const double tone = 3000 * std::sin(static_cast<double>(f) / 40);
        samples[2 * f] = static_cast<std::int32_t>(tone) + static_cast<std::int32_t>(random() % 64);
        samples[2 * f + 1] = static_cast<std::int32_t>(random() % 5) * (f % 3000 < 1500 ? 1 : 200);
    }
    const std::vector<float> costs =
        SoundCostsFloat(SoundPlane(samples.data(), SampleType::I32, frames, 2));
    for (int c = 0; c < 2; ++c) {
        std::vector<std::int32_t> channel;
        for (std::int64_t f = 0; f < frames; ++f)
            channel.push_back(samples[2 * f + c]);
        const std::vector<double> expected = soundByFormula(channel);
        for (std::int64_t f = 0; f < frames; f += 7)
            expectClose(expected[f], costs[2 * f + c], 1e-5, "frame " + std::to_string(f));
    }
}

// Digital silence is a run of FlatRun identical samples of one channel, whatever their value; a
// shorter run is the quiet of a real recording. The sound's ends do not lengthen a run.
TEST(SoundCosts, DigitalSilenceIsWet)
{
    struct Stretch {
        std::int64_t from, length;
        std::int32_t value;
        bool wet;
    };
    const std::vector<Stretch> stretches = {
        {0, 20, 0, false},  // at the start: mirroring would make it 40
        {1000, FlatRun, 0, true},
        {2000, FlatRun - 1, 0, false},
        {3000, 500, -7, true},               // silence off zero
        {4000 - FlatRun, FlatRun, 5, true},  // at the very end
    };
    const std::int64_t frames = 4000;
    std::mt19937 random(8);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(2 * frames));
    for (auto& v : samples)
        v = static_cast<std::int16_t>(static_cast<int>(random() % 401) - 200);
    for (const Stretch& s : stretches)
        for (std::int64_t f = s.from; f < s.from + s.length; ++f)
            samples[2 * f] = static_cast<std::int16_t>(s.value);  // the left channel only
    CostOptions options;
    options.min = -32768;
    options.max = 32767;
    const CostMap map =
        SoundCosts(SoundPlane(samples.data(), SampleType::S16LE, frames, 2), options);
    for (const Stretch& s : stretches)
        for (std::int64_t f = s.from; f < s.from + s.length; ++f) {
            EXPECT_EQ(map.plus(2 * f) == CostMap::Wet, s.wet) << "frame " << f;
            EXPECT_EQ(map.minus(2 * f) == CostMap::Wet, s.wet) << "frame " << f;
            EXPECT_NE(map.plus(2 * f + 1), CostMap::Wet) << "right channel, frame " << f;
        }
}

TEST(SoundCosts, TheEndsOfTheRangeAreWetOneWay)
{
    // An 8-bit sound: unsigned, 0 and 255 are its ends.
    std::mt19937 random(2);
    std::vector<std::uint8_t> samples(3000);
    for (auto& v : samples)
        v = static_cast<std::uint8_t>(random() % 256);
    CostOptions options;
    options.endsWetBothWays = false;
    const CostMap map = SoundCosts(SoundPlane(samples.data(), SampleType::U8, 3000, 1), options);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(map.plus(i) == CostMap::Wet, samples[i] == 255) << i;
        EXPECT_EQ(map.minus(i) == CostMap::Wet, samples[i] == 0) << i;
    }
}

TEST(Costs, AnEmptyCoverHasAnEmptyMap)
{
    EXPECT_EQ(HillCosts(DensePlane(nullptr, SampleType::U8, 0, 0, 3), {}).size(), 0u);
    EXPECT_EQ(SoundCosts(SoundPlane(nullptr, SampleType::S16LE, 0, 2), {}).size(), 0u);
}
