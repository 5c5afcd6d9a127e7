// Searches the submatrix table of the syndrome-trellis codes once; its output is checked in as
// src/protect/StcTable.inc and never made again, since hidden files depend on it:
//
//   zef-stc-table OUT.inc
//
// For every height h (7..12) and width w (1..64) it tries the generator's candidates 1..64 on
// one binary problem with every cost 1 (a random cover and message, the same for all of them),
// takes the four with the fewest changes on to a problem eight times larger, and keeps the one
// with the fewest there (the lower number on a tie). Random submatrices differ badly: the
// spread of the embedding efficiency (message bits per change) over the 64 is printed beside
// the bound α / H2^-1(α), α = 1/w.

#include "protect/StcTrellis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace protect::stc;

constexpr std::uint64_t Candidates = 64;
constexpr std::uint64_t Finalists = 4;
constexpr std::uint64_t FirstMessage = 2048;
constexpr std::uint64_t FinalMessage = 8 * FirstMessage;

struct Problem {
    std::vector<std::uint8_t> cover, message;
    std::vector<float> costs;
    std::uint64_t m = 0;
};

Problem ProblemOf(int h, std::uint64_t w, std::uint64_t m, std::uint64_t round)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(h) * 1000003 + w * 101 + round);
    Problem p;
    p.m = m;
    p.cover.resize(w * m);
    for (std::uint8_t& bit : p.cover)
        bit = static_cast<std::uint8_t>(random() & 1);
    p.message.resize((m + 7) / 8);
    for (std::uint8_t& byte : p.message)
        byte = static_cast<std::uint8_t>(random());
    p.costs.assign(p.cover.size(), 1.0f);
    return p;
}

std::uint64_t Changes(detail::Trellis& trellis, const Problem& p, int h,
                      const std::vector<std::uint16_t>& columns)
{
    std::vector<std::uint8_t> bits = p.cover;
    const detail::Code code(bits.size(), p.m, h, columns);
    return trellis.Embed(code, bits, p.costs, Bits(p.message, p.m), Kernel::Auto).changes;
}

double Bound(double alpha)
{
    // H2^-1(α) by bisection on [0, 1/2].
    double lo = 0, hi = 0.5;
    for (int i = 0; i < 100; ++i) {
        const double p = 0.5 * (lo + hi);
        const double entropy = -p * std::log2(p) - (1 - p) * std::log2(1 - p);
        (entropy < alpha ? lo : hi) = p;
    }
    return alpha / lo;
}

struct Choice {
    std::vector<std::uint16_t> columns;
    double worst = 0, best = 0, chosen = 0;
};

Choice Search(int h, std::uint64_t w)
{
    detail::Trellis trellis;
    const Problem first = ProblemOf(h, w, FirstMessage, 1);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> tried;  // changes, candidate
    for (std::uint64_t seed = 1; seed <= Candidates; ++seed)
        tried.emplace_back(Changes(trellis, first, h, detail::Candidate(h, w, seed)), seed);
    std::sort(tried.begin(), tried.end());
    Choice choice;
    choice.best = static_cast<double>(FirstMessage) / static_cast<double>(tried.front().first);
    choice.worst = static_cast<double>(FirstMessage) / static_cast<double>(tried.back().first);
    const Problem final = ProblemOf(h, w, FinalMessage, 2);
    std::uint64_t fewest = ~std::uint64_t{0};
    for (std::uint64_t k = 0; k < Finalists; ++k) {
        std::vector<std::uint16_t> columns = detail::Candidate(h, w, tried[k].second);
        const std::uint64_t changes = Changes(trellis, final, h, columns);
        if (changes < fewest) {
            fewest = changes;
            choice.columns = std::move(columns);
        }
    }
    choice.chosen = static_cast<double>(FinalMessage) / static_cast<double>(fewest);
    return choice;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.inc\n", argv[0]);
        return 2;
    }
    const int heights = MaxHeight - MinHeight + 1;
    std::vector<Choice> choices(heights * TableWidth);
    std::atomic<std::size_t> next{0};
    std::mutex printLock;
    const auto work = [&] {
        for (std::size_t i; (i = next++) < choices.size();) {
            // The widest and tallest first, so that the threads end together.
            const std::size_t k = choices.size() - 1 - i;
            const int h = MinHeight + static_cast<int>(k / TableWidth);
            const std::uint64_t w = k % TableWidth + 1;
            choices[k] = Search(h, w);
            const std::lock_guard lock(printLock);
            std::printf("h=%2d w=%2llu  efficiency %.3f (the 64: %.3f to %.3f), bound %.3f\n", h,
                        static_cast<unsigned long long>(w), choices[k].chosen, choices[k].worst,
                        choices[k].best, Bound(1.0 / static_cast<double>(w)));
            std::fflush(stdout);
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);
    for (std::thread& thread : pool)
        thread.join();

    FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made once by bench/stc_table.cpp; hidden files depend on every value.\n");
    for (std::size_t k = 0; k < choices.size(); ++k) {
        std::fprintf(out, "// h = %d, w = %llu\n", MinHeight + static_cast<int>(k / TableWidth),
                     static_cast<unsigned long long>(k % TableWidth + 1));
        for (std::size_t c = 0; c < choices[k].columns.size(); ++c) {
            if (c > 0)
                std::fputs(c % 12 == 0 ? "\n" : " ", out);
            std::fprintf(out, "0x%03x,", choices[k].columns[c]);
        }
        std::fprintf(out, "\n");
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
