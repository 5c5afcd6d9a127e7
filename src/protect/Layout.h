#pragma once

#include "protect/Keys.h"
#include "protect/PictureFormat.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

// Where the protected format puts its bits among a container's samples, and how much it holds.
namespace protect {

// a * b / c rounded down, without overflow for a <= c; integers only, so that every build places
// the bits alike.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c);

// Chunks a file of `size` bytes is sealed in: at least one, so that an empty file has its FINAL.
std::uint64_t ChunkCount(std::uint64_t size);
// Bytes the sealed chunks of such a file take.
std::uint64_t PayloadBytes(std::uint64_t size);
// The largest file whose sealed chunks fit in `bytes`; -1 when not even an empty one does.
std::int64_t LargestSealedFile(std::uint64_t bytes);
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
    // The places of the next payload bits into `places`; returns how many, 0 after the last.
    std::size_t Next(std::span<std::uint64_t> places);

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
inline std::int32_t Matched(std::int32_t value, bool bit, bool up, std::int32_t min,
                            std::int32_t max)
{
    // Arithmetic and selections rather than branches: the bits are random, and so would be the
    // branches.
    std::int32_t way = static_cast<std::int32_t>(up) * 2 - 1;
    way = value == min ? 1 : way;
    way = value == max ? -1 : way;
    return value + (((value & 1) != 0) != bit ? way : 0);
}

inline std::uint64_t PayloadPlaces::Next()
{
    std::uint64_t place = NoPlace;
    Next(std::span(&place, 1));
    return place;
}

// Inline, with the state in locals while the places are stored (a store of a place could
// otherwise be taken to change it): a pass asks for one with every bit it carries.
inline std::size_t PayloadPlaces::Next(std::span<std::uint64_t> places)
{
    const std::uint64_t bits = bits_, step = step_, stepRemainder = stepRemainder_;
    const std::uint64_t* const taken = taken_.data();
    const std::size_t takenCount = taken_.size();
    std::uint64_t begin = begin_, remainder = remainder_;
    std::size_t skipped = skipped_;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(places.size(), bits - index_));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t first = begin;
        begin += step;
        remainder += stepRemainder;
        if (remainder >= bits) {
            remainder -= bits;
            ++begin;
        }
        const std::uint64_t rank = first + stream_.Below(begin - first);
        // The rank-th free sample lies past every taken one at or below it.
        while (skipped < takenCount && taken[skipped] <= rank + skipped)
            ++skipped;
        places[i] = rank + skipped;
    }
    begin_ = begin;
    remainder_ = remainder;
    skipped_ = skipped;
    index_ += n;
    return n;
}

}  // namespace protect
