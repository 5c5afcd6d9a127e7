#include "support/WorkedExample.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zeftest {

namespace {

std::uint8_t counter = 0;

void countingBytes(void* buffer, size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = counter++;
}

std::uint32_t countingWord()
{
    std::uint32_t word = 0;
    countingBytes(&word, sizeof word);
    return word;
}

const char* countingName()
{
    return "counting";
}

randombytes_implementation counting = {countingName, countingWord,  nullptr,
                                       nullptr,      countingBytes, nullptr};

void put(Bytes& b, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void UseCountingRandomness(std::uint8_t next)
{
    // Before sodium_init, which otherwise settles on the system's randomness and whose guard
    // canary takes the first 16 bytes (which is why the examples' salts begin at 10).
    counter = next;
    if (randombytes_set_implementation(&counting) != 0 || sodium_init() < 0)
        throw std::runtime_error("libsodium would not take the counting randomness");
}

std::uint8_t CountingNext()
{
    return counter;
}

void SetCountingNext(std::uint8_t next)
{
    counter = next;
}

Bytes ExampleBmp(int width, int height, const Bytes& samples)
{
    Bytes bmp(54 + samples.size(), 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(bmp, 2, static_cast<std::uint32_t>(54 + samples.size()), 4);
    put(bmp, 10, 54, 4);
    put(bmp, 14, 40, 4);
    put(bmp, 18, static_cast<std::uint32_t>(width), 4);
    put(bmp, 22, static_cast<std::uint32_t>(height), 4);
    put(bmp, 26, 1, 2);
    put(bmp, 28, 24, 2);
    put(bmp, 34, static_cast<std::uint32_t>(samples.size()), 4);
    put(bmp, 38, 2835, 4);
    put(bmp, 42, 2835, 4);
    std::copy(samples.begin(), samples.end(), bmp.begin() + 54);
    return bmp;
}

Bytes ExampleSamples(std::size_t count)
{
    Bytes s(count);
    for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<std::uint8_t>(16 + 37 * i % 224);
    return s;
}

std::string Hex(std::span<const std::uint8_t> bytes)
{
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();
    return text;
}

std::string Sha256(std::span<const std::uint8_t> bytes)
{
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return Hex(digest);
}

void ExpectFiguresInDocument(const std::string& path, std::span<const Figure> figures)
{
    const Bytes doc = readBytes(path);
    const std::string text(doc.begin(), doc.end());
    for (const auto& [name, value] : figures) {
        const std::string line = std::string("- ") + name + ": `" + value + "`";
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << "missing line\n" << line;
    }
}

}  // namespace zeftest
