#include "cipher/Code_un.h"
#include "cipher/Wave.h"
#include "core/Errors.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>

using namespace zeftest;
using Cipher = TCode::Cipher;

namespace {

const char* cipherName(Cipher cipher)
{
    switch (cipher) {
    case Cipher::Wave:
        return "Wave";
    case Cipher::Caesar:
        return "Caesar";
    case Cipher::Vigenere:
        return "Vigenere";
    case Cipher::Empty:
        return "Empty";
    }
    return "?";
}

struct Outcome {
    Bytes bytes;
    std::int64_t progress = 0;
    int progressCalls = 0;
};

// Runs one cipher operation from file to file as the windows do.
class CodeFiles : public ::testing::Test {
protected:
    std::string in() const { return dir.file("in.bin"); }
    std::string out() const { return dir.file("out.bin"); }

    void prepare(const std::string& pass, bool replace = false)
    {
        code.InName = in();
        code.OutName = out();
        code.Pass = pass;
        code.Replace = replace;
        code.Prepare();
    }

    Outcome run(Cipher cipher, bool encode, const Bytes& input, const std::string& pass = "Ключ7")
    {
        writeBytes(in(), input);
        Outcome outcome;
        code.OnProgress = [&](std::int64_t advancedBy) {
            outcome.progress += advancedBy;
            ++outcome.progressCalls;
        };
        prepare(pass, true);
        code.Run(cipher, encode);
        code.OnProgress = {};
        outcome.bytes = readBytes(out());
        return outcome;
    }

    TempDir dir;
    TCode code;
};

// ---------------------------------------------------------------------------------------------
// Every cipher, both ways, over inputs of several shapes.

struct RoundTripCase {
    Cipher cipher;
    std::size_t size;
};

class RoundTrip : public CodeFiles, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, RestoresTheFileAndReportsEveryByteInBatches)
{
    const auto [cipher, size] = GetParam();
    Bytes input = randomBytes(size, 11);
    if (size == 256)
        for (std::size_t b = 0; b < 256; ++b)
            input[b] = static_cast<std::uint8_t>(b);

    const Outcome enciphered = run(cipher, true, input);
    EXPECT_EQ(static_cast<std::int64_t>(enciphered.bytes.size()),
              TCode::EncodedSize(cipher, static_cast<std::int64_t>(size)));
    const Outcome deciphered = run(cipher, false, enciphered.bytes);
    EXPECT_EQ(deciphered.bytes, input);

    // The wave decoder's two key bytes are not counted, so both directions count the plain size.
    for (const Outcome* o : {&enciphered, &deciphered}) {
        EXPECT_EQ(o->progress, static_cast<std::int64_t>(size));
        EXPECT_LE(o->progressCalls, static_cast<int>(size / 65536) + 1);
        if (size == 0) {
            EXPECT_EQ(o->progressCalls, 0);
        }
    }
    if (cipher == Cipher::Empty) {
        EXPECT_EQ(enciphered.bytes, input);
    }
}

std::vector<RoundTripCase> roundTripCases()
{
    std::vector<RoundTripCase> cases;
    for (Cipher cipher : {Cipher::Wave, Cipher::Caesar, Cipher::Vigenere, Cipher::Empty})
        for (std::size_t size : {0u, 1u, 256u, 3u * 1024 * 1024 + 5})
            cases.push_back({cipher, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, RoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& param) {
                             return std::string(cipherName(param.param.cipher)) + "_" +
                                    std::to_string(param.param.size);
                         });

// ---------------------------------------------------------------------------------------------
// With the output written by a second thread, each block is turned partly by the thread that reads
// it and partly by the one that writes it; the bytes must be those one thread alone gives.

struct SplitCase {
    Cipher cipher;
    std::size_t size;
};

class SplitBlocks : public CodeFiles, public ::testing::WithParamInterface<SplitCase> {
protected:
    void SetUp() override
    {
        if (const char* value = std::getenv("ZEF_WRITE_BEHIND"))
            saved_ = value;
    }
    void TearDown() override
    {
        if (saved_)
            ::setenv("ZEF_WRITE_BEHIND", saved_->c_str(), 1);
        else
            ::unsetenv("ZEF_WRITE_BEHIND");
    }
    // `writeBehind`: "0" for one thread, "1" for the output written by a second one.
    Bytes runWith(const char* writeBehind, bool encode, const Bytes& input)
    {
        ::setenv("ZEF_WRITE_BEHIND", writeBehind, 1);
        return run(GetParam().cipher, encode, input).bytes;
    }

private:
    std::optional<std::string> saved_;
};

TEST_P(SplitBlocks, TurnTheBytesOneThreadWould)
{
    const auto [cipher, size] = GetParam();
    const Bytes plain = randomBytes(size, 23);
    const Bytes single = runWith("0", true, plain);
    const Bytes split = runWith("1", true, plain);
    if (cipher == Cipher::Wave) {
        // Each encipherment draws its own key. Under a given key deciphering is one-to-one, so the
        // split encipherment is the one-thread encipherment under its key exactly when one thread
        // deciphers it back.
        EXPECT_EQ(runWith("0", false, split), plain);
    } else {
        EXPECT_EQ(split, single);
    }
    // Any bytes decipher, whether an encipherment made them or not.
    const Bytes noise =
        randomBytes(TCode::EncodedSize(cipher, static_cast<std::int64_t>(size)), 29);
    EXPECT_EQ(runWith("1", false, noise), runWith("0", false, noise));
}

std::vector<SplitCase> splitCases()
{
    constexpr std::size_t block = zef::AtomicOutFile::kBlock;
    std::vector<SplitCase> cases;
    for (Cipher cipher : {Cipher::Wave, Cipher::Caesar, Cipher::Vigenere})
        // A block shorter than a page, one just past a page, a last block cut between the
        // wave's stretches and tiles, and runs that wrap the ring of buffers.
        for (std::size_t size : {std::size_t{1}, std::size_t{4097}, block - 1, block + 1,
                                 2 * block + block / 2 + 8191 + 3, 5 * block + 100'003})
            cases.push_back({cipher, size});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllCiphers, SplitBlocks, ::testing::ValuesIn(splitCases()),
                         [](const auto& param) {
                             return std::string(cipherName(param.param.cipher)) + "_" +
                                    std::to_string(param.param.size);
                         });

// ---------------------------------------------------------------------------------------------
// Caesar and Vigenère.

struct KeyedCase {
    const char* name;
    std::string pass;
    Bytes plain;
    Bytes enciphered;
};

Bytes tenKeyExpectation()
{
    Bytes expected;
    for (int n = 0; n < 25; ++n)
        expected.push_back(static_cast<std::uint8_t>('0' + n % 10));
    return expected;
}

class KeyedExamples : public CodeFiles,
                      public ::testing::WithParamInterface<std::tuple<Cipher, KeyedCase>> {};

TEST_P(KeyedExamples, AddThePasswordCyclically)
{
    const auto& [cipher, example] = GetParam();
    EXPECT_EQ(run(cipher, true, example.plain, example.pass).bytes, example.enciphered);
    EXPECT_EQ(run(cipher, false, example.enciphered, example.pass).bytes, example.plain);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, KeyedExamples,
    ::testing::Combine(
        ::testing::Values(Cipher::Caesar, Cipher::Vigenere),
        ::testing::Values(
            KeyedCase{"TwoCharactersOverThreeBytes", "ab", {10, 20, 30}, {107, 118, 127}},
            // Bytes 1-10 take characters 1-10, bytes 11-20 the same again, 21-25 characters 1-5.
            KeyedCase{"TenCharactersOver25Bytes", "0123456789", Bytes(25, 0), tenKeyExpectation()},
            KeyedCase{"SumsWrapAround", "d", {200}, {44}},
            // The password counts in Windows-1251 codes: "Я" is 223.
            KeyedCase{"CyrillicPassword", "Я", {50, 0}, {17, 223}})),
    [](const auto& param) {
        return std::string(cipherName(std::get<0>(param.param))) + "_" +
               std::get<1>(param.param).name;
    });

// Past a megabyte, so that the key position must carry on from one block of the file to the next.
TEST_F(CodeFiles, CaesarAndVigenereWriteTheSameAndDecipherEachOther)
{
    const Bytes plain = randomBytes((1 << 20) + 1000, 3);
    const Bytes caesar = run(Cipher::Caesar, true, plain, "пароль").bytes;
    const std::uint8_t key[] = {0xEF, 0xE0, 0xF0, 0xEE, 0xEB, 0xFC};  // "пароль" in Windows-1251
    ASSERT_EQ(caesar.size(), plain.size());
    for (std::size_t n = 0; n < plain.size(); ++n)
        ASSERT_EQ(caesar[n], static_cast<std::uint8_t>(plain[n] + key[n % 6])) << n;
    EXPECT_EQ(run(Cipher::Vigenere, true, plain, "пароль").bytes, caesar);
    EXPECT_EQ(run(Cipher::Vigenere, false, caesar, "пароль").bytes, plain);
    EXPECT_EQ(run(Cipher::Caesar, false, caesar, "пароль").bytes, plain);
}

TEST_F(CodeFiles, EmptyCipherIgnoresThePassword)
{
    const Bytes plain = {0, 1, 0, 255, 0};
    for (const char* pass : {"", "a", "Ключ"})
        EXPECT_EQ(run(Cipher::Empty, true, plain, pass).bytes, plain) << pass;
}

TEST_F(CodeFiles, PasswordsThatCannotKeyACipherAreRefused)
{
    writeBytes(in(), {1, 2, 3});
    for (Cipher cipher : {Cipher::Caesar, Cipher::Vigenere}) {
        prepare("");
        EXPECT_THROW(code.Run(cipher, true), zef::Refusal);
    }
    EXPECT_THROW(prepare("ключ日本"), zef::Refusal);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"in.bin"});
}

// ---------------------------------------------------------------------------------------------
// The wave cipher: a reference written straight from the rule, one cosl a byte.

std::int32_t refPoint(int base, int step, std::uint64_t position)
{
    const std::uint32_t k =
        static_cast<std::uint32_t>(position) * static_cast<std::uint32_t>(step) +
        static_cast<std::uint32_t>(base);
    return static_cast<std::int32_t>(k);
}

long double refWave(std::int32_t k)
{
    return 256.0L * cosl(static_cast<long double>(k));
}

std::optional<std::uint8_t> refFirstInside(std::initializer_list<long double> candidates)
{
    for (long double candidate : candidates) {
        const double x = static_cast<double>(candidate);
        if (x > 0 && x < 256)
            return static_cast<std::uint8_t>(static_cast<int>(std::nearbyint(x)) % 256);
    }
    return std::nullopt;
}

std::uint8_t refCode(long double c, std::uint8_t b)
{
    const long double h = b + 0.5L;
    const auto byte = refFirstInside({c + h + 256, c + h, c + h - 256});
    return byte ? *byte : static_cast<std::uint8_t>((b + static_cast<int>(ceill(c))) & 0xFF);
}

std::uint8_t refDecode(long double c, std::uint8_t e)
{
    const long double h = e - 0.5L;
    const auto byte = refFirstInside({h - c - 256, h - c, h - c + 256});
    return byte ? *byte : static_cast<std::uint8_t>((e - static_cast<int>(ceill(c))) & 0xFF);
}

// Does the rule give two plain bytes the same enciphered byte at this point?
bool refLossy(long double c)
{
    std::set<std::uint8_t> seen;
    for (int b = 0; b < 256; ++b)
        seen.insert(refCode(c, static_cast<std::uint8_t>(b)));
    return seen.size() < 256;
}

TEST_F(CodeFiles, WaveWritesItsKeyAndThenOneByteAByteByTheRule)
{
    EXPECT_EQ(run(Cipher::Wave, true, {}).bytes.size(), 2u);

    // Past a megabyte, so that the positions must carry on from one block to the next.
    const Bytes plain = randomBytes((1 << 20) + 3000, 4);
    const Bytes enciphered = run(Cipher::Wave, true, plain).bytes;
    ASSERT_EQ(enciphered.size(), plain.size() + 2);
    const int base = enciphered[0], step = enciphered[1];
    EXPECT_LE(base, 254);
    EXPECT_LE(step, 99);
    for (std::size_t i = 0; i < plain.size(); i += (i < 5000 || i + 5000 > plain.size()) ? 1 : 97)
        ASSERT_EQ(enciphered[i + 2], refCode(refWave(refPoint(base, step, i + 1)), plain[i]))
            << "position " << i + 1;
}

TEST_F(CodeFiles, WaveDecodesAnyHeaderWhateverThePassword)
{
    const Bytes enciphered = {200, 255, 1, 2, 3, 250, 0, 128};
    const Bytes deciphered = run(Cipher::Wave, false, enciphered, "a").bytes;
    EXPECT_EQ(run(Cipher::Wave, false, enciphered, "Другой").bytes, deciphered);
    ASSERT_EQ(deciphered.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(deciphered[i], refDecode(refWave(refPoint(200, 255, i + 1)), enciphered[i + 2]));

    EXPECT_TRUE(run(Cipher::Wave, false, {7, 9}).bytes.empty());
}

TEST_F(CodeFiles, WaveWithStepZeroShiftsEveryByteAlike)
{
    const long double c = 256.0L * cosl(5.0L);  // 72.6...: every byte moves by 73
    ASSERT_EQ(static_cast<int>(ceill(c)), 73);
    Bytes enciphered = {5, 0};
    for (int e = 0; e < 256; ++e)
        enciphered.push_back(static_cast<std::uint8_t>(e));
    const Bytes deciphered = run(Cipher::Wave, false, enciphered).bytes;
    ASSERT_EQ(deciphered.size(), 256u);
    for (int e = 0; e < 256; ++e)
        EXPECT_EQ(deciphered[e], (e - 73 + 256) % 256);
}

// Where 256 cos(k) lies between 255.5 and 256 a plain 0 enciphers to 0, for which none of the
// decoder's three candidates lies inside (0, 256).
TEST_F(CodeFiles, WaveGivesBackAZeroWhereTheWaveIsNearItsTop)
{
    const int base = 0, step = 1;
    Bytes plain = randomBytes(2000, 5);
    std::vector<std::size_t> zeros;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const long double c = refWave(refPoint(base, step, i + 1));
        if (c > 255.5L && c < 256.0L) {
            plain[i] = 0;
            zeros.push_back(i);
        }
    }
    ASSERT_FALSE(zeros.empty());
    Bytes enciphered = {base, step};
    for (std::size_t i = 0; i < plain.size(); ++i)
        enciphered.push_back(refCode(refWave(refPoint(base, step, i + 1)), plain[i]));
    for (std::size_t i : zeros)
        ASSERT_EQ(enciphered[i + 2], 0);
    EXPECT_EQ(run(Cipher::Wave, false, enciphered).bytes, plain);
}

TEST(WaveKey, NeverDrawsBaseAndStepBothZero)
{
    // Drawn uniformly, the pair (0, 0) would come up about 40 times in a million draws.
    std::mt19937 random(1);
    std::set<int> bases, steps;
    for (int draw = 0; draw < 1000000; ++draw) {
        const zef::wave::Key key = zef::wave::drawKey(random);
        ASSERT_FALSE(key.base == 0 && key.step == 0);
        ASSERT_LE(key.base, 254);
        ASSERT_LE(key.step, 99);
        bases.insert(key.base);
        steps.insert(key.step);
    }
    EXPECT_EQ(bases.size(), 255u);
    EXPECT_EQ(steps.size(), 100u);
}

// The vector kernels this processor can run; each must give the reference's bytes.
std::vector<zef::wave::Simd> kernels()
{
    using zef::wave::Simd;
    std::vector<Simd> all;
    for (Simd simd : {Simd::Sse2, Simd::Avx2, Simd::Avx512})
        if (simd <= zef::wave::bestSimd())
            all.push_back(simd);
    return all;
}

// What the rule does at one position. Where 256 cos k lies more than kClear from every whole
// number and every half, each of its candidates is a whole number plus a fraction well away from
// one half, so every byte moves by ceil(c) modulo 256 whichever candidate is taken; double
// precision, wrong by about 1e-13 here, tells that shift exactly. Elsewhere the rule itself is
// evaluated in extended precision. The reference costs one cosl a byte only where it must.
constexpr double kClear = 1e-4;

struct RulePoint {
    std::optional<std::uint8_t> shift;  // every byte moves by this much
    long double wave = 0;               // otherwise the rule's c

    std::uint8_t code(std::uint8_t b) const
    {
        return shift ? static_cast<std::uint8_t>(b + *shift) : refCode(wave, b);
    }
    std::uint8_t decode(std::uint8_t e) const
    {
        return shift ? static_cast<std::uint8_t>(e - *shift) : refDecode(wave, e);
    }
    bool lossy() const { return !shift && refLossy(wave); }
};

RulePoint rulePoint(zef::wave::Key key, std::uint64_t position, bool exact)
{
    const std::int32_t k = refPoint(key.base, key.step, position);
    const double c = 256.0 * std::cos(static_cast<double>(k));
    const bool clear = std::fabs(c - std::nearbyint(c)) > kClear &&
                       std::fabs(c - 0.5 - std::nearbyint(c - 0.5)) > kClear;
    RulePoint point;
    if (clear && !exact)
        point.shift = static_cast<std::uint8_t>(static_cast<long long>(std::ceil(c)) & 0xFF);
    else
        point.wave = refWave(k);
    return point;
}

// The first positions of every window are compared with the rule in extended precision
// everywhere, which also holds the shortcut above to the rule.
constexpr std::size_t kExactStretch = 8192;
// Stretches whose every position takes every byte value.
constexpr std::size_t kFullStretch = 64;

// Every byte value at each position of [from, from + kFullStretch) of the window: the bytes the
// rule gives, where the rule itself loses none, and every byte back.
void checkEveryByte(zef::wave::Key key, std::uint64_t first, const std::vector<RulePoint>& rule,
                    const Bytes& plain, std::size_t from, zef::wave::Simd simd)
{
    const std::size_t n = std::min(kFullStretch, plain.size() - from);
    std::vector<std::set<std::uint8_t>> seen(n);
    for (int b = 0; b < 256; ++b) {
        Bytes bytes(n);
        for (std::size_t q = 0; q < n; ++q)
            bytes[q] = static_cast<std::uint8_t>(plain[from + q] + b);
        Bytes enciphered = bytes;
        zef::wave::code(key, first + from, enciphered.data(), n, simd);
        Bytes deciphered = enciphered;
        zef::wave::decode(key, first + from, deciphered.data(), n, simd);
        ASSERT_EQ(deciphered, bytes) << "position " << first + from;
        for (std::size_t q = 0; q < n; ++q) {
            const RulePoint& point = rule[from + q];
            if (enciphered[q] != point.code(bytes[q])) {
                ASSERT_TRUE(point.lossy()) << "position " << first + from + q;
            }
            seen[q].insert(enciphered[q]);
        }
    }
    for (std::size_t q = 0; q < n; ++q)
        ASSERT_EQ(seen[q].size(), 256u) << "position " << first + from + q;
}

// Checks the fast transform against the rule over `count` positions from `first`, and every byte
// value over the stretches starting at `full` in the window.
void checkWindow(zef::wave::Key key, std::uint64_t first, std::size_t count,
                 const std::vector<std::size_t>& full)
{
    const Bytes plain = randomBytes(count, static_cast<std::uint32_t>(first));
    std::vector<RulePoint> rule(count);
    for (std::size_t q = 0; q < count; ++q) {
        rule[q] = rulePoint(key, first + q, q < kExactStretch);
        if (q < kExactStretch) {
            const RulePoint shortcut = rulePoint(key, first + q, false);
            if (shortcut.shift) {
                ASSERT_EQ(shortcut.code(plain[q]), rule[q].code(plain[q]))
                    << "shortcut at position " << first + q;
            }
        }
    }
    for (const auto simd : kernels()) {
        SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(simd)));
        Bytes enciphered = plain;
        zef::wave::code(key, first, enciphered.data(), count, simd);
        Bytes deciphered = enciphered;
        zef::wave::decode(key, first, deciphered.data(), count, simd);
        ASSERT_EQ(deciphered, plain);
        for (std::size_t q = 0; q < count; ++q) {
            if (enciphered[q] != rule[q].code(plain[q]) ||
                deciphered[q] != rule[q].decode(enciphered[q])) {
                // Only where the rule itself loses bytes may the transform differ from it.
                ASSERT_TRUE(rule[q].lossy()) << "S " << int{key.step} << " position " << first + q;
            }
        }
        for (const std::size_t from : full)
            ASSERT_NO_FATAL_FAILURE(checkEveryByte(key, first, rule, plain, from, simd));
    }
}

// Windows that include the start of a file, the places where k wraps around 2^31, and positions
// past 2^32 (where k = 0 comes up for B = 0, S = 1). Every byte value is tried at the start of
// each window, across the wrap and further in.
TEST(WaveTransform, EqualsTheRuleAtMillionsOfPositions)
{
    const zef::wave::Key keys[] = {{0, 1}, {254, 99}, {17, 37}, {100, 255}, {3, 200}, {78, 15}};
    std::uint64_t positions = 0;
    for (const auto key : keys) {
        const std::uint64_t wrap = (2147483647ull - key.base) / key.step + 1;
        struct Window {
            std::uint64_t first;
            std::size_t count;
            std::vector<std::size_t> full;
        };
        const Window windows[] = {{1, 400000, {0, 150000, 399000}},
                                  {wrap - 200000, 400000, {0, 200000 - kFullStretch / 2, 300000}},
                                  {(1ull << 32) - 100000, 200000, {0, 100000 - kFullStretch / 2}}};
        for (const auto& [first, count, full] : windows) {
            ASSERT_NO_FATAL_FAILURE(checkWindow(key, first, count, full));
            positions += count;
        }
    }
    EXPECT_GE(positions, 5000000u);
}

// One call over megabytes: each stretch of the transform starts from the cosine of the one before
// turned on, and errors carried from stretch to stretch would show far from the file's start.
TEST(WaveTransform, EqualsTheRuleAllAlongAFewMegabytesInOneCall)
{
    const zef::wave::Key keys[] = {{0, 1}, {17, 37}, {3, 200}};
    constexpr std::size_t kLong = 5u << 20;
    const Bytes plain = randomBytes(kLong, 91);
    for (const auto key : keys) {
        SCOPED_TRACE("S " + std::to_string(key.step));
        std::vector<RulePoint> rule(kLong);
        for (std::size_t q = 0; q < kLong; ++q)
            rule[q] = rulePoint(key, 1 + q, false);
        for (const auto simd : kernels()) {
            SCOPED_TRACE("kernel " + std::to_string(static_cast<int>(simd)));
            Bytes enciphered = plain;
            zef::wave::code(key, 1, enciphered.data(), kLong, simd);
            Bytes deciphered = enciphered;
            zef::wave::decode(key, 1, deciphered.data(), kLong, simd);
            ASSERT_EQ(deciphered, plain);
            for (std::size_t q = 0; q < kLong; ++q) {
                if (enciphered[q] != rule[q].code(plain[q])) {
                    ASSERT_TRUE(rule[q].lossy()) << "position " << 1 + q;
                }
            }
        }
    }
}

// The points where the approximate wave must give way to the exact rule are rare: these are the k
// where 256 cos(k) is within 2.1e-14 of 256 or -256 (the first fourteen are all the positive k at
// which the rule itself loses bytes). Each is met deep in a run, after thousands of steps of the
// recurrence.
TEST(WaveTransform, EqualsTheRuleWhereTheWaveAlmostTouchesAWholeNumber)
{
    const std::int32_t hard[] = {1068966896, 1480524883, 2137933792, 411557987,  657408909,
                                 1892082870, 1726375805, 823115974,  245850922,  1314817818,
                                 1234673961, 165707065,  903259831,  1646231948, 1972226727,
                                 577265052,  491701844,  2057789935};
    const std::uint8_t steps[] = {1, 7, 99};
    for (std::size_t n = 0; n < std::size(hard); ++n) {
        const std::uint8_t step = steps[n % std::size(steps)];
        const zef::wave::Key key{static_cast<std::uint8_t>(hard[n] % step), step};
        const std::uint64_t position = static_cast<std::uint64_t>(hard[n] / step);
        ASSERT_EQ(refPoint(key.base, key.step, position), hard[n]);
        ASSERT_NO_FATAL_FAILURE(checkWindow(key, position - 5000, 6000, {5000}));
    }
}

// At k = 1314817818, 256 cos(k) = 256 - 6.6e-15: the rule's candidates round onto halves and
// odd bytes fall onto their even neighbours. The cipher must still give every byte back.
TEST(WaveTransform, LosesNoByteWhereTheRuleWould)
{
    const zef::wave::Key key{78, 15};
    const std::uint64_t position = 87654516;
    ASSERT_EQ(refPoint(key.base, key.step, position), 1314817818);
    ASSERT_TRUE(refLossy(refWave(1314817818)));
    std::set<std::uint8_t> seen;
    for (int b = 0; b < 256; ++b) {
        std::uint8_t byte = static_cast<std::uint8_t>(b);
        zef::wave::code(key, position, &byte, 1);
        seen.insert(byte);
        zef::wave::decode(key, position, &byte, 1);
        EXPECT_EQ(byte, b);
    }
    EXPECT_EQ(seen.size(), 256u);
}

// ---------------------------------------------------------------------------------------------
// Failures: a clear error, and no file lost, damaged or half written.

TEST_F(CodeFiles, WaveRefusesToDecipherFewerThanTwoBytes)
{
    for (const Bytes& input : {Bytes{}, Bytes{1}}) {
        writeBytes(in(), input);
        prepare("");
        EXPECT_THROW(code.WaveDecode(), zef::Error);
        EXPECT_FALSE(std::filesystem::exists(out()));
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"in.bin"});
    }
}

TEST_F(CodeFiles, MissingInputCreatesNoOutput)
{
    code.InName = dir.file("missing");
    code.OutName = out();
    EXPECT_THROW(code.Prepare(), zef::Error);
    EXPECT_TRUE(listDir(dir.path()).empty());
    EXPECT_THROW(code.CaesarCode(), zef::Error);  // nothing was prepared
}

TEST_F(CodeFiles, TheInputIsNeverTheOutput)
{
    const Bytes original = randomBytes(1000, 6);
    writeBytes(in(), original);
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink(in(), dir.file("link"));
    std::filesystem::create_hard_link(in(), dir.file("hard"));
    for (const std::string& name : {in(), dir.file("sub/../in.bin"), dir.file("./in.bin"),
                                    dir.file("link"), dir.file("hard")}) {
        code.InName = in();
        code.OutName = name;
        code.Pass = "a";
        code.Replace = true;
        EXPECT_THROW(code.Prepare(), zef::Refusal) << name;
        EXPECT_EQ(readBytes(in()), original);
    }
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"hard", "in.bin", "link", "sub"}));
}

TEST_F(CodeFiles, AnExistingOutputIsReplacedOnlyWhenAllowed)
{
    writeBytes(in(), {1, 2, 3});
    writeBytes(out(), {9});
    EXPECT_THROW(prepare("a", false), zef::Error);
    EXPECT_EQ(readBytes(out()), Bytes{9});
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"in.bin", "out.bin"}));

    prepare("a", true);
    code.EmptyCode();
    EXPECT_EQ(readBytes(out()), (Bytes{1, 2, 3}));
}

struct MidwayCase {
    Cipher cipher;
    bool removeInput;  // otherwise the progress callback throws
};

class Midway : public CodeFiles, public ::testing::WithParamInterface<MidwayCase> {};

// A failure after the first block has been written leaves the old output as it was and no
// partial file anywhere.
TEST_P(Midway, FailureLeavesNoPartialFile)
{
    const auto [cipher, removeInput] = GetParam();
    writeBytes(in(), randomBytes(3 * 1024 * 1024, 8));
    writeBytes(out(), {42});
    code.OnProgress = [&, removeInput = removeInput](std::int64_t) {
        if (!removeInput)
            throw std::runtime_error("stopped");
        // Cutting the file short makes the next read fail, as a vanished disk would.
        std::filesystem::resize_file(in(), 0);
    };
    prepare("a", true);
    if (removeInput) {
        try {
            code.Run(cipher, true);
            ADD_FAILURE() << "no error";
        } catch (const zef::Error& e) {
            EXPECT_NE(std::string(e.what()).find(in()), std::string::npos) << e.what();
        }
    } else {
        EXPECT_THROW(code.Run(cipher, true), std::runtime_error);
    }
    EXPECT_EQ(readBytes(out()), Bytes{42});
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"in.bin", "out.bin"}));
}

INSTANTIATE_TEST_SUITE_P(
    AllCiphers, Midway,
    ::testing::Values(MidwayCase{Cipher::Wave, true}, MidwayCase{Cipher::Caesar, true},
                      MidwayCase{Cipher::Empty, true}, MidwayCase{Cipher::Wave, false},
                      MidwayCase{Cipher::Vigenere, false}, MidwayCase{Cipher::Empty, false}),
    [](const auto& param) {
        return std::string(cipherName(param.param.cipher)) +
               (param.param.removeInput ? "_InputCutShort" : "_CallbackThrows");
    });

}  // namespace
