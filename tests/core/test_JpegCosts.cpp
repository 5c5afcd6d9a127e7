/*
 * Checks the JPEG cost functions against slow, literal versions of the same arithmetic. Seeded
 * random pictures are handed to JUniwardCosts and UerdCosts as planes. The first is compared with
 * a chain that decompresses the whole plane in double, filters it and sums the relative changes of
 * the residuals; the second with a short formula worked out inside its test. The wavelet taps and
 * the block transform that this chain relies on have tests of their own. Coefficients and costs
 * share one layout, 64 * block + k, with blocks counted row by row.
 */
#include "protect/JpegCosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

using namespace protect;

namespace {

// A luminance plane with coefficients the way a camera's JPEG has them: most high frequencies
// zero, the rest small, a few larger; steps from a scaled standard table.
struct Picture {
    // Counted in blocks, not pixels: the picture is 8 * across pixels wide and 8 * down tall.
    std::size_t across = 0, down = 0;
    // 64 values a block, k = 8 * u + v with u the vertical and v the horizontal frequency, so k =
    // 0 is the DC.
    std::vector<std::int16_t> coefficients;
    std::array<std::uint16_t, 64> quant{};
    int limit = 1023;
    // Mutable because Plane() is const and still refills it; each call replaces the row pointers
    // left by the one before.
    mutable std::vector<const std::int16_t*> rows;

    // Rows made afresh each time: a copied picture must not point into the original.
    JpegPlane Plane() const
    {
        rows = RowsOf(coefficients, across);
        return {rows, across, quant, limit};
    }
    std::int16_t& At(std::size_t block, std::size_t k) { return coefficients[64 * block + k]; }
};

Picture RandomPicture(std::size_t across, std::size_t down, unsigned seed)
{
    static constexpr std::uint16_t Standard[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    Picture p;
    p.across = across;
    p.down = down;
    // Rounded integer scaling by 30 %: 16 gives (480 + 50) / 100 = 5, and the table's extremes 10
    // and 121 give 3 and 36.
    for (std::size_t k = 0; k < 64; ++k)  // quality 85
        p.quant[k] = static_cast<std::uint16_t>(std::max(1, (Standard[k] * 30 + 50) / 100));
    // The draws below depend on each other's order, so adding or moving one gives a different
    // picture for the same seed.
    std::mt19937 random(seed);
    std::geometric_distribution<int> size(0.4);
    p.coefficients.resize(64 * across * down);
    for (std::size_t b = 0; b < across * down; ++b) {
        // The DC falls in -100 … 99.
        p.At(b, 0) = static_cast<std::int16_t>(random() % 200) - 100;
        for (std::size_t k = 1; k < 64; ++k) {
            // The chance of a zero grows with k: 16/64 at k = 1, (16 + 31)/64 = 47/64 at k = 63.
            const bool zero = random() % 64 < 16 + k / 2;
            // The 1 + keeps a coefficient not chosen as zero from becoming zero after all, since
            // the geometric draw can itself be 0.
            const int magnitude = zero ? 0 : 1 + size(random);
            p.At(b, k) = static_cast<std::int16_t>(random() % 2 != 0 ? magnitude : -magnitude);
        }
    }
    return p;
}

// The zero frequency's scale, which makes the basis orthonormal. A lone DC coefficient adds C(0) *
// C(0) / 4 = 1/8 of its dequantised value to each pixel.
double C(std::size_t u)
{
    return u == 0 ? 1 / std::numbers::sqrt2 : 1.0;
}

double Cos(std::size_t x, std::size_t u)
{
    return std::cos(static_cast<double>((2 * x + 1) * u) * std::numbers::pi / 16);
}

// The JPEG inverse DCT as the standard writes it, in double, for the whole plane.
std::vector<double> Decompressed(const Picture& p)
{
    const std::size_t width = 8 * p.across;
    std::vector<double> pixels(width * 8 * p.down);
    for (std::size_t row = 0; row < p.down; ++row)
        for (std::size_t col = 0; col < p.across; ++col)
            for (std::size_t y = 0; y < 8; ++y)
                for (std::size_t x = 0; x < 8; ++x) {
                    // The sum stays unrounded, unclamped and without the usual shift by 128. The
                    // shift could not matter to the residuals: each uses at least one high-pass
                    // filter, whose taps add up to nothing.
                    double sum = 0;
                    for (std::size_t u = 0; u < 8; ++u)
                        for (std::size_t v = 0; v < 8; ++v)
                            sum += C(u) * C(v) / 4 *
                                   p.coefficients[64 * (row * p.across + col) + 8 * u + v] *
                                   p.quant[8 * u + v] * Cos(y, u) * Cos(x, v);
                    pixels[(8 * row + y) * width + 8 * col + x] = sum;
                }
    return pixels;
}

// The high-pass filter is the low-pass one reversed with alternating signs: f[0] = h[15], f[1] =
// -h[14], f[2] = h[13].
std::array<double, 16> Filter(bool high)
{
    std::array<double, 16> f = jpegcosts::Daubechies8;
    if (high)
        for (std::size_t n = 0; n < 16; ++n)
            f[n] = (n % 2 == 0 ? 1 : -1) * jpegcosts::Daubechies8[15 - n];
    return f;
}

// Reflects about the edge between pixels, so the edge pixel is repeated: -1 gives 0, -2 gives 1, n
// gives n - 1. It reflects once only, so i must lie in -n … 2n - 1. The smallest side, 8, needs -8
// … 14, which just fits.
std::ptrdiff_t Mirror(std::ptrdiff_t i, std::ptrdiff_t n)
{
    return i < 0 ? -1 - i : i >= n ? 2 * n - 1 - i : i;
}

// The three residuals LH, HL, HH at every pixel: the 16 x 16 kernel straight over the picture,
// mirrored at its edges.
using Residuals = std::array<std::vector<double>, 3>;
Residuals ResidualsOf(const std::vector<double>& pixels, std::size_t width, std::size_t height)
{
    const std::array<double, 16> low = Filter(false), high = Filter(true);
    // Read in pairs by r: LH is low-pass down and high-pass across, HL the reverse, HH high-pass
    // both ways.
    const std::array<double, 16>* down[3] = {&low, &high, &high};
    const std::array<double, 16>* across[3] = {&high, &low, &high};
    Residuals w;
    const auto wide = static_cast<std::ptrdiff_t>(width),
               tall = static_cast<std::ptrdiff_t>(height);
    for (int r = 0; r < 3; ++r) {
        w[r].resize(width * height);
        for (std::ptrdiff_t i = 0; i < tall; ++i)
            for (std::ptrdiff_t j = 0; j < wide; ++j) {
                // The window runs from 8 pixels before the current one to 7 after it, in both
                // directions.
                double sum = 0;
                for (std::ptrdiff_t a = 0; a < 16; ++a)
                    for (std::ptrdiff_t b = 0; b < 16; ++b)
                        sum += (*down[r])[a] * (*across[r])[b] *
                               pixels[Mirror(i - 8 + a, tall) * wide + Mirror(j - 8 + b, wide)];
                w[r][i * wide + j] = sum;
            }
    }
    return w;
}

// What the paper defines: the relative change of every residual between the cover and the
// picture with one coefficient one step up, both decompressed in full.
double SlowUniward(const Picture& cover, const Residuals& coverResiduals, std::size_t block,
                   std::size_t k)
{
    Picture changed = cover;
    // Up alone is enough: decompression and filtering are linear, so a step down changes each
    // residual by the same amount with the other sign, and the absolute values agree.
    ++changed.At(block, k);
    const std::size_t width = 8 * cover.across, height = 8 * cover.down;
    const Residuals after = ResidualsOf(Decompressed(changed), width, height);
    // The 1/64 keeps a zero residual from dividing by zero and makes flat places dear: a change of
    // 0.5 costs 32 where the residual was 0, but about 0.05 where it was 10.
    double cost = 0;
    for (int r = 0; r < 3; ++r)
        for (std::size_t i = 0; i < width * height; ++i)
            cost += std::abs(after[r][i] - coverResiduals[r][i]) /
                    (1.0 / 64 + std::abs(coverResiduals[r][i]));
    return cost;
}

TEST(JpegCosts, Daubechies8IsAnOrthonormalWaveletWithEightVanishingMoments)
{
    const std::array<double, 16>& h = jpegcosts::Daubechies8;
    double sum = 0;
    for (double tap : h)
        sum += tap;
    EXPECT_NEAR(sum, std::numbers::sqrt2, 1e-15);
    // Only even shifts are tested, as a wavelet step moves by two samples; shift 0 is the filter's
    // own energy, 1.
    for (std::size_t shift = 0; shift < 16; shift += 2) {
        double dot = 0;
        for (std::size_t n = 0; n + shift < 16; ++n)
            dot += h[n] * h[n + shift];
        EXPECT_NEAR(dot, shift == 0 ? 1.0 : 0.0, 1e-15) << shift;
    }
    // The high-pass filter kills polynomials up to degree 7: that is what makes db8 db8.
    const std::array<double, 16> g = Filter(true);
    for (int power = 0; power < 8; ++power) {
        // The terms grow up to 15^7 and cancel, so rounding error is judged against the sum of
        // their absolute values, not against a fixed bound.
        double moment = 0, scale = 0;
        for (std::size_t n = 0; n < 16; ++n) {
            moment += std::pow(double(n), power) * g[n];
            scale += std::pow(double(n), power) * std::abs(g[n]);
        }
        EXPECT_LT(std::abs(moment), 1e-13 * scale) << power;
    }
}

TEST(JpegCosts, BlockPixelsAreTheInverseDctOfTheDequantisedCoefficients)
{
    Picture p = RandomPicture(3, 1, 7);
    p.At(2, 0) = 0;  // one block a single basis function: the basis alone, in its place
    std::fill_n(&p.At(2, 1), 63, std::int16_t{0});
    // Vertical frequency 3, horizontal 5, hence k = 29.
    p.At(2, 8 * 3 + 5) = 1;
    const std::vector<double> direct = Decompressed(p);
    for (std::size_t b = 0; b < 3; ++b) {
        const std::array<float, 64> pixels = jpegcosts::BlockPixels(&p.At(b, 0), p.quant);
        for (std::size_t y = 0; y < 8; ++y)
            for (std::size_t x = 0; x < 8; ++x)
                EXPECT_NEAR(pixels[8 * y + x], direct[y * 24 + 8 * b + x], 1e-3) << b << y << x;
    }
    // The basis function worked by hand at y = 1, x = 6: the angles are (2 * 1 + 1) * 3 = 9 and (2
    // * 6 + 1) * 5 = 65 sixteenths of pi. Neither frequency is zero, so both scales are 1 and only
    // the 1/4 remains. This catches swapped rows and columns without relying on Decompressed.
    EXPECT_NEAR(jpegcosts::BlockPixels(&p.At(2, 0), p.quant)[8 * 1 + 6],
                p.quant[29] / 4.0 * std::cos(3 * 3 * std::numbers::pi / 16) *
                    std::cos(13 * 5 * std::numbers::pi / 16),
                1e-5);
}

// Sizes are in blocks and stay small, because the slow side decompresses and filters the whole
// picture again for each coefficient: 7 x 2 blocks already take 14 * 63 = 882 rounds.
struct Shape {
    std::size_t across, down;
    unsigned threads;
};

class UniwardAgainstTheDefinition : public testing::TestWithParam<Shape> {};

// Blocks at every edge, in pictures one block wide and tall too, where the change is mirrored
// into the margin; a row wide enough for inner blocks taken four at a time; a tall picture that
// streams past its row ring and, on three threads, starts bands in the middle.
TEST_P(UniwardAgainstTheDefinition, EveryAcCoefficient)
{
    const Shape shape = GetParam();
    const Picture p = RandomPicture(shape.across, shape.down,
                                    static_cast<unsigned>(11 * shape.across + shape.down));
    const JpegCostMap costs = JUniwardCosts(p.Plane(), shape.threads);
    // Made once and shared by the whole loop, since the cover does not change between
    // coefficients.
    const Residuals cover = ResidualsOf(Decompressed(p), 8 * p.across, 8 * p.down);
    // k starts at 1 because the DC is wet whatever the definition would give; WetRules checks
    // that.
    for (std::size_t b = 0; b < p.across * p.down; ++b)
        for (std::size_t k = 1; k < 64; ++k) {
            const double slow = SlowUniward(p, cover, b, k);
            EXPECT_NEAR(costs[64 * b + k], slow, 1e-3 * slow) << "block " << b << " k " << k;
        }
}

INSTANTIATE_TEST_SUITE_P(JpegCosts, UniwardAgainstTheDefinition,
                         testing::Values(Shape{1, 1, 1}, Shape{4, 1, 1}, Shape{1, 3, 1},
                                         Shape{3, 3, 1}, Shape{7, 2, 1}, Shape{1, 7, 3}),
                         [](const auto& shape) {
                             return std::to_string(shape.param.across) + "x" +
                                    std::to_string(shape.param.down) + "on" +
                                    std::to_string(shape.param.threads);
                         });

TEST(JpegCosts, UniwardCostsFollowTexture)
{
    // Left half nearly flat, right half busy: a change costs far more on the left.
    Picture p = RandomPicture(8, 4, 5);
    for (std::size_t row = 0; row < 4; ++row)
        for (std::size_t col = 0; col < 4; ++col) {
            // Leaves one small horizontal ripple in each left block; the DCs stay random, so steps
            // between blocks remain.
            std::fill_n(&p.At(row * 8 + col, 1), 63, std::int16_t{0});
            p.At(row * 8 + col, 1) = 1;
        }
    const JpegCostMap costs = JUniwardCosts(p.Plane(), 1);
    double smooth = 0, busy = 0;
    // Block columns 1 and 6 keep the halves apart. A change in column 1, pixels 8 … 15, reaches
    // residuals 1 … 23, which read pixels no further than 30, while the busy half starts at 32.
    for (std::size_t row = 1; row < 3; ++row)
        for (std::size_t k = 1; k < 64; ++k) {
            smooth += costs[64 * (row * 8 + 1) + k];
            busy += costs[64 * (row * 8 + 6) + k];
        }
    EXPECT_GT(smooth, 10 * busy);
}

TEST(JpegCosts, UerdIsTheStepOverTheEnergyAround)
{
    Picture p = RandomPicture(4, 3, 3);
    std::fill_n(&p.At(5, 1), 63, std::int16_t{0});  // a flat block inside: wet
    std::fill_n(&p.At(0, 1), 63, std::int16_t{0});  // and in the corner
    p.At(6, 0) = 0;                                 // the DC counts for nothing
    const JpegCostMap costs = UerdCosts(p.Plane(), 1);
    // Energy is the sum of the dequantised AC magnitudes. With clamping, a corner block counts
    // itself three times among its eight neighbours: above, beside and diagonally outside.
    auto energy = [&](std::ptrdiff_t row, std::ptrdiff_t col) {
        row = std::clamp<std::ptrdiff_t>(row, 0, 2);  // mirrored: the edge block is its own
        col = std::clamp<std::ptrdiff_t>(col, 0, 3);  // neighbour outside
        double d = 0;
        for (std::size_t k = 1; k < 64; ++k)
            d += std::abs(p.At(row * 4 + col, k) * p.quant[k]);
        return d;
    };
    for (std::ptrdiff_t row = 0; row < 3; ++row)
        for (std::ptrdiff_t col = 0; col < 4; ++col) {
            double around = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    around += dr == 0 && dc == 0 ? 0 : energy(row + dr, col + dc);
            const double own = energy(row, col);
            const float* block = &costs[64 * (row * 4 + col)];
            for (std::size_t k = 1; k < 64; ++k) {
                // An exact comparison is sound here, as the energy is a sum of whole numbers. Such
                // a block is wet however busy its neighbours are.
                if (own == 0) {
                    EXPECT_EQ(block[k], JpegWetCost) << row << col << k;
                    continue;
                }
                // With own energy 100 and eight neighbours of 100 each, a step of 6 costs 6 / (100
                // + 800 / 4) = 0.02.
                const double expected = p.quant[k] / (own + around / 4);
                EXPECT_NEAR(block[k], expected, 1e-6 * expected) << row << col << k;
            }
        }
}

using CostFunction = JpegCostMap (*)(const JpegPlane&, unsigned);

class WetRules : public testing::TestWithParam<CostFunction> {};

TEST_P(WetRules, DcStepsPastTheLimitAndZeroStepsAreWetZerosAreNot)
{
    // Six blocks, two rows of three, so block 4 is the middle of the lower row. The zero step at k
    // = 9 belongs to the shared table and makes that place wet in every block.
    Picture p = RandomPicture(3, 2, 9);
    p.limit = 100;
    p.At(4, 5) = 100;   // may go down only
    p.At(4, 6) = -100;  // may go up only
    p.At(4, 7) = 0;
    p.quant[9] = 0;
    const JpegCostMap costs = GetParam()(p.Plane(), 1);
    for (std::size_t b = 0; b < 6; ++b)
        for (std::size_t k = 0; k < 64; ++k) {
            const float cost = costs[64 * b + k];
            const std::int16_t value = p.At(b, k);
            // Wetness depends on direction: at block 4, k = 5 the value 100 equals the limit, so
            // CostUp must be wet while CostDown is not.
            const bool wetUp = k == 0 || k == 9 || (b == 4 && k == 5);
            const bool wetDown = k == 0 || k == 9 || (b == 4 && k == 6);
            EXPECT_EQ(CostUp(cost, value, p.limit) == JpegWetCost, wetUp) << b << " " << k;
            EXPECT_EQ(CostDown(cost, value, p.limit) == JpegWetCost, wetDown) << b << " " << k;
            // Where one direction is still open, the stored cost must be positive, so a change
            // there is never free.
            if (!wetUp || !wetDown) {
                EXPECT_GT(cost, 0.0f) << b << " " << k;
            }
        }
}

// The names below go by position, so they must follow the order of these values.
INSTANTIATE_TEST_SUITE_P(JpegCosts, WetRules, testing::Values(&JUniwardCosts, &UerdCosts),
                         [](const auto& function) {
                             return std::string(function.index == 0 ? "JUniward" : "Uerd");
                         });

TEST(JpegCosts, TheNumberOfThreadsChangesNothing)
{
    // 37 block rows: 2 and 5 threads cannot share them evenly, 37 gives one row each, 64 is more
    // than there are rows, and 0 must be accepted too. Costs are compared exactly, so even a
    // different order of float additions would show.
    const Picture p = RandomPicture(9, 37, 21);
    const JpegCostMap juniward = JUniwardCosts(p.Plane(), 1);
    const JpegCostMap uerd = UerdCosts(p.Plane(), 1);
    for (unsigned threads : {2u, 5u, 37u, 64u, 0u}) {
        EXPECT_EQ(JUniwardCosts(p.Plane(), threads), juniward) << threads;
        EXPECT_EQ(UerdCosts(p.Plane(), threads), uerd) << threads;
    }
}

TEST(JpegCosts, APlaneWithoutBlocksOrWithARowMissingIsAProgrammingError)
{
    const Picture p = RandomPicture(2, 2, 1);
    JpegPlane plane = p.Plane();
    // Two rows, the second one null. The other two bad planes have zero width and no rows at all;
    // each is wrong in just one way, so one check cannot stand in for another.
    const std::vector<const std::int16_t*> holed = {plane.rows[0], nullptr};
    for (JpegPlane bad : {JpegPlane{holed, 2, p.quant}, JpegPlane{plane.rows, 0, p.quant},
                          JpegPlane{{}, 2, p.quant}}) {
        EXPECT_THROW(JUniwardCosts(bad), std::logic_error);
        EXPECT_THROW(UerdCosts(bad), std::logic_error);
    }
}

}  // namespace
