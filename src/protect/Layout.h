#pragma once

#include "protect/Keys.h"

#include <cstdint>
#include <vector>

// Where the protected format puts its bits among a container's samples, and how much it holds.
namespace protect {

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

// a * b / c rounded down, without overflow for a <= c; integers only, so that every build places
// the bits alike.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c);

// Chunks a file of `size` bytes is sealed in: at least one, so that an empty file has its FINAL.
std::uint64_t ChunkCount(std::uint64_t size);
// Bytes the sealed chunks of such a file take.
std::uint64_t PayloadBytes(std::uint64_t size);
// One in how many samples a level may use: 'e' 1, 'm' 2, 'h' 4; 0 for another code.
std::uint64_t Density(char level);
// The largest file a container of `samples` samples takes at `level`; -1 when not even an empty
// one fits.
std::int64_t Capacity(std::uint64_t samples, char level);
// Whether a file of `size` bytes fits at `level`.
bool Fits(std::uint64_t samples, char level, std::uint64_t size);

// The salt's places: the middle of each of 128 equal strata, the same for every container with
// this number of samples; in ascending order, salt bit j at the j-th.
std::vector<std::uint64_t> SaltPlaces(std::uint64_t samples);
// The sealed header's places, bit k at the k-th: drawn from the header key's stream over all
// samples, passing over the salt's places (ascending in `salt`) and places drawn before.
std::vector<std::uint64_t> HeaderPlaces(const Key& key, std::uint64_t samples,
                                        const std::vector<std::uint64_t>& salt);

// The payload's places in ascending order, one keyed draw in each of `bits` equal strata of the
// samples that are neither salt nor header (`taken`, ascending).
class PayloadPlaces {
public:
    PayloadPlaces(const Key& key, std::uint64_t samples, std::vector<std::uint64_t> taken,
                  std::uint64_t bits);
    // The place of the next payload bit; NoPlace after the last.
    std::uint64_t Next();

private:
    KeyStream stream_;
    std::vector<std::uint64_t> taken_;
    std::uint64_t free_, bits_, index_ = 0;
    std::size_t skipped_ = 0;
    // The next stratum's first rank, floor(index * free / bits), kept as a quotient and a
    // remainder that grow by free / bits and free % bits: no division for each bit.
    std::uint64_t begin_ = 0, remainder_ = 0, step_, stepRemainder_;
};

// The value an LSB-matching step gives `value` to carry `bit`: unchanged when its lowest bit is
// already `bit`; else one up or down as `up` says, except at an end of the range, where only one
// way stays inside it.
std::int32_t Matched(std::int32_t value, bool bit, bool up, std::int32_t min, std::int32_t max);

}  // namespace protect
