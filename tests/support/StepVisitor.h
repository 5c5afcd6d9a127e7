#pragma once

#include "carrier/Carrier.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace zeftest {

// Visits every `step`-th sample from `first`, records what it saw, and (when writing) moves
// each one by one, down from the top value and up otherwise.
class StepVisitor : public carrier::Visitor {
public:
    StepVisitor(std::uint64_t count, std::uint64_t step, std::int32_t top, std::uint64_t first = 0)
        : count_(count), step_(step), top_(top), next_(first)
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && next_ < count_; ++n, next_ += step_)
            given_.push_back(indices[n] = next_);
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            seen.emplace_back(given_[seen.size()], value);
            value = value == top_ ? value - 1 : value + 1;
        }
    }
    std::vector<std::pair<std::uint64_t, std::int32_t>> seen;

private:
    std::uint64_t count_, step_;
    std::int32_t top_;
    std::uint64_t next_;
    std::vector<std::uint64_t> given_;
};

}  // namespace zeftest
