#include "carrier/PngCarrier.h"
#include "carrier/PngFile.h"
#include "core/Files.h"
#include "support/SoundPictureMaker.h"
#include "support/StepVisitor.h"

#include <cmath>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace zeftest;

namespace {

// A picture's image data as its encoder left it: chunk sizes, zlib stream, inflated rows.
struct ImageData {
    std::vector<std::size_t> chunkSizes;
    Bytes packed;
    Bytes inflated;
};

ImageData imageDataOf(const Bytes& file, std::uint64_t inflatedSize)
{
    ImageData data;
    for (const Chunk& c : pngChunks(file))
        if (c.type == "IDAT") {
            data.chunkSizes.push_back(c.data.size());
            data.packed.insert(data.packed.end(), c.data.begin(), c.data.end());
        }
    data.inflated.resize(inflatedSize + 1);
    uLongf len = static_cast<uLongf>(data.inflated.size());
    // uncompress checks the stream's Adler-32 as well.
    EXPECT_EQ(uncompress(data.inflated.data(), &len, data.packed.data(),
                         static_cast<uLong>(data.packed.size())),
              Z_OK);
    data.inflated.resize(len);
    return data;
}

// The filter byte of every row of every pass, in the order they are stored.
Bytes filtersOf(const carrier::PngHeader& h, const Bytes& inflated)
{
    Bytes filters;
    std::size_t at = 0;
    for (const carrier::PngPass& pass : carrier::PngPasses(h))
        for (std::uint32_t r = 0; r < pass.height && at < inflated.size(); ++r) {
            filters.push_back(inflated[at]);
            at += std::size_t{pass.width} * static_cast<std::size_t>(h.pixelBytes()) + 1;
        }
    return filters;
}

struct Cover {
    const char* name;
    PngKind kind;
    PngEncoding encoding;
};

class PngLikeness : public testing::TestWithParam<Cover> {};

// The written image data cannot be told from the cover's encoder's by its framing: the same
// chunk size, zlib header, filter for each row, and about the same size.
TEST_P(PngLikeness, ImageDataIsWrittenAsTheCoversEncoderWroteIt)
{
    const Cover& cover = GetParam();
    TempDir dir;
    const auto samples = pngShades(cover.kind);
    const Bytes original = pngFile(encodePng(cover.kind, samples, cover.encoding));
    writeBytes(dir.file("in.png"), original);
    carrier::PngCarrier png(dir.file("in.png"));
    // About as many changes as a hiding makes.
    StepVisitor changes(png.SampleCount(), 50, png.SampleMax(), 1);
    png.Write(dir.file("out.png"), false, changes);
    const Bytes written = readBytes(dir.file("out.png"));

    carrier::PngFile file(dir.file("in.png"));
    const ImageData before = imageDataOf(original, file.inflatedSize());
    const ImageData after = imageDataOf(written, file.inflatedSize());
    ASSERT_EQ(after.inflated.size(), file.inflatedSize());
    EXPECT_EQ(filtersOf(png.header(), after.inflated), filtersOf(png.header(), before.inflated));
    EXPECT_EQ(after.packed[0], before.packed[0]) << "window";
    EXPECT_EQ(after.packed[1] >> 6, before.packed[1] >> 6) << "level class";
    ASSERT_FALSE(after.chunkSizes.empty());
    if (before.chunkSizes.size() == 1) {
        EXPECT_EQ(after.chunkSizes.size(), 1u);
    } else {
        for (std::size_t i = 0; i + 1 < after.chunkSizes.size(); ++i)
            ASSERT_EQ(after.chunkSizes[i], before.chunkSizes[0]) << "chunk " << i;
        EXPECT_LE(after.chunkSizes.back(), before.chunkSizes[0]);
    }
    const double off = std::abs(static_cast<double>(after.packed.size()) -
                                static_cast<double>(before.packed.size()));
    EXPECT_LE(off, 0.01 * static_cast<double>(before.packed.size()) + 16)
        << after.packed.size() << " bytes for " << before.packed.size();

    auto expected = samples;
    const auto decoded = decodePng(written);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i)
        changed += decoded[i] != expected[i];
    EXPECT_EQ(changed, changes.seen.size());
}

INSTANTIATE_TEST_SUITE_P(
    Carrier, PngLikeness,
    testing::Values(Cover{"Level6AllFilters", {2, 8, false, 300, 200}, {6, -1, 0xF8, 8192}},
                    Cover{"Level9Paeth", {2, 8, false, 300, 200}, {9, -1, 0x80, 8192}},
                    Cover{"Level1NoFilter", {0, 8, false, 300, 200}, {1, -1, 0x08, 65536}},
                    Cover{"UsualMatchingUp", {2, 8, false, 300, 200}, {6, 0, 0x20, 8192}},
                    Cover{"RleSub", {6, 8, false, 200, 200}, {6, 3, 0x10, 4096}},
                    Cover{"Stored", {2, 8, false, 120, 90}, {0, -1, 0x08, 8192}},
                    Cover{"OneChunk", {2, 16, false, 160, 120}, {6, -1, 0xF8, 1 << 24}},
                    Cover{"Interlaced", {2, 8, true, 301, 203}, {6, -1, 0xF8, 8192}},
                    Cover{"InterlacedTiny", {4, 16, true, 3, 5}, {9, -1, 0xF8, 100}}),
    [](const auto& p) { return std::string(p.param.name); });

// What the compression writes is the same on any number of threads.
TEST(PngDataWriter, WritesTheSameOnOneThreadAndOnMany)
{
    TempDir dir;
    const PngKind kind{2, 8, false, 500, 400};  // 600 KB of rows: several pieces
    writeBytes(dir.file("in.png"), pngFile(encodePng(kind, pngShades(kind), {6, 0, 0xF8, 8192})));
    const carrier::PngFile png(dir.file("in.png"));
    const auto write = [&](const std::string& name, unsigned threads) {
        zef::AtomicOutFile out(dir.file(name));
        carrier::PngRows rows(png);
        carrier::PngDataWriter data(png, out, threads);
        for (std::uint32_t y = 0; y < kind.height; ++y) {
            std::uint8_t* row = rows.next();
            row[y % kind.width] ^= 1;
            data.row(row, rows.note());
        }
        data.finish();
        out.commit(false);
        return readBytes(dir.file(name));
    };
    const Bytes one = write("one", 1);
    EXPECT_EQ(write("many", 6), one);
    EXPECT_EQ(write("two", 2), one);
}

}  // namespace
