/*
 * Keeps a 64-bit count per bar and redraws at a limited rate. Sinks from Into() update the counts
 * at once, but paint() may skip drawing, so Finish() must follow the last report.
 */
#include "toolkit/ProgressBars.h"

#include <algorithm>
#include <climits>

namespace zefui {

void TProgressFeed::SetRange(QProgressBar* bar, std::int64_t total, std::int64_t done)
{
    Meter& meter = meterOf(bar);
    meter.total = std::max<std::int64_t>(total, 0);
    meter.done = std::clamp<std::int64_t>(done, 0, meter.total);
    // Comes before show(), which scales to the bar's maximum.
    bar->setRange(0, static_cast<int>(std::min<std::int64_t>(meter.total, INT_MAX)));
    show(meter);
}

zef::Progress TProgressFeed::Into(std::vector<QProgressBar*> bars)
{
    return [this, bars](std::int64_t units) {
        for (QProgressBar* bar : bars) {
            Meter& meter = meterOf(bar);
            meter.done = std::min(meter.done + units, meter.total);
        }
        paint(false);
    };
}

void TProgressFeed::Finish()
{
    paint(true);
}

TProgressFeed::Meter& TProgressFeed::meterOf(QProgressBar* bar)
{
    for (Meter& meter : meters_)
        if (meter.bar == bar)
            return meter;
    // Growth can invalidate earlier references, so callers look the meter up afresh each time.
    return meters_.emplace_back(Meter{bar});
}

void TProgressFeed::show(const Meter& meter)
{
    if (meter.bar.isNull())
        return;
    // Exact while the total fits the bar's range; scaled (and then only as exact as a double)
    // beyond it.
    const int range = meter.bar->maximum();
    // A zero total takes the first branch, avoiding division by zero. Total 4294967294 with done
    // 2147483647 gives 1073741823.
    const std::int64_t value =
        meter.total <= range
            ? meter.done
            : static_cast<std::int64_t>(double(meter.done) / double(meter.total) * range);
    meter.bar->setValue(static_cast<int>(value));
}

void TProgressFeed::paint(bool always)
{
    // The first call always paints, since the timer is not yet valid.
    if (!always && sincePaint_.isValid() && sincePaint_.elapsed() < intervalMs_)
        return;
    for (const Meter& meter : meters_)
        show(meter);
    sincePaint_.start();
}

}  // namespace zefui
