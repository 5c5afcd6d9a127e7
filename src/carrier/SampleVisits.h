#pragma once

#include "carrier/Carrier.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace carrier::detail {

// A pass's walk through the indices a visitor asks for, a batch at a time. A visitor that breaks
// its promises (indices not ascending, past the last sample, values outside the sample's range) is
// a fault of the program, never of the file, and is stopped before it can write a wrong sample.
class SampleVisits {
public:
    // `min` and `max` bound the new values of a writing pass; a reading pass gives neither.
    SampleVisits(Visitor& visitor, std::uint64_t count, std::int32_t min = 1, std::int32_t max = 0);

    // The index of the next sample to visit; Visitor::End when the pass may stop.
    std::uint64_t next() const { return at_ < given_ ? indices_[at_] : Visitor::End; }
    bool done() const { return at_ == given_; }

    // Where the run of asked-for samples from next() ends, at `limit` at the latest: at the first
    // gap of `gap` samples or more between two of them. A reading pass reads only these runs, so
    // that a survey of a few short runs spread over a container reads little of it. Past the
    // indices given so far, the run is taken to go on.
    std::uint64_t runEnd(std::uint64_t limit, std::uint64_t gap) const
    {
        for (std::size_t i = at_ + 1; i < given_; ++i) {
            if (indices_[i] - indices_[i - 1] >= gap)
                return std::min(limit, indices_[i - 1] + 1);
            if (indices_[i] >= limit)
                break;
        }
        return limit;
    }

    // Calls `get(offset)` for each asked-for sample of [first, end), where offset counts from
    // `first`, gives the values to the visitor and, in a writing pass, sets each sample's new
    // value with `set(offset, value)`.
    template <typename Get, typename Set>
    void within(std::uint64_t first, std::uint64_t end, Get get, Set set)
    {
        while (next() < end) {
            std::size_t stop = at_;
            while (stop < given_ && indices_[stop] < end)
                ++stop;
            const std::span<std::int32_t> values(values_.data(), stop - at_);
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = get(indices_[at_ + i] - first);
            visitor_.Take(values);
            if (writing()) {
                checkValues(values);
                for (std::size_t i = 0; i < values.size(); ++i)
                    set(indices_[at_ + i] - first, values[i]);
            }
            at_ = stop;
            if (at_ == given_)
                ask();
        }
    }
    template <typename Get> void within(std::uint64_t first, std::uint64_t end, Get get)
    {
        within(first, end, get, [](std::uint64_t, std::int32_t) {});
    }

private:
    static constexpr std::size_t batch = 1024;  // indices and values stay in the first-level cache
    bool writing() const { return min_ <= max_; }
    void ask();
    void checkValues(std::span<const std::int32_t> values) const;
    Visitor& visitor_;
    std::uint64_t count_;
    std::int32_t min_, max_;  // min_ > max_: a reading pass, whose new values mean nothing
    std::array<std::uint64_t, batch> indices_;
    std::array<std::int32_t, batch> values_;
    std::size_t at_ = 0, given_ = 0;
    bool started_ = false;
    std::uint64_t last_ = 0;
};

}  // namespace carrier::detail
