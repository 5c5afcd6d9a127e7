#include "protect/Protected.h"

#include "carrier/Containers.h"
#include "carrier/PngCarrier.h"
#include "protect/Layout.h"
#include "stego/StegoRun.h"
#include "support/ProtectedRuns.h"
#include "support/SoundPictureMaker.h"

#include "core/Errors.h"
#include "support/BmpMaker.h"
#include "support/JpegMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

using zeftest::BmpKind;
using zeftest::Bytes;
using zeftest::TempDir;

namespace {

constexpr char password[] = "корова-42";
// 127 pixels a row leave three bytes of padding, which must never change; the small picture
// takes a file at every level, the large one a file of more than one sealed chunk.
const BmpKind small{.width = 127, .height = 100};
const BmpKind large{.width = 800, .height = 600};

// Rounds the row up to a multiple of four bytes, as BMP requires: 63 pixels take 189 bytes, (189 +
// 3) / 4 * 4 = 192.
std::size_t stride(const BmpKind& k)
{
    return (static_cast<std::size_t>(k.width) * 3 + 3) / 4 * 4;
}

// Whether the byte at `at` of a picture of `kind` is a colour sample.
bool isSample(const BmpKind& k, std::size_t at)
{
    // The pixel data starts at byte 54. That comparison has to come first, because at - 54 is
    // unsigned and would wrap for header bytes. With a width of 63, columns 0 to 188 of each
    // 192-byte row are samples and 189 to 191 are padding.
    return at >= 54 && (at - 54) % stride(k) < static_cast<std::size_t>(k.width) * 3;
}

// A cover of `kind` and a file to hide in it, in a folder of their own.
struct Hiding {
    // Has to stay the first member: members are initialised in declaration order, and the paths
    // below call dir.file.
    TempDir dir;
    BmpKind kind;
    std::string cover = dir.file("cover.bmp");
    std::string file;
    std::string stego = dir.file("stego.bmp");
    std::string out = dir.file("out.bin");
    // The contents as first written. Tests that overwrite the cover or the file on disk do not
    // update these, so compare with them only where the disk still matches.
    Bytes picture, plain;

    // Leaves exactly two files in the folder. Tests that count directory entries build on this: a
    // stego file makes three and a suspect picture four, so another file written here breaks them.
    explicit Hiding(const BmpKind& k, std::size_t size,
                    const std::string& name = "Отчёт за май.txt")
        : kind(k), file(dir.file(name)), picture(zeftest::makeBmpOf(k, 11)),
          plain(zeftest::randomBytes(size, 5))
    {
        zeftest::writeBytes(cover, picture);
        zeftest::writeBytes(file, plain);
    }

    stego::HidePlan plan(char level) const
    {
        return zeftest::protectedPlan(cover, file, stego, password, level);
    }

    stego::ExtractPlan extraction(const std::string& from, const std::string& pass) const
    {
        stego::ExtractPlan p;
        p.stego = from;
        p.output = out;
        p.cipher = 'x';
        p.password = pass;
        return p;
    }

    // Takes the file out into `out`.
    void extract(const std::string& from, const std::string& pass, bool replace = false) const
    {
        stego::ExtractPlan p = extraction(from, pass);
        p.replaceOutput = replace;
        TStego none;
        TCode code;
        stego::ExtractRun(p, none, code);
    }

    // Sample indices (in file order) that the hiding changed.
    std::vector<std::size_t> changes(const Bytes& stegoBytes) const
    {
        // Filled in ascending order, which set_intersection and the uses of front() and back()
        // depend on.
        std::vector<std::size_t> changed;
        std::size_t index = 0;
        for (std::size_t at = 0; at < picture.size(); ++at)
            if (isSample(kind, at)) {
                if (picture[at] != stegoBytes[at])
                    changed.push_back(index);
                // Counts unchanged samples too, so the index is a position among all samples and
                // not among the changes.
                ++index;
            }
        return changed;
    }
};

void hide(const stego::HidePlan& plan)
{
    TStego none;
    TCode code;
    stego::HideRun(plan, none, code);
}

std::uint64_t samplesOf(const BmpKind& k)
{
    // Both factors are widened before multiplying, so the product is formed in 64 bits.
    return static_cast<std::uint64_t>(k.width) * 3 * static_cast<std::uint64_t>(k.height);
}

// What a hiding takes in the picture the Hiding of `kind` writes.
std::int64_t capacityOf(const BmpKind& kind, char level)
{
    zeftest::TempDir dir;
    zeftest::writeBytes(dir.file("cover.bmp"), zeftest::makeBmpOf(kind, 11));
    return protect::Capacity(*carrier::Open(dir.file("cover.bmp")), level);
}

void expectOnlySamplesMovedByOne(const Hiding& h, const Bytes& stego)
{
    // Keeps the indexing below within both buffers. A failed ASSERT here returns from this helper
    // alone; the calling test goes on.
    ASSERT_EQ(stego.size(), h.picture.size());
    for (std::size_t at = 0; at < stego.size(); ++at) {
        // Both bytes promote to int, so a step down gives -1. A sample that wrapped from 255 to 0
        // gives -255 and fails the check.
        const int delta = stego[at] - h.picture[at];
        if (isSample(h.kind, at))
            ASSERT_LE(std::abs(delta), 1) << at;
        else
            ASSERT_EQ(delta, 0) << at;
    }
}

TEST(Protected, RoundTripsAtEachLevelFromEmptyToFull)
{
    for (const BmpKind& kind : {small, large})
        for (char level : {'e', 'm', 'h'}) {
            const auto capacity = capacityOf(kind, level);
            for (std::int64_t size : {std::int64_t{0}, std::int64_t{37}, capacity}) {
                SCOPED_TRACE(std::string(1, level) + " " + std::to_string(size) + " in " +
                             std::to_string(kind.width));
                if (size < 0 || (kind.width == large.width && size != capacity))
                    continue;  // the large picture is for the file over one chunk
                Hiding h(kind, static_cast<std::size_t>(size));
                hide(h.plan(level));
                const Bytes stego = zeftest::readBytes(h.stego);
                expectOnlySamplesMovedByOne(h, stego);

                h.extract(h.stego, password);
                const auto found = stego::ProtectedHeader(h.extraction(h.stego, password));
                EXPECT_EQ(found.name, "Отчёт за май.txt");
                EXPECT_EQ(found.size, static_cast<std::uint64_t>(size));
                EXPECT_EQ(zeftest::readBytes(h.out), h.plain);
            }
        }
}

TEST(Protected, RefusesAFileOverTheLevelsCapacityWritingNothing)
{
    for (char level : {'e', 'm', 'h'}) {
        const auto capacity = capacityOf(small, level);
        ASSERT_GE(capacity, 0);
        Hiding h(small, static_cast<std::size_t>(capacity) + 1);
        try {
            hide(h.plan(level));
            ADD_FAILURE() << level << " took more than its capacity";
        } catch (const zef::Refusal& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(capacity) + " байт"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(zeftest::listDir(h.dir.path()).size(), 2u) << level;
    }
}

// Every way of not finding a file gets the same words, and leaves nothing behind.
TEST(Protected, WrongPasswordDamageCroppingAndABarePictureGetOneRefusal)
{
    Hiding h(small, 200);
    hide(h.plan('m'));
    const Bytes stego = zeftest::readBytes(h.stego);
    const std::vector<std::size_t> changed = h.changes(stego);
    ASSERT_GT(changed.size(), 100u);

    // The byte offset of the sample with index `index`.
    auto offsetOf = [&](std::size_t index) {
        const std::size_t perRow = static_cast<std::size_t>(small.width) * 3;
        return 54 + index / perRow * stride(small) + index % perRow;
    };
    auto flipped = [&](std::size_t index) {
        Bytes b = stego;
        b[offsetOf(index)] ^= 1;
        return b;
    };
    Bytes cropped = stego;
    cropped.resize(cropped.size() - 500);

    // Damage to the payload alone shows only when it is read: the header still names the file.
    const struct {
        const char* what;
        Bytes bytes;
        const char* password;
        bool headerFound;
    } cases[] = {
        {"wrong password", stego, "корова-43", false},
        {"first changed bit flipped", flipped(changed.front()), password, true},
        {"middle changed bit flipped", flipped(changed[changed.size() / 2]), password, true},
        {"last changed bit flipped", flipped(changed.back()), password, true},
        {"cropped", cropped, password, false},
        {"bare picture", h.picture, password, false},
        {"tiny picture", zeftest::makeBmpOf({.width = 20, .height = 20}), password, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = h.dir.file("suspect.bmp");
        zeftest::writeBytes(path, c.bytes);
        try {
            h.extract(path, c.password);
            ADD_FAILURE() << "extracted";
        } catch (const zef::Refusal& e) {
            EXPECT_STREQ(e.what(), protect::NotFound);
        }
        if (!c.headerFound) {
            EXPECT_THROW(stego::ProtectedHeader(h.extraction(path, c.password)), zef::Refusal);
        }
        EXPECT_FALSE(std::filesystem::exists(h.out));
        EXPECT_EQ(zeftest::listDir(h.dir.path()).size(), 4u);
    }
}

// A PNG decodes its rows from the first one on every pass. A hiding decodes it once to look at
// and price its samples, and writes it from them; only alpha, which is not among the samples, or
// interlacing, whose passes cross the rows, need a second decoding as it writes. A reader, whose
// salt, header and payload lie all over the picture in the key's order, decodes each row once,
// found or not.
TEST(Protected, APngIsDecodedOnceAPass)
{
    const struct {
        zeftest::PngKind kind;
        std::uint32_t hidingPasses;
    } cases[] = {
        {{.colourType = 2, .width = 200, .height = 150}, 1},
        {{.colourType = 6, .width = 200, .height = 150}, 2},
        {{.colourType = 2, .interlaced = true, .width = 200, .height = 150}, 2},
    };
    for (const auto& [kind, hidingPasses] : cases) {
        SCOPED_TRACE(kind.colourType + 10 * kind.interlaced);
        zeftest::TempDir dir;
        zeftest::writeBytes(dir.file("cover.png"),
                            zeftest::makePngWithChunks(kind, zeftest::pngSamples(kind)));
        const Bytes plain = zeftest::randomBytes(3000, 2);
        zeftest::writeBytes(dir.file("letter.txt"), plain);
        {
            carrier::PngCarrier cover(dir.file("cover.png"));
            const zef::InFile file(dir.file("letter.txt"));
            protect::Cover examined(cover);
            EXPECT_EQ(cover.RowsDecoded(), kind.height);
            protect::Hide(examined, {file, "letter.txt", password, 'e', dir.file("stego.png"),
                                     false, "cover"});
            EXPECT_EQ(cover.RowsDecoded(), hidingPasses * kind.height);
        }
        {
            carrier::PngCarrier stego(dir.file("stego.png"));
            const auto found = protect::Open(stego, password);
            EXPECT_EQ(found->File().size, plain.size());
            zef::AtomicOutFile out(dir.file("out.txt"));
            found->Extract(out);
            out.commit(false);
            EXPECT_EQ(stego.RowsDecoded(), kind.height);
            EXPECT_EQ(zeftest::readBytes(dir.file("out.txt")), plain);
        }
        carrier::PngCarrier stego(dir.file("stego.png"));
        EXPECT_THROW(protect::Open(stego, "не тот пароль"), zef::Refusal);
        EXPECT_EQ(stego.RowsDecoded(), kind.height);
    }
}

// The lowest bits of all samples packed into bytes, from `skip` bits on, each byte's first bit
// lowest (`lowFirst`) or highest.
std::string lowBits(const Hiding& h, const Bytes& bytes, int skip, bool lowFirst)
{
    std::string packed;
    int count = 0, value = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // The short circuit matters: skip counts down on samples alone, not on header or padding
        // bytes.
        if (!isSample(h.kind, at) || skip-- > 0)
            continue;
        const int bit = bytes[at] & 1;
        // The bits 1, 1, 0, 0, 0, 0, 0, 0 make 3 with the first bit lowest and 192 with it
        // highest.
        value = lowFirst ? value | bit << count : value << 1 | bit;
        // Bits left over at the end that do not fill a byte are dropped.
        if (++count == 8) {
            packed.push_back(static_cast<char>(value));
            count = value = 0;
        }
    }
    return packed;
}

bool readableIn(const Hiding& h, const Bytes& bytes, const std::string& text)
{
    // Text may start at any sample, so all eight alignments are tried in both bit orders, sixteen
    // packings in all. This finds text written one bit per sample in file order, not text spread
    // over scattered places.
    for (int skip = 0; skip < 8; ++skip)
        for (bool lowFirst : {true, false})
            if (lowBits(h, bytes, skip, lowFirst).find(text) != std::string::npos)
                return true;
    return false;
}

TEST(Protected, NothingOfTheSecretIsReadableInTheLowestBits)
{
    const std::string text = "STEG Совершенно секретный текст, который никто не должен прочесть.";
    Hiding h(small, 0, "секретное-имя.txt");
    zeftest::writeText(h.file, text);
    hide(h.plan('e'));
    const Bytes stego = zeftest::readBytes(h.stego);

    // The search itself finds what is there: the lowest bits of a copy made to spell the text.
    Bytes spelled = h.picture;
    std::size_t bit = 0;
    for (std::size_t at = 0; at < spelled.size() && bit < text.size() * 8; ++at)
        if (isSample(h.kind, at) && at > 1000) {
            spelled[at] =
                static_cast<std::uint8_t>((spelled[at] & ~1) | (text[bit / 8] >> (bit % 8) & 1));
            ++bit;
        }
    ASSERT_TRUE(readableIn(h, spelled, text.substr(0, 12)));

    for (const std::string& secret :
         {std::string("STEG"), std::string(password), std::string("секретное-имя"),
          text.substr(5, 12), text.substr(40, 12)})
        EXPECT_FALSE(readableIn(h, stego, secret)) << secret;
}

TEST(Protected, ChangesAreLsbMatchingSpreadOverThePictureAndNewEachTime)
{
    Hiding h(large, 100);
    hide(h.plan('e'));
    const Bytes first = zeftest::readBytes(h.stego);
    std::filesystem::rename(h.stego, h.dir.file("first.bmp"));
    hide(h.plan('e'));
    const Bytes second = zeftest::readBytes(h.stego);
    EXPECT_NE(first, second);

    const auto changed = h.changes(first);
    const auto changedAgain = h.changes(second);
    std::vector<std::size_t> common;
    std::set_intersection(changed.begin(), changed.end(), changedAgain.begin(), changedAgain.end(),
                          std::back_inserter(common));
    EXPECT_LT(common.size(), changed.size() / 4);

    // Each tenth of the picture carries some of the file.
    const std::uint64_t samples = samplesOf(large);
    std::vector<int> perTenth(10);
    for (std::size_t index : changed)
        ++perTenth[index * 10 / samples];
    for (int tenth = 0; tenth < 10; ++tenth)
        EXPECT_GT(perTenth[tenth], 10) << tenth;

    // Replacement would only ever move an even value up and an odd one down.
    int evenDown = 0, oddUp = 0;
    std::size_t index = 0;
    for (std::size_t at = 0; at < first.size(); ++at)
        if (isSample(h.kind, at)) {
            const int cover = h.picture[at];
            evenDown += cover % 2 == 0 && first[at] == cover - 1;
            oddUp += cover % 2 == 1 && first[at] == cover + 1;
            ++index;
        }
    EXPECT_GT(evenDown, 10);
    EXPECT_GT(oddUp, 10);
}

TEST(Protected, APasswordIsTheSameWordInAnyUnicodeForm)
{
    Hiding h(small, 50);
    auto request = h.plan('e');
    request.password = "\xD0\x99ог";  // Й composed
    hide(request);
    h.extract(h.stego, "\xD0\x98\xCC\x86ог");  // И and a combining breve
    EXPECT_EQ(zeftest::readBytes(h.out), h.plain);
}

TEST(Protected, RefusesUnusablePasswordsAndNames)
{
    std::string longest;
    for (int i = 0; i < 1024; ++i)
        longest += "ж";
    Hiding h(small, 10);
    auto request = h.plan('e');
    for (const std::string& bad : {std::string(), longest + "ж", std::string("\xFF\xFE")}) {
        request.password = bad;
        EXPECT_THROW(hide(request), zef::Refusal) << bad.size();
    }
    EXPECT_FALSE(std::filesystem::exists(h.stego));
    request.password = longest;
    hide(request);
    const auto peeked = stego::ProtectedHeader(h.extraction(h.stego, longest));
    EXPECT_EQ(peeked.name, "Отчёт за май.txt");
    EXPECT_EQ(peeked.size, 10u);

    request.file = h.dir.file("bad\xFFname");
    request.output = h.dir.file("never.bmp");
    zeftest::writeBytes(request.file, h.plain);
    EXPECT_THROW(hide(request), zef::Refusal);
    EXPECT_FALSE(std::filesystem::exists(request.output));
}

TEST(Protected, ExtractionKeepsAnExistingFileUnlessAllowed)
{
    Hiding h(small, 30);
    hide(h.plan('e'));
    zeftest::writeText(h.out, "stays");
    EXPECT_THROW(h.extract(h.stego, password), zef::Refusal);
    EXPECT_EQ(zeftest::readBytes(h.out), Bytes({'s', 't', 'a', 'y', 's'}));
    h.extract(h.stego, password, true);
    EXPECT_EQ(zeftest::readBytes(h.out), h.plain);
}

// Samples in memory, for the checks that no BMP can show: a sound unless a picture's shape is
// given.
class Samples : public carrier::Carrier {
public:
    Samples(std::vector<std::int32_t> values, std::int32_t min, std::int32_t max,
            std::optional<std::string> warning = std::nullopt, std::int64_t width = 0)
        : values_(std::move(values)), min_(min), max_(max), warning_(std::move(warning)),
          width_(width)
    {
    }
    carrier::Kind kind() const override
    {
        return width_ != 0 ? carrier::Kind::Png : carrier::Kind::Wav;
    }
    carrier::SampleShape Shape() const override
    {
        const auto n = static_cast<std::int64_t>(values_.size());
        if (width_ != 0)
            return {width_, n / width_, 1, false, false};
        return {n, 1, 1, true, false};
    }
    std::uint64_t SampleCount() const override { return values_.size(); }
    std::int32_t SampleMin() const override { return min_; }
    std::int32_t SampleMax() const override { return max_; }
    std::int32_t At(std::uint64_t index) override { return values_[index]; }
    void Read(carrier::Visitor& v, const zef::Progress&) override
    {
        for (std::uint64_t i = v.Next(); i != carrier::Visitor::End; i = v.Next())
            v.Take(values_[i]);
    }
    void Write(const std::string&, bool, carrier::Visitor&, const zef::Progress&) override {}
    std::optional<std::string> ContainerWarning() const override { return warning_; }

private:
    std::vector<std::int32_t> values_;
    std::int32_t min_, max_;
    std::optional<std::string> warning_;
    std::int64_t width_;
};

std::vector<std::int32_t> noise(std::size_t count, std::int32_t min, std::int32_t max,
                                std::int32_t multiple = 1)
{
    const Bytes random = zeftest::randomBytes(count * 3, 9);
    std::vector<std::int32_t> values(count);
    // With multiple 1 the values run from min + 1 to max - 1, 1 to 254 for an 8-bit range, so
    // plain noise contains no saturated samples.
    const std::int64_t span = static_cast<std::int64_t>(max) - min - 1;  // the ends left out
    for (std::size_t i = 0; i < count; ++i) {
        // Three bytes reach 16777215, just enough to cover the 16777214 values of the 24-bit
        // range.
        const std::int64_t r = random[3 * i] | random[3 * i + 1] << 8 | random[3 * i + 2] << 16;
        // The division truncates toward zero, so every value becomes an exact multiple: with 257,
        // 65534 becomes 254 * 257 = 65278, and anything below 257 becomes 0.
        values[i] = static_cast<std::int32_t>((min + 1 + r % span) / multiple * multiple);
    }
    return values;
}

// In every run of 10,000 samples, the first `percent` hundredths made silent or flat.
std::vector<std::int32_t> flattened(std::vector<std::int32_t> values, std::int32_t to, int percent)
{
    for (std::size_t i = 0; i < values.size(); ++i)
        if (i / 100 % 100 < static_cast<std::size_t>(percent))
            values[i] = to;
    return values;
}

constexpr std::int64_t side = 512;

// A grey picture of noise, black where `black(x, y)` says.
template <class Black> Samples picture(Black black)
{
    std::vector<std::int32_t> values = noise(side * side, 0, 255);
    for (std::int64_t y = 0; y < side; ++y)
        for (std::int64_t x = 0; x < side; ++x)
            if (black(x, y))
                values[static_cast<std::size_t>(y * side + x)] = 0;
    return Samples(std::move(values), 0, 255, std::nullopt, side);
}

// A textured grey picture once compressed as a JPEG at quality 85 and decompressed.
Samples jpegOnce()
{
    const zeftest::Pixels pixels = zeftest::decodeJpeg(zeftest::encodeJpeg(
        zeftest::jpegPixels({.width = 256, .height = 256, .components = 1}), 85));
    return Samples(std::vector<std::int32_t>(pixels.samples.begin(), pixels.samples.end()), 0, 255,
                   std::nullopt, 256);
}

// Every sample is looked at: neither a picture black but for a strip, nor one whose black strips
// are a fifth of it, is judged by where a sampling would have looked.
TEST(Protected, CoverWarningsNameWhatWouldBetrayTheChanges)
{
    const std::size_t n = 2'000'000;
    const struct {
        const char* what;
        Samples samples;
        const char* warning;  // a part of it; nullptr: none
    } cases[] = {
        {"8-bit noise", Samples(noise(n, 0, 255), 0, 255), nullptr},
        {"16-bit noise", Samples(noise(n, -32768, 32767), -32768, 32767), nullptr},
        {"widened 8-bit", Samples(noise(n, 0, 65535, 257), 0, 65535), "257"},
        {"padded 16-bit", Samples(noise(n, -8388608, 8388607, 256), -8388608, 8388607), "256"},
        {"saturated 20%", Samples(flattened(noise(n, 0, 255), 255, 20), 0, 255), nullptr},
        {"saturated 30%", Samples(flattened(noise(n, 0, 255), 255, 30), 0, 255),
         "предельные значения"},
        {"silence 30%", Samples(flattened(noise(n, -32768, 32767), 0, 30), -32768, 32767),
         "тишина"},
        {"container", Samples(noise(n, 0, 65535), 0, 65535, "sBIT"), "sBIT"},
        // Zeros are multiples of 257 too: a silent sound is told as silence.
        {"silent 16-bit", Samples(std::vector<std::int32_t>(n, 0), -32768, 32767), "тишина"},
        {"silent 8-bit", Samples(std::vector<std::int32_t>(n, 128), 0, 255), "тишина"},
        {"picture of noise", picture([](std::int64_t, std::int64_t) { return false; }), nullptr},
        {"black but for its last 43 rows (91.6 %)",
         picture([](std::int64_t, std::int64_t y) { return y < side - 43; }), "ровных заливках"},
        {"three black strips, 19.4 % of it",
         picture([](std::int64_t x, std::int64_t) { return x % 171 < 33; }), nullptr},
        {"once a JPEG", jpegOnce(), "саму картинку JPEG"},
    };
    for (const auto& c : cases) {
        auto samples = c.samples;
        const auto warning = protect::Cover(samples).Warning();
        if (!c.warning)
            EXPECT_FALSE(warning) << c.what << ": " << *warning;
        else if (!warning)
            ADD_FAILURE() << c.what << " passed";
        else
            EXPECT_NE(warning->find(c.warning), std::string::npos) << c.what << ": " << *warning;
    }
}

}  // namespace
