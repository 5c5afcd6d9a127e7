#pragma once

#include "core/Secret.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zef {

// The program keeps text as UTF-8. The stego header and the ciphers work on single bytes, which are
// Windows-1251 codes, so the Russian alphabet takes one byte a character there.

bool isValidUtf8(std::string_view text);

// Number of characters (code points) of a UTF-8 text; an invalid byte counts as one character.
std::size_t utf8Length(std::string_view text);

// The byte offset `count` characters on from `from` (or the end of the text), counting as
// utf8Length does.
std::size_t utf8Advance(std::string_view text, std::size_t from, std::size_t count);

// The Windows-1251 bytes of a UTF-8 text, or nothing when a character has no Windows-1251 code.
std::optional<std::string> toCp1251(std::string_view utf8);

// Why a password cannot be used when a character of it has no Windows-1251 code: the stego header
// records the password and the ciphers take it as its Windows-1251 codes.
inline constexpr char UnusablePassword[] =
    "Пароль содержит символы, которых нет в кодировке Windows-1251; выберите другой пароль.";

// The Windows-1251 codes of a password, held as a Secret; throws Refusal(UnusablePassword) when
// it has none.
Secret passwordCodes(std::string_view password);
// The same, or nothing when a character has no code.
std::optional<Secret> passwordCodesIfAny(std::string_view password);

// Like toCp1251, but a character without a code becomes '?'.
std::string toCp1251Lossy(std::string_view utf8);

std::string fromCp1251(std::string_view cp1251);

// A text file's bytes as UTF-8: taken as they are when they are valid UTF-8 (a leading byte-order
// mark is dropped), otherwise read as Windows-1251.
std::string decodeText(std::string_view bytes);

// The text without what must not reach a terminal or a file name: control characters (C0, DEL
// and C1), invisible format characters (soft hyphen, zero-width and direction marks, ...) and
// code points that are no characters. A byte that is not UTF-8 becomes '?'.
std::string withoutControls(std::string_view text);

}  // namespace zef
