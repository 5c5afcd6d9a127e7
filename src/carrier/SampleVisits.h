#pragma once

#include "carrier/Carrier.h"

#include <cstdint>

namespace carrier::detail {

// A pass's walk through the indices a visitor asks for. A visitor that breaks its promises
// (indices not ascending, past the last sample, values outside the sample's range) is a fault of
// the program, never of the file, and is stopped before it can write a wrong sample.
class SampleVisits {
public:
    // `min` and `max` bound the new values of a writing pass; a reading pass gives neither.
    SampleVisits(Visitor& visitor, std::uint64_t count, std::int32_t min = 1, std::int32_t max = 0);

    // The index of the next sample to visit; Visitor::End when the pass may stop.
    std::uint64_t next() const { return next_; }
    bool done() const { return next_ == Visitor::End; }
    // Gives the value of sample next() to the visitor and moves on; returns its new value.
    std::int32_t take(std::int32_t value);

    // Calls `visit(offset, ...)` for each asked-for sample of [first, end), where offset counts
    // from `first`; `get(offset)` reads a sample and `set(offset, value)` (when writing) changes
    // it.
    template <typename Get, typename Set>
    void within(std::uint64_t first, std::uint64_t end, Get get, Set set)
    {
        while (next_ < end) {
            const std::uint64_t offset = next_ - first;
            set(offset, take(get(offset)));
        }
    }
    template <typename Get> void within(std::uint64_t first, std::uint64_t end, Get get)
    {
        within(first, end, get, [](std::uint64_t, std::int32_t) {});
    }

private:
    void advance();
    Visitor& visitor_;
    std::uint64_t count_;
    std::int32_t min_, max_;  // min_ > max_: a reading pass, whose new values mean nothing
    std::uint64_t next_ = 0;
    bool started_ = false;
};

}  // namespace carrier::detail
