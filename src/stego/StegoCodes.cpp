#include "stego/StegoCodes.h"

namespace stego {

namespace {

template <class Table, class Field> int indexIn(const Table& table, Field field, char code)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].*field == code)
            return static_cast<int>(i);
    return -1;
}

template <class Table> bool inside(const Table& table, int index)
{
    return index >= 0 && index < static_cast<int>(table.size());
}

}  // namespace

std::optional<TCode::Cipher> CipherOf(char alg)
{
    const int index = CipherIndex(alg);
    if (index < 0)
        return std::nullopt;
    return Ciphers[index].cipher;
}

int CipherIndex(char alg)
{
    return indexIn(Ciphers, &CipherEntry::code, alg);
}

char CipherCode(int index)
{
    return inside(Ciphers, index) ? Ciphers[index].code : '\0';
}

std::string CipherText(char alg)
{
    const int index = CipherIndex(alg);
    return index < 0 ? std::string() : Ciphers[index].text;
}

int LevelIndex(char level)
{
    return indexIn(Levels, &LevelEntry::code, level);
}

char LevelCode(int index)
{
    return inside(Levels, index) ? Levels[index].code : '\0';
}

std::string LevelText(char level)
{
    const int index = LevelIndex(level);
    return index < 0 ? std::string() : Levels[index].text;
}

std::string LevelFinishedText(char level)
{
    const int index = LevelIndex(level);
    return index < 0 ? std::string() : Levels[index].finishedText;
}

std::uint8_t LayoutOf(char level)
{
    const int index = LevelIndex(level);
    return index < 0 ? 0 : Levels[index].layout;
}

std::string LayoutText(std::uint8_t layout)
{
    for (const LevelEntry& level : Levels)
        if (level.layout == layout)
            return level.text;
    return {};
}

}  // namespace stego
