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

// The file is read, enciphered in place and written in blocks of the output's own buffers, which
// stay in the second-level cache meanwhile.
constexpr auto kBlock = static_cast<std::int64_t>(zef::AtomicOutFile::kBlock);
// The password's codes are laid out once for a stretch of this many bytes.
constexpr std::size_t kKeyChunk = 64 << 10;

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

void TCode::ForgetPassword()
{
    Pass.wipe();
    passCodes_.wipe();
    PassLen = 0;
}

void TCode::Prepare()
{
    FIn.close();
    FOut.discard();
    zef::refuseOutput(OutName, {InName}, Replace);
    passCodes_ = zef::passwordCodes(Pass);
    PassLen = static_cast<std::uint8_t>(passCodes_.size());
    FIn.open(InName);
    try {
        FOut.create(OutName);
    } catch (...) {
        FIn.close();
        throw;
    }
}

void TCode::EmptyCode()
{
    finish(FIn, FOut, Replace, [this] {
        const std::int64_t size = FIn.size();
        for (std::int64_t done = 0; done < size;) {
            const std::int64_t len = std::min(kBlock, size - done);
            FOut.copyFrom(FIn, done, len);
            if (OnProgress)
                OnProgress(len);
            done += len;
        }
    });
}

void TCode::EmptyDecode()
{
    EmptyCode();
}

void TCode::CaesarCode()
{
    run(Stream(Cipher::Caesar, true));
}
void TCode::CaesarDecode()
{
    run(Stream(Cipher::Caesar, false));
}
void TCode::VigenereCode()
{
    run(Stream(Cipher::Vigenere, true));
}
void TCode::VigenereDecode()
{
    run(Stream(Cipher::Vigenere, false));
}
void TCode::WaveCode()
{
    run(Stream(Cipher::Wave, true));
}
void TCode::WaveDecode()
{
    run(Stream(Cipher::Wave, false));
}

// Reads the input block by block into one buffer, turns each block in place and writes it.
void TCode::run(CipherStream stream)
{
    finish(FIn, FOut, Replace, [&] {
        stream.OnProgress = OnProgress;
        const std::int64_t size = FIn.size();
        std::int64_t offset = 0;
        if (const std::size_t leadSize = stream.LeadSize(); leadSize > 0) {
            std::uint8_t lead[2];
            if (stream.Encoding()) {
                stream.WriteLead(lead);
                FOut.write(lead, leadSize);
            } else {
                if (size < static_cast<std::int64_t>(leadSize))
                    throw zef::FileError("Файл «" + FIn.path() +
                                         "» короче двух байтов: в нём нет ключа волнового шифра.");
                FIn.readAt(0, lead, leadSize);
                stream.ReadLead(lead);
                offset = static_cast<std::int64_t>(leadSize);
            }
        }
        for (std::int64_t done = offset; done < size;) {
            const auto len = static_cast<std::size_t>(std::min(kBlock, size - done));
            std::uint8_t* const block = FOut.claim();
            FIn.readAt(done, block, len);
            FOut.put(len, stream.Defer(len));
            done += static_cast<std::int64_t>(len);
        }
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

CipherStream TCode::Stream(Cipher cipher, bool encode)
{
    passCodes_ = zef::passwordCodes(Pass);
    PassLen = static_cast<std::uint8_t>(passCodes_.size());
    zef::wave::Key key;
    if (cipher == Cipher::Wave && encode) {
        random_.seed(millisecondsOfDay());
        key = zef::wave::drawKey(random_);
    }
    return CipherStream(cipher, encode, passCodes_, key);
}

// ---------------------------------------------------------------------------------------------
// CipherStream

CipherStream::CipherStream(TCode::Cipher cipher, bool encode, std::string_view passCodes,
                           zef::wave::Key key)
    : cipher_(cipher), encode_(encode), key_(key)
{
    if (cipher != TCode::Cipher::Caesar && cipher != TCode::Cipher::Vigenere)
        return;
    // The windows refuse an empty password before they start a cipher; this guards the object
    // against a caller that did not.
    if (passCodes.empty())
        throw zef::Refusal("Пароль пуст: шифрам «Цезарь» и «Виженер» нужен хотя бы один "
                           "символ пароля.");
    // Byte n of the file (from 1) takes character ((n - 1) mod PassLen) + 1 across the whole
    // file, PassLen being the length kept in one byte: 256 characters (PassLen 0) keep to the
    // first one.
    const std::size_t passLen = passCodes.size() % 256;
    period_ = passLen == 0 ? 1 : passLen;
    keys_ = zef::SecretBuffer(kKeyChunk + period_);
    for (std::size_t i = 0; i < keys_.size(); ++i)
        keys_.data()[i] = static_cast<std::uint8_t>(passCodes[i % period_]);
}

void CipherStream::WriteLead(std::uint8_t* lead) const
{
    lead[0] = key_.base;
    lead[1] = key_.step;
}

void CipherStream::ReadLead(const std::uint8_t* lead)
{
    key_ = {lead[0], lead[1]};
}

// Caesar and Vigenère add the password's codes, used cyclically, to the file's bytes modulo 256.
// Vigenère's table row b, column p holds (b + p) mod 256, and the one row of column p that holds
// e is (e - p) mod 256, so its lookup and its scan are this same addition and subtraction; the
// two ciphers write identical files and each deciphers the other's.
void CipherStream::Apply(std::uint8_t* bytes, std::size_t len)
{
    turn(position_, bytes, len);
    advance(len);
}

zef::AtomicOutFile::Finish CipherStream::Defer(std::size_t len)
{
    const std::uint64_t start = position_;
    advance(len);
    return [this, start](std::uint8_t* bytes, std::size_t offset, std::size_t count) {
        turn(start + offset, bytes, count);
    };
}

void CipherStream::advance(std::size_t len)
{
    position_ += len;
    if (OnProgress && len > 0)
        OnProgress(static_cast<std::int64_t>(len));
}

void CipherStream::turn(std::uint64_t position, std::uint8_t* bytes, std::size_t len) const
{
    switch (cipher_) {
    case TCode::Cipher::Wave:
        if (encode_)
            zef::wave::code(key_, position, bytes, len);
        else
            zef::wave::decode(key_, position, bytes, len);
        break;
    case TCode::Cipher::Caesar:
    case TCode::Cipher::Vigenere:
        for (std::size_t done = 0; done < len;) {
            const std::size_t chunk = std::min(len - done, kKeyChunk);
            const std::uint8_t* key = keys_.data() + (position - 1 + done) % period_;
            if (encode_)
                addKey<true>(bytes + done, key, chunk);
            else
                addKey<false>(bytes + done, key, chunk);
            done += chunk;
        }
        break;
    case TCode::Cipher::Empty:
        break;
    }
}
