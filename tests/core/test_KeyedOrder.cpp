#include "protect/KeyedOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace protect;

namespace {

Key keyOf(std::uint8_t seed)
{
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return key;
}

// Every size up to a few hundred, the squares and their neighbours (where a·b is exact or just
// short) and sizes just past a power of two.
std::vector<std::uint64_t> smallSizes()
{
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t n = 1; n <= 300; ++n)
        sizes.push_back(n);
    for (std::uint64_t n : {1023u, 1024u, 1025u, 4095u, 4096u, 4097u, 9999u, 10000u, 10001u})
        sizes.push_back(n);
    return sizes;
}

TEST(KeyedOrder, SmallOrdersAreBijectionsAndInverseUndoesThem)
{
    for (const std::uint64_t n : smallSizes()) {
        const KeyedOrder order(keyOf(1), n);
        std::vector<bool> seen(n);
        for (std::uint32_t p = 0; p < n; ++p) {
            const std::uint32_t e = order.At(p);
            ASSERT_LT(e, n) << "size " << n;
            ASSERT_FALSE(seen[e]) << "size " << n << ": " << e << " twice";
            seen[e] = true;
            ASSERT_EQ(order.Inverse(e), p) << "size " << n;
        }
    }
}

// A camera's picture and the largest store there can be: distinct positions never meet, and
// Inverse takes each back.
TEST(KeyedOrder, LargeOrdersSampled)
{
    for (const std::uint64_t n :
         {std::uint64_t{36'000'000}, std::uint64_t{150'000'001}, (std::uint64_t{1} << 32) - 1}) {
        const KeyedOrder order(keyOf(2), n);
        std::mt19937_64 random(n);
        std::vector<std::uint32_t> positions(200'000);
        for (auto& p : positions)
            p = static_cast<std::uint32_t>(random() % n);
        std::sort(positions.begin(), positions.end());
        positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
        std::vector<std::uint32_t> elements(positions);
        order.Map(elements);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            ASSERT_LT(elements[i], n);
            ASSERT_EQ(order.Inverse(elements[i]), positions[i]);
        }
        std::sort(elements.begin(), elements.end());
        EXPECT_EQ(std::adjacent_find(elements.begin(), elements.end()), elements.end());
    }
}

// The codes split their elements into runs of consecutive positions; each run must be a fair
// sample of the whole store, and the next element must land anywhere.
TEST(KeyedOrder, ARunOfPositionsSpreadsOverTheWholeStore)
{
    const std::uint64_t n = 3'000'000;
    const KeyedOrder order(keyOf(3), n);
    std::vector<std::uint32_t> run(300'000);
    for (std::uint32_t i = 0; i < run.size(); ++i)
        run[i] = 1'000'000 + i;
    order.Map(run);
    std::vector<int> tenths(10);
    std::uint64_t near = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        ++tenths[run[i] * 10 / n];
        if (i > 0 && (run[i] > run[i - 1] ? run[i] - run[i - 1] : run[i - 1] - run[i]) < 1000)
            ++near;
    }
    for (const int count : tenths)
        EXPECT_NEAR(count, 30'000, 1'000);
    // Neighbours within 1000 samples of each other happen by chance 2000/n of the time.
    EXPECT_LT(near, 400u);
}

TEST(KeyedOrder, AnotherKeyAnotherOrder)
{
    const std::uint64_t n = 100'000;
    const KeyedOrder one(keyOf(4), n), other(keyOf(5), n);
    int same = 0;
    for (std::uint32_t p = 0; p < 10'000; ++p)
        same += one.At(p) == other.At(p);
    EXPECT_LT(same, 5);
}

TEST(KeyedOrder, TooManySamplesAreRefused)
{
    EXPECT_THROW(KeyedOrder(keyOf(1), KeyedOrder::MaxSize), std::invalid_argument);
}

// The codes' elements pass over the skipped samples and take every other one once, whether
// asked for one at a time or in runs.
TEST(CodeOrder, SkipsItsPlacesAndTakesEveryOtherSampleOnce)
{
    for (const std::uint64_t n : {std::uint64_t{130}, std::uint64_t{1000}, std::uint64_t{65537}}) {
        std::vector<std::uint64_t> skipped;
        for (std::uint64_t j = 0; j < 128; ++j)
            skipped.push_back((2 * j + 1) * n / 256);
        const CodeOrder order(keyOf(6), n, skipped);
        ASSERT_EQ(order.count(), n - 128);
        std::vector<std::uint32_t> all(order.count());
        order.Samples(0, all);
        std::vector<std::uint32_t> sorted(all);
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::uint32_t> expected;
        for (std::uint32_t s = 0; s < n; ++s)
            if (!std::binary_search(skipped.begin(), skipped.end(), s))
                expected.push_back(s);
        EXPECT_EQ(sorted, expected) << "size " << n;
        for (const std::uint64_t first :
             {std::uint64_t{0}, std::uint64_t{1}, order.count() / 2, order.count() - 1}) {
            std::vector<std::uint32_t> one(1);
            order.Samples(first, one);
            EXPECT_EQ(one[0], all[first]) << "size " << n << ", element " << first;
        }
    }
}

}  // namespace
