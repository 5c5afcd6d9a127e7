#include "carrier/PngFile.h"

#include "core/Errors.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace carrier {
namespace {

constexpr std::array<std::uint8_t, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<std::uint8_t, 12> endChunk{0,   0,   0,    0,    'I',  'E',
                                                'N', 'D', 0xAE, 0x42, 0x60, 0x82};
constexpr std::int64_t headerChunkAt = 8;
constexpr std::int64_t headerChunkEnd = headerChunkAt + 12 + 13;
constexpr std::uint32_t longestChunk = 0x7FFFFFFF;
// Deflate cannot expand a byte into more than about 1032: image data that would need a higher
// ratio to fill the declared picture is cut short, whatever its header says.
constexpr std::int64_t deflateRatio = 1032;

std::uint32_t be32(const std::uint8_t* p)
{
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

// What libpng or our own callbacks found wrong, kept until control is back in C++ frames that
// may throw. libpng reports errors by a long jump, so nothing between the jump and its target may
// own resources: the callbacks store the message and jump, the guard below throws.
struct PngIo {
    std::string path;
    std::string message;
    bool fileError = false;

    [[noreturn]] void raise() const
    {
        if (fileError)
            throw zef::FileError(message);
        throw zef::Refusal("Картинка " + quoted(path) +
                           " повреждена: её точки не читаются (libpng: " + message + ").");
    }
};

[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
    io->message = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng's structures, freed by their owner's destructor even when its constructor throws.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ReadStructs() = default;
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

struct WriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    WriteStructs() = default;
    WriteStructs(const WriteStructs&) = delete;
    WriteStructs& operator=(const WriteStructs&) = delete;
    ~WriteStructs() { png_destroy_write_struct(&png, &info); }
};

// Runs the libpng calls in `body`; an error inside them comes back here and is thrown.
template <typename Body> void guarded(png_structp png, const PngIo& io, Body&& body)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        io.raise();
    body();
}

// The byte stream libpng reads: the signature, the header chunk and the image data from the
// file, and an end chunk of our own. Ancillary chunks never reach libpng, so a damaged or strange
// one can neither stop the reading nor cost its decoding.
class Feed {
public:
    Feed(const PngFile& png, PngIo& io) : png_(png), io_(io)
    {
        pieces_ = {{{signature.data(), 0, std::ssize(signature)},
                    {nullptr, headerChunkAt, headerChunkEnd},
                    {nullptr, png.dataBegin(), png.dataEnd()},
                    {endChunk.data(), 0, std::ssize(endChunk)}}};
    }

    static void onRead(png_structp png, png_bytep out, std::size_t len)
    {
        auto* feed = static_cast<Feed*>(png_get_io_ptr(png));
        if (!feed->read(out, len))
            png_error(png, "file ends early");
    }

private:
    struct Piece {
        const std::uint8_t* memory;  // null: the bytes [from, to) of the file
        std::int64_t from, to;
    };

    bool read(std::uint8_t* out, std::size_t len) noexcept
    {
        try {
            while (len > 0) {
                if (piece_ == pieces_.size())
                    return false;
                Piece& p = pieces_[piece_];
                const auto n = static_cast<std::size_t>(
                    std::min<std::int64_t>(p.to - p.from, static_cast<std::int64_t>(len)));
                if (p.memory != nullptr)
                    std::memcpy(out, p.memory + p.from, n);
                else if (!fromFile(p.from, out, n))
                    return false;
                p.from += static_cast<std::int64_t>(n);
                out += n;
                len -= n;
                if (p.from == p.to)
                    ++piece_;
            }
            return true;
        } catch (const std::exception& e) {
            io_.message = e.what();
            io_.fileError = true;
            return false;
        }
    }

    // libpng asks for a few kilobytes at a time: the file is read in larger blocks. False when
    // the file has become shorter since its chunks were read.
    bool fromFile(std::int64_t at, std::uint8_t* out, std::size_t n)
    {
        if (at < bufferAt_ || at + static_cast<std::int64_t>(n) > bufferAt_ + bufferLen_) {
            buffer_.resize(std::max<std::size_t>(1 << 20, n));
            bufferAt_ = at;
            bufferLen_ = static_cast<std::int64_t>(
                png_.file().readSomeAt(at, buffer_.data(), buffer_.size()));
            if (bufferLen_ < static_cast<std::int64_t>(n))
                return false;
        }
        std::memcpy(out, buffer_.data() + (at - bufferAt_), n);
        return true;
    }

    const PngFile& png_;
    PngIo& io_;
    std::array<Piece, 4> pieces_;
    std::size_t piece_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::int64_t bufferAt_ = 0, bufferLen_ = 0;
};

// Passes on only the IDAT chunks of the stream libpng writes: signature, header and end are the
// original file's, written from its own bytes.
class DataChunkFilter {
public:
    explicit DataChunkFilter(zef::AtomicOutFile& out) : out_(out) {}

    void take(const std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            std::size_t k = 0;
            if (signatureLeft_ > 0) {
                k = std::min(signatureLeft_, n);
                signatureLeft_ -= k;
            } else if (bodyLeft_ == 0) {
                k = std::min(8 - headLen_, n);
                std::memcpy(head_ + headLen_, p, k);
                headLen_ += k;
                if (headLen_ == 8)
                    startChunk();
            } else {
                k = static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, n));
                if (keep_)
                    out_.write(p, k);
                bodyLeft_ -= k;
            }
            p += k;
            n -= k;
        }
    }

private:
    void startChunk()
    {
        headLen_ = 0;
        bodyLeft_ = std::uint64_t{be32(head_)} + 4;
        keep_ = std::memcmp(head_ + 4, "IDAT", 4) == 0;
        if (keep_)
            out_.write(head_, 8);
    }

    zef::AtomicOutFile& out_;
    std::size_t signatureLeft_ = signature.size();
    std::uint8_t head_[8] = {};
    std::size_t headLen_ = 0;
    std::uint64_t bodyLeft_ = 0;  // data and checksum of the chunk being passed or dropped
    bool keep_ = false;
};

}  // namespace

// ---- the chunks ----

PngFile::PngFile(const std::string& path) : PngFile(zef::InFile(path)) {}

PngFile::PngFile(zef::InFile file) : file_(std::move(file))
{
    size_ = file_.size();
    readHeader();
    readChunks();
    checkDataSize();
}

void PngFile::refuse(const std::string& reason) const
{
    throw zef::Refusal("Картинка " + quoted(path()) + " " + reason);
}

void PngFile::readHeader()
{
    std::array<std::uint8_t, headerChunkEnd> h{};
    const std::size_t got = file_.readSomeAt(0, h.data(), h.size());
    if (got < signature.size() || !std::equal(signature.begin(), signature.end(), h.begin()))
        throw zef::Refusal("Файл " + quoted(path()) + " не является картинкой PNG.");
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
        if (size > longestChunk || size_ - at - 12 < static_cast<std::int64_t>(size))
            refuse("обрезана или повреждена: блок «" + type + "» в позиции " + std::to_string(at) +
                   " объявляет " + std::to_string(size) + " байт, больше, чем осталось в файле.");
        const std::int64_t end = at + 12 + size;
        if (type == "IDAT") {
            if (dataEnd_ != 0 && dataEnd_ != at)
                refuse("повреждена: её данные (IDAT) прерываются другими блоками.");
            if (dataEnd_ == 0)
                dataBegin_ = at;
            dataEnd_ = end;
        } else if (type == "sBIT") {
            readSignificantBits(at + 8, size);
        } else if (type == "tRNS") {
            colourKey_ = true;
        } else if (type == "IHDR") {
            refuse("повреждена: в ней второй заголовок (IHDR).");
        }
        ended = type == "IEND";
        at = end;
    }
    if (dataEnd_ == 0)
        refuse("повреждена: в ней нет данных изображения (IDAT).");
}

void PngFile::readSignificantBits(std::int64_t at, std::uint32_t size)
{
    std::uint8_t bits[4] = {};
    if (size < static_cast<std::uint32_t>(header_.channels) || size > sizeof bits)
        return;  // a malformed hint is no hint; libpng would drop it too
    file_.readAt(at, bits, size);
    const int fewest = *std::min_element(bits, bits + header_.colourChannels);
    if (fewest > 0 && fewest < header_.bitDepth)
        significantBits_ = fewest;
}

void PngFile::checkDataSize() const
{
    const std::int64_t packed = dataEnd_ - dataBegin_;
    const std::uint64_t limit = static_cast<std::uint64_t>(packed + 1024) * deflateRatio;
    if (header_.rowBytes() > limit / header_.height)
        refuse("повреждена: её данных слишком мало для картинки " + std::to_string(header_.width) +
               " × " + std::to_string(header_.height) + ".");
}

// ---- the rows ----

struct PngRows::Decoder {
    PngIo io;
    Feed feed;
    ReadStructs structs;
    png_structp& png = structs.png;
    png_infop& info = structs.info;
    std::vector<std::uint8_t> image;  // one row, or every row of an interlaced picture
    std::uint64_t rowBytes;
    bool whole;

    explicit Decoder(const PngFile& file)
        : io{file.path(), {}, false}, feed(file, io), rowBytes(file.header().rowBytes()),
          whole(file.header().interlaced)
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
        if (png == nullptr)
            throw std::bad_alloc();
        info = png_create_info_struct(png);
        if (info == nullptr)
            throw std::bad_alloc();
        png_set_read_fn(png, &feed, &Feed::onRead);
        // The picture's size was checked against its data; libpng's own cap of a million
        // points a side would refuse pictures that are merely wide.
        png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
        guarded(png, io, [this] {
            png_read_info(png, info);
            if (whole)
                png_set_interlace_handling(png);
            png_read_update_info(png, info);
        });
        allocate(whole ? std::uint64_t{png_get_image_height(png, info)} * rowBytes : rowBytes,
                 file.path());
    }

    void allocate(std::uint64_t bytes, const std::string& path)
    {
        try {
            image.resize(bytes);
        } catch (const std::bad_alloc&) {
            throw zef::Refusal("Картинка " + quoted(path) +
                               " слишком велика, чтобы прочесть её в память: сохраните её "
                               "без чередования строк (interlace).");
        }
    }

    std::uint8_t* readRow()
    {
        guarded(png, io, [this] { png_read_row(png, image.data(), nullptr); });
        return image.data();
    }

    void readWhole(std::uint32_t height)
    {
        std::vector<png_bytep> rows(height);
        for (std::uint32_t y = 0; y < height; ++y)
            rows[y] = image.data() + y * rowBytes;
        guarded(png, io, [this, &rows] { png_read_image(png, rows.data()); });
    }
};

PngRows::PngRows(const PngFile& png) : decoder_(std::make_unique<Decoder>(png)) {}

PngRows::~PngRows() = default;

std::uint8_t* PngRows::next()
{
    Decoder& d = *decoder_;
    const std::uint32_t row = given_++;
    if (!d.whole)
        return d.readRow();
    if (row == 0)
        d.readWhole(png_get_image_height(d.png, d.info));
    return d.image.data() + row * d.rowBytes;
}

// ---- the image data written again ----

struct PngDataWriter::Encoder {
    PngIo io;
    DataChunkFilter filter;
    WriteStructs structs;
    png_structp& png = structs.png;
    png_infop& info = structs.info;

    Encoder(const PngFile& file, zef::AtomicOutFile& out) : io{file.path(), {}, false}, filter(out)
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
        if (png == nullptr)
            throw std::bad_alloc();
        info = png_create_info_struct(png);
        if (info == nullptr)
            throw std::bad_alloc();
        png_set_write_fn(png, this, &Encoder::onWrite, [](png_structp) {});
        const PngHeader& h = file.header();
        guarded(png, io, [this, &h] {
            png_set_IHDR(png, info, h.width, h.height, h.bitDepth, h.colourType, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_compression_level(png, 6);
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
            // Fewer, larger IDAT chunks: less framing for the same pixels.
            png_set_compression_buffer_size(png, 1 << 16);
            png_write_info(png, info);
        });
    }

    static void onWrite(png_structp png, png_bytep data, std::size_t len)
    {
        auto* encoder = static_cast<Encoder*>(png_get_io_ptr(png));
        if (!encoder->pass(data, len))
            png_error(png, "write failed");
    }

    bool pass(const std::uint8_t* data, std::size_t len) noexcept
    {
        try {
            filter.take(data, len);
            return true;
        } catch (const std::exception& e) {
            io.message = e.what();
            io.fileError = true;
            return false;
        }
    }
};

PngDataWriter::PngDataWriter(const PngFile& png, zef::AtomicOutFile& out)
    : encoder_(std::make_unique<Encoder>(png, out))
{
}

PngDataWriter::~PngDataWriter() = default;

void PngDataWriter::row(const std::uint8_t* bytes)
{
    Encoder& e = *encoder_;
    guarded(e.png, e.io, [&e, bytes] { png_write_row(e.png, bytes); });
}

void PngDataWriter::finish()
{
    Encoder& e = *encoder_;
    guarded(e.png, e.io, [&e] { png_write_end(e.png, nullptr); });
}

}  // namespace carrier
