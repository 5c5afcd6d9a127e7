#include "cli/ProgressBar.h"

#include "core/Errors.h"

#include <algorithm>
#include <cerrno>

namespace zefcli {

namespace {
constexpr auto redrawEvery = std::chrono::milliseconds(100);
constexpr int barWidth = 40;
}  // namespace

ProgressBar::ProgressBar(bool enabled, std::ostream& out) : enabled_(enabled), out_(out) {}

ProgressBar::~ProgressBar()
{
    // A run that ends in an error leaves the bar where it stopped; the message goes below it.
    if (lineOpen_)
        out_ << '\n' << std::flush;
}

zef::Progress ProgressBar::stage(std::int64_t units, double weight)
{
    const std::size_t index = stages_.size();
    stages_.push_back({std::max<std::int64_t>(units, 0), 0, std::max(weight, 0.0)});
    if (!enabled_)
        return {};
    // Captures the index, since a later stage may reallocate the vector.
    return [this, index](std::int64_t by) { advance(index, by); };
}

void ProgressBar::advance(std::size_t index, std::int64_t by)
{
    Stage& s = stages_[index];
    s.done = std::min(s.units, s.done + by);
    const auto now = std::chrono::steady_clock::now();
    // An open line means a bar was drawn, so the first report skips the time limit.
    if (lineOpen_ && now - lastDraw_ < redrawEvery)
        return;
    const double f = fraction();
    if (static_cast<int>(f * 1000) == shownPermille_)
        return;
    lastDraw_ = now;
    draw(f);
}

double ProgressBar::fraction() const
{
    double total = 0, done = 0;
    for (const Stage& s : stages_) {
        total += s.weight;
        // A stage of zero units keeps its weight in the total but adds no progress.
        if (s.units > 0)
            done += s.weight * static_cast<double>(s.done) / static_cast<double>(s.units);
    }
    return total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
}

void ProgressBar::draw(double f)
{
    shownPermille_ = static_cast<int>(f * 1000);
    const int filled = static_cast<int>(f * barWidth);
    std::string line = "\r[";
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(barWidth - filled), '.');
    line += "] ";
    const int percent = static_cast<int>(f * 100);
    if (percent < 100)
        line += ' ';
    if (percent < 10)
        line += ' ';
    line += std::to_string(percent) + "%";
    out_ << line << std::flush;
    lineOpen_ = true;
    refuseClosedReader();
}

// The tool ignores SIGPIPE so that a closed output is told in words; a bar whose reader has gone
// ends the run just as that signal would have.
void ProgressBar::refuseClosedReader()
{
    if (out_)
        return;
    const int err = errno;
    out_.clear();
    lineOpen_ = false;
    if (err == EPIPE)
        throw zef::BrokenPipe("Не удалось вывести ход работы: стандартный поток ошибок закрыт "
                              "читающей стороной.");
}

void ProgressBar::finish()
{
    if (!enabled_)
        return;
    draw(1.0);
    out_ << '\n' << std::flush;
    lineOpen_ = false;
    refuseClosedReader();
}

}  // namespace zefcli
