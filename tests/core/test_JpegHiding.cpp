// The protected format in JPEG pictures of every kind, through the engine's runs: what comes
// back, what changes in the picture, and what stays byte for byte.

#include "carrier/JpegAnalysis.h"
#include "carrier/JpegCarrier.h"
#include "core/Errors.h"
#include "protect/JpegCover.h"
#include "stego/Plan.h"
#include "support/JpegMaker.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>

using namespace zeftest;

namespace {

struct Kind {
    const char* name;
    JpegKind kind;
};

JpegKind photo(JpegKind k)
{
    k.width = 400;
    k.height = 300;
    k.quality = 90;
    return k;
}

const Kind kinds[] = {
    {"Baseline420", photo({.metadata = true})},
    {"Baseline422", photo({.lumaV = 1})},
    {"Baseline444", photo({.lumaH = 1, .lumaV = 1})},
    {"Grey", photo({.components = 1})},
    {"Restarts", photo({.restartInterval = 4})},
    {"OptimisedTables", photo({.optimise = true})},
    {"Progressive", photo({.progressive = true, .metadata = true})},
    {"ProgressiveScriptRestarts", photo({.customScript = true, .restartInterval = 5})},
    {"ProgressiveGrey", photo({.components = 1, .progressive = true})},
};

// How much is hidden: a byte, a kilobyte, or as much as a level takes.
enum class Amount { Byte, Kilobyte, AtE, AtM, AtH };

char levelOf(Amount a)
{
    return a == Amount::AtM ? 'm' : a == Amount::AtH ? 'h' : 'e';
}

const char* nameOf(Amount a)
{
    static const char* const names[] = {"OneByte", "OneKilobyte", "CapacityE", "CapacityM",
                                        "CapacityH"};
    return names[static_cast<int>(a)];
}

std::vector<JpegPart> withoutTables(std::vector<JpegPart> parts)
{
    std::erase_if(parts, [](const JpegPart& p) { return p.marker == 0xC4; });
    return parts;
}

class JpegHiding : public testing::TestWithParam<std::tuple<Kind, Amount>> {
protected:
    const JpegKind& kind() const { return std::get<0>(GetParam()).kind; }
    Amount amount() const { return std::get<1>(GetParam()); }

    TempDir dir_;
};

// Every byte of the file comes back; the picture differs from the cover only in AC coefficients
// of luminance, each by one at most; every segment is the cover's, its scan script included, and
// a sequential picture keeps its Huffman tables.
TEST_P(JpegHiding, ComesBackAndChangesOnlyLuminanceAcByOne)
{
    const std::string cover = dir_.file("cover.jpg"), stego = dir_.file("stego.jpg");
    const Bytes coverBytes = makeJpeg(kind());
    writeBytes(cover, coverBytes);
    stego::HidePlan plan =
        protectedPlan(cover, dir_.file("letter.bin"), stego, "пароль", levelOf(amount()));
    writeBytes(plan.file, {});
    const std::int64_t capacity = stego::HideCapacity(plan);
    const std::int64_t size = amount() == Amount::Byte       ? 1
                              : amount() == Amount::Kilobyte ? 1024
                                                             : capacity;
    ASSERT_GE(capacity, size) << "the picture is too small for the table's amounts";
    Bytes secret(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < secret.size(); ++i)
        secret[i] = static_cast<std::uint8_t>(std::rand());
    writeBytes(plan.file, secret);
    if (size == capacity) {
        writeBytes(plan.file, Bytes(secret.size() + 1, 'x'));
        const auto refusals = stego::HideRefusals(plan);
        ASSERT_FALSE(refusals.empty());
        EXPECT_EQ(refusals.front().check, stego::Check::Size) << refusals.front().message;
        writeBytes(plan.file, secret);
    }
    hideProtected(cover, plan.file, stego, "пароль", plan.level);
    EXPECT_EQ(extractProtected(stego, "пароль", dir_.file("back.bin")), "letter.bin");
    EXPECT_EQ(readBytes(dir_.file("back.bin")), secret);
    EXPECT_EQ(readBytes(cover), coverBytes);

    // A sequential picture keeps its tables: a change they cannot code is never made. A
    // progressive picture's runs of empty bands reach across blocks, where no rule can tell: it
    // may be written with new tables, every other segment and the scan script still the cover's.
    const Bytes stegoBytes = readBytes(stego);
    const bool progressive = kind().progressive || kind().customScript;
    if (progressive)
        EXPECT_EQ(withoutTables(jpegParts(stegoBytes)), withoutTables(jpegParts(coverBytes)));
    else
        EXPECT_EQ(jpegParts(stegoBytes), jpegParts(coverBytes));
    const carrier::JpegFile before(cover), after(stego);
    std::uint64_t changed = 0;
    for (std::size_t c = 0; c < before.planes().size(); ++c) {
        const carrier::JpegPlane &was = before.planes()[c], &is = after.planes()[c];
        ASSERT_EQ(was.across, is.across);
        ASSERT_EQ(was.down, is.down);
        for (std::uint32_t y = 0; y < was.down; ++y)
            for (std::size_t i = 0; i < std::size_t{was.across} * 64; ++i) {
                const int d = is.block(0, y)[i] - was.block(0, y)[i];
                if (c > 0 || i % 64 == 0) {
                    ASSERT_EQ(d, 0) << "component " << c << " row " << y << " place " << i;
                }
                ASSERT_LE(std::abs(d), 1) << "row " << y << " place " << i;
                changed += d != 0;
            }
    }
    EXPECT_GT(changed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegHiding,
                         testing::Combine(testing::ValuesIn(kinds),
                                          testing::Values(Amount::Byte, Amount::Kilobyte,
                                                          Amount::AtE, Amount::AtM, Amount::AtH)),
                         [](const auto& p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    nameOf(std::get<1>(p.param));
                         });

// Tables made for a picture lack the codes it did not need, and at its capacity the codes' first
// try now and then makes changes they cannot code together (in about one hiding in ten here): the
// hiding then tries again without them, reading the file once more from its start, and the
// picture keeps its tables every time.
TEST(JpegHidingTables, APictureWithTablesOfItsOwnKeepsThemAtItsCapacity)
{
    TempDir dir;
    const std::string cover = dir.file("cover.jpg"), stego = dir.file("stego.jpg");
    const Bytes coverBytes =
        makeJpeg({.width = 400, .height = 300, .quality = 90, .optimise = true});
    writeBytes(cover, coverBytes);
    stego::HidePlan plan = protectedPlan(cover, dir.file("letter.bin"), stego, "пароль");
    writeBytes(plan.file, {});
    const auto size = static_cast<std::size_t>(stego::HideCapacity(plan));
    for (std::uint32_t round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const Bytes secret = randomBytes(size, round);
        writeBytes(plan.file, secret);
        std::filesystem::remove(stego);
        hideProtected(cover, plan.file, stego, "пароль");
        EXPECT_EQ(jpegParts(readBytes(stego)), jpegParts(coverBytes));
        std::filesystem::remove(dir.file("back.bin"));
        extractProtected(stego, "пароль", dir.file("back.bin"));
        EXPECT_EQ(readBytes(dir.file("back.bin")), secret);
    }
}

}  // namespace
