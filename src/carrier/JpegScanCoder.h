#pragma once

#include "carrier/JpegFile.h"

#include <cstdint>
#include <vector>

namespace carrier::detail {

// Codes `scan` of `layout` from `planes` with the Huffman tables the scan was coded with, and
// appends its entropy-coded data, restart markers included, to `out`. Sequential and progressive
// scans alike (ITU-T T.81, annexes F and G); where the standard leaves the coder a choice (where a
// run of empty blocks ends in a progressive scan) it decides as libjpeg does, so that a picture
// libjpeg made comes back bit for bit when its coefficients have not changed. Returns false when a
// symbol the coefficients need has no code in its table (a table optimised for the original
// coefficients lacks the symbols they did not use); `out` then holds a part of the scan.
bool CodeScan(const JpegLayout& layout, const JpegScan& scan, const std::vector<JpegPlane>& planes,
              std::vector<std::uint8_t>& out);

}  // namespace carrier::detail
