#pragma once

#include "carrier/JpegCarrier.h"
#include "protect/Costs.h"
#include "protect/Version2.h"

#include <cstdint>
#include <optional>
#include <string>

// A JPEG cover as the second version sees it: its elements are the carrier's (the AC coefficients
// of luminance), priced by J-UNIWARD, and its level caps count its non-zero AC coefficients, as
// the steganalysis literature counts a JPEG's payload.
namespace protect {

// Below this quality (the libjpeg scale, from the luminance table) a step of one coefficient is a
// large change of the picture, and detectors find it much more easily.
inline constexpr int MinJpegQuality = 70;
// Fewer non-zero AC coefficients than this give a detector too little noise to hide in.
inline constexpr std::uint64_t MinNonZeroAc = 10'000;

// J-UNIWARD's price of a ±1 change of every element of `jpeg`, in its numbering. A change is wet
// where it would take a coefficient out of its range, where the price says any change would stand
// out, and, in a sequential picture, where the picture's own Huffman tables cannot code it
// (JpegCarrier::CodeableChanges): a picture written with its own tables keeps every DHT segment,
// and one written with new tables is a picture some program saved again. `threads` 0 takes every
// processor; the result does not depend on it.
CostMap JpegCoverCosts(const carrier::JpegCarrier& jpeg, unsigned threads = 0);

// What the codes and the caps count in `jpeg` priced by `costs`: every element, those that may
// change, and for the caps the non-zero AC coefficients among them.
v2::Counts JpegCounts(const carrier::JpegCarrier& jpeg, const CostMap& costs);

// Why hiding in `jpeg` would be found, as a sentence that names the file and says what to take
// instead; nothing for an ordinary photograph. In this order: a quality below MinJpegQuality,
// fewer than MinNonZeroAc non-zero AC coefficients, signs of a second compression, EXIF that
// disagrees with the picture, a second picture after the first (ContainerWarning).
std::optional<std::string> JpegCoverWarning(const carrier::JpegCarrier& jpeg);

}  // namespace protect
