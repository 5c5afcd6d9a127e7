/*
 * Pins down how text moves between UTF-8 and Windows-1251, and how UTF-8 is validated, measured,
 * walked and stripped of invisible characters. The tests share no state, so their order does not
 * matter. Malformed UTF-8 is written as hex escapes, since several of the functions have a defined
 * result for it.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

using namespace zef;

TEST(Text, RussianAlphabetRoundTripsThroughWindows1251)
{
    const std::string alphabet =
        "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№«»—";
    const auto bytes = toCp1251(alphabet);
    ASSERT_TRUE(bytes);
    // The code page gives each character one byte, so the byte count must equal the character
    // count.
    EXPECT_EQ(bytes->size(), utf8Length(alphabet));
    EXPECT_EQ(fromCp1251(*bytes), alphabet);
}

TEST(Text, KnownWindows1251Codes)
{
    EXPECT_EQ(toCp1251("Пароль"), std::string("\xCF\xE0\xF0\xEE\xEB\xFC"));
    EXPECT_EQ(toCp1251("Ёё"), std::string("\xA8\xB8"));
    EXPECT_EQ(toCp1251("abc"), std::string("abc"));
}

TEST(Text, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(toCp1251(fromCp1251(all)), all);
}

TEST(Text, CharactersOutsideTheCodePage)
{
    EXPECT_FALSE(toCp1251("日本"));
    // One question mark stands for the whole character, although 日 takes three bytes in UTF-8.
    EXPECT_EQ(toCp1251Lossy("a日b"), "a?b");
    EXPECT_EQ(toCp1251Lossy("a\xFF"
                            "b"),
              "a?b");  // an invalid byte is no character either
}

TEST(Text, Utf8Validation)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // C0 AF is an overlong form, ED A0 80 a surrogate, E0 80 a cut-off sequence, and F4 90 80 80
    // lies above U+10FFFF.
    for (const Case& c : {Case{"plain", true}, Case{"Привет", true}, Case{"\xC0\xAF", false},
                          Case{"\xED\xA0\x80", false}, Case{"\xE0\x80", false},
                          Case{"\xF4\x90\x80\x80", false}, Case{"\xF0\x9F\x98\x80", true}})
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    EXPECT_EQ(utf8Length("Привет!"), 7u);
    EXPECT_EQ(utf8Length("a\xFF"
                         "b"),
              3u);
    // Walking by characters stops at the end and takes a stray byte as one character.
    EXPECT_EQ(utf8Advance("Привет", 0, 2), 4u);
    // Each letter takes two bytes: from offset 4 four letters remain, so asking for ten stops at
    // 12.
    EXPECT_EQ(utf8Advance("Привет", 4, 10), 12u);
    EXPECT_EQ(utf8Advance("a\xFF\xD0\x9F", 0, 2), 2u);
    EXPECT_EQ(utf8Advance("a\xFF\xD0\x9F", 2, 1), 4u);
}

TEST(Text, DecodeTextFallsBackToWindows1251)
{
    EXPECT_EQ(decodeText("Справка"), "Справка");
    EXPECT_EQ(decodeText("\xEF\xBB\xBF"
                         "Справка"),
              "Справка");
    // D1 opens a two-byte sequence but EF cannot continue it, so the bytes are not UTF-8 and are
    // read as Windows-1251.
    EXPECT_EQ(decodeText("\xD1\xEF\xF0\xE0\xE2\xEA\xE0"), "Справка");
}

TEST(Text, WithoutControlsKeepsOnlyWhatCanBeSeen)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"Письмо домой.txt", "Письмо домой.txt"},
        {"a\tb\x1b[31mc\x7f", "ab[31mc"},
        {fromCp1251("x\x98y"), "xy"},  // the code page's one hole, U+0098
        {"\xc2\x9b"
         "31m",
         "31m"},                           // C1 control sequence introducer
        {fromCp1251("an\xADti"), "anti"},  // soft hyphen
        {"a\u200Bb\u202Ec\u2066d\uFEFF", "abcd"},
        {"e\xEF\xB7\x90"
         "f\xEF\xBF\xBE",
         "ef"},  // noncharacters U+FDD0, U+FFFE
        {"bad\xFF\xC0"
         "byte",
         "bad??byte"},
        {"№ «ё» — €", "№ «ё» — €"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutControls(c.in), c.out) << c.in;
}
