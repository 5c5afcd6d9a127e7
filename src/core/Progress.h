#pragma once

#include "core/Errors.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace zef {

// Told how many units (bytes) of work were done since the last call. Engines call it in batches,
// never per byte, so that a progress bar costs nothing measurable.
using Progress = std::function<void(std::int64_t advancedBy)>;

// A sink that first looks at `cancel`: once it is set, the next report throws Cancelled. The
// engines report in batches, so a run stops within one batch of the request, at a point where
// it can unwind like any failure.
inline Progress Cancellable(Progress sink, const std::atomic<bool>& cancel)
{
    return [sink = std::move(sink), &cancel](std::int64_t advancedBy) {
        if (cancel.load(std::memory_order_relaxed))
            throw Cancelled();
        if (sink)
            sink(advancedBy);
    };
}

// Collects small advances and hands them on in batches of at least `step` units.
class ProgressBatch {
public:
    explicit ProgressBatch(const Progress& sink, std::int64_t step = 256 * 1024)
        : sink_(sink), step_(step)
    {
    }
    ProgressBatch(const ProgressBatch&) = delete;
    ProgressBatch& operator=(const ProgressBatch&) = delete;
    // While an exception unwinds the work it was counting, what is pending is not worth telling,
    // and a sink that throws (a cancel that came as the work ended) must not end the program
    // from a destructor.
    ~ProgressBatch()
    {
        if (std::uncaught_exceptions() == 0) {
            try {
                flush();
            } catch (...) {
            }
        }
    }

    void add(std::int64_t units)
    {
        pending_ += units;
        if (pending_ >= step_)
            flush();
    }
    void flush()
    {
        const std::int64_t units = pending_;
        pending_ = 0;  // told once only, even when the sink throws
        if (units > 0 && sink_)
            sink_(units);
    }

private:
    const Progress& sink_;
    std::int64_t step_;
    std::int64_t pending_ = 0;
};

}  // namespace zef
