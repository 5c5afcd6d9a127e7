/*
 * Checks a syndrome-trellis code by embedding messages into covers built in memory, reading them
 * back, and measuring the result against answers worked out independently here. Small codes are
 * held against brute force and Gaussian elimination, long ones against entropy bounds, and the two
 * kernels against each other. The cover structs hold plain vectors and hand them to the library
 * through range callbacks; the EmbedInto helpers collect what comes back into a copy of the cover,
 * which extraction then reads. Ternary extraction also needs the m1 that the embedding returned.
 * Random engines have fixed seeds, so adding or reordering draws changes the inputs of everything
 * drawn after them.
 */
#include "protect/Stc.h"
#include "protect/StcTrellis.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace protect::stc;

namespace {

// An infinite cost marks a change that must not be made. Infinity compares equal to itself, so the
// tests can look for it with ==.
constexpr float Wet = std::numeric_limits<float>::infinity();

// Uses one 64-bit draw for each byte and keeps its low 8 bits. The engine comes by reference, so
// successive calls continue one stream.
std::vector<std::uint8_t> RandomBytes(std::mt19937_64& random, std::size_t n)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// One bit to a byte, each 0 or 1: the unpacked form that covers use. Messages are packed eight
// bits to a byte and come from RandomBytes.
std::vector<std::uint8_t> RandomBits(std::mt19937_64& random, std::size_t n)
{
    std::vector<std::uint8_t> bits(n);
    for (std::uint8_t& bit : bits)
        bit = static_cast<std::uint8_t>(random() & 1);
    return bits;
}

// Reads m message bits out of unpacked cover or stego bits. The packed output is rounded up to
// whole bytes: m = 11 needs (11 + 7) / 8 = 2.
std::vector<std::uint8_t> Syndrome(const std::vector<std::uint8_t>& bits, std::uint64_t m, int h)
{
    std::vector<std::uint8_t> out((m + 7) / 8);
    ExtractCode(bits, m, h, out);
    return out;
}

// Compares the first m bits and nothing after them. Messages are random whole bytes, so with m =
// 11 the second byte holds five bits that belong to no message and may differ from an extracted
// syndrome.
bool SameBits(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
              std::uint64_t m)
{
    for (std::uint64_t j = 0; j < m; ++j)
        if (Bits(a)[j] != Bits(b)[j])
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// The trellis against every word of a tiny code, its parity-check matrix written out from the
// definition: block j's columns from row j down, rows past m − 1 cut.

std::vector<std::uint32_t> ParityRows(std::uint64_t n, std::uint64_t m, int h)
{
    std::vector<std::uint32_t> rows(m);  // bit i: column i
    for (std::uint64_t j = 0; j < m; ++j) {
        // Integer division spreads n columns over m blocks without gaps: n = 16 and m = 5 give the
        // bounds 0, 3, 6, 9, 12, 16, so the last block is one column wider than the rest.
        const std::uint64_t begin = j * n / m, end = (j + 1) * n / m;
        // With more message bits than elements some blocks are empty. For n = 5 and m = 7 these
        // are blocks 0 and 3; row 0 then has no column at all, so message bit 0 can only be 0.
        if (begin == end)
            continue;
        const std::vector<std::uint16_t> columns = Submatrix(h, end - begin);
        for (std::uint64_t i = begin; i < end; ++i)
            for (int k = 0; k < h && j + k < m; ++k)
                if ((columns[i - begin] >> k) & 1u)
                    rows[j + k] |= 1u << i;
    }
    return rows;
}

// The cheapest flips that give the message, or infinity when none does.
double Exhaustive(const std::vector<std::uint8_t>& cover, const std::vector<float>& costs,
                  const std::vector<std::uint8_t>& message, std::uint64_t m, int h)
{
    // Words are held in 32-bit masks and 1u << n is the loop limit, so n must stay below 32. The
    // cases here stop at 16, which means at most 65536 words to try.
    const std::uint64_t n = cover.size();
    const std::vector<std::uint32_t> rows = ParityRows(n, m, h);
    // Packs the cover with element i at bit i, the same numbering as the columns in ParityRows, so
    // that x ^ y marks the flipped elements.
    std::uint32_t x = 0;
    for (std::uint64_t i = 0; i < n; ++i)
        x |= static_cast<std::uint32_t>(cover[i]) << i;
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t y = 0; y < (1u << n); ++y) {
        bool fits = true;
        // Bit j of a word's syndrome is the parity of the elements that row j selects. The loop
        // stops at the first bit that disagrees with the message.
        for (std::uint64_t j = 0; j < m && fits; ++j)
            fits = static_cast<unsigned>(__builtin_popcount(rows[j] & y) & 1) == Bits(message)[j];
        if (!fits)
            continue;
        // A flipped wet element adds infinity. If every fitting word needs such a flip, the best
        // cost stays infinite, just as when no word fits, and the caller expects a refusal in both
        // cases.
        double cost = 0;
        for (std::uint64_t i = 0; i < n; ++i)
            if (((x ^ y) >> i) & 1u)
                cost += costs[i];
        best = std::min(best, cost);
    }
    return best;
}

// The portable kernel is always run and the AVX2 one joins where the processor has it, so the tiny
// cases still test something on other machines.
std::vector<Kernel> Kernels()
{
    std::vector<Kernel> kernels{Kernel::Portable};
    if (HasAvx2())
        kernels.push_back(Kernel::Avx2);
    return kernels;
}

struct TinyCase {
    int h;
    std::uint64_t n, m;
};

// googletest finds this overload through argument-dependent lookup and prints the parameters in
// readable form when a case fails.
void PrintTo(const TinyCase& c, std::ostream* out)
{
    *out << "h=" << c.h << " n=" << c.n << " m=" << c.m;
}

class TinyCode : public ::testing::TestWithParam<TinyCase> {};

// Three things are asked of each embedding that succeeds: the returned cost equals the brute-force
// minimum, the stego bits give the message back, and wet elements are as they were. Where brute
// force finds no finite cost, Unreachable must be thrown.
TEST_P(TinyCode, TheTrellisFindsTheCheapestWordOrRefuses)
{
    const auto [h, n, m] = GetParam();
    // The seed is built from the case, for example 7000 + 160 + 8 = 7168 for h = 7, n = 16, m = 8.
    // The stream runs on from one kernel to the next, so the kernels see different covers here;
    // StcKernels compares them on equal input.
    std::mt19937_64 random(h * 1000 + n * 10 + m);
    for (Kernel kernel : Kernels())
        for (int trial = 0; trial < 40; ++trial) {
            const std::vector<std::uint8_t> cover = RandomBits(random, n);
            // Whole-number costs add up exactly in float, so "cheapest" has one answer; about a
            // fifth of the elements are wet, so some syndromes cannot be reached.
            std::vector<float> costs(n);
            for (float& cost : costs)
                cost = random() % 5 == 0 ? Wet : static_cast<float>(1 + random() % 9);
            const std::vector<std::uint8_t> message = RandomBytes(random, (m + 7) / 8);
            const double expected = Exhaustive(cover, costs, message, m, h);
            // EmbedCode changes the bits in place, so it works on a copy and the cover stays at
            // hand for the comparison below.
            std::vector<std::uint8_t> stego = cover;
            if (expected == std::numeric_limits<double>::infinity()) {
                EXPECT_THROW(EmbedCode(stego, costs, Bits(message, m), h, kernel), Unreachable);
                continue;
            }
            // Exact equality is sound here: at most 16 flips of cost 9 add up to 144, a whole
            // number that float and double hold exactly.
            EXPECT_EQ(EmbedCode(stego, costs, Bits(message, m), h, kernel), expected)
                << "trial " << trial;
            EXPECT_TRUE(SameBits(Syndrome(stego, m, h), message, m)) << "trial " << trial;
            for (std::size_t i = 0; i < n; ++i) {
                if (costs[i] == Wet) {
                    EXPECT_EQ(stego[i], cover[i]);
                }
            }
        }
}

// The shapes cover even blocks (16 over 8), uneven ones (14 over 3 gives widths 4, 5 and 5), one
// column per block (12 over 12 and 16 over 16) and more message bits than elements (5 and 7).
INSTANTIATE_TEST_SUITE_P(Stc, TinyCode,
                         ::testing::Values(TinyCase{7, 16, 8}, TinyCase{7, 16, 5},
                                           TinyCase{7, 14, 3}, TinyCase{7, 12, 12},
                                           TinyCase{7, 5, 7}, TinyCase{10, 16, 11},
                                           TinyCase{12, 15, 4}, TinyCase{12, 16, 16}));

// The two inner loops make the same choices on every input, ties and infinities included.
TEST(StcKernels, PortableAndAvx2GiveTheSameBits)
{
    if (!HasAvx2())
        GTEST_SKIP() << "no AVX2 here";
    std::mt19937_64 random(7);
    for (int trial = 0; trial < 300; ++trial) {
        // The + 1 makes MaxHeight itself a possible draw.
        const int h = MinHeight + static_cast<int>(random() % (MaxHeight - MinHeight + 1));
        const std::uint64_t n = 1 + random() % 3000;
        // m may reach n + 2, so some trials have empty blocks and exercise refusals as well.
        const std::uint64_t m = 1 + random() % (n + 2);
        const std::vector<std::uint8_t> cover = RandomBits(random, n);
        std::vector<float> costs(n);
        for (float& cost : costs) {
            // One element in six is wet, one costs 0, 1 or 2, one is not a number, and the other
            // half have ordinary costs up to 50.
            switch (random() % 6) {
            case 0:
                cost = Wet;
                break;
            case 1:
                cost = static_cast<float>(random() % 3);
                break;  // ties, and free flips
            case 2:
                // Every ordered comparison with NaN is false, so a kernel that compared its
                // operands in the other order could pick another path. Both must treat such a cost
                // alike.
                cost = std::numeric_limits<float>::quiet_NaN();
                break;
            default:
                cost = std::uniform_real_distribution<float>(0, 50)(random);
            }
        }
        const std::vector<std::uint8_t> message = RandomBytes(random, (m + 7) / 8);
        std::vector<std::uint8_t> portable = cover, avx2 = cover;
        // A refusal is recorded and not failed on, because random wet elements can put a syndrome
        // out of reach. What matters is that both kernels refuse the same inputs.
        bool portableReached = true, avx2Reached = true;
        double portableCost = 0, avx2Cost = 0;
        try {
            portableCost = EmbedCode(portable, costs, Bits(message, m), h, Kernel::Portable);
        } catch (const Unreachable&) {
            portableReached = false;
        }
        try {
            avx2Cost = EmbedCode(avx2, costs, Bits(message, m), h, Kernel::Avx2);
        } catch (const Unreachable&) {
            avx2Reached = false;
        }
        ASSERT_EQ(portableReached, avx2Reached) << "trial " << trial;
        // The buffers are compared after a refusal too, so the kernels must also agree on what
        // they leave behind when they throw. The costs then both remain 0.
        ASSERT_EQ(portable, avx2) << "trial " << trial << " h=" << h << " n=" << n << " m=" << m;
        EXPECT_EQ(portableCost, avx2Cost);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole covers through the chunked interfaces, kept in memory.

struct BinaryCover {
    // One bit to a byte, with costs[i] the price of flipping bits[i]; the two vectors must have
    // the same length.
    std::vector<std::uint8_t> bits;
    std::vector<float> costs;

    // The callback copies elements [begin, begin + n) into the caller's buffers. It captures this,
    // so the cover must outlive the returned object.
    BinaryElements Elements() const
    {
        return {bits.size(), [this](std::uint64_t begin, std::size_t n, std::uint8_t* b, float* c) {
                    std::copy_n(bits.begin() + static_cast<std::ptrdiff_t>(begin), n, b);
                    std::copy_n(costs.begin() + static_cast<std::ptrdiff_t>(begin), n, c);
                }};
    }
    // Holds a reference to the stego bits, not a copy, so they must live until the extraction that
    // reads them is over.
    Gather<std::uint8_t> Reader(const std::vector<std::uint8_t>& stego) const
    {
        return [&stego](std::uint64_t begin, std::size_t n, std::uint8_t* b) {
            std::copy_n(stego.begin() + static_cast<std::ptrdiff_t>(begin), n, b);
        };
    }
};

// Runs a binary embedding into a copy of the cover's bits.
std::vector<std::uint8_t> EmbedInto(const BinaryCover& cover,
                                    const std::vector<std::uint8_t>& message, int h,
                                    const Options& options, BinaryResult* result = nullptr)
{
    // Starting from the cover's bits gives the vector its full size before any block arrives, so
    // blocks can be written at their own offsets in whatever order they come.
    std::vector<std::uint8_t> stego = cover.bits;
    const BinaryResult r = EmbedBinary(
        cover.Elements(), Bits(message), h,
        [&stego](std::uint64_t begin, std::span<const std::uint8_t> bits) {
            std::copy(bits.begin(), bits.end(), stego.begin() + static_cast<std::ptrdiff_t>(begin));
        },
        options);
    if (result != nullptr)
        *result = r;
    return stego;
}

// Each element has two prices, plus for raising it by 1 and minus for lowering it by 1, so one
// direction can be closed while the other stays open.
struct TernaryCover {
    std::vector<std::int32_t> values;
    std::vector<float> plus, minus;

    // As in BinaryCover, the callback reads through this, and the cover must outlive it.
    TernaryElements Elements() const
    {
        return {values.size(),
                [this](std::uint64_t begin, std::size_t n, std::int32_t* v, float* p, float* m) {
                    const auto at = static_cast<std::ptrdiff_t>(begin);
                    std::copy_n(values.begin() + at, n, v);
                    std::copy_n(plus.begin() + at, n, p);
                    std::copy_n(minus.begin() + at, n, m);
                },
                {}};
    }
    // What the changes from the cover to `stego` cost.
    double CostOf(const std::vector<std::int32_t>& stego) const
    {
        // Works from the values alone and not from anything the embedder reports, which makes it
        // an independent check of the cost.
        double cost = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            cost += stego[i] > values[i] ? plus[i] : stego[i] < values[i] ? minus[i] : 0;
        return cost;
    }
};

// Applies the reported moves to a copy of the cover and checks that the embedder reports every
// element exactly once, unchanged ones as a move of 0. When the embedding throws, control leaves
// before the final count.
std::vector<std::int32_t> EmbedInto(const TernaryCover& cover,
                                    const std::vector<std::uint8_t>& message, int h,
                                    const Options& options, TernaryResult* result = nullptr)
{
    std::vector<std::int32_t> stego = cover.values;
    std::vector<std::uint8_t> told(stego.size());  // not vector<bool>: the workers write apart
    const TernaryResult r = EmbedTernary(
        cover.Elements(), message, h,
        [&](std::uint64_t begin, std::span<const std::int8_t> moves) {
            for (std::size_t i = 0; i < moves.size(); ++i) {
                EXPECT_FALSE(told[begin + i]) << "told twice: " << begin + i;
                told[begin + i] = 1;
                // The sum is taken in 64 bits because a move of +1 at the top of int32 would
                // overflow in 32. Such a move would wrap to the other end, where the round-trip
                // test sees a difference far larger than 1.
                stego[begin + i] =
                    static_cast<std::int32_t>(std::int64_t{stego[begin + i]} + moves[i]);
            }
        },
        options);
    EXPECT_EQ(std::count(told.begin(), told.end(), 0), 0);
    if (result != nullptr)
        *result = r;
    return stego;
}

// m is the whole message length in bits. m1 is settled during the embedding, so callers take it
// from that run's TernaryResult.
std::vector<std::uint8_t> ExtractFrom(const std::vector<std::int32_t>& stego, std::uint64_t m,
                                      std::uint64_t m1, int h, const Options& options = {})
{
    return ExtractTernary(
        stego.size(),
        [&stego](std::uint64_t begin, std::size_t n, std::int32_t* v) {
            std::copy_n(stego.begin() + static_cast<std::ptrdiff_t>(begin), n, v);
        },
        m, m1, h, options);
}

enum class Profile { Constant, Uniform, Pixels, Asymmetric };

const char* NameOf(Profile profile)
{
    switch (profile) {
    case Profile::Constant:
        return "constant";
    case Profile::Uniform:
        return "uniform";
    case Profile::Pixels:
        return "pixels";
    case Profile::Asymmetric:
        return "asymmetric";
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return "";
}

// Constant: every cost 1. Uniform: ρ+ = ρ− uniform on (0, 1]. Pixels: values 0..255 with long-
// tailed costs, +1 closed at 255 and −1 at 0, a tenth of the pixels wet. Asymmetric: values of
// both signs up to the ends of int32, ρ+ and ρ− independent, some directions closed.
TernaryCover CoverOf(Profile profile, std::size_t n, std::uint64_t seed)
{
    // The engine belongs to this call, so the same profile, size and seed give the same cover
    // again.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<float> unit(0, 1);
    TernaryCover cover;
    cover.values.resize(n);
    cover.plus.resize(n);
    cover.minus.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t& x = cover.values[i];
        float& plus = cover.plus[i];
        float& minus = cover.minus[i];
        switch (profile) {
        case Profile::Constant:
            x = static_cast<std::int32_t>(random() % 256);
            plus = minus = 1;
            break;
        case Profile::Uniform:
            x = static_cast<std::int32_t>(random() % 256);
            // The distribution yields [0, 1), so subtracting from 1 gives (0, 1] and no change is
            // ever free.
            plus = minus = 1 - unit(random);
            break;
        case Profile::Pixels:
            x = static_cast<std::int32_t>(random() % 256);
            // The exponent runs from 0 to 6, so costs lie between 1 and about 403 with most of
            // them low. A wet pixel is closed in both directions at once.
            plus = minus = random() % 10 == 0 ? Wet : std::exp(6 * unit(random));
            if (x == 255)
                plus = Wet;
            if (x == 0)
                minus = Wet;
            break;
        case Profile::Asymmetric:
            // One value in fifty sits at an end of int32, either one with equal chance; the others
            // lie between -1000 and 1000.
            x = random() % 50 == 0 ? (random() % 2 == 0 ? std::numeric_limits<std::int32_t>::max()
                                                        : std::numeric_limits<std::int32_t>::min())
                                   : static_cast<std::int32_t>(random() % 2001) - 1000;
            // Costs are drawn without looking at the value, so +1 can have a finite price at the
            // top of int32 and -1 at the bottom. Avoiding those moves is left to the embedder.
            plus = random() % 8 == 0 ? Wet : 0.1f + unit(random);
            minus = random() % 8 == 0 ? Wet : 0.1f + 3 * unit(random);
            break;
        }
    }
    return cover;
}

struct TernaryCase {
    Profile profile;
    int h;
    double rate;  // message bits per element
};

void PrintTo(const TernaryCase& c, std::ostream* out)
{
    *out << NameOf(c.profile) << " h=" << c.h << " rate=" << c.rate;
}

class TernaryRoundTrip : public ::testing::TestWithParam<TernaryCase> {};

// Checks the message, the ±1 limit, the closed directions, the progress total and the count of
// changes, the last recounted here from the stego values.
TEST_P(TernaryRoundTrip, TheMessageComesBackAndNoElementMovesFarOrWhereItMayNot)
{
    const auto [profile, h, rate] = GetParam();
    // Few enough for a single chunk at each height used: the smallest limit is 2^15 = 32768, at h
    // = 12.
    const std::size_t n = 30000;
    const TernaryCover cover = CoverOf(profile, n, 11);
    std::mt19937_64 random(12);
    const std::vector<std::uint8_t> message =
        RandomBytes(random, static_cast<std::size_t>(rate * n / 8));
    const std::uint64_t m = 8 * message.size();
    std::int64_t told = 0;
    Options options;
    options.progress = [&told](std::int64_t advancedBy) { told += advancedBy; };
    TernaryResult result;
    const std::vector<std::int32_t> stego = EmbedInto(cover, message, h, options, &result);

    EXPECT_EQ(ExtractFrom(stego, m, result.m1, h), message);
    EXPECT_LE(result.m1, m);
    // Progress counts every element twice over the run, 60000 for 30000 elements. A caller that
    // sizes a progress bar by n alone would overshoot.
    EXPECT_EQ(told, static_cast<std::int64_t>(2 * n));
    std::uint64_t changes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Subtracting in 64 bits keeps the difference true even between the two ends of int32.
        const std::int64_t move = std::int64_t{stego[i]} - cover.values[i];
        ASSERT_LE(std::abs(move), 1) << i;
        if (move > 0) {
            ASSERT_NE(cover.plus[i], Wet) << i;
        } else if (move < 0) {
            ASSERT_NE(cover.minus[i], Wet) << i;
        }
        changes += move != 0 ? 1 : 0;
    }
    EXPECT_EQ(result.changes, changes);
}

INSTANTIATE_TEST_SUITE_P(Stc, TernaryRoundTrip,
                         ::testing::Values(TernaryCase{Profile::Constant, 10, 0.5},
                                           TernaryCase{Profile::Constant, 7, 0.05},
                                           TernaryCase{Profile::Uniform, 10, 0.2},
                                           TernaryCase{Profile::Uniform, 7, 1.0},
                                           TernaryCase{Profile::Pixels, 10, 0.1},
                                           TernaryCase{Profile::Pixels, 7, 0.4},
                                           TernaryCase{Profile::Asymmetric, 10, 0.3},
                                           TernaryCase{Profile::Asymmetric, 12, 0.01}));

struct BinaryCase {
    double wet;  // the share of the elements that may not change
    int h;
    double rate;
};

void PrintTo(const BinaryCase& c, std::ostream* out)
{
    *out << "wet=" << c.wet << " h=" << c.h << " rate=" << c.rate;
}

class BinaryRoundTrip : public ::testing::TestWithParam<BinaryCase> {};

// Recomputes the cost and the number of flips from the stego bits and compares both with what the
// embedder returned.
TEST_P(BinaryRoundTrip, TheMessageComesBackAndWetBitsStay)
{
    const auto [wet, h, rate] = GetParam();
    const std::size_t n = 30000;
    std::mt19937_64 random(21);
    BinaryCover cover{RandomBits(random, n), std::vector<float>(n)};
    // A first draw decides whether the element is wet, and a second gives the price of the others,
    // in [0, 1).
    for (float& cost : cover.costs)
        cost = std::uniform_real_distribution<double>(0, 1)(random) < wet
                   ? Wet
                   : std::uniform_real_distribution<float>(0, 1)(random);
    const std::vector<std::uint8_t> message =
        RandomBytes(random, static_cast<std::size_t>(rate * n / 8));
    BinaryResult result;
    const std::vector<std::uint8_t> stego = EmbedInto(cover, message, h, {}, &result);

    EXPECT_EQ(ExtractBinary(n, cover.Reader(stego), 8 * message.size(), h), message);
    double cost = 0;
    std::uint64_t changes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (stego[i] == cover.bits[i])
            continue;
        ASSERT_NE(cover.costs[i], Wet) << i;
        cost += cover.costs[i];
        ++changes;
    }
    EXPECT_EQ(result.changes, changes);
    // Allows a few units in the last place, since adding the same costs in another order can round
    // differently.
    EXPECT_DOUBLE_EQ(result.cost, cost);
}

INSTANTIATE_TEST_SUITE_P(Stc, BinaryRoundTrip,
                         ::testing::Values(BinaryCase{0, 10, 0.5}, BinaryCase{0.2, 10, 0.25},
                                           BinaryCase{0.2, 7, 0.1}, BinaryCase{0, 12, 0.02},
                                           BinaryCase{0.1, 7, 0.5}));

TEST(StcRefusals, ASyndromeTheFreeElementsCannotReachIsRefused)
{
    // Row 0 of the parity-check matrix sees only the first block; with all of its elements wet,
    // the cover decides message bit 0 and the other value cannot be written.
    const std::size_t n = 1000;
    std::mt19937_64 random(31);
    BinaryCover cover{RandomBits(random, n), std::vector<float>(n, 1.0f)};
    // Four bytes make m = 32 message bits, the 32 used below.
    std::vector<std::uint8_t> message = RandomBytes(random, 4);
    // Block 0 spans elements 0 to 1000 / 32 = 31, not counting the last, so exactly these 31 are
    // made wet.
    std::fill_n(cover.costs.begin(), n / 32, Wet);
    const auto syndrome = Syndrome(cover.bits, 32, 10);
    // Clears message bit 0, the low bit of the first byte, and sets it to the opposite of what the
    // cover already gives. The remaining 31 bits stay random.
    message[0] = static_cast<std::uint8_t>((message[0] & ~1u) | (~syndrome[0] & 1u));
    try {
        EmbedInto(cover, message, 10, {});
        FAIL() << "not refused";
    } catch (const Unreachable& refusal) {
        // The text is compared as well as the type because Unreachable also carries TooLargeText,
        // which stands for a different reason.
        EXPECT_STREQ(refusal.what(), UnreachableText);
    }
    // The same with the cover's own bit 0 goes through.
    message[0] = static_cast<std::uint8_t>((message[0] & ~1u) | (syndrome[0] & 1u));
    // The temporary stego vector lives until the end of this full expression, so the reader's
    // reference to it stays valid during the extraction.
    EXPECT_EQ(ExtractBinary(n, cover.Reader(EmbedInto(cover, message, 10, {})), 32, 10), message);
}

TEST(StcRefusals, TernaryCoversWithTooFewFreeElementsAreRefused)
{
    const std::size_t n = 1000;
    TernaryCover cover{std::vector<std::int32_t>(n, 0), std::vector<float>(n, Wet),
                       std::vector<float>(n, Wet)};
    // Eight message bits, all 1. The cover values are all 0, so leaving everything alone cannot
    // produce them.
    const std::vector<std::uint8_t> message(1, 0xff);
    // Nothing may change at all: no λ carries a bit.
    try {
        EmbedInto(cover, message, 10, {});
        FAIL() << "not refused";
    } catch (const Unreachable& refusal) {
        EXPECT_STREQ(refusal.what(), TooLargeText);
    }
    // Ten free elements at the end carry 8 bits by their entropy, but every layer's first block
    // lies in the wet zeros, whose syndrome bit 0 is 0, and the message wants 1 there.
    std::fill(cover.plus.end() - 10, cover.plus.end(), 1.0f);
    std::fill(cover.minus.end() - 10, cover.minus.end(), 1.0f);
    try {
        EmbedInto(cover, message, 10, {});
        FAIL() << "not refused";
    } catch (const Unreachable& refusal) {
        EXPECT_STREQ(refusal.what(), UnreachableText);
    }
    // More than log2(3) bits per free element is more than any ±1 change carries.
    const std::vector<std::uint8_t> tooLong(3, 0);
    // Three bytes are 24 bits, while ten free elements carry at most 10 · log2(3), about 15.8.
    EXPECT_THROW(EmbedInto(cover, tooLong, 10, {}), Unreachable);
}

// ---------------------------------------------------------------------------------------------
// Chunks and threads.

TEST(StcChunks, TheSplitRuleOfTheFormat)
{
    // The limit halves with each step in height; the three values shown fit 2^(27 - h).
    EXPECT_EQ(ChunkMax(7), std::uint64_t{1} << 20);
    EXPECT_EQ(ChunkMax(10), std::uint64_t{1} << 17);
    EXPECT_EQ(ChunkMax(12), std::uint64_t{1} << 15);
    EXPECT_EQ(ChunkCount(0, 10), 0u);
    EXPECT_EQ(ChunkCount(ChunkMax(10), 10), 1u);
    EXPECT_EQ(ChunkCount(ChunkMax(10) + 1, 10), 2u);
    // 36,000,000 / 2^20 is about 34.3, rounded up to 35 chunks.
    EXPECT_EQ(ChunkCount(36'000'000, 7), 35u);
    EXPECT_EQ(HeightFor(LargeCover), DefaultHeight);
    EXPECT_EQ(HeightFor(LargeCover + 1), LargeCoverHeight);
    // Parts follow one another and cover everything, also where the products pass 2^64.
    for (std::uint64_t total : {std::uint64_t{10}, std::uint64_t{7'000'001}, ~std::uint64_t{0}})
        for (std::uint64_t parts : {1u, 3u, 69u}) {
            std::uint64_t end = 0;
            for (std::uint64_t c = 0; c < parts; ++c) {
                const Range r = Share(total, c, parts);
                EXPECT_EQ(r.begin, end);
                // The subtraction is unsigned, so a part smaller than total / parts would wrap to
                // a huge number and fail too. Each part is therefore the quotient or one more.
                EXPECT_LE(r.size() - total / parts, 1u);
                end = r.end;
            }
            EXPECT_EQ(end, total);
        }
    // Ten over three splits as 0 to 3, 3 to 6 and 6 to 10, with the spare element in the last
    // part.
    EXPECT_EQ(Share(10, 1, 3).begin, 3u);
    EXPECT_EQ(Share(10, 2, 3).begin, 6u);
}

// Three chunks at h = 12, where a chunk is 2^15 elements.
constexpr std::size_t ThreeChunks = 2 * (1 << 15) + 1000;

// Encodes the cover with one thread and with three, then encodes each chunk alone with EmbedCode.
// All three ways must give the same bits, so a chunk depends on nothing outside its own elements
// and message bits.
TEST(StcChunks, EachChunkIsItsOwnCodeWhateverTheThreads)
{
    const int h = 12;
    std::mt19937_64 random(41);
    BinaryCover cover{RandomBits(random, ThreeChunks), std::vector<float>(ThreeChunks)};
    for (float& cost : cover.costs)
        cost = std::uniform_real_distribution<float>(0, 1)(random);
    const std::vector<std::uint8_t> message = RandomBytes(random, ThreeChunks / 8 / 5);
    // The loop below splits into three by hand, so it would compare the wrong ranges if the count
    // were different.
    ASSERT_EQ(ChunkCount(ThreeChunks, h), 3u);

    Options one;
    one.threads = 1;
    const std::vector<std::uint8_t> stego = EmbedInto(cover, message, h, one);
    Options three;
    three.threads = 3;
    EXPECT_EQ(EmbedInto(cover, message, h, three), stego);

    for (std::uint64_t c = 0; c < 3; ++c) {
        const Range place = Share(ThreeChunks, c, 3);
        const auto at = static_cast<std::ptrdiff_t>(place.begin);
        std::vector<std::uint8_t> bits(cover.bits.begin() + at,
                                       cover.bits.begin() + at +
                                           static_cast<std::ptrdiff_t>(place.size()));
        const std::vector<float> costs(cover.costs.begin() + at,
                                       cover.costs.begin() + at +
                                           static_cast<std::ptrdiff_t>(place.size()));
        // The message is divided by the same rule as the elements, in bits and not in bytes. Its
        // 13304 bits split at 4434 and 8869, so the second chunk starts in the middle of a byte.
        EmbedCode(bits, costs, Bits(message).Slice(Share(8 * message.size(), c, 3)), h);
        EXPECT_TRUE(std::equal(bits.begin(), bits.end(), stego.begin() + at)) << "chunk " << c;
    }
}

TEST(StcChunks, TernaryThreadsChangeNothing)
{
    const int h = 12;
    const TernaryCover cover = CoverOf(Profile::Pixels, ThreeChunks, 51);
    std::mt19937_64 random(52);
    const std::vector<std::uint8_t> message = RandomBytes(random, ThreeChunks / 8 / 10);
    Options one;
    one.threads = 1;
    TernaryResult first, second;
    const std::vector<std::int32_t> stego = EmbedInto(cover, message, h, one, &first);
    Options three;
    three.threads = 3;
    EXPECT_EQ(EmbedInto(cover, message, h, three, &second), stego);
    EXPECT_EQ(first.m1, second.m1);
    // Compared exactly, not within a tolerance: the floating-point sums behind λ must come out the
    // same however the work is shared among threads.
    EXPECT_EQ(first.lambda, second.lambda);
    EXPECT_EQ(ExtractFrom(stego, 8 * message.size(), first.m1, h, three), message);
}

TEST(StcChunks, AnExceptionFromTheProgressEndsTheRun)
{
    const TernaryCover cover = CoverOf(Profile::Uniform, ThreeChunks, 61);
    const std::vector<std::uint8_t> message(1000, 0x5a);
    // Has no base class, so the run must hand on an exception of any type, not just those derived
    // from std::exception.
    struct Stop {};
    // Atomic because several workers may call the progress function at the same time.
    std::atomic<int> calls{0};
    Options options;
    options.threads = 3;
    options.progress = [&calls](std::int64_t) {
        ++calls;
        throw Stop{};
    };
    EXPECT_THROW(EmbedInto(cover, message, 12, options), Stop);
    // Each worker stops at its first report.
    EXPECT_LE(calls.load(), 3);
}

// ---------------------------------------------------------------------------------------------
// Refused exactly when no word reaches the syndrome: Gaussian elimination over GF(2) on the dry
// columns of the parity-check matrix says which syndromes are reachable.

using Column = std::bitset<256>;

// Decides whether some set of dry flips turns the cover's syndrome into the message. Costs matter
// only as wet or not wet, so this says nothing about which word is cheapest.
bool ReachableByElimination(const std::vector<std::uint8_t>& cover, const std::vector<float>& costs,
                            const std::vector<std::uint8_t>& message, std::uint64_t m, int h)
{
    const std::uint64_t n = cover.size();
    // Starts as the message and has the cover's own syndrome taken out along the way; what remains
    // is what the flips must supply. Column holds 256 rows, so m must not exceed that.
    Column target;
    for (std::uint64_t j = 0; j < m; ++j)
        target[j] = Bits(message)[j] != 0;
    std::vector<Column> basis(m);
    std::vector<bool> pivot(m);
    for (std::uint64_t j = 0; j < m; ++j) {
        const std::uint64_t begin = j * n / m, end = (j + 1) * n / m;
        if (begin == end)
            continue;
        const std::vector<std::uint16_t> columns = Submatrix(h, end - begin);
        for (std::uint64_t i = begin; i < end; ++i) {
            Column column;
            for (int k = 0; k < h && j + k < m; ++k)
                column[j + k] = ((columns[i - begin] >> k) & 1u) != 0;
            // This comes before the wet test on purpose: a wet element cannot be flipped, yet its
            // bit still counts in the syndrome.
            if (cover[i] != 0)
                target ^= column;  // what the cover's own bits already give
            if (costs[i] == Wet)
                continue;
            // Rows are cleared from the lowest up. A column either becomes the basis vector of the
            // first row that has none, or cancels to zero because earlier columns already span it.
            for (std::uint64_t p = 0; p < m && column.any(); ++p) {
                if (!column[p])
                    continue;
                if (!pivot[p]) {
                    basis[p] = column;
                    pivot[p] = true;
                    break;
                }
                column ^= basis[p];
            }
        }
    }
    // basis[p] has no row set below p, so clearing row p cannot bring back a row already cleared.
    // A row still set with no pivot cannot be reached by any choice of flips.
    for (std::uint64_t p = 0; p < m; ++p)
        if (target[p]) {
            if (!pivot[p])
                return false;
            target ^= basis[p];
        }
    return true;
}

TEST(StcRefusals, RefusedExactlyWhereNoWordReachesTheSyndrome)
{
    std::mt19937_64 random(71);
    int reached = 0, refused = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const int h = MinHeight + static_cast<int>(random() % (MaxHeight - MinHeight + 1));
        // m runs from 20 to 249, within the 256 rows of Column.
        const std::uint64_t m = 20 + random() % 230;
        // n runs from m to 4m - 1. Together with a wet share between 0.2 and 0.7, this yields both
        // reachable and unreachable syndromes.
        const std::uint64_t n = m + random() % (3 * m);
        const double wet = 0.2 + 0.5 * std::uniform_real_distribution<double>(0, 1)(random);
        const std::vector<std::uint8_t> cover = RandomBits(random, n);
        std::vector<float> costs(n);
        for (float& cost : costs)
            cost = std::uniform_real_distribution<double>(0, 1)(random) < wet ? Wet : 1.0f;
        const std::vector<std::uint8_t> message = RandomBytes(random, (m + 7) / 8);
        std::vector<std::uint8_t> stego = cover;
        if (ReachableByElimination(cover, costs, message, m, h)) {
            ++reached;
            // An Unreachable thrown here is not caught, so a refusal where elimination found a
            // solution fails the test.
            EmbedCode(stego, costs, Bits(message, m), h);
            EXPECT_TRUE(SameBits(Syndrome(stego, m, h), message, m)) << "trial " << trial;
        } else {
            ++refused;
            EXPECT_THROW(EmbedCode(stego, costs, Bits(message, m), h), Unreachable)
                << "trial " << trial;
        }
    }
    // Both answers were put to the test.
    EXPECT_GT(reached, 20);
    EXPECT_GT(refused, 20);
}

// ---------------------------------------------------------------------------------------------
// Coding efficiency against the rate-distortion bound.

double BinaryEntropy(double p)
{
    // The ends are handled apart because 0 · log2(0) would be NaN and not the limit, 0.
    return p <= 0 || p >= 1 ? 0 : -p * std::log2(p) - (1 - p) * std::log2(1 - p);
}

// The least share of flips that carries α bits per element: H2^-1(α).
double LeastFlips(double alpha)
{
    // Entropy rises steadily from 0 to 1 on [0, 0.5], so halving the interval finds the one share
    // that fits. For α = 0.5 it is about 0.11.
    double lo = 0, hi = 0.5;
    // The conditional picks which end of the interval is assigned the midpoint. A hundred halvings
    // go beyond what a double can resolve.
    for (int i = 0; i < 100; ++i)
        (BinaryEntropy(0.5 * (lo + hi)) < alpha ? lo : hi) = 0.5 * (lo + hi);
    return lo;
}

struct EfficiencyCase {
    int h;
    double alpha;
    double loss;  // the most the changes may exceed the bound by: measured, and 4 points more
};

void PrintTo(const EfficiencyCase& c, std::ostream* out)
{
    *out << "h=" << c.h << " alpha=" << c.alpha;
}

class BinaryEfficiency : public ::testing::TestWithParam<EfficiencyCase> {};

TEST_P(BinaryEfficiency, ConstantProfileComesNearTheBound)
{
    const auto [h, alpha, loss] = GetParam();
    // Long enough for the average loss to show. At h = 10 this is already two chunks, since 200000
    // exceeds 2^17 = 131072.
    const std::size_t n = 200000;
    std::mt19937_64 random(81);
    const BinaryCover cover{RandomBits(random, n), std::vector<float>(n, 1.0f)};
    const std::vector<std::uint8_t> message =
        RandomBytes(random, static_cast<std::size_t>(alpha * n / 8));
    BinaryResult result;
    EmbedInto(cover, message, h, {}, &result);
    // α is worked out again from the message's real size, which was cut to whole bytes. At α = 0.5
    // the bound is about 22,000 flips, and a loss of 0.16 allows about 25,500.
    const double bound =
        LeastFlips(8.0 * static_cast<double>(message.size()) / n) * static_cast<double>(n);
    const double measured = static_cast<double>(result.changes) / bound - 1;
    EXPECT_GE(measured, 0);
    EXPECT_LE(measured, loss);
}

INSTANTIATE_TEST_SUITE_P(
    Stc, BinaryEfficiency,
    ::testing::Values(EfficiencyCase{7, 0.5, 0.16}, EfficiencyCase{7, 0.25, 0.22},
                      EfficiencyCase{7, 0.1, 0.28}, EfficiencyCase{10, 0.5, 0.11},
                      EfficiencyCase{10, 0.25, 0.15}, EfficiencyCase{10, 0.1, 0.19}));

struct TernaryEfficiencyCase {
    Profile profile;
    int h;
    double alpha;
    double loss;  // as above
};

void PrintTo(const TernaryEfficiencyCase& c, std::ostream* out)
{
    *out << NameOf(c.profile) << " h=" << c.h << " alpha=" << c.alpha;
}

class TernaryEfficiency : public ::testing::TestWithParam<TernaryEfficiencyCase> {};

// The bound: the expected cost of changes drawn from the ideal probabilities at the same payload.
TEST_P(TernaryEfficiency, CostComesNearTheBound)
{
    const auto [profile, h, alpha, loss] = GetParam();
    const std::size_t n = 200000;
    const TernaryCover cover = CoverOf(profile, n, 91);
    std::mt19937_64 random(92);
    const std::vector<std::uint8_t> message =
        RandomBytes(random, static_cast<std::size_t>(alpha * n / 8));
    TernaryResult result;
    const std::vector<std::int32_t> stego = EmbedInto(cover, message, h, {}, &result);
    // The cost is summed here from the stego values, while the bound is the one the embedder
    // reports.
    const double measured = cover.CostOf(stego) / result.bound - 1;
    // The bound is an expected value, so one particular message and cover may come out slightly
    // below it.
    EXPECT_GE(measured, -0.02);
    EXPECT_LE(measured, loss);
}

INSTANTIATE_TEST_SUITE_P(Stc, TernaryEfficiency,
                         ::testing::Values(TernaryEfficiencyCase{Profile::Constant, 7, 0.25, 0.26},
                                           TernaryEfficiencyCase{Profile::Constant, 10, 0.25, 0.18},
                                           TernaryEfficiencyCase{Profile::Constant, 10, 0.1, 0.22},
                                           TernaryEfficiencyCase{Profile::Uniform, 7, 0.25, 0.28},
                                           TernaryEfficiencyCase{Profile::Uniform, 7, 0.1, 0.32},
                                           TernaryEfficiencyCase{Profile::Uniform, 10, 0.4, 0.18},
                                           TernaryEfficiencyCase{Profile::Uniform, 10, 0.25, 0.19},
                                           TernaryEfficiencyCase{Profile::Uniform, 10, 0.1, 0.2},
                                           TernaryEfficiencyCase{Profile::Pixels, 10, 0.2, 0.17},
                                           TernaryEfficiencyCase{Profile::Asymmetric, 10, 0.2,
                                                                 0.17}));

// ---------------------------------------------------------------------------------------------
// λ.

TEST(StcLambda, TheIdealProbabilitiesCarryTheMessage)
{
    for (Profile profile : {Profile::Uniform, Profile::Pixels, Profile::Asymmetric})
        for (double alpha : {0.01, 0.2, 0.9}) {
            const TernaryCover cover = CoverOf(profile, 100000, 101);
            const double bits = alpha * 100000;
            // Sums need no keyed order: the search reads the elements through `scan`, here in
            // blocks from the far end, and never through `gather`.
            TernaryElements elements = cover.Elements();
            // Serves the range [begin, begin + n) from the mirrored place at the far end: begin =
            // 0 with n = 1000 reads elements 99000 to 99999. The capture copies the original
            // gather, so this must be set up before gather is replaced below.
            elements.scan = [&elements, full = elements.gather](
                                std::uint64_t begin, std::size_t n, std::int32_t* v, float* p,
                                float* m) { full(elements.count - begin - n, n, v, p, m); };
            elements.gather = [](std::uint64_t, std::size_t, std::int32_t*, float*, float*) {
                ADD_FAILURE() << "gather called";
            };
            // Finds the λ at which the ideal change probabilities carry the wanted number of bits,
            // for example 1000 for α = 0.01.
            const Lambda found = FindLambda(elements, bits);
            // Σ H(π) over the three outcomes, summed here from the definition.
            double entropy = 0;
            for (std::size_t i = 0; i < cover.values.size(); ++i) {
                const auto weight = [&](float cost) {
                    // Wet is handled apart because with λ = 0 the product 0 · ∞ would be NaN. A
                    // closed direction has weight 0 and so is never chosen.
                    return cost == Wet ? 0.0 : std::exp(-found.lambda * cost);
                };
                double plus = weight(cover.plus[i]), minus = weight(cover.minus[i]);
                // At the ends of int32 one direction does not exist, whatever its cost says.
                // FindLambda must leave it out as well, or the two entropies would drift apart.
                if (cover.values[i] == std::numeric_limits<std::int32_t>::max())
                    plus = 0;
                if (cover.values[i] == std::numeric_limits<std::int32_t>::min())
                    minus = 0;
                // Staying put costs nothing and has weight exp(0) = 1. With λ = 0 and both
                // directions open, the three outcomes are equally likely and the element carries
                // log2(3) bits.
                const double z = 1 + plus + minus;
                for (double p : {1 / z, plus / z, minus / z})
                    entropy -= p > 0 ? p * std::log2(p) : 0;
            }
            EXPECT_NEAR(entropy, bits, 1e-4 * bits) << NameOf(profile) << " " << alpha;
            EXPECT_NEAR(found.entropy, bits, 1e-4 * bits);
            EXPECT_LE(found.layer1, found.entropy);
        }
}

// ---------------------------------------------------------------------------------------------
// The submatrices are part of the stored format: a change would make hidden files unreadable.

std::string HashOf(const std::vector<std::uint16_t>& columns)
{
    // Writes each column low byte first, so the hash is the same whatever the byte order of the
    // machine.
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t column : columns) {
        bytes.push_back(static_cast<std::uint8_t>(column & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(column >> 8));
    }
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, bytes.data(), bytes.size(), nullptr, 0);
    // Two hex digits for each byte, and one place for the terminating zero that sodium_bin2hex
    // writes.
    char hex[2 * sizeof hash + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

TEST(StcTable, TheSubmatricesNeverChange)
{
    // sodium_init returns 0 the first time and 1 when the library is already set up; a negative
    // value means failure.
    ASSERT_GE(sodium_init(), 0);
    const std::span<const std::uint16_t> table = Table();
    EXPECT_EQ(HashOf({table.begin(), table.end()}),
              "6663ba1182eb1d17ee8d4e2aed764cfac0c3084197c0b46c0a974385bca25bec");
    // The generator's, past the table.
    std::vector<std::uint16_t> wide;
    // Columns are appended by height and then by width, and the hash depends on that order as much
    // as on the columns.
    for (int h = MinHeight; h <= MaxHeight; ++h)
        for (std::uint64_t w : {TableWidth + 1, TableWidth + 2, std::uint64_t{1000}}) {
            const std::vector<std::uint16_t> columns = Submatrix(h, w);
            wide.insert(wide.end(), columns.begin(), columns.end());
        }
    EXPECT_EQ(HashOf(wide), "602e1b7ed2cb34c53717a9f7f50176ecdaa4ef6ec74824dab892980f79a86ad4");
}

// Runs 40 widths past the table, so generated submatrices are held to the same rule as the stored
// ones.
TEST(StcTable, EveryColumnSpansItsHeight)
{
    for (int h = MinHeight; h <= MaxHeight; ++h)
        for (std::uint64_t w = 1; w <= TableWidth + 40; ++w)
            for (std::uint16_t column : Submatrix(h, w)) {
                // Bit 0 ties a column to its own block's row; without it, flipping that element
                // would not touch the message bit the block stands for.
                ASSERT_EQ(column & 1u, 1u) << h << " " << w;
                // Equality with 1 asks for two things: the top bit h - 1 is set and nothing lies
                // above it. At h = 7 a column is therefore between 64 and 127.
                ASSERT_EQ((column >> (h - 1)), 1u) << h << " " << w;
            }
}

}  // namespace
