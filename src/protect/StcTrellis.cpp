/*
 * Finds the cheapest bit flips that make a cover's low bits carry a message, and reads such a
 * message back. The forward pass in Trellis::Embed keeps one metric per partial syndrome, runs
 * each block's columns through the kernels, then shifts out the row that block settles. It leaves
 * one back-pointer bit per state and column, which Backtrack follows from the last block to the
 * first to write the chosen bits. Code gives block borders, columns and row masks, so writer and
 * reader must build it from the same n, m and h.
 */
#include "protect/StcTrellis.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace protect::stc::detail {

namespace {

// Stands for a state no path reaches and for a price never to be paid. Adding finite costs leaves
// it infinite, and since infinity < infinity is false it never wins a comparison.
constexpr float Infinite = std::numeric_limits<float>::infinity();
// Progress is checked only between blocks, so one report may exceed this number by most of a
// block's width.
constexpr std::int64_t TickColumns = 1 << 16;
static_assert(std::endian::native == std::endian::little, "back-pointer bytes in state order");

// The portable inner loops. The AVX2 ones below make exactly the same float operations in the
// same order on every state, so the two agree bit for bit.
template <int H>
float* ColumnsPortable(float* a, float* b, std::uint8_t* back, const std::uint16_t* columns,
                       unsigned mask, const std::uint8_t* bits, const float* costs,
                       std::size_t count, float offset)
{
    constexpr unsigned states = 1u << H;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned column = columns[i] & mask;
        float c0 = 0, c1 = 0;
        Prices(bits[i], costs[i], c0, c1);
        // Both prices drop by the same amount, so no state gains on another except by rounding.
        // With cover bit 1, cost 3 and offset 2, c0 = 3 - 2 = 1 and c1 = 0 - 2 = -2.
        c0 -= offset;
        c1 -= offset;
        offset = 0;
        for (unsigned s = 0; s < states; s += 8) {
            unsigned byte = 0;
            for (unsigned k = 0; k < 8; ++k) {
                // Writing a 0 leaves the partial syndrome at s, writing a 1 reaches s from s ^
                // column. The two names speak of the state, not of the cover bit: c0 and c1
                // already charge whichever written bit differs from the cover's.
                const float stay = a[s + k] + c0;
                const float flip = a[(s + k) ^ column] + c1;
                // A tie keeps the state. The recorded bit is the very bit Backtrack will write, so
                // this comparison has to stay strict in both kernels for them to give the same
                // word.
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

template <int H> float ShiftPortable(const float* a, float* b, unsigned bit)
{
    constexpr unsigned half = 1u << (H - 1);
    float least = Infinite;
    for (unsigned s = 0; s < half; ++s) {
        // With bit = 1, b[3] = a[7]: state 7 has the wanted low bit and becomes 3 once that row is
        // gone.
        b[s] = a[2 * s + bit];
        least = std::min(least, b[s]);
    }
    // No column has touched the row that enters at the top, so states with that bit set are not
    // reachable yet.
    std::fill(b + half, b + 2 * half, Infinite);
    return least;
}

// Eight states to a vector. A state's partner s ^ column lies in the vector v ^ (column >> 3), at
// the lane k ^ (column & 7).
template <int H>
__attribute__((target("avx2"))) float*
ColumnsAvx2(float* a, float* b, std::uint8_t* back, const std::uint16_t* columns, unsigned mask,
            const std::uint8_t* bits, const float* costs, std::size_t count, float offset)
{
    constexpr unsigned vectors = 1u << (H - 3);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned column = columns[i] & mask;
        float c0 = 0, c1 = 0;
        Prices(bits[i], costs[i], c0, c1);
        const __m256 stayCost = _mm256_set1_ps(c0 - offset);
        const __m256 flipCost = _mm256_set1_ps(c1 - offset);
        offset = 0;
        // For column 13, partner is 1 and the lanes are XORed with 5, so state 0 finds its partner
        // in vector 1, lane 5, which is state 13.
        const __m256i partnerLanes =
            _mm256_xor_si256(lanes, _mm256_set1_epi32(static_cast<int>(column & 7)));
        const unsigned partner = column >> 3;
        // Four vectors' back-pointer bytes go out in one store.
        for (unsigned v = 0; v < vectors; v += 4) {
            // The smallest height, 7, already gives 16 vectors, so steps of four come out even.
            // Vector v + k fills byte k, the place the portable loop calls back[s / 8].
            std::uint32_t pointers = 0;
            for (unsigned k = 0; k < 4; ++k) {
                const __m256 stay = _mm256_add_ps(_mm256_loadu_ps(a + 8 * (v + k)), stayCost);
                const __m256 other = _mm256_permutevar8x32_ps(
                    _mm256_loadu_ps(a + 8 * ((v + k) ^ partner)), partnerLanes);
                const __m256 flip = _mm256_add_ps(other, flipCost);
                const __m256 take = _mm256_cmp_ps(flip, stay, _CMP_LT_OQ);
                _mm256_storeu_ps(b + 8 * (v + k), _mm256_blendv_ps(stay, flip, take));
                pointers |= static_cast<std::uint32_t>(_mm256_movemask_ps(take)) << (8 * k);
            }
            std::memcpy(back + v, &pointers, sizeof pointers);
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
    // The shuffle works within each 128-bit half, so the even states come out as 0 2 8 10 | 4 6 12
    // 14; swapping the two middle pairs below restores 0 2 4 6 8 10 12 14.
    const __m256 mixed = Bit == 0 ? _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0))
                                  : _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(mixed), _MM_SHUFFLE(3, 1, 2, 0)));
}

template <int H, unsigned Bit>
__attribute__((target("avx2"))) float ShiftAvx2Of(const float* a, float* b)
{
    constexpr unsigned half = 1u << (H - 1);
    __m256 least = _mm256_set1_ps(Infinite);
    for (unsigned s = 0; s < half; s += 8) {
        const __m256 kept = Alternate<Bit>(a + 2 * s);
        _mm256_storeu_ps(b + s, kept);
        least = _mm256_min_ps(least, kept);
    }
    const __m256 infinite = _mm256_set1_ps(Infinite);
    for (unsigned s = half; s < 2 * half; s += 8)
        _mm256_storeu_ps(b + s, infinite);
    return Least(least);
}

template <int H> float ShiftAvx2(const float* a, float* b, unsigned bit)
{
    // The shuffle's selector must be a compile-time constant, so the message bit picks an
    // instantiation here instead of being passed on.
    return bit == 0 ? ShiftAvx2Of<H, 0>(a, b) : ShiftAvx2Of<H, 1>(a, b);
}

template <int H> constexpr Kernels PortableKernels{ColumnsPortable<H>, ShiftPortable<H>};
template <int H> constexpr Kernels Avx2Kernels{ColumnsAvx2<H>, ShiftAvx2<H>};
constexpr Kernels Portable[] = {PortableKernels<7>,  PortableKernels<8>,  PortableKernels<9>,
                                PortableKernels<10>, PortableKernels<11>, PortableKernels<12>};
constexpr Kernels Avx2[] = {Avx2Kernels<7>,  Avx2Kernels<8>,  Avx2Kernels<9>,
                            Avx2Kernels<10>, Avx2Kernels<11>, Avx2Kernels<12>};
static_assert(std::size(Portable) == MaxHeight - MinHeight + 1);

// Walks the back-pointers from the end, where only state 0 survives, writing the chosen word
// into `bits`; returns the cost of its flips.
Outcome Backtrack(const Code& code, const std::uint8_t* back, std::span<std::uint8_t> bits,
                  std::span<const float> costs, Bits message)
{
    // One column's back-pointers take a bit per state: 16 bytes at height 7. Embed lays them down
    // column after column, so column i starts at i * stride.
    const std::uint64_t stride = std::uint64_t{1} << (code.h() - 3);
    unsigned state = 0;
    Outcome outcome;
    for (Code::Cursor at = code.At(code.m() - 1);; code.Previous(at)) {
        // Undoes the kernels' shift: state 5 with message bit 1 came from state 11, just as the
        // shift set b[5] = a[11].
        state = (state << 1) | message[at.j];
        const std::uint16_t* columns = code.Columns(at.block.size());
        const unsigned mask = code.Mask(at.j);
        // Columns are undone last to first, since each pointer is indexed by the state after its
        // column. An empty block passes straight through.
        for (std::uint64_t i = at.block.end; i-- > at.block.begin;) {
            const std::uint8_t* pointers = back + i * stride;
            const auto y = static_cast<std::uint8_t>((pointers[state >> 3] >> (state & 7)) & 1u);
            if (y != 0)
                state ^= columns[i - at.block.begin] & mask;
            // The cover's bit must be compared before it is overwritten below. The cost is summed
            // afresh in double from the original costs, so the offsets taken off the metrics do
            // not enter it.
            if (y != (bits[i] & 1u)) {
                outcome.cost += costs[i];
                ++outcome.changes;
            }
            bits[i] = static_cast<std::uint8_t>((bits[i] & ~1u) | y);
        }
        if (at.j == 0)
            break;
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
    // The first and last rows are set in every column, so only h - 2 rows vary. At height 7 that
    // leaves 32 distinct values, and a wider submatrix must repeat some.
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
    : n_(n), m_(m), h_(h), narrow_(m > 0 ? n / m : 0), step_(m > 0 ? n % m : 0)
{
    if (h < MinHeight || h > MaxHeight)
        throw std::invalid_argument("stc: the height must be 7 to 12");
    if (m == 0)
        return;
    // With n < m the narrow blocks are empty and need no columns; the others are one element wide.
    if (narrow_ > 0)
        narrowColumns_ = Submatrix(h, narrow_);
    wideColumns_ = Submatrix(h, narrow_ + 1);
}

// Delegating with n = m = 0 checks the height without building any submatrix. step_ stays 0, so a
// cursor never meets a wide block and wideColumns_ can stay empty.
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

Code::Cursor Code::At(std::uint64_t j) const
{
    // Block j spans floor(j·n / m) to floor((j + 1)·n / m). For n = 10 and m = 4 the blocks are
    // 0-2, 2-5, 5-7 and 7-10, with remainders 0, 2, 0, 2.
    __extension__ using Wide = unsigned __int128;
    const Wide product = static_cast<Wide>(j) * n_;
    return {j,
            {static_cast<std::uint64_t>(product / m_), MulDiv(j + 1, n_, m_)},
            static_cast<std::uint64_t>(product % m_)};
}

// Block j + 1 is one wider than floor(n / m) exactly when adding n mod m to its remainder
// passes m.
void Code::Next(Cursor& cursor) const
{
    cursor.rest += step_;
    if (cursor.rest >= m_)
        cursor.rest -= m_;
    ++cursor.j;
    cursor.block.begin = cursor.block.end;
    cursor.block.end += narrow_ + (cursor.rest >= m_ - step_ ? 1 : 0);
}

void Code::Previous(Cursor& cursor) const
{
    // A remainder below step_ means that the step into this block wrapped past m, which is what
    // made the block before it wide. Callers must stop at block 0, as j would wrap around.
    const bool wide = cursor.rest < step_;
    cursor.rest = wide ? cursor.rest + m_ - step_ : cursor.rest - step_;
    --cursor.j;
    cursor.block.end = cursor.block.begin;
    cursor.block.begin -= narrow_ + (wide ? 1 : 0);
}

const std::uint16_t* Code::Columns(std::uint64_t width) const
{
    // For width 0 the pointer comes from an empty vector and must not be read; the callers' loops
    // then run zero times.
    return width == narrow_ ? narrowColumns_.data() : wideColumns_.data();
}

unsigned Code::Mask(std::uint64_t j) const
{
    // Near the end fewer than h message rows are left: with m = 100 and h = 7, block 97 keeps 3
    // rows, mask 7. This cut is what leaves state 0 as the sole end state.
    const std::uint64_t rows = std::min<std::uint64_t>(m_ - j, static_cast<std::uint64_t>(h_));
    return (1u << rows) - 1;
}

Kernels KernelsFor(Kernel kernel, int h)
{
    if (h < MinHeight || h > MaxHeight)
        throw std::invalid_argument("stc: the height must be 7 to 12");
    // Auto is settled first, so the check below can refuse only an explicit request for AVX2.
    if (kernel == Kernel::Auto)
        kernel = HasAvx2() ? Kernel::Avx2 : Kernel::Portable;
    if (kernel == Kernel::Avx2 && !HasAvx2())
        throw std::invalid_argument("stc: this processor has no AVX2");
    return (kernel == Kernel::Avx2 ? Avx2 : Portable)[h - MinHeight];
}

void Trellis::Reserve(std::uint64_t n, int h)
{
    const std::uint64_t bytes = BackBytes(n, h);
    if (bytes > backSize_) {
        back_.reset();
        // Left uninitialised on purpose of speed is harmless here: the kernels write every byte of
        // a column before Backtrack reads it.
        back_.reset(new std::uint8_t[bytes]);
        backSize_ = bytes;
    }
    // Room for two metric arrays of 2^h floats, which Embed uses in turn as input and output.
    metrics_.resize(std::size_t{2} << h);
}

Outcome Trellis::Embed(const Code& code, std::span<std::uint8_t> bits, std::span<const float> costs,
                       Bits message, Kernel kernel, const std::function<void(std::int64_t)>& tick)
{
    if (costs.size() != bits.size() || bits.size() != code.n() || message.size != code.m() ||
        message.first + message.size > 8 * message.bytes.size())
        throw std::invalid_argument("stc: one cost for every bit, one message bit for every row");
    if (code.m() == 0)
        return {};
    const int h = code.h();
    Reserve(code.n(), h);
    const Kernels kernels = KernelsFor(kernel, h);
    const unsigned states = 1u << h;
    float* a = metrics_.data();
    float* b = a + states;
    // Before the first column the syndrome is zero, so state 0 alone is reachable, at no cost.
    std::fill(a, a + states, Infinite);
    a[0] = 0;
    std::uint8_t* back = back_.get();
    std::int64_t untold = 0;
    float offset = 0;  // the least metric, not yet taken off
    for (Code::Cursor at = code.At(0);; code.Next(at)) {
        const std::uint64_t width = at.block.size();
        if (width > 0) {
            // The kernel swaps its arrays after each column, so an odd width leaves the result in
            // b, and the pointers here must follow.
            if (kernels.columns(a, b, back, code.Columns(width), code.Mask(at.j),
                                bits.data() + at.block.begin, costs.data() + at.block.begin, width,
                                offset) != a)
                std::swap(a, b);
            back += width * (states / 8);
        }
        // After an empty block the previous offset was never taken off, but the new minimum is
        // measured on those same metrics, so replacing it loses nothing.
        offset = kernels.shift(a, b, message[at.j]);
        // No choice of the changeable bits can give this message. The throw comes before
        // Backtrack, so `bits` is still as the caller passed it.
        if (offset == Infinite)
            throw Unreachable(UnreachableText);
        std::swap(a, b);
        untold += static_cast<std::int64_t>(width);
        if (tick && untold >= TickColumns) {
            tick(untold);
            untold = 0;
        }
        if (at.j + 1 == code.m())
            break;
    }
    if (tick && untold > 0)
        tick(untold);
    return Backtrack(code, back_.get(), bits, costs, message);
}

}  // namespace protect::stc::detail

namespace protect::stc {

bool HasAvx2()
{
    // The processor is asked once; later calls return the stored answer.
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
    if (m == 0)
        return;
    // Holds the rows still open, the current message bit lowest. Columns need no Mask here: rows
    // past the last message bit stay in the upper bits and are never output.
    unsigned syndrome = 0;
    for (detail::Code::Cursor at = code.At(0);; code.Next(at)) {
        const std::uint16_t* columns = code.Columns(at.block.size());
        // Without a branch: the bits are as good as random.
        for (std::uint64_t i = at.block.begin; i < at.block.end; ++i)
            syndrome ^= columns[i - at.block.begin] & (0u - (bits[i] & 1u));
        // The offset counts bits, not bytes: offset 5 and block 6 give k = 11, which is bit 3 of
        // out[1]. Each bit is set or cleared outright, so neighbouring bits in a shared byte
        // survive.
        const std::uint64_t k = offset + at.j;
        const auto bit = static_cast<std::uint8_t>(1u << (k % 8));
        if ((syndrome & 1u) != 0)
            out[k / 8] |= bit;
        else
            out[k / 8] &= static_cast<std::uint8_t>(~bit);
        syndrome >>= 1;
        if (at.j + 1 == m)
            break;
    }
}

}  // namespace protect::stc
