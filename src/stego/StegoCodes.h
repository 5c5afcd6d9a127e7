#pragma once

#include "cipher/Code_un.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// The one table of cipher and level codes: what the header records, the order of every cipher
// list and level track bar, the texts the windows and the command-line tool show, and what each
// code selects in the engine. Nothing else in the program spells these out.
namespace stego {

// The stego formats a cipher writes: 1 the program's own (marker, header at 59, data from 450),
// 2 the protected one, which leaves nothing but its salt readable without the password.
constexpr int PlainFormat = 1;
constexpr int ProtectedFormat = 2;

struct CipherEntry {
    char code;             // in the first format's header; the protected format records none
    const char* text;      // in every cipher list
    int format;            // the stego format a hiding with it writes
    TCode::Cipher cipher;  // the first format's TCode operation
};

struct LevelEntry {
    char code;                 // in the header
    const char* text;          // under the level track bar and in the main window
    const char* finishedText;  // in the main window after a finished hiding at this level
    std::uint8_t layout;       // the embedding layout
};

// Index in these arrays = item index of the lists and position of the track bars. The first
// format's four come first, in every cipher list; the lists that offer the protected cipher have
// it fifth.
inline constexpr std::array<CipherEntry, 5> Ciphers = {{
    {'w', "Волновой", PlainFormat, TCode::Cipher::Wave},
    {'c', "Цезарь", PlainFormat, TCode::Cipher::Caesar},
    {'v', "Виженер", PlainFormat, TCode::Cipher::Vigenere},
    {'n', "*Пустой*", PlainFormat, TCode::Cipher::Empty},
    {'x', "Надёжный", ProtectedFormat, TCode::Cipher::Empty},
}};
inline constexpr int PlainCipherCount = 4;
inline constexpr char ProtectedCipher = 'x';

inline constexpr std::array<LevelEntry, 3> Levels = {{
    {'e', "Легко", "Легко", 1},
    {'m', "Средне", "Средне", 2},
    {'h', "Сложно", "Тяжело", 3},
}};

// The first format's TCode operation of a code; nothing for the protected cipher and outside the
// table.
std::optional<TCode::Cipher> CipherOf(char alg);
// The stego format a hiding with the cipher writes; 0 outside the table.
int FormatOf(char alg);
int CipherIndex(char alg);                  // -1 outside the table
char CipherCode(int index);                 // the inverse; '\0' outside the table
std::string CipherText(char alg);           // empty outside the table
int LevelIndex(char level);                 // -1 outside the table
char LevelCode(int index);                  // the inverse; '\0' outside the table
std::string LevelText(char level);          // empty outside the table
std::string LevelFinishedText(char level);  // empty outside the table
// What a first-format header's code stands for: the table's text, or «неизвестен (код N)» for a
// code outside the first format's, so that a display never keeps the value of a file shown
// before.
std::string CipherTextOrCode(char alg);
std::string LevelTextOrCode(char level);
// Layout of a level code: 'e' 1, 'm' 2, 'h' 3; 0 for a code outside the table.
std::uint8_t LayoutOf(char level);
// The text of the level whose layout is `layout`; empty outside the table.
std::string LayoutText(std::uint8_t layout);

// The stego object's own capacity rule for a container of `size` bytes (negative for a tiny one):
// up to 8 bytes more than layouts 1 and 2 can carry, whose own limits LayoutRefusal tells. What a
// hiding really accepts is HideCapacity (Plan.h).
constexpr std::int64_t AdmittedCapacity(std::int64_t size)
{
    return (size - 386) / 8;
}

}  // namespace stego
