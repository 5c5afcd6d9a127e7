#include "carrier/PngFile.h"

#include "core/Errors.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace carrier {
namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes the filter `filter` of `x` (n bytes) over the row above it, `b` (zeros for a pass's
// first row). False for a filter PNG does not define.
bool unfilter(std::uint8_t filter, std::uint8_t* x, const std::uint8_t* b, std::size_t n,
              std::size_t bpp)
{
    const std::size_t first = std::min(bpp, n);
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < n; ++i)
            x[i] = static_cast<std::uint8_t>(x[i] + x[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < first; ++i)
            x[i] = static_cast<std::uint8_t>(x[i] + (b[i] >> 1));
        for (std::size_t i = bpp; i < n; ++i)
            x[i] = static_cast<std::uint8_t>(x[i] + ((x[i - bpp] + b[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = 0; i < first; ++i)
            x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
        for (std::size_t i = bpp; i < n; ++i)
            x[i] = static_cast<std::uint8_t>(x[i] + paeth(x[i - bpp], b[i], b[i - bpp]));
        return true;
    default:
        return false;
    }
}

// The bytes of the IDAT chunks' data. The file is read a megabyte at a time, whatever the size
// of its chunks: some encoders write chunks of a few dozen bytes.
class DataFeed {
public:
    explicit DataFeed(const PngFile& png) : png_(png), at_(png.dataBegin()) {}

    // The next stretch of data; empty at the end of the image data.
    std::pair<const std::uint8_t*, std::size_t> next()
    {
        while (chunkLeft_ == 0) {
            if (at_ >= png_.dataEnd())
                return {nullptr, 0};
            std::uint8_t head[8];
            if (!fill(8))
                return {nullptr, 0};
            std::memcpy(head, bytesAt(), sizeof head);
            chunkLeft_ = be32(head);
            at_ += 8;
            if (chunkLeft_ == 0)
                at_ += 4;
        }
        if (!fill(1))
            return {nullptr, 0};  // the file became shorter since its chunks were read
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(chunkLeft_), bufferAt_ + bufferLen_ - at_));
        const std::uint8_t* p = bytesAt();
        at_ += static_cast<std::int64_t>(n);
        chunkLeft_ -= n;
        if (chunkLeft_ == 0)
            at_ += 4;  // the checksum, checked when the file was opened
        return {p, n};
    }

private:
    const std::uint8_t* bytesAt() const { return buffer_.data() + (at_ - bufferAt_); }

    // At least `n` bytes from at_ in the buffer.
    bool fill(std::size_t n)
    {
        if (at_ >= bufferAt_ && at_ + static_cast<std::int64_t>(n) <= bufferAt_ + bufferLen_)
            return true;
        buffer_.resize(1 << 20);
        bufferAt_ = at_;
        const auto wanted = static_cast<std::size_t>(
            std::min<std::int64_t>(std::ssize(buffer_), png_.dataEnd() - at_));
        bufferLen_ = static_cast<std::int64_t>(png_.file().readSomeAt(at_, buffer_.data(), wanted));
        return bufferLen_ >= static_cast<std::int64_t>(n);
    }

    const PngFile& png_;
    std::int64_t at_;
    std::uint64_t chunkLeft_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::int64_t bufferAt_ = 0, bufferLen_ = 0;
};

}  // namespace

struct PngRows::Decoder {
    const PngFile& file;
    const PngHeader& h;
    DataFeed feed;
    z_stream zs{};
    std::vector<std::uint8_t> current, previous;  // a filter byte and a row of a pass
    std::vector<std::uint8_t> given;              // the row given, which its user may change
    std::vector<std::uint8_t> whole;              // an interlaced picture
    std::vector<PngRowNote> notes;                // of an interlaced picture's passes
    PngRowNote last;

    std::size_t headerLeft = 2;  // the zlib header, checked when the file was opened

    // A raw inflation: the header was checked when the file was opened, and the checksum at the
    // end of the data is not read, as by other decoders, so it is not computed either.
    explicit Decoder(const PngFile& png) : file(png), h(png.header()), feed(png)
    {
        if (inflateInit2(&zs, -15) != Z_OK)
            throw std::bad_alloc();
        const std::size_t row = static_cast<std::size_t>(h.rowBytes()) + 1;
        try {
            current.resize(row);
            previous.resize(row);
            if (h.interlaced) {
                whole.resize(static_cast<std::size_t>(h.rowBytes() * h.height));
                notes.reserve(passRows());
            } else {
                given.resize(row - 1);
            }
        } catch (const std::bad_alloc&) {
            inflateEnd(&zs);
            refuse("не помещается в память: для её точек не хватило памяти.");
        }
    }

    ~Decoder() { inflateEnd(&zs); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    std::size_t passRows() const
    {
        std::size_t rows = 0;
        for (const PngPass& pass : PngPasses(h))
            rows += pass.height;
        return rows;
    }

    [[noreturn]] void refuse(const std::string& reason) const
    {
        throw zef::Refusal("Картинка «" + file.path() + "» " + reason);
    }

    [[noreturn]] void damaged(const std::string& what) const
    {
        refuse("повреждена: её точки не читаются (" + what + ").");
    }

    void inflateInto(std::uint8_t* out, std::size_t n)
    {
        zs.next_out = out;
        zs.avail_out = static_cast<uInt>(n);
        while (zs.avail_out > 0) {
            if (zs.avail_in == 0) {
                auto [bytes, len] = feed.next();
                if (len == 0)
                    damaged("данные изображения кончаются раньше, чем её строки");
                const std::size_t skipped = std::min(headerLeft, len);
                headerLeft -= skipped;
                zs.next_in = const_cast<Bytef*>(bytes + skipped);
                zs.avail_in = static_cast<uInt>(len - skipped);
            }
            const int ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_STREAM_END && zs.avail_out > 0)
                damaged("сжатые данные кончаются раньше, чем её строки");
            if (ret == Z_MEM_ERROR)
                throw std::bad_alloc();
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
                damaged(std::string("zlib: ") + (zs.msg != nullptr ? zs.msg : "ошибка данных"));
        }
    }

    // The next row of a pass `bytes` long, unfiltered in `current`; `first` for a pass's first.
    void readPassRow(std::size_t bytes, bool first)
    {
        if (first)
            std::fill_n(previous.begin(), bytes + 1, std::uint8_t{0});
        else
            std::swap(current, previous);
        inflateInto(current.data(), bytes + 1);
        last.filter = current[0];
        last.packedEnd = zs.total_in;
        if (!unfilter(current[0], current.data() + 1, previous.data() + 1, bytes,
                      static_cast<std::size_t>(h.pixelBytes())))
            damaged("неизвестный фильтр строки " + std::to_string(current[0]));
    }

    std::uint8_t* readRow(std::uint32_t row)
    {
        const auto bytes = static_cast<std::size_t>(h.rowBytes());
        readPassRow(bytes, row == 0);
        std::memcpy(given.data(), current.data() + 1, bytes);
        return given.data();
    }

    void readWhole()
    {
        const auto pixel = static_cast<std::size_t>(h.pixelBytes());
        const auto stride = static_cast<std::size_t>(h.rowBytes());
        for (const PngPass& pass : PngPasses(h)) {
            const std::size_t bytes = pass.width * pixel;
            for (std::uint32_t r = 0; r < pass.height; ++r) {
                readPassRow(bytes, r == 0);
                notes.push_back(last);
                std::uint8_t* to = whole.data() + (pass.y0 + std::size_t{r} * pass.yStep) * stride +
                                   pass.x0 * pixel;
                const std::uint8_t* from = current.data() + 1;
                for (std::uint32_t x = 0; x < pass.width; ++x, from += pixel)
                    std::memcpy(to + std::size_t{x} * pass.xStep * pixel, from, pixel);
            }
        }
    }
};

PngRows::PngRows(const PngFile& png) : decoder_(std::make_unique<Decoder>(png)) {}

PngRows::~PngRows() = default;

std::uint8_t* PngRows::next()
{
    Decoder& d = *decoder_;
    const std::uint32_t row = given_++;
    if (!d.h.interlaced)
        return d.readRow(row);
    if (row == 0)
        d.readWhole();
    return d.whole.data() + row * d.h.rowBytes();
}

const PngRowNote& PngRows::note() const
{
    return decoder_->last;
}

std::span<const PngRowNote> PngRows::passNotes() const
{
    return decoder_->notes;
}

std::uint8_t* PngRows::image()
{
    return decoder_->whole.data();
}

}  // namespace carrier
