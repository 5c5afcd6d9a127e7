#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A look at every sample of a cover, in one pass and a few numbers of memory, for what would make
// changes in its lowest bits stand out: samples that are flat (at an end of the range, or in a run
// of one value) and samples that were widened from fewer bits.
namespace protect {

// A run of this many identical samples of one channel is flat: digital silence in a sound (any
// value, an offset silence too), a fill in a picture. Real recordings and photographs have noise
// in the lowest bit: at a noise of a step or two, even ten equal neighbours in a row are rare.
// The sound's costs make such runs wet (Costs.h).
inline constexpr std::int64_t FlatRun = 32;

// Flat samples are wet for the costs, so the payload goes into the others; past a quarter of the
// cover, it would be packed a third more densely there than the level promises.
inline constexpr double FlatShareLimit = 0.25;

struct SurveyCounts {
    std::uint64_t samples = 0;
    std::uint64_t atEnds = 0;      // at the range's least or largest value
    std::uint64_t inFlatRuns = 0;  // in runs of FlatRun or more identical samples of a channel
    std::uint64_t flat = 0;        // either of the two
    int bits = 0;                  // of the range
    int paddingBits = 0;           // lowest bits that are 0 in every sample (none when all are 0)
    // Every sample is a value of this many bits widened to `bits` by repeating its top bits below
    // it (v * 257 for 8 bits in 16); 0 when not.
    int replicatedFrom = 0;

    double flatShare() const
    {
        return samples == 0 ? 0.0 : static_cast<double>(flat) / static_cast<double>(samples);
    }
};

// Takes the samples in the carrier's order, channels interleaved, in as many parts as the caller
// reads them.
class CoverSurvey {
public:
    CoverSurvey(int channels, std::int32_t min, std::int32_t max);
    void Add(std::span<const std::int32_t> samples);
    // The counts, with the runs still open closed.
    SurveyCounts Finish();

private:
    void closeRun(std::int32_t value, std::int64_t length);
    void checkReplication(std::int32_t value);

    struct Run {
        std::int32_t value = 0;
        std::int64_t length = 0;
    };
    std::vector<Run> runs_;  // one for each channel
    std::size_t channel_ = 0;
    std::int32_t min_, max_;
    std::uint32_t ored_ = 0;
    std::uint32_t replication_ = 0;  // bit b: every sample so far is a widened b-bit value
    SurveyCounts counts_;
};

// The counts of `samples` (all of them at once, for tests and small covers).
SurveyCounts Survey(std::span<const std::int32_t> samples, int channels, std::int32_t min,
                    std::int32_t max);

enum class CoverKind { Picture, Sound };

// Why changes would stand out in a cover with these counts, and what to use instead, as the end
// of a sentence that names the file; nothing for an ordinary cover.
std::optional<std::string> SurveyReason(const SurveyCounts& counts, CoverKind kind);

}  // namespace protect
