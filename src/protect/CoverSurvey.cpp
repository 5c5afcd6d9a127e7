/*
 * Counts, in one pass over interleaved samples, how many are flat and which narrower bit widths
 * could explain them all, then words the result as advice. Add extends one open run per channel
 * and narrows two running facts: the OR of all values and the set of widenings still possible. A
 * run is counted only when it closes, so the counts are complete only after Finish. SurveyReason
 * takes those finished counts and picks at most one reason, flatness before widening.
 */
#include "protect/CoverSurvey.h"

#include <algorithm>
#include <bit>

namespace protect {

namespace {

constexpr char flatPicture[] =
    "больше четверти отсчётов имеют предельные значения или лежат в ровных заливках; используйте "
    "снимок, в котором шум и текстура есть по всей площади";
constexpr char flatSound[] =
    "больше четверти отсчётов — цифровая тишина или предельные значения; используйте запись без "
    "вставок тишины и без обрезанных пиков";
constexpr char insteadOfPadded[] = "используйте исходную запись или картинку без добавленных нулей";

// The bits needed for max - min: 0..255 gives 8, -32768..32767 gives 65535 and so 16. The
// subtraction is done in 64 bits because a full 32-bit range would overflow an int32.
int rangeBits(std::int32_t min, std::int32_t max)
{
    return static_cast<int>(
        std::bit_width(static_cast<std::uint64_t>(static_cast<std::int64_t>(max) - min)));
}

// The widenings by repetition a range of `bits` can hide: from b bits, the lowest bits - b of
// every value repeat its top ones. Narrower sources repeat more than once and are left to the
// padding check, which catches the common cases; signed ranges are widened by padding only.
std::uint32_t replicationCandidates(std::int32_t min, std::int32_t max)
{
    const int bits = rangeBits(min, max);
    if (min != 0 || bits < 2 || bits > 16 || max != (1 << bits) - 1)
        return 0;
    std::uint32_t candidates = 0;
    // Starting at half the width, rounded up, keeps bits - b no larger than b, so one repetition
    // fills the low bits: 16 bits give candidates 8 to 15.
    for (int b = (bits + 1) / 2; b < bits; ++b)
        candidates |= 1u << b;
    return candidates;
}

std::string widenedReason(const SurveyCounts& c, CoverKind kind)
{
    const std::string bits = std::to_string(c.bits);
    if (c.replicatedFrom != 0) {
        const std::string from = std::to_string(c.replicatedFrom);
        const std::string instead = kind == CoverKind::Sound
                                        ? "; используйте исходный " + from + "-битный звук"
                                        : "; используйте исходную " + from + "-битную картинку";
        // At exactly double the width, repetition is a multiplication: 8 bits in 16 make v * 256 +
        // v, a multiple of (1 << 8) + 1 = 257. Other widths have no such divisor and get the
        // general wording below.
        if (c.bits == 2 * c.replicatedFrom)
            return "все " + bits + "-битные отсчёты кратны " +
                   std::to_string((1u << c.replicatedFrom) + 1) + ": это " + from +
                   "-битные значения, растянутые до " + bits + " бит" + instead;
        return "все " + bits + "-битные отсчёты — " + from + "-битные значения, растянутые до " +
               bits + " бит повтором старших битов" + instead;
    }
    // With 24 bits and 8 of padding, the source had 16 bits and the values are multiples of 256.
    const int narrow = c.bits - c.paddingBits;
    const std::string multiple =
        "все " + bits + "-битные отсчёты кратны " + std::to_string(1ull << c.paddingBits) + ": ";
    if (kind == CoverKind::Sound)
        return multiple + "это " + std::to_string(narrow) +
               "-битный звук, дополненный нулями; используйте исходный " + std::to_string(narrow) +
               "-битный звук";
    return multiple + "младшие биты пусты; " + insteadOfPadded;
}

}  // namespace

// At least one run is kept even for a channel count of zero or less, so that Add can index runs_.
CoverSurvey::CoverSurvey(int channels, std::int32_t min, std::int32_t max)
    : runs_(static_cast<std::size_t>(std::max(channels, 1))), min_(min), max_(max),
      replication_(replicationCandidates(min, max))
{
    counts_.bits = rangeBits(min, max);
}

// Books a whole run at once, since its length is known only when it ends. A run of 40 at the
// range's maximum adds 40 to atEnds and to inFlatRuns, but 40 and not 80 to flat; a run of 31 at a
// middle value adds nothing.
void CoverSurvey::closeRun(std::int32_t value, std::int64_t length)
{
    const auto n = static_cast<std::uint64_t>(length);
    const bool end = value == min_ || value == max_;
    const bool run = length >= FlatRun;
    counts_.atEnds += end ? n : 0;
    counts_.inFlatRuns += run ? n : 0;
    counts_.flat += end || run ? n : 0;
}

void CoverSurvey::checkReplication(std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    // Walks the set bits of a copy, lowest first, so clearing one in replication_ does not disturb
    // the loop. For b = 8 in 16 bits, 0xABAB passes, as its low byte equals v >> 8, while 0xABAC
    // rules 8 out for good.
    for (std::uint32_t left = replication_; left != 0; left &= left - 1) {
        const int b = std::countr_zero(left);
        const int low = counts_.bits - b;
        if ((v & ((1u << low) - 1)) != v >> b)
            replication_ &= ~(1u << b);
    }
}

void CoverSurvey::Add(std::span<const std::int32_t> samples)
{
    const std::size_t channels = runs_.size();
    for (const std::int32_t value : samples) {
        // Runs are followed per channel: stereo 5 7 5 7 is two runs of length 2, not four of
        // length 1. As channel_ outlives the call, a part may end in the middle of a frame.
        Run& run = runs_[channel_];
        if (run.length != 0 && run.value == value) {
            ++run.length;
        } else {
            if (run.length != 0)
                closeRun(run.value, run.length);
            run = {value, 1};
        }
        ored_ |= static_cast<std::uint32_t>(value);
        if (replication_ != 0)
            checkReplication(value);
        channel_ = channel_ + 1 == channels ? 0 : channel_ + 1;
    }
    counts_.samples += samples.size();
}

// Emptying each run after closing it keeps a second call from counting it again.
SurveyCounts CoverSurvey::Finish()
{
    for (Run& run : runs_) {
        if (run.length != 0)
            closeRun(run.value, run.length);
        run = {};
    }
    SurveyCounts counts = counts_;
    const bool varied = ored_ != 0;
    // A bit is 0 in the OR only if it is 0 in every sample: 256 and 768 give 0x300, so 8 bits of
    // padding. An OR of 0 would count as 32, hence the guard.
    counts.paddingBits = varied ? std::countr_zero(ored_) : 0;
    // The widest source that explains every sample; nothing to say of a cover that is all 0.
    counts.replicatedFrom = varied && replication_ != 0 ? std::bit_width(replication_) - 1 : 0;
    return counts;
}

SurveyCounts Survey(std::span<const std::int32_t> samples, int channels, std::int32_t min,
                    std::int32_t max)
{
    CoverSurvey survey(channels, min, max);
    survey.Add(samples);
    return survey.Finish();
}

// The limit itself still passes: 25 flat samples of 100 give no flat reason, 26 do.
std::optional<std::string> SurveyReason(const SurveyCounts& counts, CoverKind kind)
{
    if (counts.samples == 0)
        return std::nullopt;
    // A flat cover first: a cover of one value looks widened from any number of bits.
    if (counts.flatShare() > FlatShareLimit)
        return kind == CoverKind::Sound ? flatSound : flatPicture;
    if (counts.replicatedFrom != 0 || counts.paddingBits != 0)
        return widenedReason(counts, kind);
    return std::nullopt;
}

}  // namespace protect
