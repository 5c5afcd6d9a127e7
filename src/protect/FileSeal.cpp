/*
 * Encrypts a file under a password into a header and a chain of authenticated chunks, and reverses
 * it. SealFile draws a salt, derives the key and records salt and cost in the header, from which
 * OpenFile derives the same key. The header is bound to the first chunk as additional data, and
 * the last chunk carries a FINAL tag, so a changed header or a missing end is detected. Both
 * functions write through an AtomicOutFile and commit only after the last chunk.
 */
#include "protect/FileSeal.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "protect/Keys.h"
#include "protect/Layout.h"
#include "protect/PictureFormat.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <vector>

namespace protect {

namespace {

// The magic holds a line end and a DOS end-of-file mark, so that a transfer that changes either
// shows at once.
constexpr std::array<std::uint8_t, 8> magic = {'Z', 'E', 'F', 'x', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t version = 1;
constexpr char kdfContext[9] = "zeffile1";
// What a header may ask of the reader's machine: no more, so that a crafted file cannot make
// the reader spend gigabytes or minutes before it is refused.
constexpr std::uint64_t maxOps = 10;
// 256 MiB, which fits the header's four-byte field.
constexpr std::uint64_t maxMemory = 256u << 20;
// magic, version, operations (4), memory in bytes (4), salt, the stream's own header
constexpr std::size_t paramsBytes = magic.size() + 1 + 4 + 4 + 16;
// Offsets from the start: version at 8, operations at 9, memory at 13, salt at 17, the stream's
// header at 33. Both functions compute these by hand, so a change of layout must be made in each,
// with a new version.
constexpr std::size_t headerBytes = paramsBytes + StreamHeaderBytes;

// Little-endian whatever the machine: 0x10000000 becomes 00 00 00 10. Bits above the lowest 32 are
// dropped, so the value must fit.
void put32(std::uint8_t* p, std::uint64_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each byte is widened before its shift; as an int, a top byte of 0x80 or more would reach the
// sign bit.
std::uint64_t get32(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(p[0]) | static_cast<std::uint64_t>(p[1]) << 8 |
           static_cast<std::uint64_t>(p[2]) << 16 | static_cast<std::uint64_t>(p[3]) << 24;
}

// Shared by the failures that come after the key is derived, so the message does not tell a wrong
// password from damage.
[[noreturn]] void cannotOpen(const std::string& input)
{
    throw zef::Refusal("Файл «" + input +
                       "» не удалось расшифровать: неверный пароль, или файл повреждён.");
}

Key fileKey(std::string_view password, const Salt& salt, const KdfCost& cost)
{
    return Subkey(MasterKey(password, salt, cost), Purpose::Seal, kdfContext);
}

}  // namespace

void SealFile(const std::string& input, const std::string& output, std::string_view password,
              bool replace, const zef::Progress& progress)
{
    InitSodium();
    zef::refuseNotRegular(input, "Файл");
    zef::refuseOutput(output, {input}, replace);
    const zef::InFile in(input);
    const auto size = static_cast<std::uint64_t>(in.size());

    std::array<std::uint8_t, headerBytes> header{};
    std::copy(magic.begin(), magic.end(), header.begin());
    // The cost travels in the header, so files stay readable if the default changes, provided it
    // stays within maxOps and maxMemory, which OpenFile enforces.
    const KdfCost cost = PictureKdfCost();
    header[magic.size()] = version;
    put32(&header[magic.size() + 1], cost.opsLimit);
    put32(&header[magic.size() + 5], cost.memLimit);
    Salt salt{};
    // A fresh salt gives each file its own key even under a repeated password.
    randombytes_buf(salt.data(), salt.size());
    std::copy(salt.begin(), salt.end(), header.begin() + magic.size() + 9);
    SealState seal;
    State& state = seal.get();
    // Writes the stream's own header into the last part of `header`, so this must come before the
    // header is written out or used as additional data.
    crypto_secretstream_xchacha20poly1305_init_push(&state, &header[paramsBytes],
                                                    fileKey(password, salt, cost).data());

    zef::AtomicOutFile out(output);
    out.write(header.data(), header.size());
    zef::ProgressBatch batch(progress);
    zef::SecretBuffer plain(ChunkBytes);
    std::vector<std::uint8_t> sealed(ChunkBytes + SealOverhead);
    std::uint64_t done = 0;
    for (std::uint64_t chunk = 0, chunks = ChunkCount(size); chunk < chunks; ++chunk) {
        // The size was taken once at the start. A file that has shrunk since gives a short read
        // and an error; an empty chunk skips the read.
        const std::uint64_t length = std::min(ChunkBytes, size - done);
        if (length > 0 &&
            in.readSomeAt(static_cast<std::int64_t>(done), plain.data(), length) != length)
            throw zef::FileError("Файл «" + input + "» изменился во время работы.");
        done += length;
        // The header rides with the first chunk, so that no byte of it can change unnoticed.
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.data(), nullptr, plain.data(),
                                                   length, chunk == 0 ? header.data() : nullptr,
                                                   chunk == 0 ? header.size() : 0,
                                                   chunk + 1 == chunks ? TagFinal : TagMessage);
        out.write(sealed.data(), length + SealOverhead);
        batch.add(static_cast<std::int64_t>(length));
    }
    out.commit(replace);
}

void OpenFile(const std::string& input, const std::string& output, std::string_view password,
              bool replace, const zef::Progress& progress)
{
    InitSodium();
    zef::refuseNotRegular(input, "Файл");
    zef::refuseOutput(output, {input}, replace);
    const zef::InFile in(input);
    const std::int64_t size = in.size();

    std::array<std::uint8_t, headerBytes> header{};
    // A file shorter than the header is refused in the same way as one with another magic.
    if (in.readSomeAt(0, header.data(), header.size()) != header.size() ||
        !std::equal(magic.begin(), magic.end(), header.begin()))
        throw zef::Refusal("Файл «" + input + "» не зашифрован шифром «Надёжный».");
    const std::uint64_t ops = get32(&header[magic.size() + 1]);
    const std::uint64_t memory = get32(&header[magic.size() + 5]);
    // Checked before fileKey, which would spend whatever the header asks for. Nothing has
    // authenticated these bytes yet.
    if (header[magic.size()] != version || ops < crypto_pwhash_OPSLIMIT_MIN || ops > maxOps ||
        memory < crypto_pwhash_MEMLIMIT_MIN || memory > maxMemory)
        throw zef::Refusal("Файл «" + input +
                           "» зашифрован версией формата или с параметрами, которых эта "
                           "программа не знает.");
    Salt salt{};
    std::copy_n(header.begin() + magic.size() + 9, salt.size(), salt.begin());
    SealState seal;
    State& state = seal.get();
    // A wrong password is not noticed here: it shows when the first chunk fails to authenticate.
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &state, &header[paramsBytes], fileKey(password, salt, {ops, memory}).data()) != 0)
        cannotOpen(input);

    zef::AtomicOutFile out(output);
    zef::ProgressBatch batch(progress);
    zef::SecretBuffer plain(ChunkBytes);
    std::vector<std::uint8_t> sealed(ChunkBytes + SealOverhead);
    auto at = static_cast<std::int64_t>(headerBytes);
    for (bool first = true, final = false; !final; first = false) {
        // Full chunks are taken until less than one remains. A file that ends right after its
        // header leaves a length of 0, below the overhead, and is refused.
        const auto length = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(sealed.size()), size - at));
        if (length < SealOverhead)
            cannotOpen(input);  // the end is cut off: no FINAL
        in.readAt(at, sealed.data(), length);
        at += static_cast<std::int64_t>(length);
        unsigned long long opened = 0;
        unsigned char tag = 0;
        // The first chunk opens only with the same header bytes it was sealed with, so a changed
        // version, cost or salt fails here at the latest.
        if (crypto_secretstream_xchacha20poly1305_pull(
                &state, plain.data(), &opened, &tag, sealed.data(), length,
                first ? header.data() : nullptr, first ? header.size() : 0) != 0)
            cannotOpen(input);
        final = tag == TagFinal;
        // A FINAL with more after it, or an end without one.
        if (final != (at == size) || (!final && tag != TagMessage))
            cannotOpen(input);
        // Only authenticated text gets this far, but a later chunk may still fail, so the output
        // is not committed until FINAL has been seen at the file's exact end.
        out.write(plain.data(), static_cast<std::size_t>(opened));
        batch.add(static_cast<std::int64_t>(opened));
    }
    out.commit(replace);
}

}  // namespace protect
