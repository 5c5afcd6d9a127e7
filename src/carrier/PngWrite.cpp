#include "carrier/PngDeflate.h"
#include "carrier/PngFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace carrier {
namespace {

std::uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters `x` (n bytes) with `filter` over the row above it, `b`, into `out`.
void filterRow(std::uint8_t filter, const std::uint8_t* x, const std::uint8_t* b, std::size_t n,
               std::size_t bpp, std::uint8_t* out)
{
    const std::size_t first = std::min(bpp, n);
    switch (filter) {
    case 1:
        std::memcpy(out, x, first);
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] - x[i - bpp]);
        break;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] - b[i]);
        break;
    case 3:
        for (std::size_t i = 0; i < first; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] - (b[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] - ((x[i - bpp] + b[i]) >> 1));
        break;
    case 4:
        for (std::size_t i = 0; i < first; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] - b[i]);
        for (std::size_t i = bpp; i < n; ++i)
            out[i] = static_cast<std::uint8_t>(x[i] - paeth(x[i - bpp], b[i], b[i - bpp]));
        break;
    default:
        std::memcpy(out, x, n);
        break;
    }
}

void putBe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Cuts the compressed stream into IDAT chunks of `size` bytes of data (the last one shorter);
// without a size, into one chunk.
class DataChunks {
public:
    DataChunks(zef::AtomicOutFile& out, std::uint32_t size) : out_(out), size_(size) {}

    void take(const std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            const std::size_t room = size_ == 0 ? n : size_ - data_.size();
            const std::size_t k = std::min(room, n);
            data_.insert(data_.end(), p, p + k);
            p += k;
            n -= k;
            if (size_ != 0 && data_.size() == size_)
                writeChunk();
        }
    }

    void finish()
    {
        if (!data_.empty())
            writeChunk();
    }

private:
    void writeChunk()
    {
        std::uint8_t head[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
        putBe32(head, static_cast<std::uint32_t>(data_.size()));
        uLong crc = crc32(0, head + 4, 4);
        crc = crc32(crc, data_.data(), static_cast<uInt>(data_.size()));
        std::uint8_t check[4];
        putBe32(check, static_cast<std::uint32_t>(crc));
        out_.write(head, sizeof head);
        out_.write(data_.data(), data_.size());
        out_.write(check, sizeof check);
        data_.clear();
    }

    zef::AtomicOutFile& out_;
    std::uint32_t size_;
    std::vector<std::uint8_t> data_;
};

// The cover's zlib header, kept as it was: its window, and the class of level it claims. A
// window smaller than zlib can compress in is widened to the smallest it can, and said so, unless
// the data is no longer than the window and so cannot look further back anyway.
ParallelDeflate::Style styleOf(const PngFile& png)
{
    ParallelDeflate::Style style;
    const int bits = (png.zlibMethod() >> 4) + 8;
    style.windowBits = std::max(bits, 9);
    style.method = png.inflatedSize() <= (std::uint64_t{1} << bits)
                       ? png.zlibMethod()
                       : static_cast<std::uint8_t>((style.windowBits - 8) << 4 | 8);
    style.level = static_cast<std::uint8_t>(png.zlibFlags() >> 6);
    return style;
}

}  // namespace

struct PngDataWriter::Encoder {
    const PngHeader& h;
    DataChunks chunks;
    ParallelDeflate deflate;
    std::vector<std::uint8_t> above;     // the row before, as written, of the pass being written
    std::vector<std::uint8_t> filtered;  // a filter byte and a filtered row
    std::vector<std::uint8_t> gathered;  // a pass's row of an interlaced picture
    bool first = true;

    Encoder(const PngFile& png, zef::AtomicOutFile& out, unsigned threads)
        : h(png.header()), chunks(out, png.dataChunks() > 1 ? png.dataChunkSize() : 0),
          deflate(
              styleOf(png), [this](const std::uint8_t* p, std::size_t n) { chunks.take(p, n); },
              threads == 0 ? UsableProcessors() : threads)
    {
        const std::size_t row = static_cast<std::size_t>(h.rowBytes());
        above.resize(row);
        filtered.resize(row + 1);
        if (h.interlaced)
            gathered.resize(row);
    }

    // One row of a pass, `n` bytes, filtered as the cover's was and appended to the stream.
    void put(const std::uint8_t* row, std::size_t n, const PngRowNote& note)
    {
        if (first)
            std::fill_n(above.begin(), n, std::uint8_t{0});
        filtered[0] = note.filter;
        filterRow(note.filter, row, above.data(), n, static_cast<std::size_t>(h.pixelBytes()),
                  filtered.data() + 1);
        deflate.append(filtered.data(), n + 1, note.packedEnd, note.filter != 0);
        std::memcpy(above.data(), row, n);
        first = false;
    }

    void putImage(const std::uint8_t* image, std::span<const PngRowNote> notes)
    {
        const auto pixel = static_cast<std::size_t>(h.pixelBytes());
        const auto stride = static_cast<std::size_t>(h.rowBytes());
        std::size_t k = 0;
        for (const PngPass& pass : PngPasses(h)) {
            first = true;
            const std::size_t bytes = pass.width * pixel;
            for (std::uint32_t r = 0; r < pass.height; ++r, ++k) {
                const std::uint8_t* from =
                    image + (pass.y0 + std::size_t{r} * pass.yStep) * stride + pass.x0 * pixel;
                for (std::uint32_t x = 0; x < pass.width; ++x)
                    std::memcpy(gathered.data() + x * pixel,
                                from + std::size_t{x} * pass.xStep * pixel, pixel);
                put(gathered.data(), bytes, notes[k]);
            }
        }
    }
};

PngDataWriter::PngDataWriter(const PngFile& png, zef::AtomicOutFile& out, unsigned threads)
    : encoder_(std::make_unique<Encoder>(png, out, threads))
{
}

PngDataWriter::~PngDataWriter() = default;

void PngDataWriter::row(const std::uint8_t* bytes, const PngRowNote& note)
{
    encoder_->put(bytes, static_cast<std::size_t>(encoder_->h.rowBytes()), note);
}

void PngDataWriter::image(const std::uint8_t* image, std::span<const PngRowNote> notes)
{
    encoder_->putImage(image, notes);
}

void PngDataWriter::finish()
{
    encoder_->deflate.finish();
    encoder_->chunks.finish();
}

}  // namespace carrier
