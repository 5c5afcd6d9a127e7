#include "carrier/JpegAnalysis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace carrier {
namespace {

// The luminance table of the JPEG standard (ITU-T T.81, annex K), in natural order.
constexpr std::array<int, 64> standardLuma{
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// libjpeg's scaling of the standard table to a quality, limited to baseline's 8-bit entries.
int scaledEntry(int entry, int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    return std::clamp((entry * scale + 50) / 100, 1, 255);
}

constexpr int modeCount = 9;  // zig-zag frequencies 1..9
constexpr int reach = 16;     // histogram bins -reach..reach
constexpr std::uint64_t fewestBlocks = 1000;

// Runs work(i) for every i in [0, n) on the machine's processors: the checks run before a hiding
// and take whole decodings of the picture. Each i writes only its own results, so the outcome is
// the same on any number of threads.
template <class Work> void forEach(std::size_t n, Work&& work)
{
    const std::size_t threads =
        std::min<std::size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<std::size_t> next{0};
    auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < n;)
            work(i);
    };
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
}

// The orthonormal 8-point DCT's basis: basis[u][x].
const std::array<std::array<float, 8>, 8> basis = [] {
    std::array<std::array<float, 8>, 8> b{};
    const double pi = std::acos(-1.0);
    for (int u = 0; u < 8; ++u)
        for (int x = 0; x < 8; ++x)
            b[u][x] = static_cast<float>((u == 0 ? std::sqrt(0.125) : 0.5) *
                                         std::cos((2 * x + 1) * u * pi / 16));
    return b;
}();

// A block's samples (level-shifted) from its coefficients, or back; both row by row.
void inverseDct(const float* in, float* out)
{
    std::array<float, 64> rows{};
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            float s = 0;
            for (int u = 0; u < 8; ++u)
                s += basis[u][x] * in[v * 8 + u];
            rows[v * 8 + x] = s;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float s = 0;
            for (int v = 0; v < 8; ++v)
                s += basis[v][y] * rows[v * 8 + x];
            out[y * 8 + x] = s;
        }
}

void forwardDct(const float* in, float* out)
{
    std::array<float, 64> rows{};
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int x = 0; x < 8; ++x)
                s += basis[u][x] * in[y * 8 + x];
            rows[y * 8 + u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float s = 0;
            for (int y = 0; y < 8; ++y)
                s += basis[v][y] * rows[y * 8 + u];
            out[v * 8 + u] = s;
        }
}

// Luminance decoded as a decoder shows it: rounded and limited to 0..255.
std::vector<std::uint8_t> lumaSamples(const JpegCarrier& jpeg)
{
    const std::uint32_t across = jpeg.BlocksAcross(), down = jpeg.BlocksDown();
    const std::size_t width = std::size_t{across} * 8;
    std::vector<std::uint8_t> samples(width * down * 8);
    forEach(down, [&](std::size_t by) {
        std::array<float, 64> in{}, out{};
        for (std::uint32_t bx = 0; bx < across; ++bx) {
            const std::int16_t* b = jpeg.Block(bx, static_cast<std::uint32_t>(by));
            for (int k = 0; k < 64; ++k)
                in[k] = static_cast<float>(b[k] * jpeg.LumaQuant()[k]);
            inverseDct(in.data(), out.data());
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    samples[(by * 8 + y) * width + bx * 8 + x] = static_cast<std::uint8_t>(
                        std::clamp(std::lround(out[y * 8 + x] + 128.0f), 0L, 255L));
        }
    });
    return samples;
}

// The low frequencies of the blocks of the picture shifted by half a block, unquantised.
std::array<std::vector<float>, modeCount> shiftedFrequencies(const JpegCarrier& jpeg)
{
    const std::vector<std::uint8_t> samples = lumaSamples(jpeg);
    const std::size_t width = std::size_t{jpeg.BlocksAcross()} * 8;
    const std::size_t across = jpeg.BlocksAcross() - 1, down = jpeg.BlocksDown() - 1;
    std::array<std::vector<float>, modeCount> frequencies;
    for (std::vector<float>& f : frequencies)
        f.resize(across * down);
    forEach(down, [&](std::size_t by) {
        std::array<float, 64> in{}, out{};
        for (std::size_t bx = 0; bx < across; ++bx) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    in[y * 8 + x] = samples[(by * 8 + 4 + y) * width + bx * 8 + 4 + x] - 128.0f;
            forwardDct(in.data(), out.data());
            for (int m = 0; m < modeCount; ++m)
                frequencies[m][by * across + bx] = out[kJpegNatural[m + 1]];
        }
    });
    return frequencies;
}

using Histogram = std::array<double, 2 * reach + 1>;

void count(Histogram& h, long v, double weight = 1)
{
    if (v >= -reach && v <= reach)
        h[static_cast<std::size_t>(v + reach)] += weight;
}

// What the coefficients would look like quantised with `primary`, decoded, and quantised again
// with `stored`; counted with `weight` each, so that the two histograms hold as many.
Histogram predicted(const std::vector<float>& frequencies, int primary, int stored, double weight)
{
    Histogram h{};
    for (const float f : frequencies) {
        const double first = std::round(double{f} / primary) * primary;
        count(h, std::lround(first / stored), weight);
    }
    return h;
}

double distance(const Histogram& a, const Histogram& b)
{
    double d = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

JpegModeEstimate estimateMode(const JpegCarrier& jpeg, int m, const std::vector<float>& shifted)
{
    JpegModeEstimate e;
    e.zigzag = m + 1;
    const int natural = kJpegNatural[e.zigzag];
    e.stored = jpeg.LumaQuant()[natural];
    Histogram observed{};
    for (std::uint32_t by = 0; by < jpeg.BlocksDown(); ++by)
        for (std::uint32_t bx = 0; bx < jpeg.BlocksAcross(); ++bx)
            count(observed, jpeg.Block(bx, by)[natural]);
    const double blocks = double(jpeg.BlocksAcross()) * jpeg.BlocksDown();
    const double weight = blocks / static_cast<double>(shifted.size());
    e.singleError = distance(observed, predicted(shifted, e.stored, e.stored, weight));
    e.primary = e.stored;
    e.bestError = e.singleError;
    const int largest = std::min(100, std::max(2 * e.stored, e.stored + 8));
    for (int primary = 2; primary <= largest; ++primary) {
        // A first quantiser that divides the stored one, or is one away from it, changes the
        // histogram too little to tell from the prediction's own error (measured on photographs
        // compressed once): it is not looked for.
        if (e.stored % primary == 0 || std::abs(primary - e.stored) <= 1)
            continue;
        const double error = distance(observed, predicted(shifted, primary, e.stored, weight));
        if (error < e.bestError) {
            e.bestError = error;
            e.primary = primary;
        }
    }
    return e;
}

}  // namespace

JpegQuality EstimateJpegQuality(const JpegQuantTable& luma)
{
    JpegQuality best;
    double bestError = -1;
    for (int quality = 1; quality <= 100; ++quality) {
        double error = 0;
        for (int k = 0; k < 64; ++k) {
            const double d = luma[k] - scaledEntry(standardLuma[k], quality);
            error += d * d;
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = {quality, error == 0};
        }
    }
    return best;
}

int DoubleCompression::signs() const
{
    return static_cast<int>(std::count_if(modes.begin(), modes.end(),
                                          [](const JpegModeEstimate& e) { return e.sign(); }));
}

DoubleCompression DetectDoubleCompression(const JpegCarrier& jpeg)
{
    DoubleCompression result;
    if (std::uint64_t{jpeg.BlocksAcross()} * jpeg.BlocksDown() < fewestBlocks ||
        jpeg.BlocksAcross() < 2 || jpeg.BlocksDown() < 2)
        return result;
    const auto shifted = shiftedFrequencies(jpeg);
    result.modes.resize(modeCount);
    forEach(modeCount, [&](std::size_t m) {
        result.modes[m] = estimateMode(jpeg, static_cast<int>(m), shifted[m]);
    });
    result.measured = true;
    return result;
}

}  // namespace carrier
