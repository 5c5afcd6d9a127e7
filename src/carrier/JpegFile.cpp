#include "carrier/JpegFile.h"

#include "carrier/JpegLibrary.h"
#include "carrier/JpegScanCoder.h"
#include "core/Errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace carrier {
namespace {

// The widest values 8-bit samples give: the DC of a block of 0 or 255 at a quantiser of 1, and
// an AC coefficient of ten bits. A coefficient outside them comes from a damaged file and could
// not be coded again.
constexpr int dcMin = -1024, dcMax = 1023, acMax = 1023;

// Whether the scan codes a coefficient of the first component that changed.
bool touches(const JpegScan& scan, std::uint64_t changedY)
{
    if (scan.components.front() != 0 || scan.se == 0)
        return false;
    const int from = std::max(scan.ss, 1);
    const std::uint64_t band =
        (scan.se == 63 ? ~0ull : (1ull << (scan.se + 1)) - 1) & ~((1ull << from) - 1);
    return (band & changedY) != 0;
}

JpegReader readerOf(const std::vector<std::uint8_t>& bytes)
{
    return [&bytes](std::int64_t offset, std::uint8_t* buffer, std::size_t len) {
        const auto at = static_cast<std::size_t>(offset);
        const std::size_t n = at < bytes.size() ? std::min(len, bytes.size() - at) : 0;
        std::memcpy(buffer, bytes.data() + at, n);
        return n;
    };
}

}  // namespace

JpegFile::JpegFile(const std::string& path) : JpegFile(zef::InFile(path)) {}

JpegFile::JpegFile(zef::InFile file) : file_(std::move(file))
{
    const std::string& path = file_.path();
    const JpegReader read = [this](std::int64_t offset, std::uint8_t* buffer, std::size_t len) {
        return file_.readSomeAt(offset, buffer, len);
    };
    layout_ = ReadJpegLayout(read, file_.size(), path);
    checkChangeable();
    decoder_ = detail::DecodeJpeg(file_, layout_, planes_, quant_);
    checkRange();
}

void JpegFile::refuse(const std::string& reason) const
{
    throw zef::Refusal("Картинка «" + path() + "» " + reason);
}

// A progressive picture may leave the lowest bits of a band to a refinement scan it never has;
// a change in such a bit would not be written. Every AC coefficient of the first component must
// reach its last bit in some scan.
void JpegFile::checkChangeable() const
{
    std::uint64_t complete = 0;
    for (const JpegScan& scan : layout_.scans)
        if (scan.components.front() == 0 && scan.al == 0)
            for (int k = std::max(scan.ss, 1); k <= scan.se; ++k)
                complete |= 1ull << k;
    if (complete != ~1ull)
        refuse("записана не до конца: её прогрессивные проходы не доносят все биты яркости.");
}

void JpegFile::checkRange() const
{
    // The lowest and highest values of all first, which the compiler does in vector registers;
    // only a picture with a coefficient at -1024 needs a look at which one it is.
    int lowest = 0, highest = 0;
    for (const JpegPlane& plane : planes_)
        for (std::uint32_t y = 0; y < plane.down; ++y) {
            const std::int16_t* b = plane.block(0, y);
            for (std::size_t i = 0; i < std::size_t{plane.across} * 64; ++i) {
                lowest = std::min<int>(lowest, b[i]);
                highest = std::max<int>(highest, b[i]);
            }
        }
    bool valid = lowest >= dcMin && highest <= std::max(dcMax, acMax);
    if (valid && lowest < -acMax)
        for (const JpegPlane& plane : planes_)
            for (std::uint32_t y = 0; y < plane.down; ++y)
                for (std::uint32_t x = 0; x < plane.across; ++x)
                    valid = valid && *std::min_element(plane.block(x, y) + 1,
                                                       plane.block(x, y) + 64) >= -acMax;
    if (!valid)
        refuse("повреждена: в ней есть коэффициенты вне пределов, возможных для JPEG с 8 битами на "
               "отсчёт.");
}

bool JpegFile::writeOriginal(zef::AtomicOutFile& out, std::uint64_t changedY) const
{
    // Every changed scan is coded before anything is written: a missing code found halfway would
    // leave a stream output with half a picture in it.
    std::vector<std::vector<std::uint8_t>> coded(layout_.scans.size());
    for (std::size_t i = 0; i < layout_.scans.size(); ++i) {
        const JpegScan& scan = layout_.scans[i];
        if (!touches(scan, changedY))
            continue;
        coded[i].reserve(static_cast<std::size_t>(scan.dataEnd - scan.dataAt) + 4096);
        if (!detail::CodeScan(layout_, scan, planes_, coded[i]))
            return false;
    }
    std::int64_t pos = 0;
    for (std::size_t i = 0; i < layout_.scans.size(); ++i) {
        const JpegScan& scan = layout_.scans[i];
        if (!touches(scan, changedY))
            continue;
        out.copyFrom(file_, pos, scan.dataAt - pos);
        out.write(coded[i].data(), coded[i].size());
        pos = scan.dataEnd;
    }
    out.copyFrom(file_, pos, layout_.fileSize - pos);
    return true;
}

void JpegFile::writeOptimised(zef::AtomicOutFile& out) const
{
    for (const JpegScan& scan : layout_.scans)
        if (scan.restartInterval != layout_.scans.front().restartInterval)
            refuse("не удаётся записать: её коды Хаффмана пришлось бы построить заново, а "
                   "интервалы перезапуска у её проходов разные.");
    const std::vector<std::uint8_t> coded = detail::EncodeJpegOptimised(*decoder_, layout_, path());
    const JpegLayout made =
        ReadJpegLayout(readerOf(coded), static_cast<std::int64_t>(coded.size()), path());
    if (made.scans.size() != layout_.scans.size())
        throw std::logic_error("libjpeg wrote other scans than it was given");
    // libjpeg's tables that each of its scans is coded with stand before the scan.
    std::vector<std::vector<const JpegSegment*>> tablesBefore(made.scans.size());
    std::size_t next = 0;
    for (const JpegSegment& segment : made.segments) {
        if (segment.marker == 0xC4 && next < made.scans.size())
            tablesBefore[next].push_back(&segment);
        else if (segment.marker == 0xDA)
            ++next;
    }
    // They take the place of the first of the original's tables before the scan, so that the
    // segments between (a DRI, a COM) keep their order; before the scan itself where it had none.
    std::size_t scan = 0;
    bool tablesWritten = false;
    const auto writeTables = [&] {
        if (!tablesWritten)
            for (const JpegSegment* table : tablesBefore[scan])
                out.write(coded.data() + table->at, static_cast<std::size_t>(table->size));
        tablesWritten = true;
    };
    for (const JpegSegment& segment : layout_.segments) {
        if (segment.marker == 0xC4 && scan < tablesBefore.size()) {
            writeTables();
            continue;
        }
        if (segment.marker == 0xC4)
            continue;
        if (segment.marker != 0xDA) {
            out.copyFrom(file_, segment.at, segment.size);
            continue;
        }
        writeTables();
        tablesWritten = false;
        const JpegSegment& made_scan = made.segments[made.scans[scan++].segment];
        out.write(coded.data() + made_scan.at, static_cast<std::size_t>(made_scan.size));
    }
    out.copyFrom(file_, layout_.end, layout_.fileSize - layout_.end);
}

}  // namespace carrier
