#pragma once

#include "core/Errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Syndrome-trellis codes: a message goes into the parities of a cover's elements so that the
// changes cost as little as the code can manage, each element having its own price (infinite:
// the element must not change). The reader only computes a syndrome and never needs the prices.
//
// What the stored format depends on, and so must never change:
//
// - One code over n elements in the code's order and m message bits, height h (7..12). Its
//   parity-check matrix H (m rows, n columns) is built from submatrices Ĥ(h, w) of h rows and w
//   columns (Submatrix). Message bit j owns the columns floor(j·n/m) … floor((j+1)·n/m) − 1,
//   which take the columns of Ĥ(h, w_j), w_j their number, placed from row j down; rows past
//   m − 1 are cut. The message is H·y (mod 2), y the elements' bits.
// - A column of Ĥ is h bits, bit k in row j + k; bits 0 and h − 1 are always set. For w up to
//   TableWidth the columns are the searched table in StcTable.inc (Table). A wider Ĥ(h, w) takes
//   as its column k (from 0) z_k & (2^h − 1) | 1 | 2^(h−1), where z_0, z_1 … are the outputs of
//   splitmix64 started from the state h·2^56 XOR w: each step adds 0x9E3779B97F4A7C15 to the
//   state and gives z = state; z = (z XOR z >> 30)·0xBF58476D1CE4E5B9;
//   z = (z XOR z >> 27)·0x94D049BB133111EB; z XOR z >> 31 (64-bit arithmetic).
// - Chunks: a cover of n elements at height h is ChunkCount(n, h) = ceil(n / ChunkMax(h))
//   independent codes, ChunkMax(h) = 2^27 / 2^h elements. With C chunks, chunk c takes the
//   elements Share(n, c, C) and, of every run of message bits of length t coded over the cover,
//   the bits Share(t, c, C) of that run (Share: floor(c·t/C) … floor((c+1)·t/C) − 1).
// - Ternary (±1) coding carries m bits in two layers over the same elements and chunks: layer 1
//   carries the message's first m1 bits in floor(y/2) mod 2 (an arithmetic shift, also for
//   negative values), layer 2 the other m − m1 bits in y mod 2. Each layer is its own run of bits
//   for the chunk rule above: chunk c carries the message bits Share(m1, c, C) in layer 1 and
//   m1 + Share(m − m1, c, C) in layer 2. The reader needs h, m and m1.
// - Message bits are packed eight to a byte, bit j in bit j mod 8 (the lowest first) of byte
//   j / 8.
namespace protect::stc {

inline constexpr int MinHeight = 7;
inline constexpr int MaxHeight = 12;
// Height for covers up to LargeCover elements, and above it, where h = 10 would take several
// times as long for a coding loss a few per cent smaller.
inline constexpr int DefaultHeight = 10;
inline constexpr int LargeCoverHeight = 7;
inline constexpr std::uint64_t LargeCover = 20'000'000;
// Submatrices up to this width come from the searched table.
inline constexpr std::uint64_t TableWidth = 64;

// The height to code `elements` elements with.
int HeightFor(std::uint64_t elements);

// The most elements one code of height h takes: its back-pointers fill 16 MiB, so that under the
// memory a 12-megapixel hiding may spend on them several chunks run side by side (at 64 MiB, two
// did, and every processor past the second idled).
std::uint64_t ChunkMax(int h);
// How many independent codes a cover of n elements at height h is split into (0 for none).
std::uint64_t ChunkCount(std::uint64_t n, int h);

struct Range {
    std::uint64_t begin = 0, end = 0;
    std::uint64_t size() const { return end - begin; }
};
// Part c of `total` things split into `parts`: floor(c·total/parts) … floor((c+1)·total/parts).
Range Share(std::uint64_t total, std::uint64_t c, std::uint64_t parts);

// The w columns of Ĥ(h, w), w ≥ 1.
std::vector<std::uint16_t> Submatrix(int h, std::uint64_t w);
// The searched part of the table as stored: for each h from MinHeight up, the columns of
// Ĥ(h, 1), Ĥ(h, 2) … Ĥ(h, TableWidth) one after another.
std::span<const std::uint16_t> Table();

// The message cannot be written: too many elements may not change for the syndrome to be
// reached, or the message is larger than the elements can carry at all. The text names no file:
// the caller knows which it is and says so.
class Unreachable : public zef::Refusal {
public:
    using zef::Refusal::Refusal;
};
inline constexpr char UnreachableText[] =
    "Сообщение не удаётся записать: слишком многие отсчёты контейнера нельзя менять.";
inline constexpr char TooLargeText[] =
    "Сообщение не удаётся записать: оно больше, чем могут нести отсчёты контейнера, которые "
    "можно менять.";

// A message or a syndrome: `size` bits in `bytes` (packed as described above).
struct Bits {
    std::span<const std::uint8_t> bytes;
    std::uint64_t size = 0;
    std::uint64_t first = 0;  // where bit 0 is among `bytes`' bits

    Bits() = default;
    Bits(std::span<const std::uint8_t> packed) : bytes(packed), size(8 * packed.size()) {}
    Bits(std::span<const std::uint8_t> packed, std::uint64_t count) : bytes(packed), size(count) {}
    std::uint8_t operator[](std::uint64_t j) const
    {
        const std::uint64_t k = first + j;
        return (bytes[k / 8] >> (k % 8)) & 1u;
    }
    // Bits [r.begin, r.end) of these.
    Bits Slice(Range r) const
    {
        Bits part = *this;
        part.first = first + r.begin;
        part.size = r.size();
        return part;
    }
};

// The trellis's inner loop: the portable one, or AVX2 where the processor has it. Both give the
// same bits; Auto takes the faster.
enum class Kernel { Auto, Portable, Avx2 };
bool HasAvx2();

struct Options {
    // Worker threads; 0: one per processor. The result does not depend on it.
    int threads = 0;
    // What the chunks in flight may hold between them (back-pointers and element buffers: about
    // 2^h / 8 + 9 bytes per element of a chunk for ±1 coding, 2^h / 8 + 5 for binary); one chunk
    // runs whatever the budget.
    std::uint64_t memory = std::uint64_t{256} << 20;
    Kernel kernel = Kernel::Auto;
    // Told the elements coded since its last call: for a binary code each element once, for the
    // ternary one once per layer (2·count in all). Called from the workers, one call at a time;
    // an exception from it (a cancel) ends the run and is thrown on.
    std::function<void(std::int64_t advancedBy)> progress;
};

// One code (no chunks): changes `bits` in place into the cheapest word whose syndrome is
// `message`; flipping bit i costs costs[i] (infinite or NaN: never). Only bit 0 of each byte is
// coded and changed. Returns the total cost of the flips. Throws Unreachable when no such word
// exists.
double EmbedCode(std::span<std::uint8_t> bits, std::span<const float> costs, Bits message, int h,
                 Kernel kernel = Kernel::Auto);
// The syndrome of `bits`: `m` bits, packed, into `out` (m bits from bit `offset` on).
void ExtractCode(std::span<const std::uint8_t> bits, std::uint64_t m, int h,
                 std::span<std::uint8_t> out, std::uint64_t offset = 0);

// The cover in the code's order. gather and scatter are called from several worker threads at
// once, each call for its own range, so they must be safe for that: reading shared arrays is,
// and so is writing distinct elements that do not share a memory location (bits packed into a
// byte, or a vector<bool>, do). If a run throws, some ranges may already have been scattered:
// the caller throws its copy away.
template <class... Arrays>
using Gather = std::function<void(std::uint64_t begin, std::size_t n, Arrays*... arrays)>;

struct BinaryElements {
    std::uint64_t count = 0;
    // The bits (0 or 1) of elements [begin, begin + n) and the cost of flipping each.
    Gather<std::uint8_t, float> gather;
};
using BinaryScatter = std::function<void(std::uint64_t begin, std::span<const std::uint8_t> bits)>;

struct BinaryResult {
    double cost = 0;            // total cost of the flips
    std::uint64_t changes = 0;  // bits flipped
};
BinaryResult EmbedBinary(const BinaryElements& elements, Bits message, int h,
                         const BinaryScatter& scatter, const Options& options = {});
std::vector<std::uint8_t> ExtractBinary(std::uint64_t count, const Gather<std::uint8_t>& gather,
                                        std::uint64_t m, int h, const Options& options = {});

struct TernaryElements {
    std::uint64_t count = 0;
    // The values of elements [begin, begin + n) and the costs of changing each by +1 and by −1
    // (infinite: not that way).
    Gather<std::int32_t, float, float> gather;
    // Optional: the same elements in any fixed order of the caller's (its own storage order,
    // say), for the passes that only sum over all elements and would waste the keyed order's
    // scattered reads; gather when empty.
    Gather<std::int32_t, float, float> scan;
};
// How each of the elements [begin, begin + moves.size()) changes: −1, 0 or +1. Told for the
// elements in ranges of up to 65,536, each once, in any order, from the workers (as gather).
// Moves rather than new values: the caller need not touch the elements that stay.
using TernaryScatter = std::function<void(std::uint64_t begin, std::span<const std::int8_t> moves)>;

struct TernaryResult {
    std::uint64_t m1 = 0;       // the bits layer 1 carries: the reader needs it
    double lambda = 0;          // the λ of the ideal change probabilities
    double cost = 0;            // total cost of the changes
    double bound = 0;           // the ideal embedding's expected cost at λ
    std::uint64_t changes = 0;  // elements changed
    int passes = 0;             // passes over all elements the λ search took
};
// Changes each element by at most 1 so that the message (8 · size bits) can be read back.
TernaryResult EmbedTernary(const TernaryElements& elements, std::span<const std::uint8_t> message,
                           int h, const TernaryScatter& scatter, const Options& options = {});
std::vector<std::uint8_t> ExtractTernary(std::uint64_t count, const Gather<std::int32_t>& gather,
                                         std::uint64_t m, std::uint64_t m1, int h,
                                         const Options& options = {});

// The λ > 0 at which the ideal ±1 embedding's change probabilities
// π(±1) = e^(−λρ±) / (1 + e^(−λρ+) + e^(−λρ−)) carry `bits` bits over the elements, to within
// 10^-4 of them, with the bits of the layer-1 marginal (ΣH2 of the probability of the direction
// that flips floor(y/2) mod 2) and the expected cost. Throws Unreachable when even λ → 0 does
// not carry them.
struct Lambda {
    double lambda = 0;
    double entropy = 0;  // Σ H(π), bits
    double layer1 = 0;   // Σ H2(π of the layer-1 flip), bits
    double cost = 0;     // Σ ρ+ π(+1) + ρ− π(−1)
    int passes = 0;
};
Lambda FindLambda(const TernaryElements& elements, double bits, const Options& options = {});
// The bits layer 1 carries when `bits` bits are coded at `lambda`: what EmbedTernary gives as m1.
std::uint64_t Layer1Bits(const Lambda& lambda, std::uint64_t bits);
// EmbedTernary at a λ the caller found with FindLambda for these elements and the message's bits:
// for a caller that must know m1 (Layer1Bits) before it can make the message, since it seals m1
// into it, and should not search twice.
TernaryResult EmbedTernary(const TernaryElements& elements, std::span<const std::uint8_t> message,
                           int h, const TernaryScatter& scatter, const Lambda& lambda,
                           const Options& options = {});

}  // namespace protect::stc
