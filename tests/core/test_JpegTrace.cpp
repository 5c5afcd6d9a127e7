#include "protect/JpegTrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <jpeglib.h>

using namespace protect;

namespace {

struct Picture {
    int width = 0, height = 0, channels = 3;
    std::vector<std::uint8_t> samples;
    SamplePlane plane() const
    {
        return DensePlane(samples.data(), SampleType::U8, width, height, channels);
    }
};

// Something like a photograph: shapes of every size, shading, and sensor noise of a few steps,
// never clipped.
Picture textured(int width, int height, int channels, std::uint32_t seed = 1)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::uniform_real_distribution<double> phase(0.0, 6.283);
    std::vector<std::array<double, 4>> waves;
    for (int k = 0; k < 12; ++k)
        waves.push_back({0.01 + 0.05 * k * k / 12.0, phase(random), phase(random), 25.0 / (1 + k)});
    Picture p{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                double v = 128 + 10 * c;
                for (const auto& w : waves)
                    v += w[3] *
                         std::sin(w[0] * (x * std::cos(w[1]) + y * std::sin(w[1])) + w[2] + c);
                p.samples.push_back(
                    static_cast<std::uint8_t>(std::clamp(v + noise(random), 1.0, 254.0)));
            }
    return p;
}

// The picture compressed by libjpeg at `quality` (4:2:0 for colour, as cameras and most programs
// save) and decompressed again.
Picture jpegOnce(const Picture& p, int quality)
{
    jpeg_compress_struct out{};
    jpeg_error_mgr errors{};
    out.err = jpeg_std_error(&errors);
    jpeg_create_compress(&out);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&out, &data, &size);
    out.image_width = static_cast<JDIMENSION>(p.width);
    out.image_height = static_cast<JDIMENSION>(p.height);
    out.input_components = p.channels;
    out.in_color_space = p.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, quality, TRUE);
    jpeg_start_compress(&out, TRUE);
    const auto stride = static_cast<std::size_t>(p.width * p.channels);
    while (out.next_scanline < out.image_height) {
        auto* row = const_cast<JSAMPLE*>(&p.samples[out.next_scanline * stride]);
        jpeg_write_scanlines(&out, &row, 1);
    }
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);

    jpeg_decompress_struct in{};
    in.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, data, size);
    jpeg_read_header(&in, TRUE);
    jpeg_start_decompress(&in);
    Picture decoded{p.width, p.height, p.channels, std::vector<std::uint8_t>(stride * p.height)};
    while (in.output_scanline < in.output_height) {
        JSAMPLE* row = &decoded.samples[in.output_scanline * stride];
        jpeg_read_scanlines(&in, &row, 1);
    }
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    std::free(data);
    return decoded;
}

Picture cropped(const Picture& p, int left, int top)
{
    Picture out{p.width - left, p.height - top, p.channels, {}};
    for (int y = top; y < p.height; ++y)
        for (int x = left; x < p.width; ++x)
            for (int c = 0; c < p.channels; ++c)
                out.samples.push_back(
                    p.samples[static_cast<std::size_t>((y * p.width + x) * p.channels + c)]);
    return out;
}

}  // namespace

struct Case {
    int channels, quality, left, top;
};

class JpegOnce : public testing::TestWithParam<Case> {};

// Found at its grid, cropped or not; the same picture never compressed is not.
TEST_P(JpegOnce, IsFoundAtItsGridAndTheOriginalIsNot)
{
    const Case c = GetParam();
    const Picture original = cropped(textured(200, 168, c.channels), c.left, c.top);
    const JpegTrace clean = FindJpegTrace(original.plane());
    EXPECT_FALSE(clean.found) << clean.score;

    const Picture once =
        cropped(jpegOnce(textured(200, 168, c.channels), c.quality), c.left, c.top);
    const JpegTrace trace = FindJpegTrace(once.plane());
    EXPECT_TRUE(trace.found) << trace.score;
    EXPECT_EQ(trace.dx, (8 - c.left % 8) % 8);
    EXPECT_EQ(trace.dy, (8 - c.top % 8) % 8);
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegOnce,
                         testing::Values(Case{3, 75, 0, 0}, Case{3, 90, 3, 5}, Case{3, 98, 0, 0},
                                         Case{1, 85, 7, 1}, Case{1, 95, 0, 0}, Case{1, 98, 2, 6}));

// A BMP stores blue first; read as RGB, its luminance would be the wrong mix and the trace fainter.
TEST(JpegTrace, ReadsTheColoursInTheOrderTheyAreStored)
{
    Picture once = jpegOnce(textured(160, 160, 3, 4), 90);
    for (std::size_t i = 0; i < once.samples.size(); i += 3)
        std::swap(once.samples[i], once.samples[i + 2]);
    const JpegTrace bgr = FindJpegTrace(once.plane(), ColourOrder::Bgr);
    EXPECT_TRUE(bgr.found) << bgr.score;
    EXPECT_GT(bgr.score, FindJpegTrace(once.plane(), ColourOrder::Rgb).score);
}

TEST(JpegTrace, PicturesTooSmallOrFlatAreNotFound)
{
    for (const int side : {0, 1, 8, 15}) {
        const Picture p = textured(side, side, 3);
        EXPECT_FALSE(FindJpegTrace(p.plane()).found) << side;
    }
    const Picture flat{64, 64, 1, std::vector<std::uint8_t>(64 * 64, 200)};
    EXPECT_FALSE(FindJpegTrace(flat.plane()).found);
}

TEST(JpegTrace, TheNumberOfThreadsChangesNothing)
{
    const Picture once = jpegOnce(textured(300, 200, 3, 2), 85);
    const JpegTrace one = FindJpegTrace(once.plane(), ColourOrder::Rgb, 1);
    const JpegTrace many = FindJpegTrace(once.plane(), ColourOrder::Rgb, 5);
    EXPECT_EQ(one.score, many.score);
    EXPECT_EQ(one.dx, many.dx);
    EXPECT_EQ(one.dy, many.dy);
}
