// The worked example of docs/protected-format.md, made again: the same randomness, picture,
// file and password must give every figure the document shows.

#include "protect/Keys.h"
#include "protect/Layout.h"
#include "protect/Protected.h"
#include "stego/StegoRun.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>

using zeftest::Bytes;

namespace {

// The example's randomness: bytes 00, 01, 02 ... counting on across calls.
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

std::string hex(const std::uint8_t* data, std::size_t size)
{
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), data, size);
    text.pop_back();
    return text;
}

template <typename Container> std::string hex(const Container& bytes)
{
    return hex(bytes.data(), bytes.size());
}

std::string sha256(const Bytes& bytes)
{
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return hex(digest);
}

template <typename Numbers> std::string listed(const Numbers& numbers, std::size_t count)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < count; ++i)
        text << (i ? ", " : "") << numbers[i];
    return text.str();
}

void put(Bytes& b, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The example's picture: 32 x 32 pixels, 24 bits, bottom-up; sample i is 16 + (37 i mod 224).
Bytes examplePicture()
{
    Bytes bmp(54 + 32 * 32 * 3, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(bmp, 2, static_cast<std::uint32_t>(bmp.size()), 4);
    put(bmp, 10, 54, 4);
    put(bmp, 14, 40, 4);
    put(bmp, 18, 32, 4);
    put(bmp, 22, 32, 4);
    put(bmp, 26, 1, 2);
    put(bmp, 28, 24, 2);
    put(bmp, 34, 32 * 32 * 3, 4);
    put(bmp, 38, 2835, 4);
    put(bmp, 42, 2835, 4);
    for (std::size_t i = 0; i < 32 * 32 * 3; ++i)
        bmp[54 + i] = static_cast<std::uint8_t>(16 + 37 * i % 224);
    return bmp;
}

TEST(ProtectedExample, TheDocumentsFiguresAreWhatTheProgramDoes)
{
    ASSERT_EQ(randombytes_set_implementation(&counting), 0);
    ASSERT_GE(sodium_init(), 0);
    zeftest::TempDir dir;
    const Bytes picture = examplePicture();
    zeftest::writeBytes(dir.file("cover.bmp"), picture);
    zeftest::writeText(dir.file("привет.txt"), "Привет, мир!\n");
    // Version 1 is written only through the seam kept for its example and the tests; every
    // reader still reads it.
    const std::string output = dir.file("stego.bmp");
    zeftest::hideVersionOne(dir.file("cover.bmp"), dir.file("привет.txt"), output, "пароль");
    const Bytes stego = zeftest::readBytes(output);

    // What a reader finds, step by step.
    const std::uint64_t samples = 32 * 32 * 3;
    const auto saltPlaces = protect::SaltPlaces(samples);
    protect::Salt salt{};
    for (std::size_t j = 0; j < protect::SaltBits; ++j)
        salt[j / 8] =
            static_cast<std::uint8_t>(salt[j / 8] | (stego[54 + saltPlaces[j]] & 1) << (j % 8));
    const protect::Key master = protect::MasterKey("пароль", salt, protect::PictureKdfCost());
    const char context[9] = "zefpict1";
    const auto key = [&](protect::Purpose p) { return protect::Subkey(master, p, context); };
    const auto headerPlaces =
        protect::HeaderPlaces(key(protect::Purpose::HeaderPositions), samples, saltPlaces);
    Bytes sealed(protect::SealedHeaderBytes, 0);
    for (std::size_t k = 0; k < protect::HeaderBits; ++k)
        sealed[k / 8] =
            static_cast<std::uint8_t>(sealed[k / 8] | (stego[54 + headerPlaces[k]] & 1) << (k % 8));
    std::vector<std::uint64_t> taken(saltPlaces);
    taken.insert(taken.end(), headerPlaces.begin(), headerPlaces.end());
    std::sort(taken.begin(), taken.end());
    protect::PayloadPlaces payload(key(protect::Purpose::PayloadPositions), samples, taken,
                                   protect::PayloadBytes(22) * 8);
    std::vector<std::uint64_t> payloadPlaces;
    for (int i = 0; i < 8; ++i)
        payloadPlaces.push_back(payload.Next());
    std::size_t changed = 0;
    for (std::size_t i = 54; i < stego.size(); ++i)
        changed += stego[i] != picture[i];

    const std::pair<const char*, std::string> figures[] = {
        {"cover SHA-256", sha256(picture)},
        {"salt places (first 8)", listed(saltPlaces, 8)},
        {"salt", hex(salt)},
        {"master key", hex(master)},
        {"seal key (id 1)", hex(key(protect::Purpose::Seal))},
        {"header places key (id 2)", hex(key(protect::Purpose::HeaderPositions))},
        {"payload places key (id 3)", hex(key(protect::Purpose::PayloadPositions))},
        {"choice key (id 4)", hex(key(protect::Purpose::Choices))},
        {"header places (first 8)", listed(headerPlaces, 8)},
        {"stream header", hex(sealed.data(), protect::StreamHeaderBytes)},
        {"sealed header SHA-256", sha256(sealed)},
        {"payload places (first 8)", listed(payloadPlaces, 8)},
        {"samples changed", std::to_string(changed)},
        {"stego SHA-256", sha256(stego)},
    };
    const Bytes doc = zeftest::readBytes(ZEF_PROTECTED_FORMAT_DOC);
    const std::string text(doc.begin(), doc.end());
    for (const auto& [name, value] : figures) {
        const std::string line = std::string("- ") + name + ": `" + value + "`";
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << "missing line\n" << line;
    }

    stego::ExtractPlan back;
    back.stego = output;
    back.output = dir.file("out");
    back.cipher = 'x';
    back.password = "пароль";
    TStego unused;
    TCode code;
    stego::ExtractRun(back, unused, code);
    const Bytes out = zeftest::readBytes(dir.file("out"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Привет, мир!\n");
}

}  // namespace
