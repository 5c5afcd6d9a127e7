// What the PNG carrier costs beside libpng alone (run by hand):
//
//   zef-bench-png library PICTURE.png        decode every row and encode it again, as the
//                                            carrier does (zlib level 6, filters chosen per row),
//                                            the output thrown away
//   zef-bench-png decode PICTURE.png         decode every row, as a reading pass must at the
//                                            least
//   zef-bench-png carrier CONTAINER OUT      a carrier's writing pass that changes 8 M samples
//                                            (a PNG, or a WAV to set beside cp); a PNG's data is
//                                            compressed on every processor it may use, so
//                                            `taskset -c 0` gives the one-processor figure
//   zef-bench-png make WIDTH HEIGHT OUT      an 8-bit RGB picture of smooth shades with a little
//                                            noise, as a photograph compresses
//
// Each prints its wall-clock seconds; run under /usr/bin/time -v for the peak memory.

#include "carrier/Containers.h"

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// libpng's errors end the program: a benchmark has nothing to recover.
[[noreturn]] void fail(png_structp, png_const_charp)
{
    std::exit(1);
}

FILE* openOrExit(const char* path, const char* mode)
{
    FILE* file = std::fopen(path, mode);
    if (file == nullptr)
        std::exit(1);
    return file;
}

// libpng's reader over the PNG at `path`, its header read.
struct Reader {
    FILE* in;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, nullptr);
    png_infop info = png_create_info_struct(png);
    explicit Reader(const char* path) : in(openOrExit(path, "rb"))
    {
        png_init_io(png, in);
        png_read_info(png, info);
    }
    ~Reader()
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
    }
    std::vector<png_byte> row() const { return std::vector<png_byte>(png_get_rowbytes(png, info)); }
};

// libpng on its own, through its plain interface.
void libraryRoundTrip(const char* path)
{
    Reader reader(path);
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, nullptr);
    png_infop writeInfo = png_create_info_struct(writer);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(reader.png, reader.info, &width, &height, &depth, &colour, &interlace, nullptr,
                 nullptr);
    png_set_write_fn(
        writer, nullptr, [](png_structp, png_bytep, std::size_t) {}, [](png_structp) {});
    png_set_IHDR(writer, writeInfo, width, height, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writer, 6);
    png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(writer, writeInfo);
    std::vector<png_byte> row = reader.row();
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(reader.png, row.data(), nullptr);
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &writeInfo);
}

// libpng's decoding alone: the least a pass that reads a PNG can cost.
void libraryDecode(const char* path)
{
    Reader reader(path);
    std::vector<png_byte> row = reader.row();
    for (png_uint_32 y = 0; y < png_get_image_height(reader.png, reader.info); ++y)
        png_read_row(reader.png, row.data(), nullptr);
}

void makePicture(png_uint_32 width, png_uint_32 height, const char* path)
{
    FILE* out = openOrExit(path, "wb");
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_init_io(writer, out);
    png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = 1;
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 x = 0; x < width; ++x)
            for (png_uint_32 c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const std::uint32_t shade = (x * (c + 1) + y * (3 - c)) / 24 % 200 + 20;
                row[x * 3 + c] = static_cast<png_byte>(shade + (noise >> 28) % 8);
            }
        png_write_row(writer, row.data());
    }
    png_write_end(writer, nullptr);
    png_destroy_write_struct(&writer, &info);
    std::fclose(out);
}

// Changes `count` samples spread evenly over the picture.
class Spread : public carrier::Visitor {
public:
    Spread(std::uint64_t samples, std::uint64_t count)
        : samples_(samples), step_(samples / count > 0 ? samples / count : 1)
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && next_ < samples_; ++n, next_ += step_)
            indices[n] = next_;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (std::int32_t& value : values)
            value = value > 0 ? value - 1 : value + 1;
    }

private:
    std::uint64_t samples_, step_, next_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::strcmp(argv[1], "carrier") == 0 && argc < 4) ||
        (std::strcmp(argv[1], "make") == 0 && argc < 5)) {
        std::fprintf(stderr,
                     "usage: %s library PICTURE | decode PICTURE | carrier CONTAINER OUT | make "
                     "WIDTH HEIGHT OUT\n",
                     argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "make") == 0) {
        makePicture(static_cast<png_uint_32>(std::strtoul(argv[2], nullptr, 10)),
                    static_cast<png_uint_32>(std::strtoul(argv[3], nullptr, 10)), argv[4]);
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    if (std::strcmp(argv[1], "library") == 0) {
        libraryRoundTrip(argv[2]);
    } else if (std::strcmp(argv[1], "decode") == 0) {
        libraryDecode(argv[2]);
    } else {
        const auto container = carrier::Open(argv[2]);
        Spread visitor(container->SampleCount(), 8u << 20);
        container->Write(argv[3], true, visitor);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f s\n", took.count());
    return 0;
}
