#include "protect/Version2.h"

#include "carrier/Containers.h"
#include "carrier/LowBits.h"
#include "core/Errors.h"
#include "protect/Costs.h"
#include "protect/KeyedOrder.h"
#include "protect/Layout.h"
#include "protect/Protected.h"
#include "protect/Versions.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace protect;

namespace {

using Bytes = std::vector<std::uint8_t>;

Key keyOf(std::uint8_t seed)
{
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed * 17 + i * 3);
    return key;
}

Salt saltOf(std::uint8_t seed)
{
    Salt salt{};
    for (std::size_t i = 0; i < salt.size(); ++i)
        salt[i] = static_cast<std::uint8_t>(seed * 5 + i * 29);
    return salt;
}

Bytes fileOf(std::uint64_t size, std::uint32_t seed = 9)
{
    std::mt19937 random(seed);
    Bytes file(size);
    for (auto& b : file)
        b = static_cast<std::uint8_t>(random());
    return file;
}

// A picture as a store: `kind` 0 noise, 1 picture-like (smooth shades with a little noise, a
// textured band, a flat band at 0).
struct Picture {
    int width = 0, height = 0;
    Bytes samples;
    CostMap costs;
    SampleStore store() { return StoreOver(samples.data(), samples.size(), SampleType::U8); }
};

Picture pictureOf(int width, int height, int kind, std::uint32_t seed = 1)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.samples.resize(static_cast<std::size_t>(width) * height * 3);
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 1.5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v;
                if (kind == 0)
                    v = static_cast<double>(random() % 256);
                else if (y < height / 8)
                    v = 0;
                else if (x < width / 3)
                    v = 128 + 60 * std::sin(x * 1.7 + y * 0.9) + 40 * noise(random);
                else
                    v = 60 + 0.3 * x + 0.2 * y + 20 * c + noise(random);
                p.samples[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            }
    CostOptions options;
    p.costs = HillCosts(DensePlane(p.samples.data(), SampleType::U8, width, height, 3), options);
    return p;
}

v2::HideJob jobOf(const Bytes& file, char level = 'e')
{
    v2::HideJob job;
    job.cover = "обложка.png";
    job.file = "письмо.txt";
    job.name = "письмо.txt";
    job.size = file.size();
    job.level = level;
    auto at = std::make_shared<std::size_t>(0);
    job.source = [&file, at](std::span<std::uint8_t> chunk) {
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(*at), chunk.size(), chunk.begin());
        *at += chunk.size();
    };
    return job;
}

// What a reader takes out of a store, or nothing.
std::optional<Bytes> readBack(const SampleStore& store, const Key& master)
{
    auto opened = v2::ReadHeader(store, master);
    if (!opened)
        return std::nullopt;
    Bytes out;
    v2::ReadPayload(store, *opened, [&](std::span<const std::uint8_t> chunk) {
        out.insert(out.end(), chunk.begin(), chunk.end());
    });
    return out;
}

// What changed between a cover and its stego samples.
struct Changes {
    std::uint64_t count = 0;
    bool fartherThanOne = false;
    bool againstWet = false;  // a move the costs forbade, outside the salt's places
};

Changes changesOf(const Bytes& cover, const SampleStore& stego, const CostMap& costs)
{
    Changes c;
    const std::vector<std::uint64_t> salt = SaltPlaces(stego.count);
    for (std::uint64_t i = 0; i < stego.count; ++i) {
        const int move = stego.get(i) - cover[i];
        if (move == 0)
            continue;
        ++c.count;
        c.fartherThanOne |= std::abs(move) > 1;
        const bool wet = move > 0 ? costs.plus(i) == CostMap::Wet : costs.minus(i) == CostMap::Wet;
        c.againstWet |= wet && !std::binary_search(salt.begin(), salt.end(), i);
    }
    return c;
}

// ---- round trips ----

struct RoundTripCase {
    const char* name;
    int kind;  // 0 noise, 1 picture-like
    char level;
    bool atCapacity;  // else 200 bytes
};

class Version2RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(Version2RoundTrip, TheFileComesBackAndNoSampleMovesFarOrWhereItMayNot)
{
    const RoundTripCase& c = GetParam();
    Picture p = pictureOf(160, 120, c.kind, 3);
    const Bytes cover = p.samples;
    const std::int64_t capacity = v2::Capacity(v2::CountsOf(p.costs), c.level);
    ASSERT_GT(capacity, 200);
    const Bytes file = fileOf(c.atCapacity ? static_cast<std::uint64_t>(capacity) : 200);
    const auto result = v2::Embed(p.store(), p.costs, keyOf(1), saltOf(1), jobOf(file, c.level));
    const Changes changes = changesOf(cover, p.store(), p.costs);
    EXPECT_FALSE(changes.fartherThanOne);
    EXPECT_FALSE(changes.againstWet);
    EXPECT_EQ(changes.count, result.payloadChanges + result.headerChanges + result.saltChanges);
    EXPECT_EQ(v2::ReadSalt(p.store()), saltOf(1));
    auto opened = v2::ReadHeader(p.store(), keyOf(1));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->header.name, "письмо.txt");
    EXPECT_EQ(opened->header.size, file.size());
    EXPECT_EQ(readBack(p.store(), keyOf(1)), file);
}

INSTANTIATE_TEST_SUITE_P(Version2, Version2RoundTrip,
                         testing::Values(RoundTripCase{"NoiseEasy", 0, 'e', false},
                                         RoundTripCase{"NoiseEasyFull", 0, 'e', true},
                                         RoundTripCase{"PictureEasyFull", 1, 'e', true},
                                         RoundTripCase{"PictureMediumFull", 1, 'm', true},
                                         RoundTripCase{"PictureHardFull", 1, 'h', true},
                                         RoundTripCase{"PictureHard", 1, 'h', false}),
                         [](const testing::TestParamInfo<RoundTripCase>& tested) {
                             return std::string(tested.param.name);
                         });

// The core knows nothing of what an element is: 16-bit sound and coefficients of either sign
// (as a JPEG's are) go through as pixels do.
TEST(Version2, OtherKindsOfSamplesRoundTrip)
{
    std::mt19937 random(5);
    const std::size_t n = 60'000;
    for (const SampleType type : {SampleType::S16LE, SampleType::I32, SampleType::U16BE}) {
        Bytes bytes(n * (type == SampleType::I32 ? 4 : 2));
        SampleStore store = StoreOver(bytes.data(), n, type);
        if (type == SampleType::I32) {
            store.min = -1023;
            store.max = 1023;
        }
        CostMap costs(n);
        std::vector<std::int32_t> cover(n);
        for (std::size_t i = 0; i < n; ++i) {
            std::int32_t v = static_cast<std::int32_t>(random() % 2047) - 1023;
            if (type == SampleType::U16BE)
                v += 1023;
            store.set(i, v);
            cover[i] = v;
            costs.set(i, 0.1f + static_cast<float>(random() % 1000) / 100.0f, v == store.max,
                      v == store.min);
        }
        const Bytes file = fileOf(1500);
        v2::Embed(store, costs, keyOf(2), saltOf(2), jobOf(file));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_LE(std::abs(store.get(i) - cover[i]), 1);
            ASSERT_GE(store.get(i), store.min);
            ASSERT_LE(store.get(i), store.max);
        }
        EXPECT_EQ(readBack(store, keyOf(2)), file) << static_cast<int>(type);
    }
}

// ---- capacity and refusals ----

TEST(Version2, CapacityIsTheLevelsCapSaltAndHeaderIncluded)
{
    for (const std::uint64_t n : {std::uint64_t{57'600}, std::uint64_t{36'000'000}})
        for (const char level : {'e', 'm', 'h'}) {
            const std::int64_t capacity = v2::Capacity(n, level);
            const auto size = static_cast<std::uint64_t>(capacity);
            EXPECT_TRUE(v2::Fits(n, level, size));
            EXPECT_FALSE(v2::Fits(n, level, size + 1));
            EXPECT_LE(SaltBits + v2::HeaderBits + 8 * PayloadBytes(size), v2::Room(n, level));
        }
    EXPECT_EQ(v2::Room(36'000'000, 'e'), 14'400'000u);
    EXPECT_EQ(v2::Room(36'000'000, 'm'), 7'200'000u);
    EXPECT_EQ(v2::Room(36'000'000, 'h'), 3'600'000u);
}

TEST(Version2, AFileOverTheCapIsRefusedNamingBothFiles)
{
    Picture p = pictureOf(160, 120, 1);
    const Bytes cover = p.samples;
    const auto size = static_cast<std::uint64_t>(v2::Capacity(v2::CountsOf(p.costs), 'm')) + 1;
    try {
        v2::Embed(p.store(), p.costs, keyOf(1), saltOf(1), jobOf(fileOf(size), 'm'));
        FAIL() << "not refused";
    } catch (const zef::Refusal& refusal) {
        const std::string text = refusal.what();
        EXPECT_NE(text.find("«письмо.txt»"), std::string::npos) << text;
        EXPECT_NE(text.find("«обложка.png»"), std::string::npos) << text;
        EXPECT_NE(text.find("«Средне»"), std::string::npos) << text;
    }
    EXPECT_EQ(p.samples, cover);
}

// The smallest cover that takes an empty file, and one sample fewer.
TEST(Version2, TheSmallestCoverAndOneSampleLess)
{
    std::uint64_t n = 1000;
    while (v2::Capacity(n, 'e') < 0)
        ++n;
    Bytes samples = fileOf(n, 4);
    CostMap costs(n);
    for (std::uint64_t i = 0; i < n; ++i)
        costs.set(i, 1.0f, samples[i] == 255, samples[i] == 0);
    const Bytes empty;
    v2::Embed(StoreOver(samples.data(), n, SampleType::U8), costs, keyOf(4), saltOf(4),
              jobOf(empty));
    EXPECT_EQ(readBack(StoreOver(samples.data(), n, SampleType::U8), keyOf(4)), empty);
    // A reader given one sample less finds nothing; a hiding is refused.
    EXPECT_FALSE(v2::ReadHeader(StoreOver(samples.data(), n - 1, SampleType::U8), keyOf(4)));
    try {
        v2::Embed(StoreOver(samples.data(), n - 1, SampleType::U8), CostMap(n - 1), keyOf(4),
                  saltOf(4), jobOf(empty));
        FAIL() << "not refused";
    } catch (const zef::Refusal& refusal) {
        EXPECT_NE(std::string(refusal.what()).find("«обложка.png» слишком мал"), std::string::npos)
            << refusal.what();
    }
}

// A cover with too few samples that may change is refused before anything is coded; where the
// counts a caller gives promise more than the costs allow (a plan's estimate gone wrong), the
// codes find the message out of reach and refuse it in the same words.
TEST(Version2, ACoverWithTooFewSamplesThatMayChangeIsRefused)
{
    for (const bool countsFromCosts : {true, false}) {
        SCOPED_TRACE(countsFromCosts);
        Picture p = pictureOf(160, 120, 0);
        for (std::uint64_t i = 0; i < p.costs.size(); ++i)
            if (i % 50 != 0)
                p.costs.set(i, 1.0f, true, true);
        v2::HideJob job = jobOf(fileOf(1500));
        if (!countsFromCosts)
            job.counts = v2::AllDry(p.samples.size());
        try {
            v2::Embed(p.store(), p.costs, keyOf(1), saltOf(1), job);
            FAIL() << "not refused";
        } catch (const v2::TooWet& refusal) {
            const std::string text = refusal.what();
            EXPECT_NE(text.find("«обложка.png»"), std::string::npos) << text;
            EXPECT_NE(text.find("нельзя менять"), std::string::npos) << text;
        }
    }
}

TEST(Version2, ACancelStopsTheHidingAndProgressAddsUpToTheWork)
{
    Picture p = pictureOf(160, 120, 1);
    const Bytes file = fileOf(800);
    std::int64_t told = 0;
    v2::RunOptions options;
    options.progress = [&](std::int64_t advancedBy) { told += advancedBy; };
    v2::Embed(p.store(), p.costs, keyOf(1), saltOf(1), jobOf(file), options);
    EXPECT_EQ(static_cast<std::uint64_t>(told), v2::EmbedWork(v2::CountsOf(p.costs), file.size()));

    Picture q = pictureOf(160, 120, 1);
    const std::atomic<bool> cancel{true};
    options.cancel = &cancel;
    EXPECT_THROW(v2::Embed(q.store(), q.costs, keyOf(1), saltOf(1), jobOf(file), options),
                 zef::Cancelled);
}

// ---- damaged, cut and foreign stego samples ----

class Version2Damage : public testing::Test {
protected:
    void SetUp() override
    {
        p_ = pictureOf(160, 120, 1);
        file_ = fileOf(2000);
        v2::Embed(p_.store(), p_.costs, keyOf(7), saltOf(7), jobOf(file_));
        const Key order = Subkey(keyOf(7), static_cast<Purpose>(v2::OrderKeyId), v2::KdfContext);
        const std::uint64_t n = p_.samples.size();
        order_ = std::make_unique<CodeOrder>(order, n, SaltPlaces(n));
    }
    // The sample of code element i.
    std::uint32_t element(std::uint64_t i) const
    {
        std::vector<std::uint32_t> one(1);
        order_->Samples(i, one);
        return one[0];
    }
    void nudge(std::uint32_t sample) { p_.samples[sample] ^= 1; }

    Picture p_;
    Bytes file_;
    std::unique_ptr<CodeOrder> order_;
};

TEST_F(Version2Damage, OneChangedHeaderElementHidesTheHeader)
{
    ASSERT_EQ(readBack(p_.store(), keyOf(7)), file_);
    nudge(element(v2::HeaderSegment(p_.samples.size()) / 2));
    EXPECT_FALSE(v2::ReadHeader(p_.store(), keyOf(7)));
}

TEST_F(Version2Damage, OneChangedPayloadElementIsNotFound)
{
    const std::uint64_t first = v2::HeaderSegment(p_.samples.size());
    for (const std::uint64_t i : {first, first + 5000}) {
        Version2Damage::SetUp();
        nudge(element(i));
        auto opened = v2::ReadHeader(p_.store(), keyOf(7));
        ASSERT_TRUE(opened);
        try {
            v2::ReadPayload(p_.store(), *opened, [](std::span<const std::uint8_t>) {});
            FAIL() << "element " << i << " changed and not refused";
        } catch (const zef::Refusal& refusal) {
            EXPECT_STREQ(refusal.what(), NotFound);
        }
    }
}

TEST_F(Version2Damage, ACutStoreAWrongKeyAndAnotherOrderFindNothing)
{
    const std::uint64_t n = p_.samples.size();
    EXPECT_FALSE(
        v2::ReadHeader(StoreOver(p_.samples.data(), n - 3 * 160, SampleType::U8), keyOf(7)));
    EXPECT_FALSE(v2::ReadHeader(p_.store(), keyOf(8)));
    std::reverse(p_.samples.begin(), p_.samples.end());
    EXPECT_FALSE(v2::ReadHeader(p_.store(), keyOf(7)));
}

// ---- beside version 1 ----

// The samples of a 24-bit BMP whose rows need no padding, as both versions number them.
SampleStore bmpSamples(Bytes& bmp)
{
    return StoreOver(bmp.data() + 54, bmp.size() - 54, SampleType::U8);
}

CostMap flatCosts(const SampleStore& store)
{
    CostMap costs(store.count);
    for (std::uint64_t i = 0; i < store.count; ++i)
        costs.set(i, 1.0f, store.get(i) == 255, store.get(i) == 0);
    return costs;
}

TEST(Version2, AFirstVersionFileIsNotReadAsTheSecondButItsSaltIs)
{
    zeftest::TempDir dir;
    zeftest::writeBytes(dir.file("cover.bmp"), zeftest::makeBmp(160, 120));
    zeftest::writeBytes(dir.file("file.bin"), fileOf(700));
    zeftest::hideVersionOne(dir.file("cover.bmp"), dir.file("file.bin"), dir.file("stego.bmp"),
                            "пароль");
    Bytes stego = zeftest::readBytes(dir.file("stego.bmp"));
    const SampleStore store = bmpSamples(stego);

    const Key master = MasterKey("пароль", v2::ReadSalt(store), PictureKdfCost());
    EXPECT_FALSE(v2::ReadHeader(store, master));
    // The salt is the first version's: under the key it gives, the first version's header opens.
    const Key headerKey = Subkey(master, Purpose::HeaderPositions, "zefpict1");
    const auto places = HeaderPlaces(headerKey, store.count, SaltPlaces(store.count));
    Bytes sealed(SealedHeaderBytes, 0);
    for (std::size_t k = 0; k < HeaderBits; ++k)
        sealed[k / 8] =
            static_cast<std::uint8_t>(sealed[k / 8] | (store.get(places[k]) & 1) << (k % 8));
    crypto_secretstream_xchacha20poly1305_state state;
    Bytes message(HeaderPlainBytes);
    const Key seal = Subkey(master, Purpose::Seal, "zefpict1");
    ASSERT_EQ(crypto_secretstream_xchacha20poly1305_init_pull(&state, sealed.data(), seal.data()),
              0);
    EXPECT_EQ(crypto_secretstream_xchacha20poly1305_pull(
                  &state, message.data(), nullptr, nullptr, sealed.data() + StreamHeaderBytes,
                  sealed.size() - StreamHeaderBytes, nullptr, 0),
              0);
}

TEST(Version2, ASecondVersionFileIsNotReadAsTheFirst)
{
    zeftest::TempDir dir;
    Bytes bmp = zeftest::makeBmp(160, 120);
    const SampleStore store = bmpSamples(bmp);
    const Salt salt = saltOf(9);
    const Key master = MasterKey("пароль", salt, PictureKdfCost());
    const Bytes file = fileOf(700);
    v2::Embed(store, flatCosts(store), master, salt, jobOf(file));
    zeftest::writeBytes(dir.file("stego.bmp"), bmp);
    ASSERT_EQ(readBack(store, MasterKey("пароль", v2::ReadSalt(store), PictureKdfCost())), file);
    const auto stego = carrier::Open(dir.file("stego.bmp"));
    carrier::LowBits bits(*stego, 2);
    EXPECT_FALSE(detail::VersionOne().Open(bits, master, carrier::Kind::Bmp));
    EXPECT_TRUE(detail::VersionTwo().Open(bits, master, carrier::Kind::Bmp));
    // The engine tries both, and takes the file out.
    zeftest::extractProtected(dir.file("stego.bmp"), "пароль", dir.file("out"));
    EXPECT_EQ(zeftest::readBytes(dir.file("out")), file);
}

// ---- what the changes look like from outside ----

// H3^-1: the change rate p at which a ±1 embedding carries `rate` bits per element at best,
// -(1 - p) log2(1 - p) - p log2(p / 2) = rate.
double ternaryInverse(double rate)
{
    double lo = 0, hi = 2.0 / 3;
    for (int i = 0; i < 100; ++i) {
        const double p = (lo + hi) / 2;
        const double h = -(1 - p) * std::log2(1 - p) - p * std::log2(p / 2);
        (h < rate ? lo : hi) = p;
    }
    return lo;
}

TEST(Version2, OnNoiseAQuarterBitPerSampleTakesFewChangesButNoFewerThanTheBound)
{
    Picture p = pictureOf(256, 256, 0, 11);
    const Bytes cover = p.samples;
    const std::uint64_t n = p.samples.size();
    const std::uint64_t m = n / 4;                    // payload bits
    const std::uint64_t size = m / 8 - SealOverhead;  // one chunk
    const auto result = v2::Embed(p.store(), p.costs, keyOf(5), saltOf(5), jobOf(fileOf(size)));
    const auto bits = static_cast<double>(8 * PayloadBytes(size));
    const auto changes = static_cast<double>(result.payloadChanges);
    const auto length = static_cast<double>(result.header.length);
    EXPECT_LE(changes, bits / 4.5);
    EXPECT_GE(changes, length * ternaryInverse(bits / length));
    EXPECT_EQ(changesOf(cover, p.store(), p.costs).count,
              result.payloadChanges + result.headerChanges + result.saltChanges);
}

TEST(Version2, ChangesFollowTheTexture)
{
    Picture p = pictureOf(256, 256, 1, 12);
    const Bytes cover = p.samples;
    const std::uint64_t n = p.samples.size();
    const std::uint64_t size = v2::Capacity(v2::CountsOf(p.costs), 'h');
    v2::Embed(p.store(), p.costs, keyOf(6), saltOf(6), jobOf(fileOf(size), 'h'));
    // The samples that may change, from the cheapest (the most textured) to the dearest.
    std::vector<std::uint64_t> order;
    for (std::uint64_t i = 0; i < n; ++i)
        if (p.costs.plus(i) != CostMap::Wet && p.costs.minus(i) != CostMap::Wet)
            order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::uint64_t a, std::uint64_t b) { return p.costs.plus(a) < p.costs.plus(b); });
    const auto rate = [&](std::size_t from, std::size_t to) {
        std::size_t changed = 0;
        for (std::size_t k = from; k < to; ++k)
            changed += cover[order[k]] != p.samples[order[k]];
        return static_cast<double>(changed) / static_cast<double>(to - from);
    };
    const std::size_t tenth = order.size() / 10;
    const double textured = rate(0, tenth), smooth = rate(order.size() - tenth, order.size());
    EXPECT_GT(textured, 4 * smooth) << textured << " against " << smooth;
}

}  // namespace

// The header segment's length, the one rule of the layout a reader must share with the writer for
// each kind of element: a quarter of the samples within its bounds, half of a JPEG's coefficients
// up to forty elements a bit, never shorter than among samples.
TEST(Version2, TheHeaderSegmentFollowsTheElements)
{
    struct Case {
        std::uint64_t n;
        std::uint64_t samples, coefficients;
    };
    const Case cases[] = {
        {12'000, 6460, 6460},           // both at the least
        {30'000, 7468, 14'936},         // a quarter and a half of the elements after the salt
        {64'512, 10'336, 32'192},       // a 256 x 256 grey tile
        {11'760'000, 10'336, 103'360},  // a 12-megapixel photograph
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(v2::HeaderSegment(c.n), c.samples);
        EXPECT_EQ(v2::HeaderSegment(c.n, v2::Elements::Coefficients), c.coefficients);
    }
}
