// The worked example of the second version in docs/protected-format.md, made again: the same
// randomness, samples, costs, file and password must give every figure the document shows.

#include "protect/KeyedOrder.h"
#include "protect/Layout.h"
#include "protect/Stc.h"
#include "protect/Version2.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <sstream>
#include <string>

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

template <typename Container> std::string hex(const Container& bytes)
{
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
    text.pop_back();
    return text;
}

std::string sha256(const std::uint8_t* data, std::size_t size)
{
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), data, size);
    return hex(digest);
}

template <typename Numbers> std::string listed(const Numbers& numbers, std::size_t count)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < count; ++i)
        text << (i ? ", " : "") << numbers[i];
    return text.str();
}

constexpr int width = 64, height = 48;
constexpr std::uint64_t samples = width * height * 3;

// The samples of a 64 x 48 24-bit BMP as both versions number them: sample i is
// 16 + (37 i mod 224).
Bytes exampleSamples()
{
    Bytes s(samples);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(16 + 37 * i % 224);
    return s;
}

void put(Bytes& b, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The picture as a file: the 54-byte header (40-byte info header, 2835 pixels a metre, no
// palette, rows bottom-up), then the samples, whose rows of 192 bytes need no padding.
Bytes bmpFile(const Bytes& samples)
{
    Bytes bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(bmp, 2, static_cast<std::uint32_t>(54 + samples.size()), 4);
    put(bmp, 10, 54, 4);
    put(bmp, 14, 40, 4);
    put(bmp, 18, width, 4);
    put(bmp, 22, height, 4);
    put(bmp, 26, 1, 2);
    put(bmp, 28, 24, 2);
    put(bmp, 34, static_cast<std::uint32_t>(samples.size()), 4);
    put(bmp, 38, 2835, 4);
    put(bmp, 42, 2835, 4);
    bmp.insert(bmp.end(), samples.begin(), samples.end());
    return bmp;
}

// The example's costs: 1 + (i mod 5) both ways, none wet: anyone can rebuild the example with
// them, where the program's own prices (HILL) would ask for its arithmetic to the last bit.
protect::CostMap exampleCosts()
{
    protect::CostMap costs(samples);
    for (std::uint64_t i = 0; i < samples; ++i)
        costs.set(i, static_cast<float>(1 + i % 5), false, false);
    return costs;
}

const std::string text = "Привет, мир!\n";

protect::v2::HideJob exampleJob()
{
    protect::v2::HideJob job;
    job.cover = "cover.bmp";
    job.file = "привет.txt";
    job.name = "привет.txt";
    job.size = text.size();
    job.source = [](std::span<std::uint8_t> chunk) {
        std::copy(text.begin(), text.end(), chunk.begin());
    };
    return job;
}

TEST(Version2Example, TheDocumentsFiguresAreWhatTheProgramDoes)
{
    ASSERT_EQ(randombytes_set_implementation(&counting), 0);
    ASSERT_GE(sodium_init(), 0);
    protect::Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    const protect::Key master = protect::MasterKey("пароль", salt, protect::PictureKdfCost());
    const std::uint8_t afterSalt = counter;

    const Bytes cover = exampleSamples();
    const Bytes coverFile = bmpFile(cover);
    const protect::CostMap costs = exampleCosts();
    Bytes stegoFile = coverFile;
    const auto store = protect::StoreOver(stegoFile.data() + 54, samples, protect::SampleType::U8);
    const std::uint8_t* const stego = store.bytes;
    protect::v2::RunOptions options;
    options.threads = 1;
    const auto embedded = protect::v2::Embed(store, costs, master, salt, exampleJob(), options);

    // The same randomness on four threads gives the same samples.
    counter = afterSalt;
    Bytes again = cover;
    options.threads = 4;
    protect::v2::Embed(protect::StoreOver(again.data(), samples, protect::SampleType::U8), costs,
                       master, salt, exampleJob(), options);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), stego));

    // What a reader finds, step by step.
    const auto key = [&](std::uint64_t id) {
        return protect::Subkey(master, static_cast<protect::Purpose>(id), "zefpict2");
    };
    const auto saltPlaces = protect::SaltPlaces(samples);
    const protect::KeyedOrder sigma(key(protect::v2::OrderKeyId), samples);
    std::vector<std::uint32_t> firstPositions(8);
    for (std::uint32_t p = 0; p < 8; ++p)
        firstPositions[p] = sigma.At(p);
    const protect::CodeOrder elements(key(protect::v2::OrderKeyId), samples, saltPlaces);
    std::vector<std::uint32_t> firstElements(8);
    elements.Samples(0, firstElements);
    const std::uint64_t segment = protect::v2::HeaderSegment(samples);
    std::vector<std::uint32_t> payloadElements(8);
    elements.Samples(segment, payloadElements);
    std::vector<std::uint32_t> headerSamples(segment);
    elements.Samples(0, headerSamples);
    std::vector<std::uint8_t> bits(segment);
    for (std::size_t i = 0; i < segment; ++i)
        bits[i] = static_cast<std::uint8_t>(stego[headerSamples[i]] & 1);
    Bytes sealed(protect::v2::SealedHeaderBytes);
    protect::stc::ExtractCode(bits, protect::v2::HeaderBits, protect::v2::HeaderHeight, sealed);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < samples; ++i)
        changed += stego[i] != cover[i];
    const auto& header = embedded.header;

    const std::pair<const char*, std::string> figures[] = {
        {"v2 cover SHA-256", sha256(coverFile.data(), coverFile.size())},
        {"v2 salt", hex(salt)},
        {"v2 master key", hex(master)},
        {"v2 seal key (id 1)", hex(key(protect::v2::SealKeyId))},
        {"v2 order key (id 2)", hex(key(protect::v2::OrderKeyId))},
        {"v2 ties key (id 3)", hex(key(protect::v2::TiesKeyId))},
        {"v2 a, b", std::to_string(sigma.a()) + ", " + std::to_string(sigma.b())},
        {"v2 first table entries (round 0)", listed(sigma.Table(0), 8)},
        {"v2 σ(0) … σ(7)", listed(firstPositions, 8)},
        {"v2 header segment K_h", std::to_string(segment)},
        {"v2 header segment's samples (first 8)", listed(firstElements, 8)},
        {"v2 payload segment n, h, m, m1",
         std::to_string(header.length) + ", " + std::to_string(header.h) + ", " +
             std::to_string(8 * protect::PayloadBytes(text.size())) + ", " +
             std::to_string(header.m1)},
        {"v2 payload segment's samples (first 8)", listed(payloadElements, 8)},
        {"v2 stream header", hex(std::span(sealed.data(), protect::StreamHeaderBytes))},
        {"v2 sealed header SHA-256", sha256(sealed.data(), sealed.size())},
        {"v2 samples changed (salt, header, payload)",
         std::to_string(changed) + " (" + std::to_string(embedded.saltChanges) + ", " +
             std::to_string(embedded.headerChanges) + ", " +
             std::to_string(embedded.payloadChanges) + ")"},
        {"v2 stego SHA-256", sha256(stegoFile.data(), stegoFile.size())},
    };
    const Bytes doc = zeftest::readBytes(ZEF_PROTECTED_FORMAT_DOC);
    const std::string document(doc.begin(), doc.end());
    for (const auto& [name, value] : figures) {
        const std::string line = std::string("- ") + name + ": `" + value + "`";
        EXPECT_NE(document.find(line + "\n"), std::string::npos) << "missing line\n" << line;
    }

    // The stego picture is a BMP the program reads as any other: it finds the file under the
    // password alone.
    zeftest::TempDir dir;
    zeftest::writeBytes(dir.file("stego.bmp"), stegoFile);
    EXPECT_EQ(zeftest::extractProtected(dir.file("stego.bmp"), "пароль", dir.file("out")),
              "привет.txt");
    const Bytes out = zeftest::readBytes(dir.file("out"));
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

}  // namespace
