#include "protect/JpegTrace.h"

#include "protect/Parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace protect {

namespace {

// Enough blocks for the rounding noise to average out at the finest steps (quality 98), few enough
// to look at all 64 placements of a 50-megapixel picture in a fraction of a second.
constexpr std::uint64_t maxBlocks = 4096;
// Coefficients are counted by magnitude in eighths up to 128; larger ones are rare and add little.
constexpr int binsPerUnit = 8;
constexpr int bins = 128 * binsPerUnit;
// The steps tried. A larger step shows through its divisors: multiples of 40 are multiples of 20.
constexpr int maxStep = 24;
// Fewer coefficients than this off the zero bin say nothing about a step.
constexpr std::uint64_t minCount = 16;
constexpr int frequencies = 63;  // AC only: the DC's multiples hide in its wide spread

struct Block {
    std::int64_t i, j;  // in blocks
};

using Basis = std::array<std::array<float, 8>, 8>;

const Basis& dctBasis()
{
    static const Basis basis = [] {
        Basis b{};
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                b[static_cast<std::size_t>(u)][static_cast<std::size_t>(x)] =
                    static_cast<float>((u == 0 ? std::sqrt(1.0 / 8) : std::sqrt(2.0 / 8)) *
                                       std::cos((2 * x + 1) * u * std::numbers::pi / 16));
        return b;
    }();
    return basis;
}

// cos(2 pi d / (8 q)) for a magnitude of d eighths and a step q.
const std::vector<float>& phases()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(static_cast<std::size_t>(maxStep * bins));
        for (int q = 1; q <= maxStep; ++q)
            for (int d = 0; d < bins; ++d)
                t[static_cast<std::size_t>((q - 1) * bins + d)] = static_cast<float>(
                    std::cos(2 * std::numbers::pi * d / (binsPerUnit * static_cast<double>(q))));
        return t;
    }();
    return table;
}

// The luminance JPEG codes, read from the picture's samples in 8-bit units.
class Luma {
public:
    Luma(const SamplePlane& p, ColourOrder order) : p_(p)
    {
        const bool bgr = order == ColourOrder::Bgr;
        weights_ = p.channels >= 3
                       ? std::array<float, 3>{bgr ? 0.114f : 0.299f, 0.587f, bgr ? 0.299f : 0.114f}
                       : std::array<float, 3>{1.0f, 0.0f, 0.0f};
        colours_ = p.channels >= 3 ? 3 : 1;
        const bool wide = p.type != SampleType::U8;
        scale_ = wide ? 1.0f / 257.0f : 1.0f;
    }
    // The 8 x 8 block at (x0, y0), centred on 0 as JPEG centres it.
    void block(std::int64_t x0, std::int64_t y0, float out[8][8]) const
    {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                float sum = 0.0f;
                for (int c = 0; c < colours_; ++c)
                    sum += weights_[static_cast<std::size_t>(c)] *
                           static_cast<float>(p_.sample(x0 + x, y0 + y, c));
                out[y][x] = sum * scale_ - 128.0f;
            }
    }

private:
    const SamplePlane& p_;
    std::array<float, 3> weights_{};
    int colours_ = 1;
    float scale_ = 1.0f;
};

void dct(const float in[8][8], float out[8][8])
{
    const Basis& b = dctBasis();
    float rows[8][8];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            float s = 0.0f;
            for (int x = 0; x < 8; ++x)
                s += b[static_cast<std::size_t>(u)][static_cast<std::size_t>(x)] * in[y][x];
            rows[y][u] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            float s = 0.0f;
            for (int y = 0; y < 8; ++y)
                s += b[static_cast<std::size_t>(v)][static_cast<std::size_t>(y)] * rows[y][u];
            out[v][u] = s;
        }
}

// The blocks looked at, the same for every placement: all of them in a small picture, else an
// even spread chosen by a hash of the block's number, so that no row or column of blocks is
// favoured.
std::vector<Block> chosenBlocks(std::int64_t width, std::int64_t height)
{
    // Blocks that fit whole at every placement (0..7 added to their corners).
    const std::int64_t across = (width - 7) / 8, down = (height - 7) / 8;
    std::vector<Block> blocks;
    if (across < 1 || down < 1)
        return blocks;
    const auto total = static_cast<std::uint64_t>(across * down);
    const std::uint64_t keep =
        total <= maxBlocks ? ~std::uint64_t{0} >> 32 : (maxBlocks << 32) / total;
    for (std::int64_t j = 0; j < down; ++j)
        for (std::int64_t i = 0; i < across; ++i) {
            const auto k = static_cast<std::uint64_t>(j * across + i);
            if (total <= maxBlocks || ((k * 0x9E3779B97F4A7C15ull) >> 32) < keep)
                blocks.push_back({i, j});
        }
    return blocks;
}

// What one placement of the grid shows, summed over the frequencies: how strongly coefficients
// off zero cluster on the multiples of a step (the largest z-score of their phases over the steps
// tried), and how sharply the coefficients a step rounded to zero gather there.
struct Evidence {
    double lattice = 0.0;
    double zero = 0.0;
};

// Counts of coefficient magnitudes, in eighths, of each AC frequency at one placement.
void countCoefficients(const Luma& luma, const std::vector<Block>& blocks, int dx, int dy,
                       std::vector<std::uint32_t>& counts)
{
    counts.assign(static_cast<std::size_t>(frequencies * bins), 0);
    float pixels[8][8], coefficients[8][8];
    for (const Block& b : blocks) {
        luma.block(b.i * 8 + dx, b.j * 8 + dy, pixels);
        dct(pixels, coefficients);
        for (int k = 1; k < 64; ++k) {
            const float c = std::fabs(coefficients[k / 8][k % 8]) * binsPerUnit;
            if (c < bins - 0.5f)
                ++counts[static_cast<std::size_t>((k - 1) * bins + std::lround(c))];
        }
    }
}

// The largest z-score over the steps of the coefficients' phases on the step's multiples, from
// their counts `h` and the counts above each magnitude.
double latticeScore(const std::uint32_t* h, const std::array<std::uint64_t, bins + 1>& beyond)
{
    const std::vector<float>& phase = phases();
    double best = 0.0;
    for (int q = 1; q <= maxStep; ++q) {
        // Off the zero bin, |c| > q / 2: there a smooth spread clusters too.
        const int from = binsPerUnit * q / 2 + 1;
        if (from >= bins || beyond[static_cast<std::size_t>(from)] < minCount)
            break;
        const float* cosines = &phase[static_cast<std::size_t>((q - 1) * bins)];
        double sum = 0.0;
        for (int d = from; d < bins; ++d)
            sum += h[d] * static_cast<double>(cosines[d]);
        const auto n = static_cast<double>(beyond[static_cast<std::size_t>(from)]);
        best = std::max(best, sum / std::sqrt(n / 2));
    }
    return best;
}

// Coefficients a step rounded to 0 come back within the pixels' rounding of it: many within half
// a unit, few between a half and one, where a never-compressed picture has about as many.
double zeroScore(const std::array<std::uint64_t, bins + 1>& beyond)
{
    const auto half = static_cast<std::size_t>(binsPerUnit / 2 + 1);
    const auto one = static_cast<std::size_t>(binsPerUnit + 1);
    const auto near = static_cast<double>(beyond[0] - beyond[half]);
    const auto next = static_cast<double>(beyond[half] - beyond[one]);
    if (near + next < static_cast<double>(minCount))
        return 0.0;
    return std::max(0.0, (near - next) / std::sqrt(near + next));
}

Evidence evidenceAt(const Luma& luma, const std::vector<Block>& blocks, int dx, int dy,
                    std::vector<std::uint32_t>& counts)
{
    countCoefficients(luma, blocks, dx, dy, counts);
    Evidence e;
    std::array<std::uint64_t, bins + 1> beyond{};
    for (int k = 0; k < frequencies; ++k) {
        const std::uint32_t* h = &counts[static_cast<std::size_t>(k * bins)];
        for (int d = bins - 1; d >= 0; --d)
            beyond[static_cast<std::size_t>(d)] = beyond[static_cast<std::size_t>(d + 1)] + h[d];
        e.lattice += latticeScore(h, beyond);
        e.zero += zeroScore(beyond);
    }
    return e;
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// How far the best of the 64 placements stands out from the others, in robust standard deviations
// (1.4826 times the median deviation) of theirs, and which it is. The picture's own content moves
// every placement alike; only a grid the picture was compressed on lifts one.
std::pair<double, std::size_t> standOut(const std::array<double, 64>& scores)
{
    const auto best =
        static_cast<std::size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
    const double middle = median({scores.begin(), scores.end()});
    std::vector<double> deviations;
    for (const double s : scores)
        deviations.push_back(std::fabs(s - middle));
    // The scores are sums of z-scores: a spread below one is chance, not a measure of the picture.
    const double spread = std::max(1.0, 1.4826 * median(deviations));
    return {(scores[best] - middle) / spread, best};
}

}  // namespace

JpegTrace FindJpegTrace(const SamplePlane& picture, ColourOrder order, unsigned threads)
{
    JpegTrace trace;
    const std::vector<Block> blocks = chosenBlocks(picture.width, picture.height);
    if (blocks.size() < 4)
        return trace;
    const Luma luma(picture, order);
    std::array<double, 64> lattice{}, zero{};
    std::vector<std::vector<std::uint32_t>> counts(std::min(ThreadsFor(threads), 64u));
    ForEachTask(64, threads, [&](std::size_t placement, std::size_t worker) {
        const Evidence e = evidenceAt(luma, blocks, static_cast<int>(placement % 8),
                                      static_cast<int>(placement / 8), counts[worker]);
        lattice[placement] = e.lattice;
        zero[placement] = e.zero;
    });
    // The lattice tells fine steps (high qualities), the zero bin coarse ones over smooth
    // content; each is judged against its own spread.
    const auto [latticeScore, latticeBest] = standOut(lattice);
    const auto [zeroScore, zeroBest] = standOut(zero);
    const std::size_t best = zeroScore > latticeScore ? zeroBest : latticeBest;
    trace.score = std::max(latticeScore, zeroScore);
    trace.dx = static_cast<int>(best % 8);
    trace.dy = static_cast<int>(best / 8);
    trace.found = trace.score > JpegTraceThreshold;
    return trace;
}

}  // namespace protect
