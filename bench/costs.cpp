// The embedding's costs and the detector of decompressed JPEGs on a 12-megapixel RGB picture
// (4000 x 3000, 36 M samples) and a ten-minute stereo sound, each with one thread and with all of
// them, the two runs paired round by round so that the machine's load falls on both alike: the
// median times and the median of the per-round ratios. Then the peak memory the picture's costs
// added, and what keeping the costs in two bytes changes in the embedding's expected distortion.
//
//   zef-bench-costs [ROUNDS]

#include "protect/Costs.h"
#include "PhotoLike.h"
#include "protect/JpegTrace.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

using protect::SampleType;

double seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `run(threads)` with one thread and with all, alternately, `rounds` times.
void paired(const char* name, int rounds, const std::function<void(unsigned)>& run)
{
    std::vector<double> one, all, ratios;
    for (int r = 0; r < rounds; ++r) {
        one.push_back(seconds([&] { run(1); }));
        all.push_back(seconds([&] { run(0); }));
        ratios.push_back(one.back() / all.back());
    }
    std::printf("%-34s one thread %7.3f s   all %7.3f s   one / all %5.2f (min %.2f)\n", name,
                median(one), median(all), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()));
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The expected distortion of the optimal ternary embedding of `bits` with `price` as the
// embedder's costs, counted in `truth`: where the map's rounding could hurt, it shows here.
double distortion(const std::vector<float>& price, const std::vector<float>& truth, double bits)
{
    auto spend = [&](double lambda, double* cost) {
        double entropy = 0, total = 0;
        for (std::size_t i = 0; i < price.size(); ++i) {
            if (!(price[i] < protect::WetCost))
                continue;
            const double e = std::exp(-lambda * price[i]);
            const double p = e / (1 + 2 * e);
            const double p0 = 1 - 2 * p;
            if (p > 0)
                entropy -= 2 * p * std::log2(p);
            if (p0 > 0)
                entropy -= p0 * std::log2(p0);
            total += 2 * p * truth[i];
        }
        if (cost != nullptr)
            *cost = total;
        return entropy;
    };
    double lo = 1e-6, hi = 1e6;
    for (int i = 0; i < 60; ++i) {
        const double mid = std::sqrt(lo * hi);
        (spend(mid, nullptr) > bits ? lo : hi) = mid;
    }
    double total = 0;
    spend(std::sqrt(lo * hi), &total);
    return total;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::printf("threads: %u\n", std::thread::hardware_concurrency());
    const int w = 4000, h = 3000;
    const std::vector<std::uint8_t> picture = zefbench::photoLike(w, h);
    const protect::SamplePlane plane = protect::DensePlane(picture.data(), SampleType::U8, w, h, 3);

    const double before = peakMegabytes();
    {
        protect::CostOptions options;
        options.threads = 1;
        const protect::CostMap map = protect::HillCosts(plane, options);
        std::printf("HILL 12 MP x 3: peak memory +%.0f MB over the picture (map %.0f MB)\n",
                    peakMegabytes() - before, static_cast<double>(map.size()) * 2 / 1e6);
    }
    paired("HILL costs, 12 MP x 3", rounds, [&](unsigned threads) {
        protect::CostOptions options;
        options.threads = threads;
        protect::HillCosts(plane, options);
    });
    std::printf("HILL with all threads: peak memory +%.0f MB over the picture\n",
                peakMegabytes() - before);
    paired("JPEG trace, 12 MP", rounds, [&](unsigned threads) {
        protect::FindJpegTrace(plane, protect::ColourOrder::Rgb, threads);
    });

    const std::int64_t frames = 10LL * 60 * 44100;
    std::vector<std::int16_t> sound(static_cast<std::size_t>(frames * 2));
    std::mt19937 random(2);
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            sound[static_cast<std::size_t>(f * 2 + c)] = static_cast<std::int16_t>(
                6000 * std::sin(static_cast<double>(f) * (0.03 + 0.01 * c)) +
                static_cast<int>(random() % 64));
    const protect::SamplePlane track =
        protect::SoundPlane(sound.data(), SampleType::S16LE, frames, 2);
    paired("sound costs, 10 min stereo", rounds, [&](unsigned threads) {
        protect::CostOptions options;
        options.min = -32768;
        options.max = 32767;
        options.threads = threads;
        protect::SoundCosts(track, options);
    });

    // On a 2-megapixel crop, so that the float costs and the simulation stay small.
    const protect::SamplePlane crop =
        protect::DensePlane(picture.data(), SampleType::U8, w, 500, 3);
    const std::vector<float> exact = protect::HillCostsFloat(crop);
    std::vector<float> rounded(exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i)
        rounded[i] = exact[i] >= protect::WetCost
                         ? exact[i]
                         : protect::CostMap::Decode(protect::CostMap::Encode(exact[i]));
    for (const double rate : {0.1, 0.2, 0.4}) {
        const double bits = rate * static_cast<double>(exact.size());
        const double floats = distortion(exact, exact, bits);
        const double codes = distortion(rounded, exact, bits);
        std::printf("two-byte costs at %.1f bit per sample: expected distortion %+.4f %%\n", rate,
                    100 * (codes / floats - 1));
    }
    return 0;
}
