// The worked example of the second version in docs/protected-format.md, made again: the same
// randomness, samples, costs, file and password must give every figure the document shows.

#include "protect/KeyedOrder.h"
#include "protect/Layout.h"
#include "protect/Stc.h"
#include "protect/Version2.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"
#include "support/WorkedExample.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <sstream>
#include <string>

using zeftest::Bytes;

namespace {

constexpr int width = 64, height = 48;
constexpr std::uint64_t samples = width * height * 3;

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
    zeftest::UseCountingRandomness();
    protect::Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    const protect::Key master = protect::MasterKey("пароль", salt, protect::PictureKdfCost());
    const std::uint8_t afterSalt = zeftest::CountingNext();

    // The samples of a 64 x 48 24-bit BMP as both versions number them.
    const Bytes cover = zeftest::ExampleSamples(samples);
    const Bytes coverFile = zeftest::ExampleBmp(width, height, cover);
    const protect::CostMap costs = exampleCosts();
    Bytes stegoFile = coverFile;
    const auto store = protect::StoreOver(stegoFile.data() + 54, samples, protect::SampleType::U8);
    const std::uint8_t* const stego = store.bytes;
    protect::v2::RunOptions options;
    options.threads = 1;
    const auto embedded = protect::v2::Embed(store, costs, master, salt, exampleJob(), options);

    // The same randomness on four threads gives the same samples.
    zeftest::SetCountingNext(afterSalt);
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

    const zeftest::Figure figures[] = {
        {"v2 cover SHA-256", zeftest::Sha256(coverFile)},
        {"v2 salt", zeftest::Hex(salt)},
        {"v2 master key", zeftest::Hex(master)},
        {"v2 seal key (id 1)", zeftest::Hex(key(protect::v2::SealKeyId))},
        {"v2 order key (id 2)", zeftest::Hex(key(protect::v2::OrderKeyId))},
        {"v2 ties key (id 3)", zeftest::Hex(key(protect::v2::TiesKeyId))},
        {"v2 a, b", std::to_string(sigma.a()) + ", " + std::to_string(sigma.b())},
        {"v2 first table entries (round 0)", zeftest::Listed(sigma.Table(0), 8)},
        {"v2 σ(0) … σ(7)", zeftest::Listed(firstPositions, 8)},
        {"v2 header segment K_h", std::to_string(segment)},
        {"v2 header segment's samples (first 8)", zeftest::Listed(firstElements, 8)},
        {"v2 payload segment n, h, m, m1",
         std::to_string(header.length) + ", " + std::to_string(header.h) + ", " +
             std::to_string(8 * protect::PayloadBytes(text.size())) + ", " +
             std::to_string(header.m1)},
        {"v2 payload segment's samples (first 8)", zeftest::Listed(payloadElements, 8)},
        {"v2 stream header", zeftest::Hex(std::span(sealed.data(), protect::StreamHeaderBytes))},
        {"v2 sealed header SHA-256", zeftest::Sha256(sealed)},
        {"v2 samples changed (salt, header, payload)",
         std::to_string(changed) + " (" + std::to_string(embedded.saltChanges) + ", " +
             std::to_string(embedded.headerChanges) + ", " +
             std::to_string(embedded.payloadChanges) + ")"},
        {"v2 stego SHA-256", zeftest::Sha256(stegoFile)},
    };
    zeftest::ExpectFiguresInDocument(ZEF_PROTECTED_FORMAT_DOC, figures);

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
