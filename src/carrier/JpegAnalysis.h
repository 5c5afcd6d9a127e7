#pragma once

#include "carrier/JpegCarrier.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a JPEG cover says about its past, for the checks before a hiding: how hard it was
// compressed, whether it was compressed twice, whether it was edited after the camera. Each is
// a measurement; the plan's checks decide what to refuse or warn about.
namespace carrier {

// The quality of the libjpeg scale (1..100) whose luminance table is closest to `luma`: the
// standard table of ITU-T T.81 (annex K) scaled as libjpeg scales it. `exact` when
// the table is that table, entry for entry; a camera's own table gets its nearest quality.
struct JpegQuality {
    int quality = 0;
    bool exact = false;
};
JpegQuality EstimateJpegQuality(const JpegQuantTable& luma);

// The signs of a second compression in the low-frequency AC coefficients of luminance. For each
// of the nine lowest AC frequencies, the histogram of its quantised coefficients is compared with
// what a single compression with the stored quantiser would give and with what a compression with
// another quantiser before it would give, both predicted from the picture itself decoded and
// shifted by half a block (which takes the stored quantiser's grid away: Lukáš and Fridrich,
// "Estimation of primary quantization matrix in double compressed JPEG images", 2003; Pevný and
// Fridrich, IEEE TIFS 2008). A frequency whose histogram a first quantiser other than the stored
// one explains much better counts as a sign. A first compression whose quantiser divides the
// stored one leaves no sign and is not found, and one finer than the stored one seldom is.
struct JpegModeEstimate {
    int zigzag = 0;   // the frequency, in zig-zag order
    int stored = 0;   // its quantiser in the file
    int primary = 0;  // the first quantiser that explains the histogram best
    double singleError = 0, bestError = 0;
    bool sign() const { return primary != stored && bestError < singleError * kSignRatio; }
    static constexpr double kSignRatio = 0.5;
};
struct DoubleCompression {
    bool measured = false;  // false for a picture too small to tell (fewer than 1,000 blocks)
    std::vector<JpegModeEstimate> modes;
    int signs() const;
    // Four frequencies or more: a single compression at a low quality shows two or three now
    // and then (bench/double_compression.sh measures how often).
    bool suspected() const { return measured && signs() >= kSuspectedSigns; }
    static constexpr int kSuspectedSigns = 4;
};
DoubleCompression DetectDoubleCompression(const JpegCarrier& jpeg);

// A Russian warning when the picture's EXIF says it is another size than it is (PixelXDimension,
// PixelYDimension), or its thumbnail has another shape (black bars around the thumbnail's picture
// left out): both are the marks of a picture cropped or resized after the camera wrote it.
// Nothing when the EXIF agrees, or there is none, or it cannot be read.
std::optional<std::string> ExifMismatch(const JpegFile& file);

}  // namespace carrier
