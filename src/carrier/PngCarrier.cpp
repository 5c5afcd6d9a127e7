#include "carrier/PngCarrier.h"

#include "carrier/SampleVisits.h"
#include "core/Errors.h"

namespace carrier {

PngCarrier::PngCarrier(const std::string& path) : png_(path) {}

PngCarrier::PngCarrier(zef::InFile file) : png_(std::move(file)) {}

PngCarrier::~PngCarrier() = default;

std::uint64_t PngCarrier::samplesPerRow() const
{
    return std::uint64_t{header().width} * static_cast<std::uint64_t>(header().colourChannels);
}

std::uint64_t PngCarrier::SampleCount() const
{
    return samplesPerRow() * header().height;
}

std::int32_t PngCarrier::SampleMax() const
{
    return header().bitDepth == 16 ? 0xFFFF : 0xFF;
}

std::size_t PngCarrier::offsetOf(std::uint64_t k) const
{
    const PngHeader& h = header();
    if (h.channels != h.colourChannels) {
        // Skip the alpha sample that ends every pixel.
        const std::uint64_t pixel = k / static_cast<std::uint64_t>(h.colourChannels);
        k += pixel;
    }
    return static_cast<std::size_t>(k) * static_cast<std::size_t>(h.sampleBytes());
}

std::int32_t PngCarrier::get(const std::uint8_t* row, std::uint64_t k) const
{
    const std::uint8_t* p = row + offsetOf(k);
    return header().bitDepth == 16 ? p[0] << 8 | p[1] : p[0];
}

void PngCarrier::set(std::uint8_t* row, std::uint64_t k, std::int32_t value) const
{
    std::uint8_t* p = row + offsetOf(k);
    if (header().bitDepth == 16) {
        p[0] = static_cast<std::uint8_t>(value >> 8);
        p[1] = static_cast<std::uint8_t>(value);
    } else {
        p[0] = static_cast<std::uint8_t>(value);
    }
}

std::int32_t PngCarrier::At(std::uint64_t index)
{
    if (index >= SampleCount())
        throw std::out_of_range("sample index past the picture");
    const std::uint64_t row = index / samplesPerRow();
    // A header is read from the first rows, so decoding again from the top is rare.
    if (atRows_ && atRows_->given() > row + 1)
        atRows_.reset();
    if (!atRows_)
        atRows_ = std::make_unique<PngRows>(png_);
    while (atRows_->given() <= row)
        atRow_ = nextRow(*atRows_);
    return get(atRow_, index - row * samplesPerRow());
}

void PngCarrier::Read(Visitor& visitor, const zef::Progress& progress)
{
    detail::SampleVisits visits(visitor, SampleCount());
    zef::ProgressBatch batch(progress);
    atRows_.reset();
    PngRows rows(png_);
    const std::uint64_t perRow = samplesPerRow();
    for (std::uint64_t first = 0; !visits.done(); first += perRow) {
        const std::uint8_t* row = nextRow(rows);
        visits.within(first, first + perRow, [this, row](std::uint64_t k) { return get(row, k); });
        batch.add(static_cast<std::int64_t>(perRow));
    }
}

void PngCarrier::Write(const std::string& output, bool replace, Visitor& visitor,
                       const zef::Progress& progress)
{
    zef::refuseOutput(output, {path()}, replace);
    detail::SampleVisits visits(visitor, SampleCount(), SampleMin(), SampleMax());
    zef::ProgressBatch batch(progress);
    atRows_.reset();  // one decoder at a time: an interlaced one holds the whole picture
    zef::AtomicOutFile out(output);
    out.copyFrom(png_.file(), 0, png_.dataBegin());
    {
        PngRows rows(png_);
        PngDataWriter data(png_, out);
        const std::uint64_t perRow = samplesPerRow();
        for (std::uint64_t first = 0; rows.given() < header().height; first += perRow) {
            std::uint8_t* row = nextRow(rows);
            visits.within(
                first, first + perRow, [this, row](std::uint64_t k) { return get(row, k); },
                [this, row](std::uint64_t k, std::int32_t v) { set(row, k, v); });
            if (!header().interlaced)
                data.row(row, rows.note());
            batch.add(static_cast<std::int64_t>(perRow));
        }
        if (header().interlaced)
            data.image(rows.image(), rows.passNotes());
        data.finish();
    }
    out.copyFrom(png_.file(), png_.dataEnd(), png_.size() - png_.dataEnd());
    out.commit(replace);
}

std::optional<std::string> PngCarrier::ContainerWarning() const
{
    // A colour key makes the pixels of one exact value transparent: one step more or less and
    // such a pixel appears, or a neighbouring one vanishes, for everyone to see.
    if (png_.hasColourKey())
        return "Картинка «" + path() +
               "» объявляет один цвет прозрачным (tRNS): точка этого цвета, " +
               "изменённая на единицу, станет видимой, а точка соседнего цвета может исчезнуть. " +
               "Сохраните её как PNG с альфа-каналом (RGBA) и выберите копию.";
    const auto bits = png_.significantBits();
    if (!bits)
        return std::nullopt;
    return "Картинка «" + path() + "» объявляет (sBIT), что значимы только " +
           std::to_string(*bits) + " бит из " + std::to_string(header().bitDepth) +
           ": младшие биты её точек одинаковы, и изменённые выдадут спрятанное при проверке.";
}

}  // namespace carrier
