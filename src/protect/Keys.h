#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The keys of the protected format and the key streams drawn from them; every primitive is
// libsodium's.
namespace protect {

using Key = std::array<std::uint8_t, 32>;
using Salt = std::array<std::uint8_t, 16>;

// Makes libsodium ready; throws when it cannot be (no source of randomness).
void InitSodium();

// The password as it is hashed: normalised to NFC and taken as UTF-8, so that the same word typed
// on another system gives the same key. Throws zef::Refusal when it is empty, not valid UTF-8 or
// longer than MaxPasswordCharacters.
inline constexpr std::size_t MaxPasswordCharacters = 1024;
std::string NormalisedPassword(std::string_view password);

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
    std::vector<std::uint8_t> block_;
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
