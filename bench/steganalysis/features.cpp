// Steganalysis features of greyscale pictures, one row of float32 per picture, for the detector
// that measures how detectable a hiding is (see README.md beside this file).
//
//   zef-stegana-features SET OUT LIST [THREADS]
//
// SET is "spam" (second-order SPAM, 686 features) or "srm" (a subset of the spatial rich model,
// see richFeatures). LIST holds one PNG path a line; row k of OUT belongs to line k. The number of
// features is printed on the standard output, so that the reader can shape the rows.

#include "FeatureRows.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> samples;
    int at(int y, int x) const { return samples[static_cast<std::size_t>(y) * width + x]; }
};

Picture readPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(path + ": " + image.message);
    image.format = PNG_FORMAT_GRAY;
    Picture picture;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.samples.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.samples.data(), 0, nullptr))
        throw std::runtime_error(path + ": " + image.message);
    return picture;
}

// ---- Second-order SPAM (Pevný, Bas, Fridrich 2010), T = 3 ----

constexpr int spamT = 3;
constexpr int spamK = 2 * spamT + 1;
constexpr int spamCells = spamK * spamK * spamK;

int truncated(int value, int t)
{
    return std::clamp(value, -t, t) + t;
}

// The transition probabilities of the differences along one direction: the chance of the third
// difference given the two before it, where differences are taken between neighbours d apart.
void spamDirection(const Picture& p, int dy, int dx, std::vector<double>& out)
{
    std::vector<double> triples(spamCells, 0.0);
    std::vector<double> pairs(spamK * spamK, 0.0);
    for (int y = 0; y < p.height; ++y) {
        if (y + 3 * dy < 0 || y + 3 * dy >= p.height)
            continue;
        for (int x = 0; x < p.width; ++x) {
            if (x + 3 * dx < 0 || x + 3 * dx >= p.width)
                continue;
            const int a = p.at(y, x), b = p.at(y + dy, x + dx);
            const int c = p.at(y + 2 * dy, x + 2 * dx), d = p.at(y + 3 * dy, x + 3 * dx);
            const int d0 = truncated(a - b, spamT), d1 = truncated(b - c, spamT);
            const int d2 = truncated(c - d, spamT);
            triples[(d0 * spamK + d1) * spamK + d2] += 1;
            pairs[d0 * spamK + d1] += 1;
        }
    }
    for (int i = 0; i < spamCells; ++i) {
        const double given = pairs[i / spamK];
        out[i] += given > 0 ? triples[i] / given / 4 : 0;
    }
}

std::vector<float> spamFeatures(const Picture& p)
{
    // Straight directions are averaged into the first half, diagonal ones into the second.
    static const int straight[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    static const int diagonal[4][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
    std::vector<double> first(spamCells, 0.0), second(spamCells, 0.0);
    for (const auto& d : straight)
        spamDirection(p, d[0], d[1], first);
    for (const auto& d : diagonal)
        spamDirection(p, d[0], d[1], second);
    std::vector<float> features;
    features.reserve(2 * spamCells);
    for (double v : first)
        features.push_back(static_cast<float>(v));
    for (double v : second)
        features.push_back(static_cast<float>(v));
    return features;
}

// ---- A subset of the spatial rich model (Fridrich, Kodovský 2012) ----
//
// Residuals of five kinds (first, second and third order along the rows and columns, the 3×3 and
// 5×5 square kernels) are quantised with step q, truncated to [-2, 2] and described by the
// co-occurrences of four neighbouring values along the rows and along the columns, folded by the
// symmetries of sign and of direction as the rich model folds them. Directional residuals also
// give a "min/max" pair: the smallest and largest of the residuals in several directions, whose
// co-occurrences are folded together (min of t with max of −t). Each kind is taken at two steps.

constexpr int richT = 2;
constexpr int richK = 2 * richT + 1;
constexpr int richCells = richK * richK * richK * richK;

// A residual plane with a border that no kernel reaches; cells outside are never counted.
struct Residual {
    int width = 0, height = 0, border = 0;
    std::vector<int> values;
    int at(int y, int x) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

using Kernel = std::vector<std::vector<int>>;  // square, odd size, centred on the sample

Residual convolve(const Picture& p, const Kernel& k)
{
    const int r = static_cast<int>(k.size()) / 2;
    Residual out{p.width, p.height, r, std::vector<int>(p.samples.size(), 0)};
    for (int y = r; y < p.height - r; ++y)
        for (int x = r; x < p.width - r; ++x) {
            int sum = 0;
            for (int i = -r; i <= r; ++i)
                for (int j = -r; j <= r; ++j)
                    sum += k[i + r][j + r] * p.at(y + i, x + j);
            out.values[static_cast<std::size_t>(y) * p.width + x] = sum;
        }
    return out;
}

Residual combine(const std::vector<Residual>& parts, bool takeMax)
{
    Residual out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        for (std::size_t c = 0; c < out.values.size(); ++c)
            out.values[c] = takeMax ? std::max(out.values[c], parts[i].values[c])
                                    : std::min(out.values[c], parts[i].values[c]);
    return out;
}

int quantised(int value, double step)
{
    const double q = std::nearbyint(value / step);
    return static_cast<int>(std::clamp(q, -double(richT), double(richT))) + richT;
}

// Normalised counts of four consecutive quantised values along the rows and the columns.
std::vector<double> cooccurrence(const Residual& r, double step)
{
    std::vector<double> counts(richCells, 0.0);
    double total = 0;
    const int lo = r.border, hiY = r.height - r.border, hiX = r.width - r.border;
    for (int y = lo; y < hiY; ++y)
        for (int x = lo; x < hiX; ++x) {
            for (int dir = 0; dir < 2; ++dir) {
                const int dy = dir, dx = 1 - dir;
                if (y + 3 * dy >= hiY || x + 3 * dx >= hiX)
                    continue;
                int cell = 0;
                for (int k = 0; k < 4; ++k)
                    cell = cell * richK + quantised(r.at(y + k * dy, x + k * dx), step);
                counts[cell] += 1;
                total += 1;
            }
        }
    for (double& c : counts)
        c = total > 0 ? c / total : 0;
    return counts;
}

int negated(int cell)
{
    int out = 0;
    for (int k = 0, c = cell, scale = 1; k < 4; ++k, c /= richK, scale *= richK)
        out += (2 * richT - c % richK) * scale;
    return out;
}

int reversed(int cell)
{
    int out = 0;
    for (int k = 0, c = cell; k < 4; ++k, c /= richK)
        out = out * richK + c % richK;
    return out;
}

// Bin of every cell once folded: the smallest cell of its class names the bin.
std::vector<int> foldedBins(bool bySign, int& binCount)
{
    std::vector<int> representative(richCells);
    for (int c = 0; c < richCells; ++c) {
        int least = std::min(c, reversed(c));
        if (bySign)
            least = std::min({least, negated(c), reversed(negated(c))});
        representative[c] = least;
    }
    std::vector<int> bin(richCells, -1), binOf(richCells, -1);
    binCount = 0;
    for (int c = 0; c < richCells; ++c) {
        if (binOf[representative[c]] < 0)
            binOf[representative[c]] = binCount++;
        bin[c] = binOf[representative[c]];
    }
    return bin;
}

void appendFolded(const std::vector<double>& counts, const std::vector<int>& bin, int binCount,
                  std::vector<float>& out)
{
    std::vector<double> folded(binCount, 0.0);
    for (int c = 0; c < richCells; ++c)
        folded[bin[c]] += counts[c];
    for (double v : folded)
        out.push_back(static_cast<float>(v));
}

struct RichKind {
    std::vector<Kernel> directions;  // one kernel, or the same residual in several directions
    double step;                     // the kernel's own scale; each kind is taken at 1× and 2×
};

Kernel rotated(const Kernel& k)
{
    const std::size_t n = k.size();
    Kernel out(n, std::vector<int>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            out[j][n - 1 - i] = k[i][j];
    return out;
}

std::vector<Kernel> fourWays(const Kernel& k)
{
    std::vector<Kernel> out{k};
    for (int i = 0; i < 3; ++i)
        out.push_back(rotated(out.back()));
    return out;
}

const std::vector<RichKind>& richKinds()
{
    static const Kernel first = {{0, 0, 0}, {0, -1, 1}, {0, 0, 0}};
    static const Kernel second = {{0, 0, 0}, {1, -2, 1}, {0, 0, 0}};
    static const Kernel third = {
        {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, -1, 3, -3, 1}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    static const Kernel square3 = {{-1, 2, -1}, {2, -4, 2}, {-1, 2, -1}};
    static const Kernel square5 = {{-1, 2, -2, 2, -1},
                                   {2, -6, 8, -6, 2},
                                   {-2, 8, -12, 8, -2},
                                   {2, -6, 8, -6, 2},
                                   {-1, 2, -2, 2, -1}};
    static const std::vector<RichKind> kinds = {
        {fourWays(first), 1}, {{second, rotated(second)}, 2}, {fourWays(third), 3}, {{square3}, 4},
        {{square5}, 12},
    };
    return kinds;
}

std::vector<float> richFeatures(const Picture& p)
{
    static int spamBins = 0, minmaxBins = 0;
    static const std::vector<int> spamBin = foldedBins(true, spamBins);
    static const std::vector<int> minmaxBin = foldedBins(false, minmaxBins);
    std::vector<float> out;
    for (const RichKind& kind : richKinds()) {
        std::vector<Residual> parts;
        for (const Kernel& k : kind.directions)
            parts.push_back(convolve(p, k));
        // Directions of one residual are alike to a detector: their co-occurrences are summed.
        for (double scale : {1.0, 2.0}) {
            const double step = kind.step * scale;
            std::vector<double> spam(richCells, 0.0);
            for (const Residual& r : parts) {
                const std::vector<double> c = cooccurrence(r, step);
                for (int i = 0; i < richCells; ++i)
                    spam[i] += c[i] / static_cast<double>(parts.size());
            }
            appendFolded(spam, spamBin, spamBins, out);
            if (parts.size() < 2)
                continue;
            const std::vector<double> low = cooccurrence(combine(parts, false), step);
            const std::vector<double> high = cooccurrence(combine(parts, true), step);
            std::vector<double> minmax(richCells);
            for (int i = 0; i < richCells; ++i)
                minmax[i] = (low[i] + high[negated(i)]) / 2;
            appendFolded(minmax, minmaxBin, minmaxBins, out);
        }
    }
    return out;
}

// ---- Driver ----

using Extractor = std::vector<float> (*)(const Picture&);

Extractor extractorOf(const std::string& set)
{
    if (set == "spam")
        return spamFeatures;
    if (set == "srm")
        return richFeatures;
    throw std::runtime_error("unknown feature set " + set + " (spam, srm)");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5) {
        std::cerr << "usage: " << argv[0] << " spam|srm OUT LIST [THREADS]\n";
        return 2;
    }
    try {
        const Extractor extract = extractorOf(argv[1]);
        const std::vector<std::string> files = stegana::ReadList(argv[3]);
        const unsigned threads = argc == 5 ? static_cast<unsigned>(std::stoul(argv[4])) : 1;
        // The width comes from a picture of the set itself, so that every row is checked against
        // it.
        const std::size_t width = extract(Picture{8, 8, std::vector<std::uint8_t>(64, 0)}).size();
        stegana::WriteFeatureRows(files, width, threads, argv[2],
                                  [&](const std::string& file) { return extract(readPng(file)); });
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
