/*
 * Compares two ways of getting at a carrier's samples: the whole set held in a memory store, and a
 * visitor that is handed them in batches. The parameterised test builds a BMP, PNG or WAV, loads
 * it by both routes and compares the values, then makes the same change by both and compares the
 * written files. The visitor is the reference: it asks for indices in rising order and counts the
 * values that come back, so the two must arrive in the same order. A separate test covers a BMP
 * that ends early.
 */
#include "carrier/InMemory.h"

#include "carrier/Containers.h"
#include "support/BmpMaker.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using zeftest::Bytes;

namespace {

// Every sample in order: what it was given and, writing, the change `move` says.
class Each : public carrier::Visitor {
public:
    // With no `move` the function is empty, and Take leaves each value as it came.
    Each(std::uint64_t count, std::function<std::int32_t(std::uint64_t, std::int32_t)> move = {})
        : count_(count), move_(std::move(move))
    {
    }
    std::size_t Next(std::span<std::uint64_t> batch) override
    {
        // asked_ keeps its place between calls, so batches of any size join up; a return of 0
        // means every index has been handed out.
        std::size_t n = 0;
        for (; n < batch.size() && asked_ < count_; ++n)
            batch[n] = asked_++;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        // Values come without their indices, so taken_ stands in for the index. That holds only
        // because the indices were asked for as 0, 1, 2 and so on.
        for (std::int32_t& value : values) {
            seen.push_back(value);
            if (move_)
                value = move_(taken_, value);
            ++taken_;
        }
    }
    std::vector<std::int32_t> seen;

private:
    std::uint64_t count_, asked_ = 0, taken_ = 0;
    std::function<std::int32_t(std::uint64_t, std::int32_t)> move_;
};

// The change both routes make: every seventh sample one step inwards.
std::int32_t moved(std::uint64_t i, std::int32_t value, std::int32_t min)
{
    // The lowest value steps up so that it stays in range. With min -128, index 14 turns 5 into 4
    // and -128 into -127, while index 15 is left alone.
    return i % 7 != 0 ? value : value > min ? value - 1 : value + 1;
}

struct Container {
    const char* name;
    const char* extension;
    std::function<Bytes()> make;
};

class InMemory : public testing::TestWithParam<Container> {};

// A store holds what a visitor is given, sample for sample, and its lowest bits with a mask; a
// container written from a store is the file a visitor making the same changes writes, byte for
// byte, whatever the kind does faster.
TEST_P(InMemory, TheWholeStorePassesAreTheVisitorPasses)
{
    zeftest::TempDir dir;
    const std::string cover = dir.file(std::string("cover") + GetParam().extension);
    zeftest::writeBytes(cover, GetParam().make());
    const auto carrier = carrier::Open(cover);
    const std::uint64_t n = carrier->SampleCount();
    Each reading(n);
    carrier->Read(reading);

    const carrier::SampleBuffer buffer = carrier::LoadSamples(*carrier);
    // The mask 3 keeps the two lowest bits of each sample: 6 gives 2, and -1 gives 3.
    const carrier::SampleBuffer low = carrier::LoadSamples(*carrier, {}, 3);
    const carrier::SampleStore& store = buffer.store();
    // A wrong count stops the test here, before the loop uses n as the bound for the store.
    ASSERT_EQ(store.count, n);
    EXPECT_EQ(store.min, carrier->SampleMin());
    EXPECT_EQ(store.max, carrier->SampleMax());
    for (std::uint64_t i = 0; i < n; ++i) {
        ASSERT_EQ(store.get(i), reading.seen[i]) << i;
        ASSERT_EQ(low.store().get(i), reading.seen[i] & 3) << i;
    }

    const std::int32_t min = carrier->SampleMin();
    // Changing in place is sound because each new value depends only on its own index and old
    // value.
    for (std::uint64_t i = 0; i < n; ++i)
        store.set(i, moved(i, store.get(i), min));
    carrier::WriteSamples(*carrier, store, dir.file("from-store"), false);
    // This route starts from the carrier's own samples, so the files match only if the write above
    // left those unchanged.
    Each writing(n, [min](std::uint64_t i, std::int32_t v) { return moved(i, v, min); });
    carrier->Write(dir.file("from-visitor"), false, writing);
    EXPECT_EQ(zeftest::readBytes(dir.file("from-store")),
              zeftest::readBytes(dir.file("from-visitor")));
}

Bytes png(zeftest::PngKind kind)
{
    return zeftest::makePngWithChunks(kind, zeftest::pngSamples(kind));
}

Bytes wav(zeftest::WavKind kind)
{
    // Sixteen bits, two channels and 900 frames need 900 * 2 * 2 = 3600 bytes.
    const std::size_t bytes = kind.frames * static_cast<std::size_t>(kind.channels) *
                              static_cast<std::size_t>(kind.bits / 8);
    return zeftest::makeWav(kind, zeftest::randomBytes(bytes, 5));
}

// The makers are functions, so a picture or sound is built when its test runs, not when the suite
// is registered.
INSTANTIATE_TEST_SUITE_P(
    Kinds, InMemory,
    testing::Values(
        Container{"BmpPadded", ".bmp",
                  [] { return zeftest::makeBmpOf({.width = 13, .height = 11}); }},
        Container{"BmpTopDown32", ".bmp",
                  [] {
                      return zeftest::makeBmpOf(
                          {.width = 40, .height = 30, .bitsPerPixel = 32, .topDown = true});
                  }},
        Container{"BmpWide", ".bmp",
                  [] { return zeftest::makeBmpOf({.width = 100000, .height = 2}); }},
        Container{"PngRgb8", ".png",
                  [] { return png({.colourType = 2, .width = 40, .height = 30}); }},
        Container{"PngRgba8", ".png",
                  [] { return png({.colourType = 6, .width = 40, .height = 30}); }},
        Container{"PngGrey16", ".png",
                  [] { return png({.colourType = 0, .bitDepth = 16, .width = 40, .height = 30}); }},
        Container{
            "PngInterlaced", ".png",
            [] { return png({.colourType = 2, .interlaced = true, .width = 40, .height = 30}); }},
        Container{"Wav8", ".wav", [] { return wav({.bits = 8, .channels = 1, .frames = 900}); }},
        Container{"Wav16", ".wav", [] { return wav({.bits = 16, .channels = 2, .frames = 900}); }},
        Container{"Wav24", ".wav", [] { return wav({.bits = 24, .channels = 2, .frames = 900}); }}),
    [](const testing::TestParamInfo<Container>& p) { return std::string(p.param.name); });

// A BMP cut short reads as zeros past its end, as its indexed reads give them, so that a reader
// of a damaged stego file finds nothing rather than failing apart.
TEST(InMemoryCut, ABmpCutShortReadsAsZerosPastItsEnd)
{
    zeftest::TempDir dir;
    zeftest::writeBytes(dir.file("cut.bmp"),
                        zeftest::makeBmpOf({.width = 20, .height = 10, .cutOff = 100}));
    const auto cut = carrier::Open(dir.file("cut.bmp"), true);
    ASSERT_TRUE(cut->Truncated());
    const carrier::SampleBuffer buffer = carrier::LoadSamples(*cut);
    // The indexed read is the reference here, both before the cut and after it.
    for (std::uint64_t i = 0; i < cut->SampleCount(); ++i)
        ASSERT_EQ(buffer.store().get(i), cut->At(i)) << i;
}

}  // namespace
