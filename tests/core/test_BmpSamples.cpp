/*
 * Checks that BmpSamples exposes exactly the colour bytes of a BMP, reads and rewrites them
 * through a visitor, and refuses pictures it can't use. Expected positions are computed separately
 * from the header and the picture's shape, then compared with the count, with single samples and
 * with both passes. The visitor names the samples it wants through Next and receives their values
 * through Take; what it leaves in them is what a writing pass stores.
 */
#include "carrier/BmpSamples.h"

#include "core/Errors.h"
#include "support/BmpMaker.h"

#include <gtest/gtest.h>

#include <vector>

using zeftest::BmpKind;
using zeftest::Bytes;
using zeftest::TempDir;

namespace {

// Visits every `step`-th sample; when writing, turns each into its complement.
class EveryNth : public carrier::Visitor {
public:
    // The step must not be zero, or Next would hand out the same index without end.
    EveryNth(std::uint64_t count, std::uint64_t step) : count_(count), step_(step) {}
    // Fills as much of the span as it can and goes on from next_ at the following call, so the
    // caller may use blocks of any size above zero. A return of 0 marks the end. With 12 samples
    // and a step of 5 the indices are 0, 5 and 10.
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && next_ < count_; ++n, next_ += step_)
            indices[n] = next_;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            seen.push_back(value);
            // Keeps the value within 0 to 255 and always changes it, since no whole number equals
            // 255 minus itself.
            value = 255 - value;
        }
    }
    std::vector<std::int32_t> seen;

private:
    std::uint64_t count_, step_, next_ = 0;
};

// Little-endian, as BMP headers are. The top byte is made unsigned before its shift, because 128
// or more shifted by 24 doesn't fit a signed int.
std::uint32_t u32(const Bytes& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The file offsets of the colour samples, worked out from the picture's header: rows in the
// order stored, blue, green and red of each pixel.
std::vector<std::size_t> sampleOffsets(const Bytes& bmp, const BmpKind& k)
{
    // Bytes 10 to 13 of a BMP hold the offset of the pixel data, so headers of different sizes
    // need no special case.
    const std::size_t data = u32(bmp, 10);
    const std::size_t pixelBytes = static_cast<std::size_t>(k.bitsPerPixel) / 8;
    // Rows are padded to a multiple of four bytes: 13 pixels of 3 bytes make 39, stored as 40,
    // while 9 pixels of 4 bytes make 36 and need none.
    const std::size_t stride = (static_cast<std::size_t>(k.width) * pixelBytes + 3) / 4 * 4;
    std::vector<std::size_t> offsets;
    for (int row = 0; row < k.height; ++row)
        for (int x = 0; x < k.width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                offsets.push_back(data + static_cast<std::size_t>(row) * stride +
                                  static_cast<std::size_t>(x) * pixelBytes + c);
    return offsets;
}

struct Usable {
    const char* what;
    BmpKind kind;
};

class BmpSamplesUsable : public testing::TestWithParam<Usable> {};

TEST_P(BmpSamplesUsable, ReadsAndWritesTheColourSamplesOnly)
{
    const BmpKind kind = GetParam().kind;
    TempDir dir;
    const Bytes bmp = zeftest::makeBmpOf(kind, 3);
    zeftest::writeBytes(dir.file("in.bmp"), bmp);
    const std::vector<std::size_t> offsets = sampleOffsets(bmp, kind);

    carrier::BmpSamples samples(dir.file("in.bmp"));
    ASSERT_EQ(samples.SampleCount(), offsets.size());
    for (std::size_t i : {std::size_t{0}, offsets.size() / 2, offsets.size() - 1})
        EXPECT_EQ(samples.At(i), bmp[offsets[i]]) << i;

    EveryNth reader(offsets.size(), 5);
    samples.Read(reader);
    // The division rounds up: a 13 by 7 picture has 273 samples, and a step of 5 visits (273 + 4)
    // / 5 = 55 of them.
    ASSERT_EQ(reader.seen.size(), (offsets.size() + 4) / 5);
    for (std::size_t k = 0; k < reader.seen.size(); ++k)
        ASSERT_EQ(reader.seen[k], bmp[offsets[k * 5]]) << k;

    EveryNth writer(offsets.size(), 1);
    samples.Write(dir.file("out.bmp"), false, writer);
    // Starts from the whole original file, so the comparison also proves that the header, the row
    // padding and the fourth byte of 32-bit pixels come through unchanged.
    Bytes expected = bmp;
    for (std::size_t at : offsets)
        expected[at] = static_cast<std::uint8_t>(255 - expected[at]);
    EXPECT_EQ(zeftest::readBytes(dir.file("out.bmp")), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BmpSamplesUsable,
    testing::Values(
        Usable{"BottomUp24Padded", {.width = 13, .height = 7}},
        Usable{"TopDown24", {.width = 13, .height = 7, .topDown = true}},
        Usable{"Core24", {.width = 5, .height = 4, .infoSize = 12}},
        Usable{"Plain32", {.width = 9, .height = 6, .bitsPerPixel = 32}},
        Usable{"Masked32V5",
               {.width = 9, .height = 6, .bitsPerPixel = 32, .infoSize = 124, .compression = 3}},
        // Larger than one block of the passes.
        Usable{"Large24", {.width = 701, .height = 509}},
        // Blocks of the passes that end inside a pixel of four bytes.
        Usable{"Large32", {.width = 301, .height = 300, .bitsPerPixel = 32}}),
    [](const auto& test) { return std::string(test.param.what); });

TEST(BmpSamples, RefusesPicturesWithoutUsableSamplesSayingWhy)
{
    const struct {
        BmpKind kind;
        const char* reason;
    } cases[] = {
        {{.bitsPerPixel = 8, .paletteColours = 256}, "палитрой"},
        {{.bitsPerPixel = 8, .compression = 1, .paletteColours = 256}, "палитрой"},
        {{.bitsPerPixel = 16}, "16-битный"},
        {{.bitsPerPixel = 16, .compression = 3}, "16-битный"},
        {{.cutOff = 10}, "обрезан"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        zeftest::writeBytes(dir.file("p.bmp"), zeftest::makeBmpOf(c.kind));
        // Caught by hand instead of with EXPECT_THROW, because the text matters: it must give the
        // reason and name the file.
        try {
            carrier::BmpSamples samples(dir.file("p.bmp"));
            ADD_FAILURE() << c.reason << " was accepted";
        } catch (const zef::Refusal& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("p.bmp"), std::string::npos) << e.what();
        }
    }
    // PNG bytes under a .bmp name, so the refusal must come from the contents and not the
    // extension.
    zeftest::writeBytes(dir.file("p.bmp"), zeftest::makePng());
    EXPECT_THROW(carrier::BmpSamples(dir.file("p.bmp")), zef::Refusal);
}

TEST(BmpSamples, ACutPictureOpensForAReaderThatAsksForIt)
{
    TempDir dir;
    zeftest::writeBytes(dir.file("p.bmp"), zeftest::makeBmpOf({.cutOff = 10}));
    carrier::BmpSamples samples(dir.file("p.bmp"), true);
    EXPECT_TRUE(samples.Truncated());
    // The last sample lies in the missing ten bytes and reads as 0 instead of failing.
    EXPECT_EQ(samples.At(samples.SampleCount() - 1), 0);
}

}  // namespace
