#include "protect/Version2.h"

#include "core/Errors.h"
#include "protect/Costs.h"
#include "protect/KeyedOrder.h"
#include "protect/Layout.h"
#include "protect/Protected.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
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

TEST(Version2, RoundTrip)
{
    Picture p = pictureOf(200, 150, 1);
    const Bytes cover = p.samples;
    const Bytes file = fileOf(500);
    const auto result = v2::Embed(p.store(), p.costs, keyOf(1), saltOf(1), jobOf(file));
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < cover.size(); ++i) {
        ASSERT_LE(std::abs(cover[i] - p.samples[i]), 1);
        changed += cover[i] != p.samples[i];
    }
    EXPECT_EQ(changed, result.payloadChanges + result.headerChanges + result.saltChanges);
    EXPECT_EQ(v2::ReadSalt(p.store()), saltOf(1));
    EXPECT_EQ(readBack(p.store(), keyOf(1)), file);
}

}  // namespace
