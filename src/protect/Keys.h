#pragma once

#include "core/Secret.h"
#include "core/SecretBuffer.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The keys of the protected format and the key streams drawn from them; every primitive is
// libsodium's.
namespace protect {

// A key of 32 bytes in a SecretBuffer: locked where the system allows, wiped when it goes, moved
// but never copied, so that no copy can be left behind on a path nobody thought of. Made zero.
class Key {
public:
    Key() : bytes_(32) {}
    Key(Key&&) noexcept = default;
    Key& operator=(Key&&) noexcept = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    static constexpr std::size_t size() { return 32; }
    std::uint8_t* begin() { return data(); }
    std::uint8_t* end() { return data() + size(); }
    const std::uint8_t* begin() const { return data(); }
    const std::uint8_t* end() const { return data() + size(); }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    std::uint8_t operator[](std::size_t i) const { return data()[i]; }
    void fill(std::uint8_t value) { std::memset(data(), value, size()); }
    // The same key in pages of its own.
    Key copy() const;

private:
    zef::SecretBuffer bytes_;
};

using Salt = std::array<std::uint8_t, 16>;

// Makes libsodium ready; throws when it cannot be (no source of randomness).
void InitSodium();

// The password as it is hashed: normalised to NFC and taken as UTF-8, so that the same word typed
// on another system gives the same key. Throws zef::Refusal when it is empty, not valid UTF-8 or
// longer than MaxPasswordCharacters.
inline constexpr std::size_t MaxPasswordCharacters = 1024;
zef::Secret NormalisedPassword(std::string_view password);

// Argon2id at the given cost over the normalised password; throws zef::Refusal when the memory
// cannot be had.
struct KdfCost {
    std::uint64_t opsLimit;
    std::uint64_t memLimit;  // bytes
};
// What the first version of the picture format uses: 64 MiB and libsodium's interactive count.
KdfCost PictureKdfCost();
Key MasterKey(std::string_view password, const Salt& salt, const KdfCost& cost);

// The purposes the master key is split into; the numbers are the subkey ids of the format.
enum class Purpose : std::uint64_t {
    Seal = 1,
    HeaderPositions = 2,
    PayloadPositions = 3,
    Choices = 4
};
Key Subkey(const Key& master, Purpose purpose, const char (&context)[9]);

// The XChaCha20 key stream of a key (nonce all zero: every key is used for one stream only),
// taken as consecutive little-endian 64-bit words or single bits, generated in blocks.
class KeyStream {
public:
    explicit KeyStream(const Key& key);
    ~KeyStream();
    KeyStream(const KeyStream&) = delete;
    KeyStream& operator=(const KeyStream&) = delete;

    std::uint64_t Word();
    // A number below `bound` (> 0), every value equally likely: the high half of a word times
    // `bound`, where words whose low half is below 2^64 mod `bound` (which would favour some
    // values) are passed over.
    std::uint64_t Below(std::uint64_t bound);
    // The next bit, the lowest of each byte first.
    bool Bit();

private:
    void Refill();
    Key key_;
    zef::SecretBuffer block_;
    // Not a 64-bit count, which a store of a 64-bit place drawn from the stream could be taken to
    // change: the draws would read it again from memory each time.
    std::uint32_t used_;
    std::uint64_t counter_ = 0;  // XChaCha20 blocks generated so far
    std::uint64_t bits_ = 0;
    std::uint64_t bitsLeft_ = 0;  // not an int, which a store of an int sample could change
};

// The draws are inline: a pass makes one or two of them for every bit it carries.
inline std::uint64_t KeyStream::Word()
{
    if (used_ + 8 > block_.size())
        Refill();
    std::uint64_t word = 0;
    std::memcpy(&word, block_.data() + used_, sizeof word);
    used_ += 8;
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

inline std::uint64_t KeyStream::Below(std::uint64_t bound)
{
    // The high half of word * bound, passing over the words whose low half falls below
    // 2^64 mod bound: every value equally likely, and that remainder (a division) is needed only
    // for the rare low half below `bound`.
    __extension__ using Wide = unsigned __int128;
    for (;;) {
        const Wide product = static_cast<Wide>(Word()) * bound;
        const auto low = static_cast<std::uint64_t>(product);
        if (low >= bound || low >= (0 - bound) % bound)
            return static_cast<std::uint64_t>(product >> 64);
    }
}

inline bool KeyStream::Bit()
{
    if (bitsLeft_ == 0) {
        bits_ = Word();
        bitsLeft_ = 64;
    }
    const bool bit = (bits_ & 1u) != 0;
    bits_ >>= 1;
    --bitsLeft_;
    return bit;
}

}  // namespace protect
