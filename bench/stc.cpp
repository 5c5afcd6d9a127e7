// The syndrome-trellis codes' speed and coding loss (run by hand, in a Release build, e.g. the
// one make bench configures: cmake --build build-bench --target zef-bench-stc):
//
//   zef-bench-stc [--elements N] [--rounds R] [--only binary|ternary|extract|default]
//
// N elements (default 36,000,000: a 12-megapixel RGB picture) with pseudo-random values and
// costs made from the element's number as they are asked for, so that the process holds nothing
// but what the codes themselves keep (its peak memory, printed at the end, is theirs). Each round
// runs the cases that are compared next to each other, so that a ratio is taken between runs
// that saw the same load: the portable inner loop against AVX2 on one thread, and one thread
// against every processor. The ratios printed are the medians over the rounds, with their
// spread.
//
// Binary rows: a message of α·N bits, every flip priced uniformly on (0, 1]. Ternary rows: the
// two-layer ±1 coding of α·N bits, costs uniform on (0, 1] (the same for +1 and −1) or all 1;
// its coding loss is the cost of the changes over the ideal embedding's expected cost at the
// same payload, less one. "budget" threads: as many chunks in flight as the default memory
// budget allows; "all": one per processor, the budget lifted. "default" (only when asked for) is
// one ternary hiding with the default options, for its peak memory alone.

#include "protect/Stc.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace protect::stc;

std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

float UniformCost(std::uint64_t i)
{
    return static_cast<float>((Mix(i) >> 40) + 1) / static_cast<float>(1 << 24);
}

double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::uint8_t> Message(std::uint64_t bits)
{
    std::vector<std::uint8_t> message(bits / 8);
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<std::uint8_t>(Mix(i ^ 0xABCDEF));
    return message;
}

// ---------------------------------------------------------------------------------------------

struct Sample {
    std::vector<double> values;
    double Median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    std::string Spread() const
    {
        if (values.size() < 2)
            return "";
        char text[64];
        std::snprintf(text, sizeof text, " (%.2f-%.2f)",
                      *std::min_element(values.begin(), values.end()),
                      *std::max_element(values.begin(), values.end()));
        return text;
    }
};

unsigned Processors()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

Options OptionsOf(Kernel kernel, const std::string& threads)
{
    Options options;
    options.kernel = kernel;
    if (threads == "1") {
        options.threads = 1;
    } else if (threads == "all") {
        options.threads = static_cast<int>(Processors());
        options.memory = ~std::uint64_t{0};
    }
    return options;
}

std::string Workers(std::uint64_t n, int h, const std::string& threads, bool ternary)
{
    const std::uint64_t chunks = ChunkCount(n, h);
    const std::uint64_t largest = (n + chunks - 1) / chunks;
    const std::uint64_t perChunk = (largest << (h - 3)) + (ternary ? 9 : 5) * largest;
    std::uint64_t workers = 1;
    if (threads == "budget")
        workers = std::min<std::uint64_t>({Processors(), chunks, Options{}.memory / perChunk});
    else if (threads == "all")
        workers = std::min<std::uint64_t>(Processors(), chunks);
    return std::to_string(std::max<std::uint64_t>(workers, 1)) + " of " + std::to_string(chunks);
}

// ---------------------------------------------------------------------------------------------

double RunBinary(std::uint64_t n, double alpha, int h, const Options& options)
{
    BinaryElements elements{
        n, [](std::uint64_t begin, std::size_t count, std::uint8_t* bits, float* costs) {
            for (std::size_t i = 0; i < count; ++i) {
                bits[i] = static_cast<std::uint8_t>(Mix(begin + i) & 1);
                costs[i] = UniformCost(begin + i);
            }
        }};
    const std::vector<std::uint8_t> message =
        Message(static_cast<std::uint64_t>(alpha * static_cast<double>(n)));
    return Seconds([&] {
        EmbedBinary(
            elements, Bits(message), h, [](std::uint64_t, std::span<const std::uint8_t>) {},
            options);
    });
}

void Binary(std::uint64_t n, int rounds)
{
    std::printf("\nBinary embedding, %llu elements (M el/s: millions of elements a second)\n",
                static_cast<unsigned long long>(n));
    for (double alpha : {0.25, 0.1})
        for (int h : {7, 10}) {
            Sample portable, avx2, budget, all, kernelRatio, threadRatio;
            for (int round = 0; round < rounds; ++round) {
                portable.values.push_back(RunBinary(n, alpha, h, OptionsOf(Kernel::Portable, "1")));
                avx2.values.push_back(RunBinary(n, alpha, h, OptionsOf(Kernel::Avx2, "1")));
                budget.values.push_back(RunBinary(n, alpha, h, OptionsOf(Kernel::Avx2, "budget")));
                all.values.push_back(RunBinary(n, alpha, h, OptionsOf(Kernel::Avx2, "all")));
                kernelRatio.values.push_back(portable.values.back() / avx2.values.back());
                threadRatio.values.push_back(avx2.values.back() / all.values.back());
            }
            const auto row = [&](const char* what, const Sample& s, const std::string& extra) {
                std::printf("  a=%.2f h=%2d %-34s %8.2f s %7.2f M el/s%s\n", alpha, h, what,
                            s.Median(), static_cast<double>(n) / s.Median() / 1e6, extra.c_str());
            };
            row("portable, 1 thread", portable, "");
            row("AVX2, 1 thread", avx2,
                "   portable/AVX2 " + std::to_string(kernelRatio.Median()).substr(0, 4) +
                    kernelRatio.Spread());
            row(("AVX2, budget: " + Workers(n, h, "budget", false) + " chunks").c_str(), budget,
                "");
            row(("AVX2, all: " + Workers(n, h, "all", false) + " chunks").c_str(), all,
                "   1 thread/all " + std::to_string(threadRatio.Median()).substr(0, 4) +
                    threadRatio.Spread());
            std::fflush(stdout);
        }
}

// ---------------------------------------------------------------------------------------------

struct TernaryRun {
    double seconds = 0, lambdaSeconds = 0, cost = 0;
    TernaryResult result;
};

TernaryElements TernaryCover(std::uint64_t n, bool constant)
{
    const auto fill = [constant](std::uint64_t begin, std::size_t count, std::int32_t* values,
                                 float* plus, float* minus) {
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = static_cast<std::int32_t>(Mix(begin + i) & 255);
            plus[i] = minus[i] = constant ? 1.0f : UniformCost(begin + i);
        }
    };
    return {n, fill, {}};
}

TernaryRun RunTernary(std::uint64_t n, double alpha, int h, bool constant, const Options& options)
{
    const TernaryElements elements = TernaryCover(n, constant);
    const std::vector<std::uint8_t> message =
        Message(static_cast<std::uint64_t>(alpha * static_cast<double>(n)));
    TernaryRun run;
    std::atomic<double> cost{0};
    const TernaryScatter scatter = [&](std::uint64_t begin, std::span<const std::int8_t> moves) {
        std::vector<std::int32_t> x(moves.size());
        std::vector<float> plus(moves.size()), minus(moves.size());
        elements.gather(begin, moves.size(), x.data(), plus.data(), minus.data());
        double part = 0;
        for (std::size_t i = 0; i < moves.size(); ++i)
            part += moves[i] > 0 ? plus[i] : moves[i] < 0 ? minus[i] : 0;
        cost.fetch_add(part);
    };
    run.lambdaSeconds =
        Seconds([&] { FindLambda(elements, static_cast<double>(8 * message.size()), options); });
    run.seconds =
        Seconds([&] { run.result = EmbedTernary(elements, message, h, scatter, options); });
    run.cost = cost.load();
    return run;
}

void Ternary(std::uint64_t n, int rounds)
{
    std::printf("\nTernary (±1, two layers) embedding, %llu elements, AVX2; loss: cost over the "
                "ideal embedding's, less 1\n",
                static_cast<unsigned long long>(n));
    for (double alpha : {0.25, 0.1})
        for (int h : {7, 10}) {
            Sample one, all, ratio;
            TernaryRun last;
            for (int round = 0; round < rounds; ++round) {
                last = RunTernary(n, alpha, h, false, OptionsOf(Kernel::Avx2, "1"));
                one.values.push_back(last.seconds);
                all.values.push_back(
                    RunTernary(n, alpha, h, false, OptionsOf(Kernel::Avx2, "all")).seconds);
                ratio.values.push_back(one.values.back() / all.values.back());
            }
            const TernaryRun flat = RunTernary(n, alpha, h, true, OptionsOf(Kernel::Avx2, "all"));
            std::printf("  a=%.2f h=%2d  1 thread %6.2f s (λ search %.2f s, %d passes), all %6.2f s"
                        "  1 thread/all %.2f%s\n",
                        alpha, h, one.Median(), last.lambdaSeconds, last.result.passes,
                        all.Median(), ratio.Median(), ratio.Spread().c_str());
            std::printf("               loss: uniform costs %.1f %%, constant costs %.1f %% "
                        "(changes per message bit %.4f, ideal %.4f); m1/m %.3f\n",
                        100 * (last.cost / last.result.bound - 1),
                        100 * (flat.cost / flat.result.bound - 1),
                        static_cast<double>(flat.result.changes) / (alpha * static_cast<double>(n)),
                        flat.result.bound / (alpha * static_cast<double>(n)),
                        static_cast<double>(last.result.m1) / (alpha * static_cast<double>(n)));
            std::fflush(stdout);
        }
}

// One hiding as the format makes it: default options, the height HeightFor gives. Run alone, its
// peak memory is what the codes take at that size.
void Default(std::uint64_t n)
{
    const int h = HeightFor(n);
    const TernaryRun run = RunTernary(n, 0.25, h, false, Options{});
    std::printf("\nTernary embedding with the default options, %llu elements, a=0.25, h=%d: "
                "%.2f s (λ search %.2f s), %s chunks in flight\n",
                static_cast<unsigned long long>(n), h, run.seconds, run.lambdaSeconds,
                Workers(n, h, "budget", true).c_str());
}

void Extract(std::uint64_t n, int rounds)
{
    std::printf("\nTernary extraction, %llu elements\n", static_cast<unsigned long long>(n));
    const Gather<std::int32_t> gather = [](std::uint64_t begin, std::size_t count,
                                           std::int32_t* values) {
        for (std::size_t i = 0; i < count; ++i)
            values[i] = static_cast<std::int32_t>(Mix(begin + i) & 255);
    };
    const std::uint64_t m = n / 4 / 8 * 8;
    for (int h : {7, 10}) {
        Sample one, all;
        for (int round = 0; round < rounds; ++round) {
            one.values.push_back(Seconds(
                [&] { ExtractTernary(n, gather, m, m / 4, h, OptionsOf(Kernel::Auto, "1")); }));
            all.values.push_back(Seconds(
                [&] { ExtractTernary(n, gather, m, m / 4, h, OptionsOf(Kernel::Auto, "all")); }));
        }
        std::printf("  a=0.25 h=%2d  1 thread %.3f s, all %.3f s\n", h, one.Median(), all.Median());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t n = 36'000'000;
    int rounds = 1;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--elements") == 0)
            n = std::stoull(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::stoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    if (!HasAvx2()) {
        std::fprintf(stderr, "this processor has no AVX2: only the portable loop can run\n");
        return 1;
    }
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%u processors, load %.1f before\n", Processors(), load[0]);
    if (only.empty() || only == "binary")
        Binary(n, rounds);
    if (only.empty() || only == "ternary")
        Ternary(n, rounds);
    if (only.empty() || only == "extract")
        Extract(n, rounds);
    if (only == "default")
        Default(n);
    getloadavg(load, 3);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nload %.1f after; peak memory %ld MB\n", load[0], usage.ru_maxrss / 1024);
}
