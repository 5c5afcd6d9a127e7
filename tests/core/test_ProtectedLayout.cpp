/*
 * Checks the arithmetic that decides how much fits in a picture and which samples carry the salt,
 * header and payload. Capacity is tested against Fits and PayloadBytes, which must agree at the
 * exact limit. The place tests follow the order a reader needs: salt places from the sample count,
 * header places around them, then payload places around both. The last test covers the change of a
 * single sample value.
 */
#include "protect/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace protect;

namespace {

// A key of equal bytes is enough here: the tests need keys that repeat exactly and differ from one
// seed to another.
Key keyOf(std::uint8_t seed)
{
    Key key{};
    key.fill(seed);
    return key;
}

TEST(ProtectedLayout, CapacityIsTheLargestFileThatFits)
{
    // Around the smallest usable picture, chunk boundaries, and large pictures.
    const std::uint64_t sampleCounts[] = {2576,    2576 + 135,       2576 + 136,
                                          9216,    2576 + 8 * 65553, 2576 + 8 * 65554,
                                          1 << 20, 3'000'000'123ULL};
    for (std::uint64_t samples : sampleCounts)
        for (char level : {'e', 'm', 'h'}) {
            const std::int64_t capacity = Capacity(samples, level);
            // A negative capacity means that not even an empty file fits, which Fits must confirm
            // for size 0.
            if (capacity < 0) {
                EXPECT_FALSE(Fits(samples, level, 0)) << samples << level;
                continue;
            }
            const auto size = static_cast<std::uint64_t>(capacity);
            EXPECT_TRUE(Fits(samples, level, size)) << samples << level;
            EXPECT_FALSE(Fits(samples, level, size + 1)) << samples << level;
            EXPECT_LE(SaltBits + HeaderBits + 8 * PayloadBytes(size), samples / Density(level));
        }
    // An empty file still needs 17 payload bytes, 136 bits. One sample fewer and the answer is -1,
    // not 0.
    EXPECT_EQ(Capacity(2576 + 136, 'e'), 0);
    EXPECT_EQ(Capacity(2576 + 135, 'e'), -1);
}

TEST(ProtectedLayout, PayloadOverheadIsOneTagAChunk)
{
    // Each chunk of up to 65536 bytes adds 17, and an empty file counts as one chunk. 65537 bytes
    // need two chunks: 65537 + 34 = 65571.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 17}, {1, 18}, {65536, 65553}, {65537, 65571}, {3 * 65536, 3 * 65553}};
    for (auto [size, bytes] : cases)
        EXPECT_EQ(PayloadBytes(size), bytes) << size;
}

TEST(ProtectedLayout, SaltPlacesAreFixedAndSpreadOverThePicture)
{
    const std::uint64_t samples = 100'000;
    const auto places = SaltPlaces(samples);
    ASSERT_EQ(places.size(), SaltBits);
    EXPECT_EQ(places, SaltPlaces(samples));
    for (std::uint64_t j = 0; j < SaltBits; ++j) {
        // Place j lies in slice j of SaltBits equal slices, so the places are ascending and
        // distinct.
        EXPECT_GE(places[j], j * samples / SaltBits);
        EXPECT_LT(places[j], (j + 1) * samples / SaltBits);
    }
}

TEST(ProtectedLayout, HeaderPlacesAreDistinctKeyedAndAvoidTheSalt)
{
    // The smaller picture is below the 2712 samples that an empty file needs, so places must stay
    // distinct with little room to spare.
    for (std::uint64_t samples : {std::uint64_t{2700}, std::uint64_t{1'000'000}}) {
        const auto salt = SaltPlaces(samples);
        const auto places = HeaderPlaces(keyOf(1), samples, salt);
        ASSERT_EQ(places.size(), HeaderBits);
        const std::set<std::uint64_t> unique(places.begin(), places.end());
        EXPECT_EQ(unique.size(), places.size());
        for (std::uint64_t s : salt)
            EXPECT_EQ(unique.count(s), 0u);
        EXPECT_LT(*unique.rbegin(), samples);
        EXPECT_NE(places, HeaderPlaces(keyOf(2), samples, salt));
    }
}

TEST(ProtectedLayout, PayloadPlacesTakeOneFreeSampleInEachStratum)
{
    const std::uint64_t samples = 50'000;
    const auto salt = SaltPlaces(samples);
    std::vector<std::uint64_t> taken = salt;
    const auto header = HeaderPlaces(keyOf(3), samples, salt);
    taken.insert(taken.end(), header.begin(), header.end());
    // The places are handed over in ascending order, salt and header merged.
    std::sort(taken.begin(), taken.end());
    const std::set<std::uint64_t> takenSet(taken.begin(), taken.end());

    // The free samples in order, so that the strata can be checked from outside.
    std::vector<std::uint64_t> free;
    for (std::uint64_t i = 0; i < samples; ++i)
        if (!takenSet.count(i))
            free.push_back(i);

    // From one bit, whose stratum is the whole picture, to one bit for each free sample, where
    // every stratum holds a single sample and all of them must be used.
    for (std::uint64_t bits : {std::uint64_t{1}, std::uint64_t{1000}, free.size()}) {
        PayloadPlaces places(keyOf(4), samples, taken, bits);
        for (std::uint64_t i = 0; i < bits; ++i) {
            const std::uint64_t place = places.Next();
            // The place's position among the free samples. Strata are equal shares of this ranking
            // and not of the raw indices, because taken samples do not count.
            const auto rank = static_cast<std::uint64_t>(
                std::lower_bound(free.begin(), free.end(), place) - free.begin());
            ASSERT_TRUE(rank < free.size() && free[rank] == place) << "taken: " << place;
            ASSERT_GE(rank, i * free.size() / bits) << i;
            ASSERT_LT(rank, (i + 1) * free.size() / bits) << i;
        }
        // Once all the bits have places, the sequence ends with NoPlace.
        EXPECT_EQ(places.Next(), NoPlace);
    }
}

TEST(ProtectedLayout, MatchingMovesByOneOnlyWhenTheBitDiffers)
{
    // Where the lowest bit already agrees, the value stays and up is ignored. Otherwise up picks
    // the direction, except at the ends of the range: 0 can just go to 1 and 255 to 254, whatever
    // up says. The -3 case checks that the lowest bit of a negative value is read correctly.
    const struct {
        std::int32_t value;
        bool bit, up;
        std::int32_t min, max, result;
    } cases[] = {
        {10, false, true, 0, 255, 10},
        {11, true, false, 0, 255, 11},
        {10, true, true, 0, 255, 11},
        {10, true, false, 0, 255, 9},
        {11, false, true, 0, 255, 12},
        {11, false, false, 0, 255, 10},
        {0, true, false, 0, 255, 1},
        {255, false, true, 0, 255, 254},
        {-32768, true, false, -32768, 32767, -32767},
        {32767, false, true, -32768, 32767, 32766},
        {-3, false, true, -32768, 32767, -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Matched(c.value, c.bit, c.up, c.min, c.max), c.result) << c.value;
}

}  // namespace
