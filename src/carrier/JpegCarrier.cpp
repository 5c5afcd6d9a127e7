#include "carrier/JpegCarrier.h"

#include "carrier/SampleVisits.h"
#include "core/Errors.h"

#include <algorithm>
#include <stdexcept>

namespace carrier {
namespace {

constexpr std::uint64_t perBlock = 63;

// The zig-zag position of each coefficient of a block stored row by row.
const std::array<std::uint8_t, 64> zigzagOf = [] {
    std::array<std::uint8_t, 64> z{};
    for (std::uint8_t k = 0; k < 64; ++k)
        z[kJpegNatural[k]] = k;
    return z;
}();

// The coefficients a writing pass changed and what they were, put back when the pass ends
// however it ends, so that the carrier goes on describing the original picture.
class Changes {
public:
    ~Changes()
    {
        for (auto it = changed_.rbegin(); it != changed_.rend(); ++it)
            *it->first = it->second;
    }
    void set(std::int16_t& coefficient, std::int32_t value, int k)
    {
        if (coefficient == value)
            return;
        changed_.emplace_back(&coefficient, coefficient);
        coefficient = static_cast<std::int16_t>(value);
        zigzag_ |= 1ull << zigzagOf[k];
    }
    std::uint64_t zigzag() const { return zigzag_; }

private:
    std::vector<std::pair<std::int16_t*, std::int16_t>> changed_;
    std::uint64_t zigzag_ = 0;
};

}  // namespace

JpegCarrier::JpegCarrier(const std::string& path) : file_(path) {}

JpegCarrier::JpegCarrier(zef::InFile file) : file_(std::move(file)) {}

std::uint64_t JpegCarrier::SampleCount() const
{
    return std::uint64_t{BlocksAcross()} * BlocksDown() * perBlock;
}

std::int16_t& JpegCarrier::element(std::uint32_t y, std::uint64_t offsetInRow)
{
    const auto x = static_cast<std::uint32_t>(offsetInRow / perBlock);
    return file_.planes()[0].block(x, y)[offsetInRow % perBlock + 1];
}

std::int32_t JpegCarrier::At(std::uint64_t index)
{
    if (index >= SampleCount())
        throw std::out_of_range("coefficient index past the picture");
    const std::uint64_t perRow = std::uint64_t{BlocksAcross()} * perBlock;
    return element(static_cast<std::uint32_t>(index / perRow), index % perRow);
}

void JpegCarrier::Read(Visitor& visitor, const zef::Progress& progress)
{
    detail::SampleVisits visits(visitor, SampleCount());
    zef::ProgressBatch batch(progress);
    const std::uint64_t perRow = std::uint64_t{BlocksAcross()} * perBlock;
    for (std::uint32_t y = 0; !visits.done(); ++y) {
        visits.within(std::uint64_t{y} * perRow, (std::uint64_t{y} + 1) * perRow,
                      [this, y](std::uint64_t k) { return element(y, k); });
        batch.add(static_cast<std::int64_t>(perRow));
    }
}

void JpegCarrier::Write(const std::string& output, bool replace, Visitor& visitor,
                        const zef::Progress& progress)
{
    zef::refuseSameFile(path(), output);
    zef::refuseExisting(output, replace);
    detail::SampleVisits visits(visitor, SampleCount(), SampleMin(), SampleMax());
    zef::ProgressBatch batch(progress);
    Changes changes;
    const std::uint64_t perRow = std::uint64_t{BlocksAcross()} * perBlock;
    for (std::uint32_t y = 0; !visits.done(); ++y) {
        visits.within(
            std::uint64_t{y} * perRow, (std::uint64_t{y} + 1) * perRow,
            [this, y](std::uint64_t k) { return element(y, k); },
            [this, y, &changes](std::uint64_t k, std::int32_t v) {
                changes.set(element(y, k), v, static_cast<int>(k % perBlock + 1));
            });
        batch.add(static_cast<std::int64_t>(perRow));
    }
    writeChanged(output, replace, changes.zigzag());
}

void JpegCarrier::ReadAll(const SampleStore& store, std::int32_t mask,
                          const zef::Progress& progress)
{
    zef::ProgressBatch batch(progress);
    detail::WithType(store.type, [&]<SampleType T>() {
        std::uint8_t* out = store.bytes;
        for (std::uint32_t y = 0; y < BlocksDown(); ++y) {
            for (std::uint32_t x = 0; x < BlocksAcross(); ++x) {
                const std::int16_t* b = Block(x, y);
                for (std::uint64_t k = 1; k <= perBlock; ++k, out += detail::SampleBytes<T>())
                    detail::Store<T>(out, mask != 0 ? b[k] & mask : b[k]);
            }
            batch.add(static_cast<std::int64_t>(std::uint64_t{BlocksAcross()} * perBlock));
        }
    });
}

void JpegCarrier::WriteAll(const std::string& output, bool replace, const SampleStore& store,
                           const zef::Progress& progress)
{
    zef::refuseSameFile(path(), output);
    zef::refuseExisting(output, replace);
    if (store.count != SampleCount() || store.min < SampleMin() || store.max > SampleMax())
        throw std::invalid_argument("the store does not match the picture");
    zef::ProgressBatch batch(progress);
    Changes changes;
    detail::WithType(store.type, [&]<SampleType T>() {
        const std::uint8_t* in = store.bytes;
        for (std::uint32_t y = 0; y < BlocksDown(); ++y) {
            for (std::uint32_t x = 0; x < BlocksAcross(); ++x) {
                std::int16_t* b = file_.planes()[0].block(x, y);
                for (std::uint64_t k = 1; k <= perBlock; ++k, in += detail::SampleBytes<T>()) {
                    const std::int32_t v = detail::Load<T>(in);
                    if (v < SampleMin() || v > SampleMax())
                        throw std::out_of_range("a coefficient out of its range");
                    changes.set(b[k], v, static_cast<int>(k));
                }
            }
            batch.add(static_cast<std::int64_t>(std::uint64_t{BlocksAcross()} * perBlock));
        }
    });
    writeChanged(output, replace, changes.zigzag());
}

void JpegCarrier::writeChanged(const std::string& output, bool replace, std::uint64_t changedY)
{
    {
        zef::AtomicOutFile out(output);
        if (file_.writeOriginal(out, changedY)) {
            out.commit(replace);
            keptTables_ = true;
            return;
        }
    }
    zef::AtomicOutFile out(output);
    file_.writeOptimised(out);
    out.commit(replace);
    keptTables_ = false;
}

// Cameras put a second picture (a preview) after the end of the first and record where it
// starts, in bytes, in an MPF segment (APP2). Scans written again are longer or shorter than the
// original's, so the recorded place no longer fits: viewers show no preview or a broken one, and
// a check sees the picture was changed after the camera.
std::optional<std::string> JpegCarrier::ContainerWarning() const
{
    const JpegLayout& layout = file_.layout();
    if (layout.end == layout.fileSize)
        return std::nullopt;
    for (const JpegSegment& s : layout.segments) {
        if (s.marker != 0xE2 || s.size < 8)
            continue;
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min<std::int64_t>(s.size, 64)));
        file_.file().readAt(s.at, bytes.data(), bytes.size());
        const auto marker =
            std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0xFF; });
        const auto content = marker + 3;
        if (bytes.end() - content >= 4 && std::equal(content, content + 4, "MPF"))
            return "Картинка «" + path() +
                   "» хранит после себя вторую картинку (MPF, уменьшенную копию от камеры), "
                   "место которой записано в байтах: после изменения данных оно станет неверным, "
                   "и это видно при проверке. Выберите копию снимка без второй картинки.";
    }
    return std::nullopt;
}

std::vector<std::int16_t> JpegCarrier::LumaCoefficients() const
{
    std::vector<std::int16_t> all;
    all.reserve(std::size_t{BlocksAcross()} * BlocksDown() * 64);
    for (std::uint32_t y = 0; y < BlocksDown(); ++y)
        all.insert(all.end(), Block(0, y), Block(0, y) + std::size_t{BlocksAcross()} * 64);
    return all;
}

std::uint64_t JpegCarrier::NonZeroAc() const
{
    std::uint64_t count = 0;
    for (std::uint32_t y = 0; y < BlocksDown(); ++y)
        for (std::uint32_t x = 0; x < BlocksAcross(); ++x) {
            const std::int16_t* b = Block(x, y);
            for (int k = 1; k < 64; ++k)
                count += b[k] != 0;
        }
    return count;
}

}  // namespace carrier
