/*
 * Opens a PNG and decides, before any pixel is decoded, whether the rest of the program can work
 * with it. The constructor runs four steps in a fixed order: the header, a walk over the chunks
 * that follow it, a plausibility test of the data size, and a memory estimate. Each step relies on
 * fields the earlier ones filled in, and each can end the opening by throwing a refusal. What the
 * walk leaves behind is the extent of the IDAT run, its first chunk's size, the zlib header and
 * two hints, sBIT and tRNS. The pass layout computed here also feeds the size and memory sums.
 */
#include "carrier/PngFile.h"

#include "carrier/PngDeflate.h"
#include "core/Errors.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sched.h>
#include <vector>

namespace carrier {
namespace {

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::int64_t headerChunkAt = 8;
// A chunk is its data plus 12 bytes: length, type and checksum, four each. IHDR holds 13 bytes of
// data, so the next chunk starts at 8 + 25 = 33.
constexpr std::int64_t headerChunkEnd = headerChunkAt + 12 + 13;
// PNG caps chunk lengths and both picture dimensions at the same 2^31 - 1, so this constant checks
// all three.
constexpr std::uint32_t longestChunk = 0x7FFFFFFF;
// Deflate cannot expand a byte into more than about 1032: image data that would need a higher
// ratio to fill the declared picture is cut short, whatever its header says.
constexpr std::int64_t deflateRatio = 1032;

std::uint32_t be32(const std::uint8_t* p)
{
    // The first byte is widened to unsigned before the shift; as a promoted int, a value of 0x80
    // or more would reach the sign bit.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

bool isChunkType(const std::uint8_t* t)
{
    return std::all_of(
        t, t + 4, [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

std::string quoted(const std::string& path)
{
    return "«" + path + "»";
}

std::string megabytes(std::uint64_t bytes)
{
    // Rounds up, so a need one byte over a 1024 MB limit is shown as 1025 and not as equal to the
    // limit.
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " МБ";
}

}  // namespace

std::vector<PngPass> PngPasses(const PngHeader& h)
{
    // Each row is x0, y0, xStep, yStep, in the order PngPass declares them.
    static constexpr std::uint32_t adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                                                  {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2},
                                                  {0, 1, 1, 2}};
    if (!h.interlaced)
        return {{0, 0, 1, 1, h.width, h.height}};
    std::vector<PngPass> passes;
    for (const auto& p : adam7) {
        const auto count = [](std::uint32_t size, std::uint32_t first, std::uint32_t step) {
            // Rounds up, since a partly filled last step still holds a pixel: width 5 from column
            // 4 in steps of 8 gives (5 - 4 + 7) / 8 = 1. The comparison guards the unsigned
            // subtraction: width 4 has no column 4 and must give 0, not wrap around.
            return size > first ? (size - first + step - 1) / step : 0u;
        };
        const PngPass pass{
            p[0], p[1], p[2], p[3], count(h.width, p[0], p[2]), count(h.height, p[1], p[3])};
        // An empty pass has no rows in the stored data, not even filter bytes, so keeping it would
        // throw off the sums over passes.
        if (pass.width > 0 && pass.height > 0)
            passes.push_back(pass);
    }
    return passes;
}

unsigned UsableProcessors()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The call fails, for example, when the kernel's mask is larger than cpu_set_t; one processor
    // is then assumed.
    if (::sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
}

// ---- the chunks ----

PngFile::PngFile(const std::string& path) : PngFile(zef::InFile(path)) {}

PngFile::PngFile(zef::InFile file) : file_(std::move(file))
{
    size_ = file_.size();
    readHeader();
    readChunks();
    checkDataSize();
    checkMemory();
}

void PngFile::refuse(const std::string& reason) const
{
    // The reason continues this sentence, so callers begin it in lower case. It never returns, and
    // callers count on that: their next lines assume the refused condition is false.
    throw zef::Refusal("Картинка " + quoted(path()) + " " + reason);
}

void PngFile::readHeader()
{
    std::array<std::uint8_t, headerChunkEnd> h{};
    const std::size_t got = file_.readSomeAt(0, h.data(), h.size());
    if (got < signature.size() || !std::equal(signature.begin(), signature.end(), h.begin()))
        throw zef::Refusal("Файл " + quoted(path()) + " не является картинкой PNG.");
    // A file with the right signature counts as a PNG from here on, so a short or wrong first
    // chunk is reported as damage.
    if (got < h.size() || be32(h.data() + 8) != 13 || std::memcmp(h.data() + 12, "IHDR", 4) != 0)
        refuse("повреждена: в начале нет заголовка (IHDR).");
    const std::uint8_t* d = h.data() + 16;
    header_.width = be32(d);
    header_.height = be32(d + 4);
    header_.bitDepth = d[8];
    header_.colourType = d[9];
    header_.interlaced = d[12] == 1;
    if (header_.width == 0 || header_.height == 0 || header_.width > longestChunk ||
        header_.height > longestChunk || d[10] != 0 || d[11] != 0 || d[12] > 1)
        refuse("повреждена: её заголовок (IHDR) неверен.");

    const int depth = header_.bitDepth;
    switch (header_.colourType) {
    case 3:
        refuse("с палитрой: её точки — номера цветов, и изменённый номер даёт совсем другой "
               "цвет. Сохраните её как PNG без палитры (RGB) и выберите копию.");
    case 0:
        header_.channels = header_.colourChannels = 1;
        // These depths are legal for grey, so they get an explanation of their own; other odd
        // depths fall through to the general check below.
        if (depth == 1 || depth == 2 || depth == 4)
            refuse("серая, " + std::to_string(depth) +
                   " бит на точку: при так мало оттенках изменение младшего бита видно глазу. "
                   "Сохраните её как 8-битную серую или RGB и выберите копию.");
        break;
    case 2:
        header_.channels = header_.colourChannels = 3;
        break;
    case 4:
        header_.channels = 2;
        header_.colourChannels = 1;
        break;
    case 6:
        header_.channels = 4;
        header_.colourChannels = 3;
        break;
    default:
        refuse("повреждена: неизвестный вид цвета " + std::to_string(header_.colourType) + ".");
    }
    // sampleBytes() divides the depth by 8, so all later row sizes depend on only 8 and 16 getting
    // past here.
    if (depth != 8 && depth != 16)
        refuse("повреждена: недопустимая глубина цвета " + std::to_string(depth) + " бит.");
}

void PngFile::readChunks()
{
    bool ended = false;
    std::int64_t at = headerChunkEnd;
    while (!ended) {
        std::uint8_t head[8];
        if (file_.readSomeAt(at, head, sizeof head) < sizeof head)
            refuse("обрезана: нет завершающего блока (IEND).");
        const std::uint32_t size = be32(head);
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (!isChunkType(head + 4))
            refuse("повреждена: в позиции " + std::to_string(at) + " нет блока PNG.");
        // The subtraction is signed on purpose: with fewer than 12 bytes left it goes negative and
        // still compares as too small. In a 100-byte file a chunk at 80 may hold at most 100 - 80
        // - 12 = 8 bytes. Passing this keeps the checksum's reads inside the file.
        if (size > longestChunk || size_ - at - 12 < static_cast<std::int64_t>(size))
            refuse("обрезана или повреждена: блок «" + type + "» в позиции " + std::to_string(at) +
                   " объявляет " + std::to_string(size) + " байт, больше, чем осталось в файле.");
        const std::int64_t end = at + 12 + size;
        checkChecksum(at, size, type);
        if (type == "IDAT") {
            // Zero means no IDAT yet, which no real end can equal. Otherwise each IDAT must start
            // exactly where the last one ended, so that dataBegin_ to dataEnd_ holds nothing else.
            if (dataEnd_ != 0 && dataEnd_ != at)
                refuse("повреждена: её данные (IDAT) прерываются другими блоками.");
            if (dataEnd_ == 0) {
                dataBegin_ = at;
                dataChunkSize_ = size;
            }
            dataEnd_ = end;
            ++dataChunks_;
        } else if (type == "sBIT") {
            readSignificantBits(at + 8, size);
        } else if (type == "tRNS") {
            colourKey_ = true;
        } else if (type == "IHDR") {
            refuse("повреждена: в ней второй заголовок (IHDR).");
        }
        // The walk stops at IEND; bytes after it are not examined.
        ended = type == "IEND";
        at = end;
    }
    if (dataEnd_ == 0)
        refuse("повреждена: в ней нет данных изображения (IDAT).");
    readZlibHeader();
}

// Every chunk's checksum, the ancillary ones' too: a picture that a reader may take as damaged
// is refused whole, by every command alike, rather than carried on with a damaged part.
void PngFile::checkChecksum(std::int64_t at, std::uint32_t size, const std::string& type)
{
    // The block is at most 1 MiB whatever length the chunk declares, and never empty, so the loop
    // always advances.
    std::vector<std::uint8_t> block(std::min<std::size_t>(std::size_t{size} + 8, 1 << 20));
    uLong crc = crc32(0, nullptr, 0);
    std::int64_t from = at + 4;
    // The checksum covers the type and the data but not the length. A 3 MiB chunk is read as three
    // full blocks and then 4 bytes.
    std::int64_t left = std::int64_t{size} + 4;
    while (left > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, std::ssize(block)));
        file_.readAt(from, block.data(), n);
        crc = crc32(crc, block.data(), static_cast<uInt>(n));
        from += static_cast<std::int64_t>(n);
        left -= static_cast<std::int64_t>(n);
    }
    std::uint8_t stored[4];
    file_.readAt(at + 8 + size, stored, sizeof stored);
    if (be32(stored) != static_cast<std::uint32_t>(crc))
        refuse("повреждена: контрольная сумма блока «" + type + "» в позиции " +
               std::to_string(at) + " не сходится с его данными.");
}

// The zlib header: where the image data starts in its first chunk that is not empty.
void PngFile::readZlibHeader()
{
    std::size_t got = 0;
    // The two bytes may be split between chunks: with data sizes 0, 1 and 5 the loop takes 0, 1
    // and 1 bytes.
    for (std::int64_t at = dataBegin_; at < dataEnd_ && got < 2;) {
        std::uint8_t head[8];
        file_.readAt(at, head, sizeof head);
        const std::uint32_t size = be32(head);
        const std::size_t n = std::min<std::size_t>(size, 2 - got);
        if (n > 0)
            file_.readAt(at + 8, zlibHeader_ + got, n);
        got += n;
        at += 12 + std::int64_t{size};
    }
    // The low four bits must name deflate, the high four a window of at most 32 KiB, and the pair
    // must divide by 31: 0x78 0x9C is 30876 = 31 × 996.
    if (got < 2 || (zlibHeader_[0] & 0x0F) != 8 || (zlibHeader_[0] >> 4) > 7 ||
        (zlibHeader_[0] * 256 + zlibHeader_[1]) % 31 != 0)
        refuse("повреждена: её данные изображения (IDAT) не начинаются заголовком zlib.");
}

void PngFile::readSignificantBits(std::int64_t at, std::uint32_t size)
{
    std::uint8_t bits[4] = {};
    if (size < static_cast<std::uint32_t>(header_.channels) || size > sizeof bits)
        return;  // a malformed hint is no hint; libpng would drop it too
    file_.readAt(at, bits, size);
    // Alpha is stored last and left out. For 8-bit RGBA, bits of 5, 6, 5, 8 give 5; a minimum of 0
    // or of the full depth leaves the field unset.
    const int fewest = *std::min_element(bits, bits + header_.colourChannels);
    if (fewest > 0 && fewest < header_.bitDepth)
        significantBits_ = fewest;
}

void PngFile::checkDataSize() const
{
    // This span includes the 12 bytes around each chunk's data, which only makes the limit more
    // generous.
    const std::int64_t packed = dataEnd_ - dataBegin_;
    const std::uint64_t limit = static_cast<std::uint64_t>(packed + 1024) * deflateRatio;
    // Dividing the limit avoids rowBytes × height, which can exceed 64 bits. With 1000 packed
    // bytes the limit is 2024 × 1032 = 2088768; at height 1000 that allows 2088 bytes a row, or
    // 696 RGB pixels of 8 bits.
    if (header_.rowBytes() > limit / header_.height)
        refuse("повреждена: её данных слишком мало для картинки " + std::to_string(header_.width) +
               " × " + std::to_string(header_.height) + ".");
}

std::uint64_t PngFile::inflatedSize() const
{
    // A 5 × 5 picture of 8-bit grey takes 5 × 6 = 30 bytes plain, but 36 interlaced: the same 25
    // samples spread over 11 pass rows.
    std::uint64_t bytes = 0;
    const auto pixel = static_cast<std::uint64_t>(header_.pixelBytes());
    for (const PngPass& pass : PngPasses(header_))
        bytes += std::uint64_t{pass.height} * (pass.width * pixel + 1);
    return bytes;
}

// The rows each pass keeps: the decoder its two rows and the one it gives, the writer the row
// before and the filtered one, a picture that is interlaced whole with a note for each row of
// its passes and, to gather a pass's row from it, one row more; the compression its pieces, and
// all of the compressed data when the picture had it in one chunk, which is then written so.
std::uint64_t PngFile::passMemory() const
{
    const std::uint64_t row = header_.rowBytes() + 1;
    std::uint64_t bytes = 5 * row;
    if (header_.interlaced) {
        std::uint64_t passRows = 0;
        for (const PngPass& pass : PngPasses(header_))
            passRows += pass.height;
        // This product cannot overflow because checkDataSize() has already bounded it, so that
        // check must stay ahead of checkMemory().
        bytes += header_.rowBytes() * header_.height + passRows * sizeof(PngRowNote) + row;
    }
    // The compressor holds up to two pieces per thread in flight and one being filled. Eight
    // processors give 17 × 1.25 MiB, so the estimate varies with the machine.
    bytes += std::uint64_t{ParallelDeflate::kMemoryPerThread} * (2 * UsableProcessors() + 1);
    // The tenth on top leaves room for new data that compresses slightly worse than the old.
    bytes += dataChunks_ == 1 ? static_cast<std::uint64_t>(dataEnd_ - dataBegin_) * 11 / 10
                              : dataChunkSize_;
    return bytes;
}

void PngFile::checkMemory() const
{
    const std::uint64_t needed = passMemory();
    if (needed <= kPngMemoryLimit)
        return;
    const std::string size =
        std::to_string(header_.width) + " × " + std::to_string(header_.height) + " точек";
    refuse("слишком велика для памяти: чтобы прочесть и записать её точки (" + size +
           (header_.interlaced ? ", с чередованием строк, которое требует держать в памяти всю "
                                 "картинку"
                               : ", строка в " + megabytes(header_.rowBytes())) +
           "), нужно около " + megabytes(needed) + ", а ЗЭФ отводит картинке не больше " +
           megabytes(kPngMemoryLimit) + ". Уменьшите её или разрежьте на части и выберите копию.");
}

}  // namespace carrier
