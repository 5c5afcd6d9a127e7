#include "carrier/PngCarrier.h"
#include "core/Errors.h"
#include "support/SoundPictureMaker.h"
#include "support/StepVisitor.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zeftest;

namespace {

// Meant for the PNG colour types 0, 2, 4 and 6 only; anything else, the palette type 3 included,
// would come out as four channels.
int channelsOf(const PngKind& k)
{
    return k.colourType == 0 ? 1 : k.colourType == 4 ? 2 : k.colourType == 2 ? 3 : 4;
}

// Alpha is the last channel of its pixel: samples 1, 3, 5 for grey with alpha, and 3, 7, 11 for
// RGBA.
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
    // Positions in this list are the carrier's sample indexes. In an RGBA picture the sample at 4
    // overall gets index 3, because the alpha at 3 is skipped.
    std::vector<std::uint32_t> colour;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!isAlpha(k, i))
            colour.push_back(all[i]);
    return colour;
}

// The image data is compressed anew on writing and may differ byte for byte, so it is compared by
// decoding; the remaining chunks can be compared directly and in order.
std::vector<Chunk> withoutData(std::vector<Chunk> chunks)
{
    std::erase_if(chunks, [](const Chunk& c) { return c.type == "IDAT"; });
    return chunks;
}

std::string describe(const testing::TestParamInfo<PngKind>& info)
{
    // Indexed by the PNG colour type, with blanks for the numbers not tested here. The picture's
    // size is not part of the name, so two kinds that differ only in size would clash, and
    // GoogleTest requires unique names.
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
    // 255 for 8 bits and 65535 for 16.
    EXPECT_EQ(png.SampleMax(), (1 << kind.bitDepth) - 1);

    // A step of 1 visits every sample, so position i in seen must match position i in colour.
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
    // With a count of 0 no sample is changed, so the write is a plain copy of the picture.
    StepVisitor none(0, 1, 255);
    png.Write(dir.file("out.png"), false, none);
    Bytes after;
    // The second argument receives whatever lies behind the end chunk.
    pngChunks(readBytes(dir.file("out.png")), &after);
    EXPECT_EQ(after, trailing);
}

TEST(PngCarrier, WarnsWhenFewerBitsAreSignificantThanStored)
{
    TempDir dir;
    const PngKind kind{2, 8};
    auto chunks = encodePng(kind, pngSamples(kind));
    // Goes right after the header, since sBIT has to precede the image data. Only green has fewer
    // significant bits, which shows that one such channel is enough for the warning.
    chunks.insert(chunks.begin() + 1, Chunk{"sBIT", {8, 5, 8}});
    writeBytes(dir.file("five.png"), pngFile(chunks));
    const auto warning = carrier::PngCarrier(dir.file("five.png")).ContainerWarning();
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("five.png"), std::string::npos);
    EXPECT_NE(warning->find("5 бит из 8"), std::string::npos);

    // The sBIT chunk is still at index 1. Its presence alone must not warn when every channel uses
    // all its bits.
    chunks[1].data = {8, 8, 8};
    writeBytes(dir.file("full.png"), pngFile(chunks));
    EXPECT_FALSE(carrier::PngCarrier(dir.file("full.png")).ContainerWarning().has_value());
}

TEST(PngCarrier, WarnsWhenOneColourIsTransparent)
{
    TempDir dir;
    const PngKind kind{2, 8};
    auto chunks = encodePng(kind, pngSamples(kind));
    // For RGB the chunk holds one colour as three big-endian 16-bit numbers, here 10, 20, 30. A
    // sample changed by one can make a pixel match that colour or stop matching it, and so change
    // its transparency.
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
    // A function, so the picture is built only when its test runs and not while the table is set
    // up.
    std::function<Bytes()> make;
    const char* says;
};

Bytes plainPng(const PngKind& kind = {})
{
    return pngFile(encodePng(kind, pngSamples(kind)));
}

// Overwrites the length field of the chunk with this index, counting the header as 0, and leaves
// the rest alone. The walk starts behind the 8-byte signature and passes 12 bytes of length, type
// and checksum plus the data for each chunk: the header has 13 data bytes, so chunk 1 starts at 8
// + 25 = 33. PNG allows lengths up to 0x7FFFFFFF, so the table tries one below that limit and one
// above it.
Bytes withChunkSize(std::size_t chunk, std::uint32_t size)
{
    Bytes png = plainPng();
    std::size_t at = 8;
    for (std::size_t i = 0; i < chunk; ++i)
        at += 12 + (std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                    std::size_t{png[at + 2]} << 8 | png[at + 3]);
    // PNG numbers are big-endian, so the highest byte is written first: 0x7FFFFF00 becomes 7F FF
    // FF 00.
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
        // Reading belongs inside the try: some faults can be seen in the header or the chunk list,
        // others only when the image data is unpacked. The test accepts a refusal from either
        // step.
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
        BadPng{"DataChecksum",
               [] {
                   Bytes png = plainPng();
                   png[8 + 25 + 8 + 64] ^= 1;  // the first IDAT's checksum
                   return png;
               },
               "контрольная сумма блока «IDAT»"},
        BadPng{"AncillaryChecksum",
               [] {
                   Bytes png = makePngWithChunks({}, pngSamples({}));
                   png[8 + 25 + 8] ^= 1;  // the data of the chunk after the header
                   return png;
               },
               "контрольная сумма"},
        BadPng{"NotZlib",
               [] {
                   auto chunks = encodePng({}, pngSamples({}));
                   chunks[1].data[0] = 0x79;
                   return pngFile(chunks);
               },
               "заголовком zlib"},
        // A row of 400 MB takes it five times over, however little data declares it.
        BadPng{"TooWideForMemory",
               [] {
                   auto chunks = encodePng({}, pngSamples({}));
                   chunks.front().data = {0x17, 0xD7, 0x84, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0};
                   chunks[1].data = Bytes(400'000);
                   chunks[1].data[0] = 0x78;
                   chunks[1].data[1] = 0x9C;
                   chunks.erase(chunks.begin() + 2, chunks.end() - 1);
                   return pngFile(chunks);
               },
               "слишком велика для памяти"},
        BadPng{"InterlacedTooLargeForMemory",
               [] {
                   auto chunks = encodePng({}, pngSamples({}));
                   chunks.front().data = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 1};
                   chunks[1].data = Bytes(1'200'000);
                   chunks[1].data[0] = 0x78;
                   chunks[1].data[1] = 0x9C;
                   chunks.erase(chunks.begin() + 2, chunks.end() - 1);
                   return pngFile(chunks);
               },
               "всю картинку"},
        BadPng{"DamagedImageData",
               [] {
                   auto chunks = encodePng({}, pngSamples({}));
                   chunks[1].data[5] ^= 0x55;
                   return pngFile(chunks);  // a valid checksum over damaged deflate data
               },
               "повреждена"}),
    [](const auto& p) { return std::string(p.param.name); });

// Wider than libpng takes by default: read and written like any other.
TEST(PngCarrier, TakesPicturesWiderThanAMillionPoints)
{
    TempDir dir;
    const PngKind kind{0, 8, false, 1'000'001, 2};
    writeBytes(dir.file("wide.png"), plainPng(kind));
    carrier::PngCarrier png(dir.file("wide.png"));
    StepVisitor changes(png.SampleCount(), 1000, png.SampleMax());
    png.Write(dir.file("out.png"), false, changes);
    auto expected = pngSamples(kind);
    for (const auto& [index, value] : changes.seen)
        expected[index] = static_cast<std::uint32_t>(value == 255 ? 254 : value + 1);
    EXPECT_EQ(decodePng(readBytes(dir.file("out.png"))), expected);
}

// An animated picture keeps its other frames as they were, and they stay readable: the header
// they are decoded by, interlacing and all, is the cover's.
TEST(PngCarrier, KeepsAnInterlacedAnimationsOtherFramesValid)
{
    TempDir dir;
    const PngKind kind{2, 8, true, 13, 11};
    const PngKind frameKind{2, 8, true, 6, 5};
    const auto frame = pngSamples(frameKind, 8);
    auto chunks = encodePng(kind, pngSamples(kind));
    const auto frameChunks = encodePng(frameKind, frame);
    const auto be32 = [](std::uint32_t v) {
        return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    const auto control = [&](std::uint32_t sequence, std::uint32_t w, std::uint32_t h) {
        Bytes data = be32(sequence);
        for (std::uint32_t v : {w, h, 0u, 0u})
            for (std::uint8_t b : be32(v))
                data.push_back(b);
        data.insert(data.end(), {0, 1, 0, 10, 0, 0});
        return Chunk{"fcTL", data};
    };
    std::vector<Chunk> animated{chunks.front(), Chunk{"acTL", {0, 0, 0, 2, 0, 0, 0, 0}},
                                control(0, kind.width, kind.height)};
    for (const Chunk& c : chunks)
        if (c.type == "IDAT")
            animated.push_back(c);
    animated.push_back(control(1, frameKind.width, frameKind.height));
    std::uint32_t sequence = 2;
    for (const Chunk& c : frameChunks)
        if (c.type == "IDAT") {
            Bytes data = be32(sequence++);
            data.insert(data.end(), c.data.begin(), c.data.end());
            animated.push_back(Chunk{"fdAT", data});
        }
    animated.push_back(Chunk{"IEND", {}});
    writeBytes(dir.file("anim.png"), pngFile(animated));

    carrier::PngCarrier png(dir.file("anim.png"));
    StepVisitor changes(png.SampleCount(), 2, png.SampleMax());
    png.Write(dir.file("out.png"), false, changes);
    const auto written = pngChunks(readBytes(dir.file("out.png")));
    EXPECT_EQ(withoutData(written), withoutData(animated));

    // The second frame, as a player decodes it: its data under the stego file's header.
    Chunk header = written.front();
    for (int i = 0; i < 4; ++i) {
        header.data[i] = be32(frameKind.width)[i];
        header.data[4 + i] = be32(frameKind.height)[i];
    }
    std::vector<Chunk> second{header};
    for (const Chunk& c : written)
        if (c.type == "fdAT")
            second.push_back(Chunk{"IDAT", Bytes(c.data.begin() + 4, c.data.end())});
    second.push_back(Chunk{"IEND", {}});
    EXPECT_EQ(decodePng(pngFile(second)), frame);
}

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
    // Permission to overwrite does not extend to the picture the carrier was opened from.
    EXPECT_THROW(png.Write(dir.file("in.png"), true, none), zef::Refusal);
    // With permission the existing file is replaced, and the carrier still works after two refused
    // writes.
    png.Write(dir.file("out.png"), true, none);
    EXPECT_EQ(decodePng(readBytes(dir.file("out.png"))), pngSamples({}));
}

}  // namespace
