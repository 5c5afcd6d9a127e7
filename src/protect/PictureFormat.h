#pragma once

#include "core/SecretBuffer.h"
#include "protect/Keys.h"

#include <sodium.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The protected format's constants and its header, as docs/protected-format.md describes them:
// the one place that spells out its numbers. The places (Layout.h) and the passes (Passes.h)
// build on these.
namespace protect {

using Bytes = std::vector<std::uint8_t>;

// The salt, at the same places in every version, so that one key derivation serves them all.
inline constexpr std::uint64_t SaltBits = 128;
// The sealed header: the stream's own header, then the header message and its tag.
inline constexpr std::uint64_t StreamHeaderBytes = 24;
inline constexpr std::uint64_t SealOverhead = 17;
inline constexpr std::uint64_t HeaderPlainBytes = 1 + 1 + 255 + 8;
inline constexpr std::uint64_t SealedHeaderBytes =
    StreamHeaderBytes + HeaderPlainBytes + SealOverhead;
inline constexpr std::uint64_t HeaderBits = SealedHeaderBytes * 8;
inline constexpr std::uint64_t ChunkBytes = 64 * 1024;
inline constexpr std::uint64_t NoPlace = ~std::uint64_t{0};
inline constexpr std::size_t MaxStoredName = 255;

// What each level allows, in both versions: version 1 uses one sample in `density`, version 2
// carries at most `capTenths` tenths of a bit per sample, salt and header included.
struct LevelRule {
    char code;
    std::uint64_t density;
    std::uint64_t capTenths;
};
inline constexpr LevelRule LevelRules[] = {{'e', 1, 4}, {'m', 2, 2}, {'h', 4, 1}};
// The rule of a level's code; nothing for another code.
inline const LevelRule* LevelRuleOf(char level)
{
    for (const LevelRule& rule : LevelRules)
        if (rule.code == level)
            return &rule;
    return nullptr;
}

using State = crypto_secretstream_xchacha20poly1305_state;
inline constexpr auto TagMessage = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
inline constexpr auto TagFinal = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == StreamHeaderBytes);
static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == SealOverhead);

// A seal's state (its key and nonce) in locked memory, wiped when it goes: after a run that
// succeeded, was refused or failed alike.
class SealState {
public:
    SealState() : bytes_(sizeof(State)) {}
    State& get() { return *reinterpret_cast<State*>(bytes_.data()); }

private:
    zef::SecretBuffer bytes_;
};

// What a header records of the hidden file.
struct HiddenFile {
    std::string name;  // as stored: UTF-8, not yet fit for a path
    std::uint64_t size = 0;
};

// Why a file's name cannot be stored: the header keeps 1 to 255 bytes of UTF-8.
enum class NameFault { None, NotText, TooLong };
NameFault StoredNameFault(const std::string& name);

// The subkeys of version 1, from the master key of the container's salt.
struct VersionOneKeys {
    Key seal, header, payload, choices;
    explicit VersionOneKeys(const Key& master);
};

// Begins the seal of `state` under `key` with version 1's header for `file`: the stream header
// and the sealed header message, SealedHeaderBytes in all. The payload's chunks continue it.
Bytes SealHeader(State& state, const Key& key, const HiddenFile& file);
// Opens what SealHeader made; nothing when it does not open under `key`, or holds no header of
// version 1 (another version's, a damaged one, a container that holds nothing).
std::optional<HiddenFile> OpenHeader(State& state, const Key& key, const Bytes& sealed);

inline bool BitOf(const Bytes& bytes, std::uint64_t index)
{
    return (bytes[index / 8] >> (index % 8) & 1u) != 0;
}

inline void SetBit(Bytes& bytes, std::uint64_t index, bool bit)
{
    if (bit)
        bytes[index / 8] = static_cast<std::uint8_t>(bytes[index / 8] | 1u << (index % 8));
}

}  // namespace protect
