#include "carrier/PngCarrier.h"
#include "core/Errors.h"
#include "support/SoundPictureMaker.h"
#include "support/StepVisitor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zeftest;

namespace {

int channelsOf(const PngKind& k)
{
    return k.colourType == 0 ? 1 : k.colourType == 4 ? 2 : k.colourType == 2 ? 3 : 4;
}

bool isAlpha(const PngKind& k, std::size_t sampleIndex)
{
    const int channels = channelsOf(k);
    return (k.colourType == 4 || k.colourType == 6) &&
           sampleIndex % static_cast<std::size_t>(channels) ==
               static_cast<std::size_t>(channels - 1);
}

// The colour samples (alpha left out) of all samples, in order.
std::vector<std::uint32_t> colourOnly(const PngKind& k, const std::vector<std::uint32_t>& all)
{
    std::vector<std::uint32_t> colour;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!isAlpha(k, i))
            colour.push_back(all[i]);
    return colour;
}

std::vector<Chunk> withoutData(std::vector<Chunk> chunks)
{
    std::erase_if(chunks, [](const Chunk& c) { return c.type == "IDAT"; });
    return chunks;
}

std::string describe(const testing::TestParamInfo<PngKind>& info)
{
    const char* colours[] = {"Grey", "", "Rgb", "", "GreyAlpha", "", "Rgba"};
    return std::string(colours[info.param.colourType]) + std::to_string(info.param.bitDepth) +
           (info.param.interlaced ? "Interlaced" : "");
}

class PngKinds : public testing::TestWithParam<PngKind> {};

TEST_P(PngKinds, ReadsTheColourSamplesInRowAndChannelOrder)
{
    const PngKind kind = GetParam();
    TempDir dir;
    const auto samples = pngSamples(kind);
    writeBytes(dir.file("in.png"), makePngWithChunks(kind, samples));
    carrier::PngCarrier png(dir.file("in.png"));
    const auto colour = colourOnly(kind, samples);
    ASSERT_EQ(png.SampleCount(), colour.size());
    EXPECT_EQ(png.SampleMax(), (1 << kind.bitDepth) - 1);

    StepVisitor all(png.SampleCount(), 1, png.SampleMax());
    png.Read(all);
    ASSERT_EQ(all.seen.size(), colour.size());
    for (std::size_t i = 0; i < colour.size(); ++i)
        ASSERT_EQ(static_cast<std::uint32_t>(all.seen[i].second), colour[i]) << "sample " << i;
    // At in any order, backwards across rows too.
    for (std::uint64_t i : {colour.size() - 1, std::size_t{0}, colour.size() / 2, std::size_t{1}})
        EXPECT_EQ(static_cast<std::uint32_t>(png.At(i)), colour[i]) << "sample " << i;
}

TEST_P(PngKinds, WritesChangedSamplesAndKeepsAlphaAndEveryChunk)
{
    const PngKind kind = GetParam();
    TempDir dir;
    const auto samples = pngSamples(kind);
    const Bytes original = makePngWithChunks(kind, samples);
    writeBytes(dir.file("in.png"), original);
    carrier::PngCarrier png(dir.file("in.png"));
    StepVisitor changes(png.SampleCount(), 3, png.SampleMax(), 1);
    png.Write(dir.file("out.png"), false, changes);

    const Bytes written = readBytes(dir.file("out.png"));
    EXPECT_EQ(readBytes(dir.file("in.png")), original);
    // The chunks apart from the image data, each in its place, the header with its interlace
    // flag too.
    EXPECT_EQ(withoutData(pngChunks(written)), withoutData(pngChunks(original)));

    auto colour = colourOnly(kind, samples);
    for (const auto& [index, value] : changes.seen)
        colour[index] =
            static_cast<std::uint32_t>(value == png.SampleMax() ? value - 1 : value + 1);
    const auto decoded = decodePng(written);
    ASSERT_EQ(decoded.size(), samples.size());
    EXPECT_EQ(colourOnly(kind, decoded), colour);
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (isAlpha(kind, i)) {
            ASSERT_EQ(decoded[i], samples[i]) << "alpha sample " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(Carrier, PngKinds,
                         testing::Values(PngKind{0, 8}, PngKind{0, 16}, PngKind{4, 8},
                                         PngKind{4, 16}, PngKind{2, 8}, PngKind{2, 16},
                                         PngKind{6, 8}, PngKind{6, 16}, PngKind{2, 8, true},
                                         PngKind{6, 16, true}, PngKind{0, 8, true, 3, 2}),
                         describe);

TEST(PngCarrier, KeepsWhatFollowsTheEndChunk)
{
    TempDir dir;
    const PngKind kind;
    Bytes original = makePngWithChunks(kind, pngSamples(kind));
    const Bytes trailing = randomBytes(33, 9);
    original.insert(original.end(), trailing.begin(), trailing.end());
    writeBytes(dir.file("in.png"), original);
    carrier::PngCarrier png(dir.file("in.png"));
    StepVisitor none(0, 1, 255);
    png.Write(dir.file("out.png"), false, none);
    Bytes after;
    pngChunks(readBytes(dir.file("out.png")), &after);
    EXPECT_EQ(after, trailing);
}

TEST(PngCarrier, WarnsWhenFewerBitsAreSignificantThanStored)
{
    TempDir dir;
    const PngKind kind{2, 8};
    auto chunks = encodePng(kind, pngSamples(kind));
    chunks.insert(chunks.begin() + 1, Chunk{"sBIT", {8, 5, 8}});
    writeBytes(dir.file("five.png"), pngFile(chunks));
    const auto warning = carrier::PngCarrier(dir.file("five.png")).ContainerWarning();
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("five.png"), std::string::npos);
    EXPECT_NE(warning->find("5 бит из 8"), std::string::npos);

    chunks[1].data = {8, 8, 8};
    writeBytes(dir.file("full.png"), pngFile(chunks));
    EXPECT_FALSE(carrier::PngCarrier(dir.file("full.png")).ContainerWarning().has_value());
}

TEST(PngCarrier, WarnsWhenOneColourIsTransparent)
{
    TempDir dir;
    const PngKind kind{2, 8};
    auto chunks = encodePng(kind, pngSamples(kind));
    chunks.insert(chunks.begin() + 1, Chunk{"tRNS", {0, 10, 0, 20, 0, 30}});
    writeBytes(dir.file("keyed.png"), pngFile(chunks));
    const auto warning = carrier::PngCarrier(dir.file("keyed.png")).ContainerWarning();
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("keyed.png"), std::string::npos);
    EXPECT_NE(warning->find("tRNS"), std::string::npos);
}

// A picture that cannot be a container, and a part of the message that says why.
struct BadPng {
    const char* name;
    std::function<Bytes()> make;
    const char* says;
};

Bytes plainPng(const PngKind& kind = {})
{
    return pngFile(encodePng(kind, pngSamples(kind)));
}

Bytes withChunkSize(std::size_t chunk, std::uint32_t size)
{
    Bytes png = plainPng();
    std::size_t at = 8;
    for (std::size_t i = 0; i < chunk; ++i)
        at += 12 + (std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                    std::size_t{png[at + 2]} << 8 | png[at + 3]);
    for (int i = 0; i < 4; ++i)
        png[at + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return png;
}

class PngRefusals : public testing::TestWithParam<BadPng> {};

TEST_P(PngRefusals, AreRefusedWithTheirReason)
{
    TempDir dir;
    const std::string path = dir.file("bad.png");
    writeBytes(path, GetParam().make());
    try {
        carrier::PngCarrier png(path);
        StepVisitor all(png.SampleCount(), 1, png.SampleMax());
        png.Read(all);
        FAIL() << "accepted";
    } catch (const zef::Refusal& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Carrier, PngRefusals,
    testing::Values(
        BadPng{"Palette",
               [] {
                   return plainPng({3, 8});
               },
               "палитр"},
        BadPng{"TwoBitGrey",
               [] {
                   auto chunks = encodePng({0, 8}, pngSamples({0, 8}));
                   chunks.front().data[8] = 2;
                   return pngFile(chunks);
               },
               "2 бит на точку"},
        BadPng{"NotPng", [] { return randomBytes(100); }, "не является картинкой PNG"},
        BadPng{"ChunkPastTheEnd", [] { return withChunkSize(1, 0x7FFFFF00); }, "больше, чем"},
        BadPng{"ChunkLongerThanAllowed", [] { return withChunkSize(2, 0xFFFFFFF0); },
               "больше, чем"},
        BadPng{"Truncated",
               [] {
                   Bytes png = plainPng();
                   png.resize(png.size() - 30);
                   return png;
               },
               "обрезана"},
        BadPng{"NoImageData",
               [] {
                   return pngFile({encodePng({}, pngSamples({})).front(), Chunk{"IEND", {}}});
               },
               "нет данных"},
        BadPng{"HugeSizeLittleData",
               [] {
                   auto chunks = encodePng({}, pngSamples({}));
                   chunks.front().data = {0, 1, 0, 0, 0, 1, 0, 0, 8, 2, 0, 0, 0};
                   return pngFile(chunks);
               },
               "слишком мало"},
        BadPng{"DamagedImageData",
               [] {
                   auto chunks = encodePng({}, pngSamples({}));
                   chunks[1].data[5] ^= 0x55;
                   return pngFile(chunks);  // a valid checksum over damaged deflate data
               },
               "повреждена"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PngCarrier, DoesNotWriteOverAnExistingFileUnlessAllowed)
{
    TempDir dir;
    writeBytes(dir.file("in.png"), plainPng());
    writeText(dir.file("out.png"), "mine");
    carrier::PngCarrier png(dir.file("in.png"));
    StepVisitor some(png.SampleCount(), 5, png.SampleMax());
    EXPECT_THROW(png.Write(dir.file("out.png"), false, some), zef::Refusal);
    EXPECT_EQ(readBytes(dir.file("out.png")), Bytes({'m', 'i', 'n', 'e'}));
    StepVisitor none(0, 1, 255);
    EXPECT_THROW(png.Write(dir.file("in.png"), true, none), zef::Refusal);
    png.Write(dir.file("out.png"), true, none);
    EXPECT_EQ(decodePng(readBytes(dir.file("out.png"))), pngSamples({}));
}

}  // namespace
