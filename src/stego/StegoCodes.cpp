#include "stego/StegoCodes.h"

namespace stego {

namespace {

template <class Table> int indexIn(const Table& table, char code)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].code == code)
            return static_cast<int>(i);
    return -1;
}

// The entry of a code, or nothing outside the table.
template <class Table> const typename Table::value_type* entryOf(const Table& table, char code)
{
    const int index = indexIn(table, code);
    return index < 0 ? nullptr : &table[static_cast<std::size_t>(index)];
}

// The index is tested for being negative before it is used, so the -1 of a failed search gives
// '\0' here.
template <class Table> char codeAt(const Table& table, int index)
{
    return index >= 0 && index < static_cast<int>(table.size()) ? table[index].code : '\0';
}

std::string textOrCode(char code, std::string text)
{
    if (!text.empty())
        return text;
    // The cast keeps codes above 127 positive where char is signed: byte 0xE9 is shown as 233, not
    // -23.
    return "неизвестен (код " + std::to_string(static_cast<unsigned char>(code)) + ")";
}

}  // namespace

std::optional<TCode::Cipher> CipherOf(char alg)
{
    const CipherEntry* entry = entryOf(Ciphers, alg);
    return entry && entry->format == PlainFormat ? std::optional(entry->cipher) : std::nullopt;
}

int FormatOf(char alg)
{
    const CipherEntry* entry = entryOf(Ciphers, alg);
    return entry ? entry->format : 0;
}

int CipherIndex(char alg)
{
    return indexIn(Ciphers, alg);
}

char CipherCode(int index)
{
    return codeAt(Ciphers, index);
}

std::string CipherText(char alg)
{
    const CipherEntry* entry = entryOf(Ciphers, alg);
    return entry ? entry->text : "";
}

int LevelIndex(char level)
{
    return indexIn(Levels, level);
}

char LevelCode(int index)
{
    return codeAt(Levels, index);
}

std::string LevelText(char level)
{
    const LevelEntry* entry = entryOf(Levels, level);
    return entry ? entry->text : "";
}

std::string LevelFinishedText(char level)
{
    const LevelEntry* entry = entryOf(Levels, level);
    return entry ? entry->finishedText : "";
}

std::string CipherTextOrCode(char alg)
{
    return textOrCode(alg, CipherOf(alg) ? CipherText(alg) : "");
}

std::string LevelTextOrCode(char level)
{
    return textOrCode(level, LevelText(level));
}

// No entry uses layout 0, which lets HideRefusals and HideCapacity take it as the sign of an
// unknown level.
std::uint8_t LayoutOf(char level)
{
    const LevelEntry* entry = entryOf(Levels, level);
    return entry ? entry->layout : 0;
}

std::string LayoutText(std::uint8_t layout)
{
    for (const LevelEntry& level : Levels)
        if (level.layout == layout)
            return level.text;
    return {};
}

}  // namespace stego
