#pragma once

#include "core/Progress.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace zefcli {

// One line on standard error, redrawn in place, for a run made of stages of different cost per
// byte. Each stage gets its own callback; the bar shows the weighted share of work done, so that a
// cheap container copy does not race ahead of a slow cipher. Redraws are throttled: the engines
// report every few hundred kilobytes, a terminal needs far fewer updates.
class ProgressBar {
public:
    ProgressBar(bool enabled, std::ostream& out);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    // A stage that reports `units` in all and takes `weight` of the whole run, in any unit common
    // to the stages. Declare every stage before the run.
    zef::Progress stage(std::int64_t units, double weight);
    // Draws the full bar and ends its line.
    void finish();

private:
    struct Stage {
        std::int64_t units = 0;
        std::int64_t done = 0;
        double weight = 0;
    };
    void advance(std::size_t index, std::int64_t by);
    double fraction() const;
    void draw(double fraction);
    void refuseClosedReader();

    bool enabled_;
    std::ostream& out_;
    std::vector<Stage> stages_;
    int shownPermille_ = -1;
    bool lineOpen_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace zefcli
