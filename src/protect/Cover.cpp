/*
 * Turns a carrier into samples in memory, a cost map, the counts drawn from it and, on request, a
 * warning. The constructor loads the samples, sets up the survey and prices them, so survey and
 * costs read one store; Warning later combines the survey's result with the JPEG trace. A JPEG
 * carrier takes its own path for costs, counts and warning. Hiding changes the samples in place,
 * so a warning first asked for after that would judge changed samples.
 */
#include "protect/Cover.h"

#include "carrier/InMemory.h"
#include "carrier/JpegCarrier.h"
#include "protect/JpegCover.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace protect {

namespace {

SamplePlane planeOf(const carrier::Carrier& carrier, const SampleStore& store)
{
    const carrier::SampleShape shape = carrier.Shape();
    if (shape.sound)
        return SoundPlane(store.bytes, store.type, shape.width, shape.channels);
    return DensePlane(store.bytes, store.type, shape.width, shape.height, shape.channels);
}

// A JPEG's elements are its coefficients, which have costs, counts and checks of their own.
const carrier::JpegCarrier* jpegOf(const carrier::Carrier& carrier)
{
    return carrier.kind() == carrier::Kind::Jpeg
               ? &dynamic_cast<const carrier::JpegCarrier&>(carrier)
               : nullptr;
}

CostMap costsOf(const carrier::Carrier& carrier, const SampleStore& store, unsigned threads)
{
    if (const carrier::JpegCarrier* jpeg = jpegOf(carrier))
        return JpegCoverCosts(*jpeg, threads);
    CostOptions options;
    options.min = store.min;
    options.max = store.max;
    options.threads = threads;
    const SamplePlane plane = planeOf(carrier, store);
    return carrier.Shape().sound ? SoundCosts(plane, options) : HillCosts(plane, options);
}

// Feeds the store to the survey in batches of at most 4096 samples: 10000 samples go as 4096, 4096
// and 1808. A run may cross batches, since the survey keeps it open until Finish.
SurveyCounts surveyOf(const carrier::Carrier& carrier, const SampleStore& store)
{
    CoverSurvey survey(carrier.Shape().channels, store.min, store.max);
    std::array<std::int32_t, 4096> values{};
    for (std::uint64_t first = 0; first < store.count; first += values.size()) {
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(values.size(), store.count - first));
        detail::WithType(store.type, [&]<SampleType T>() {
            const std::uint8_t* p = store.bytes + first * detail::SampleBytes<T>();
            for (std::size_t i = 0; i < n; ++i)
                values[i] = detail::Load<T>(p + i * detail::SampleBytes<T>());
        });
        survey.Add(std::span(values.data(), n));
    }
    return survey.Finish();
}

// A sound has no picture to examine and gets a default trace.
JpegTrace traceOf(const carrier::Carrier& carrier, const SampleStore& store, unsigned threads)
{
    const carrier::SampleShape shape = carrier.Shape();
    if (shape.sound)
        return {};
    return FindJpegTrace(planeOf(carrier, store), shape.bgr ? ColourOrder::Bgr : ColourOrder::Rgb,
                         threads);
}

}  // namespace

// Below this many samples a cover is priced and surveyed on one processor: starting threads would
// cost more than they save.
constexpr std::uint64_t smallCover = std::uint64_t{1} << 20;

Cover::Cover(carrier::Carrier& carrier, unsigned threads)
    : carrier_(carrier), samples_(carrier::LoadSamples(carrier)),
      threads_(store().count < smallCover ? 1 : threads)
{
    const carrier::JpegCarrier* jpeg = jpegOf(carrier);
    // A JPEG's survey is deferred and never runs, as Warning returns before asking for it.
    const auto launch =
        store().count < smallCover || jpeg != nullptr ? std::launch::deferred : std::launch::async;
    survey_ = std::async(launch, [this] { return surveyOf(carrier_, store()); });
    costs_ = costsOf(carrier, store(), threads_);
    counts_ = jpeg != nullptr ? JpegCounts(*jpeg, costs_) : v2::CountsOf(costs_);
}

// The test for a deferred survey matters: waiting on one would run it here, for a result that is
// then dropped.
Cover::~Cover()
{
    // A survey still running reads the samples: it ends before they go.
    if (survey_.valid() &&
        survey_.wait_for(std::chrono::seconds(0)) != std::future_status::deferred)
        survey_.wait();
}

std::optional<std::string> Cover::Warning() const
{
    // The outer optional tells that the question was answered, the inner one holds the answer, so
    // "no warning" is remembered too. This also keeps survey_.get() from a second call, which a
    // spent future does not allow.
    if (warning_)
        return *warning_;
    if (const carrier::JpegCarrier* jpeg = jpegOf(carrier_)) {
        warning_ = JpegCoverWarning(*jpeg);
        return *warning_;
    }
    // An async survey may still be at work during the trace; get() then waits for it, or runs a
    // deferred one on this thread.
    const JpegTrace trace = traceOf(carrier_, store(), threads_);
    const SurveyCounts survey = survey_.get();
    const bool sound = carrier_.Shape().sound;
    if (auto reason = SurveyReason(survey, sound ? CoverKind::Sound : CoverKind::Picture))
        warning_ = reason;
    else if (trace.found)
        warning_ = std::string(JpegOnceReasonWithJpeg);
    else
        warning_ = carrier_.ContainerWarning();
    return *warning_;
}

}  // namespace protect
