/*
 * Converts between UTF-8 and Windows-1251, measures UTF-8 text and filters what should not be
 * shown. Everything that reads UTF-8 goes through decodeOne, whose zero result means an invalid
 * byte: the strict functions refuse it, the others step over that single byte, so their loops
 * always advance. Both encoders share one loop that differs only in what it does with a character
 * lacking a code, and the password functions move its result into a Secret. The functions share no
 * state beyond constant tables.
 */
#include "Text.h"

#include "Errors.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zef {
namespace {

// Unicode code points of the Windows-1251 bytes 0x80..0xBF; 0xC0..0xFF are А..я in order.
// 0x98 has no character in the code page and stands for U+0098, so that any byte survives a
// round trip.
constexpr std::array<char32_t, 64> kHigh = {
    0x0402, 0x0403, 0x201a, 0x0453, 0x201e, 0x2026, 0x2020, 0x2021, 0x20ac, 0x2030, 0x0409,
    0x2039, 0x040a, 0x040c, 0x040b, 0x040f, 0x0452, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203a, 0x045a, 0x045c, 0x045b, 0x045f, 0x00a0,
    0x040e, 0x045e, 0x0408, 0x00a4, 0x0490, 0x00a6, 0x00a7, 0x0401, 0x00a9, 0x0404, 0x00ab,
    0x00ac, 0x00ad, 0x00ae, 0x0407, 0x00b0, 0x00b1, 0x0406, 0x0456, 0x0491, 0x00b5, 0x00b6,
    0x00b7, 0x0451, 0x2116, 0x0454, 0x00bb, 0x0458, 0x0405, 0x0455, 0x0457};

char32_t cp1251ToUnicode(std::uint8_t byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return 0x0410 + (byte - 0xC0);
    // Only 0x80..0xBF get here, so the index stays within 0..63: 0xB8 reads entry 56, U+0451.
    return kHigh[byte - 0x80];
}

std::optional<std::uint8_t> unicodeToCp1251(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<std::uint8_t>(cp);
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<std::uint8_t>(0xC0 + (cp - 0x0410));
    // No code point occurs twice in the table, so the first match is the only one: U+2116 is entry
    // 57 and gives 0xB9.
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp)
            return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+0416 splits into 0x10 and 0x16, giving the bytes D0 96.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `pos`; returns its length, 0 when it is not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decodeOne(std::string_view text, std::size_t pos, char32_t& cp)
{
    // The caller must pass a position inside the text, since this read is not checked.
    const auto b0 = static_cast<std::uint8_t>(text[pos]);
    std::size_t len;
    // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (pos + len > text.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<std::uint8_t>(text[pos + i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // After a failure cp may hold a half-built value, so callers look at the returned length
        // first.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// Control characters, format characters (Unicode category Cf) and noncharacters.
bool isInvisible(char32_t cp)
{
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
        {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x08E2, 0x08E2},
        {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},
        {0x2066, 0x206F},   {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}};
    // The mask ignores the plane and the lowest bit: 0x1FFFF becomes 0xFFFE and matches.
    if ((cp & 0xFFFE) == 0xFFFE)
        return true;  // U+xxFFFE and U+xxFFFF of every plane
    for (const Range& r : ranges)
        if (cp >= r.first && cp <= r.last)
            return true;
    return false;
}

}  // namespace

bool isValidUtf8(std::string_view text)
{
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = decodeOne(text, pos, cp);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::size_t utf8Length(std::string_view text)
{
    std::size_t count = 0;
    // Each pass moves one character on, and at least one byte, so the count ends with the text.
    for (std::size_t pos = 0; pos < text.size(); ++count)
        pos = utf8Advance(text, pos, 1);
    return count;
}

std::size_t utf8Advance(std::string_view text, std::size_t from, std::size_t count)
{
    char32_t cp;
    for (; count > 0 && from < text.size(); --count) {
        const std::size_t len = decodeOne(text, from, cp);
        from += len == 0 ? 1 : len;
    }
    // Matters when `from` was already past the end: the loop does not run and the end is returned.
    return std::min(from, text.size());
}

namespace {
std::optional<std::string> encodeCp1251(std::string_view utf8, bool lossy)
{
    std::string out;
    // Each output byte uses up at least one input byte, so the string never outgrows this
    // reservation and a password's codes are not moved by a reallocation halfway.
    out.reserve(utf8.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::size_t len = decodeOne(utf8, pos, cp);
        std::optional<std::uint8_t> byte;
        if (len == 0)
            len = 1;  // an invalid byte is no character of the code page
        else
            byte = unicodeToCp1251(cp);
        // With lossy set this is never taken, which is why toCp1251Lossy can dereference the
        // result unchecked.
        if (!byte && !lossy)
            return std::nullopt;
        // One '?' stands for a whole valid character, but for each single byte of an invalid
        // sequence.
        out += static_cast<char>(byte.value_or('?'));
        pos += len;
    }
    return out;
}
}  // namespace

std::optional<std::string> toCp1251(std::string_view utf8)
{
    return encodeCp1251(utf8, false);
}

std::optional<Secret> passwordCodesIfAny(std::string_view password)
{
    std::optional<std::string> codes = toCp1251(password);
    if (!codes)
        return std::nullopt;
    // The move picks the Secret constructor that wipes the string; without it the const overload
    // would copy the codes and leave the string as it was.
    return Secret(std::move(*codes));
}

Secret passwordCodes(std::string_view password)
{
    std::optional<Secret> codes = passwordCodesIfAny(password);
    if (!codes)
        throw Refusal(UnusablePassword);
    // Hands over the locked pages instead of making a second Secret. An empty password is not
    // refused and gives an empty one.
    return std::move(*codes);
}

std::string toCp1251Lossy(std::string_view utf8)
{
    return *encodeCp1251(utf8, true);
}

std::string fromCp1251(std::string_view cp1251)
{
    std::string out;
    // Two bytes suit Cyrillic; signs such as U+2116 take three, so the string may still grow.
    out.reserve(cp1251.size() * 2);
    for (char c : cp1251)
        appendUtf8(out, cp1251ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::string withoutControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t len = decodeOne(text, pos, cp);
        if (len == 0) {
            out += '?';
            ++pos;
            continue;
        }
        if (!isInvisible(cp))
            out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

std::string decodeText(std::string_view bytes)
{
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // The mark goes before the check, so it is dropped even when the rest turns out to be
    // Windows-1251.
    if (bytes.substr(0, bom.size()) == bom)
        bytes.remove_prefix(bom.size());
    // Windows-1251 Russian rarely passes: in CF F0 the first byte announces a continuation byte
    // and F0 is not one.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    return fromCp1251(bytes);
}

}  // namespace zef
