#include "protect/Keys.h"

#include "core/Errors.h"
#include "core/Text.h"

#include <sodium.h>
#include <uninorm.h>

#include <cstdlib>
#include <memory>

namespace protect {

namespace {

constexpr std::size_t streamBlock = 64 * 1024;  // a multiple of the cipher's 64-byte block

// u8_normalize allocates its result with malloc, so it must be released with free, not delete.
struct FreeMalloced {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

}  // namespace

// May be called repeatedly: sodium_init returns 1 when the library is already set up, and only a
// negative result is a failure.
void InitSodium()
{
    if (sodium_init() < 0)
        throw zef::Error("Библиотека шифрования не смогла начать работу.");
}

Key Key::copy() const
{
    Key same;
    std::memcpy(same.data(), data(), size());
    return same;
}

zef::Secret NormalisedPassword(std::string_view password)
{
    if (password.empty())
        throw zef::Refusal("Пароль не может быть пустым.");
    if (!zef::isValidUtf8(password))
        throw zef::Refusal("Пароль не является текстом в кодировке UTF-8.");
    // The normal form is written into locked memory of ours, with room for the most NFC can grow
    // a text (three times, in UTF-8); only if that did not suffice would libunistring take memory
    // of its own, which is wiped before it is freed.
    zef::SecretBuffer room(3 * password.size() + 16);
    std::size_t length = room.size();
    std::uint8_t* const normal =
        u8_normalize(UNINORM_NFC, reinterpret_cast<const std::uint8_t*>(password.data()),
                     password.size(), room.data(), &length);
    if (normal == nullptr)
        throw zef::Refusal("Пароль не удалось привести к стандартной форме Unicode.");
    const std::unique_ptr<std::uint8_t, FreeMalloced> own(normal == room.data() ? nullptr : normal);
    zef::Secret result(std::string_view(reinterpret_cast<const char*>(normal), length));
    if (own)
        sodium_memzero(normal, length);
    if (zef::utf8Length(result) > MaxPasswordCharacters)
        throw zef::Refusal("Пароль длиннее " + std::to_string(MaxPasswordCharacters) +
                           " символов.");
    return result;
}

KdfCost PictureKdfCost()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, 64u << 20};
}

Key MasterKey(std::string_view password, const Salt& salt, const KdfCost& cost)
{
    InitSodium();
    const zef::Secret normal = NormalisedPassword(password);
    Key key;
    const int status = crypto_pwhash(
        key.data(), key.size(), normal.data(), normal.size(), salt.data(), cost.opsLimit,
        static_cast<std::size_t>(cost.memLimit), crypto_pwhash_ALG_ARGON2ID13);
    if (status != 0)
        throw zef::Refusal("Не хватило памяти для вычисления ключа из пароля.");
    return key;
}

Key Subkey(const Key& master, Purpose purpose, const char (&context)[9])
{
    static_assert(crypto_kdf_CONTEXTBYTES == 8 && crypto_kdf_KEYBYTES == 32);
    Key key;
    crypto_kdf_derive_from_key(key.data(), key.size(), static_cast<std::uint64_t>(purpose), context,
                               master.data());
    return key;
}

KeyStream::KeyStream(const Key& key)
    : key_(key.copy()), block_(streamBlock), used_(static_cast<std::uint32_t>(streamBlock))
{
}

KeyStream::~KeyStream()
{
    // The key and the block wipe themselves; the word being drawn from is key stream too.
    sodium_memzero(&bits_, sizeof bits_);
}

void KeyStream::Refill()
{
    static const std::uint8_t nonce[crypto_stream_xchacha20_NONCEBYTES] = {};
    block_.wipe();
    crypto_stream_xchacha20_xor_ic(block_.data(), block_.data(), block_.size(), nonce, counter_,
                                   key_.data());
    counter_ += block_.size() / 64;
    used_ = 0;
}

}  // namespace protect
