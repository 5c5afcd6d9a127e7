/*
 * Makes test JPEGs with libjpeg from computed pixels, decodes them, and takes finished files apart
 * by their markers. makeJpeg() and encodeJpeg() both end in compress(), which applies the options
 * of a JpegKind, writes the asked-for segments and then the rows. writeMetadata() calls makeJpeg()
 * again for the thumbnail inside the EXIF segment. Errors in libjpeg leave by longjmp and reach
 * the caller as exceptions.
 */
#include "JpegMaker.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace zeftest {
namespace {

// `errors` must stay the first member: libjpeg hands back a pointer to it, which onError() casts
// to the whole struct.
struct Jump {
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

// libjpeg does not allow its error handler to return, so this jumps to the setjmp in compress() or
// decodeJpeg(), whose frame is still active.
[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Jump*>(info->err)->jump, 1);
}

// Low byte first: 0x0103 in two bytes becomes 03 01. `bytes` may be at most 4.
void appendLe(Bytes& b, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One IFD entry: tag, type (3 SHORT, 4 LONG), one value.
void entry(Bytes& b, std::uint16_t tag, std::uint16_t type, std::uint32_t value)
{
    appendLe(b, tag, 2);
    appendLe(b, type, 2);
    appendLe(b, 1, 4);
    // A SHORT fills the first half of the four-byte value field and zeros the rest, so an entry is
    // 12 bytes either way; the offsets in exifSegment() count on that.
    appendLe(b, value, type == 3 ? 2 : 4);
    if (type == 3)
        appendLe(b, 0, 2);
}

Bytes text(const std::string& s, bool withZero)
{
    Bytes b(s.begin(), s.end());
    if (withZero)
        b.push_back(0);
    return b;
}

// A progression of our own: the DC in two steps, luminance in two bands with two refinements,
// chroma in one band with one refinement.
std::vector<jpeg_scan_info> customScript(int components)
{
    // The script has 10 scans for three components and 6 for one. Scans of AC coefficients may
    // hold only one component, so chroma gets scans of its own, while the DC scans can carry all
    // three.
    std::vector<jpeg_scan_info> script;
    const auto add = [&](std::vector<int> comps, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = static_cast<int>(comps.size());
        for (std::size_t i = 0; i < comps.size(); ++i)
            s.component_index[i] = comps[i];
        // Ss to Se is the band of coefficients. Al is how many low bits are held back, and Ah is
        // the Al of the scan before it, or 0 for a first pass.
        s.Ss = ss;
        s.Se = se;
        s.Ah = ah;
        s.Al = al;
        script.push_back(s);
    };
    add(components == 3 ? std::vector<int>{0, 1, 2} : std::vector<int>{0}, 0, 0, 0, 1);
    // Luminance holds back two bits, sent later one at a time. A coefficient of 13 arrives as 3,
    // then 6, then 13.
    add({0}, 1, 5, 0, 2);
    if (components == 3) {
        add({2}, 1, 63, 0, 1);
        add({1}, 1, 63, 0, 1);
    }
    add({0}, 6, 63, 0, 2);
    add({0}, 1, 63, 2, 1);
    // Sends the last DC bit, held back by the first scan.
    add(components == 3 ? std::vector<int>{0, 1, 2} : std::vector<int>{0}, 0, 0, 1, 0);
    if (components == 3) {
        add({2}, 1, 63, 1, 0);
        add({1}, 1, 63, 1, 0);
    }
    add({0}, 1, 63, 1, 0);
    return script;
}

void writeMetadata(jpeg_compress_struct& info, const JpegKind& kind)
{
    // Zero means the picture's real size; other values let the EXIF dimensions differ from it.
    const std::uint32_t exifW = kind.exifWidth ? kind.exifWidth : kind.width;
    const std::uint32_t exifH = kind.exifHeight ? kind.exifHeight : kind.height;
    JpegKind thumb;
    thumb.width = kind.thumbWidth ? kind.thumbWidth : 32;
    // Keeps the proportions at a width of 32: 200x150 gives 24. A very wide picture such as
    // 1000x20 would give 0, hence the lower limit of 1. The width must not be 0.
    thumb.height = kind.thumbHeight ? kind.thumbHeight
                                    : std::max<std::uint32_t>(1, 32 * kind.height / kind.width);
    thumb.quality = 60;
    // The thumbnail must be small enough for the whole segment to fit in one marker, at most 65533
    // bytes.
    const Bytes exif = exifSegment(exifW, exifH, makeJpeg(thumb, 9));
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    Bytes xmp = text("http://ns.adobe.com/xap/1.0/", true);
    const Bytes packet = text("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>", false);
    xmp.insert(xmp.end(), packet.begin(), packet.end());
    jpeg_write_marker(&info, JPEG_APP0 + 1, xmp.data(), static_cast<unsigned>(xmp.size()));
    Bytes icc = text("ICC_PROFILE", true);
    // Chunk number 1 of 1 in all, as ICC profiles are split over segments. The profile itself is
    // only random bytes.
    icc.push_back(1);
    icc.push_back(1);
    const Bytes profile = randomBytes(300, 11);
    icc.insert(icc.end(), profile.begin(), profile.end());
    jpeg_write_marker(&info, JPEG_APP0 + 2, icc.data(), static_cast<unsigned>(icc.size()));
    const Bytes comment = text("a comment of the tests", false);
    jpeg_write_marker(&info, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
}

void writeExtraSegments(jpeg_compress_struct& info, const JpegKind& kind)
{
    for (int i = 0; i < kind.comments; ++i) {
        const Bytes comment = text("comment " + std::to_string(i), false);
        jpeg_write_marker(&info, JPEG_COM, comment.data(), static_cast<unsigned>(comment.size()));
    }
    for (int i = 0; i < kind.largeSegments; ++i) {
        // The largest payload a segment can have: its 16-bit length also counts its own two bytes,
        // 65533 + 2 = 65535. The seed changes with `i`, so the segments differ.
        const Bytes data = randomBytes(65533, static_cast<std::uint32_t>(20 + i));
        jpeg_write_marker(&info, JPEG_APP0 + 9, data.data(), static_cast<unsigned>(data.size()));
    }
}

Bytes compress(const Pixels& pixels, const JpegKind& kind)
{
    Jump jump;
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&jump.errors);
    // Replaces the standard handler, which would end the program; it must follow jpeg_std_error(),
    // which fills in the whole struct.
    jump.errors.error_exit = onError;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Declared out here because libjpeg keeps only a pointer to the script, which has to last
    // until compression is finished.
    std::vector<jpeg_scan_info> script;
    // Set before the first call that can fail. It gives 0 now and 1 when onError() jumps back.
    if (setjmp(jump.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("libjpeg could not make the test picture");
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = pixels.width;
    info.image_height = pixels.height;
    info.input_components = pixels.components;
    info.in_color_space = pixels.components == 1   ? JCS_GRAYSCALE
                          : pixels.components == 4 ? JCS_CMYK
                                                   : JCS_RGB;
    // Chooses the file's colour space from in_color_space, so that comes first, and resets the
    // other settings, so those come after.
    jpeg_set_defaults(&info);
    if (kind.rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    jpeg_set_quality(&info, kind.quality, TRUE);
    // Chroma stays at 1x1, so luminance factors of 2 and 2 halve the chroma in both directions.
    if (pixels.components == 3 && !kind.rgb) {
        info.comp_info[0].h_samp_factor = kind.lumaH;
        info.comp_info[0].v_samp_factor = kind.lumaV;
    }
    info.optimize_coding = kind.optimise ? TRUE : FALSE;
    info.arith_code = kind.arithmetic ? TRUE : FALSE;
    info.restart_interval = kind.restartInterval;
    // A custom script wins when both kinds of progression are asked for.
    if (kind.customScript) {
        script = customScript(pixels.components);
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    } else if (kind.progressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    // libjpeg accepts extra markers only after the start and before the first row.
    if (kind.metadata)
        writeMetadata(info, kind);
    writeExtraSegments(info, kind);
    const std::size_t stride =
        std::size_t{pixels.width} * static_cast<std::size_t>(pixels.components);
    // jpeg_write_scanlines() moves next_scanline on, which ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(pixels.samples.data()) + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // `buffer` and `size` are final only after jpeg_finish_compress(). libjpeg allocated the
    // memory with malloc, so it is copied out and freed by hand.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace

Pixels jpegPixels(const JpegKind& kind, std::uint32_t seed)
{
    Pixels p;
    p.width = kind.width;
    p.height = kind.height;
    p.components = kind.components;
    std::uint32_t noise = seed * 2654435761u + 1;
    const double texture = kind.smooth ? 2.0 : 40.0;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            for (int c = 0; c < p.components; ++c) {
                // Advances once per sample, wrapping at 32 bits, so the same kind and seed give
                // the same picture. The grain uses the top byte, as the low bits of such a
                // generator repeat soonest.
                noise = noise * 1664525u + 1013904223u;
                const double wave = 60.0 * std::sin(x / (5.0 + c)) * std::cos(y / 7.0) +
                                    30.0 * std::sin((x + y) / 3.0 + c);
                const double grain = texture * ((noise >> 24) / 255.0 - 0.5);
                // The waves reach at most 90 and the grain 20 either way, so values stay between
                // 18 and 238; a smooth picture stays within 24 of 128.
                const double v = 128.0 + (kind.smooth ? wave / 4 : wave) + grain;
                p.samples.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
            }
    return p;
}

Bytes makeJpeg(const JpegKind& kind, std::uint32_t seed)
{
    return compress(jpegPixels(kind, seed), kind);
}

Bytes encodeJpeg(const Pixels& pixels, int quality)
{
    JpegKind kind;
    kind.width = pixels.width;
    kind.height = pixels.height;
    kind.components = pixels.components;
    kind.quality = quality;
    return compress(pixels, kind);
}

Pixels decodeJpeg(const Bytes& jpeg)
{
    Jump jump;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&jump.errors);
    jump.errors.error_exit = onError;
    // Made before setjmp, so a jump back does not skip its construction.
    Pixels p;
    if (setjmp(jump.jump) != 0) {
        jpeg_destroy_decompress(&info);
        throw std::runtime_error("libjpeg could not decode the test picture");
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // The output sizes are known only once jpeg_start_decompress() has run.
    p.width = info.output_width;
    p.height = info.output_height;
    p.components = info.output_components;
    p.samples.resize(std::size_t{p.width} * p.height * static_cast<std::size_t>(p.components));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = p.samples.data() + std::size_t{info.output_scanline} * p.width *
                                              static_cast<std::size_t>(p.components);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return p;
}

// Offsets count from the \"II\" of the TIFF header. An IFD takes 2 bytes of count, 12 per entry
// and 4 for the next IFD: 8 + 18 = 26, 26 + 30 = 56, 56 + 42 = 98. Adding an entry shifts every
// offset after it.
Bytes exifSegment(std::uint32_t width, std::uint32_t height, const Bytes& thumbnail)
{
    Bytes tiff = {'I', 'I', 42, 0};
    appendLe(tiff, 8, 4);
    // IFD0 at 8: the pointer to the EXIF IFD, then IFD1.
    appendLe(tiff, 1, 2);
    entry(tiff, 0x8769, 4, 26);
    appendLe(tiff, 56, 4);
    // The EXIF IFD at 26: the picture's dimensions.
    appendLe(tiff, 2, 2);
    entry(tiff, 0xA002, 4, width);
    // Written as a SHORT, unlike the width, so only the low 16 bits of the height are kept.
    entry(tiff, 0xA003, 3, height);
    appendLe(tiff, 0, 4);
    // IFD1 at 56: the thumbnail, a JPEG at 98.
    appendLe(tiff, 3, 2);
    entry(tiff, 0x0103, 3, 6);
    entry(tiff, 0x0201, 4, 98);
    entry(tiff, 0x0202, 4, static_cast<std::uint32_t>(thumbnail.size()));
    appendLe(tiff, 0, 4);
    tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
    Bytes segment = text("Exif", true);
    // The identifier ends in two zero bytes; text() added the first.
    segment.push_back(0);
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

// The cast prints the marker as a number, not a character, and std::dec keeps the size out of
// hexadecimal.
void PrintTo(const JpegPart& part, std::ostream* os)
{
    *os << "0xFF" << std::hex << int{part.marker} << std::dec << " (" << part.bytes.size()
        << " bytes)";
}

// Returns the markers with their segments in file order; scan data is passed over and appears in
// no part. The input must be a well-formed JPEG.
std::vector<JpegPart> jpegParts(const Bytes& jpeg)
{
    std::vector<JpegPart> parts;
    std::size_t at = 2;
    parts.push_back({0xD8, Bytes(jpeg.begin(), jpeg.begin() + 2)});
    while (at + 1 < jpeg.size()) {
        if (jpeg[at] != 0xFF) {  // entropy-coded data: on to the next marker that is not RST
            ++at;
            continue;
        }
        const std::uint8_t marker = jpeg[at + 1];
        // FF 00 is a data byte, FF FF is fill, and D0 to D7 are restarts inside a scan. Moving one
        // byte lets the second FF of a fill pair still begin a marker.
        if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
            ++at;
            continue;
        }
        if (marker == 0xD9) {
            parts.push_back({marker, Bytes(jpeg.begin() + at, jpeg.begin() + at + 2)});
            break;
        }
        // The length is high byte first and counts itself but not the marker: 00 10 means 16, so
        // the part is 18 bytes. For a scan header only the header is covered.
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        parts.push_back({marker, Bytes(jpeg.begin() + at, jpeg.begin() + at + 2 + length)});
        at += 2 + length;
    }
    return parts;
}

// Gives a BMP whose pixels have been through JPEG once at this quality. makeBmp() supplies the
// file, and the loop overwrites its pixels from byte 54, after the 14-byte and 40-byte headers.
Bytes jpegOnceBmp(std::uint32_t width, std::uint32_t height, int quality)
{
    JpegKind kind;
    kind.width = width;
    kind.height = height;
    const Pixels once = decodeJpeg(encodeJpeg(jpegPixels(kind), quality));
    Bytes bmp = makeBmp(static_cast<int>(width), static_cast<int>(height));
    // Rows are padded to four bytes: a width of 5 takes 15 bytes and gets 16.
    const std::size_t stride = (std::size_t{width} * 3 + 3) / 4 * 4;
    // Rows bottom-up, each pixel blue, green, red.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                bmp[54 + (height - 1 - y) * stride + x * 3 + static_cast<std::size_t>(2 - c)] =
                    once.samples[(std::size_t{y} * width + x) * 3 + static_cast<std::size_t>(c)];
    return bmp;
}

// Changes one byte in the first segment with this marker, in a copy. `offset` counts from the
// marker's FF, so 4 is the first byte after the length.
Bytes patchedJpeg(Bytes jpeg, std::uint8_t marker, std::size_t offset, std::uint8_t value)
{
    for (std::size_t at = 2; at + 4 < jpeg.size();) {
        if (jpeg[at + 1] == marker) {
            jpeg[at + offset] = value;
            return jpeg;
        }
        // Steps by segment lengths alone, so it suits markers before the scan data.
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    throw std::logic_error("no such marker");
}

}  // namespace zeftest
