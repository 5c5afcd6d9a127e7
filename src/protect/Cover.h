#pragma once

#include "carrier/Carrier.h"
#include "carrier/SampleStore.h"
#include "protect/Costs.h"
#include "protect/CoverSurvey.h"
#include "protect/JpegTrace.h"
#include "protect/Version2.h"

#include <future>
#include <optional>
#include <string>

// A cover of the protected format as a hiding sees it: decoded once into memory, every sample
// priced and looked at. The plan's check makes it and the run that follows hides with it, so
// that a picture is decoded once for both; the capacities shown are counted from it too.
namespace protect {

class Cover {
public:
    // Decodes every sample of `carrier`, which must outlive the cover, and prices them (HILL for
    // a picture, the one-dimensional cost for a sound) on `threads` threads (0: one for each
    // processor). Throws zef::Refusal naming the file when its samples cannot be read.
    explicit Cover(carrier::Carrier& carrier, unsigned threads = 0);
    ~Cover();
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;

    carrier::Carrier& container() const { return carrier_; }
    // The samples, which a hiding changes in place: a cover serves one hiding.
    const SampleStore& store() const { return samples_.store(); }
    const CostMap& costs() const { return costs_; }
    // What the codes and the level's cap count in it.
    const v2::Counts& counts() const { return counts_; }

    // Why changes in its lowest bits would stand out, as the end of a sentence that names the
    // file and tells what to use instead (for a JPEG, whose elements are coefficients, a whole
    // sentence: JpegCoverWarning); nothing for an ordinary cover. In this order: flat
    // (more than FlatShareLimit of its samples at the range's ends or in flat runs) or widened
    // samples, a picture once decompressed from a JPEG, and what the container's own format
    // records (ContainerWarning). Looks at every sample for it: the survey from the start, on a
    // processor of its own, the JPEG trace the first time it is asked.
    std::optional<std::string> Warning() const;

private:
    carrier::Carrier& carrier_;
    carrier::SampleBuffer samples_;
    CostMap costs_;
    unsigned threads_;
    v2::Counts counts_;
    // The survey walks the samples in order on one processor while the costs take the others.
    mutable std::future<SurveyCounts> survey_;
    mutable std::optional<std::optional<std::string>> warning_;
};

}  // namespace protect
