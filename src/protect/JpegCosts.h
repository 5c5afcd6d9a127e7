#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

// What a ±1 change of each quantised DCT coefficient of a JPEG's luminance costs the hider: high
// where a detector would notice it (smooth blocks, coarse steps), low in texture. The sender alone
// computes costs, so they need not agree bit for bit across machines; on one machine they do not
// depend on the number of threads.
namespace protect {

// The luminance as a JPEG stores it, one pointer per row of blocks (top to bottom), so that
// libjpeg's coefficient arrays serve as they are, without a copy of the plane: each row holds
// blocksAcross blocks of 64 coefficients, left to right (a JBLOCKROW). Coefficient k of a block is
// k = 8 * u + v in natural order: u the vertical frequency (down the block), v the horizontal
// one, k = 0 the DC; the quantisation table is in the same order.
struct JpegPlane {
    std::span<const std::int16_t* const> rows;
    std::size_t blocksAcross = 0;
    std::array<std::uint16_t, 64> quant{};
    // The largest magnitude a coefficient may take (1023 for 8-bit samples): no step goes past it.
    int limit = 1023;

    std::size_t BlocksDown() const { return rows.size(); }
};

// The row pointers of a plane kept in one piece, blocks in raster order.
std::vector<const std::int16_t*> RowsOf(std::span<const std::int16_t> coefficients,
                                        std::size_t blocksAcross);

// A change that must not be made.
inline constexpr float JpegWetCost = std::numeric_limits<float>::infinity();
// A price above this is treated as wet: the coding could not afford it anyway, and a finite but
// enormous price would only spoil its arithmetic.
inline constexpr float WetAbove = 1e10f;

// Costs come one float per coefficient, coefficient k of block (row, col) at
// 64 * (row * blocksAcross + col) + k: the DC slots (always wet) waste only one place in 64. One
// price serves both directions (a residual's change is the same for +1 and -1) except at the limit,
// where CostUp and CostDown make the way out of range wet.
inline float CostUp(float cost, std::int16_t value, int limit)
{
    return value >= limit ? JpegWetCost : cost;
}
inline float CostDown(float cost, std::int16_t value, int limit)
{
    return value <= -limit ? JpegWetCost : cost;
}

// An allocator that leaves new elements unset: a cost map is written in full by the threads that
// compute it, and zeroing it first would fault all its pages in on one thread (at 12 MP, longer
// than J-UNIWARD itself takes on many processors).
template <class T> struct Unset : std::allocator<T> {
    template <class U> struct rebind {
        using other = Unset<U>;
    };
    template <class U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <class U, class... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using JpegCostMap = std::vector<float, Unset<float>>;

// J-UNIWARD (Holub, Fridrich, Denemark, 2014): the change a unit step of the coefficient makes to
// the three directional Daubechies-8 wavelet residuals of the decompressed picture, each place
// weighed by 1 / (2^-6 + |residual of the cover|), summed. The picture is mirrored at its edges.
// `threads` 0 takes every processor; the result is the same for any number. Throws
// std::logic_error for a plane without blocks or with a missing row.
JpegCostMap JUniwardCosts(const JpegPlane& plane, unsigned threads = 0);

// UERD (Guo, Ni, Su, Chen, Shi, 2015): the coefficient's quantisation step over the block's
// energy D (the sum of |coefficient * step| over its AC coefficients) plus a quarter of its eight
// neighbours' (mirrored at the edges). A block with no AC energy is wet: any change there would
// stand out alone.
JpegCostMap UerdCosts(const JpegPlane& plane, unsigned threads = 0);

// The pieces J-UNIWARD is built from, exposed so that tests can hold them against their formulas.
namespace jpegcosts {

// The Daubechies-8 low-pass decomposition filter (16 taps, sum sqrt 2, orthonormal to its even
// shifts). The high-pass filter is g[n] = (-1)^n h[15 - n].
extern const std::array<double, 16> Daubechies8;

// A block's pixels (row-major, level shift left out: every residual is blind to it) from its
// quantised coefficients and the quantisation table, unrounded and unclamped.
std::array<float, 64> BlockPixels(const std::int16_t* coefficients,
                                  const std::array<std::uint16_t, 64>& quant);

}  // namespace jpegcosts
}  // namespace protect
