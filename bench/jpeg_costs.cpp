// What the JPEG costs take at a camera's size, beside decoding and encoding the same picture with
// libjpeg-turbo's tools (run by hand; needs djpeg and cjpeg from libjpeg-turbo-progs):
//
//   zef-bench-jpeg-costs [WIDTH HEIGHT [ROUNDS [FOLDER]]]     4000 3000 5 /tmp by default
//
// Makes a photograph-like picture (smooth shades, edges, texture of every strength), quantises
// its luminance at quality 85 as cjpeg does, and writes the picture as a JPEG at quality 85 into
// FOLDER. Each round then times, one after another so that the machine's load falls alike on
// all: J-UNIWARD on one thread and on all, UERD on one and on all, and `djpeg | cjpeg` of the
// JPEG (the tools' defaults, output thrown away). Prints each round's seconds and each cost's
// time as a ratio to the round's djpeg | cjpeg, then the medians.

#include "protect/JpegCosts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t StandardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

std::uint32_t Noise(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Shades over the whole picture, a few hard edges, and texture whose strength grows to the right
// and down, from none (a clear sky) to a field of grass.
std::vector<float> Luminance(std::size_t width, std::size_t height)
{
    std::vector<float> y(width * height);
    for (std::size_t i = 0; i < height; ++i)
        for (std::size_t j = 0; j < width; ++j) {
            const double fx = double(j) / double(width), fy = double(i) / double(height);
            double value = 120 + 50 * std::sin(6 * fx) * std::cos(4 * fy);
            if ((i / 400 + j / 500) % 3 == 0)
                value += 35;
            const double strength = 2 + 90 * fx * fy;
            const auto seed = static_cast<std::uint32_t>(i * width + j);
            value += strength * (double(Noise(seed) % 1000) / 1000 - 0.5);
            y[i * width + j] = static_cast<float>(std::clamp(value, 0.0, 255.0));
        }
    return y;
}

std::array<std::uint16_t, 64> QuantAt(int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<std::uint16_t, 64> quant{};
    for (std::size_t k = 0; k < 64; ++k)
        quant[k] = static_cast<std::uint16_t>(
            std::clamp((StandardLuminance[k] * scale + 50) / 100, 1, 255));
    return quant;
}

// The forward DCT of each block, rounded to the steps: what an encoder stores.
std::vector<std::int16_t> Quantised(const std::vector<float>& y, std::size_t width,
                                    std::size_t height, const std::array<std::uint16_t, 64>& q)
{
    double basis[8][8];
    for (std::size_t u = 0; u < 8; ++u)
        for (std::size_t x = 0; x < 8; ++x)
            basis[u][x] = (u == 0 ? std::numbers::sqrt2 / 4 : 0.5) *
                          std::cos(double((2 * x + 1) * u) * std::numbers::pi / 16);
    const std::size_t across = width / 8, down = height / 8;
    std::vector<std::int16_t> coefficients(64 * across * down);
    for (std::size_t row = 0; row < down; ++row)
        for (std::size_t col = 0; col < across; ++col) {
            double half[8][8] = {};  // half[y][v]
            for (std::size_t i = 0; i < 8; ++i)
                for (std::size_t v = 0; v < 8; ++v)
                    for (std::size_t x = 0; x < 8; ++x)
                        half[i][v] += basis[v][x] * (y[(8 * row + i) * width + 8 * col + x] - 128);
            std::int16_t* block = &coefficients[64 * (row * across + col)];
            for (std::size_t u = 0; u < 8; ++u)
                for (std::size_t v = 0; v < 8; ++v) {
                    double sum = 0;
                    for (std::size_t i = 0; i < 8; ++i)
                        sum += basis[u][i] * half[i][v];
                    block[8 * u + v] = static_cast<std::int16_t>(std::lround(sum / q[8 * u + v]));
                }
        }
    return coefficients;
}

// The same picture in colour (a warm and a cool tint around the luminance) as the JPEG the
// tools decode and encode.
bool WriteJpeg(const std::vector<float>& y, std::size_t width, std::size_t height,
               const std::string& folder, std::string& jpeg)
{
    const std::string ppm = folder + "/zef-bench-jpeg-costs.ppm";
    jpeg = folder + "/zef-bench-jpeg-costs.jpg";
    FILE* out = std::fopen(ppm.c_str(), "wb");
    if (out == nullptr)
        return false;
    std::fprintf(out, "P6\n%zu %zu\n255\n", width, height);
    std::vector<unsigned char> row(3 * width);
    for (std::size_t i = 0; i < height; ++i) {
        for (std::size_t j = 0; j < width; ++j) {
            const float v = y[i * width + j];
            const float tint = 20 * float(j) / float(width) - 10;
            row[3 * j] = static_cast<unsigned char>(std::clamp(v + tint, 0.0f, 255.0f));
            row[3 * j + 1] = static_cast<unsigned char>(v);
            row[3 * j + 2] = static_cast<unsigned char>(std::clamp(v - tint, 0.0f, 255.0f));
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    if (std::fclose(out) != 0)
        return false;
    const std::string encode = "cjpeg -quality 85 '" + ppm + "' > '" + jpeg + "'";
    const bool made = std::system(encode.c_str()) == 0;
    std::remove(ppm.c_str());
    return made;
}

template <class Work> double Seconds(const Work& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t width = argc > 2 ? std::stoul(argv[1]) / 8 * 8 : 4000;
    const std::size_t height = argc > 2 ? std::stoul(argv[2]) / 8 * 8 : 3000;
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
    const std::string folder = argc > 4 ? argv[4] : "/tmp";

    const std::vector<float> y = Luminance(width, height);
    const std::array<std::uint16_t, 64> quant = QuantAt(85);
    const std::vector<std::int16_t> coefficients = Quantised(y, width, height, quant);
    const std::vector<const std::int16_t*> rows = protect::RowsOf(coefficients, width / 8);
    const protect::JpegPlane plane{rows, width / 8, quant, 1023};
    std::string jpeg;
    if (!WriteJpeg(y, width, height, folder, jpeg)) {
        std::fprintf(stderr, "cannot make the JPEG in %s (are cjpeg and djpeg installed?)\n",
                     folder.c_str());
        return 1;
    }
    std::size_t nonZero = 0;
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        nonZero += i % 64 != 0 && coefficients[i] != 0;
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    std::printf("%zu x %zu (%.1f MP), %zu blocks, %zu non-zero AC of Y, %u processors\n", width,
                height, double(width * height) / 1e6, coefficients.size() / 64, nonZero, all);

    const std::string tools = "djpeg '" + jpeg + "' | cjpeg > /dev/null";
    const char* names[] = {"J-UNIWARD 1", "J-UNIWARD all", "UERD 1", "UERD all"};
    std::vector<double> seconds[5], ratios[4];
    volatile float sink = 0;
    for (int round = 0; round < rounds; ++round) {
        double t[5];
        t[0] = Seconds([&] { sink = sink + protect::JUniwardCosts(plane, 1)[1]; });
        t[1] = Seconds([&] { sink = sink + protect::JUniwardCosts(plane, 0)[1]; });
        t[2] = Seconds([&] { sink = sink + protect::UerdCosts(plane, 1)[1]; });
        t[3] = Seconds([&] { sink = sink + protect::UerdCosts(plane, 0)[1]; });
        t[4] = Seconds([&] {
            if (std::system(tools.c_str()) != 0)
                std::exit(1);
        });
        std::printf("round %d:", round + 1);
        for (int i = 0; i < 4; ++i) {
            seconds[i].push_back(t[i]);
            ratios[i].push_back(t[i] / t[4]);
            std::printf(" %s %.3f s (%.2fx) |", names[i], t[i], t[i] / t[4]);
        }
        seconds[4].push_back(t[4]);
        std::printf(" djpeg|cjpeg %.3f s\n", t[4]);
    }
    std::printf("medians:");
    for (int i = 0; i < 4; ++i)
        std::printf(" %s %.3f s (%.2fx) |", names[i], Median(seconds[i]), Median(ratios[i]));
    std::printf(" djpeg|cjpeg %.3f s\n", Median(seconds[4]));
    std::remove(jpeg.c_str());
    return 0;
}
