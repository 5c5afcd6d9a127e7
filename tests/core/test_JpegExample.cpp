// The worked example of the second version in a JPEG picture, in docs/protected-format.md, made
// again: the same randomness, picture, costs, file and password must give every figure the
// document shows.

#include "carrier/InMemory.h"
#include "carrier/JpegCarrier.h"
#include "protect/KeyedOrder.h"
#include "protect/Layout.h"
#include "protect/Version2.h"
#include "support/JpegMaker.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"
#include "support/WorkedExample.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <string>

using zeftest::Bytes;

namespace {

constexpr std::uint32_t side = 256;

// The example's picture: 256 x 256 grey, sample (x, y) = (x·x + 3·y·y + 7·x·y) mod 256, compressed
// by libjpeg at quality 90 (baseline, the standard's tables scaled, as cjpeg -quality 90 writes
// it).
Bytes exampleCover()
{
    zeftest::Pixels pixels{side, side, 1, {}};
    pixels.samples.resize(std::size_t{side} * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            pixels.samples[y * side + x] = static_cast<std::uint8_t>(x * x + 3 * y * y + 7 * x * y);
    return zeftest::encodeJpeg(pixels, 90);
}

// The example's costs: 1 + (i mod 5) both ways, none wet (no coefficient is at ±1023).
protect::CostMap exampleCosts(std::uint64_t count)
{
    protect::CostMap costs(count);
    for (std::uint64_t i = 0; i < count; ++i)
        costs.set(i, static_cast<float>(1 + i % 5), false, false);
    return costs;
}

const std::string text = "Привет, мир!\n";

protect::v2::HideJob exampleJob(std::uint64_t nonZero, std::uint64_t count)
{
    protect::v2::HideJob job;
    job.cover = "cover.jpg";
    job.file = "привет.txt";
    job.name = "привет.txt";
    job.size = text.size();
    job.source = [](std::span<std::uint8_t> chunk) {
        std::copy(text.begin(), text.end(), chunk.begin());
    };
    job.counts = {count, count, nonZero, protect::v2::Elements::Coefficients};
    return job;
}

// The example's figures hold on any machine: the codes' chunks do not depend on the threads, but
// one keeps the example's run plain.
protect::v2::RunOptions oneThread()
{
    protect::v2::RunOptions options;
    options.threads = 1;
    return options;
}

TEST(JpegExample, TheDocumentsFiguresAreWhatTheProgramDoes)
{
    zeftest::UseCountingRandomness();
    protect::Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    const protect::Key master = protect::MasterKey("пароль", salt, protect::PictureKdfCost());

    zeftest::TempDir dir;
    const Bytes coverFile = exampleCover();
    zeftest::writeBytes(dir.file("cover.jpg"), coverFile);
    carrier::JpegCarrier jpeg(dir.file("cover.jpg"));
    const std::uint64_t count = jpeg.SampleCount(), nonZero = jpeg.NonZeroAc();
    const carrier::SampleBuffer samples = carrier::LoadSamples(jpeg);
    const protect::v2::Embedded embedded =
        protect::v2::Embed(samples.store(), exampleCosts(count), master, salt,
                           exampleJob(nonZero, count), oneThread());
    carrier::WriteSamples(jpeg, samples.store(), dir.file("stego.jpg"), false);
    ASSERT_TRUE(jpeg.KeptTables());
    const Bytes stegoFile = zeftest::readBytes(dir.file("stego.jpg"));

    const auto key = [&](std::uint64_t id) {
        return protect::Subkey(master, static_cast<protect::Purpose>(id), "zefpict2");
    };
    const auto saltPlaces = protect::SaltPlaces(count);
    std::vector<std::int32_t> saltValues(8), firstCoefficients(8);
    for (std::size_t j = 0; j < 8; ++j) {
        saltValues[j] = jpeg.At(saltPlaces[j]);
        firstCoefficients[j] = jpeg.At(j);
    }
    const protect::CodeOrder elements(key(protect::v2::OrderKeyId), count, saltPlaces);
    std::vector<std::uint32_t> firstElements(8);
    elements.Samples(0, firstElements);
    carrier::JpegCarrier stego(dir.file("stego.jpg"));
    std::uint64_t changed = 0;
    for (std::uint64_t i = 0; i < count; ++i)
        changed += stego.At(i) != jpeg.At(i);
    const auto& header = embedded.header;

    const zeftest::Figure figures[] = {
        {"jpeg cover SHA-256", zeftest::Sha256(coverFile)},
        {"jpeg blocks, N, nzAC", std::to_string(jpeg.BlocksAcross()) + " × " +
                                     std::to_string(jpeg.BlocksDown()) + ", " +
                                     std::to_string(count) + ", " + std::to_string(nonZero)},
        {"jpeg elements 0 … 7 (block (0, 0), k = 1 … 8)", zeftest::Listed(firstCoefficients, 8)},
        {"jpeg salt places (first 8)", zeftest::Listed(saltPlaces, 8)},
        {"jpeg their coefficients", zeftest::Listed(saltValues, 8)},
        {"jpeg master key", zeftest::Hex(master)},
        {"jpeg header segment K_h",
         std::to_string(protect::v2::HeaderSegment(count, protect::v2::Elements::Coefficients))},
        {"jpeg header segment's elements (first 8)", zeftest::Listed(firstElements, 8)},
        {"jpeg payload segment n, h, m, m1",
         std::to_string(header.length) + ", " + std::to_string(header.h) + ", " +
             std::to_string(8 * protect::PayloadBytes(text.size())) + ", " +
             std::to_string(header.m1)},
        {"jpeg capacity at e, m, h",
         std::to_string(protect::v2::Capacity({count, count, nonZero}, 'e')) + ", " +
             std::to_string(protect::v2::Capacity({count, count, nonZero}, 'm')) + ", " +
             std::to_string(protect::v2::Capacity({count, count, nonZero}, 'h'))},
        {"jpeg coefficients changed (salt, header, payload)",
         std::to_string(changed) + " (" + std::to_string(embedded.saltChanges) + ", " +
             std::to_string(embedded.headerChanges) + ", " +
             std::to_string(embedded.payloadChanges) + ")"},
        {"jpeg stego SHA-256", zeftest::Sha256(stegoFile)},
    };
    zeftest::ExpectFiguresInDocument(ZEF_PROTECTED_FORMAT_DOC, figures);

    // Every segment of the cover is in the stego picture; the program finds the file in it
    // under the password alone.
    EXPECT_EQ(zeftest::jpegParts(stegoFile), zeftest::jpegParts(coverFile));
    EXPECT_EQ(zeftest::extractProtected(dir.file("stego.jpg"), "пароль", dir.file("out")),
              "привет.txt");
    const Bytes out = zeftest::readBytes(dir.file("out"));
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

}  // namespace
