#pragma once

#include "carrier/JpegLayout.h"
#include "core/Files.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace carrier {

// The quantised DCT coefficients of one colour component, 64 to a block in natural (row by row)
// order, over the blocks its interleaved scans code (JpegFrameComponent::codedAcross ×
// codedDown): the blocks past the picture's edge that fill its last MCUs are kept, so that a scan
// coded again codes them as they were. The blocks of a row follow one another; the rows are
// libjpeg's own, where it decoded them.
struct JpegPlane {
    std::uint32_t across = 0, down = 0;
    std::vector<std::int16_t*> rows;
    std::int16_t* block(std::uint32_t x, std::uint32_t y) { return rows[y] + std::size_t{x} * 64; }
    const std::int16_t* block(std::uint32_t x, std::uint32_t y) const
    {
        return rows[y] + std::size_t{x} * 64;
    }
};

namespace detail {
struct JpegDecoder;
struct JpegDecoderDeleter {
    void operator()(JpegDecoder* decoder) const;
};
}  // namespace detail

using JpegQuantTable = std::array<std::uint16_t, 64>;  // natural order

// A JPEG picture ZEF can hide in: its layout, read by hand, and its coefficients, decoded by
// libjpeg. Pictures of a kind ZEF does not change, damaged ones, truncated ones and those whose
// header asks for more memory than kJpegMaxCoefficientBytes are refused with zef::Refusal naming
// the file and the reason; libjpeg's own complaints, warnings included, become such refusals in
// Russian. The coefficients may be changed in place and the picture written again. They are held
// once, in libjpeg's arrays: 36 MB for a picture of 12 megapixels at 4:2:0.
class JpegFile {
public:
    explicit JpegFile(const std::string& path);
    // The same for a file open already, which it then reads: the file is opened once.
    explicit JpegFile(zef::InFile file);

    const std::string& path() const { return file_.path(); }
    const zef::InFile& file() const { return file_; }
    const JpegLayout& layout() const { return layout_; }
    const JpegFrame& frame() const { return layout_.frame; }
    std::vector<JpegPlane>& planes() { return planes_; }
    const std::vector<JpegPlane>& planes() const { return planes_; }
    // The quantisation table each component was coded with.
    const JpegQuantTable& quant(std::size_t component) const { return quant_[component]; }

    // Writes the picture with the current coefficients to `out`. Every segment is copied from
    // the original byte for byte, and every scan whose coefficients have not changed too; the
    // others are coded again with the tables they were coded with. `changedY` has bit k set when
    // coefficient k (zig-zag position) of some block of the first component changed.
    // Returns false, having written nothing, when a changed scan needs a Huffman code its table
    // lacks; writeOptimised() is then the way.
    bool writeOriginal(zef::AtomicOutFile& out, std::uint64_t changedY) const;
    // Writes the picture with Huffman tables libjpeg makes for the current coefficients: the
    // DHT segments and the scans (headers and data) are libjpeg's, every other segment the
    // original's, in its place.
    void writeOptimised(zef::AtomicOutFile& out) const;

private:
    void checkChangeable() const;
    void checkRange() const;
    [[noreturn]] void refuse(const std::string& reason) const;

    zef::InFile file_;
    JpegLayout layout_;
    std::unique_ptr<detail::JpegDecoder, detail::JpegDecoderDeleter> decoder_;
    std::vector<JpegPlane> planes_;
    std::vector<JpegQuantTable> quant_;
};

}  // namespace carrier
