#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// The benchmarks' picture: 8-bit RGB, rows of pixels, no gaps.
namespace zefbench {

// Smooth shades of every size with a little sensor noise, as a photograph: a coarse random grid
// interpolated, plus noise. `varied`: the noise's strength changes from place to place (0.3 to 12
// times, in blobs of a few hundred pixels), so that smooth sky and busy foliage lie side by side,
// and the costs spread as a photograph's do.
inline std::vector<std::uint8_t> photoLike(int width, int height, bool varied = false)
{
    std::mt19937 random(1);
    const int cell = 24;
    const int gw = width / cell + 2, gh = height / cell + 2;
    std::vector<float> grid(static_cast<std::size_t>(gw * gh * 3));
    for (auto& g : grid)
        g = static_cast<float>(40 + random() % 176);
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * height * 3);
    std::normal_distribution<float> noise(0.0f, 2.5f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float fx = static_cast<float>(x % cell) / cell,
                        fy = static_cast<float>(y % cell) / cell;
            const int gx = x / cell, gy = y / cell;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int i, int j) {
                    return grid[static_cast<std::size_t>(((gy + j) * gw + gx + i) * 3 + c)];
                };
                const float strength =
                    varied
                        ? 0.3f +
                              11.7f *
                                  std::pow(0.5f + 0.25f * std::sin(static_cast<float>(x) * 0.011f) +
                                               0.25f *
                                                   std::sin(static_cast<float>(y) * 0.017f + 1.3f),
                                           3.0f)
                        : 1.0f;
                const float v = (at(0, 0) * (1 - fx) + at(1, 0) * fx) * (1 - fy) +
                                (at(0, 1) * (1 - fx) + at(1, 1) * fx) * fy +
                                strength * noise(random);
                samples[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
            }
        }
    return samples;
}

}  // namespace zefbench
