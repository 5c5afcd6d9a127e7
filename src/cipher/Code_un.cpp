#include "cipher/Code_un.h"

#include "cipher/Wave.h"
#include "core/Errors.h"
#include "core/Text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Blocks of this size are written by AtomicOutFile without a copy into its own buffer, and stay
// in the second-level cache while they are enciphered in place.
constexpr std::int64_t kBlock = 1 << 20;

// The clock's time of day in milliseconds, the seed of the wave key.
std::uint32_t millisecondsOfDay()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const long long ofDay = ((local.tm_hour * 60LL + local.tm_min) * 60 + local.tm_sec) * 1000;
    return static_cast<std::uint32_t>(ofDay + millis);
}

// Progress goes out once a block, which is batch enough.
void report(const zef::Progress& progress, std::int64_t bytes)
{
    if (progress)
        progress(bytes);
}

// Runs the body of a cipher operation and ends it: the output takes its name only when all of it
// is written; on any failure it is removed, a file already standing at its name is untouched, and
// the error goes on to the caller.
template <class Body>
void finish(zef::InFile& in, zef::AtomicOutFile& out, bool replace, Body&& body)
{
    if (!in.isOpen() || !out.isOpen())
        throw zef::Error("Шифрование не подготовлено: файлы не открыты.");
    try {
        body();
        in.close();
        out.commit(replace);
    } catch (...) {
        out.discard();
        in.close();
        throw;
    }
}

// Reads `count` bytes of `in` from `offset` block by block and hands each block to
// `fn(bytes, len, before)`, where `before` counts the bytes handed over earlier. The size is
// taken once by the caller; a file that shrinks meanwhile fails as a read beyond its end.
template <class Fn>
void eachBlock(const zef::InFile& in, std::int64_t offset, std::int64_t count,
               const zef::Progress& progress, Fn&& fn)
{
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min(count, kBlock)));
    for (std::int64_t done = 0; done < count;) {
        const auto len = static_cast<std::size_t>(std::min(kBlock, count - done));
        in.readAt(offset + done, block.data(), len);
        report(progress, static_cast<std::int64_t>(len));
        fn(block.data(), len, done);
        done += static_cast<std::int64_t>(len);
    }
}

using Byte = std::uint8_t;
using ByteVector = Byte __attribute__((vector_size(32)));

// Adds (or subtracts) the key stream to a block, 32 bytes at a time.
template <bool Encode> void addKey(Byte* bytes, const Byte* key, std::size_t len)
{
    std::size_t i = 0;
    for (; i + sizeof(ByteVector) <= len; i += sizeof(ByteVector)) {
        ByteVector b, k;
        std::memcpy(&b, bytes + i, sizeof b);
        std::memcpy(&k, key + i, sizeof k);
        if constexpr (Encode)
            b += k;
        else
            b -= k;
        std::memcpy(bytes + i, &b, sizeof b);
    }
    for (; i < len; ++i)
        bytes[i] = static_cast<Byte>(Encode ? bytes[i] + key[i] : bytes[i] - key[i]);
}

}  // namespace

void TCode::Prepare()
{
    FIn.close();
    FOut.discard();
    zef::refuseSameFile(InName, OutName);
    const auto codes = zef::toCp1251(Pass);
    if (!codes)
        throw zef::Refusal("В пароле есть символ, которого нет в кодировке Windows-1251; "
                           "такой пароль не может быть ключом шифра.");
    passCodes_ = *codes;
    PassLen = static_cast<std::uint8_t>(passCodes_.size());
    if (!Replace && zef::fileExists(OutName))
        throw zef::FileError("Файл «" + OutName + "» уже существует, а замена не разрешена.");
    FIn.open(InName);
    try {
        FOut.create(OutName);
    } catch (...) {
        FIn.close();
        throw;
    }
    random_.seed(millisecondsOfDay());
}

void TCode::EmptyCode()
{
    finish(FIn, FOut, Replace, [this] {
        const std::int64_t size = FIn.size();
        for (std::int64_t done = 0; done < size;) {
            const std::int64_t len = std::min(kBlock, size - done);
            FOut.copyFrom(FIn, done, len);
            report(OnProgress, len);
            done += len;
        }
    });
}

void TCode::EmptyDecode()
{
    EmptyCode();
}

// Caesar and Vigenère add the password's codes, used cyclically, to the file's bytes modulo 256.
// Vigenère's table row b, column p holds (b + p) mod 256, and the one row of column p that holds
// e is (e - p) mod 256, so its lookup and its scan are this same addition and subtraction; the
// two ciphers write identical files and each deciphers the other's.
void TCode::addPassword(bool encode)
{
    finish(FIn, FOut, Replace, [this, encode] {
        // The windows refuse an empty password before they start a cipher; this guards the
        // object against a caller that did not.
        if (passCodes_.empty())
            throw zef::Refusal("Пароль пуст: шифрам «Цезарь» и «Виженер» нужен хотя бы один "
                               "символ пароля.");
        // Byte n of the file (from 1) takes character ((n - 1) mod PassLen) + 1 across the
        // whole file; a PassLen of 0 (256 characters) keeps to the first one.
        const std::size_t period =
            PassLen == 0 ? 1 : std::min<std::size_t>(PassLen, passCodes_.size());
        std::vector<Byte> keyStream(static_cast<std::size_t>(kBlock) + period);
        for (std::size_t i = 0; i < keyStream.size(); ++i)
            keyStream[i] = static_cast<Byte>(passCodes_[i % period]);

        eachBlock(
            FIn, 0, FIn.size(), OnProgress, [&](Byte* bytes, std::size_t len, std::int64_t before) {
                const Byte* key = keyStream.data() + static_cast<std::size_t>(before) % period;
                if (encode)
                    addKey<true>(bytes, key, len);
                else
                    addKey<false>(bytes, key, len);
                FOut.write(bytes, len);
            });
    });
}

void TCode::CaesarCode()
{
    addPassword(true);
}
void TCode::CaesarDecode()
{
    addPassword(false);
}
void TCode::VigenereCode()
{
    addPassword(true);
}
void TCode::VigenereDecode()
{
    addPassword(false);
}

void TCode::WaveCode()
{
    finish(FIn, FOut, Replace, [this] {
        const zef::wave::Key key = zef::wave::drawKey(random_);
        const Byte header[2] = {key.base, key.step};
        FOut.write(header, sizeof header);
        eachBlock(FIn, 0, FIn.size(), OnProgress,
                  [&](Byte* bytes, std::size_t len, std::int64_t before) {
                      zef::wave::code(key, static_cast<std::uint64_t>(before) + 1, bytes, len);
                      FOut.write(bytes, len);
                  });
    });
}

void TCode::WaveDecode()
{
    finish(FIn, FOut, Replace, [this] {
        const std::int64_t size = FIn.size();
        if (size < 2)
            throw zef::FileError("Файл «" + FIn.path() +
                                 "» короче двух байтов: в нём нет ключа волнового шифра.");
        Byte header[2];
        FIn.readAt(0, header, sizeof header);
        const zef::wave::Key key{header[0], header[1]};
        eachBlock(FIn, 2, size - 2, OnProgress,
                  [&](Byte* bytes, std::size_t len, std::int64_t before) {
                      zef::wave::decode(key, static_cast<std::uint64_t>(before) + 1, bytes, len);
                      FOut.write(bytes, len);
                  });
    });
}

void TCode::Run(Cipher cipher, bool encode)
{
    switch (cipher) {
    case Cipher::Wave:
        return encode ? WaveCode() : WaveDecode();
    case Cipher::Caesar:
        return encode ? CaesarCode() : CaesarDecode();
    case Cipher::Vigenere:
        return encode ? VigenereCode() : VigenereDecode();
    case Cipher::Empty:
        return encode ? EmptyCode() : EmptyDecode();
    }
    throw zef::Error("Неизвестный шифр.");
}

std::int64_t TCode::EncodedSize(Cipher cipher, std::int64_t size)
{
    return cipher == Cipher::Wave ? size + 2 : size;
}
