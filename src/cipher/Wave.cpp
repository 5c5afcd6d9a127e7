#include "cipher/Wave.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zef::wave {

Key drawKey(std::mt19937& random)
{
    std::uniform_int_distribution<int> base(0, 254);
    std::uniform_int_distribution<int> step(0, 99);
    for (;;) {
        const Key key{static_cast<std::uint8_t>(base(random)),
                      static_cast<std::uint8_t>(step(random))};
        // With B = S = 0 every byte sits at k = 0, where c = 256 exactly: every candidate is a
        // tie, pairs of bytes encipher alike and the file could not be deciphered. Draw again.
        if (key.base != 0 || key.step != 0)
            return key;
    }
}

std::int32_t point(Key key, std::uint64_t position)
{
    // Unsigned arithmetic wraps without undefined behaviour; the conversion back to signed is
    // modular since C++20.
    const auto k = static_cast<std::uint32_t>(position) * key.step + std::uint32_t{key.base};
    return static_cast<std::int32_t>(k);
}

namespace {

std::uint8_t low8(long long value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

long double wave(std::int32_t k)
{
    return 256.0L * std::cos(static_cast<long double>(k));
}

// The candidates are formed in extended precision and each is rounded to double before it is
// compared and rounded to a whole number, ties to even, in that order.
std::uint8_t firstInside(long double first, long double second, long double third,
                         std::uint8_t otherwise)
{
    for (const long double candidate : {first, second, third}) {
        const double x = static_cast<double>(candidate);
        if (x > 0.0 && x < 256.0)
            return low8(std::llrint(std::nearbyint(x)));
    }
    return otherwise;
}

std::uint8_t ruleCode(long double c, std::uint8_t plain)
{
    const long double h = plain + 0.5L;
    // Exactly one candidate lies in (0, 256) unless rounding puts it on an end; the byte is then
    // the one the other positions get, so that every input byte gives one output byte.
    const auto otherwise = low8(plain + std::llrint(std::ceil(c)));
    return firstInside(c + h + 256.0L, c + h, c + h - 256.0L, otherwise);
}

std::uint8_t ruleDecode(long double c, std::uint8_t enciphered)
{
    const long double h = enciphered - 0.5L;
    // No candidate lies in (0, 256) when c is above 255.5 and the byte is 0: the encoder wrote 0
    // for a plain 0 there. Undoing the encoder's shift gives that 0 back, where the bare
    // three-candidate rule would drop the byte and move every later byte one place early.
    const auto otherwise = low8(enciphered - std::llrint(std::ceil(c)));
    return firstInside(h - c - 256.0L, h - c, h - c + 256.0L, otherwise);
}

// When c is within a few units of 2^-45 of a whole number, a candidate that should lie just
// beside a half rounds to the half itself, and the tie goes to the even neighbour: two plain bytes
// then encipher alike and no decoder could tell them apart. This happens at k = 0 and at 28 other
// of the 2^32 values of k, all where cos k is within 1e-16 of 1 or -1 (at k = 1314817818,
// c = 256 - 6.6e-15 and most odd bytes fall onto their even neighbours): about one position in
// 150 million, so a 100 MB file meets one about every other time. At such a point the shift by
// ceil(c) takes the rule's place, which loses nothing; wherever the rule itself loses nothing it
// is kept, and the decoder undoes exactly what the encoder did.
constexpr long double kTieZone = 1e-9L;

using Table = std::array<std::uint8_t, 256>;

Table codeTable(long double c)
{
    Table table{};
    std::array<bool, 256> taken{};
    bool lossless = true;
    for (int b = 0; b < 256; ++b) {
        table[b] = ruleCode(c, static_cast<std::uint8_t>(b));
        lossless = lossless && !taken[table[b]];
        taken[table[b]] = true;
    }
    if (!lossless) {
        const long long shift = std::llrint(std::ceil(c));
        for (int b = 0; b < 256; ++b)
            table[b] = low8(b + shift);
    }
    return table;
}

bool nearWhole(long double c)
{
    return std::fabs(c - std::nearbyint(c)) < kTieZone;
}

}  // namespace

std::uint8_t codeByte(std::int32_t k, std::uint8_t plain)
{
    const long double c = wave(k);
    return nearWhole(c) ? codeTable(c)[plain] : ruleCode(c, plain);
}

std::uint8_t decodeByte(std::int32_t k, std::uint8_t enciphered)
{
    const long double c = wave(k);
    if (!nearWhole(c))
        return ruleDecode(c, enciphered);
    const Table table = codeTable(c);
    return static_cast<std::uint8_t>(std::find(table.begin(), table.end(), enciphered) -
                                     table.begin());
}

// ---------------------------------------------------------------------------------------------
// The fast transform.
//
// Away from two kinds of places the rule above reduces to a shift by ceil(c) modulo 256:
// - For c not a whole number, the candidate c + b + 0.5 (or e - 0.5 - c) is a whole number plus
//   a fraction other than one half, so it rounds to ceil(c) + b (or e - ceil(c)), and the
//   candidates 256 apart differ from it by 256. Rounding to double moves a candidate by 2^-45 at
//   most, which only matters when the candidate is within that of a half, i.e. when c is within
//   it of a whole number; there ties and ceil itself decide differently.
// - Which candidate is taken only matters near the ends 0 and 256, where a candidate is close to
//   a whole number, i.e. c is close to a half. All candidates give the same byte modulo 256 and
//   the fallbacks above give it too, but there the comparisons themselves are what a slightly
//   different cosine could tip, so these places are left to the exact rule as well.
// So the fast path computes c approximately, and every tile of 64 positions that holds a c
// within kMargin of a whole number or of a half is done again by the exact rule.
//
// c comes from the three-term recurrence cos(x + d) = 2 cos(d) cos(x) - cos(x - d) on interleaved
// chains, one a vector lane: 8 chains with SSE2 (d = 8S), 16 with AVX2, 32 with AVX-512. A step
// adds at most a few units of 2^-45 of error, amplified by at most 1 / |sin d|; |sin 8S|,
// |sin 16S| and |sin 32S| are at least 0.0083 for every S in 1..255, so after the at most 1024
// steps of a run the error stays within about 1e-8, a hundredth of kMargin. Each run starts afresh
// from the cosine and sine of its first k, and runs end where k wraps around, which the recurrence
// knows nothing of.
//
// std::cos and std::sin of a large argument cost as much as thousands of positions, so a run that
// follows another without a wrap takes its first cosine and sine by turning the previous run's by
// kRun * S. Each turn adds a few units of 2^-53, and after kTurns of them the pair is taken from
// std::cos and std::sin again, so the start of a run stays within about 1e-13 of the truth; the
// recurrence amplifies that by 1 / |sin d| at most, still far inside kMargin.
//
// All kernels give the same bytes: where they could differ the exact rule decides.

namespace {

constexpr std::size_t kTile = 64;   // positions checked for edges together
constexpr std::size_t kRun = 8192;  // positions before the chains start afresh
constexpr int kTurns = 256;         // runs started by turning before std::cos is asked again
constexpr int kMostLanes = 32;
constexpr double kMargin = 1e-6;

// Squares of the distance of c + 0.5 from the nearest whole number: near 0 when c is near a
// half, near 0.25 when c is near a whole number.
constexpr double kLeastSquare = kMargin * kMargin;
constexpr double kMostSquare = (0.5 - kMargin) * (0.5 - kMargin);

// Does again, by the exact rule, the positions of a tile whose c lies near an edge.
template <bool Encode>
[[gnu::noinline, gnu::cold]] void redoNearEdges(Key key, std::uint64_t position, std::uint8_t* tile,
                                                const std::uint8_t* shifts, const double* squares,
                                                std::size_t count)
{
    for (std::size_t q = 0; q < count; ++q) {
        if (squares[q] >= kLeastSquare && squares[q] <= kMostSquare)
            continue;
        const std::int32_t k = point(key, position + q);
        if constexpr (Encode)
            tile[q] = codeByte(k, static_cast<std::uint8_t>(tile[q] - shifts[q]));
        else
            tile[q] = decodeByte(k, static_cast<std::uint8_t>(tile[q] + shifts[q]));
    }
}

// The small angles j * S of the first two rows of a run, so that a run needs the cosine and sine
// of only one large angle.
struct Angles {
    Angles(std::uint8_t step, int lanes)
        : runCosine(std::cos(static_cast<double>(kRun * step))),
          runSine(std::sin(static_cast<double>(kRun * step)))
    {
        for (int j = 0; j < 2 * lanes; ++j) {
            cosines[j] = std::cos(j * static_cast<double>(step));
            sines[j] = std::sin(j * static_cast<double>(step));
        }
    }
    double cosines[2 * kMostLanes];
    double sines[2 * kMostLanes];
    double runCosine, runSine;  // of kRun * S, the turn from one run's start to the next
};

// cos k0 and sin k0 of a run's first position.
struct Phase {
    static Phase at(std::int32_t k0) { return {std::cos(k0), std::sin(k0)}; }
    Phase turned(const Angles& angles) const
    {
        return {cosine * angles.runCosine - sine * angles.runSine,
                sine * angles.runCosine + cosine * angles.runSine};
    }
    double cosine, sine;
};

// 256 cos(k0 + j S) for j < count.
void startRows(const Angles& angles, Phase phase, int count, double* rows)
{
    for (int j = 0; j < count; ++j)
        rows[j] = 256.0 * (phase.cosine * angles.cosines[j] - phase.sine * angles.sines[j]);
}

// A tile in place, or its last short piece copied aside.
struct Tiles {
    std::uint8_t* open(std::uint8_t* bytes, std::size_t count)
    {
        return count == kTile ? bytes
                              : static_cast<std::uint8_t*>(std::memcpy(partial, bytes, count));
    }
    template <bool Encode>
    void close(Key key, std::uint64_t position, std::uint8_t* bytes, std::size_t count,
               bool nearEdge)
    {
        std::uint8_t* tile = count == kTile ? bytes : partial;
        if (nearEdge)
            redoNearEdges<Encode>(key, position, tile, shifts, squares, count);
        if (count < kTile)
            std::memcpy(bytes, partial, count);
    }
    alignas(64) std::uint8_t partial[kTile];
    alignas(64) std::uint8_t shifts[kTile];
    alignas(64) double squares[kTile];
};

template <bool Encode>
void exactRun(Key key, const Angles&, Phase, std::uint64_t position, std::uint8_t* bytes,
              std::size_t count)
{
    for (std::size_t q = 0; q < count; ++q)
        bytes[q] = Encode ? codeByte(point(key, position + q), bytes[q])
                          : decodeByte(point(key, position + q), bytes[q]);
}

#if defined(__x86_64__)

// `count` positions from `position`, whose k does not wrap around on the way.
template <bool Encode>
void sse2Run(Key key, const Angles& angles, Phase phase, std::uint64_t position,
             std::uint8_t* bytes, std::size_t count)
{
    constexpr int kLanes = 8, kVectors = kLanes / 2, kRowsPerTile = kTile / kLanes;
    alignas(16) double start[2 * kLanes];
    startRows(angles, phase, 2 * kLanes, start);
    __m128d current[kVectors], next[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        current[v] = _mm_load_pd(start + 2 * v);
        next[v] = _mm_load_pd(start + kLanes + 2 * v);
    }
    const __m128d twoCos = _mm_set1_pd(2.0 * angles.cosines[kLanes]);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i lowByte = _mm_set1_epi32(0xFF);

    Tiles tiles;
    for (std::size_t done = 0; done < count; done += kTile) {
        const std::size_t n = std::min(kTile, count - done);
        std::uint8_t* tile = tiles.open(bytes + done, n);
        __m128d least = _mm_set1_pd(1.0), most = _mm_setzero_pd();
        for (int row = 0; row < kRowsPerTile; ++row) {
            __m128i whole[kVectors];
#pragma GCC unroll 4
            for (int v = 0; v < kVectors; ++v) {
                const __m128d up = _mm_add_pd(current[v], half);
                whole[v] = _mm_cvtpd_epi32(up);  // nearest: ceil(c) away from the edges
                const __m128d off = _mm_sub_pd(up, _mm_cvtepi32_pd(whole[v]));
                const __m128d square = _mm_mul_pd(off, off);
                _mm_store_pd(tiles.squares + row * kLanes + 2 * v, square);
                least = _mm_min_pd(least, square);
                most = _mm_max_pd(most, square);
                const __m128d after = _mm_sub_pd(_mm_mul_pd(twoCos, next[v]), current[v]);
                current[v] = next[v];
                next[v] = after;
            }
            const __m128i words =
                _mm_packs_epi32(_mm_and_si128(_mm_unpacklo_epi64(whole[0], whole[1]), lowByte),
                                _mm_and_si128(_mm_unpacklo_epi64(whole[2], whole[3]), lowByte));
            const __m128i shift = _mm_packus_epi16(words, words);
            auto* at = reinterpret_cast<__m128i*>(tile + row * kLanes);
            const __m128i b = _mm_loadl_epi64(at);
            _mm_storel_epi64(at, Encode ? _mm_add_epi8(b, shift) : _mm_sub_epi8(b, shift));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(tiles.shifts + row * kLanes), shift);
        }
        const __m128d outside = _mm_or_pd(_mm_cmplt_pd(least, _mm_set1_pd(kLeastSquare)),
                                          _mm_cmpgt_pd(most, _mm_set1_pd(kMostSquare)));
        tiles.close<Encode>(key, position + done, bytes + done, n, _mm_movemask_pd(outside) != 0);
    }
}

// The same with 16 chains in four 256-bit registers, for processors that have AVX2 and FMA; the
// choice is made at run time, so the program still runs on any x86-64.
template <bool Encode>
[[gnu::target("avx2,fma")]] void avx2Run(Key key, const Angles& angles, Phase phase,
                                         std::uint64_t position, std::uint8_t* bytes,
                                         std::size_t count)
{
    constexpr int kLanes = 16, kVectors = kLanes / 4, kRowsPerTile = kTile / kLanes;
    alignas(32) double start[2 * kLanes];
    startRows(angles, phase, 2 * kLanes, start);
    __m256d current[kVectors], next[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        current[v] = _mm256_load_pd(start + 4 * v);
        next[v] = _mm256_load_pd(start + kLanes + 4 * v);
    }
    const __m256d twoCos = _mm256_set1_pd(2.0 * angles.cosines[kLanes]);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i lowByte = _mm_set1_epi32(0xFF);

    Tiles tiles;
    for (std::size_t done = 0; done < count; done += kTile) {
        const std::size_t n = std::min(kTile, count - done);
        std::uint8_t* tile = tiles.open(bytes + done, n);
        __m256d least = _mm256_set1_pd(1.0), most = _mm256_setzero_pd();
        for (int row = 0; row < kRowsPerTile; ++row) {
            __m128i whole[kVectors];
            __m256d square[kVectors];
#pragma GCC unroll 4
            for (int v = 0; v < kVectors; ++v) {
                const __m256d up = _mm256_add_pd(current[v], half);
                whole[v] = _mm256_cvtpd_epi32(up);
                const __m256d off = _mm256_sub_pd(up, _mm256_cvtepi32_pd(whole[v]));
                square[v] = _mm256_mul_pd(off, off);
                _mm256_store_pd(tiles.squares + row * kLanes + 4 * v, square[v]);
                const __m256d after = _mm256_fmsub_pd(twoCos, next[v], current[v]);
                current[v] = next[v];
                next[v] = after;
            }
            least = _mm256_min_pd(least, _mm256_min_pd(_mm256_min_pd(square[0], square[1]),
                                                       _mm256_min_pd(square[2], square[3])));
            most = _mm256_max_pd(most, _mm256_max_pd(_mm256_max_pd(square[0], square[1]),
                                                     _mm256_max_pd(square[2], square[3])));
            const __m128i shift = _mm_packus_epi16(
                _mm_packs_epi32(_mm_and_si128(whole[0], lowByte), _mm_and_si128(whole[1], lowByte)),
                _mm_packs_epi32(_mm_and_si128(whole[2], lowByte),
                                _mm_and_si128(whole[3], lowByte)));
            auto* at = reinterpret_cast<__m128i*>(tile + row * kLanes);
            const __m128i b = _mm_loadu_si128(at);
            _mm_storeu_si128(at, Encode ? _mm_add_epi8(b, shift) : _mm_sub_epi8(b, shift));
            _mm_store_si128(reinterpret_cast<__m128i*>(tiles.shifts + row * kLanes), shift);
        }
        // Lane by lane against the edges: no reduction across the register.
        const __m256d outside =
            _mm256_or_pd(_mm256_cmp_pd(least, _mm256_set1_pd(kLeastSquare), _CMP_LT_OQ),
                         _mm256_cmp_pd(most, _mm256_set1_pd(kMostSquare), _CMP_GT_OQ));
        tiles.close<Encode>(key, position + done, bytes + done, n,
                            _mm256_movemask_pd(outside) != 0);
    }
}

// The same with 32 chains in four 512-bit registers; vpmovdb packs the shifts without masking.
// GCC 12's AVX-512 headers start from undefined vectors, which -Wmaybe-uninitialized takes for
// a fault of this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <bool Encode>
[[gnu::target("avx512f")]] void avx512Run(Key key, const Angles& angles, Phase phase,
                                          std::uint64_t position, std::uint8_t* bytes,
                                          std::size_t count)
{
    constexpr int kLanes = 32, kVectors = kLanes / 8, kRowsPerTile = kTile / kLanes;
    alignas(64) double start[2 * kLanes];
    startRows(angles, phase, 2 * kLanes, start);
    __m512d current[kVectors], next[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        current[v] = _mm512_load_pd(start + 8 * v);
        next[v] = _mm512_load_pd(start + kLanes + 8 * v);
    }
    const __m512d twoCos = _mm512_set1_pd(2.0 * angles.cosines[kLanes]);
    const __m512d half = _mm512_set1_pd(0.5);

    Tiles tiles;
    for (std::size_t done = 0; done < count; done += kTile) {
        const std::size_t n = std::min(kTile, count - done);
        std::uint8_t* tile = tiles.open(bytes + done, n);
        __m512d least = _mm512_set1_pd(1.0), most = _mm512_setzero_pd();
        for (int row = 0; row < kRowsPerTile; ++row) {
            __m256i whole[kVectors];
            __m512d square[kVectors];
#pragma GCC unroll 4
            for (int v = 0; v < kVectors; ++v) {
                const __m512d up = _mm512_add_pd(current[v], half);
                whole[v] = _mm512_cvtpd_epi32(up);
                const __m512d off = _mm512_sub_pd(up, _mm512_cvtepi32_pd(whole[v]));
                square[v] = _mm512_mul_pd(off, off);
                _mm512_store_pd(tiles.squares + row * kLanes + 8 * v, square[v]);
                const __m512d after = _mm512_fmsub_pd(twoCos, next[v], current[v]);
                current[v] = next[v];
                next[v] = after;
            }
            least = _mm512_min_pd(least, _mm512_min_pd(_mm512_min_pd(square[0], square[1]),
                                                       _mm512_min_pd(square[2], square[3])));
            most = _mm512_max_pd(most, _mm512_max_pd(_mm512_max_pd(square[0], square[1]),
                                                     _mm512_max_pd(square[2], square[3])));
            for (int half16 = 0; half16 < 2; ++half16) {
                const __m128i shift = _mm512_cvtepi32_epi8(_mm512_inserti64x4(
                    _mm512_castsi256_si512(whole[2 * half16]), whole[2 * half16 + 1], 1));
                const int at = row * kLanes + 16 * half16;
                auto* word = reinterpret_cast<__m128i*>(tile + at);
                const __m128i b = _mm_loadu_si128(word);
                _mm_storeu_si128(word, Encode ? _mm_add_epi8(b, shift) : _mm_sub_epi8(b, shift));
                _mm_store_si128(reinterpret_cast<__m128i*>(tiles.shifts + at), shift);
            }
        }
        const __mmask8 outside =
            _mm512_cmp_pd_mask(least, _mm512_set1_pd(kLeastSquare), _CMP_LT_OQ) |
            _mm512_cmp_pd_mask(most, _mm512_set1_pd(kMostSquare), _CMP_GT_OQ);
        tiles.close<Encode>(key, position + done, bytes + done, n, outside != 0);
    }
}

#pragma GCC diagnostic pop

#endif

int lanesOf(Simd simd)
{
    switch (simd) {
    case Simd::Avx512:
        return 32;
    case Simd::Avx2:
        return 16;
    case Simd::Sse2:
        return 8;
    default:
        return 0;
    }
}

using Run = void (*)(Key, const Angles&, Phase, std::uint64_t, std::uint8_t*, std::size_t);

template <bool Encode> Run runFor(Simd simd)
{
    switch (simd) {
#if defined(__x86_64__)
    case Simd::Avx512:
        return avx512Run<Encode>;
    case Simd::Avx2:
        return avx2Run<Encode>;
    case Simd::Sse2:
        return sse2Run<Encode>;
#endif
    default:
        return exactRun<Encode>;
    }
}

template <bool Encode>
void transform(Key key, std::uint64_t position, std::uint8_t* bytes, std::size_t len, Simd simd)
{
    if (key.step == 0) {
        // k = B for every byte: one table of the exact rule does the whole file.
        std::array<std::uint8_t, 256> table{};
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            table[b] = Encode ? codeByte(key.base, byte) : decodeByte(key.base, byte);
        }
        for (std::size_t i = 0; i < len; ++i)
            bytes[i] = table[bytes[i]];
        return;
    }
    // Instructions the processor lacks would end the program; the best it has will do instead.
    simd = std::min(simd, bestSimd());
    const Run run = runFor<Encode>(simd);
    const Angles angles(key.step, lanesOf(simd));
    Phase phase{};
    int turns = 0;  // how many turns ago the phase came from std::cos; 0: it must come now
    while (len > 0) {
        const std::int64_t k = point(key, position);
        const auto beforeWrap = static_cast<std::uint64_t>(
            (std::numeric_limits<std::int32_t>::max() - k) / key.step + 1);
        const std::size_t n = std::min<std::uint64_t>({len, kRun, beforeWrap});
        if (turns == 0)
            phase = Phase::at(static_cast<std::int32_t>(k));
        run(key, angles, phase, position, bytes, n);
        // The next run's k is k + kRun * S only when this one was whole and k did not wrap.
        const bool turnable = n == kRun && n < beforeWrap;
        turns = turnable && turns + 1 < kTurns ? turns + 1 : 0;
        if (turns != 0)
            phase = phase.turned(angles);
        position += n;
        bytes += n;
        len -= n;
    }
}

}  // namespace

Simd bestSimd()
{
#if defined(__x86_64__)
    static const Simd best = __builtin_cpu_supports("avx512f") ? Simd::Avx512
                             : __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                                 ? Simd::Avx2
                                 : Simd::Sse2;
    return best;
#else
    return Simd::None;
#endif
}

void code(Key key, std::uint64_t position, std::uint8_t* bytes, std::size_t len, Simd simd)
{
    transform<true>(key, position, bytes, len, simd);
}

void decode(Key key, std::uint64_t position, std::uint8_t* bytes, std::size_t len, Simd simd)
{
    transform<false>(key, position, bytes, len, simd);
}

}  // namespace zef::wave
