#include "protect/StcTrellis.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace protect::stc::detail {

namespace {

constexpr float Infinite = std::numeric_limits<float>::infinity();
constexpr std::int64_t TickColumns = 1 << 16;

// The portable inner loops. The AVX2 ones below make exactly the same float operations in the
// same order on every state, so the two agree bit for bit.
float* ColumnsPortable(float* a, float* b, std::uint8_t* back, unsigned states,
                       const std::uint16_t* columns, unsigned mask, const std::uint8_t* bits,
                       const float* costs, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned column = columns[i] & mask;
        float c0 = 0, c1 = 0;
        Prices(bits[i], costs[i], c0, c1);
        for (unsigned s = 0; s < states; s += 8) {
            unsigned byte = 0;
            for (unsigned k = 0; k < 8; ++k) {
                const float stay = a[s + k] + c0;
                const float flip = a[(s + k) ^ column] + c1;
                const bool take = flip < stay;
                b[s + k] = take ? flip : stay;
                byte |= static_cast<unsigned>(take) << k;
            }
            back[s / 8] = static_cast<std::uint8_t>(byte);
        }
        back += states / 8;
        std::swap(a, b);
    }
    return a;
}

float Subtract(float* b, unsigned half, float least)
{
    if (least != Infinite)
        for (unsigned s = 0; s < half; ++s)
            b[s] -= least;
    return least;
}

float ShiftPortable(const float* a, float* b, unsigned states, unsigned bit)
{
    const unsigned half = states / 2;
    float least = Infinite;
    for (unsigned s = 0; s < half; ++s) {
        b[s] = a[2 * s + bit];
        least = std::min(least, b[s]);
    }
    std::fill(b + half, b + states, Infinite);
    return Subtract(b, half, least);
}

// Eight states to a vector. A state's partner s ^ column lies in the vector v ^ (column >> 3), at
// the lane k ^ (column & 7).
__attribute__((target("avx2"))) float* ColumnsAvx2(float* a, float* b, std::uint8_t* back,
                                                   unsigned states, const std::uint16_t* columns,
                                                   unsigned mask, const std::uint8_t* bits,
                                                   const float* costs, std::size_t count)
{
    const unsigned vectors = states / 8;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned column = columns[i] & mask;
        float c0 = 0, c1 = 0;
        Prices(bits[i], costs[i], c0, c1);
        const __m256 stayCost = _mm256_set1_ps(c0);
        const __m256 flipCost = _mm256_set1_ps(c1);
        const __m256i partnerLanes =
            _mm256_xor_si256(lanes, _mm256_set1_epi32(static_cast<int>(column & 7)));
        const unsigned partner = column >> 3;
        for (unsigned v = 0; v < vectors; ++v) {
            const __m256 stay = _mm256_add_ps(_mm256_loadu_ps(a + 8 * v), stayCost);
            const __m256 other =
                _mm256_permutevar8x32_ps(_mm256_loadu_ps(a + 8 * (v ^ partner)), partnerLanes);
            const __m256 flip = _mm256_add_ps(other, flipCost);
            const __m256 take = _mm256_cmp_ps(flip, stay, _CMP_LT_OQ);
            _mm256_storeu_ps(b + 8 * v, _mm256_blendv_ps(stay, flip, take));
            back[v] = static_cast<std::uint8_t>(_mm256_movemask_ps(take));
        }
        back += vectors;
        std::swap(a, b);
    }
    return a;
}

__attribute__((target("avx2"))) float Least(__m256 v)
{
    __m128 four = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    four = _mm_min_ps(four, _mm_movehl_ps(four, four));
    four = _mm_min_ss(four, _mm_shuffle_ps(four, four, 1));
    return _mm_cvtss_f32(four);
}

// The even (or odd) states of sixteen, in order.
template <unsigned Bit> __attribute__((target("avx2"))) __m256 Alternate(const float* a)
{
    const __m256 lo = _mm256_loadu_ps(a);
    const __m256 hi = _mm256_loadu_ps(a + 8);
    const __m256 mixed = Bit == 0 ? _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))
                                  : _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(mixed), _MM_SHUFFLE(3, 1, 2, 0)));
}

template <unsigned Bit>
__attribute__((target("avx2"))) float ShiftAvx2Of(const float* a, float* b, unsigned states)
{
    const unsigned half = states / 2;
    __m256 least = _mm256_set1_ps(Infinite);
    for (unsigned s = 0; s < half; s += 8) {
        const __m256 kept = Alternate<Bit>(a + 2 * s);
        _mm256_storeu_ps(b + s, kept);
        least = _mm256_min_ps(least, kept);
    }
    std::fill(b + half, b + states, Infinite);
    const float lowest = Least(least);
    if (lowest != Infinite) {
        const __m256 minus = _mm256_set1_ps(lowest);
        for (unsigned s = 0; s < half; s += 8)
            _mm256_storeu_ps(b + s, _mm256_sub_ps(_mm256_loadu_ps(b + s), minus));
    }
    return lowest;
}

float ShiftAvx2(const float* a, float* b, unsigned states, unsigned bit)
{
    return bit == 0 ? ShiftAvx2Of<0>(a, b, states) : ShiftAvx2Of<1>(a, b, states);
}

// Walks the back-pointers from the end, where only state 0 survives, writing the chosen word
// into `bits`; returns the cost of its flips.
Outcome Backtrack(const Code& code, const std::uint8_t* back, std::span<std::uint8_t> bits,
                  std::span<const float> costs, Bits message)
{
    const std::uint64_t stride = std::uint64_t{1} << (code.h() - 3);
    unsigned state = 0;
    Outcome outcome;
    for (std::uint64_t j = code.m(); j-- > 0;) {
        state = (state << 1) | message[j];
        const Range block = code.Block(j);
        const std::uint16_t* columns = code.Columns(block.size());
        const unsigned mask = code.Mask(j);
        for (std::uint64_t i = block.end; i-- > block.begin;) {
            const std::uint8_t* pointers = back + i * stride;
            const auto y = static_cast<std::uint8_t>((pointers[state >> 3] >> (state & 7)) & 1u);
            if (y != 0)
                state ^= columns[i - block.begin] & mask;
            if (y != (bits[i] & 1u)) {
                outcome.cost += costs[i];
                ++outcome.changes;
            }
            bits[i] = y;
        }
    }
    if (state != 0)
        throw std::logic_error("stc: the trellis walk did not end at state 0");
    return outcome;
}

}  // namespace

std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<Wide>(a) * b / c);
}

// splitmix64 (Steele, Lea, Flood 2014) over a seed made of h, w and the candidate's number.
std::vector<std::uint16_t> Candidate(int h, std::uint64_t w, std::uint64_t seed)
{
    std::uint64_t state = (static_cast<std::uint64_t>(h) << 56) ^ (seed << 40) ^ w;
    const unsigned rows = (1u << h) - 1;
    const unsigned ends = 1u | (1u << (h - 1));
    std::vector<std::uint16_t> columns(w);
    for (std::uint16_t& column : columns) {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        column = static_cast<std::uint16_t>((static_cast<unsigned>(z) & rows) | ends);
    }
    return columns;
}

Code::Code(std::uint64_t n, std::uint64_t m, int h)
    : n_(n), m_(m), h_(h), narrow_(m > 0 ? n / m : 0)
{
    if (h < MinHeight || h > MaxHeight)
        throw std::invalid_argument("stc: the height must be 7 to 12");
    if (m == 0)
        return;
    if (narrow_ > 0)
        narrowColumns_ = Submatrix(h, narrow_);
    wideColumns_ = Submatrix(h, narrow_ + 1);
}

Code::Code(std::uint64_t n, std::uint64_t m, int h, std::vector<std::uint16_t> columns)
    : Code(0, 0, h)
{
    if (m == 0 || n % m != 0 || columns.size() != n / m)
        throw std::invalid_argument("stc: a trial submatrix needs blocks of its width");
    n_ = n;
    m_ = m;
    narrow_ = n / m;
    narrowColumns_ = std::move(columns);
}

Range Code::Block(std::uint64_t j) const
{
    return {MulDiv(j, n_, m_), MulDiv(j + 1, n_, m_)};
}

const std::uint16_t* Code::Columns(std::uint64_t width) const
{
    return width == narrow_ ? narrowColumns_.data() : wideColumns_.data();
}

unsigned Code::Mask(std::uint64_t j) const
{
    const std::uint64_t rows = std::min<std::uint64_t>(m_ - j, static_cast<std::uint64_t>(h_));
    return (1u << rows) - 1;
}

Kernels KernelsFor(Kernel kernel)
{
    if (kernel == Kernel::Auto)
        kernel = HasAvx2() ? Kernel::Avx2 : Kernel::Portable;
    if (kernel == Kernel::Avx2) {
        if (!HasAvx2())
            throw std::invalid_argument("stc: this processor has no AVX2");
        return {ColumnsAvx2, ShiftAvx2};
    }
    return {ColumnsPortable, ShiftPortable};
}

void Trellis::Reserve(std::uint64_t n, int h)
{
    const std::uint64_t bytes = BackBytes(n, h);
    if (bytes > backSize_) {
        back_.reset();
        back_.reset(new std::uint8_t[bytes]);
        backSize_ = bytes;
    }
    metrics_.resize(std::size_t{2} << h);
}

Outcome Trellis::Embed(const Code& code, std::span<std::uint8_t> bits, std::span<const float> costs,
                       Bits message, Kernel kernel, const std::function<void(std::int64_t)>& tick)
{
    if (costs.size() != bits.size() || bits.size() != code.n() || message.size != code.m())
        throw std::invalid_argument("stc: one cost for every bit, one message bit for every row");
    if (code.m() == 0)
        return {};
    const int h = code.h();
    Reserve(code.n(), h);
    const Kernels kernels = KernelsFor(kernel);
    const unsigned states = 1u << h;
    float* a = metrics_.data();
    float* b = a + states;
    std::fill(a, a + states, Infinite);
    a[0] = 0;
    std::uint8_t* back = back_.get();
    std::int64_t untold = 0;
    for (std::uint64_t j = 0; j < code.m(); ++j) {
        const Range block = code.Block(j);
        if (block.size() > 0) {
            if (kernels.columns(a, b, back, states, code.Columns(block.size()), code.Mask(j),
                                bits.data() + block.begin, costs.data() + block.begin,
                                block.size()) != a)
                std::swap(a, b);
            back += block.size() * (states / 8);
        }
        if (kernels.shift(a, b, states, message[j]) == Infinite)
            throw Unreachable(UnreachableText);
        std::swap(a, b);
        untold += static_cast<std::int64_t>(block.size());
        if (tick && untold >= TickColumns) {
            tick(untold);
            untold = 0;
        }
    }
    if (tick && untold > 0)
        tick(untold);
    return Backtrack(code, back_.get(), bits, costs, message);
}

}  // namespace protect::stc::detail

namespace protect::stc {

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

double EmbedCode(std::span<std::uint8_t> bits, std::span<const float> costs, Bits message, int h,
                 Kernel kernel)
{
    detail::Trellis trellis;
    return trellis.Embed(detail::Code(bits.size(), message.size, h), bits, costs, message, kernel)
        .cost;
}

void ExtractCode(std::span<const std::uint8_t> bits, std::uint64_t m, int h,
                 std::span<std::uint8_t> out, std::uint64_t offset)
{
    const detail::Code code(bits.size(), m, h);
    unsigned syndrome = 0;
    for (std::uint64_t j = 0; j < m; ++j) {
        const Range block = code.Block(j);
        const std::uint16_t* columns = code.Columns(block.size());
        for (std::uint64_t i = block.begin; i < block.end; ++i)
            if ((bits[i] & 1u) != 0)
                syndrome ^= columns[i - block.begin];
        const std::uint64_t k = offset + j;
        const auto bit = static_cast<std::uint8_t>(1u << (k % 8));
        if ((syndrome & 1u) != 0)
            out[k / 8] |= bit;
        else
            out[k / 8] &= static_cast<std::uint8_t>(~bit);
        syndrome >>= 1;
    }
}

}  // namespace protect::stc
