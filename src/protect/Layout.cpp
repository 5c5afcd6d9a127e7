#include "protect/Layout.h"

#include <algorithm>
#include <unordered_set>

namespace protect {

namespace {

std::uint64_t strataBound(std::uint64_t index, std::uint64_t span, std::uint64_t strata)
{
    return MulDiv(index, span, strata);
}

// Samples a level lets the format use, salt and header included.
std::uint64_t usable(std::uint64_t samples, char level)
{
    const std::uint64_t density = Density(level);
    // An unknown level gets no room, so Fits is false and Capacity is -1 rather than a division by
    // zero.
    return density == 0 ? 0 : samples / density;
}

}  // namespace

std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    __extension__ using Wide = unsigned __int128;
    return static_cast<std::uint64_t>(static_cast<Wide>(a) * b / c);
}

std::uint64_t ChunkCount(std::uint64_t size)
{
    return std::max<std::uint64_t>(1, (size + ChunkBytes - 1) / ChunkBytes);
}

std::uint64_t PayloadBytes(std::uint64_t size)
{
    return size + SealOverhead * ChunkCount(size);
}

std::uint64_t Density(char level)
{
    const LevelRule* rule = LevelRuleOf(level);
    return rule ? rule->density : 0;
}

bool Fits(std::uint64_t samples, char level, std::uint64_t size)
{
    const std::uint64_t room = usable(samples, level);
    // Testing size against room first keeps a huge size read from a header from wrapping round in
    // PayloadBytes.
    if (room < SaltBits + HeaderBits || size > room)
        return false;
    return PayloadBytes(size) <= (room - SaltBits - HeaderBits) / 8;
}

std::int64_t Capacity(std::uint64_t samples, char level)
{
    const std::uint64_t room = usable(samples, level);
    if (room < SaltBits + HeaderBits)
        return -1;
    return LargestSealedFile((room - SaltBits - HeaderBits) / 8);
}

std::int64_t LargestSealedFile(std::uint64_t bytes)
{
    if (bytes < SealOverhead)
        return -1;
    const std::uint64_t chunks = std::max<std::uint64_t>(
        1, (bytes + ChunkBytes + SealOverhead - 1) / (ChunkBytes + SealOverhead));
    std::uint64_t size = bytes - SealOverhead * chunks;
    while (PayloadBytes(size + 1) <= bytes)  // a last chunk shorter than it could be
        ++size;
    return static_cast<std::int64_t>(size);
}

std::vector<std::uint64_t> SaltPlaces(std::uint64_t samples)
{
    std::vector<std::uint64_t> places(SaltBits);
    for (std::uint64_t j = 0; j < SaltBits; ++j)
        places[j] = strataBound(2 * j + 1, samples, 2 * SaltBits);
    return places;
}

std::vector<std::uint64_t> HeaderPlaces(const Key& key, std::uint64_t samples,
                                        const std::vector<std::uint64_t>& salt)
{
    KeyStream stream(key);
    std::vector<std::uint64_t> places;
    places.reserve(HeaderBits);
    std::unordered_set<std::uint64_t> drawn;
    while (places.size() < HeaderBits) {
        const std::uint64_t place = stream.Below(samples);
        // Ends only if enough samples are free; callers check Capacity or Fits first.
        if (std::binary_search(salt.begin(), salt.end(), place) || !drawn.insert(place).second)
            continue;
        places.push_back(place);
    }
    return places;
}

// The initialisers rely on declaration order: free_ reads the member taken_, already filled by the
// move, and step_ reads free_. Zero bits would otherwise divide by zero.
PayloadPlaces::PayloadPlaces(const Key& key, std::uint64_t samples,
                             std::vector<std::uint64_t> taken, std::uint64_t bits)
    : stream_(key), taken_(std::move(taken)), free_(samples - taken_.size()), bits_(bits),
      step_(bits == 0 ? 0 : free_ / bits), stepRemainder_(bits == 0 ? 0 : free_ % bits)
{
}

}  // namespace protect
