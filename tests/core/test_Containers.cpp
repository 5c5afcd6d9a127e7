/*
 * Writes small byte strings and generated carriers to a temporary directory under names that often
 * contradict them, then checks that Identify and Open go by the bytes alone. Inputs to be refused
 * sit in a table of cases run through one parameterized test, which looks at the message and then
 * at what is left on disk. Kinds that are accepted go through a second table tying each one to its
 * text, its extension and the output names it takes.
 */
#include "carrier/Containers.h"
#include "core/Errors.h"
#include "support/BmpMaker.h"
#include "support/JpegMaker.h"
#include "support/SoundPictureMaker.h"

#include <gtest/gtest.h>

using namespace zeftest;

namespace {

// Each part is copied up to its first zero byte, so a signature containing one cannot be built
// here. The result is always 64 bytes: "GIF89a" gives 6 bytes and 58 spaces.
Bytes headOf(std::initializer_list<const char*> parts)
{
    Bytes b;
    for (const char* p : parts) {
        const std::string s(p);
        b.insert(b.end(), s.begin(), s.end());
    }
    b.resize(64, 0x20);
    return b;
}

// Every fragment in `says` must occur somewhere in the message, in any order; the path is checked
// for all cases by the test itself.
struct Refused {
    const char* name;
    Bytes content;
    std::vector<std::string> says;
};

// The mark decides how the numbers after it are stored: 42 is 42, 0 after "II" but 0, 42 after
// "MM", and the offset 8 is turned round likewise.
Bytes tiff(bool littleEndian)
{
    Bytes b =
        littleEndian ? Bytes{'I', 'I', 42, 0, 8, 0, 0, 0} : Bytes{'M', 'M', 0, 42, 0, 0, 0, 8};
    b.resize(64, 0);
    return b;
}

// The box size is big-endian, 0x18 = 24 bytes, and the whole result is 4 + 64 = 68, so the box
// ends well inside the data.
Bytes isoBox(const char* brand)
{
    Bytes b{0, 0, 0, 0x18};
    const Bytes rest = headOf({"ftyp", brand});
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// Each under a name that claims a container, so that only the content can tell.
class Refusals : public testing::TestWithParam<Refused> {};

TEST_P(Refusals, NameTheFormatAndTheWayOutAndWriteNothing)
{
    TempDir dir;
    const std::string path = dir.file("picture.png");
    writeBytes(path, GetParam().content);
    try {
        carrier::Open(path);
        // FAIL returns from the test, so the checks after the try block run only once a Refusal
        // has been caught.
        FAIL() << "opened";
    } catch (const zef::Refusal& e) {
        for (const std::string& part : GetParam().says)
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // Comparing the whole listing also catches a stray temporary file, whatever its name.
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"picture.png"});
    EXPECT_EQ(readBytes(path), GetParam().content);
}

// The names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. CutJpeg stops after 11 bytes, inside a segment that declares 0x10 = 16.
INSTANTIATE_TEST_SUITE_P(
    Containers, Refusals,
    testing::Values(Refused{"CutJpeg",
                            Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0},
                            {"Картинка", "обрезана или повреждена"}},
                    Refused{"Gif", headOf({"GIF89a"}), {"GIF", "палитре", "PNG или BMP"}},
                    Refused{"WebP",
                            Bytes{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P',
                                  '8', ' '},
                            {"WebP", "с потерями"}},
                    Refused{"TiffIntel", tiff(true), {"TIFF", "PNG или BMP"}},
                    Refused{"TiffMotorola", tiff(false), {"TIFF"}},
                    Refused{"Heic", isoBox("heic"), {"HEIC", "с потерями"}},
                    Refused{"Mp3", headOf({"ID3\x04"}), {"MP3", "WAV"}},
                    Refused{"Text", headOf({"just some text"}), {"BMP", "PNG", "WAV"}},
                    Refused{"Empty", Bytes{}, {"не картинка"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Containers, TellTheContainersByContentWhateverTheirNames)
{
    TempDir dir;
    writeBytes(dir.file("a.wav"), makeBmp(4, 4));
    writeBytes(dir.file("b.bmp"), pngFile(encodePng({}, pngSamples({}))));
    writeBytes(dir.file("c.png"), makeWav({}, Bytes(200, 0)));
    writeBytes(dir.file("d.bmp"), makeJpeg({}));
    EXPECT_EQ(carrier::Identify(dir.file("a.wav")), carrier::Kind::Bmp);
    EXPECT_EQ(carrier::Identify(dir.file("b.bmp")), carrier::Kind::Png);
    EXPECT_EQ(carrier::Identify(dir.file("c.png")), carrier::Kind::Wav);
    EXPECT_EQ(carrier::Open(dir.file("b.bmp"))->kind(), carrier::Kind::Png);
    EXPECT_EQ(carrier::Open(dir.file("c.png"))->kind(), carrier::Kind::Wav);
    EXPECT_EQ(carrier::Identify(dir.file("d.bmp")), carrier::Kind::Jpeg);
    EXPECT_EQ(carrier::Open(dir.file("d.bmp"))->kind(), carrier::Kind::Jpeg);
}

// What the windows and zef-cli say of a container and the extension its save dialog offers: a
// kind missing from the table would be named and saved as a BMP.
TEST(Containers, NameEveryKindAndGiveItAnExtensionItsOwnOutputsTake)
{
    // The loops cover only the rows listed here, so a new kind needs its own row.
    const struct {
        carrier::Kind kind;
        const char *text, *extension;
    } kinds[] = {
        {carrier::Kind::Bmp, "картинка BMP", "bmp"},
        {carrier::Kind::Png, "картинка PNG", "png"},
        {carrier::Kind::Wav, "звук WAV", "wav"},
        {carrier::Kind::Jpeg, "картинка JPEG", "jpg"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(carrier::KindText(k.kind), k.text);
        EXPECT_EQ(carrier::KindExtension(k.kind), k.extension);
        const std::string output = std::string("out.") + carrier::KindExtension(k.kind);
        EXPECT_NO_THROW(carrier::RefuseOutputName(k.kind, output));
        // With four rows this makes twelve refusals: "out.png" passes for Png and must be refused
        // for Bmp, Wav and Jpeg.
        for (const auto& other : kinds) {
            if (other.kind != k.kind) {
                EXPECT_THROW(carrier::RefuseOutputName(other.kind, output), zef::Refusal);
            }
        }
    }
    // Cameras write .jpg and some programs .jpeg: a JPEG takes both, in either case.
    for (const char* name : {"out.jpeg", "out.JPG", "out.Jpeg"})
        EXPECT_NO_THROW(carrier::RefuseOutputName(carrier::Kind::Jpeg, name)) << name;
    // The loop above tries only "jpg" on the other kinds, so the longer spelling is tried on one
    // here.
    EXPECT_THROW(carrier::RefuseOutputName(carrier::Kind::Png, "out.jpeg"), zef::Refusal);
}

TEST(Containers, RefuseWhatIsNotAFile)
{
    TempDir dir;
    EXPECT_THROW(carrier::Identify(dir.path().string()), zef::Refusal);
    EXPECT_THROW(carrier::Identify(dir.file("missing.png")), zef::Error);
}

}  // namespace
