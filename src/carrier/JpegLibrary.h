#pragma once

#include "carrier/JpegFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Everything ZEF asks of libjpeg, behind C++ functions that throw: libjpeg reports its failures
// by a long jump, which lands in this unit and nowhere else, and its messages never reach the
// user; each becomes a Russian refusal naming the file.
namespace carrier::detail {

// Reads the coefficients of the picture in `file`, whose layout is `layout`, with libjpeg, and
// points `planes` (one per component) at them; gives the quantisation table of each component in
// `quant`. The decoder returned holds the coefficients. libjpeg's memory is capped by
// kJpegMaxCoefficientBytes. A warning (damaged data, an early end) refuses the picture as an
// error does.
std::unique_ptr<JpegDecoder, JpegDecoderDeleter> DecodeJpeg(const zef::InFile& file,
                                                            const JpegLayout& layout,
                                                            std::vector<JpegPlane>& planes,
                                                            std::vector<JpegQuantTable>& quant);

// The picture `decoder` holds, with its coefficients as they are now, coded by libjpeg with
// Huffman tables optimised for them, the original's scans in their order and its restart
// interval; no JFIF or Adobe marker of libjpeg's own. The whole file, in memory.
std::vector<std::uint8_t> EncodeJpegOptimised(JpegDecoder& decoder, const JpegLayout& layout,
                                              const std::string& path);

struct GreyPicture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> samples;  // rows top to bottom
};

// A small JPEG held in memory (an EXIF thumbnail) decoded to grey; nothing when libjpeg cannot
// decode it or it has more than `maxPixels`.
std::optional<GreyPicture> DecodeGrey(const std::uint8_t* data, std::size_t size,
                                      std::uint64_t maxPixels);

}  // namespace carrier::detail
