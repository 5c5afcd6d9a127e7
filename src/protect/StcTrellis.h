#pragma once

#include "protect/Stc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

// The Viterbi search of one code and its syndrome, for Stc.cpp and its tests.
namespace protect::stc::detail {

// floor(a·b / c) without overflow; c > 0.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c);

// The w columns of candidate `seed` for Ĥ(h, w): the fixed generator's. Candidate 0 serves the
// widths past the table; the table's search tries the others.
std::vector<std::uint16_t> Candidate(int h, std::uint64_t w, std::uint64_t seed);

// The parity-check matrix of one code: which columns each message bit owns, and their values.
class Code {
public:
    Code(std::uint64_t n, std::uint64_t m, int h);
    // A code whose blocks all take `columns` (n a multiple of m), for trying submatrices out.
    Code(std::uint64_t n, std::uint64_t m, int h, std::vector<std::uint16_t> columns);
    std::uint64_t n() const { return n_; }
    std::uint64_t m() const { return m_; }
    int h() const { return h_; }

    // Where a walk through the blocks stands: block j and (j·n) mod m, so that the next block
    // or the one before comes without a division.
    struct Cursor {
        std::uint64_t j;
        Range block;
        std::uint64_t rest;
    };
    Cursor At(std::uint64_t j) const;
    void Next(Cursor& cursor) const;
    void Previous(Cursor& cursor) const;

    // The columns of a block `width` wide (a width a cursor gives), before the cut of Mask.
    const std::uint16_t* Columns(std::uint64_t width) const;
    // The rows column values of block j may reach.
    unsigned Mask(std::uint64_t j) const;

private:
    std::uint64_t n_, m_;
    int h_;
    std::uint64_t narrow_;  // floor(n / m): every block is this wide or one wider
    std::uint64_t step_;    // n mod m
    std::vector<std::uint16_t> narrowColumns_, wideColumns_;
};

// The inner loops, made for each height: the columns of one block, then the move to the next
// message bit.
struct Kernels {
    // Runs the metrics in `a` through `count` columns (values `columns` & mask, bits and costs of
    // their elements), writing one back-pointer bit per state per column from `back` on; `b` is
    // scratch of the same size. `offset` is taken off both costs of the first column: it brings
    // the metrics back near 0 in the same step. Returns whichever of the two holds the result.
    float* (*columns)(float* a, float* b, std::uint8_t* back, const std::uint16_t* columns,
                      unsigned mask, const std::uint8_t* bits, const float* costs,
                      std::size_t count, float offset);
    // Keeps the states whose lowest row equals `bit`, moved down one row, into `b` (the upper
    // half infinite); returns their least metric (infinite: none is reachable).
    float (*shift)(const float* a, float* b, unsigned bit);
};
Kernels KernelsFor(Kernel kernel, int h);

// The buffers one code needs, kept from one code to the next by a worker.
struct Outcome {
    double cost = 0;
    std::uint64_t changes = 0;
};
class Trellis {
public:
    // EmbedCode over `code`, with `tick` told the columns passed every so often.
    Outcome Embed(const Code& code, std::span<std::uint8_t> bits, std::span<const float> costs,
                  Bits message, Kernel kernel, const std::function<void(std::int64_t)>& tick = {});
    // Bytes of back-pointers a code of n elements at height h takes.
    static std::uint64_t BackBytes(std::uint64_t n, int h) { return n << (h - 3); }

private:
    void Reserve(std::uint64_t n, int h);

    std::unique_ptr<std::uint8_t[]> back_;
    std::uint64_t backSize_ = 0;
    std::vector<float> metrics_;
};

// How each cost enters the trellis: NaN is taken as infinite (never flip).
inline void Prices(std::uint8_t bit, float cost, float& c0, float& c1)
{
    const float price = cost != cost ? std::numeric_limits<float>::infinity() : cost;
    c0 = (bit & 1u) != 0 ? price : 0.0f;
    c1 = (bit & 1u) != 0 ? 0.0f : price;
}

}  // namespace protect::stc::detail
