#include "carrier/BmpSamples.h"

#include "carrier/SampleVisits.h"
#include "core/Errors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace carrier {

namespace {

constexpr std::size_t headBytes = 70;  // file header, the longest fields read and the masks
// A reading pass reads from the block that holds the next sample it wants, so a sparse pass
// skips what it does not want; small enough that a survey of a few samples reads little.
constexpr std::int64_t readBlock = 64 << 10;
constexpr std::int64_t pageSize = 4096;
// Samples this many apart or more are read apart rather than with the bytes between them.
constexpr std::uint64_t sparseGap = 16 << 10;

std::uint32_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] | p[1] << 8);
}

std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

[[noreturn]] void refuse(const std::string& name, const std::string& why)
{
    throw zef::Refusal("Изображение «" + name + "» нельзя использовать: " + why +
                       ". Подходят BMP с 24 или 32 битами на точку без сжатия.");
}

// A 32-bit picture with bit-field masks is usable when the masks put blue, green and red in the
// first three bytes of a pixel, as in an uncompressed one.
bool standardMasks(const std::uint8_t* head)
{
    return u32(head + 54) == 0x00FF0000u && u32(head + 58) == 0x0000FF00u &&
           u32(head + 62) == 0x000000FFu;
}

// The offsets of ascending sample indices: the row of an index follows from the last one's, so
// a pass divides once a row rather than once a sample.
class Offsets {
public:
    explicit Offsets(const BmpGeometry& g) : g_(g), perRow_(static_cast<std::uint64_t>(g.width) * 3)
    {
    }
    std::int64_t operator()(std::uint64_t index)
    {
        if (index - rowStart_ >= perRow_) {
            row_ = static_cast<std::int64_t>(index / perRow_);
            rowStart_ = static_cast<std::uint64_t>(row_) * perRow_;
        }
        const std::uint64_t inRow = index - rowStart_;
        const std::uint64_t inData = g_.bytesPerPixel == 3 ? inRow : inRow / 3 * 4 + inRow % 3;
        return g_.dataOffset + row_ * g_.stride + static_cast<std::int64_t>(inData);
    }

private:
    const BmpGeometry& g_;
    std::uint64_t perRow_, rowStart_ = 0;
    std::int64_t row_ = 0;
};

}  // namespace

std::int64_t BmpGeometry::offsetOf(std::uint64_t index) const
{
    const auto perRow = static_cast<std::uint64_t>(width) * 3;
    const auto row = static_cast<std::int64_t>(index / perRow);
    const auto inRow = index % perRow;
    return dataOffset + row * stride +
           static_cast<std::int64_t>(inRow / 3 * static_cast<unsigned>(bytesPerPixel) + inRow % 3);
}

std::uint64_t BmpGeometry::indexAt(std::int64_t offset) const
{
    if (offset <= dataOffset)
        return 0;
    const auto perRow = static_cast<std::uint64_t>(width) * 3;
    const std::int64_t row = (offset - dataOffset) / stride;
    const std::int64_t inRow = (offset - dataOffset) % stride;
    // An offset in a row's padding or in a pixel's fourth byte belongs to the next sample.
    const std::uint64_t before =
        inRow >= width * bytesPerPixel
            ? perRow
            : static_cast<std::uint64_t>(inRow / bytesPerPixel * 3 +
                                         std::min<std::int64_t>(inRow % bytesPerPixel, 3));
    return std::min(sampleCount(), static_cast<std::uint64_t>(row) * perRow + before);
}

BmpGeometry ReadBmpGeometry(const std::uint8_t* head, std::size_t headSize, const std::string& name)
{
    if (headSize < 26 || head[0] != 'B' || head[1] != 'M')
        refuse(name, "это не BMP");
    const std::uint32_t infoSize = u32(head + 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
    if (infoSize == 12) {
        width = u16(head + 18);
        height = u16(head + 20);
        bits = u16(head + 24);
    } else if (infoSize >= 40 && headSize >= 54) {
        width = static_cast<std::int32_t>(u32(head + 18));
        height = static_cast<std::int32_t>(u32(head + 22));
        bits = u16(head + 28);
        compression = u32(head + 30);
    } else {
        refuse(name, "заголовок BMP повреждён");
    }
    if (bits <= 8)
        refuse(name, "BMP с палитрой (" + std::to_string(bits) + " бит на точку)");
    if (bits == 16)
        refuse(name, "16-битный BMP хранит в точке меньше бит, чем нужно для незаметных изменений");
    if (bits != 24 && bits != 32)
        refuse(name, "BMP с " + std::to_string(bits) + " битами на точку");
    const bool masked = bits == 32 && compression == 3 && headSize >= 66 && standardMasks(head);
    if (compression != 0 && !masked)
        refuse(name, "сжатый BMP");
    if (width <= 0 || height == 0 || width > (1 << 24) || height > (1 << 24) || height < -(1 << 24))
        refuse(name, "размеры изображения недопустимы");

    BmpGeometry g;
    g.dataOffset = u32(head + 10);
    g.width = width;
    g.rows = height < 0 ? -height : height;
    g.bytesPerPixel = static_cast<int>(bits / 8);
    g.stride = (width * bits + 31) / 32 * 4;
    if (g.dataOffset < 14 + static_cast<std::int64_t>(infoSize))
        refuse(name, "заголовок BMP повреждён");
    return g;
}

BmpSamples::BmpSamples(const std::string& path, bool tolerateCut)
    : BmpSamples(zef::InFile(path), tolerateCut)
{
}

BmpSamples::BmpSamples(zef::InFile file, bool tolerateCut) : file_(std::move(file))
{
    std::array<std::uint8_t, headBytes> head{};
    fileSize_ = file_.size();
    const auto got = file_.readSomeAt(0, head.data(), head.size());
    geometry_ = ReadBmpGeometry(head.data(), got, file_.path());
    cut_ = geometry_.dataEnd() > fileSize_;
    if (cut_ && !tolerateCut)
        refuse(file_.path(), "файл короче, чем его точки: он обрезан или повреждён");
}

std::int32_t BmpSamples::At(std::uint64_t index)
{
    std::uint8_t value = 0;
    const std::int64_t at = geometry_.offsetOf(index);
    if (at < fileSize_)
        file_.readAt(at, &value, 1);
    return value;
}

// Both passes walk the pixel rows in large blocks and give the visitor the samples of each block
// it asks for; the offsets of ascending indices ascend, so one look at the next index suffices.
void BmpSamples::Read(Visitor& visitor, const zef::Progress& progress)
{
    detail::SampleVisits visits(visitor, SampleCount());
    zef::ProgressBatch batch(progress);
    std::vector<std::uint8_t> block(readBlock);
    const std::int64_t end = std::min(geometry_.dataEnd(), fileSize_);
    Offsets offsets(geometry_);
    for (std::int64_t offset; !visits.done() && (offset = offsets(visits.next())) < end;) {
        const std::int64_t at = std::max(geometry_.dataOffset, offset - offset % pageSize);
        // Only up to the end of the run of samples the visitor asks for: a survey of the
        // picture looks at a few short runs spread over it.
        const std::uint64_t runEnd =
            visits.runEnd(geometry_.indexAt(std::min(end, at + readBlock)), sparseGap);
        const auto len = static_cast<std::size_t>(geometry_.offsetOf(runEnd - 1) + 1 - at);
        file_.readAt(at, block.data(), len);
        visits.within(0, runEnd, [&](std::uint64_t index) {
            return block[static_cast<std::size_t>(offsets(index) - at)];
        });
        batch.add(static_cast<std::int64_t>(len));
    }
    // Samples past a cut end read as zero, as At gives them.
    visits.within(0, SampleCount(), [](std::uint64_t) { return 0; });
}

void BmpSamples::Write(const std::string& output, bool replace, Visitor& visitor,
                       const zef::Progress& progress)
{
    zef::refuseOutput(output, {file_.path()}, replace);
    detail::SampleVisits visits(visitor, SampleCount(), SampleMin(), SampleMax());
    zef::ProgressBatch batch(progress);
    zef::AtomicOutFile out(output);  // gone again unless committed
    out.copyFrom(file_, 0, geometry_.dataOffset);
    std::int64_t at = geometry_.dataOffset;
    const std::int64_t end = geometry_.dataEnd();
    Offsets offsets(geometry_);
    while (at < end && !visits.done()) {
        const auto len = static_cast<std::size_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(zef::AtomicOutFile::kBlock), end - at));
        std::uint8_t* block = out.claim();
        file_.readAt(at, block, len);
        visits.within(
            0, geometry_.indexAt(at + static_cast<std::int64_t>(len)),
            [&](std::uint64_t index) {
                return block[static_cast<std::size_t>(offsets(index) - at)];
            },
            [&](std::uint64_t index, std::int32_t value) {
                block[static_cast<std::size_t>(offsets(index) - at)] =
                    static_cast<std::uint8_t>(value);
            });
        out.put(len);
        at += static_cast<std::int64_t>(len);
        batch.add(static_cast<std::int64_t>(len));
    }
    // What the visitor no longer asks for is copied as it is, inside the kernel.
    out.copyFrom(file_, at, fileSize_ - at);
    batch.add(fileSize_ - at);
    out.commit(replace);
}

// Whole rows at a time, for the passes over every sample: a row's samples are its first
// width * bytesPerPixel bytes, three of every pixel's.
namespace {

constexpr std::int64_t allBlock = 1 << 20;

std::int64_t rowsPerBlock(const BmpGeometry& g)
{
    return std::max<std::int64_t>(1, allBlock / g.stride);
}

}  // namespace

void BmpSamples::ReadAll(const SampleStore& store, std::int32_t mask, const zef::Progress& progress)
{
    zef::ProgressBatch batch(progress);
    const BmpGeometry& g = geometry_;
    const std::int64_t perBlock = rowsPerBlock(g);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(perBlock * g.stride));
    const auto pixel = static_cast<std::size_t>(g.bytesPerPixel);
    detail::WithType(store.type, [&]<SampleType T>() {
        std::uint8_t* out = store.bytes;
        for (std::int64_t row = 0; row < g.rows; row += perBlock) {
            const std::int64_t rows = std::min(perBlock, g.rows - row);
            const std::int64_t at = g.dataOffset + row * g.stride;
            const std::int64_t len = rows * g.stride;
            // Samples past a cut end read as zero, as At gives them.
            const std::int64_t present = std::clamp<std::int64_t>(fileSize_ - at, 0, len);
            if (present > 0)
                file_.readAt(at, block.data(), static_cast<std::size_t>(present));
            std::fill(block.begin() + present, block.begin() + len, 0);
            for (std::int64_t r = 0; r < rows; ++r) {
                const std::uint8_t* p = block.data() + r * g.stride;
                for (std::int64_t x = 0; x < g.width; ++x, p += pixel)
                    for (int c = 0; c < 3; ++c) {
                        detail::Store<T>(out, mask != 0 ? p[c] & mask : p[c]);
                        out += detail::SampleBytes<T>();
                    }
            }
            batch.add(len);
        }
    });
}

void BmpSamples::WriteAll(const std::string& output, bool replace, const SampleStore& store,
                          const zef::Progress& progress)
{
    const BmpGeometry& g = geometry_;
    const std::int64_t perBlock = static_cast<std::int64_t>(zef::AtomicOutFile::kBlock) / g.stride;
    if (perBlock == 0 || cut_) {
        Carrier::WriteAll(output, replace, store, progress);
        return;
    }
    zef::refuseOutput(output, {file_.path()}, replace);
    zef::ProgressBatch batch(progress);
    zef::AtomicOutFile out(output);  // gone again unless committed
    out.copyFrom(file_, 0, g.dataOffset);
    const auto pixel = static_cast<std::size_t>(g.bytesPerPixel);
    detail::WithType(store.type, [&]<SampleType T>() {
        const std::uint8_t* in = store.bytes;
        for (std::int64_t row = 0; row < g.rows; row += perBlock) {
            const std::int64_t rows = std::min(perBlock, g.rows - row);
            const auto len = static_cast<std::size_t>(rows * g.stride);
            std::uint8_t* block = out.claim();
            // Padding and a fourth byte come from the file as they are.
            file_.readAt(g.dataOffset + row * g.stride, block, len);
            for (std::int64_t r = 0; r < rows; ++r) {
                std::uint8_t* p = block + r * g.stride;
                for (std::int64_t x = 0; x < g.width; ++x, p += pixel)
                    for (int c = 0; c < 3; ++c) {
                        const std::int32_t v = detail::Load<T>(in);
                        in += detail::SampleBytes<T>();
                        if (v < 0 || v > 255)
                            throw std::logic_error("a stored sample outside a byte's range");
                        p[c] = static_cast<std::uint8_t>(v);
                    }
            }
            out.put(len);
            batch.add(static_cast<std::int64_t>(len));
        }
    });
    out.copyFrom(file_, g.dataEnd(), fileSize_ - g.dataEnd());
    batch.add(fileSize_ - g.dataEnd());
    out.commit(replace);
}

}  // namespace carrier
