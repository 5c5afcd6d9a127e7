#pragma once

// The wave cipher's arithmetic, apart from files: the key draw, the per-byte rule and a fast
// block transform that gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <random>

namespace zef::wave {

// The whole key of a wave-enciphered file, written in the clear as its first two bytes.
struct Key {
    std::uint8_t base = 0;  // B
    std::uint8_t step = 0;  // S
};

// B from 0..254 and S from 0..99, never both 0.
Key drawKey(std::mt19937& random);

// k of the file's byte at `position` (counted from 1): position * S + B in 32-bit signed
// arithmetic that wraps around.
std::int32_t point(Key key, std::uint64_t position);

// One byte by the three-candidate rule in extended precision (one cosl a byte: slow). Where that
// rule would give two plain bytes the same enciphered byte (c a hair's breadth from a whole
// number), the shift by ceil(c) takes its place; decodeByte undoes codeByte at every point.
std::uint8_t codeByte(std::int32_t k, std::uint8_t plain);
std::uint8_t decodeByte(std::int32_t k, std::uint8_t enciphered);

// Vector instructions for the fast transform: none (codeByte at every byte, slow), SSE2 (every
// x86-64), AVX2 with FMA, AVX-512. All give the same bytes.
enum class Simd { None, Sse2, Avx2, Avx512 };

// The best this processor has.
Simd bestSimd();

// Enciphers or deciphers `len` bytes in place; bytes[0] is the file's byte at `position`
// (counted from 1). The result equals codeByte / decodeByte at every position.
void code(Key key, std::uint64_t position, std::uint8_t* bytes, std::size_t len,
          Simd simd = bestSimd());
void decode(Key key, std::uint64_t position, std::uint8_t* bytes, std::size_t len,
            Simd simd = bestSimd());

}  // namespace zef::wave
