#pragma once

#include "protect/Costs.h"

// Whether a picture was once a JPEG: decompressed and saved as PNG or BMP, it keeps the JPEG's
// 8 x 8 blocks, whose DCT coefficients sit on the multiples of the quantisation table's steps
// (up to the rounding of the pixels). A change of one in any pixel moves them off those multiples,
// which a detector sees at once, however well the change is hidden otherwise.
namespace protect {

// The order of a picture's three colour samples, for its luminance; a picture of one channel is
// grey.
enum class ColourOrder { Rgb, Bgr };

struct JpegTrace {
    bool found = false;
    // How far the best grid stands out from the other 63 placements, in robust standard
    // deviations of theirs: near 2 to 4 for a picture that never was a JPEG.
    double score = 0;
    // Where the blocks start: columns x with x % 8 == dx, rows y % 8 == dy (0, 0 unless the
    // picture was cropped after its decompression).
    int dx = 0;
    int dy = 0;
};

// The score above which a picture counts as decompressed from a JPEG. On 515 clean 256 x 256 tiles
// of photographs (bench/jpeg_trace.sh) the highest score was 6.2; the same tiles compressed once
// at qualities 75 to 98 were found 96 to 99 % of the time, cropped or not.
inline constexpr double JpegTraceThreshold = 8.0;

// Looks at up to a few thousand 8 x 8 blocks spread over the picture at each of the 64 grid
// placements: for each placement and frequency, how strongly the coefficients cluster on the
// multiples of some step, against what the same picture shows at the other placements. Pictures
// smaller than 16 x 16 are never found.
JpegTrace FindJpegTrace(const SamplePlane& picture, ColourOrder order = ColourOrder::Rgb,
                        unsigned threads = 0);

// The end of the sentence that refuses such a cover, telling what to use instead: the JPEG
// itself, which ZEF hides in as it is.
inline constexpr char JpegOnceReasonWithJpeg[] =
    "картинка была распакована из JPEG (в ней видна сетка блоков 8×8 со следами квантования), и "
    "любое изменение её точек нарушит эти следы; используйте саму картинку JPEG, из которой она "
    "получена";

}  // namespace protect
