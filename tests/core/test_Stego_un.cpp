/*
 * Tests the hiding engine TStego and the layout helpers of namespace stego by running them on
 * files in temporary folders and comparing the results with a second, slower implementation of the
 * format, the Ref functions. A hiding goes through PrepareMake, CheckFiles, CopyContainer,
 * WriteHeader, HideFile and Finish, which Hide bundles; Extract runs IsStego, ReadHeader,
 * PrepareOpen, ExtractFile and Finish. The steps share the state of one TStego object, so tests
 * that vary a step call the methods one by one in the same order. Header characters are carried
 * from offset 59 and hidden bytes from offset 450, eight carriers to a byte.
 */
#include "stego/Stego_un.h"

#include "core/Errors.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using zeftest::Bytes;
using zeftest::listDir;
using zeftest::makeBmp;
using zeftest::randomBytes;
using zeftest::readBytes;
using zeftest::TempDir;
using zeftest::writeBytes;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// The format written out the plain way, one byte and one position at a time, so that the
// engine's one-pass windows are checked against something that shares none of its code.

std::string RefLength(std::size_t length)
{
    std::string digits = std::to_string(length);
    // A length field is two characters wide: 3 becomes "3" and a zero character, 10 stays "10".
    // Callers keep lengths below 100, since three digits would widen the field and shift all that
    // follows.
    if (digits.size() == 1)
        digits += '\0';
    return digits;
}

// Builds the header as it is carried: level, cipher letter, password length, password, name
// length, name, size. The fixed parts take 14 characters, so "abc" and "notes" give 22. Password
// and name must already be Windows-1251 bytes, because the lengths count bytes.
std::string RefHeader(char level, char alg, const std::string& pass, const std::string& name,
                      long long size)
{
    std::string sizeField = std::to_string(size);
    // The size must have at most eight digits; with nine the subtraction would wrap around to a
    // huge count and append would throw.
    sizeField.append(8 - sizeField.size(), '\0');
    return std::string{level, alg} + RefLength(pass.size()) + pass + RefLength(name.size()) + name +
           sizeField;
}

// Spreads one byte over the lowest bits of eight neighbouring bytes, highest bit first. The caller
// guarantees that pos + 8 lies within the file.
void RefEmbed(Bytes& out, std::size_t pos, std::uint8_t value)
{
    for (int i = 1; i <= 8; ++i, ++pos) {
        const int bit = (value >> (8 - i)) & 1;
        // A carrier whose lowest bit already matches stays as it is, and flipping touches no other
        // bit, so a carrier differs from the picture by at most one.
        if ((out[pos] & 1) != bit)
            out[pos] ^= 1;
    }
}

// The inverse of RefEmbed: the first carrier gives the highest bit. Lowest bits 0,1,1,0,0,1,0,1
// build up 0, 1, 3, 6, 12, 25, 50, 101, which is 'e'.
std::uint8_t RefGather(const Bytes& file, std::size_t pos)
{
    int value = 0;
    for (int i = 0; i < 8; ++i)
        value = value * 2 + (file[pos + i] & 1);
    return static_cast<std::uint8_t>(value);
}

// Reads a fixed number of header characters without parsing the length fields, so a wrong length
// shows up as a difference in the text. The file must reach offset 59 + 8 * chars.
std::string RefHeaderAt(const Bytes& file, std::size_t chars)
{
    std::string h;
    for (std::size_t i = 0; i < chars; ++i)
        h += static_cast<char>(RefGather(file, 59 + 8 * i));
    return h;
}

// Calls visit(start) for every hidden byte's carriers in order, by the loops of each layout
// (empty blocks visited); stops when visit returns false.
template <class Visit> void RefForEachStart(int layout, long long s, long long n, Visit&& visit)
{
    // Layout 1 packs the carriers without gaps. It is the one branch that does not divide by n, so
    // callers must keep n = 0 away from the other two.
    if (layout == 1) {
        for (long long k = 0; k < n; ++k)
            if (!visit(450 + 8 * k))
                return;
    } else if (layout == 2) {
        // Layout 2 spreads the hidden bytes evenly. With s = 822 and n = 40 the step is 372 / 40 =
        // 9, which leaves one unused byte after each group of eight. A step below 8 would make
        // neighbouring groups overlap.
        const long long d = (s - 450) / n;
        for (long long k = 0; k < n; ++k)
            if (!visit(450 + k * d))
                return;
    } else {
        // Layout 3 has e blocks of q bytes and a last block with the remaining r. For s = 822 and
        // n = 41: e = 20, q = 2, b = 372 / 21 = 17 and r = 1, so the last byte starts at 450 + 20
        // * 17 = 790. When n exceeds s, e is 0 and n / e divides by zero, so RefAdmits rules that
        // out first.
        const long long e = s / n, q = n / e, b = (s - 450) / (e + 1), r = n % e;
        // Block e is visited too, and it is the one that holds r bytes instead of q. When n is
        // below e, q is 0 and the whole file lands in that last block.
        for (long long j = 0; j <= e; ++j)
            for (long long t = 0; t < (j == e ? r : q); ++t)
                if (!visit(450 + j * b + 8 * t))
                    return;
    }
}

// Every carrier inside the file and no carrier shared.
bool RefAdmits(int layout, long long s, long long n)
{
    // An empty file has no carriers, so layout 1 takes it at any picture size; the other layouts
    // would divide by zero and count as refusing it.
    if (n == 0)
        return layout == 1;
    // These conditions come before the walk because they protect its arithmetic: a picture shorter
    // than 450 bytes has no data area, and n > s would make the block count zero.
    if (s < 450 || (layout == 3 && n > s))
        return false;
    long long previousEnd = 450;
    bool fits = true;
    RefForEachStart(layout, s, n, [&](long long start) {
        // The starts come in ascending order, so comparing with the end of the previous group is
        // enough to find an overlap. Returning false ends the walk at the first misfit, and fits
        // keeps that verdict.
        fits = start >= previousEnd && start + 8 <= s;
        previousEnd = start + 8;
        return fits;
    });
    return fits;
}

// Scans downwards instead of searching by halves, because layout 3 does not admit sizes in one
// unbroken range: at 822 bytes it refuses 7 but takes 8. The answer is 0 when no non-empty file
// fits.
long long RefLargest(int layout, long long s)
{
    // Each hidden byte needs eight carriers after offset 450, so nothing above (s - 450) / 8 can
    // fit; the extra 1 starts the scan just past that bound. The maximum with 0 covers pictures
    // shorter than the data offset.
    for (long long n = std::max(0LL, (s - 450) / 8 + 1); n > 0; --n)
        if (RefAdmits(layout, s, n))
            return n;
    return 0;
}

// Builds the complete expected stego file in memory, for comparison byte by byte with the
// engine's. It checks no limits: the caller passes a size that the layout admits, and password and
// name in Windows-1251.
Bytes RefStego(const Bytes& container, const Bytes& hidden, char level, char alg,
               const std::string& pass, const std::string& name)
{
    Bytes out = container;
    // The marker replaces bytes 6 to 9 outright, unlike the header and the hidden file, which
    // change lowest bits.
    std::copy_n("STEG", 4, out.begin() + 6);
    const std::string h = RefHeader(level, alg, pass, name, static_cast<long long>(hidden.size()));
    for (std::size_t i = 0; i < h.size(); ++i)
        RefEmbed(out, 59 + 8 * i, static_cast<std::uint8_t>(h[i]));
    const int layout = level == 'e' ? 1 : level == 'm' ? 2 : 3;
    std::size_t k = 0;
    // The empty file is left out here because layouts 2 and 3 divide by the size.
    if (!hidden.empty())
        RefForEachStart(layout, static_cast<long long>(out.size()),
                        static_cast<long long>(hidden.size()), [&](long long start) {
                            // k advances with each visited start, so the order of the walk is the
                            // order of the hidden bytes.
                            RefEmbed(out, static_cast<std::size_t>(start), hidden[k++]);
                            return true;
                        });
    return out;
}

// ---------------------------------------------------------------------------------------------
// Driving the engine the way the run window does.

// A folder with a container, a file to hide and room for the stego file and the extracted file.
struct Files3 {
    // The paths below are built from dir, and members are initialised in the order they are
    // declared, so dir has to stay first.
    TempDir dir;
    std::string container = dir.file("container.bmp");
    std::string hidden = dir.file("hidden.txt");
    // This path and the next are names without files: nothing exists there until a test writes it
    // or the engine finishes.
    std::string stego = dir.file("stego.bmp");
    std::string output = dir.file("out.txt");

    Files3(const Bytes& picture, const Bytes& secret)
    {
        writeBytes(container, picture);
        writeBytes(hidden, secret);
    }
};

// Fills in the inputs and runs PrepareMake, which leaves the measured sizes in the object. It
// overwrites Hidden.Name, so a test that wants another name sets it afterwards, while Alg and Pass
// are left as the caller set them.
void StartMake(TStego& s, const Files3& f, char level)
{
    s.Hidden.Path = f.hidden;
    s.Hidden.Name = "hidden";
    s.Container.Path = f.container;
    s.StegoFile.Path = f.stego;
    s.Level = level;
    // CheckFiles keeps an error that is already set, so an object used for a second run would be
    // refused again without this reset.
    s.Error = false;
    s.PrepareMake();
}

// Throws what the engine throws, or a Refusal carrying CheckFiles's reason.
void Hide(TStego& s, const Files3& f, char level, const zef::Progress& progress = {})
{
    // CheckFiles returns true for a refusal, so the branch below is the failing one. Abandon ends
    // the prepared run before the reason is thrown.
    StartMake(s, f, level);
    if (s.CheckFiles()) {
        s.Abandon();
        throw zef::Refusal(s.ErrorText);
    }
    s.CopyContainer(progress);
    s.WriteHeader();
    s.HideFile(stego::LayoutOf(level), progress);
    // An exception from an earlier step skips this call. Tests that need to see what Finish does
    // after a failure call it themselves.
    s.Finish("make", f.hidden);
}

// Opens with no cipher, so the output holds the hidden bytes exactly as they lie in the picture.
// The output path has to be set before PrepareOpen, which is where a clash with the stego file is
// refused.
void Extract(TStego& s, const std::string& stegoPath, const std::string& output,
             const zef::Progress& progress = {})
{
    s.StegoFile.Path = stegoPath;
    if (!s.IsStego())
        throw std::runtime_error("no marker");
    s.ReadHeader();
    s.Hidden.Path = output;
    s.PrepareOpen();
    // The layout comes from the level that ReadHeader found in the file, not from the caller.
    s.ExtractFile(stego::LayoutOf(s.Level), progress);
    s.Finish("open");
}

// A picture whose bytes from the data area on all have a clear lowest bit: hiding 0xFF bytes
// then changes exactly the carriers, which shows where they are.
Bytes EvenPicture(int width, int height)
{
    Bytes bmp = makeBmp(width, height);
    // Bytes below 450 are left alone: the marker and the header lie there, and the placement test
    // starts its comparison at 450.
    for (std::size_t i = 450; i < bmp.size(); ++i)
        bmp[i] &= 0xFE;
    return bmp;
}

// A file of `size` bytes with the marker and `chars` carried from offset 59 (cut at the file's
// end).
Bytes MarkedFile(std::size_t size, const std::string& chars, std::uint8_t fill = 0)
{
    // A fill of 0 selects random bytes, so this helper cannot make a file of zeros. A fill of 0xFF
    // makes every uncarried header character read as 0xFF.
    Bytes file = fill ? Bytes(size, fill) : randomBytes(size, 11);
    // The marker occupies bytes 6 to 9, so a shorter file stays without one.
    if (size >= 10)
        std::copy_n("STEG", 4, file.begin() + 6);
    // A character is written only if all eight of its carriers fit. A file of 100 bytes takes
    // five, since 59 + 40 = 99, and the sixth would need 107 bytes.
    for (std::size_t i = 0; i < chars.size() && 59 + 8 * (i + 1) <= size; ++i)
        RefEmbed(file, 59 + 8 * i, static_cast<std::uint8_t>(chars[i]));
    return file;
}

// Names a parameterised case after its label.
struct ByLabel {
    // A template, so one functor serves every parameter type with a label field. GoogleTest wants
    // such names unique within a suite and made of letters, digits and underscores, which limits
    // what a label may contain.
    template <class Param> std::string operator()(const testing::TestParamInfo<Param>& p) const
    {
        return p.param.label;
    }
};

// A literal with its zero characters.
template <std::size_t N> std::string S(const char (&text)[N])
{
    // Constructing from the pointer alone would stop at the first zero character. The array length
    // keeps them, and N - 1 drops just the terminator that the compiler adds.
    return std::string(text, N - 1);
}

// ---------------------------------------------------------------------------------------------
// Header

// Writes only the marker and the header (the run reaches Finish without HideFile).
Bytes HeaderOnlyStego(const Bytes& picture, char level, char alg, const std::string& pass,
                      const std::string& name, std::int64_t size)
{
    // The three bytes only give PrepareMake a file to open; the size that goes into the header is
    // set by hand below.
    Files3 f(picture, Bytes(3, 'x'));
    TStego s;
    StartMake(s, f, level);
    s.Alg = alg;
    s.Pass = pass;
    // Name and size must be replaced after StartMake, which sets the name itself and measures the
    // file. CheckFiles is left out because sizes such as 12345678 could never fit into these small
    // pictures.
    s.Hidden.Name = name;
    s.Hidden.Size = size;
    s.CopyContainer();
    s.WriteHeader();
    s.Finish("make", f.hidden);
    return readBytes(f.stego);
}

// The letter 'e' is 0x65, in bits 0,1,1,0,0,1,0,1, while the prepared bytes end in
// 0,1,0,1,0,1,0,1. Just the third and fourth disagree, so 0x82 becomes 0x83 and 0x83 becomes 0x82.
TEST(StegoHeader, LevelCodeOverTheExampleBytes)
{
    Bytes picture = makeBmp(16, 16);
    const Bytes carriers = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
    std::copy(carriers.begin(), carriers.end(), picture.begin() + 59);
    const Bytes stego = HeaderOnlyStego(picture, 'e', 'w', "", "n", 0);
    EXPECT_EQ(Bytes(stego.begin() + 59, stego.begin() + 67),
              (Bytes{0x80, 0x81, 0x83, 0x82, 0x84, 0x85, 0x86, 0x87}));
}

// The header has 14 + 3 + 5 = 22 characters and therefore 176 carriers, from 59 to 59 + 175 = 234.
TEST(StegoHeader, WorkedExampleChangesOnlyMarkerAndOffsets59To234)
{
    const Bytes picture = makeBmp(16, 16);
    const Bytes stego = HeaderOnlyStego(picture, 'e', 'c', "abc", "notes", 1234);
    ASSERT_EQ(stego.size(), picture.size());
    EXPECT_EQ(RefHeaderAt(stego, 22), S("ec3\0abc5\0notes1234\0\0\0\0"));
    EXPECT_EQ(std::string(stego.begin() + 6, stego.begin() + 10), "STEG");
    for (std::size_t i = 0; i < stego.size(); ++i) {
        if (i >= 6 && i <= 9)
            continue;
        // Setting the lowest bit on both sides hides the one bit a carrier may change, so a
        // difference in the upper seven bits still fails.
        if (i >= 59 && i <= 234)
            EXPECT_EQ(stego[i] | 1, picture[i] | 1) << "offset " << i;
        else
            EXPECT_EQ(stego[i], picture[i]) << "offset " << i;
    }
}

struct HeaderCase {
    const char* label;
    char level, alg;
    std::string pass, name;  // UTF-8, as the windows hold them
    std::int64_t size;
    std::string chars;  // the header as carried: Windows-1251 bytes
    // Differs from name when the recording lost something: characters without a Windows-1251 code,
    // or those past the 24th.
    std::string nameBack;
};

class HeaderFields : public testing::TestWithParam<HeaderCase> {};

// Checks the two directions separately: first the carried characters through the reference reader,
// then the engine's own reading. A mistake made alike in writing and reading would pass the second
// check but not the first.
TEST_P(HeaderFields, AreCarriedAndReadBack)
{
    const HeaderCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("s.bmp");
    writeBytes(path, HeaderOnlyStego(makeBmp(16, 16), c.level, c.alg, c.pass, c.name, c.size));
    EXPECT_EQ(RefHeaderAt(readBytes(path), c.chars.size()), c.chars);

    TStego s;
    s.StegoFile.Path = path;
    ASSERT_TRUE(s.IsStego());
    // ReadHeader accepts a size far beyond what the picture could hold, as the case with 12345678
    // shows.
    s.ReadHeader();
    EXPECT_EQ(s.Level, c.level);
    EXPECT_EQ(s.Alg, c.alg);
    EXPECT_EQ(s.Pass, c.pass);
    EXPECT_EQ(s.Hidden.Name, c.nameBack);
    EXPECT_EQ(s.Hidden.Size, c.size);
}

// The literals are split after "\0" wherever a digit follows, since "\012" would be read as one
// octal escape; a digit after "\xFC" would be swallowed in the same way. Lengths count
// Windows-1251 bytes: the six Cyrillic letters are recorded as 6, although they take twelve bytes
// in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Stego, HeaderFields,
    testing::Values(HeaderCase{"ten_char_password_and_eight_digit_size", 'm', 'v', "0123456789",
                               "report", 12345678,
                               S("mv100123456789"
                                 "6\0report"
                                 "12345678"),
                               "report"},
                    HeaderCase{"nine_char_password", 'h', 'c', "123456789", "a", 5,
                               S("hc9\0"
                                 "123456789"
                                 "1\0a"
                                 "5\0\0\0\0\0\0\0"),
                               "a"},
                    HeaderCase{"empty_name_and_size_zero", 'e', 'w', "", "", 0,
                               S("ew0\0"
                                 "0\0"
                                 "0\0\0\0\0\0\0\0"),
                               ""},
                    HeaderCase{"cyrillic_in_windows_1251", 'e', 'n', "пароль", "Отчёт", 7,
                               S("en6\0\xEF\xE0\xF0\xEE\xEB\xFC"
                                 "5\0\xCE\xF2\xF7\xB8\xF2"
                                 "7\0\0\0\0\0\0\0"),
                               "Отчёт"},
                    HeaderCase{"name_without_a_code_becomes_question_marks", 'e', 'w', "", "日本",
                               1,
                               S("ew0\0"
                                 "2\0??"
                                 "1\0\0\0\0\0\0\0"),
                               "??"},
                    HeaderCase{"long_name_cut_to_24", 'e', 'w', "", "abcdefghijklmnopqrstuvwxyz", 2,
                               S("ew0\0"
                                 "24abcdefghijklmnopqrstuvwx"
                                 "2\0\0\0\0\0\0\0"),
                               "abcdefghijklmnopqrstuvwx"}),
    ByLabel());

// The first password has eleven characters, one over the limit, and the second contains a
// character that Windows-1251 lacks. A name in that position gets a question mark, but a password
// is refused.
TEST(StegoHeader, PasswordThatCannotBeRecordedIsRefusedBeforeAnyOutput)
{
    for (const std::string pass : {"12345678901", "пароль✓"}) {
        Files3 f(makeBmp(16, 16), Bytes(3, 'x'));
        TStego s;
        StartMake(s, f, 'e');
        s.Pass = pass;
        s.CopyContainer();
        // CheckFiles is not called here, so this shows that WriteHeader refuses on its own, even
        // though CopyContainer has already run.
        EXPECT_THROW(s.WriteHeader(), zef::Refusal) << pass;
        // Finish after the refusal must not turn the unfinished copy into an output file.
        s.Finish("make", f.hidden);
        EXPECT_EQ(listDir(f.dir.path()), (std::vector<std::string>{"container.bmp", "hidden.txt"}));
    }
}

struct NumberCase {
    const char* label;
    std::string chars;
    // Without a value the test expects ReadHeader to throw. With one it also checks the password,
    // which is why the accepted headers carry "abc".
    std::optional<std::int64_t> size;  // nothing: the header is refused
};

class NumberFields : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberFields, ReadUpToTheZeroCharacter)
{
    const NumberCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("s.bmp");
    // At 822 bytes the file has room for the whole header, so a refusal here comes from the
    // characters and not from the length of the file.
    writeBytes(path, MarkedFile(822, c.chars));
    TStego s;
    s.StegoFile.Path = path;
    ASSERT_TRUE(s.IsStego());
    if (c.size) {
        s.ReadHeader();
        EXPECT_EQ(s.Hidden.Size, *c.size);
        EXPECT_EQ(s.Pass, "abc");
    } else {
        EXPECT_THROW(s.ReadHeader(), zef::Refusal);
    }
}

// The cases fix the rule for numbers: leading blanks are skipped, digits follow, and a zero
// character ends the number, so "1234" with "xy9" after the zero is still 1234. A sign, a letter,
// a blank between digits or a field without digits is refused. The last case applies the same rule
// to a length field holding "3x".
INSTANTIATE_TEST_SUITE_P(Stego, NumberFields,
                         testing::Values(NumberCase{"garbage_after_zero",
                                                    S("ec3\0abc0\0"
                                                      "1234\0xy9"),
                                                    1234},
                                         NumberCase{"zeros_after_digits",
                                                    S("ec3\0abc0\0"
                                                      "1234\0\0\0\0"),
                                                    1234},
                                         NumberCase{"eight_digits",
                                                    S("ec3\0abc0\0"
                                                      "12345678"),
                                                    12345678},
                                         NumberCase{"leading_blanks",
                                                    S("ec3\0abc0\0"
                                                      "  42\0\0\0\0"),
                                                    42},
                                         NumberCase{"no_digit",
                                                    S("ec3\0abc0\0"
                                                      "\0\0\0\0\0\0\0\0"),
                                                    std::nullopt},
                                         NumberCase{"letter_among_digits",
                                                    S("ec3\0abc0\0"
                                                      "12a4\0\0\0\0"),
                                                    std::nullopt},
                                         NumberCase{"sign",
                                                    S("ec3\0abc0\0"
                                                      "-5\0\0\0\0\0\0"),
                                                    std::nullopt},
                                         NumberCase{"blank_inside",
                                                    S("ec3\0abc0\0"
                                                      "4 2\0\0\0\0\0"),
                                                    std::nullopt},
                                         NumberCase{"length_not_a_number",
                                                    S("ec3xabc0\0"
                                                      "1\0\0\0\0\0\0\0"),
                                                    std::nullopt}),
                         ByLabel());

// ---------------------------------------------------------------------------------------------
// Damaged or hostile stego files

struct DamageCase {
    const char* label;
    std::size_t fileSize;
    std::string chars;
    std::uint8_t fill;  // 0: random picture bytes
};

class DamagedStego : public testing::TestWithParam<DamageCase> {};

// A damaged file has to fail with one of the engine's own errors, leave no output and stay as it
// was.
TEST_P(DamagedStego, IsRefusedAndNothingIsWritten)
{
    const DamageCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("stego.bmp");
    const Bytes file = MarkedFile(c.fileSize, c.chars, c.fill);
    writeBytes(path, file);
    TStego s;
    // Both switches are set so that a mistake would show: the stego file would vanish if the run
    // went on to a deletion, and an existing output could not be the reason for the refusal.
    s.StegoFile.Del = true;
    s.ReplaceOutput = true;
    EXPECT_THROW(Extract(s, path, dir.file("out.txt")), zef::Error);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"stego.bmp"});
    EXPECT_EQ(readBytes(path), file);
}

// At 822 bytes there are 372 bytes after offset 450. Size 47 needs 376 of them at easy, and at
// medium its step is 372 / 47 = 7, less than a group of eight. Size 7 at hard puts everything into
// the last block, at 450 + 117 * 3 = 801, which would end at 857. The name of 40 characters makes
// a header of 54, reaching offset 491 and so into the data area.
INSTANTIATE_TEST_SUITE_P(Stego, DamagedStego,
                         testing::Values(DamageCase{"garbage_header", 1000, "", 0xFF},
                                         DamageCase{"password_length_past_the_end", 300, "ec99", 0},
                                         DamageCase{"name_past_the_end", 200,
                                                    S("ec0\0"
                                                      "80"),
                                                    0},
                                         DamageCase{"header_into_the_data_area", 2000,
                                                    S("ec0\0"
                                                      "40") +
                                                        std::string(40, 'n') + S("1\0\0\0\0\0\0\0"),
                                                    0},
                                         DamageCase{"file_ends_inside_the_header", 100,
                                                    S("ec0\0"
                                                      "1\0n"
                                                      "5"),
                                                    0},
                                         DamageCase{"size_not_a_number", 822,
                                                    S("ec0\0"
                                                      "0\0"
                                                      "12a4\0\0\0\0"),
                                                    0},
                                         DamageCase{"size_zero_at_medium", 822,
                                                    S("mc0\0"
                                                      "0\0"
                                                      "0\0\0\0\0\0\0\0"),
                                                    0},
                                         DamageCase{"size_zero_at_hard", 822,
                                                    S("hc0\0"
                                                      "0\0"
                                                      "0\0\0\0\0\0\0\0"),
                                                    0},
                                         DamageCase{"size_larger_than_the_file_at_hard", 822,
                                                    S("hc0\0"
                                                      "0\0"
                                                      "5000\0\0\0\0"),
                                                    0},
                                         DamageCase{"size_past_the_end_at_easy", 822,
                                                    S("ec0\0"
                                                      "0\0"
                                                      "47\0\0\0\0\0\0"),
                                                    0},
                                         DamageCase{"overlapping_carriers_at_medium", 822,
                                                    S("mc0\0"
                                                      "0\0"
                                                      "47\0\0\0\0\0\0"),
                                                    0},
                                         DamageCase{"last_block_past_the_end_at_hard", 822,
                                                    S("hc0\0"
                                                      "0\0"
                                                      "7\0\0\0\0\0\0\0"),
                                                    0},
                                         DamageCase{"unknown_level", 822,
                                                    S("xc0\0"
                                                      "0\0"
                                                      "1\0\0\0\0\0\0\0"),
                                                    0},
                                         DamageCase{"shorter_than_ten_bytes", 9, "", 0},
                                         DamageCase{"empty_file", 0, "", 0}),
                         ByLabel());

TEST(StegoMarker, OnlyBytesSixToNineCount)
{
    TempDir dir;
    const std::string path = dir.file("x");
    TStego s;
    s.StegoFile.Path = path;
    writeBytes(path, makeBmp(4, 4));
    EXPECT_FALSE(s.IsStego());
    // Ten bytes are the least that contain the marker. The rest is zero, so the test also shows
    // that nothing else about a picture is examined.
    Bytes marked(10, 0);
    std::copy_n("STEG", 4, marked.begin() + 6);
    writeBytes(path, marked);
    EXPECT_TRUE(s.IsStego());
    // The marker is compared with regard to case: "STEg" does not count. One object is asked three
    // times, so IsStego has to look at the file anew on each call.
    marked[9] = 'g';
    writeBytes(path, marked);
    EXPECT_FALSE(s.IsStego());
}

// ---------------------------------------------------------------------------------------------
// Names

class ShortNames : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// The expected names follow from cutting the folder at either kind of slash, removing four
// characters from the first dot on, and keeping at most 24. So "my.picture.bmp" loses ".pic" and
// becomes "myture.bmp", and "name.html" keeps its last letter. A dot in a folder name has no
// effect, and characters are counted, not UTF-8 bytes.
TEST_P(ShortNames, FollowTheFourSteps)
{
    EXPECT_EQ(TStego::ShortName(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Stego, ShortNames,
    testing::Values(std::pair{"C:\\Docs\\letter.txt", "letter"}, std::pair{"C:\\dir\\x.bmp", "x"},
                    std::pair{"/home/u/x.bmp", "x"}, std::pair{"notes", "notes"},
                    std::pair{"C:\\x\\my.picture.bmp", "myture.bmp"},
                    std::pair{"C:\\x\\name.html", "namel"}, std::pair{"C:\\a/b\\c.d", "c"},
                    std::pair{"/home/u.v/file", "file"}, std::pair{"/x/.txt", ""},
                    std::pair{"/x/abcdefghijklmnopqrstuvwxyz0123.txt", "abcdefghijklmnopqrstuvwx"},
                    std::pair{"/дом/Отчёт_за_первый_квартал_года.txt", "Отчёт_за_первый_квартал_"},
                    std::pair{"/d/а.бвгд", "ад"}));

class SafeNames : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// The name comes out of a stego file, so it may contain anything. Slashes, control characters, a
// leading dot and pairs of dots are dropped, and a name with nothing left becomes "файл".
TEST_P(SafeNames, CannotLeaveTheFolder)
{
    EXPECT_EQ(stego::SafeFileName(GetParam().first), GetParam().second);
}

// The case with a control character between two dots depends on the order of removal: once the
// character is gone the dots form a pair, which must still be dropped. The one with ". .x" shows
// that a dot after a blank may stay.
INSTANTIATE_TEST_SUITE_P(Stego, SafeNames,
                         testing::Values(std::pair{"letter", "letter"}, std::pair{"Отчёт", "Отчёт"},
                                         std::pair{"../../etc/passwd", "etcpasswd"},
                                         std::pair{"..\\..\\boot", "boot"}, std::pair{"/", "файл"},
                                         std::pair{"..", "файл"}, std::pair{"....", "файл"},
                                         std::pair{".bashrc", "bashrc"}, std::pair{". .x", " .x"},
                                         std::pair{"a..b", "ab"}, std::pair{".\x01.", "файл"},
                                         std::pair{S("a\x1b[2Jb\x7f\n\0c"), std::string("a[2Jbc")},
                                         std::pair{"", "файл"}));

// ---------------------------------------------------------------------------------------------
// CheckFiles

struct CheckCase {
    const char* label;
    // Stored straight into the object in place of a measured size, so a container of two billion
    // bytes can be tested with a file of ten.
    std::int64_t containerSize;
    char level;
    std::int64_t n;
    char alg;
    std::string pass;
    // Expected in refused cases too, because CheckFiles fills in Capacity either way.
    std::int64_t capacity;
    const char* refusal;  // part of the reason; nullptr when the hiding may go on
    bool containerMissing = false;
    std::string name = "notes";
};

class CheckFilesTable : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckFilesTable, DecidesBeforeAnythingIsWritten)
{
    const CheckCase& c = GetParam();
    TempDir dir;
    TStego s;
    s.Container.Path = dir.file("c.bmp");
    if (!c.containerMissing)
        writeBytes(s.Container.Path, Bytes(10, 0));  // CheckFiles goes by the measured size
    s.Container.Size = c.containerSize;
    s.Hidden.Size = c.n;
    s.Hidden.Name = c.name;
    s.Level = c.level;
    s.Alg = c.alg;
    s.Pass = c.pass;
    // PrepareMake is not called: the fields set above are all that this check is given.
    const bool refused = s.CheckFiles();
    EXPECT_EQ(s.Capacity, c.capacity);
    EXPECT_EQ(refused, c.refusal != nullptr);
    EXPECT_EQ(s.Error, refused);
    if (c.refusal) {
        EXPECT_NE(s.ErrorText.find(c.refusal), std::string::npos) << s.ErrorText;
    }
}

// The capacities equal (size - 386) / 8, cut towards zero: 1000 gives 76 and 300 gives -10.
// Carriers start at 450, though, so the layout check is stricter: 76 bytes at easy would end at
// 1058. At hard, 65 bytes end exactly at 450 + 15 * 34 + 40 = 1000, and 66 would end at 1008. The
// longest header has 14 + 10 + 24 = 48 characters and ends at 443, too far for 400 bytes.
INSTANTIATE_TEST_SUITE_P(
    Stego, CheckFilesTable,
    testing::Values(
        CheckCase{"fits_easy", 1000, 'e', 68, 'w', "", 76, nullptr},
        CheckCase{"capacity_rule_passes_but_layout_cannot", 1000, 'e', 76, 'w', "", 76,
                  "конец файла"},
        CheckCase{"over_capacity", 1000, 'e', 77, 'w', "", 76, "место для 76 байт"},
        CheckCase{"overlap_at_medium", 1000, 'm', 69, 'w', "", 76, "друг на друга"},
        CheckCase{"fits_hard", 1000, 'h', 65, 'w', "", 76, nullptr},
        CheckCase{"last_block_past_the_end_at_hard", 1000, 'h', 66, 'w', "", 76, "конец файла"},
        CheckCase{"overlap_at_hard", 1000, 'h', 75, 'w', "", 76, "друг на друга"},
        CheckCase{"negative_capacity", 300, 'e', 0, 'w', "", -10, "слишком мал"},
        CheckCase{"capacity_zero_admits_an_empty_file", 386, 'e', 0, 'w', "", 0, nullptr},
        CheckCase{"capacity_zero_refuses_one_byte", 386, 'e', 1, 'w', "", 0, "место для 0 байт"},
        CheckCase{"empty_file_at_medium", 1000, 'm', 0, 'w', "", 76, "«Средне»"},
        CheckCase{"empty_file_at_hard", 1000, 'h', 0, 'w', "", 76, "«Сложно»"},
        CheckCase{"missing_container", 1000, 'e', 1, 'w', "", 76, "не найден", true},
        CheckCase{"largest_size", 2'000'000'000, 'e', 99'999'999, 'w', "", 249'999'951, nullptr},
        CheckCase{"size_field_overflow", 2'000'000'000, 'e', 100'000'000, 'w', "", 249'999'951,
                  "слишком велик"},
        // The header records an empty password; the ciphers that need one refuse it as they
        // start, and a run's plan before that.
        CheckCase{"caesar_without_password", 1000, 'e', 1, 'c', "", 76, nullptr},
        CheckCase{"vigenere_without_password", 1000, 'e', 1, 'v', "", 76, nullptr},
        CheckCase{"wave_without_password", 1000, 'e', 1, 'w', "", 76, nullptr},
        CheckCase{"ten_characters", 1000, 'e', 1, 'c', "пароль1234", 76, nullptr},
        CheckCase{"eleven_characters", 1000, 'e', 1, 'n', "12345678901", 76,
                  "Длина пароля более 10 символов"},
        CheckCase{"character_outside_windows_1251", 1000, 'e', 1, 'v', "ключ✓", 76, "Windows-1251"},
        CheckCase{"header_does_not_fit", 400, 'e', 0, 'w', "0123456789", 1, "заголовок", false,
                  "abcdefghijklmnopqrstuvwx"},
        CheckCase{"unknown_level", 1000, 'x', 1, 'w', "", 76, "Неизвестный уровень"}),
    ByLabel());

// Ten bytes would fit into 1000, so the true result comes from the earlier error alone, and its
// text must not be replaced either.
TEST(StegoCheckFiles, NeverClearsAnErrorAlreadySet)
{
    TempDir dir;
    TStego s;
    s.Container.Path = dir.file("c.bmp");
    writeBytes(s.Container.Path, Bytes(1000, 0));
    s.Container.Size = 1000;
    s.Hidden.Size = 10;
    s.Error = true;
    s.ErrorText = "earlier";
    EXPECT_TRUE(s.CheckFiles());
    EXPECT_TRUE(s.Error);
    EXPECT_EQ(s.ErrorText, "earlier");
}

// ---------------------------------------------------------------------------------------------
// Layouts

TEST(StegoLayouts, RefusalAgreesWithThePositions)
{
    std::vector<long long> sizes;
    // Starts below 450 so that pictures without a data area are covered as well.
    for (long long s = 440; s <= 1300; ++s)
        sizes.push_back(s);
    for (long long s : {4096LL, 9270LL, 65543LL})
        sizes.push_back(s);
    for (long long s : sizes)
        for (int layout = 1; layout <= 3; ++layout)
            for (long long n = 0; n <= (s - 440) / 8 + 2; ++n)
                ASSERT_EQ(!stego::LayoutRefusal(static_cast<std::uint8_t>(layout), s, n),
                          RefAdmits(layout, s, n))
                    << "layout " << layout << " S " << s << " n " << n;
}

// Compares with the reference's downward scan. Sizes from 400 on include pictures that admit no
// byte at all, for which both sides must say 0.
TEST(StegoLayouts, CapacityIsTheLargestAdmittedSize)
{
    std::vector<long long> sizes;
    for (long long s = 400; s <= 3000; ++s)
        sizes.push_back(s);
    for (long long s : {9270LL, 65543LL, 270054LL})
        sizes.push_back(s);
    for (long long s : sizes)
        for (int layout = 1; layout <= 3; ++layout)
            ASSERT_EQ(stego::LayoutCapacity(static_cast<std::uint8_t>(layout), s),
                      RefLargest(layout, s))
                << "layout " << layout << " S " << s;
}

TEST(StegoLayouts, CapacityInLargePicturesStaysInTheSizeField)
{
    for (long long s : {200LL << 20, 900'000'001LL, 2'000'000'000LL}) {
        const std::int64_t cap = stego::LayoutCapacity(3, s);
        EXPECT_LE(cap, stego::MaxHiddenSize);
        EXPECT_FALSE(stego::LayoutRefusal(3, s, cap)) << s;
        // Admitted sizes at hard are not contiguous, so one refused size above cap would not show
        // that cap is the largest. The test tries up to 20000 of them, and none when cap already
        // equals MaxHiddenSize.
        for (long long n = cap + 1; n <= std::min<long long>(stego::MaxHiddenSize, cap + 20000);
             ++n)
            ASSERT_TRUE(stego::LayoutRefusal(3, s, n)) << s << " " << n;
    }
}

// Offsets of carriers: `count` stretches of `length` bytes, `stride` apart from `first`.
struct Stretches {
    // With a count of 1 the stride has no effect, so the tables give 0 there.
    long long first, stride, count, length;
};

struct PlacementCase {
    const char* label;
    char level;
    std::size_t n;
    std::vector<Stretches> carriers;
};

class Placement822 : public testing::TestWithParam<PlacementCase> {};

// Derives the set of changed offsets from the files and compares it with the table, so both a
// missing carrier and a stray change fail.
TEST_P(Placement822, ChangesExactlyTheCarriers)
{
    const PlacementCase& c = GetParam();
    const Bytes picture = EvenPicture(16, 16);
    ASSERT_EQ(picture.size(), 822u);
    Files3 f(picture, Bytes(c.n, 0xFF));
    TStego s;
    // The secret consists of 0xFF bytes, whose bits are all 1, and the picture's lowest bits are 0
    // from 450 on. Each carrier therefore changes, and none can be missed because its bit already
    // matched.
    Hide(s, f, c.level);
    const Bytes stego = readBytes(f.stego);
    std::set<long long> expected, changed;
    for (const Stretches& st : c.carriers)
        for (long long k = 0; k < st.count; ++k)
            for (long long i = 0; i < st.length; ++i)
                expected.insert(st.first + k * st.stride + i);
    for (std::size_t i = 450; i < stego.size(); ++i)
        if (stego[i] != picture[i])
            changed.insert(static_cast<long long>(i));
    EXPECT_EQ(changed, expected);
    TStego back;
    Extract(back, f.stego, f.output);
    EXPECT_EQ(readBytes(f.output), Bytes(c.n, 0xFF));
}

// With 372 bytes after offset 450, medium puts 40 bytes 372 / 40 = 9 apart. Hard makes 822 / 40 =
// 20 blocks of two bytes, 372 / 21 = 17 apart. Eight bytes at hard give 102 empty blocks and a
// last one at 450 + 102 * 3 = 756. A single byte has a block distance of 372 / 823 = 0 and so
// starts at 450.
INSTANTIATE_TEST_SUITE_P(
    Stego, Placement822,
    testing::Values(PlacementCase{"easy_40", 'e', 40, {{450, 0, 1, 320}}},
                    PlacementCase{"medium_40", 'm', 40, {{450, 9, 40, 8}}},
                    PlacementCase{"hard_40", 'h', 40, {{450, 17, 20, 16}}},
                    PlacementCase{"hard_8_all_in_the_last_block", 'h', 8, {{756, 0, 1, 64}}},
                    PlacementCase{"hard_41", 'h', 41, {{450, 17, 20, 16}, {790, 0, 1, 8}}},
                    PlacementCase{"medium_1", 'm', 1, {{450, 0, 1, 8}}},
                    PlacementCase{"hard_1", 'h', 1, {{450, 0, 1, 8}}},
                    PlacementCase{"easy_46", 'e', 46, {{450, 0, 1, 368}}}),
    ByLabel());

struct RefusedCase {
    const char* label;
    char level;
    std::size_t n;
};

class Refused822 : public testing::TestWithParam<RefusedCase> {};

// Through CheckFiles, and with CheckFiles skipped: the embedding refuses on its own.
TEST_P(Refused822, LeavesNoOutputAndTheOldFileUnchanged)
{
    const RefusedCase& c = GetParam();
    Files3 f(makeBmp(16, 16), randomBytes(c.n, 3));
    const Bytes old = {'o', 'l', 'd'};
    writeBytes(f.stego, old);
    const auto before = listDir(f.dir.path());
    {
        TStego s;
        // Replacing is allowed, so the refusal can only concern the size and not the file already
        // lying at the output path.
        s.ReplaceOutput = true;
        EXPECT_THROW(Hide(s, f, c.level), zef::Refusal);
    }
    {
        TStego s;
        s.ReplaceOutput = true;
        // Finish is called after the failed embedding with both deletions requested, and the
        // unchanged folder listing shows that it carries out neither.
        s.Hidden.Del = s.Container.Del = true;
        StartMake(s, f, c.level);
        s.CopyContainer();
        s.WriteHeader();
        EXPECT_THROW(s.HideFile(stego::LayoutOf(c.level)), zef::Refusal);
        s.Finish("make", f.hidden);
    }
    EXPECT_EQ(listDir(f.dir.path()), before);
    EXPECT_EQ(readBytes(f.stego), old);
}

// 49 bytes at hard make 822 / 49 = 16 blocks of three bytes, which need 24 carriers each but start
// only 372 / 17 = 21 apart.
INSTANTIATE_TEST_SUITE_P(Stego, Refused822,
                         testing::Values(RefusedCase{"easy_47_past_the_end", 'e', 47},
                                         RefusedCase{"medium_47_overlap", 'm', 47},
                                         RefusedCase{"hard_7_last_block_past_the_end", 'h', 7},
                                         RefusedCase{"hard_49_overlap", 'h', 49},
                                         RefusedCase{"medium_empty", 'm', 0},
                                         RefusedCase{"hard_empty", 'h', 0}),
                         ByLabel());

// ---------------------------------------------------------------------------------------------
// Whole hidings against the plain reference

struct PictureCase {
    int width, height;
};

class RoundTrip : public testing::TestWithParam<std::tuple<char, PictureCase>> {};

// Hides, compares the whole file with the reference and extracts again. The ASSERT macros return
// from this function only, so a test that calls it in a loop goes on to the next size.
void CheckHiding(const Bytes& picture, const Bytes& secret, char level)
{
    Files3 f(picture, secret);
    TStego s;
    // Alg is only recorded in the header here. No cipher stream is passed to PrepareMake, so the
    // secret lies in the picture unchanged and the reference can be given the plain bytes.
    s.Alg = 'v';
    s.Pass = "ключ";
    s.Hidden.Name = "hidden";
    Hide(s, f, level);
    const Bytes stego = readBytes(f.stego);
    // The reference gets the password as Windows-1251 bytes, the form in which it is carried,
    // while the engine was given UTF-8.
    ASSERT_TRUE(stego == RefStego(picture, secret, level, 'v', "\xEA\xEB\xFE\xF7", "hidden"))
        << "level " << level << " n " << secret.size() << " S " << picture.size();
    TStego back;
    Extract(back, f.stego, f.output);
    EXPECT_EQ(back.Pass, "ключ");
    ASSERT_TRUE(readBytes(f.output) == secret) << "level " << level << " n " << secret.size();
}

TEST_P(RoundTrip, RandomSizesAndTheLimitMatchTheReference)
{
    const auto [level, pic] = GetParam();
    const Bytes picture = makeBmp(pic.width, pic.height, static_cast<std::uint32_t>(pic.width));
    const int layout = stego::LayoutOf(level);
    const long long s = static_cast<long long>(picture.size());
    const long long limit = RefLargest(layout, s);
    // The seed depends on the picture size and layout alone, so a failing size comes back on the
    // next run with the same library.
    std::mt19937 gen(static_cast<std::uint32_t>(s + layout));
    std::vector<long long> sizes = {1, limit};
    // Drawn sizes are kept only if the layout admits them, since hard has refused sizes below its
    // limit. The loop ends because 1 and the limit are always admitted for these pictures.
    while (sizes.size() < 5) {
        const long long n = std::uniform_int_distribution<long long>(1, limit)(gen);
        if (RefAdmits(layout, s, n))
            sizes.push_back(n);
    }
    for (long long n : sizes)
        CheckHiding(picture,
                    randomBytes(static_cast<std::size_t>(n), static_cast<std::uint32_t>(n)), level);
    // One past the limit is refused, at every layout, and a file at the output's name stays.
    Files3 f(picture, Bytes(static_cast<std::size_t>(limit + 1), 1));
    const Bytes old = {'o', 'l', 'd'};
    writeBytes(f.stego, old);
    TStego s2;
    // Without this the existing file would itself cause a Refusal, and the test would pass without
    // looking at the size.
    s2.ReplaceOutput = true;
    EXPECT_THROW(Hide(s2, f, level), zef::Refusal);
    EXPECT_EQ(readBytes(f.stego), old);
    EXPECT_EQ(listDir(f.dir.path()),
              (std::vector<std::string>{"container.bmp", "hidden.txt", "stego.bmp"}));
}

// The two larger pictures, 270054 and 1008054 bytes, are longer than one 256 KiB window, so the
// engine needs several windows for them.
INSTANTIATE_TEST_SUITE_P(Stego, RoundTrip,
                         testing::Combine(testing::Values('e', 'm', 'h'),
                                          testing::Values(PictureCase{16, 16}, PictureCase{37, 23},
                                                          PictureCase{300, 300},
                                                          PictureCase{600, 560})));

// Just the marker and the header change here, and extraction must still produce a file, an empty
// one. Easy is the one level that admits this size.
TEST(StegoRoundTrip, EmptyFileAtEasy)
{
    CheckHiding(makeBmp(16, 16), Bytes{}, 'e');
}

// ---------------------------------------------------------------------------------------------
// Pictures larger than the engine's 256 KiB window: carriers that a window edge splits, stretches
// the kernel copies, windows cut short after their last carrier, the last carrier at the file's
// last byte, and a picture exactly one window long.

struct EdgeCase {
    const char* label;
    char level;
    long long s;
    long long n;  // 0 with a level other than 'e': the largest size the level admits
};

class WindowEdges : public testing::TestWithParam<EdgeCase> {};

// The container is random bytes without a picture header, as the marker and header are written at
// fixed offsets whatever lies around them.
TEST_P(WindowEdges, MatchTheReference)
{
    const EdgeCase& c = GetParam();
    const long long n =
        c.n > 0 || c.level == 'e' ? c.n : stego::LayoutCapacity(stego::LayoutOf(c.level), c.s);
    CheckHiding(randomBytes(static_cast<std::size_t>(c.s), static_cast<std::uint32_t>(c.s)),
                randomBytes(static_cast<std::size_t>(n), static_cast<std::uint32_t>(n + 5)),
                c.level);
}

constexpr long long Window = 256 << 10;
constexpr long long MiB = 1 << 20;  // the fourth window edge

// A window of 262144 bytes holds (262144 - 450) / 8 = 32711 whole bytes at easy, and four windows
// hold 131015; both leave six bytes unused. With 450 + 8 * 200000 bytes the medium step is exactly
// 8, so easy and medium both end on the last byte.
INSTANTIATE_TEST_SUITE_P(
    Stego, WindowEdges,
    testing::Values(
        // Byte 32711's carriers run from 2^18 - 6 to 2^18 + 1.
        EdgeCase{"easy_carriers_across_the_first_edge", 'e', 400'000, 40'001},
        // One byte every 9: byte 29077's carriers start 1 byte before 2^18.
        EdgeCase{"medium_carriers_across_the_first_edge", 'm', 360'450, 40'000},
        // Nine blocks of 34444 bytes 299955 apart: block 0 runs from 450 to 276001, and byte
        // 32711 of it from 2^18 - 6.
        EdgeCase{"hard_block_across_the_first_edge", 'h', 3'000'000, 310'000},
        // Byte 131015's carriers run from 2^20 - 6 to 2^20 + 1.
        EdgeCase{"easy_carriers_across_the_fourth_edge", 'e', 1'300'000, 140'000},
        // One byte every 9: byte 116458's carriers start 4 bytes before 2^20.
        EdgeCase{"medium_carriers_across_the_fourth_edge", 'm', 1'260'054, 139'956},
        // Blocks 192273 apart, 58945-byte gaps.
        EdgeCase{"hard_blocks_across_edges", 'h', 2'500'000, 200'000},
        // Blocks 96759 apart, gaps of 70095 bytes that the kernel copies.
        EdgeCase{"hard_blocks_with_copied_gaps", 'h', 3'000'000, 100'000},
        // One carrier group every 149977 bytes, each in a window of its own.
        EdgeCase{"medium_sparse_carriers", 'm', 3'000'000, 20},
        EdgeCase{"easy_last_carrier_at_the_last_byte", 'e', 450 + 8 * 200'000, 200'000},
        EdgeCase{"medium_last_carrier_at_the_last_byte", 'm', 450 + 8 * 200'000, 200'000},
        EdgeCase{"easy_empty_file_in_a_large_picture", 'e', 2'000'000, 0},
        EdgeCase{"easy_exactly_one_window", 'e', Window, 32'711},
        EdgeCase{"medium_exactly_one_window", 'm', Window, 0},
        EdgeCase{"hard_exactly_one_window", 'h', Window, 0},
        EdgeCase{"hard_one_window_and_a_byte", 'h', Window + 1, 0},
        EdgeCase{"easy_exactly_four_windows", 'e', MiB, 131'015},
        EdgeCase{"medium_exactly_four_windows", 'm', MiB, 0},
        // A small file's carriers are written over a whole copy of the picture, a larger one's
        // into the copy as it is cut: sizes on either side of the share where the way changes.
        EdgeCase{"easy_written_over_the_copy", 'e', 3'000'000, 45'000},
        EdgeCase{"easy_written_as_the_copy_is_cut", 'e', 3'000'000, 47'000},
        EdgeCase{"medium_written_over_the_copy", 'm', 3'000'000, 80},
        EdgeCase{"medium_written_as_the_copy_is_cut", 'm', 3'000'000, 100}),
    ByLabel());

// ---------------------------------------------------------------------------------------------
// The cipher inside the pass

// Hides with the cipher enciphering inside the pass, then takes the bytes out as they lie in the
// picture: they must be the file the cipher writes on its own, and the extraction with the cipher
// inside its pass gives the plain file back.
TEST(StegoCipher, InsideThePassHidesWhatTheFileCipherWrites)
{
    const Bytes picture = randomBytes(1'500'000, 21);
    const Bytes plain = randomBytes(150'000, 22);
    for (const TCode::Cipher cipher : {TCode::Cipher::Wave, TCode::Cipher::Caesar,
                                       TCode::Cipher::Vigenere, TCode::Cipher::Empty}) {
        SCOPED_TRACE(static_cast<int>(cipher));
        for (const char level : {'e', 'm', 'h'}) {
            Files3 f(picture, plain);
            TCode code;
            code.Pass = "ключ";
            TStego s;
            s.Hidden.Path = f.hidden;
            s.Hidden.Name = "hidden";
            s.Container.Path = f.container;
            s.StegoFile.Path = f.stego;
            s.Level = level;
            s.Pass = "ключ";
            // The size in the header must be that of the enciphered bytes, so PrepareMake is given
            // the stream before CheckFiles and WriteHeader use Hidden.Size, as the next check
            // confirms.
            s.PrepareMake(code.Stream(cipher, true));
            ASSERT_EQ(s.Hidden.Size, TCode::EncodedSize(cipher, 150'000));
            ASSERT_FALSE(s.CheckFiles());
            s.CopyContainer();
            s.WriteHeader();
            s.HideFile(stego::LayoutOf(level));
            s.Finish("make", f.hidden);

            // The bytes as hidden, without a cipher, deciphered by the file cipher.
            TStego raw;
            // Extract uses no cipher, so "raw" receives the bytes as they were hidden. If the file
            // cipher turns them back into the plain file, the pass wrote what that cipher can
            // read.
            Extract(raw, f.stego, f.dir.file("raw"));
            code.InName = f.dir.file("raw");
            code.OutName = f.dir.file("plain");
            code.Prepare();
            code.Run(cipher, false);
            EXPECT_TRUE(readBytes(f.dir.file("plain")) == plain) << level;

            TStego back;
            back.StegoFile.Path = f.stego;
            back.ReadHeader();
            back.Hidden.Path = f.output;
            // The same cipher and password, now in the deciphering direction, go into the
            // extraction pass; the output must match without a file in between.
            back.PrepareOpen(code.Stream(cipher, false));
            back.ExtractFile(stego::LayoutOf(level));
            back.Finish("open");
            EXPECT_TRUE(readBytes(f.output) == plain) << level;
        }
    }
}

// A single byte was hidden without a cipher and is then opened as Wave with no password set. The
// macro encloses both creating the stream and PrepareOpen, and by the end of it no output file may
// exist.
TEST(StegoCipher, AWaveFileWithoutItsKeyIsRefusedBeforeAnyOutput)
{
    Files3 f(makeBmp(16, 16), Bytes{'x'});
    TStego s;
    Hide(s, f, 'e');
    TStego back;
    back.StegoFile.Path = f.stego;
    back.ReadHeader();
    back.Hidden.Path = f.output;
    TCode code;
    EXPECT_THROW(back.PrepareOpen(code.Stream(TCode::Cipher::Wave, false)), zef::Refusal);
    EXPECT_FALSE(fs::exists(f.output));
}

// ---------------------------------------------------------------------------------------------
// Progress

TEST(StegoProgress, CountsPictureAndHiddenBytesInBatches)
{
    for (char level : {'e', 'm', 'h'}) {
        Files3 f(makeBmp(300, 300), randomBytes(20000));
        std::int64_t total = 0;
        int calls = 0;
        const zef::Progress progress = [&](std::int64_t by) {
            total += by;
            ++calls;
        };
        TStego s;
        Hide(s, f, level, progress);
        // 300 rows of 900 bytes and 54 header bytes make 270054. Hiding reports each picture byte
        // and each hidden byte once, whichever layout is used.
        EXPECT_EQ(total, 270054 + 20000) << level;
        // Bounds the number of callbacks, so reporting byte by byte or row by row would fail here.
        EXPECT_LE(calls, 8) << level;

        total = 0;
        calls = 0;
        TStego back;
        Extract(back, f.stego, f.output, progress);
        // Extraction reports hidden bytes only, not the picture it reads through.
        EXPECT_EQ(total, 20000) << level;
        EXPECT_LE(calls, 4) << level;
    }
}

// ---------------------------------------------------------------------------------------------
// Files: same file, existing outputs, read-only inputs, deletions, failures

struct SameFileCase {
    const char* label;
    bool extraction;
    bool againstHidden;  // hiding: the output is the file to hide rather than the container
    int spelling;        // 0 same text, 1 "./" inside, 2 symbolic link, 3 hard link
};

class SameFile : public testing::TestWithParam<SameFileCase> {};

// Whether two paths name the same file must be decided by the file itself, as the spellings
// include links and a "./" that comparing text would miss.
TEST_P(SameFile, IsRefusedBeforeAnythingIsWritten)
{
    const SameFileCase& c = GetParam();
    Files3 f(makeBmp(16, 16), randomBytes(10));
    TStego s;
    // Replacing and all deletions are switched on: the refusal then cannot come from an existing
    // output, and a Finish that acted after it would visibly remove an input.
    s.ReplaceOutput = true;
    s.Hidden.Del = s.Container.Del = s.StegoFile.Del = true;
    std::string input = c.againstHidden ? f.hidden : f.container;
    if (c.extraction) {
        TStego maker;
        Hide(maker, f, 'e');
        input = f.stego;
    }
    const Bytes original = readBytes(input);
    std::string output = input;
    if (c.spelling == 1)
        output = (f.dir.path() / "." / fs::path(input).filename()).string();
    // The assignment inside the call also makes output the path of the new link, which the engine
    // is then given as its target.
    if (c.spelling == 2)
        fs::create_symlink(input, output = f.dir.file("link"));
    if (c.spelling == 3)
        fs::create_hard_link(input, output = f.dir.file("hard"));
    // Taken after the links are made, so they belong to the expected listing.
    const auto before = listDir(f.dir.path());
    if (c.extraction) {
        s.StegoFile.Path = input;
        s.ReadHeader();
        s.Hidden.Path = output;
        EXPECT_THROW(s.PrepareOpen(), zef::Refusal);
        s.Finish("open");
    } else {
        s.Hidden.Path = f.hidden;
        s.Container.Path = f.container;
        s.StegoFile.Path = output;
        EXPECT_THROW(s.PrepareMake(), zef::Refusal);
        s.Finish("make", f.hidden);
    }
    EXPECT_EQ(listDir(f.dir.path()), before);
    EXPECT_EQ(readBytes(input), original);
}

INSTANTIATE_TEST_SUITE_P(Stego, SameFile,
                         testing::Values(SameFileCase{"container_same_text", false, false, 0},
                                         SameFileCase{"container_other_spelling", false, false, 1},
                                         SameFileCase{"container_symlink", false, false, 2},
                                         SameFileCase{"container_hard_link", false, false, 3},
                                         SameFileCase{"hidden_same_text", false, true, 0},
                                         SameFileCase{"hidden_symlink", false, true, 2},
                                         SameFileCase{"stego_same_text", true, false, 0},
                                         SameFileCase{"stego_other_spelling", true, false, 1},
                                         SameFileCase{"stego_hard_link", true, false, 3}),
                         ByLabel());

// The same object is used again after its refusal, both for hiding and for extraction, so a
// refused run must leave it usable. The final listing also shows that no temporary file remains.
TEST(StegoFiles, ExistingOutputIsKeptUnlessReplacingIsAllowed)
{
    Files3 f(makeBmp(16, 16), randomBytes(10));
    const Bytes old = {'o', 'l', 'd'};
    writeBytes(f.stego, old);
    TStego s;
    EXPECT_THROW(Hide(s, f, 'e'), zef::Refusal);
    EXPECT_EQ(readBytes(f.stego), old);

    s.ReplaceOutput = true;
    Hide(s, f, 'e');
    EXPECT_NE(readBytes(f.stego), old);

    writeBytes(f.output, old);
    TStego back;
    EXPECT_THROW(Extract(back, f.stego, f.output), zef::Refusal);
    EXPECT_EQ(readBytes(f.output), old);
    back.ReplaceOutput = true;
    Extract(back, f.stego, f.output);
    EXPECT_EQ(readBytes(f.output), readBytes(f.hidden));
    EXPECT_EQ(listDir(f.dir.path()),
              (std::vector<std::string>{"container.bmp", "hidden.txt", "out.txt", "stego.bmp"}));
}

// The inputs need no write permission, and the container's content stays the same because the
// carriers go into the copy.
TEST(StegoFiles, ReadOnlyInputsCanBeHidden)
{
    const Bytes picture = makeBmp(40, 40);
    const Bytes secret = randomBytes(300);
    Files3 f(picture, secret);
    fs::permissions(f.container, fs::perms::owner_read | fs::perms::group_read);
    fs::permissions(f.hidden, fs::perms::owner_read);
    TStego s;
    Hide(s, f, 'h');
    TStego back;
    Extract(back, f.stego, f.output);
    EXPECT_EQ(readBytes(f.output), secret);
    EXPECT_EQ(readBytes(f.container), picture);
}

struct AttributeCase {
    const char* container;
    const char* chosen;
    fs::perms before;
};

// The container and the file the user chose keep their permissions through a hiding.
TEST(StegoFiles, HidingLeavesTheInputsPermissionsAlone)
{
    using P = fs::perms;
    const AttributeCase cases[] = {
        {"plain.bmp", "plain.txt", P::owner_read | P::group_read},
        {".hidden.bmp", ".hidden.txt", P::owner_read},
        {"writable.bmp", "writable.txt", P::owner_read | P::owner_write},
    };
    for (const AttributeCase& c : cases) {
        Files3 f(makeBmp(16, 16), randomBytes(5));
        const std::string container = f.dir.file(c.container);
        const std::string chosen = f.dir.file(c.chosen);
        fs::rename(f.container, container);
        // StartMake takes the container path from f, so it has to follow the rename.
        f.container = container;
        writeBytes(chosen, {'t'});
        fs::permissions(container, c.before);
        fs::permissions(chosen, c.before);
        TStego s;
        StartMake(s, f, 'e');
        ASSERT_FALSE(s.CheckFiles());
        s.CopyContainer();
        s.WriteHeader();
        s.HideFile(1);
        // Finish is told the file the user chose, which here is not the file that was hidden. Its
        // permissions are therefore checked separately from the container's.
        s.Finish("make", chosen);
        EXPECT_EQ(fs::status(container).permissions(), c.before) << c.container;
        EXPECT_EQ(fs::status(chosen).permissions(), c.before) << c.chosen;
    }
}

// Hidden.Del applies to the path handed to Finish and not to Hidden.Path: after the successful run
// chosen.txt and the container are gone, while hidden.txt remains.
TEST(StegoFiles, FinishDeletesWhatTheUserChoseOnlyAfterSuccess)
{
    Files3 f(makeBmp(16, 16), randomBytes(10));
    const std::string chosen = f.dir.file("chosen.txt");
    writeBytes(chosen, {'t'});
    auto run = [&](const std::string& target) {
        TStego s;
        s.Hidden.Del = s.Container.Del = true;
        s.Hidden.Path = f.hidden;  // the enciphered copy
        s.Container.Path = f.container;
        s.StegoFile.Path = target;
        s.PrepareMake();
        ASSERT_FALSE(s.CheckFiles());
        s.CopyContainer();
        s.WriteHeader();
        s.HideFile(1);
        s.Finish("make", chosen);
    };
    // The target folder does not exist, so the run fails with a file error and must keep both
    // files although their deletion was requested.
    EXPECT_THROW(run(f.dir.file("missing-folder/stego.bmp")), zef::FileError);
    EXPECT_EQ(listDir(f.dir.path()),
              (std::vector<std::string>{"chosen.txt", "container.bmp", "hidden.txt"}));
    run(f.stego);
    EXPECT_EQ(listDir(f.dir.path()), (std::vector<std::string>{"hidden.txt", "stego.bmp"}));
}

TEST(StegoFiles, FinishNeverDeletesTheNewStegoFile)
{
    Files3 f(makeBmp(16, 16), randomBytes(10));
    TStego s;
    s.ReplaceOutput = true;
    s.Hidden.Del = true;
    // The user saves the stego file over the very file that was hidden.
    StartMake(s, f, 'e');
    s.StegoFile.Path = f.dir.file("chosen.txt");
    writeBytes(s.StegoFile.Path, {'t'});
    // PrepareMake has already run inside StartMake for another target, so it runs again to take up
    // the changed path.
    s.PrepareMake();
    ASSERT_FALSE(s.CheckFiles());
    s.CopyContainer();
    s.WriteHeader();
    s.HideFile(1);
    // The path to delete and the new output are the same here. Finish has to keep it, and the size
    // of 822 bytes shows that it is the stego file and no longer the single byte.
    s.Finish("make", s.StegoFile.Path);
    EXPECT_EQ(readBytes(s.StegoFile.Path).size(), 822u);
}

TEST(StegoFiles, FinishOpenDeletesTheStegoFileItRead)
{
    Files3 f(makeBmp(16, 16), randomBytes(10));
    TStego maker;
    Hide(maker, f, 'm');
    const Bytes stego = readBytes(f.stego);

    TStego s;
    s.StegoFile.Del = true;
    Extract(s, f.stego, f.output);
    EXPECT_FALSE(fs::exists(f.stego));

    // When another file has taken the stego file's name meanwhile, that file stays.
    writeBytes(f.stego, stego);
    TStego t;
    t.StegoFile.Del = true;
    // The first extraction left a file at the output path, which would otherwise be refused.
    t.ReplaceOutput = true;
    t.StegoFile.Path = f.stego;
    t.ReadHeader();
    t.Hidden.Path = f.output;
    t.PrepareOpen();
    t.ExtractFile(2);
    writeBytes(f.dir.file("new"), {'n'});
    // Renaming puts a different file under the old name while the one that was read loses it.
    // Finish must therefore recognise the file it read and not go by the path alone.
    fs::rename(f.dir.file("new"), f.stego);
    t.Finish("open");
    EXPECT_EQ(readBytes(f.stego), Bytes{'n'});
}

TEST(StegoFiles, AFailureInsideThePassLeavesNothingBehind)
{
    Files3 f(makeBmp(300, 300), randomBytes(30000));
    const Bytes old = {'o', 'l', 'd'};
    writeBytes(f.stego, old);
    const auto before = listDir(f.dir.path());
    bool thrown = false;
    // Throws at the first report and is silent afterwards, which breaks the pass off in the
    // middle; setting thrown back to false arms it again for the extraction.
    const zef::Progress failOnce = [&](std::int64_t) {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("interrupted");
        }
    };
    TStego s;
    s.ReplaceOutput = true;
    s.Hidden.Del = s.Container.Del = true;
    EXPECT_THROW(Hide(s, f, 'm', failOnce), std::runtime_error);
    // Hide never reached its own Finish, so it is called here with both deletions requested. The
    // listing must still match the one taken before the run.
    s.Finish("make", f.hidden);
    EXPECT_EQ(listDir(f.dir.path()), before);
    EXPECT_EQ(readBytes(f.stego), old);

    // The object is usable again after the failure.
    s.Hidden.Del = s.Container.Del = false;
    Hide(s, f, 'm');
    thrown = false;
    TStego back;
    back.StegoFile.Del = true;
    EXPECT_THROW(Extract(back, f.stego, f.output, failOnce), std::runtime_error);
    back.Finish("open");
    EXPECT_EQ(listDir(f.dir.path()), before);
}

// A small file in a large picture: the picture is copied whole and the carriers written over the
// copy. A failure after the copy or after the carriers leaves nothing behind either.
TEST(StegoFiles, AFailureWhilePatchingTheCopyLeavesNothingBehind)
{
    Files3 f(randomBytes(3'000'000, 7), randomBytes(20));
    const Bytes old = {'o', 'l', 'd'};
    writeBytes(f.stego, old);
    const auto before = listDir(f.dir.path());
    // Failing at the second call requires that a second report is made, so the test also depends
    // on the copy and the carriers being reported separately.
    for (const int failingCall : {1, 2}) {
        SCOPED_TRACE(failingCall);
        int calls = 0;
        const zef::Progress failing = [&](std::int64_t) {
            if (++calls == failingCall)
                throw std::runtime_error("interrupted");
        };
        TStego s;
        s.ReplaceOutput = true;
        EXPECT_THROW(Hide(s, f, 'm', failing), std::runtime_error);
        // The folder is examined while s still exists and without a call to Finish, so the
        // cleaning up must happen as the exception leaves the engine.
        EXPECT_EQ(listDir(f.dir.path()), before);
        EXPECT_EQ(readBytes(f.stego), old);
    }
}

// 60 bytes exceed the capacity of (822 - 386) / 8 = 54, so the check refuses before there is any
// copy.
TEST(StegoFiles, ARefusedCheckCreatesNothing)
{
    Files3 f(makeBmp(16, 16), randomBytes(60));
    TStego s;
    s.Hidden.Del = s.Container.Del = true;
    StartMake(s, f, 'e');
    EXPECT_TRUE(s.CheckFiles());
    EXPECT_EQ(listDir(f.dir.path()), (std::vector<std::string>{"container.bmp", "hidden.txt"}));
    // Even a caller that goes on to Finish gets no output and loses no file.
    s.Finish("make", f.hidden);
    EXPECT_EQ(listDir(f.dir.path()), (std::vector<std::string>{"container.bmp", "hidden.txt"}));
}

TEST(StegoFiles, MissingInputIsAFileErrorNamingIt)
{
    Files3 f(makeBmp(16, 16), randomBytes(6));
    fs::remove(f.container);
    TStego s;
    try {
        StartMake(s, f, 'e');
        // FAIL returns from the test instead of throwing, so it cannot end up in the handler
        // below.
        FAIL() << "no error";
    } catch (const zef::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(f.container), std::string::npos) << e.what();
    }
}

}  // namespace
