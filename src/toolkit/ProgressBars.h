#pragma once

// Engine progress shown in progress bars.

#include "core/Progress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>

#include <cstdint>
#include <vector>

namespace zefui {

// Moves progress bars as the engines report their units (bytes). A bar counts a 64-bit total; as
// its range is an int, a larger total is scaled down. Several sinks may feed one bar (the whole
// run's bar takes the cipher's and the stego engine's bytes). The bars are moved at most once per
// `intervalMs` (about 30 times a second): a run reports far more often than a bar can show.
class TProgressFeed {
public:
    explicit TProgressFeed(int intervalMs = 33) : intervalMs_(intervalMs) {}

    // `bar` counts `total` units, `done` of them done already.
    void SetRange(QProgressBar* bar, std::int64_t total, std::int64_t done = 0);
    // An engine callback that advances each of `bars` (set by SetRange first) by what it reports.
    // It must not outlive this object.
    zef::Progress Into(std::vector<QProgressBar*> bars);
    // Paints the bars as they stand, however recent the last paint.
    void Finish();

private:
    struct Meter {
        QPointer<QProgressBar> bar;
        std::int64_t total = 0;
        std::int64_t done = 0;
    };
    Meter& meterOf(QProgressBar* bar);
    static void show(const Meter& meter);
    void paint(bool always);

    std::vector<Meter> meters_;
    int intervalMs_;
    QElapsedTimer sincePaint_;
};

}  // namespace zefui
