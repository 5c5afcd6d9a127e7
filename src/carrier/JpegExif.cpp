// The EXIF checks of JpegAnalysis.h: the TIFF structure inside APP1, read by hand with every
// offset checked against the segment, so that a damaged or hostile EXIF costs nothing.

#include "carrier/JpegAnalysis.h"
#include "carrier/JpegLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace carrier {
namespace {

constexpr std::uint16_t exifPointer = 0x8769, pixelX = 0xA002, pixelY = 0xA003;
constexpr std::uint16_t thumbnailAt = 0x0201, thumbnailSize = 0x0202;
constexpr std::uint32_t mostEntries = 1000;
constexpr std::uint64_t largestThumbnail = 1 << 20;  // pixels
constexpr int dark = 24;  // a row or column of the thumbnail darker than this is a bar

struct Tiff {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool big = false;  // "MM": most significant byte first

    bool has(std::size_t at, std::size_t len) const { return at <= size && len <= size - at; }
    std::uint32_t get(std::size_t at, int bytes) const
    {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t{data[at + static_cast<std::size_t>(big ? bytes - 1 - i : i)]}
                 << (8 * i);
        return v;
    }
};

struct Entry {
    bool found = false;
    std::uint32_t value = 0;
};

// The single SHORT or LONG value of `tag` in the IFD at `ifd`; with `next`, the offset of the IFD
// after it.
Entry find(const Tiff& t, std::uint32_t ifd, std::uint16_t tag, std::uint32_t* next = nullptr)
{
    if (!t.has(ifd, 2))
        return {};
    const std::uint32_t count = t.get(ifd, 2);
    if (count > mostEntries || !t.has(ifd + 2, std::size_t{count} * 12 + 4))
        return {};
    if (next)
        *next = t.get(ifd + 2 + std::size_t{count} * 12, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + std::size_t{i} * 12;
        if (t.get(at, 2) != tag || t.get(at + 4, 4) != 1)
            continue;
        const std::uint32_t type = t.get(at + 2, 2);
        if (type == 3)
            return {true, t.get(at + 8, 2)};
        if (type == 4)
            return {true, t.get(at + 8, 4)};
    }
    return {};
}

// The contents of the first APP1 segment that holds EXIF, from its TIFF header on.
std::vector<std::uint8_t> exifOf(const JpegFile& file)
{
    for (const JpegSegment& s : file.layout().segments) {
        if (s.marker != 0xE1)
            continue;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(s.size));
        file.file().readAt(s.at, bytes.data(), bytes.size());
        const auto marker =
            std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0xFF; });
        const std::size_t content = static_cast<std::size_t>(marker - bytes.begin()) + 3;
        static const std::uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0};
        if (content + 6 <= bytes.size() && std::memcmp(bytes.data() + content, exif, 6) == 0)
            return {bytes.begin() + static_cast<std::ptrdiff_t>(content + 6), bytes.end()};
    }
    return {};
}

// The thumbnail's picture without the black bars a camera puts around it to fit its shape.
std::optional<double> thumbnailShape(const Tiff& t, std::uint32_t ifd1)
{
    const Entry at = find(t, ifd1, thumbnailAt), length = find(t, ifd1, thumbnailSize);
    if (!at.found || !length.found || !t.has(at.value, length.value))
        return std::nullopt;
    const auto grey = detail::DecodeGrey(t.data + at.value, length.value, largestThumbnail);
    if (!grey || grey->width < 8 || grey->height < 8)
        return std::nullopt;
    const auto lineMean = [&](std::uint32_t i, bool row) {
        const std::uint32_t n = row ? grey->width : grey->height;
        double sum = 0;
        for (std::uint32_t j = 0; j < n; ++j)
            sum += row ? grey->samples[std::size_t{i} * grey->width + j]
                       : grey->samples[std::size_t{j} * grey->width + i];
        return sum / n;
    };
    std::uint32_t top = 0, bottom = grey->height, left = 0, right = grey->width;
    while (top < bottom && lineMean(top, true) < dark)
        ++top;
    while (bottom > top && lineMean(bottom - 1, true) < dark)
        --bottom;
    while (left < right && lineMean(left, false) < dark)
        ++left;
    while (right > left && lineMean(right - 1, false) < dark)
        --right;
    if (bottom - top < 4 || right - left < 4)
        return std::nullopt;  // a dark picture: no telling bars from it
    return double(right - left) / double(bottom - top);
}

std::string size(std::uint32_t w, std::uint32_t h)
{
    return std::to_string(w) + "×" + std::to_string(h);
}

}  // namespace

std::optional<std::string> ExifMismatch(const JpegFile& file)
{
    const std::vector<std::uint8_t> bytes = exifOf(file);
    Tiff t{bytes.data(), bytes.size()};
    if (!t.has(0, 8) ||
        !((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M')))
        return std::nullopt;
    t.big = bytes[0] == 'M';
    if (t.get(2, 2) != 42)
        return std::nullopt;
    const std::uint32_t ifd0 = t.get(4, 4);
    std::uint32_t ifd1 = 0;
    const Entry exif = find(t, ifd0, exifPointer, &ifd1);
    const std::uint32_t width = file.frame().width, height = file.frame().height;
    const std::string name = "«" + file.path() + "»";
    const std::string why = ": так бывает, когда снимок обрезали или уменьшили после съёмки, и "
                            "правка выдаёт себя при проверке. Лучше взять нетронутый снимок.";
    if (exif.found) {
        const Entry x = find(t, exif.value, pixelX), y = find(t, exif.value, pixelY);
        if (x.found && y.found && (x.value != width || y.value != height))
            return "Картинка " + name + " по записи EXIF размером " + size(x.value, y.value) +
                   " точек, а на деле " + size(width, height) + why;
    }
    if (ifd1 == 0)
        return std::nullopt;
    const std::optional<double> shape = thumbnailShape(t, ifd1);
    const double picture = double(width) / double(height);
    // A thumbnail a few dozen points wide is a point or two off the exact shape.
    if (shape && std::abs(std::log(*shape / picture)) > std::log(1.1))
        return "Миниатюра в EXIF картинки " + name + " другой формы, чем сама картинка " +
               size(width, height) + why;
    return std::nullopt;
}

}  // namespace carrier
