#pragma once

#include "carrier/Carrier.h"
#include "carrier/SampleStore.h"

#include <cstdint>
#include <string>

// A container's samples taken into memory in one reading pass and written back from there in one
// writing pass: what a codec that looks at every sample more than once, in an order of its own,
// works on. Every carrier has both through its passes, whatever its kind.
namespace carrier {

// Every sample of `samples`, in the most compact type for its range, with that range; with `mask`,
// only the bits of each value it keeps (value & mask, as U8 samples of 0..mask), which is all a
// reader of lowest bits needs.
SampleBuffer LoadSamples(Samples& samples, const zef::Progress& progress = {},
                         std::int32_t mask = 0);

// Writes the container `cover` to `output` with every sample set to its value in `store`, which
// holds as many as `cover` has, in its range. Everything else is as Carrier::Write leaves it.
void WriteSamples(Carrier& cover, const SampleStore& store, const std::string& output, bool replace,
                  const zef::Progress& progress = {});

}  // namespace carrier
