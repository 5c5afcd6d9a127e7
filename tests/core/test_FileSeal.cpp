/*
 * Exercises protect::SealFile and protect::OpenFile on real files: round trips, different output
 * for each sealing, and refusal of altered files. A Sealed object fills a plain file with random
 * bytes and seals it in a temporary directory of its own; the tests then open the result or write
 * damaged copies beside it. The layout constants predict the sealed size and tell where to damage
 * it, so they must change together with the format.
 */
#include "protect/FileSeal.h"

#include "core/Errors.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

using zeftest::Bytes;
using zeftest::TempDir;

namespace {

constexpr char password[] = "ключ от сейфа";
// The magic is at 0, the version at 8, the operations at 9, the memory at 13, the salt at 17 and
// the stream header at 33, which makes 57 bytes. The offsets in the damage table below rely on
// this order.
constexpr std::size_t headerBytes = 8 + 1 + 4 + 4 + 16 + 24;
// A full chunk grows by 17 bytes when it is sealed.
constexpr std::size_t sealedChunk = 65536 + 17;

struct Sealed {
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of declaration.
    TempDir dir;
    std::string plainPath = dir.file("plain.bin"), sealedPath = dir.file("sealed.zef"),
                out = dir.file("out.bin");
    Bytes plain;
    explicit Sealed(std::size_t size) : plain(zeftest::randomBytes(size, 3))
    {
        zeftest::writeBytes(plainPath, plain);
        protect::SealFile(plainPath, sealedPath, password, false);
    }
};

TEST(FileSeal, RoundTripsAroundChunkBoundaries)
{
    for (std::size_t size : {0, 1, 65535, 65536, 65537, 200000}) {
        Sealed s(size);
        const Bytes sealed = zeftest::readBytes(s.sealedPath);
        // Rounds up, but an empty file still has one chunk, so it seals to 57 + 0 + 17 = 74 bytes.
        // 65537 bytes need two chunks: 57 + 65537 + 34 = 65628.
        const std::size_t chunks = size == 0 ? 1 : (size + 65535) / 65536;
        EXPECT_EQ(sealed.size(), headerBytes + size + 17 * chunks) << size;
        protect::OpenFile(s.sealedPath, s.out, password, false);
        EXPECT_EQ(zeftest::readBytes(s.out), s.plain) << size;
    }
}

TEST(FileSeal, TheSameFileSealsDifferentlyEachTime)
{
    Sealed s(1000);
    protect::SealFile(s.plainPath, s.dir.file("again.zef"), password, false);
    EXPECT_NE(zeftest::readBytes(s.sealedPath), zeftest::readBytes(s.dir.file("again.zef")));
}

TEST(FileSeal, RefusesEveryChangeWritingNothing)
{
    // This size gives three full chunks and a last one of 3392 bytes, so whole chunks can be cut
    // off or repeated.
    Sealed s(200000);
    const Bytes sealed = zeftest::readBytes(s.sealedPath);
    const std::string cannot = "Файл «" + s.dir.file("suspect.zef") +
                               "» не удалось расшифровать: неверный пароль, или файл повреждён.";
    auto changed = [&](std::size_t at, std::uint8_t to) {
        Bytes b = sealed;
        b[at] = to;
        return b;
    };
    auto flipped = [&](std::size_t at) {
        return changed(at, static_cast<std::uint8_t>(sealed[at] ^ 4));
    };
    auto cut = [&](std::size_t bytes) {
        return Bytes(sealed.begin(), sealed.end() - static_cast<std::ptrdiff_t>(bytes));
    };
    Bytes appended = sealed;
    appended.push_back(0);
    Bytes withCopiedChunk = sealed;  // a whole chunk more, taken from the file itself
    // Puts a second copy of the second chunk in front of it. Both copies are genuine, so only
    // their order in the stream can betray the change.
    withCopiedChunk.insert(withCopiedChunk.begin() + headerBytes + sealedChunk,
                           sealed.begin() + headerBytes + sealedChunk,
                           sealed.begin() + headerBytes + 2 * sealedChunk);

    const struct {
        const char* what;
        Bytes bytes;
        const char* password;
        const char* words;  // a part of the message; nullptr: the one for damage
    } cases[] = {
        {"wrong password", sealed, "ключ от сейфа!", nullptr},
        {"magic", flipped(0), password, "не зашифрован"},
        {"version", changed(8, 2), password, "не знает"},
        {"too many operations", changed(9, 11), password, "не знает"},
        {"too much memory", changed(16, 0x20), password, "не знает"},
        {"fewer operations", changed(9, 1), password, nullptr},
        {"salt", flipped(20), password, nullptr},
        {"stream header", flipped(40), password, nullptr},
        {"first chunk", flipped(headerBytes + 5), password, nullptr},
        {"last tag", flipped(sealed.size() - 1), password, nullptr},
        {"last byte cut", cut(1), password, nullptr},
        {"last chunk cut", cut(200000 - 3 * 65536 + 17), password, nullptr},
        {"byte appended", appended, password, nullptr},
        {"chunk repeated", withCopiedChunk, password, nullptr},
        {"header only", Bytes(sealed.begin(), sealed.begin() + headerBytes), password, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zeftest::writeBytes(s.dir.file("suspect.zef"), c.bytes);
        try {
            protect::OpenFile(s.dir.file("suspect.zef"), s.out, c.password, false);
            ADD_FAILURE() << "opened";
        } catch (const zef::Refusal& e) {
            // Without words the whole message must match, so a wrong password and damage have to
            // read exactly alike.
            if (c.words)
                EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
            else
                EXPECT_EQ(e.what(), cannot);
        }
        // Holds even when the fault is in the last chunk, after the earlier ones could already
        // have been decrypted.
        EXPECT_FALSE(std::filesystem::exists(s.out));
        // The three are plain.bin, sealed.zef and suspect.zef; a partial output under another name
        // would make a fourth.
        EXPECT_EQ(zeftest::listDir(s.dir.path()).size(), 3u);
    }
}

}  // namespace
