/*
 * Recomputes with plain libsodium the secrets that a protected container or sealed file gives
 * under a password, and collects them as masked entries. Both functions follow one path: read the
 * salt, derive the master key with Argon2id, split off subkeys, then compute the key held in the
 * seal's state. For a container the order matters, since the header's places can be found only
 * once its subkey exists.
 */
#include "support/ProtectedSecrets.h"

#include "carrier/Containers.h"
#include "protect/Layout.h"
#include "protect/Versions.h"
#include "support/TestFiles.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace zeftest {

namespace {

using Raw = std::array<std::uint8_t, 32>;

// A key computed here, wiped once it is masked.
struct Computed {
    Raw bytes{};
    // Runs on an exception too. sodium_memzero is used because a compiler may drop an ordinary
    // memset on an object about to die.
    ~Computed() { sodium_memzero(bytes.data(), bytes.size()); }
};

void add(std::vector<MaskedSecret>& secrets, const std::string& name, const Raw& key)
{
    addWithHalves(secrets, name, key);
}

void derive(Raw& master, std::string_view password, const std::uint8_t* salt, std::uint64_t ops,
            std::size_t memory)
{
    // sodium_init may be called again at no harm: it returns 1 when already done and a negative
    // value only on failure. The memory limit is in bytes.
    if (sodium_init() < 0 ||
        crypto_pwhash(master.data(), master.size(), password.data(), password.size(), salt, ops,
                      memory, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("the test could not derive the master key");
}

// The context is exactly eight characters plus the terminating zero, which the array type enforces
// at compile time.
void subkey(Raw& key, std::uint64_t id, const char (&context)[9], const Raw& master)
{
    crypto_kdf_derive_from_key(key.data(), key.size(), id, context, master.data());
}

// The seal's state keeps the key HChaCha20 makes of the seal key and the stream header's first
// 16 bytes.
void stateKey(Raw& key, const Raw& seal, const std::uint8_t* streamHeader)
{
    crypto_core_hchacha20(key.data(), streamHeader, seal.data(), nullptr);
}

}  // namespace

std::vector<MaskedSecret> versionOneSecrets(const std::string& container, std::string_view password)
{
    const auto cover = carrier::Open(container);
    const std::uint64_t n = cover->SampleCount();
    // The salt's places depend on the sample count alone, so the salt can be read before any key
    // is known.
    const std::vector<std::uint64_t> saltPlaces = protect::SaltPlaces(n);
    const protect::Bytes salt = protect::detail::ReadBits(*cover, saltPlaces);

    std::vector<MaskedSecret> secrets = passwordForms("password", password);
    Computed master, keys[4];
    derive(master.bytes, password, salt.data(), crypto_pwhash_OPSLIMIT_INTERACTIVE, 64u << 20);
    add(secrets, "master key", master.bytes);
    const char* const names[] = {"seal key", "header places key", "payload places key",
                                 "choice key"};
    for (std::uint64_t id = 1; id <= 4; ++id) {
        subkey(keys[id - 1].bytes, id, "zefpict1", master.bytes);
        add(secrets, names[id - 1], keys[id - 1].bytes);
    }
    // Starts at 2 because the seal key, id 1, is not one of the three stream keys. The first 32
    // bytes of each stream are recorded.
    for (std::uint64_t id = 2; id <= 4; ++id) {
        static const std::uint8_t zeroNonce[crypto_stream_xchacha20_NONCEBYTES] = {};
        Computed start;
        crypto_stream_xchacha20(start.bytes.data(), start.bytes.size(), zeroNonce,
                                keys[id - 1].bytes.data());
        add(secrets, std::string("key stream of the ") + names[id - 1], start.bytes);
    }
    protect::Key headerKey{};
    std::memcpy(headerKey.data(), keys[1].bytes.data(), headerKey.size());
    // The salt's places are handed over along with the key; the first 16 bytes read here feed the
    // state key.
    const protect::Bytes sealed =
        protect::detail::ReadBits(*cover, protect::HeaderPlaces(headerKey, n, saltPlaces));
    Computed state;
    stateKey(state.bytes, keys[0].bytes, sealed.data());
    add(secrets, "seal state key", state.bytes);
    return secrets;
}

std::vector<MaskedSecret> sealedFileSecrets(const std::string& file, std::string_view password)
{
    // magic (8), version (1), operations (4), memory (4), salt (16), stream header (24)
    const Bytes bytes = readBytes(file);
    // 8 + 1 + 4 + 4 + 16 + 24 = 57, which puts the operations at 9, the memory at 13, the salt at
    // 17 and the stream header at 33.
    if (bytes.size() < 57)
        throw std::runtime_error("not a sealed file: " + file);
    const auto le32 = [&](std::size_t at) {
        return std::uint64_t{bytes[at]} | std::uint64_t{bytes[at + 1]} << 8 |
               std::uint64_t{bytes[at + 2]} << 16 | std::uint64_t{bytes[at + 3]} << 24;
    };
    std::vector<MaskedSecret> secrets = passwordForms("password", password);
    Computed master, key, state;
    // The cost comes from the file itself, so the key matches whatever limits it was sealed with.
    derive(master.bytes, password, &bytes[17], le32(9), static_cast<std::size_t>(le32(13)));
    add(secrets, "master key", master.bytes);
    subkey(key.bytes, 1, "zeffile1", master.bytes);
    add(secrets, "file key", key.bytes);
    stateKey(state.bytes, key.bytes, &bytes[33]);
    add(secrets, "seal state key", state.bytes);
    return secrets;
}

}  // namespace zeftest
