/*
 * Builds PNG and WAV files in memory with known samples and chosen extra chunks, and takes such
 * files apart again. For a PNG, libpng encodes the samples, the result is cut into chunks, and
 * these are joined with metadata and written out by hand with fresh checksums. Decoding keeps only
 * the header, data and end chunks and reads the samples back through libpng. WAV files are
 * assembled and split without a library.
 */
#include "SoundPictureMaker.h"

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace zeftest {
namespace {

// PNG stores numbers high byte first. The bytes are widened before the shift, since 0x80 or more
// shifted by 24 would not fit a signed int.
std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void appendBe32(Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

void appendLe(Bytes& b, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// For strings without inner zeros: a literal turned into std::string ends at its first zero byte,
// so those with zeros inside go through literal() instead.
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// Every byte of a literal, the zeros inside it too, but not its terminating one.
template <std::size_t N> Bytes literal(const char (&s)[N])
{
    return Bytes(s, s + N - 1);
}

// PNG's numbering: 0 is grey and 3 a palette index, one sample each; 4 is grey with alpha, 2 is
// RGB, and 6, the remaining type, is RGBA.
int channelsOf(int colourType)
{
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 4:
        return 2;
    case 2:
        return 3;
    default:
        return 4;
    }
}

// libpng requires that its error handler does not return. The message is saved in the string given
// at creation, then the jump lands at the caller's setjmp, which throws from outside libpng's C
// frames.
void onError(png_structp png, png_const_charp message)
{
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// The read position for decodePng's callback. It only refers to the bytes, so they must outlive
// the reading.
struct MemoryIn {
    const Bytes& bytes;
    std::size_t at = 0;
};

}  // namespace

std::vector<std::uint32_t> pngSamples(const PngKind& kind, std::uint32_t seed)
{
    const std::size_t count = std::size_t{kind.width} * kind.height * channelsOf(kind.colourType);
    // Palette indices run from 0 to 3, as writePng defines four colours; otherwise the top is the
    // depth's largest value, 255 for 8 bits and 65535 for 16.
    const std::uint32_t top = kind.colourType == 3 ? 3 : (1u << kind.bitDepth) - 1;
    const Bytes noise = randomBytes(count * 2, seed);
    std::vector<std::uint32_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = (std::uint32_t{noise[2 * i]} << 8 | noise[2 * i + 1]) % (top + 1);
    // Set by hand so that two or more samples hold both extremes whatever the noise gives. A
    // single sample ends up with the top value.
    samples[0] = 0;
    samples[count - 1] = top;
    if (count > 2)
        samples[1] = top;
    return samples;
}

// Smooth slopes with a little grain, where pngSamples gives noise over the whole range. The depth
// must be 8 or 16, because top / 255 is zero below that and the grain is taken modulo a multiple
// of it. Colour type 3 does not fit: shades start at 20 and the palette has four entries.
std::vector<std::uint32_t> pngShades(const PngKind& kind, std::uint32_t seed)
{
    const std::size_t channels = channelsOf(kind.colourType);
    const std::uint32_t top = (1u << kind.bitDepth) - 1;
    const std::size_t count = std::size_t{kind.width} * kind.height * channels;
    const Bytes noise = randomBytes(count * 2, seed);
    std::vector<std::uint32_t> samples(count);
    for (std::uint32_t y = 0; y < kind.height; ++y)
        for (std::uint32_t x = 0; x < kind.width; ++x)
            for (std::size_t c = 0; c < channels; ++c) {
                const std::size_t i = (std::size_t{y} * kind.width + x) * channels + c;
                // Each channel slopes differently. At x = 16, y = 8 the first gives (16 + 24) / 8
                // % 200 + 20 = 25; at 16 bits that scales by 257 to 6425, plus a grain of 0 to
                // 1027. The largest sum, 219 * 257 + 1027 = 57310, still fits in 16 bits.
                const std::uint32_t shade = (x * (c + 1) + y * (3 - c % 3)) / 8 % 200 + 20;
                const std::uint32_t grain = std::uint32_t{noise[2 * i]} << 8 | noise[2 * i + 1];
                samples[i] = shade * (top / 255) + grain % (4 * (top / 255));
            }
    return samples;
}

// libpng's part of encodePng, apart from anything a long jump could skip.
void writePng(const PngKind& kind, const PngEncoding& encoding, png_bytepp rows, Bytes* out)
{
    std::string error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onError, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng refuses sides above a million pixels by default; this raises the limit to the largest
    // the format allows.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // An error in a later libpng call comes back here with a non-zero value. png and info are not
    // reassigned after this point, so they are still valid to free before the throw.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: " + error);
    }
    png_set_write_fn(
        png, out,
        [](png_structp p, png_bytep data, std::size_t len) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + len);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, kind.width, kind.height, kind.bitDepth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    if (kind.colourType == 3)
        png_set_PLTE(png, info, palette, 4);
    // This is the size of libpng's output buffer, and each full buffer becomes one IDAT chunk, so
    // a small value spreads the data over many chunks.
    png_set_compression_buffer_size(png, encoding.chunkSize);
    png_set_compression_level(png, encoding.level);
    if (encoding.strategy >= 0)
        png_set_compression_strategy(png, encoding.strategy);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, encoding.filters);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

// Expects a depth of 8 or 16 and exactly width * height * channels samples: the image is sized
// from kind but filled by the number of samples.
std::vector<Chunk> encodePng(const PngKind& kind, const std::vector<std::uint32_t>& samples,
                             const PngEncoding& encoding)
{
    const int channels = channelsOf(kind.colourType);
    const std::size_t rowBytes = std::size_t{kind.width} * channels * (kind.bitDepth / 8);
    Bytes image(rowBytes * kind.height);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // High byte first, as PNG wants: 0x1234 is stored as 0x12, 0x34.
        if (kind.bitDepth == 16) {
            image[2 * i] = static_cast<std::uint8_t>(samples[i] >> 8);
            image[2 * i + 1] = static_cast<std::uint8_t>(samples[i]);
        } else {
            image[i] = static_cast<std::uint8_t>(samples[i]);
        }
    }
    std::vector<png_bytep> rows(kind.height);
    for (std::uint32_t y = 0; y < kind.height; ++y)
        rows[y] = image.data() + y * rowBytes;
    Bytes out;
    writePng(kind, encoding, rows.data(), &out);
    return pngChunks(out);
}

std::vector<std::uint32_t> decodePng(const Bytes& file)
{
    // Metadata is left out, so nothing placed in it can make libpng complain or change what it
    // returns.
    std::vector<Chunk> bare;
    for (Chunk& c : pngChunks(file))
        if (c.type == "IHDR" || c.type == "IDAT" || c.type == "IEND")
            bare.push_back(std::move(c));
    const Bytes minimal = pngFile(bare);
    MemoryIn in{minimal};
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onError, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng: " + error);
    }
    png_set_read_fn(png, &in, [](png_structp p, png_bytep data, std::size_t len) {
        auto* m = static_cast<MemoryIn*>(png_get_io_ptr(p));
        if (m->at + len > m->bytes.size())
            png_error(p, "short");
        std::memcpy(data, m->bytes.data() + m->at, len);
        m->at += len;
    });
    // With no transformation the samples come as stored, and an interlaced image is already put
    // together. The rows belong to info, so they are copied out before it is destroyed.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const png_bytepp rows = png_get_rows(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const int depth = png_get_bit_depth(png, info);
    std::vector<std::uint32_t> samples;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::size_t i = 0; i < rowBytes; i += depth / 8)
            samples.push_back(depth == 16 ? std::uint32_t{rows[y][i]} << 8 | rows[y][i + 1]
                                          : rows[y][i]);
    png_destroy_read_struct(&png, &info, nullptr);
    return samples;
}

Bytes pngFile(const std::vector<Chunk>& chunks, const Bytes& trailing)
{
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Chunk& c : chunks) {
        appendBe32(out, static_cast<std::uint32_t>(c.data.size()));
        const std::size_t typeAt = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        // The checksum covers the type and the data but not the length, hence the start at typeAt
        // and the 4 added to the size.
        appendBe32(out, static_cast<std::uint32_t>(
                            crc32(0, out.data() + typeAt, static_cast<uInt>(4 + c.data.size()))));
    }
    out.insert(out.end(), trailing.begin(), trailing.end());
    return out;
}

// Starts after the 8-byte signature. A chunk takes 12 bytes beyond its data, for length, type and
// checksum, so an IHDR of 13 bytes at 8 puts the next chunk at 33. Lengths are believed and
// checksums not compared: the input must be a well-formed PNG. Whatever follows IEND goes to
// trailing when the caller asks for it.
std::vector<Chunk> pngChunks(const Bytes& png, Bytes* trailing)
{
    std::vector<Chunk> chunks;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t size = be32(png.data() + at);
        Chunk c{std::string(png.begin() + at + 4, png.begin() + at + 8),
                Bytes(png.begin() + at + 8, png.begin() + at + 8 + size)};
        at += 12 + size;
        chunks.push_back(std::move(c));
        if (chunks.back().type == "IEND")
            break;
    }
    if (trailing != nullptr)
        *trailing = Bytes(png.begin() + at, png.end());
    return chunks;
}

std::vector<Chunk> chunksBeforeData()
{
    Bytes profile = text("zef test profile");
    profile.insert(profile.end(), 2, 0);  // the name's end and the compression method
    const Bytes deflated = randomBytes(40, 3);
    profile.insert(profile.end(), deflated.begin(), deflated.end());
    Bytes exif = text("MM");
    exif.insert(exif.end(), {0, 42, 0, 0, 0, 8, 0, 0});
    return {
        {"iCCP", profile},
        {"gAMA", {0, 0, 0xB1, 0x8F}},
        {"cHRM", randomBytes(32, 4)},
        {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}},
        {"tEXt", literal("Title\0Картинка")},
        {"eXIf", exif},
        {"prVt", randomBytes(7, 6)},  // a private chunk no reader knows
    };
}

std::vector<Chunk> chunksAfterData()
{
    return {
        {"tIME", {0x07, 0xEA, 12, 15, 19, 30, 0}},
        {"zTXt", literal("Comment\0\0")},
        {"iTXt", literal("Author\0\0\0ru\0Автор\0Кто-то")},
    };
}

// Takes the first chunk, IHDR, and the IDAT chunks from the encoding. The latter must stay in
// order with nothing between them, since together they form one compressed stream.
Bytes makePngWithChunks(const PngKind& kind, const std::vector<std::uint32_t>& samples)
{
    const std::vector<Chunk> encoded = encodePng(kind, samples);
    std::vector<Chunk> all{encoded.front()};
    for (const Chunk& c : chunksBeforeData())
        all.push_back(c);
    for (const Chunk& c : encoded)
        if (c.type == "IDAT")
            all.push_back(c);
    for (const Chunk& c : chunksAfterData())
        all.push_back(c);
    all.push_back({"IEND", {}});
    return pngFile(all);
}

Bytes makeWav(const WavKind& kind, const Bytes& sampleBytes)
{
    // Bytes of one frame over all channels: two channels of 24 bits give 6, hence 48000 bytes a
    // second at the fixed rate of 8000.
    const int blockAlign = kind.channels * kind.bits / 8;
    Bytes format;
    appendLe(format, kind.extensible ? 0xFFFE : static_cast<std::uint32_t>(kind.formatTag), 2);
    appendLe(format, static_cast<std::uint32_t>(kind.channels), 2);
    appendLe(format, 8000, 4);
    appendLe(format, static_cast<std::uint32_t>(8000 * blockAlign), 4);
    appendLe(format, static_cast<std::uint32_t>(blockAlign), 2);
    appendLe(format, static_cast<std::uint32_t>(kind.bits), 2);
    // The extension is 22 bytes: 2 for the valid bits, 4 for the speaker mask and 16 for a GUID.
    // The GUID's first two bytes carry the real format tag, as the outer one only says that the
    // format is extensible.
    if (kind.extensible) {
        appendLe(format, 22, 2);
        appendLe(format, static_cast<std::uint32_t>(kind.validBits ? kind.validBits : kind.bits),
                 2);
        appendLe(format, 3, 4);  // front left and right
        appendLe(format, static_cast<std::uint32_t>(kind.formatTag), 2);
        format.insert(format.end(), {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                                     0x00, 0x38, 0x9B, 0x71});
    }
    Bytes fact;
    appendLe(fact, kind.frames, 4);
    // LIST comes before the format on purpose of order: its 17 bytes with header and pad take 26,
    // so "fmt " starts at 38 instead of 12, and a reader has to walk the chunks to find it.
    const std::vector<Chunk> chunks{
        {"LIST", literal("INFOINAM\x05\0\0\0Song\0")},  // odd size: a pad byte follows
        {"fmt ", format},
        {"fact", fact},
        {"data", sampleBytes},
        {"id3 ", randomBytes(9, 8)},
    };
    Bytes body = text("WAVE");
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.type.begin(), c.type.end());
        appendLe(body, static_cast<std::uint32_t>(c.data.size()), 4);
        body.insert(body.end(), c.data.begin(), c.data.end());
        // RIFF chunks start at even offsets. The pad byte counts towards the RIFF size but not
        // towards the chunk's own.
        if (c.data.size() % 2 == 1)
            body.push_back(0);
    }
    Bytes wav = text("RIFF");
    appendLe(wav, static_cast<std::uint32_t>(body.size()), 4);
    wav.insert(wav.end(), body.begin(), body.end());
    return wav;
}

// Skips the 12 bytes of "RIFF", size and "WAVE", then steps over each chunk with its pad byte: a
// size of 17 at 12 leads to 12 + 8 + 17 + 1 = 38. Sizes are believed, so the file must be whole.
std::vector<Chunk> riffChunks(const Bytes& wav)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 |
                                   static_cast<std::uint32_t>(wav[at + 7]) << 24;
        chunks.push_back({std::string(wav.begin() + at, wav.begin() + at + 4),
                          Bytes(wav.begin() + at + 8, wav.begin() + at + 8 + size)});
        at += 8 + size + (size & 1);
    }
    return chunks;
}

}  // namespace zeftest
