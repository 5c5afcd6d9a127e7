#include "app/ProgressBars.h"

#include <QCoreApplication>

#include <algorithm>

namespace zefui {

TProgressBars::TProgressBars(std::initializer_list<QProgressBar*> bars, int intervalMs)
    : intervalMs_(intervalMs)
{
    // A reset bar reads one below its minimum.
    for (QProgressBar* bar : bars)
        bars_.append({bar, std::max(bar->value(), bar->minimum())});
}

zef::Progress TProgressBars::Sink()
{
    return [this](std::int64_t units) { Advance(units); };
}

void TProgressBars::Advance(std::int64_t units)
{
    for (Bar& bar : bars_)
        bar.value += units;
    if (!sincePaint_.isValid() || sincePaint_.elapsed() >= intervalMs_)
        paint();
}

void TProgressBars::Finish()
{
    paint();
}

void TProgressBars::paint()
{
    for (const Bar& bar : bars_) {
        if (bar.bar.isNull())
            continue;
        // A bar holds an int; past its maximum it stays full rather than wrapping round.
        bar.bar->setValue(static_cast<int>(std::min<std::int64_t>(bar.bar->maximum(), bar.value)));
    }
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    sincePaint_.start();
}

}  // namespace zefui
