/*
 * Presents the colour samples of a PNG as one flat sequence, rows top to bottom with alpha left
 * out, and writes copies of the picture in which only the image data is coded anew. Reading passes
 * decode the rows from the top; single lookups keep a decoder of their own between calls, which a
 * decoding pass drops. A write either decodes the original again and changes its rows in place, or
 * builds the rows from a sample store alone. The second way needs the row notes that an earlier
 * unmasked ReadAll leaves behind.
 */
#include "carrier/PngCarrier.h"

#include "carrier/SampleVisits.h"
#include "core/Errors.h"

#include <stdexcept>

namespace carrier {

PngCarrier::PngCarrier(const std::string& path) : png_(path) {}

PngCarrier::PngCarrier(zef::InFile file) : png_(std::move(file)) {}

PngCarrier::~PngCarrier() = default;

std::uint64_t PngCarrier::samplesPerRow() const
{
    // Widened before the product, which can pass 32 bits in a very wide picture.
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

// Gives the byte offset of colour sample `k` within its row, adding one sample for the alpha of
// each pixel before it. In 16-bit RGBA, k = 4 lies in pixel 1, becomes 5 and gives byte 10.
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
    // PNG stores 16-bit samples high byte first: 0x12, 0x34 is 0x1234.
    return header().bitDepth == 16 ? p[0] << 8 | p[1] : p[0];
}

// Mirrors the byte order of get() and leaves alpha bytes alone. The value is cut to the sample's
// width without a check, so callers must keep it within the picture's range.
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

// Walks forward with the kept decoder, whose given() is the number of rows handed out, so `atRow_`
// is row given() - 1. An index in that same row decodes nothing, a later one continues from there,
// and an earlier one needs a new decoder.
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
    // Ends once the visits are done, so rows below the last sample wanted are not fetched.
    for (std::uint64_t first = 0; !visits.done(); first += perRow) {
        const std::uint8_t* row = nextRow(rows);
        visits.within(first, first + perRow, [this, row](std::uint64_t k) { return get(row, k); });
        batch.add(static_cast<std::int64_t>(perRow));
    }
}

// Copies the bytes before the image data, lets `fill` change each decoded row in place, codes the
// rows again and copies the bytes after the data. The commit comes last, so an exception on the
// way skips it.
template <class Fill>
void PngCarrier::writeRows(const std::string& output, bool replace, const zef::Progress& progress,
                           Fill fill)
{
    zef::refuseOutput(output, {path()}, replace);
    zef::ProgressBatch batch(progress);
    atRows_.reset();  // one decoder at a time: an interlaced one holds the whole picture
    zef::AtomicOutFile out(output);
    out.copyFrom(png_.file(), 0, png_.dataBegin());
    {
        PngRows rows(png_);
        PngDataWriter data(png_, out);
        const std::uint64_t perRow = samplesPerRow();
        // Unlike Read, this goes through every row, since rows with no change must reach the
        // output as well.
        for (std::uint64_t first = 0; rows.given() < header().height; first += perRow) {
            std::uint8_t* row = nextRow(rows);
            fill(row, first);
            if (!header().interlaced)
                data.row(row, rows.note());
            batch.add(static_cast<std::int64_t>(perRow));
        }
        // Interlacing spreads each pass over the whole picture, so coding has to wait until `fill`
        // has changed the last row.
        if (header().interlaced)
            data.image(rows.image(), rows.passNotes());
        data.finish();
    }
    // Must follow finish(), because these bytes come right after the image data in the file.
    out.copyFrom(png_.file(), png_.dataEnd(), png_.size() - png_.dataEnd());
    out.commit(replace);
}

void PngCarrier::Write(const std::string& output, bool replace, Visitor& visitor,
                       const zef::Progress& progress)
{
    detail::SampleVisits visits(visitor, SampleCount(), SampleMin(), SampleMax());
    const std::uint64_t perRow = samplesPerRow();
    writeRows(output, replace, progress, [&](std::uint8_t* row, std::uint64_t first) {
        visits.within(
            first, first + perRow, [this, row](std::uint64_t k) { return get(row, k); },
            [this, row](std::uint64_t k, std::int32_t v) { set(row, k, v); });
    });
}

// Row by row, a pixel's colour samples one after another and its alpha passed over, with no
// visitor between the rows and the store: every sample goes through here.
void PngCarrier::ReadAll(const SampleStore& store, std::int32_t mask, const zef::Progress& progress)
{
    zef::ProgressBatch batch(progress);
    atRows_.reset();
    PngRows rows(png_);
    const PngHeader& h = header();
    const auto pixel = static_cast<std::size_t>(h.pixelBytes());
    const int colours = h.colourChannels;
    const bool wide = h.bitDepth == 16;
    // Notes serve a rewrite from the store alone. That works only if the store holds whole values
    // (no mask), the picture has no alpha the store would lack, and the rows are coded in plain
    // order rather than in passes.
    const bool keepNotes = mask == 0 && !h.interlaced && h.channels == colours;
    // Cleared even when no notes will be kept; otherwise a masked read would leave those of an
    // earlier one for WriteAll to use.
    notes_.clear();
    detail::WithType(store.type, [&]<SampleType T>() {
        std::uint8_t* out = store.bytes;
        for (std::uint32_t y = 0; y < h.height; ++y) {
            const std::uint8_t* row = nextRow(rows);
            if (keepNotes)
                notes_.push_back(rows.note());
            for (std::uint32_t x = 0; x < h.width; ++x, row += pixel) {
                const std::uint8_t* p = row;
                for (int c = 0; c < colours; ++c, p += wide ? 2 : 1) {
                    const std::int32_t v = wide ? p[0] << 8 | p[1] : p[0];
                    // A mask of 0 means the whole value; with mask 3, 0x1237 is stored as 3.
                    detail::Store<T>(out, mask != 0 ? v & mask : v);
                    out += detail::SampleBytes<T>();
                }
            }
            batch.add(static_cast<std::int64_t>(samplesPerRow()));
        }
    });
}

void PngCarrier::WriteAll(const std::string& output, bool replace, const SampleStore& store,
                          const zef::Progress& progress)
{
    const PngHeader& h = header();
    const auto pixel = static_cast<std::size_t>(h.pixelBytes());
    const int colours = h.colourChannels;
    const bool wide = h.bitDepth == 16;
    const std::int32_t max = SampleMax();
    detail::WithType(store.type, [&]<SampleType T>() {
        const auto fill = [&](std::uint8_t* row, std::uint64_t first) {
            // The store holds no alpha, so `first` indexes it directly: in an RGBA picture 100
            // pixels wide, row 2 starts at sample 600.
            const std::uint8_t* in = store.bytes + first * detail::SampleBytes<T>();
            for (std::uint32_t x = 0; x < h.width; ++x, row += pixel) {
                std::uint8_t* p = row;
                for (int c = 0; c < colours; ++c, p += wide ? 2 : 1) {
                    const std::int32_t v = detail::Load<T>(in);
                    in += detail::SampleBytes<T>();
                    // Checked before the value is cut to bytes, where 256 in an 8-bit picture
                    // would silently become 0.
                    if (v < 0 || v > max)
                        throw std::logic_error("a stored sample outside the picture's range");
                    if (wide) {
                        p[0] = static_cast<std::uint8_t>(v >> 8);
                        p[1] = static_cast<std::uint8_t>(v);
                    } else {
                        p[0] = static_cast<std::uint8_t>(v);
                    }
                }
            }
        };
        // A note for each row means the last ReadAll kept them and nothing has to be decoded
        // again. Otherwise the original rows are decoded first, which also supplies the alpha
        // samples that `fill` passes over.
        if (notes_.size() == h.height)
            writeFromNotes(output, replace, progress, fill);
        else
            writeRows(output, replace, progress, fill);
    });
}

// The rows made from the store alone, filtered and compressed as the notes of their decoding say.
template <class Fill>
void PngCarrier::writeFromNotes(const std::string& output, bool replace,
                                const zef::Progress& progress, Fill fill)
{
    zef::refuseOutput(output, {path()}, replace);
    zef::ProgressBatch batch(progress);
    zef::AtomicOutFile out(output);
    out.copyFrom(png_.file(), 0, png_.dataBegin());
    {
        PngDataWriter data(png_, out);
        // One buffer serves all rows. Notes exist only for pictures without alpha, so `fill` sets
        // every sample and nothing of the previous row remains.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(header().rowBytes()));
        const std::uint64_t perRow = samplesPerRow();
        for (std::uint32_t y = 0; y < header().height; ++y) {
            fill(row.data(), y * perRow);
            data.row(row.data(), notes_[y]);
            batch.add(static_cast<std::int64_t>(perRow));
        }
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
    // Reached only without a colour key, so a picture with both declarations gets the colour key
    // warning alone.
    const auto bits = png_.significantBits();
    if (!bits)
        return std::nullopt;
    return "Картинка «" + path() + "» объявляет (sBIT), что значимы только " +
           std::to_string(*bits) + " бит из " + std::to_string(header().bitDepth) +
           ": младшие биты её точек одинаковы, и изменённые выдадут спрятанное при проверке.";
}

}  // namespace carrier
