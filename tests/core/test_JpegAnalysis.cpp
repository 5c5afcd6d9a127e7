/*
 * Checks what can be inferred about a JPEG's past from its quantisation tables, its coefficient
 * histograms and its Exif segment. The pictures are generated with known settings, so the right
 * answer is known beforehand, and they go through a temporary directory because the carrier and
 * file classes open a path. The tests cover the quality estimate, the signs of a second
 * compression and the warning for Exif data that contradicts the picture. The last test overwrites
 * Exif fields one at a time.
 */
#include "carrier/JpegAnalysis.h"
#include "support/JpegMaker.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zeftest;

namespace {

class JpegQualities : public testing::TestWithParam<int> {};

// Pictures libjpeg made at a quality get that quality back, exactly.
TEST_P(JpegQualities, AreReadFromTheLuminanceTable)
{
    TempDir dir;
    JpegKind kind;
    kind.quality = GetParam();
    writeBytes(dir.file("q.jpg"), makeJpeg(kind));
    const carrier::JpegCarrier jpeg(dir.file("q.jpg"));
    const carrier::JpegQuality q = carrier::EstimateJpegQuality(jpeg.LumaQuant());
    EXPECT_EQ(q.quality, GetParam());
    EXPECT_TRUE(q.exact);
}

// libjpeg scales its base tables by 5000 / q percent below 50 and by 200 - 2q from 50 up. So 10
// gives 500 percent, 75 gives 50, and 100 gives 0, where every entry is held at 1.
INSTANTIATE_TEST_SUITE_P(Libjpeg, JpegQualities, testing::Values(10, 50, 69, 70, 75, 90, 98, 100));

TEST(JpegQuality, ATableOfItsOwnGetsTheNearestQuality)
{
    // The quality 80 table with a few entries a camera rounded otherwise.
    carrier::JpegQuantTable table{6,  4,  4,  6,  10, 16, 20, 24, 5,  5,  6,  8,  10, 23, 24, 22,
                                  6,  5,  6,  10, 16, 23, 28, 22, 6,  7,  9,  12, 20, 35, 32, 25,
                                  7,  9,  15, 22, 27, 44, 41, 31, 10, 14, 22, 26, 32, 42, 45, 37,
                                  20, 26, 31, 35, 41, 48, 48, 40, 29, 37, 38, 39, 45, 40, 41, 40};
    // The literal is what libjpeg makes at quality 80: 16 and 99 at 40 percent are 6.4 and 39.6,
    // stored as 6 and 40. Moving these two entries to 7 and 42 rules out an exact match while 80
    // stays the nearest.
    table[0] = 7;
    table[63] = 42;
    const carrier::JpegQuality q = carrier::EstimateJpegQuality(table);
    EXPECT_EQ(q.quality, 80);
    EXPECT_FALSE(q.exact);
}

// A picture compressed at a low quality, decoded and compressed again at a higher one keeps the
// first quantiser's gaps in its histograms; a picture compressed once has none.
TEST(JpegDoubleCompression, IsSuspectedAfterACoarserFirstCompressionOnly)
{
    TempDir dir;
    JpegKind kind;
    kind.width = 480;
    kind.height = 360;
    const Pixels pixels = jpegPixels(kind);
    writeBytes(dir.file("once.jpg"), encodeJpeg(pixels, 85));
    // A base entry of 10 becomes 8 at quality 60 and 3 at 85. Multiples of 8 divided by 3 land
    // near 0, 3, 5 and 8, so 1, 2, 4, 6 and 7 are left sparse; those are the gaps looked for.
    writeBytes(dir.file("twice.jpg"), encodeJpeg(decodeJpeg(encodeJpeg(pixels, 60)), 85));
    const auto once = carrier::DetectDoubleCompression(carrier::JpegCarrier(dir.file("once.jpg")));
    const auto twice =
        carrier::DetectDoubleCompression(carrier::JpegCarrier(dir.file("twice.jpg")));
    // Without a measurement, an absence of suspicion would prove nothing.
    ASSERT_TRUE(once.measured);
    EXPECT_FALSE(once.suspected()) << once.signs();
    EXPECT_TRUE(twice.suspected()) << twice.signs();
    // A frequency that shows a sign must also point to a first step coarser than the stored one,
    // as 8 is to 3.
    for (const carrier::JpegModeEstimate& m : twice.modes)
        if (m.sign()) {
            EXPECT_GT(m.primary, m.stored) << "frequency " << m.zigzag;
        }
}

TEST(JpegDoubleCompression, IsNotMeasuredOnATinyPicture)
{
    TempDir dir;
    writeBytes(dir.file("tiny.jpg"), makeJpeg({}));
    EXPECT_FALSE(
        carrier::DetectDoubleCompression(carrier::JpegCarrier(dir.file("tiny.jpg"))).measured);
}

// `set` edits a kind that already has metadata switched on; `warns` is a piece of text the warning
// must contain.
struct ExifCase {
    const char* name;
    std::function<void(JpegKind&)> set;
    const char* warns;  // nullptr: no warning
};

// The picture is 83 by 61 unless a case says otherwise. Swapped Exif sides therefore count as a
// mismatch, and a 64 by 47 thumbnail passes because 64 / 47 and 83 / 61 are both about 1.36, while
// 40 by 40 is 1.
const ExifCase exifCases[] = {
    {"Agrees", [](JpegKind&) {}, nullptr},
    {"NoExif", [](JpegKind& k) { k.metadata = false; }, nullptr},
    {"OtherSize", [](JpegKind& k) { k.exifWidth = 4000, k.exifHeight = 3000; }, "4000×3000"},
    {"Rotated", [](JpegKind& k) { k.exifWidth = k.height, k.exifHeight = k.width; }, "61×83"},
    {"ThumbnailOfAnotherShape", [](JpegKind& k) { k.thumbWidth = 40, k.thumbHeight = 40; },
     "Миниатюра"},
    {"ThumbnailOfTheSameShape", [](JpegKind& k) { k.thumbWidth = 64, k.thumbHeight = 47; },
     nullptr},
};

class JpegExif : public testing::TestWithParam<ExifCase> {};

TEST_P(JpegExif, WarnsWhenItDisagreesWithThePicture)
{
    TempDir dir;
    JpegKind kind;
    kind.metadata = true;
    GetParam().set(kind);
    writeBytes(dir.file("e.jpg"), makeJpeg(kind));
    const carrier::JpegFile file(dir.file("e.jpg"));
    const std::optional<std::string> warning = carrier::ExifMismatch(file);
    if (GetParam().warns == nullptr) {
        // The streamed text is evaluated only if the expectation fails, which is when there is a
        // warning to dereference.
        EXPECT_FALSE(warning) << *warning;
        return;
    }
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find(GetParam().warns), std::string::npos) << *warning;
    EXPECT_NE(warning->find("«" + dir.file("e.jpg") + "»"), std::string::npos) << *warning;
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegExif, testing::ValuesIn(exifCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Offsets that point anywhere, counts that claim everything: nothing is read outside the
// segment, and nothing is said.
TEST(JpegExifDamaged, IsLeftAlone)
{
    TempDir dir;
    JpegKind kind;
    kind.metadata = true;
    const Bytes good = makeJpeg(kind);
    std::size_t exifAt = 0;
    // Starts after the two SOI bytes. A segment's length counts its own two bytes but not the
    // marker, so the step is 2 + length: a segment at 20 with length 16 leads to 38.
    for (std::size_t at = 2; at + 4 < good.size(); at += 2 + (good[at + 2] << 8 | good[at + 3]))
        if (good[at + 1] == 0xE1) {
            exifAt = at + 4 + 6;  // the TIFF header
            break;
        }
    ASSERT_GT(exifAt, 0u);
    // Places are counted from the TIFF header. A directory starts with a two-byte count, then
    // entries of 12 bytes whose value sits 8 bytes in, so 56 + 2 + 12 + 8 is the second value of a
    // directory at 56.
    const std::size_t places[] = {4, 8, 8 + 2 + 8, 26, 56, 56 + 2 + 12 + 8, 56 + 2 + 24 + 8};
    for (const std::size_t place : places)
        for (const int value : {0x00, 0x7F, 0xFF}) {
            // A fresh copy each time keeps the damage to one field per file.
            Bytes bad = good;
            for (std::size_t i = 0; i < 4; ++i)
                bad[exifAt + place + i] = static_cast<std::uint8_t>(value);
            writeBytes(dir.file("bad.jpg"), bad);
            const carrier::JpegFile file(dir.file("bad.jpg"));
            const auto warning = carrier::ExifMismatch(file);
            // The main check is that the call returns at all; a warning is accepted as long as it
            // names the file.
            if (warning) {
                EXPECT_NE(warning->find("«" + dir.file("bad.jpg") + "»"), std::string::npos);
            }
        }
}

}  // namespace
