// The worked example of docs/protected-format.md, made again: the same randomness, picture,
// file and password must give every figure the document shows.

#include "protect/Keys.h"
#include "protect/Layout.h"
#include "protect/Protected.h"
#include "stego/StegoRun.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"
#include "support/WorkedExample.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>

using zeftest::Bytes;

namespace {

TEST(ProtectedExample, TheDocumentsFiguresAreWhatTheProgramDoes)
{
    zeftest::UseCountingRandomness();
    zeftest::TempDir dir;
    // 32 x 32 pixels.
    const Bytes picture = zeftest::ExampleBmp(32, 32, zeftest::ExampleSamples(32 * 32 * 3));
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

    const zeftest::Figure figures[] = {
        {"cover SHA-256", zeftest::Sha256(picture)},
        {"salt places (first 8)", zeftest::Listed(saltPlaces, 8)},
        {"salt", zeftest::Hex(salt)},
        {"master key", zeftest::Hex(master)},
        {"seal key (id 1)", zeftest::Hex(key(protect::Purpose::Seal))},
        {"header places key (id 2)", zeftest::Hex(key(protect::Purpose::HeaderPositions))},
        {"payload places key (id 3)", zeftest::Hex(key(protect::Purpose::PayloadPositions))},
        {"choice key (id 4)", zeftest::Hex(key(protect::Purpose::Choices))},
        {"header places (first 8)", zeftest::Listed(headerPlaces, 8)},
        {"stream header", zeftest::Hex(std::span(sealed.data(), protect::StreamHeaderBytes))},
        {"sealed header SHA-256", zeftest::Sha256(sealed)},
        {"payload places (first 8)", zeftest::Listed(payloadPlaces, 8)},
        {"samples changed", std::to_string(changed)},
        {"stego SHA-256", zeftest::Sha256(stego)},
    };
    zeftest::ExpectFiguresInDocument(ZEF_PROTECTED_FORMAT_DOC, figures);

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
