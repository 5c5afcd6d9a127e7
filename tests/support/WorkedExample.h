#pragma once

// What the worked examples of docs/protected-format.md share: their randomness, the picture they
// hide in, and the way they write bytes down.

#include "support/TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <utility>

namespace zeftest {

// From now on libsodium's randombytes gives the bytes 00, 01, 02 ... counting on across calls
// (and wrapping after ff), starting from `next`; called before anything else uses libsodium.
void UseCountingRandomness(std::uint8_t next = 0);

// The byte randombytes gives next; set again to replay a stretch of the randomness.
std::uint8_t CountingNext();
void SetCountingNext(std::uint8_t next);

// A 24-bit bottom-up BMP of `width` x `height` pixels with a 54-byte header (40-byte info
// header, 2835 pixels a metre, no palette) whose rows need no padding, followed by `samples`.
Bytes ExampleBmp(int width, int height, const Bytes& samples);

// The examples' samples: sample i is 16 + (37 i mod 224).
Bytes ExampleSamples(std::size_t count);

std::string Hex(std::span<const std::uint8_t> bytes);
std::string Sha256(std::span<const std::uint8_t> bytes);

// The first `count` numbers, as the document lists them: "3, 17, 5".
template <typename Numbers> std::string Listed(const Numbers& numbers, std::size_t count)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < count; ++i)
        text << (i ? ", " : "") << numbers[i];
    return text.str();
}

// A figure of an example and the value the program gives for it.
using Figure = std::pair<const char*, std::string>;

// Each figure stands in the document at `path` as a line of its own, "- NAME: `VALUE`"; a test
// failure names every line missing.
void ExpectFiguresInDocument(const std::string& path, std::span<const Figure> figures);

}  // namespace zeftest
