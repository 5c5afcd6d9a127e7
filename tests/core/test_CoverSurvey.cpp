#include "protect/CoverSurvey.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace protect;

namespace {

constexpr int side = 512;
constexpr std::uint64_t samplesOf512 = side * side * 3;

// A 512 x 512 RGB picture: noise that never reaches 0 or 255 nor repeats, black where `black`
// says.
template <class Black> std::vector<std::int32_t> picture(Black black)
{
    std::mt19937 random(11);
    std::vector<std::int32_t> samples(samplesOf512);
    for (std::uint64_t i = 0; i < samples.size(); ++i)
        samples[i] = black(i) ? 0 : 1 + static_cast<std::int32_t>(random() % 254);
    return samples;
}

// The samples the old survey looked at: 1024 runs of 64, evenly spaced, which in a picture of
// this size all start in column 0 or 256.
bool lookedAtBefore(std::uint64_t i)
{
    const std::uint64_t spacing = samplesOf512 / 1024;
    return i % spacing < 64;
}

std::int32_t columnOf(std::uint64_t i)
{
    return static_cast<std::int32_t>(i % (side * 3) / 3);
}

}  // namespace

// Black everywhere the old survey did not look: it saw no black and let the picture pass.
TEST(CoverSurvey, APictureMostlyBlackIsRefusedWhereverTheBlackLies)
{
    const auto samples = picture([](std::uint64_t i) { return !lookedAtBefore(i); });
    const SurveyCounts counts = Survey(samples, 3, 0, 255);
    EXPECT_EQ(counts.flat, samplesOf512 - 1024 * 64);
    EXPECT_NEAR(counts.flatShare(), 0.9167, 0.0001);
    EXPECT_TRUE(SurveyReason(counts, CoverKind::Picture));
}

// Black strips over the columns the old survey looked at, a fifth of the picture: it saw only
// black and refused. The costs make black wet, and four fifths of texture carry the payload.
TEST(CoverSurvey, APictureWithBlackStripsWhereTheOldSurveyLookedIsAccepted)
{
    auto strip = [](std::uint64_t i) {
        const std::int32_t x = columnOf(i);
        return x < 50 || (x >= 256 && x < 305);
    };
    const auto samples = picture(strip);
    const SurveyCounts counts = Survey(samples, 3, 0, 255);
    EXPECT_EQ(counts.flat, std::uint64_t{99} * side * 3);
    EXPECT_EQ(counts.atEnds, counts.flat);
    EXPECT_NEAR(counts.flatShare(), 0.1934, 0.0001);
    EXPECT_EQ(SurveyReason(counts, CoverKind::Picture), std::nullopt);
}

// Runs of one value count as flat from FlatRun samples of a channel on, whatever the value and
// however the samples are handed over.
TEST(CoverSurvey, CountsRunsOfOneChannelAcrossTheParts)
{
    std::mt19937 random(5);
    std::vector<std::int32_t> samples(20000);
    for (auto& v : samples)
        v = static_cast<std::int32_t>(random() % 2000) - 1000;
    // Stereo: a run of FlatRun in the left channel, one sample short of it in the right.
    for (int f = 100; f < 100 + FlatRun; ++f)
        samples[2 * f] = 7;
    for (int f = 500; f < 500 + FlatRun - 1; ++f)
        samples[2 * f + 1] = 0;
    const SurveyCounts whole = Survey(samples, 2, -32768, 32767);
    EXPECT_EQ(whole.inFlatRuns, static_cast<std::uint64_t>(FlatRun));
    EXPECT_EQ(whole.flat, static_cast<std::uint64_t>(FlatRun));

    CoverSurvey inParts(2, -32768, 32767);
    for (std::size_t at = 0; at < samples.size(); at += 37)
        inParts.Add(std::span(samples).subspan(at, std::min<std::size_t>(37, samples.size() - at)));
    const SurveyCounts parts = inParts.Finish();
    EXPECT_EQ(parts.flat, whole.flat);
    EXPECT_EQ(parts.samples, whole.samples);
}

TEST(CoverSurvey, DigitalSilenceInOneChannelIsRefused)
{
    std::mt19937 random(6);
    std::vector<std::int32_t> samples(40000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = i % 2 == 0 ? 0 : static_cast<std::int32_t>(random() % 2000) - 1000;
    const SurveyCounts counts = Survey(samples, 2, -32768, 32767);
    EXPECT_EQ(counts.flat, 20000u);
    const auto reason = SurveyReason(counts, CoverKind::Sound);
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find("цифровая тишина"), std::string::npos);
}

struct Widened {
    const char* name;
    std::int32_t min, max;
    int channels;
    std::int32_t (*sample)(std::uint32_t random);
    CoverKind kind;
    const char* reason;  // a part of it; nullptr for none
};

class CoverSurveyWidened : public testing::TestWithParam<Widened> {};

TEST_P(CoverSurveyWidened, NamesTheWideningAndWhatToUseInstead)
{
    const Widened& c = GetParam();
    std::mt19937 random(3);
    std::vector<std::int32_t> samples(30000);
    for (auto& v : samples)
        v = c.sample(static_cast<std::uint32_t>(random()));
    const auto reason = SurveyReason(Survey(samples, c.channels, c.min, c.max), c.kind);
    if (c.reason == nullptr) {
        EXPECT_EQ(reason, std::nullopt) << *reason;
        return;
    }
    ASSERT_TRUE(reason);
    EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
    EXPECT_NE(reason->find("используйте"), std::string::npos) << *reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoverSurveyWidened,
    testing::Values(Widened{"png16from8", 0, 65535, 3,
                            [](std::uint32_t r) { return int(r % 256) * 257; }, CoverKind::Picture,
                            "кратны 257: это 8-битные значения, растянутые до 16 бит"},
                    Widened{"png16from12", 0, 65535, 1,
                            [](std::uint32_t r) {
                                const int v = int(r % 4096);
                                return v << 4 | v >> 8;
                            },
                            CoverKind::Picture, "12-битные значения, растянутые до 16 бит"},
                    Widened{"bmpFrom565", 0, 255, 3,
                            [](std::uint32_t r) {
                                const int v = int(r % 32);
                                return v << 3 | v >> 2;
                            },
                            CoverKind::Picture, "5-битные значения"},
                    Widened{"wav24from16", -(1 << 23), (1 << 23) - 1, 2,
                            [](std::uint32_t r) { return (int(r % 65536) - 32768) * 256; },
                            CoverKind::Sound, "кратны 256: это 16-битный звук, дополненный нулями"},
                    Widened{"wav16from8", -32768, 32767, 2,
                            [](std::uint32_t r) { return (int(r % 256) - 128) * 256; },
                            CoverKind::Sound, "это 8-битный звук"},
                    Widened{"png16", 0, 65535, 3, [](std::uint32_t r) { return int(r % 65536); },
                            CoverKind::Picture, nullptr},
                    Widened{"wav16", -32768, 32767, 2,
                            [](std::uint32_t r) { return int(r % 65536) - 32768; },
                            CoverKind::Sound, nullptr},
                    Widened{"silence", -32768, 32767, 2, [](std::uint32_t) { return 0; },
                            CoverKind::Sound, "цифровая тишина"}),
    [](const auto& param) { return std::string(param.param.name); });
