// What the JPEG carrier costs, and what its cover checks find (make bench times the first three
// as whole processes; the rest are run by hand, see bench/double_compression.sh):
//
//   zef-bench-jpeg make WIDTH HEIGHT OUT      a 4:2:0 picture at quality 90 of smooth shades,
//                                            edges and a little noise, as a photograph compresses
//   zef-bench-jpeg open PICTURE               the carrier's coefficient read: the layout, libjpeg
//                                            decoding the coefficients, the checks
//   zef-bench-jpeg read PICTURE               the same and a pass that visits every element
//   zef-bench-jpeg copy PICTURE OUT           read, change every 64th element by one, write
//   zef-bench-jpeg shrink IN.ppm OUT.ppm N    a binary PPM made N times smaller by averaging, so
//                                            that an earlier compression's grid is gone
//   zef-bench-jpeg double PICTURE...          the double-compression estimate of each picture:
//                                            one line each, "signs suspected path"
//   zef-bench-jpeg quality PICTURE...         the estimated quality of each
//   zef-bench-jpeg tables OUT PICTURE...      whether each picture's own Huffman tables code it
//                                            after nzAC / 50 elements, then 1/64 of all, moved,
//                                            then nzAC / 50 moved only as CodeableChanges allows;
//                                            each written picture is read back and compared
//
// Each timed one prints its wall-clock seconds.

#include "carrier/JpegAnalysis.h"
#include "carrier/JpegCarrier.h"
#include "core/Errors.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct Jump {
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Jump*>(info->err)->jump, 1);
}

void makePicture(JDIMENSION width, JDIMENSION height, const char* path)
{
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr)
        std::exit(1);
    Jump jump;
    jpeg_compress_struct info{};
    info.err = jpeg_std_error(&jump.errors);
    jump.errors.error_exit = onError;
    std::vector<JSAMPLE> row(std::size_t{width} * 3);
    if (setjmp(jump.jump) != 0)
        std::exit(1);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::uint32_t noise = 1;
    for (JDIMENSION y = 0; y < height; ++y) {
        for (JDIMENSION x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double shade = 120 +
                                     60 * std::sin(x / (300.0 + 40 * c)) * std::cos(y / 220.0) +
                                     ((x / 97 + y / 71) % 2 ? 25 : -25);
                row[x * 3 + c] = static_cast<JSAMPLE>(
                    std::clamp(shade + static_cast<double>((noise >> 26) % 16), 0.0, 255.0));
            }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
}

// Every `step`-th element, moved by one towards zero (away from it for a zero).
class Spread : public carrier::Visitor {
public:
    // `record`: the values written are kept in `written`, for a read back; the timed rows keep
    // nothing, so that they measure the carrier's memory and not the benchmark's.
    Spread(std::uint64_t count, std::uint64_t step, bool record = false)
        : count_(count), step_(step), record_(record)
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && next_ < count_; ++n, next_ += step_)
            indices[n] = next_;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            value = value > 0 ? value - 1 : value + 1;
            if (record_)
                written[taken_] = value;
            taken_ += step_;
        }
    }
    std::map<std::uint64_t, std::int32_t> written;

private:
    std::uint64_t count_, step_, next_ = 0, taken_ = 0;
    bool record_;
};

bool readPpm(const char* path, int& width, int& height, std::vector<unsigned char>& rgb)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int top = 0;
    in >> magic >> width >> height >> top;
    in.get();
    if (magic != "P6" || top != 255 || width <= 0 || height <= 0)
        return false;
    rgb.resize(std::size_t(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    return bool(in);
}

int shrink(const char* in, const char* out, int factor)
{
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    if (factor < 1 || !readPpm(in, width, height, rgb))
        return 1;
    const int w = width / factor, h = height / factor;
    std::ofstream o(out, std::ios::binary);
    o << "P6\n" << w << ' ' << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum +=
                            rgb[(std::size_t(y * factor + dy) * width + x * factor + dx) * 3 + c];
                o.put(static_cast<char>((sum + factor * factor / 2) / (factor * factor)));
            }
    return o ? 0 : 1;
}

// Moves `count` elements chosen by a fixed generator (a few may be chosen twice).
class Scattered : public carrier::Visitor {
public:
    Scattered(std::uint64_t elements, std::uint64_t count)
    {
        std::uint64_t state = 88172645463325252ull;
        for (std::uint64_t i = 0; i < count; ++i) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            chosen_.push_back(state % elements);
        }
        std::sort(chosen_.begin(), chosen_.end());
        chosen_.erase(std::unique(chosen_.begin(), chosen_.end()), chosen_.end());
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && at_ < chosen_.size(); ++n)
            indices[n] = chosen_[at_++];
        return n;
    }
    // Only the changes `codeable` allows (see JpegCarrier::CodeableChanges), when it is given.
    void keepTo(const std::vector<std::uint8_t>* codeable) { codeable_ = codeable; }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values) {
            const std::uint8_t allowed =
                codeable_ ? (*codeable_)[chosen_[taken_]]
                          : carrier::JpegCarrier::kUp | carrier::JpegCarrier::kDown;
            ++taken_;
            const bool down = value == 1023 || (value > 0 && value % 2 == 0);
            if (allowed & (down ? carrier::JpegCarrier::kDown : carrier::JpegCarrier::kUp))
                value += down ? -1 : 1;
            else if (allowed & (down ? carrier::JpegCarrier::kUp : carrier::JpegCarrier::kDown))
                value += down ? 1 : -1;
            written[chosen_[taken_ - 1]] = value;
        }
    }
    std::map<std::uint64_t, std::int32_t> written;

private:
    const std::vector<std::uint8_t>* codeable_ = nullptr;
    std::size_t taken_ = 0;
    std::vector<std::uint64_t> chosen_;
    std::size_t at_ = 0;
};

// Whether the picture written to `out` holds `jpeg`'s elements with `written` changed.
bool readsBack(carrier::JpegCarrier& jpeg, const char* out,
               const std::map<std::uint64_t, std::int32_t>& written)
{
    carrier::JpegCarrier back(out);
    for (std::uint64_t i = 0; i < jpeg.SampleCount(); ++i) {
        const auto w = written.find(i);
        if (back.At(i) != (w == written.end() ? jpeg.At(i) : w->second))
            return false;
    }
    return true;
}

int tables(int argc, char** argv)
{
    for (int i = 3; i < argc; ++i) {
        try {
            carrier::JpegCarrier jpeg(argv[i]);
            Scattered few(jpeg.SampleCount(), jpeg.NonZeroAc() / 50);
            jpeg.Write(argv[2], true, few);
            const bool keptFew = jpeg.KeptTables();
            bool right = readsBack(jpeg, argv[2], few.written);
            Spread many(jpeg.SampleCount(), 64, true);
            jpeg.Write(argv[2], true, many);
            const bool keptMany = jpeg.KeptTables();
            right = right && readsBack(jpeg, argv[2], many.written);
            const char* keptAllowed = "-";
            if (const auto codeable = jpeg.CodeableChanges()) {
                Scattered allowed(jpeg.SampleCount(), jpeg.NonZeroAc() / 50);
                allowed.keepTo(&*codeable);
                jpeg.Write(argv[2], true, allowed);
                keptAllowed = jpeg.KeptTables() ? "1" : "0";
                right = right && readsBack(jpeg, argv[2], allowed.written);
            }
            std::printf("%d %d %s %s %s %s\n", keptFew ? 1 : 0, keptMany ? 1 : 0, keptAllowed,
                        jpeg.file().frame().progressive() ? "progressive" : "sequential",
                        right ? "read-back" : "WRONG", argv[i]);
        } catch (const zef::Error& e) {
            std::printf("- - - %s %s\n", argv[i], e.what());
        }
    }
    return 0;
}

int analyse(int argc, char** argv, bool quality)
{
    for (int i = 2; i < argc; ++i) {
        try {
            const carrier::JpegCarrier jpeg(argv[i]);
            if (quality) {
                const carrier::JpegQuality q = carrier::EstimateJpegQuality(jpeg.LumaQuant());
                std::printf("%d %s %s\n", q.quality, q.exact ? "exact" : "nearest", argv[i]);
                continue;
            }
            const carrier::DoubleCompression d = carrier::DetectDoubleCompression(jpeg);
            std::printf("%d %d %s", d.signs(), d.suspected() ? 1 : 0, argv[i]);
            for (const carrier::JpegModeEstimate& m : d.modes)
                std::printf(" %d:%d/%d:%.2f", m.zigzag, m.primary, m.stored,
                            m.singleError > 0 ? m.bestError / m.singleError : 1.0);
            std::printf("\n");
        } catch (const zef::Error& e) {
            std::printf("- - %s %s\n", argv[i], e.what());
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc == 5) {
        makePicture(static_cast<JDIMENSION>(std::strtoul(argv[2], nullptr, 10)),
                    static_cast<JDIMENSION>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
        return 0;
    }
    if (what == "shrink" && argc == 5)
        return shrink(argv[2], argv[3], std::atoi(argv[4]));
    if (what == "tables" && argc > 3)
        return tables(argc, argv);
    if (what == "double" || what == "quality")
        return analyse(argc, argv, what == "quality");
    if (!(((what == "read" || what == "open") && argc == 3) || (what == "copy" && argc == 4))) {
        std::fprintf(stderr,
                     "usage: %s make W H OUT | open PICTURE | read PICTURE | copy PICTURE OUT | "
                     "shrink IN OUT N "
                     "| double PICTURE... | quality PICTURE... | tables OUT PICTURE...\n",
                     argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    try {
        carrier::JpegCarrier jpeg(argv[2]);
        if (what == "open") {
        } else if (what == "read") {
            Spread all(jpeg.SampleCount(), 1);
            jpeg.Read(all);
        } else {
            Spread some(jpeg.SampleCount(), 64);
            jpeg.Write(argv[3], true, some);
        }
    } catch (const zef::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f s\n", took.count());
    return 0;
}
