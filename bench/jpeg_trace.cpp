// The tools bench/jpeg_trace.sh measures the detector of decompressed JPEGs with (by hand, see
// there): cutting clean tiles out of photographs shrunk by an area filter, cropping, and the
// detector's verdict on each picture. Pictures are binary PPM (P6) or PGM (P5), 8-bit.
//
//   zef-bench-jpeg-trace tiles PHOTO.ppm FACTOR SIZE PREFIX [grey]
//   zef-bench-jpeg-trace crop IN.ppm LEFT TOP OUT.ppm
//   zef-bench-jpeg-trace score FILE...      prints: file found score dx dy

#include "protect/JpegTrace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Three small commands for trying a JPEG-trace detector on pictures, chosen by the first argument.
// Each reads its input through readPnm into a Picture, whose samples lie row after row without
// padding, channels interleaved, so that at, shrink and cut share one index rule. The tiles
// command shrinks a photo and cuts it into squares, crop drops columns and rows from the left and
// top, and score prints one line for each file. Input that can't be read ends the program with 2,
// while a usage mistake comes back to main as 1.
struct Picture {
    std::int64_t width = 0, height = 0;
    int channels = 3;
    std::vector<std::uint8_t> samples;
};

Picture readPnm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::int64_t w = 0, h = 0;
    int max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one whitespace byte parts the header from the samples. Left unread, it would become
    // the first sample and shift all the others by one.
    in.get();
    // A header with a # comment is refused too, since the number extraction fails on it.
    if (!in || (magic != "P6" && magic != "P5") || max != 255) {
        std::cerr << path << ": not an 8-bit binary PPM or PGM\n";
        std::exit(2);
    }
    Picture p{w, h, magic == "P6" ? 3 : 1, {}};
    p.samples.resize(static_cast<std::size_t>(w * h * p.channels));
    in.read(reinterpret_cast<char*>(p.samples.data()),
            static_cast<std::streamsize>(p.samples.size()));
    // A read that gets fewer bytes than the header promises sets the fail bit.
    if (!in) {
        std::cerr << path << ": cut short\n";
        std::exit(2);
    }
    return p;
}

void writePnm(const std::string& path, const Picture& p)
{
    std::ofstream out(path, std::ios::binary);
    out << (p.channels == 3 ? "P6" : "P5") << '\n' << p.width << ' ' << p.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.samples.data()),
              static_cast<std::streamsize>(p.samples.size()));
}

std::uint8_t at(const Picture& p, std::int64_t x, std::int64_t y, int c)
{
    // In an RGB picture 4 wide, x 1, y 2, c 1 gives (2 * 4 + 1) * 3 + 1 = 28.
    return p.samples[static_cast<std::size_t>((y * p.width + x) * p.channels + c)];
}

// The mean of each factor x factor square, rounded: what a camera's own downscaling does, and it
// leaves no trace of a JPEG the photo went through.
Picture shrink(const Picture& p, int factor, bool grey)
{
    // Integer division drops the columns and rows that don't fill a square: 4000 wide at factor 3
    // gives 1333, and the last column goes unused.
    Picture out{p.width / factor, p.height / factor, grey ? 1 : p.channels, {}};
    out.samples.resize(static_cast<std::size_t>(out.width * out.height * out.channels));
    for (std::int64_t y = 0; y < out.height; ++y)
        for (std::int64_t x = 0; x < out.width; ++x) {
            double sum[3] = {0, 0, 0};
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx)
                    for (int c = 0; c < p.channels; ++c)
                        sum[c] += at(p, x * factor + dx, y * factor + dy, c);
            const double n = factor * factor;
            auto put = [&](int c, double v) {
                // Halves round up: 10, 10, 11, 11 sum to 42, and 42 / 4 = 10.5 is stored as 11.
                out.samples[static_cast<std::size_t>((y * out.width + x) * out.channels + c)] =
                    static_cast<std::uint8_t>(std::lround(v / n));
            };
            // The weights add up to 1, so grey stays within 0 to 255. A picture already grey takes
            // the other branch and is only averaged.
            if (grey && p.channels == 3)
                put(0, 0.299 * sum[0] + 0.587 * sum[1] + 0.114 * sum[2]);
            else
                for (int c = 0; c < out.channels; ++c)
                    put(c, sum[c]);
        }
    return out;
}

// The rectangle must lie inside the picture, as nothing here checks it.
Picture cut(const Picture& p, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h)
{
    Picture out{w, h, p.channels, {}};
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int c = 0; c < p.channels; ++c)
                out.samples.push_back(at(p, x0 + x, y0 + y, c));
    return out;
}

int tiles(int argc, char** argv)
{
    if (argc < 6)
        return 1;
    const Picture photo = readPnm(argv[2]);
    const int factor = std::atoi(argv[3]);
    const std::int64_t size = std::atoll(argv[4]);
    const bool grey = argc > 6 && std::string(argv[6]) == "grey";
    const Picture small = shrink(photo, factor, grey);
    int n = 0;
    // Only whole tiles are written, numbered from 0 row by row: a width of 1000 at size 256 gives
    // three across and leaves 232 columns.
    for (std::int64_t y = 0; y + size <= small.height; y += size)
        for (std::int64_t x = 0; x + size <= small.width; x += size)
            writePnm(std::string(argv[5]) + "-" + std::to_string(n++) +
                         (small.channels == 3 ? ".ppm" : ".pgm"),
                     cut(small, x, y, size, size));
    return 0;
}

int crop(int argc, char** argv)
{
    if (argc < 6)
        return 1;
    const Picture p = readPnm(argv[2]);
    const std::int64_t left = std::atoll(argv[3]), top = std::atoll(argv[4]);
    // Cropping moves the 8 x 8 block grid: with LEFT 3, a block edge at column 8 lands on column
    // 5.
    writePnm(argv[5], cut(p, left, top, p.width - left, p.height - top));
    return 0;
}

int score(int argc, char** argv)
{
    // An unreadable file ends the run here, so the files after it get no line.
    for (int i = 2; i < argc; ++i) {
        const Picture p = readPnm(argv[i]);
        const auto plane = protect::DensePlane(p.samples.data(), protect::SampleType::U8, p.width,
                                               p.height, p.channels);
        const protect::JpegTrace t = protect::FindJpegTrace(plane, protect::ColourOrder::Rgb, 1);
        std::printf("%s %d %.2f %d %d\n", argv[i], t.found ? 1 : 0, t.score, t.dx, t.dy);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const int rc = what == "tiles"   ? tiles(argc, argv)
                   : what == "crop"  ? crop(argc, argv)
                   : what == "score" ? score(argc, argv)
                                     : 1;
    if (rc == 1)
        std::cerr << "usage: see the head of bench/jpeg_trace.cpp\n";
    return rc;
}
