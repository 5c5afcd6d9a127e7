#include "protect/KeyedOrder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace protect {

namespace {

// The smallest a with a·a >= n.
std::uint32_t CeilSqrt(std::uint64_t n)
{
    auto a = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
    while (a * a < n)
        ++a;
    while (a > 0 && (a - 1) * (a - 1) >= n)
        --a;
    return static_cast<std::uint32_t>(a);
}

// Entries below `modulus` from the stream's next 16-bit words (little-endian), as
// floor(u · modulus / 65536).
void Fill(KeyStream& stream, std::uint16_t* table, std::size_t entries, std::uint32_t modulus)
{
    for (std::size_t i = 0; i < entries; i += 4) {
        const std::uint64_t word = stream.Word();
        for (std::size_t k = 0; k < 4 && i + k < entries; ++k) {
            const std::uint32_t u = static_cast<std::uint16_t>(word >> (16 * k));
            table[i + k] = static_cast<std::uint16_t>(u * modulus >> 16);
        }
    }
}

}  // namespace

KeyedOrder::KeyedOrder(const Key& key, std::uint64_t size) : size_(size)
{
    if (size >= MaxSize)
        throw std::invalid_argument("keyed order: too many samples");
    if (size == 0)
        return;
    a_ = CeilSqrt(size);
    b_ = static_cast<std::uint32_t>((size + a_ - 1) / a_);
    even_.resize(std::size_t{b_} * (Rounds / 2));
    odd_.resize(std::size_t{a_} * (Rounds / 2));
    KeyStream stream(key);
    // Each table from a word boundary of the stream, in the order of the rounds.
    for (int r = 0; r < Rounds; ++r) {
        if (r % 2 == 0)
            Fill(stream, even_.data() + std::size_t{b_} * (r / 2), b_, a_);
        else
            Fill(stream, odd_.data() + std::size_t{a_} * (r / 2), a_, b_);
    }
}

std::span<const std::uint16_t> KeyedOrder::Table(int r) const
{
    if (r % 2 == 0)
        return {even_.data() + std::size_t{b_} * (r / 2), b_};
    return {odd_.data() + std::size_t{a_} * (r / 2), a_};
}

// (l, r) in Z_a × Z_b; an even round gives (r, l + F(r) mod a) in Z_b × Z_a, an odd one takes it
// back to Z_a × Z_b the same way.
std::uint32_t KeyedOrder::Encrypt(std::uint32_t x) const
{
    const std::uint32_t a = a_, b = b_;
    std::uint32_t l = x / b, r = x - l * b;
    const std::uint16_t* even = even_.data();
    const std::uint16_t* odd = odd_.data();
    for (int round = 0; round < Rounds / 2; ++round) {
        std::uint32_t t = l + even[r];
        t = t >= a ? t - a : t;
        l = r;
        r = t;
        t = l + odd[r];
        t = t >= b ? t - b : t;
        l = r;
        r = t;
        even += b;
        odd += a;
    }
    return l * b + r;
}

std::uint32_t KeyedOrder::Decrypt(std::uint32_t x) const
{
    const std::uint32_t a = a_, b = b_;
    std::uint32_t l = x / b, r = x - l * b;
    for (int round = Rounds / 2 - 1; round >= 0; --round) {
        const std::uint16_t* even = even_.data() + std::size_t{b} * round;
        const std::uint16_t* odd = odd_.data() + std::size_t{a} * round;
        std::uint32_t t = r + b - odd[l];
        t = t >= b ? t - b : t;
        r = l;
        l = t;
        t = r + a - even[l];
        t = t >= a ? t - a : t;
        r = l;
        l = t;
    }
    return l * b + r;
}

std::uint32_t KeyedOrder::At(std::uint32_t position) const
{
    std::uint32_t x = Encrypt(position);
    while (x >= size_)
        x = Encrypt(x);
    return x;
}

std::uint32_t KeyedOrder::Inverse(std::uint32_t element) const
{
    std::uint32_t x = Decrypt(element);
    while (x >= size_)
        x = Decrypt(x);
    return x;
}

void KeyedOrder::Map(std::span<std::uint32_t> positions) const
{
    for (std::uint32_t& p : positions)
        p = At(p);
}

CodeOrder::CodeOrder(const Key& key, std::uint64_t samples, std::span<const std::uint64_t> skipped)
    : order_(key, samples)
{
    skippedAt_.reserve(skipped.size());
    for (const std::uint64_t s : skipped)
        skippedAt_.push_back(order_.Inverse(static_cast<std::uint32_t>(s)));
    std::sort(skippedAt_.begin(), skippedAt_.end());
}

std::uint64_t CodeOrder::PositionOf(std::uint64_t i) const
{
    std::size_t k = 0;
    while (k < skippedAt_.size() && skippedAt_[k] <= i + k)
        ++k;
    return i + k;
}

void CodeOrder::Samples(std::uint64_t first, std::span<std::uint32_t> out) const
{
    Positions(first, out);
    order_.Map(out);
}

void CodeOrder::Positions(std::uint64_t first, std::span<std::uint32_t> out) const
{
    if (out.empty())
        return;
    auto p = static_cast<std::uint32_t>(PositionOf(first));
    auto k = static_cast<std::size_t>(std::lower_bound(skippedAt_.begin(), skippedAt_.end(), p) -
                                      skippedAt_.begin());
    for (std::uint32_t& position : out) {
        while (k < skippedAt_.size() && skippedAt_[k] == p) {
            ++p;
            ++k;
        }
        position = p++;
    }
}

}  // namespace protect
