#include "protect/JpegCosts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>

// The residuals and the sums over them are nearly all the time; where the processor has AVX2 and
// FMA, a second copy of those functions takes eight lanes and fused steps, chosen once at load.
// Fused steps round differently, which is harmless: costs need not agree across machines. The
// tests build the portable copy alone as well (ZEF_PORTABLE_VECTORS), as an older processor runs
// it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) &&                             \
    !defined(ZEF_PORTABLE_VECTORS)
#define ZEF_WIDE __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZEF_WIDE
#endif

namespace protect {
namespace jpegcosts {

// Derived by spectral factorisation (the extremal-phase root of each pair) at 40 digits and
// rounded to double.
const std::array<double, 16> Daubechies8 = {
    -0.00011747678412476953, 0.00067544940645056937, -0.00039174037337694705,
    -0.0048703529934515743,  0.0087460940474057767,  0.013981027917398282,
    -0.044088253930794752,   -0.017369301001807546,  0.12874742662047846,
    0.00047248457391328277,  -0.28401554296154693,   -0.015829105256349306,
    0.58535468365420671,     0.67563073629728981,    0.31287159091429997,
    0.054415842243104010};

}  // namespace jpegcosts

namespace {

using jpegcosts::Daubechies8;

// Eight floats: one AVX register, two SSE ones. Sums kept in these stay in registers, where the
// compiler would keep arrays of floats in memory and wait on each store.
using Lanes = float __attribute__((vector_size(32)));
// Eight floats at any float's address.
using LooseLanes = float __attribute__((vector_size(32), aligned(alignof(float)), may_alias));

const LooseLanes& LanesAt(const float* at)
{
    return *reinterpret_cast<const LooseLanes*>(at);
}
LooseLanes& LanesAt(float* at)
{
    return *reinterpret_cast<LooseLanes*>(at);
}

constexpr std::size_t Side = 8;
constexpr std::size_t Taps = 16;
// Residual place i reads the mirrored picture at i - Lead ... i + Taps - 1 - Lead, so a block's
// change reaches Reach places in each direction, Lead - 1 of them before the block.
constexpr std::size_t Lead = 8;
constexpr std::size_t Reach = Side + Taps - 1;
constexpr std::size_t Before = Lead - 1;
// Rows of decompressed pixels and of row sums a band keeps: more than the 23 one block row reads.
constexpr std::size_t Ring = 32;
constexpr float Sigma = 1.0f / 64;
// Scratch per thread is a few dozen rows of the picture; a very wide picture runs on fewer
// threads rather than take more than this in all.
constexpr std::size_t ScratchBudget = std::size_t{64} << 20;

// The three residuals and the filters that make them: down the picture, then across.
enum Filter { Low, High };
constexpr Filter Down[3] = {Low, High, High};
constexpr Filter Across[3] = {High, Low, High};

// Where a block sits along one direction: whether its change is mirrored into the margin before
// the picture, after it, or both (a picture one block wide).
enum Place { Inner = 0, First = 1, Last = 2, Only = 3 };

Place PlaceOf(std::size_t block, std::size_t blocks)
{
    return static_cast<Place>((block == 0 ? First : Inner) | (block + 1 == blocks ? Last : Inner));
}

std::size_t Mirrored(std::ptrdiff_t i, std::size_t n)
{
    const auto size = static_cast<std::ptrdiff_t>(n);
    if (i < 0)
        return static_cast<std::size_t>(-1 - i);
    if (i >= size)
        return static_cast<std::size_t>(2 * size - 1 - i);
    return static_cast<std::size_t>(i);
}

struct Tables {
    std::array<float, Taps> filter[2];
    // basis[u][x]: the JPEG inverse DCT's 1-D factor C(u)/2 cos((2x + 1) u pi / 16).
    float basis[Side][Side];
    // reach[f][place][i][u]: |filter f applied to basis u| at the i-th place a block's change
    // reaches, with the mirrored copies of the change added and the places outside the picture
    // zero. A residual's change is separable like its kernel and the basis, so the 2-D change of
    // mode (u, v) is reach[down][.][i][u] * reach[across][.][j][v]. Frequencies last, so that the
    // eight of a place are one vector.
    float reach[2][4][Reach][Side];
    // The places of a block that fall inside the picture.
    std::size_t from[4], to[4];
};

double BasisAt(std::size_t u, double x)
{
    const double scale = u == 0 ? std::numbers::sqrt2 / 4 : 0.5;
    return scale * std::cos((2 * x + 1) * static_cast<double>(u) * std::numbers::pi / 16);
}

void FillReach(Tables& t, const std::array<double, Taps> (&filter)[2])
{
    for (int p = 0; p < 4; ++p) {
        t.from[p] = (p & First) != 0 ? Before : 0;
        t.to[p] = (p & Last) != 0 ? Before + Side : Reach;
        for (std::size_t u = 0; u < Side; ++u) {
            // The change along one direction over the block and the mirrored margins beside it.
            double change[3 * Side] = {};
            for (std::size_t x = 0; x < Side; ++x) {
                change[Side + x] = BasisAt(u, static_cast<double>(x));
                if ((p & First) != 0)
                    change[Side - 1 - x] = change[Side + x];
                if ((p & Last) != 0)
                    change[3 * Side - 1 - x] = change[Side + x];
            }
            for (int f = 0; f < 2; ++f)
                for (std::size_t i = 0; i < Reach; ++i) {
                    // Residual place i - Before (from the block's start) reads the change from
                    // i - Before - Lead on; change[] starts Side before the block.
                    double sum = 0;
                    for (std::size_t a = 0; a < Taps; ++a) {
                        const std::size_t at = i + a + Side - Before - Lead;
                        if (at < 3 * Side)
                            sum += filter[f][a] * change[at];
                    }
                    const bool inside = i >= t.from[p] && i < t.to[p];
                    t.reach[f][p][i][u] = inside ? static_cast<float>(std::abs(sum)) : 0.0f;
                }
        }
    }
}

Tables MakeTables()
{
    Tables t{};
    std::array<double, Taps> filter[2];
    filter[Low] = Daubechies8;
    for (std::size_t n = 0; n < Taps; ++n)
        filter[High][n] = (n % 2 == 0 ? 1.0 : -1.0) * Daubechies8[Taps - 1 - n];
    for (int f = 0; f < 2; ++f)
        for (std::size_t n = 0; n < Taps; ++n)
            t.filter[f][n] = static_cast<float>(filter[f][n]);
    for (std::size_t u = 0; u < Side; ++u)
        for (std::size_t x = 0; x < Side; ++x)
            t.basis[u][x] = static_cast<float>(BasisAt(u, static_cast<double>(x)));
    FillReach(t, filter);
    return t;
}

const Tables& TheTables()
{
    static const Tables tables = MakeTables();
    return tables;
}

float Finished(float cost, std::uint16_t step)
{
    // A zero step (which no encoder writes) moves nothing visibly, but the coefficient is not ours
    // to spend either.
    if (step == 0 || !(cost <= WetAbove))
        return JpegWetCost;
    return cost;
}

// The size of the plane's cost map.
std::size_t CheckedSize(const JpegPlane& plane)
{
    const std::size_t across = plane.blocksAcross, down = plane.BlocksDown();
    const bool rowMissing =
        std::find(plane.rows.begin(), plane.rows.end(), nullptr) != plane.rows.end();
    if (across == 0 || down == 0 || rowMissing || across > SIZE_MAX / 64 / down)
        throw std::logic_error("a plane of " + std::to_string(across) + " x " +
                               std::to_string(down) + " blocks" +
                               (rowMissing ? " with a row missing" : ""));
    return 64 * across * down;
}

unsigned ThreadsFor(unsigned asked, std::size_t rows, std::size_t scratchPerThread)
{
    unsigned threads = asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, rows));
    const std::size_t affordable = std::max<std::size_t>(1, ScratchBudget / scratchPerThread);
    return static_cast<unsigned>(std::min<std::size_t>(threads, affordable));
}

// Runs work(first, end) over consecutive ranges of the rows, one range per thread; the first
// exception of any thread is thrown once all have ended.
template <class Work> void OverRows(std::size_t rows, unsigned threads, const Work& work)
{
    if (threads <= 1) {
        work(std::size_t{0}, rows);
        return;
    }
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            try {
                work(rows * t / threads, rows * (t + 1) / threads);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// J-UNIWARD over a range of block rows, streaming down the picture: a ring of decompressed pixel
// rows, and for each residual a ring of row sums, the 23 places a block reaches across already
// weighed by |change| for each horizontal frequency. A block's 64 costs then sum 23 such rows.
class UniwardBand {
public:
    UniwardBand(const JpegPlane& plane, float* costs)
        : plane_(plane), t_(TheTables()), costs_(costs), width_(Side * plane.blocksAcross),
          height_(Side * plane.BlocksDown()), pixels_(Ring * width_),
          sums_(3 * Ring * width_), down_{std::vector<float>(width_), std::vector<float>(width_)},
          padded_(width_ + 2 * Lead), weights_(3, std::vector<float>(width_ + 2 * Lead, 0.0f))
    {
    }

    static std::size_t ScratchBytes(std::size_t width)
    {
        return sizeof(float) * ((4 * Ring + 2) * width + 4 * (width + 2 * Lead));
    }

    void Run(std::size_t firstRow, std::size_t endRow)
    {
        nextResidual_ = Side * firstRow > Before ? Side * firstRow - Before : 0;
        nextPixels_ = (nextResidual_ > Lead ? nextResidual_ - Lead : 0) / Side;
        for (std::size_t row = firstRow; row < endRow; ++row) {
            const std::size_t last = std::min(height_ - 1, Side * row + Reach - 1 - Before);
            while (nextResidual_ <= last)
                ResidualRow(nextResidual_++);
            BlockRowCosts(row);
        }
    }

private:
    void DecompressBlockRow(std::size_t row)
    {
        for (std::size_t col = 0; col < plane_.blocksAcross; ++col) {
            const std::int16_t* block = plane_.rows[row] + 64 * col;
            const std::array<float, 64> pixels = jpegcosts::BlockPixels(block, plane_.quant);
            for (std::size_t y = 0; y < Side; ++y)
                std::copy_n(&pixels[Side * y], Side,
                            &pixels_[((Side * row + y) % Ring) * width_ + Side * col]);
        }
    }

    // The three residuals of pixel row i, their weights 1 / (sigma + |W|), and the row sums.
    void ResidualRow(std::size_t i)
    {
        const std::size_t lastRead = std::min(i + Taps - 1 - Lead, height_ - 1);
        while (Side * nextPixels_ <= lastRead)
            DecompressBlockRow(nextPixels_++);
        FilterDown(i);
        for (int r = 0; r < 3; ++r) {
            FilterAcross(down_[Down[r]], t_.filter[Across[r]], weights_[r]);
            RowSums(Across[r], weights_[r], &sums_[(r * Ring + i % Ring) * width_]);
        }
    }

    // Both filters down the picture at row i, eight places at a time.
    ZEF_WIDE
    void FilterDown(std::size_t i)
    {
        const float* rows[Taps];
        for (std::size_t a = 0; a < Taps; ++a) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i + a) - std::ptrdiff_t{Lead};
            rows[a] = &pixels_[(Mirrored(at, height_) % Ring) * width_];
        }
        const std::array<float, Taps>&low = t_.filter[Low], &high = t_.filter[High];
        for (std::size_t j = 0; j < width_; j += Side) {
            Lanes sumLow{}, sumHigh{};
            for (std::size_t a = 0; a < Taps; ++a) {
                const Lanes x = LanesAt(rows[a] + j);
                sumLow += low[a] * x;
                sumHigh += high[a] * x;
            }
            LanesAt(&down_[Low][j]) = sumLow;
            LanesAt(&down_[High][j]) = sumHigh;
        }
    }

    // Leaves 1 / (sigma + |residual|) in weights[Lead + j], the Lead places on either side zero.
    ZEF_WIDE
    void FilterAcross(const std::vector<float>& in, const std::array<float, Taps>& filter,
                      std::vector<float>& weights)
    {
        std::copy(in.begin(), in.end(), padded_.begin() + Lead);
        for (std::size_t t = 0; t < Lead; ++t) {
            padded_[Lead - 1 - t] = in[t];
            padded_[Lead + width_ + t] = in[width_ - 1 - t];
        }
        for (std::size_t j = 0; j < width_; j += Side) {
            Lanes sum{};
            for (std::size_t b = 0; b < Taps; ++b)
                sum += filter[b] * LanesAt(&padded_[j + b]);
            float residual[Side];
            LanesAt(residual) = sum;
            for (std::size_t x = 0; x < Side; ++x)
                weights[Lead + j + x] = 1.0f / (Sigma + std::abs(residual[x]));
        }
    }

    // For each block across and each horizontal frequency v: the weights of the places the block
    // reaches, each times |change| of that place for v. Inner blocks go four at a time, sharing
    // each load of the table (loads, not arithmetic, are what this waits on).
    ZEF_WIDE
    void RowSums(Filter across, const std::vector<float>& weights, float* sums) const
    {
        const std::size_t blocks = plane_.blocksAcross;
        auto reaching = [&](std::size_t col) {
            return weights.data() + Lead + Side * col - Before;
        };
        std::size_t col = 0;
        while (col < blocks) {
            const Place place = PlaceOf(col, blocks);
            if (place != Inner || col + 4 >= blocks) {
                const auto& reach = t_.reach[across][place];
                const float* w = reaching(col);
                Lanes acc{};
                for (std::size_t j = 0; j < Reach; ++j)
                    acc += LanesAt(reach[j]) * w[j];
                LanesAt(sums + Side * col++) = acc;
                continue;
            }
            const auto& reach = t_.reach[across][Inner];
            const float* w = reaching(col);
            Lanes acc0{}, acc1{}, acc2{}, acc3{};  // an array of them would be kept in memory
            for (std::size_t j = 0; j < Reach; ++j) {
                const Lanes r = LanesAt(reach[j]);
                acc0 += r * w[j];
                acc1 += r * w[Side + j];
                acc2 += r * w[2 * Side + j];
                acc3 += r * w[3 * Side + j];
            }
            float* out = sums + Side * col;
            LanesAt(out) = acc0;
            LanesAt(out + Side) = acc1;
            LanesAt(out + 2 * Side) = acc2;
            LanesAt(out + 3 * Side) = acc3;
            col += 4;
        }
    }

    ZEF_WIDE
    void BlockRowCosts(std::size_t row)
    {
        const Place place = PlaceOf(row, plane_.BlocksDown());
        const std::size_t top = Side * row;  // + i - Before for place i
        for (std::size_t col = 0; col < plane_.blocksAcross; ++col) {
            Lanes acc[Side] = {};  // acc[u][v]
            for (int r = 0; r < 3; ++r) {
                const auto& reach = t_.reach[Down[r]][place];
                for (std::size_t i = t_.from[place]; i < t_.to[place]; ++i) {
                    const Lanes sums = LanesAt(
                        &sums_[(r * Ring + (top + i - Before) % Ring) * width_ + Side * col]);
                    // Unrolled, the eight sums live in registers.
#pragma GCC unroll 8
                    for (std::size_t u = 0; u < Side; ++u)
                        acc[u] += reach[i][u] * sums;
                }
            }
            float costs[64];
            for (std::size_t u = 0; u < Side; ++u)
                LanesAt(&costs[Side * u]) = acc[u];
            float* out = costs_ + 64 * (row * plane_.blocksAcross + col);
            out[0] = JpegWetCost;
            for (std::size_t k = 1; k < 64; ++k)
                out[k] = Finished(static_cast<float>(plane_.quant[k]) * costs[k], plane_.quant[k]);
        }
    }

    const JpegPlane& plane_;
    const Tables& t_;
    float* costs_;
    std::size_t width_, height_;
    std::vector<float> pixels_, sums_;
    std::vector<float> down_[2];
    std::vector<float> padded_;
    std::vector<std::vector<float>> weights_;
    std::size_t nextResidual_ = 0, nextPixels_ = 0;
};

std::uint64_t BlockEnergy(const std::int16_t* block, const std::array<std::uint16_t, 64>& quant)
{
    std::uint64_t energy = 0;
    for (std::size_t k = 1; k < 64; ++k)
        energy += static_cast<std::uint64_t>(std::abs(block[k])) * quant[k];
    return energy;
}

}  // namespace

namespace jpegcosts {

ZEF_WIDE
std::array<float, 64> BlockPixels(const std::int16_t* coefficients,
                                  const std::array<std::uint16_t, 64>& quant)
{
    const Tables& t = TheTables();
    // Across first: half[u][x] = sum over v of S(u, v) f_v(x); then down.
    Lanes half[Side] = {};
    for (std::size_t u = 0; u < Side; ++u)
        for (std::size_t v = 0; v < Side; ++v) {
            const float s = static_cast<float>(coefficients[Side * u + v] * quant[Side * u + v]);
            half[u] += s * LanesAt(t.basis[v]);
        }
    std::array<float, 64> pixels;
    for (std::size_t y = 0; y < Side; ++y) {
        Lanes row{};
        for (std::size_t u = 0; u < Side; ++u)
            row += t.basis[u][y] * half[u];
        LanesAt(&pixels[Side * y]) = row;
    }
    return pixels;
}

}  // namespace jpegcosts

std::vector<const std::int16_t*> RowsOf(std::span<const std::int16_t> coefficients,
                                        std::size_t blocksAcross)
{
    std::vector<const std::int16_t*> rows;
    const std::size_t rowSize = 64 * blocksAcross;
    for (std::size_t at = 0; rowSize != 0 && at + rowSize <= coefficients.size(); at += rowSize)
        rows.push_back(coefficients.data() + at);
    return rows;
}

JpegCostMap JUniwardCosts(const JpegPlane& plane, unsigned threads)
{
    JpegCostMap costs(CheckedSize(plane));
    const std::size_t scratch = UniwardBand::ScratchBytes(Side * plane.blocksAcross);
    OverRows(plane.BlocksDown(), ThreadsFor(threads, plane.BlocksDown(), scratch),
             [&](std::size_t first, std::size_t end) {
                 UniwardBand(plane, costs.data()).Run(first, end);
             });
    return costs;
}

JpegCostMap UerdCosts(const JpegPlane& plane, unsigned threads)
{
    JpegCostMap costs(CheckedSize(plane));
    const std::size_t across = plane.blocksAcross, down = plane.BlocksDown();
    std::vector<float> energy(across * down);
    const unsigned workers = ThreadsFor(threads, down, 1);
    OverRows(down, workers, [&](std::size_t first, std::size_t end) {
        for (std::size_t row = first; row < end; ++row)
            for (std::size_t col = 0; col < across; ++col)
                energy[row * across + col] =
                    static_cast<float>(BlockEnergy(plane.rows[row] + 64 * col, plane.quant));
    });
    OverRows(down, workers, [&](std::size_t first, std::size_t end) {
        for (std::size_t row = first; row < end; ++row)
            for (std::size_t col = 0; col < across; ++col) {
                const std::size_t b = row * across + col;
                float* out = costs.data() + 64 * b;
                std::fill_n(out, 64, JpegWetCost);
                if (energy[b] == 0)
                    continue;
                float around = 0;
                for (std::ptrdiff_t dr = -1; dr <= 1; ++dr)
                    for (std::ptrdiff_t dc = -1; dc <= 1; ++dc)
                        if (dr != 0 || dc != 0)
                            around +=
                                energy[Mirrored(static_cast<std::ptrdiff_t>(row) + dr, down) *
                                           across +
                                       Mirrored(static_cast<std::ptrdiff_t>(col) + dc, across)];
                const float spread = energy[b] + around / 4;
                for (std::size_t k = 1; k < 64; ++k)
                    out[k] = Finished(static_cast<float>(plane.quant[k]) / spread, plane.quant[k]);
            }
    });
    return costs;
}

}  // namespace protect
