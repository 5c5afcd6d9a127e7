#include "stego/ContainerCheck.h"

#include "carrier/Containers.h"
#include "core/Files.h"

#include <array>
#include <cstdint>

namespace stego {
namespace {

constexpr std::size_t fileHeaderSize = 14;
constexpr std::uint32_t coreHeaderSize = 12;  // the oldest header: 16-bit sizes, no compression
constexpr std::size_t compressionAt = fileHeaderSize + 16;
// Carries the closing full stop, so a message that ends with it adds none.
constexpr const char* spoils = ", встраивание её испортит.";

std::uint32_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* p)
{
    return le16(p) | le16(p + 2) << 16;
}

// The fields of the headers that decide whether the pixels survive an embedding.
struct Layout {
    std::uint32_t infoSize = 0;
    std::uint32_t pixelsAt = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;  // rows; negative in a top-down picture
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t compression = 0;
};

// Needs 26 bytes from the caller. In the longer headers the depth lies at 28, past a 26-byte read,
// and then comes from the zeroed tail of the caller's buffer.
Layout layoutOf(const std::uint8_t* h, std::size_t len)
{
    Layout l;
    l.pixelsAt = le32(h + 10);
    l.infoSize = le32(h + fileHeaderSize);
    if (l.infoSize == coreHeaderSize) {
        l.width = le16(h + 18);
        l.height = le16(h + 20);
        l.bitsPerPixel = le16(h + 24);
        return l;
    }
    // The cast to a signed type keeps a top-down height negative: 0xFFFFFFFF is read as -1, not as
    // 4294967295 rows.
    l.width = static_cast<std::int32_t>(le32(h + 18));
    l.height = static_cast<std::int32_t>(le32(h + 22));
    l.bitsPerPixel = le16(h + 28);
    // Short OS/2 headers end before the compression field: their pixels are never compressed.
    if (l.infoSize >= 20 && len >= compressionAt + 4)
        l.compression = le32(h + compressionAt);
    return l;
}

// Only 0 passes. Colour masks are refused whatever the depth, so a 32-bit picture with masks stops
// here before its depth is looked at.
std::optional<std::string> compressionRefusal(std::uint32_t compression)
{
    switch (compression) {
    case 0:
        return std::nullopt;
    case 1:
    case 2:
        return std::string("картинка сжата (RLE)") + spoils;
    case 3:
    case 6:
        return std::string("цвета картинки заданы битовыми масками") + spoils;
    case 4:
        return std::string("картинка сжата (JPEG)") + spoils;
    case 5:
        return std::string("картинка сжата (PNG)") + spoils;
    default:
        return std::string("картинка сжата неизвестным способом") + spoils;
    }
}

std::optional<std::string> depthRefusal(std::uint32_t bitsPerPixel)
{
    const std::string bits = std::to_string(bitsPerPixel);
    switch (bitsPerPixel) {
    case 24:
    case 32:
        return std::nullopt;
    case 1:
    case 2:
    case 4:
    case 8:
        return "картинка с палитрой (" + bits + " бит на точку)" + spoils;
    case 16:
        return "картинка 16-битная" + std::string(spoils);
    default:
        return "неизвестная глубина цвета: " + bits + " бит на точку.";
    }
}

const char* const truncated = "файл короче, чем объявляет заголовок картинки: картинка обрезана.";
const char* const damaged = "заголовок картинки повреждён.";

std::optional<std::string> sizeRefusal(const Layout& l, std::int64_t fileSize)
{
    // Refusing zero rows here also keeps the division below from dividing by zero.
    if (l.width <= 0 || l.height == 0)
        return damaged;
    if (l.pixelsAt > fileSize)
        return truncated;
    // Rows are padded to whole groups of 4 bytes: 3 pixels of 24 bits make 72 bits, which round up
    // to 96, or 12 bytes.
    const std::int64_t rowBytes = (l.width * l.bitsPerPixel + 31) / 32 * 4;
    const std::int64_t rows = l.height < 0 ? -l.height : l.height;
    // Dividing avoids the product of row size and row count, which could overflow 64 bits. With
    // 100 bytes left and 9 rows each row may take 11 bytes, so rows of 12 are refused.
    if (rowBytes > (fileSize - l.pixelsAt) / rows)
        return truncated;
    return std::nullopt;
}

std::optional<std::string> kindRefusal(const std::uint8_t* h, std::size_t len,
                                       std::int64_t fileSize)
{
    if (len < 2 || h[0] != 'B' || h[1] != 'M') {
        // A format known not to carry says why; PNG, WAV and the unknown are simply not BMPs.
        const auto format = carrier::Sniff(h, len);
        if (format != carrier::Format::Unknown)
            if (auto refusal = carrier::FormatRefusal(format))
                return *refusal;
        return "это не картинка BMP.";
    }
    if (len < fileHeaderSize + coreHeaderSize)
        return truncated;
    const Layout l = layoutOf(h, len);
    if (l.infoSize < coreHeaderSize)
        return damaged;
    if (fileHeaderSize + l.infoSize > static_cast<std::uint64_t>(fileSize))
        return truncated;
    // Pixels may not begin inside the headers: with an info header of 40 bytes the lowest offset
    // accepted is 54.
    if (l.pixelsAt < fileHeaderSize + l.infoSize)
        return damaged;
    if (auto refusal = compressionRefusal(l.compression))
        return refusal;
    if (auto refusal = depthRefusal(l.bitsPerPixel))
        return refusal;
    return sizeRefusal(l, fileSize);
}

}  // namespace

std::optional<std::string> ContainerRefusal(const std::string& path)
{
    return ContainerRefusal(zef::InFile(path));
}

std::optional<std::string> ContainerRefusal(const zef::InFile& file)
{
    std::array<std::uint8_t, compressionAt + 4> head{};
    const std::size_t len = file.readSomeAt(0, head.data(), head.size());
    const auto refusal = kindRefusal(head.data(), len, file.size());
    if (!refusal)
        return std::nullopt;
    return "Контейнер «" + file.path() + "» не подходит: " + *refusal;
}

}  // namespace stego
