#include "protect/Protected.h"

#include "protect/Layout.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

namespace protect {

namespace {

// Enough samples to judge a whole cover by, read in short runs spread evenly over it: a run is
// what shows digital silence, which single samples cannot.
constexpr std::uint64_t runLength = 64;
constexpr std::uint64_t runCount = 1 << 10;

class Survey : public carrier::Visitor {
public:
    Survey(std::uint64_t samples, std::int32_t min, std::int32_t max)
        : samples_(samples), min_(min), max_(max),
          runs_(std::min(runCount, std::max<std::uint64_t>(samples / runLength, 1)))
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        starts_.resize(indices.size());
        taken_ = 0;
        std::size_t n = 0;
        for (std::uint64_t index; n < indices.size() && (index = nextIndex(n)) != End; ++n)
            indices[n] = index;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (const std::int32_t value : values) {
            if (starts_[taken_++] != 0)
                zeros_ = 0;
            take(value);
        }
    }

    std::uint64_t seen_ = 0, flat_ = 0;
    bool wideOnly_ = true, paddedOnly_ = true, constant_ = true;

private:
    // The n-th index of a batch, marking whether it starts a run.
    std::uint64_t nextIndex(std::size_t n)
    {
        starts_[n] = 0;
        if (inRun_ == runLength || next_ >= samples_) {
            ++run_;
            if (run_ >= runs_)
                return End;
            // Integer arithmetic, so that the same samples are looked at on every build.
            next_ = MulDiv(run_, samples_, runs_);
            next_ = std::max(next_, last_ + 1);
            if (next_ >= samples_)
                return End;
            inRun_ = 0;
            starts_[n] = 1;
        }
        ++inRun_;
        last_ = next_;
        return next_++;
    }
    void take(std::int32_t value)
    {
        if (seen_++ == 0)
            first_ = value;
        constant_ = constant_ && value == first_;
        wideOnly_ = wideOnly_ && value % 257 == 0;
        paddedOnly_ = paddedOnly_ && value % 256 == 0;
        if (value == min_ || value == max_)
            ++flat_;
        // A zero in a signed range is silence; two or more in a row are a run of it.
        else if (value == 0 && min_ < 0 && ++zeros_ >= 2)
            flat_ += zeros_ == 2 ? 2 : 1;
        if (value != 0)
            zeros_ = 0;
    }

    std::uint64_t samples_;
    std::int32_t min_, max_, first_ = 0;
    std::uint64_t runs_, run_ = 0, inRun_ = 0, next_ = 0, last_ = 0, zeros_ = 0;
    std::vector<std::uint8_t> starts_;  // of the last batch: 1 where a run starts
    std::size_t taken_ = 0;
};

}  // namespace

std::optional<std::string> CoverWarning(carrier::Carrier& carrier)
{
    if (carrier.SampleCount() == 0)
        return std::nullopt;
    Survey survey(carrier.SampleCount(), carrier.SampleMin(), carrier.SampleMax());
    carrier.Read(survey);
    const std::int64_t range = static_cast<std::int64_t>(carrier.SampleMax()) - carrier.SampleMin();
    // A silent sound is made of one value, which also passes for widened or padded samples.
    if (carrier.kind() == carrier::Kind::Wav && survey.constant_)
        return "все его отсчёты одинаковы: это цифровая тишина";
    if (range == 65535 && survey.wideOnly_)
        return "все 16-битные отсчёты кратны 257: это 8-битные значения, растянутые до 16 бит";
    if (range == (1 << 24) - 1 && survey.paddedOnly_)
        return "все 24-битные отсчёты кратны 256: это 16-битный звук, дополненный нулями";
    if (survey.flat_ * 10 > survey.seen_)
        return carrier.SampleMin() < 0
                   ? "больше десятой части отсчётов — цифровая тишина или предельные значения"
                   : "больше десятой части отсчётов имеют предельные значения (0 или " +
                         std::to_string(carrier.SampleMax()) + ")";
    return carrier.ContainerWarning();
}

}  // namespace protect
