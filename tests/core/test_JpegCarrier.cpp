/*
 * Tests the JPEG carrier, whose samples are the AC coefficients of luminance: a write must change
 * the coefficients asked for, leave the rest of the picture alone and replace the Huffman tables
 * only when they lack a code. Visitors supply the changes in two steps, first indices and then new
 * values in the same order, and the result is read back through a second carrier. Other tests
 * cover trailing data, output names and existing files. The last part builds unsupported or
 * damaged files and checks that opening them is refused with a clear message.
 */
#include "carrier/Containers.h"
#include "carrier/InMemory.h"
#include "carrier/JpegCarrier.h"
#include "core/Errors.h"
#include "support/JpegMaker.h"
#include "support/SoundPictureMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

using namespace zeftest;

namespace {

// Moves every `step`-th element from `first` by one, up and down in turn (inward at the edges of
// the range); remembers the new values. A step of 0 visits every element and changes none.
class Moves : public carrier::Visitor {
public:
    Moves(std::uint64_t count, std::uint64_t step, std::uint64_t first = 0)
        : count_(count), step_(step), next_(first)
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        // Advancing by at least 1 keeps a step of 0 from handing out the same index forever. From
        // 3 with a step of 7 the indices are 3, 10, 17 and so on.
        for (; n < indices.size() && next_ < count_;
             ++n, next_ += std::max<std::uint64_t>(step_, 1))
            given_.push_back(indices[n] = next_);
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            // Take gets values without indices, so the list kept by Next supplies them. taken_ is
            // already advanced when the direction is chosen below, so the first value goes down
            // and the second up.
            const std::uint64_t index = given_[taken_++];
            seen[index] = value;
            if (step_ == 0)
                continue;
            // The edges override the turn: -1023 always goes up to -1022 and 1023 always down to
            // 1022.
            const bool up = value == -1023 || (value != 1023 && taken_ % 2 == 0);
            value += up ? 1 : -1;
            written[index] = value;
        }
    }
    // `seen` holds the value before the change for every element visited; `written` holds only
    // changed elements, so it stays empty with a step of 0.
    std::map<std::uint64_t, std::int32_t> seen, written;

private:
    std::uint64_t count_, step_, next_;
    std::vector<std::uint64_t> given_;
    std::size_t taken_ = 0;
};

// Works on its own copy of the list, so the caller's parts stay complete. It is used with 0xC4,
// the marker of a Huffman table segment, to compare files whose tables may differ.
std::vector<JpegPart> without(std::vector<JpegPart> parts, std::uint8_t marker)
{
    std::erase_if(parts, [marker](const JpegPart& p) { return p.marker == marker; });
    return parts;
}

struct Case {
    const char* name;
    JpegKind kind;
};

// Starts from the defaults, so each case below names only the fields in which it differs.
JpegKind kindOf(std::function<void(JpegKind&)> set)
{
    JpegKind k;
    set(k);
    return k;
}

// The cases vary what changes the scan layout: sampling factors, number of components, restart
// intervals, table choice and progressive scripts. GreyWholeBlocks is 64 by 48, which fills its 8
// by 8 blocks exactly; the default 83 by 61 leaves partial blocks at the right and bottom.
const Case kinds[] = {
    {"Baseline420", kindOf([](JpegKind& k) { k.metadata = true; })},
    {"Baseline422", kindOf([](JpegKind& k) { k.lumaV = 1; })},
    {"Baseline444", kindOf([](JpegKind& k) { k.lumaH = k.lumaV = 1; })},
    {"Grey", kindOf([](JpegKind& k) { k.components = 1; })},
    {"GreyWholeBlocks", kindOf([](JpegKind& k) { k.components = 1, k.width = 64, k.height = 48; })},
    {"Restarts", kindOf([](JpegKind& k) { k.restartInterval = 3; })},
    {"Optimised", kindOf([](JpegKind& k) { k.optimise = true; })},
    {"Progressive", kindOf([](JpegKind& k) { k.progressive = true, k.metadata = true; })},
    {"ProgressiveGrey", kindOf([](JpegKind& k) { k.progressive = true, k.components = 1; })},
    {"ProgressiveScript",
     kindOf([](JpegKind& k) { k.customScript = true, k.restartInterval = 5; })},
    {"ProgressiveScriptGrey", kindOf([](JpegKind& k) { k.customScript = true, k.components = 1; })},
    {"Quality100", kindOf([](JpegKind& k) { k.quality = 100; })},
    {"LargeSegments", kindOf([](JpegKind& k) { k.largeSegments = 3, k.comments = 50; })},
};

// gtest builds a new fixture for each test, so each has its own directory and cover. The bytes
// stay in cover_ to be compared with what is written.
class JpegKinds : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        cover_ = makeJpeg(GetParam().kind);
        writeBytes(dir_.file("cover.jpg"), cover_);
    }
    TempDir dir_;
    Bytes cover_;
};

// Coded again unchanged, a picture libjpeg made comes back byte for byte: the scan coder makes
// the same choices libjpeg does.
TEST_P(JpegKinds, AnUnchangedPictureIsWrittenAsItWas)
{
    carrier::JpegCarrier jpeg(dir_.file("cover.jpg"));
    Moves none(jpeg.SampleCount(), 0);
    jpeg.Write(dir_.file("out.jpg"), false, none);
    EXPECT_EQ(readBytes(dir_.file("out.jpg")), cover_);
    // KeptTables speaks of the latest Write, so it has to be asked after it.
    EXPECT_TRUE(jpeg.KeptTables());
    // The map has one entry per index, so equal sizes mean that no element was skipped.
    EXPECT_EQ(none.seen.size(), jpeg.SampleCount());
}

// The elements are the AC coefficients of luminance, block by block; the changed ones read back
// as written and nothing else changes: no DC, no chroma, no segment but the scans' data.
TEST_P(JpegKinds, ChangedCoefficientsReadBackAndNothingElseChanges)
{
    carrier::JpegCarrier jpeg(dir_.file("cover.jpg"));
    const carrier::JpegFile before(dir_.file("cover.jpg"));
    // Step 7 changes many coefficients in a block; step 501 touches at most one in a block of 63.
    for (const std::uint64_t step : {7u, 501u}) {
        SCOPED_TRACE(step);
        Moves moves(jpeg.SampleCount(), step, 3);
        // Overwriting is allowed because the second round writes to the same name.
        jpeg.Write(dir_.file("out.jpg"), true, moves);
        // The changes must not stay in the carrier, or the second round would start from altered
        // values.
        for (const auto& [index, value] : moves.seen)
            ASSERT_EQ(value, jpeg.At(index)) << "the carrier still reads the original";

        carrier::JpegCarrier out(dir_.file("out.jpg"));
        ASSERT_EQ(out.SampleCount(), jpeg.SampleCount());
        std::uint64_t changed = 0;
        for (std::uint64_t i = 0; i < jpeg.SampleCount(); ++i) {
            // An element that was not moved is expected to keep its original value.
            const auto w = moves.written.find(i);
            const std::int32_t expected = w == moves.written.end() ? jpeg.At(i) : w->second;
            ASSERT_EQ(out.At(i), expected) << i;
            changed += out.At(i) != jpeg.At(i);
        }
        // Each move is by exactly one, so every written element must count as changed.
        EXPECT_EQ(changed, moves.written.size());
        const auto& planes = out.file().planes();
        // A row of blocks is read as one run of 64 coefficients per block, so i = 130 is
        // coefficient 2 of the third block. Component 0 is luminance, where only the DC at each
        // multiple of 64 is compared; in the other components every coefficient is.
        for (std::size_t c = 0; c < planes.size(); ++c)
            for (std::uint32_t y = 0; y < planes[c].down; ++y)
                for (std::size_t i = 0; i < std::size_t{planes[c].across} * 64; ++i)
                    if (c > 0 || i % 64 == 0) {
                        ASSERT_EQ(planes[c].block(0, y)[i], before.planes()[c].block(0, y)[i])
                            << "component " << c << " row " << y << " coefficient " << i;
                    }

        const Bytes written = readBytes(dir_.file("out.jpg"));
        // New tables change the 0xC4 segments themselves, so these are left out of the comparison
        // when the tables were not kept.
        if (jpeg.KeptTables())
            EXPECT_EQ(jpegParts(written), jpegParts(cover_));
        else
            EXPECT_EQ(without(jpegParts(written), 0xC4), without(jpegParts(cover_), 0xC4));
        // The standard tables code anything; tables made for a picture code these sparse changes
        // too, so that a progressive picture's scans are coded again by the carrier's own coder.
        const bool standardTables = !GetParam().kind.optimise && !GetParam().kind.progressive &&
                                    !GetParam().kind.customScript;
        // For a picture with its own tables the dense step may or may not need a missing code, so
        // nothing is claimed about that round.
        if (standardTables || step == 501) {
            EXPECT_TRUE(jpeg.KeptTables());
        }
    }
}

TEST_P(JpegKinds, TheLuminancePlaneIsThePicturesBlocks)
{
    carrier::JpegCarrier jpeg(dir_.file("cover.jpg"));
    const JpegKind& k = GetParam().kind;
    // A single component is laid out as 1 by 1 whatever its factors say.
    const int h = k.components == 1 ? 1 : k.lumaH, v = k.components == 1 ? 1 : k.lumaV;
    const int hMax = k.components == 1 ? 1 : h, vMax = k.components == 1 ? 1 : v;
    // Adding 7 before dividing rounds up to whole blocks: 83 by 61 gives 11 across and 8 down,
    // hence 11 * 8 * 63 = 5544 samples.
    EXPECT_EQ(jpeg.BlocksAcross(), (k.width * static_cast<std::uint32_t>(h / hMax) + 7) / 8);
    EXPECT_EQ(jpeg.BlocksDown(), (k.height * static_cast<std::uint32_t>(v / vMax) + 7) / 8);
    EXPECT_EQ(jpeg.SampleCount(), std::uint64_t{jpeg.BlocksAcross()} * jpeg.BlocksDown() * 63);
    const std::vector<std::int16_t> all = jpeg.LumaCoefficients();
    ASSERT_EQ(all.size(), std::size_t{jpeg.BlocksAcross()} * jpeg.BlocksDown() * 64);
    std::uint64_t nonZero = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i % 64 == 0)
            continue;
        nonZero += all[i] != 0;
        // The full list has 64 coefficients per block and the samples skip the DC, so i = 130,
        // coefficient 2 of block 2, is sample 2 * 63 + 2 - 1 = 127.
        ASSERT_EQ(all[i], jpeg.At(i / 64 * 63 + i % 64 - 1));
    }
    EXPECT_EQ(jpeg.NonZeroAc(), nonZero);
    // At least a twentieth of the samples must be non-zero, more than 277 of 5544, so that the
    // comparisons are not made on an almost empty picture.
    EXPECT_GT(nonZero, jpeg.SampleCount() / 20);
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegKinds, testing::ValuesIn(kinds),
                         [](const auto& param) { return std::string(param.param.name); });

// A picture whose tables were made for it lacks the codes its coefficients did not need; a change
// that needs one is written with new tables, and the other segments stay.
TEST(JpegCarrierTables, AChangeThatNeedsAMissingCodeGetsNewTables)
{
    TempDir dir;
    JpegKind kind;
    // These tables hold only the codes the picture used, and a smooth picture uses few; metadata
    // adds segments that must survive the new tables.
    kind.optimise = true;
    kind.smooth = true;
    kind.metadata = true;
    const Bytes cover = makeJpeg(kind);
    writeBytes(dir.file("cover.jpg"), cover);
    carrier::JpegCarrier jpeg(dir.file("cover.jpg"));
    // Every third coefficient changes, which gives many runs and sizes the picture did not have.
    Moves moves(jpeg.SampleCount(), 3);
    jpeg.Write(dir.file("out.jpg"), false, moves);
    EXPECT_FALSE(jpeg.KeptTables());
    carrier::JpegCarrier out(dir.file("out.jpg"));
    for (const auto& [index, value] : moves.written)
        ASSERT_EQ(out.At(index), value);
    EXPECT_EQ(without(jpegParts(readBytes(dir.file("out.jpg"))), 0xC4),
              without(jpegParts(cover), 0xC4));
}

// Many changes in a picture whose tables were made for it: the unwritable ones are those of the
// blocks its tables cannot code; without them the picture keeps its tables, with them it does
// not.
TEST(JpegCarrierTables, TheUnwritableChangesAreThoseOfTheBlocksTheTablesCannotCode)
{
    TempDir dir;
    writeBytes(dir.file("cover.jpg"), makeJpeg({.optimise = true, .smooth = true}));
    carrier::JpegCarrier jpeg(dir.file("cover.jpg"));
    carrier::SampleBuffer buffer = carrier::LoadSamples(jpeg);
    const carrier::SampleStore& store = buffer.store();
    // A store equal to the picture has no changes, so nothing can be unwritable yet.
    EXPECT_TRUE(jpeg.UnwritableChanges(store).empty());
    // Odd indices go up unless already at 1023 and even ones go down: 5 up, 8 down, 11 up.
    for (std::uint64_t i = 5; i < store.count; i += 3)
        store.set(i, store.get(i) + (store.get(i) < 1023 && i % 2 ? 1 : -1));
    const std::vector<std::uint64_t> unwritable = jpeg.UnwritableChanges(store);
    ASSERT_FALSE(unwritable.empty());
    carrier::WriteSamples(jpeg, store, dir.file("with.jpg"), false);
    EXPECT_FALSE(jpeg.KeptTables());
    // Every index reported must be a real change. Putting the original value back removes it, and
    // the empty list below shows that one pass is enough.
    for (const std::uint64_t i : unwritable) {
        ASSERT_NE(store.get(i), jpeg.At(i)) << i;
        store.set(i, jpeg.At(i));
    }
    EXPECT_TRUE(jpeg.UnwritableChanges(store).empty());
    // The same carrier writes again, so its answer about the tables must now be that of this
    // write.
    carrier::WriteSamples(jpeg, store, dir.file("without.jpg"), false);
    EXPECT_TRUE(jpeg.KeptTables());
}

// Given changes: index and new value.
class Given : public carrier::Visitor {
public:
    // Two iterators walk the same map, one giving the indices and one the values, so the values
    // fit as long as they are asked for in the order the indices were given. The map keeps the
    // indices in rising order.
    explicit Given(std::map<std::uint64_t, std::int32_t> changes) : changes_(std::move(changes)) {}
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && next_ != changes_.end(); ++n, ++next_)
            indices[n] = next_->first;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        // The old value is replaced without being looked at.
        for (std::int32_t& value : values)
            value = (taken_++)->second;
    }

private:
    std::map<std::uint64_t, std::int32_t> changes_;
    // Both iterators start from changes_, which must therefore be declared before them.
    std::map<std::uint64_t, std::int32_t>::const_iterator next_ = changes_.begin(),
                                                          taken_ = changes_.begin();
};

// The standard tables code every change; a table made for a smooth picture codes a change in
// each block exactly where the map says so, and one it forbids makes new tables necessary.
TEST(JpegCarrierTables, TheCodeableChangesAreThoseTheTablesCode)
{
    TempDir dir;
    writeBytes(dir.file("standard.jpg"), makeJpeg({}));
    const carrier::JpegCarrier standard(dir.file("standard.jpg"));
    const auto all = standard.CodeableChanges();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), standard.SampleCount());
    // Each entry is a set of flags; the count equals the size only if every element can go both up
    // and down.
    EXPECT_EQ(std::count(all->begin(), all->end(),
                         carrier::JpegCarrier::kUp | carrier::JpegCarrier::kDown),
              static_cast<std::ptrdiff_t>(all->size()));

    JpegKind kind;
    kind.optimise = kind.smooth = true;
    writeBytes(dir.file("own.jpg"), makeJpeg(kind));
    carrier::JpegCarrier own(dir.file("own.jpg"));
    const std::vector<std::uint8_t> codeable = *own.CodeableChanges();
    std::map<std::uint64_t, std::int32_t> allowed;
    std::optional<std::pair<std::uint64_t, std::int32_t>> forbidden;
    // Picks at most one upward change per block, since a second one would alter the runs and sizes
    // the first was judged by. The search starts one place further in each block to spread the
    // changes over the frequencies: block 5 starts at 5 * 63 + 5 = 320 and ends at 377.
    for (std::uint64_t block = 0; block * 63 < codeable.size(); ++block)
        for (std::uint64_t i = block * 63 + block % 63; i < block * 63 + 63; ++i) {
            // Only the first forbidden change met is kept; one is enough to force new tables.
            if (!forbidden && !(codeable[i] & carrier::JpegCarrier::kUp))
                forbidden = {i, own.At(i) + 1};
            if (codeable[i] & carrier::JpegCarrier::kUp) {
                allowed[i] = own.At(i) + 1;
                break;
            }
        }
    ASSERT_TRUE(forbidden);
    // More than half of the blocks must have received a change, or keeping the tables would show
    // little.
    ASSERT_GT(allowed.size(), codeable.size() / 63 / 2);
    Given some(allowed);
    own.Write(dir.file("allowed.jpg"), false, some);
    EXPECT_TRUE(own.KeptTables());
    Given one({*forbidden});
    own.Write(dir.file("forbidden.jpg"), false, one);
    EXPECT_FALSE(own.KeptTables());

    kind.progressive = true;
    writeBytes(dir.file("progressive.jpg"), makeJpeg(kind));
    // A progressive picture gives no map at all, which differs from a map that forbids everything.
    EXPECT_FALSE(carrier::JpegCarrier(dir.file("progressive.jpg")).CodeableChanges());
}

// What follows the end of the picture (a camera's preview, a phone's video) is kept byte for
// byte; where an MPF segment records its place in bytes, that place will no longer fit.
TEST(JpegCarrierTrailer, IsKeptAndAnMpfPlaceIsWarnedAbout)
{
    TempDir dir;
    const Bytes plain = makeJpeg({});
    const Bytes trailer = randomBytes(5000, 4);
    Bytes withTrailer = plain;
    withTrailer.insert(withTrailer.end(), trailer.begin(), trailer.end());
    Bytes withMpf = withTrailer;
    // An APP2 segment: the length 12 counts its own two bytes, the four of the MPF name and six
    // more, 14 bytes in all with the marker. It goes in at offset 2, straight after SOI.
    const Bytes mpf = {0xFF, 0xE2, 0, 12, 'M', 'P', 'F', 0, 'I', 'I', '*', 0, 8, 0};
    withMpf.insert(withMpf.begin() + 2, mpf.begin(), mpf.end());
    writeBytes(dir.file("plain.jpg"), plain);
    writeBytes(dir.file("trailer.jpg"), withTrailer);
    writeBytes(dir.file("mpf.jpg"), withMpf);
    EXPECT_FALSE(carrier::JpegCarrier(dir.file("plain.jpg")).ContainerWarning());
    // Trailing data alone raises no warning; it takes the MPF segment as well.
    EXPECT_FALSE(carrier::JpegCarrier(dir.file("trailer.jpg")).ContainerWarning());
    carrier::JpegCarrier jpeg(dir.file("mpf.jpg"));
    const auto warning = jpeg.ContainerWarning();
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("«" + dir.file("mpf.jpg") + "»"), std::string::npos);

    Moves moves(jpeg.SampleCount(), 11);
    jpeg.Write(dir.file("out.jpg"), false, moves);
    const Bytes out = readBytes(dir.file("out.jpg"));
    // Makes sure the subtraction from out.end() below stays inside the file.
    ASSERT_GT(out.size(), trailer.size());
    EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), out.end() - trailer.size()));
    // Shows that the moves did alter the file, so the equal trailer and segments are not those of
    // a plain copy.
    EXPECT_NE(out, withMpf);
    EXPECT_EQ(jpegParts(out), jpegParts(withMpf));
}

TEST(JpegCarrierWrite, RefusesToOverwriteTheCoverOrAnExistingFile)
{
    TempDir dir;
    const Bytes cover = makeJpeg({});
    writeBytes(dir.file("cover.jpg"), cover);
    writeText(dir.file("there.jpg"), "keep");
    carrier::JpegCarrier jpeg(dir.file("cover.jpg"));
    Moves moves(jpeg.SampleCount(), 5);
    // Permission to overwrite does not extend to the cover the carrier was opened from.
    EXPECT_THROW(jpeg.Write(dir.file("cover.jpg"), true, moves), zef::Error);
    // A visitor remembers how far it got, so each attempt gets a new one.
    Moves again(jpeg.SampleCount(), 5);
    EXPECT_THROW(jpeg.Write(dir.file("there.jpg"), false, again), zef::Error);
    EXPECT_EQ(readBytes(dir.file("cover.jpg")), cover);
    EXPECT_EQ(readBytes(dir.file("there.jpg")), (Bytes{'k', 'e', 'e', 'p'}));
    // The full listing also shows that no partial or temporary file remains.
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"cover.jpg", "there.jpg"}));
}

// What a file is comes from its bytes: a JPEG called .png is read as the JPEG it is, and a JPEG
// written under a .png name would be taken for a PNG, so that name is refused.
TEST(JpegCarrierNames, TheContentDecidesAndTheOutputNameMustSayJpeg)
{
    TempDir dir;
    writeBytes(dir.file("photo.png"), makeJpeg({}));
    EXPECT_GT(carrier::JpegCarrier(dir.file("photo.png")).SampleCount(), 0u);
    EXPECT_THROW(carrier::RefuseOutputName(carrier::Kind::Jpeg, "out.png"), zef::Refusal);
    EXPECT_THROW(carrier::RefuseOutputName(carrier::Kind::Jpeg, "out.bmp"), zef::Refusal);
    // Letter case does not matter, and a name without an extension is accepted because it claims
    // no other format.
    for (const char* name : {"out.jpg", "out.JPEG", "out.jpe", "out"})
        EXPECT_NO_THROW(carrier::RefuseOutputName(carrier::Kind::Jpeg, name)) << name;
}

// ---- refusals ----

std::size_t firstScanData(const Bytes& jpeg)
{
    // Steps from segment to segment to the first SOS marker, 0xDA, and returns the offset just
    // after its header, where the coded data begins. The functions below use it to damage the data
    // while the headers stay intact.
    for (std::size_t at = 2; at + 4 < jpeg.size();) {
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        if (jpeg[at + 1] == 0xDA)
            return at + 2 + length;
        at += 2 + length;
    }
    throw std::logic_error("no scan");
}

Bytes kindWith(std::function<void(JpegKind&)> set)
{
    return makeJpeg(kindOf(std::move(set)));
}

Bytes manyMarkers()
{
    Bytes jpeg = makeJpeg({});
    Bytes comments;
    // Each comment is valid on its own: a length of 3 covers itself and one byte. Only their
    // number, 5000, is out of the ordinary.
    for (int i = 0; i < 5000; ++i)
        comments.insert(comments.end(), {0xFF, 0xFE, 0, 3, 'x'});
    jpeg.insert(jpeg.begin() + 2, comments.begin(), comments.end());
    return jpeg;
}

Bytes corruptData()
{
    Bytes jpeg = makeJpeg({});
    const std::size_t data = firstScanData(jpeg);
    // Leaves the first 20 bytes of data and scrambles the next 380. The cast wraps, so 100 becomes
    // 713 and then 201; bytes of 0xFF stay as they are.
    for (std::size_t i = data + 20; i < data + 400; ++i)
        jpeg[i] = jpeg[i] == 0xFF ? 0xFF : static_cast<std::uint8_t>(jpeg[i] * 7 + 13);
    return jpeg;
}

Bytes truncated()
{
    Bytes jpeg = makeJpeg({});
    // Ends 300 bytes into the coded data with no EOI marker.
    jpeg.resize(firstScanData(jpeg) + 300);
    return jpeg;
}

// Cut inside the data and closed, as a file whose middle was lost.
Bytes cutShort()
{
    Bytes jpeg = makeJpeg({});
    jpeg.resize(firstScanData(jpeg) + 300);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// The SOF says the picture is taller than the data it holds.
Bytes lyingHeight()
{
    Bytes jpeg = makeJpeg({});
    // Offset 5 from the marker is the high byte of the height, so 61 becomes 0x0F00 + 61 = 3901
    // rows.
    return zeftest::patchedJpeg(jpeg, 0xC0, 5, 0x0F);
}

Bytes pngNamedJpeg()
{
    PngKind kind;
    return pngFile(encodePng(kind, pngSamples(kind)));
}

Bytes hugeSegment()
{
    Bytes jpeg = makeJpeg({});
    // An APP5 segment that claims 65535 bytes, more than the whole file holds.
    const Bytes segment = {0xFF, 0xE5, 0xFF, 0xFF, 1, 2, 3};
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

Bytes incompleteProgression()
{
    Bytes jpeg = kindWith([](JpegKind& k) { k.customScript = true, k.components = 1; });
    // Drop the last scan, Y's refinement to the lowest bit, and what follows up to EOI.
    std::size_t lastScan = 0;
    for (std::size_t at = 2; at + 4 < jpeg.size();) {
        // Inside coded data there is no length to jump by, so ordinary bytes, a stuffed 0xFF 0x00
        // and the restart markers 0xD0 to 0xD7 are passed one byte at a time. Other markers are
        // skipped by their length.
        if (jpeg[at] != 0xFF || jpeg[at + 1] == 0 ||
            (jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7)) {
            ++at;
            continue;
        }
        if (jpeg[at + 1] == 0xD9)
            break;
        if (jpeg[at + 1] == 0xDA)
            lastScan = at;
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    // Cuts at the last SOS marker and closes the file with EOI, so the file is well formed and
    // only the refinement is missing.
    jpeg.resize(lastScan);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// `make` builds the bytes when the test runs, and `says` is a piece of the expected message. This
// type is not zef::Refusal, which the test therefore names in full.
struct Refusal {
    const char* name;
    std::function<Bytes()> make;
    const char* says;
};

// The patches count from the frame marker: 1 is the marker's own second byte, 4 the bits per
// sample, 5 and 7 the high bytes of height and width. With 0xFF in both, the size becomes 65363 by
// 65341.
const Refusal refusals[] = {
    {"Arithmetic", [] { return kindWith([](JpegKind& k) { k.arithmetic = true; }); },
     "арифметическим"},
    {"TwelveBits", [] { return zeftest::patchedJpeg(makeJpeg({}), 0xC0, 4, 12); }, "12 битами"},
    {"Lossless", [] { return zeftest::patchedJpeg(makeJpeg({}), 0xC0, 1, 0xC3); }, "без потерь"},
    {"Hierarchical", [] { return zeftest::patchedJpeg(makeJpeg({}), 0xC0, 1, 0xC5); },
     "иерархически"},
    {"Cmyk", [] { return kindWith([](JpegKind& k) { k.components = 4; }); }, "CMYK"},
    {"Rgb", [] { return kindWith([](JpegKind& k) { k.rgb = true; }); }, "RGB"},
    {"Truncated", truncated, "обрезана"},
    {"CutShort", cutShort, "обрезана"},
    {"CorruptHuffmanData", corruptData, "повреждена"},
    {"LyingHeight", lyingHeight, "заявляет"},
    {"HugeDeclaredSize",
     [] {
         return zeftest::patchedJpeg(zeftest::patchedJpeg(makeJpeg({}), 0xC0, 5, 0xFF), 0xC0, 7,
                                     0xFF);
     },
     "велика"},
    {"ThousandsOfMarkers", manyMarkers, "маркеров"},
    {"SegmentLongerThanTheFile", hugeSegment, "длиннее файла"},
    {"Png", pngNamedJpeg, "не является картинкой JPEG"},
    {"Empty", [] { return Bytes{}; }, "не является картинкой JPEG"},
    {"OnlyTheStart",
     [] {
         return Bytes{0xFF, 0xD8, 0xFF};
     },
     "не является"},
    {"IncompleteProgression", incompleteProgression, "не до конца"},
};

class JpegRefusals : public testing::TestWithParam<Refusal> {};

// Refused in Russian with the file's name and the reason; libjpeg's English never shows, and
// nothing is left behind.
TEST_P(JpegRefusals, SayWhyInRussianAndWriteNothing)
{
    TempDir dir;
    const std::string path = dir.file("picture.jpg");
    const Bytes bytes = GetParam().make();
    writeBytes(path, bytes);
    // The constructor itself must refuse, and with this exception type; any other type escapes the
    // handler and fails the test.
    try {
        carrier::JpegCarrier jpeg(path);
        FAIL() << "accepted";
    } catch (const zef::Refusal& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("«" + path + "»"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
        for (const char* english : {"JPEG data", "Corrupt", "Premature", "Bogus", "Unsupported",
                                    "Invalid", "Sorry", "Not a JPEG"})
            EXPECT_EQ(message.find(english), std::string::npos) << message;
    }
    // The refused file must keep its bytes and remain the only one in the directory.
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"picture.jpg"});
}

INSTANTIATE_TEST_SUITE_P(BadInput, JpegRefusals, testing::ValuesIn(refusals),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
