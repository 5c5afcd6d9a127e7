#pragma once

#include "protect/Keys.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// The keyed order in which the second version of the protected format visits a container's
// samples: a permutation of the samples that only the key's holder can compute, evaluated sample
// by sample without a table of its own size (a 50-megapixel picture has 150 million samples).
namespace protect {

// A keyed permutation σ of [0, size), size < 2^32: a Feistel network of Rounds rounds over
// Z_a × Z_b, a = ceil(sqrt(size)), b = ceil(size / a), with addition modulo a or b and round
// functions that are tables filled from the key's stream, cycle-walked into [0, size). The tables
// take (a + b)·Rounds bytes (94 KiB for 36 million samples, 1 MiB at most). Evaluating it is a pure
// function of the position, so any thread may evaluate any positions.
class KeyedOrder {
public:
    static constexpr int Rounds = 8;
    static constexpr std::uint64_t MaxSize = std::uint64_t{1} << 32;

    KeyedOrder(const Key& key, std::uint64_t size);

    std::uint64_t size() const { return size_; }
    std::uint32_t a() const { return a_; }
    std::uint32_t b() const { return b_; }
    // σ(position) and σ^-1(element), both below size.
    std::uint32_t At(std::uint32_t position) const;
    std::uint32_t Inverse(std::uint32_t element) const;
    // Each position in `positions` replaced by its σ.
    void Map(std::span<std::uint32_t> positions) const;
    // Round r's table (b entries below a for even r, a entries below b for odd r).
    std::span<const std::uint16_t> Table(int r) const;

private:
    std::uint32_t Encrypt(std::uint32_t x) const;
    std::uint32_t Decrypt(std::uint32_t x) const;

    std::uint64_t size_;
    std::uint32_t a_ = 0, b_ = 0;
    std::vector<std::uint16_t> even_, odd_;  // the even rounds' tables, then the odd rounds'
};

// The elements the codes work on: the samples in keyed order σ(0), σ(1) … with the places in
// `skipped` (the salt's: sorted, distinct, below size) passed over. Element i is the sample of the
// i-th position of σ that is not one of them.
class CodeOrder {
public:
    CodeOrder(const Key& key, std::uint64_t samples, std::span<const std::uint64_t> skipped);

    std::uint64_t count() const { return order_.size() - skippedAt_.size(); }
    const KeyedOrder& order() const { return order_; }
    // The samples of elements first, first + 1 … into `out`.
    void Samples(std::uint64_t first, std::span<std::uint32_t> out) const;
    // Their positions in σ (which At turns into their samples).
    void Positions(std::uint64_t first, std::span<std::uint32_t> out) const;
    // σ's position of element i.
    std::uint64_t PositionOf(std::uint64_t i) const;

private:
    KeyedOrder order_;
    std::vector<std::uint32_t> skippedAt_;  // σ^-1 of the skipped samples, ascending
};

}  // namespace protect
