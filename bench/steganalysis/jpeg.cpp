// The JPEG side of the steganalysis bench: calibrated features of a JPEG's luminance
// coefficients, the count of its non-zero AC coefficients (the unit of a JPEG payload), and
// simulated optimal ±1 embedding into those coefficients with uniform or UERD costs.
//
//   zef-stegana-jpeg features OUT LIST [THREADS]    rows of float32, as zef-stegana-features
//   zef-stegana-jpeg nzac FILE                      non-zero AC coefficients of Y
//   zef-stegana-jpeg simulate uniform|uerd IN OUT BITS SEED
//
// The features (1064) are a histogram and co-occurrence set in the manner of the calibrated
// feature sets of the literature: the global AC histogram, the histograms of the nine lowest AC
// modes, intra- and inter-block co-occurrences of the signed coefficients, and the Markov
// features of the magnitude differences (Shi, Chen, Chen 2006); all of it once for the picture
// and once for its calibrated reference (decoded, cropped by 4 rows and 4 columns, quantised
// again with the same table), side by side, so the classifier sees both (Cartesian calibration,
// Kodovský and Fridrich 2009).

#include "FeatureRows.h"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Quantised luminance coefficients laid out as a plane: block (by, bx) mode (u, v) is at
// row 8 by + u, column 8 bx + v.
struct Plane {
    int blocksWide = 0, blocksHigh = 0;
    std::vector<int> c;
    // Index k is mode (k / 8, k % 8). Dequantising costs and calibration read this, while the
    // feature functions use only c, so featureCount can leave it empty.
    std::vector<int> quant;  // 64 steps in natural order
    int width() const { return 8 * blocksWide; }
    int& at(int y, int x) { return c[static_cast<std::size_t>(y) * width() + x]; }
    int at(int y, int x) const { return c[static_cast<std::size_t>(y) * width() + x]; }
};

// base has to stay the first member: libjpeg hands back a pointer to it, and onError casts that
// pointer to the whole structure.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted into the ErrorManager
// first, so it is still there after the jump, when the function that called setjmp turns it into
// an exception.
void onError(j_common_ptr info)
{
    auto* e = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

// Owns the open file and the decompressor, and releases both when the scope ends, also when an
// exception leaves it. info.err points into the same object, so a Reader must stay where it was
// built.
struct Reader {
    jpeg_decompress_struct info{};
    ErrorManager error{};
    FILE* file = nullptr;
    explicit Reader(const std::string& path)
    {
        file = std::fopen(path.c_str(), "rb");
        // Throwing from here skips the destructor, which is right because neither a file nor a
        // decompressor exists yet.
        if (!file)
            throw std::runtime_error(path + ": cannot be opened");
        // The error manager must be attached before jpeg_create_decompress, which can already
        // report through it. jpeg_std_error fills in every default handler, so error_exit is
        // replaced after it.
        info.err = jpeg_std_error(&error.base);
        error.base.error_exit = onError;
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
    }
    ~Reader()
    {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
    }
};

// Copies component 0 out of the coefficient arrays of jpeg_read_coefficients. Those arrays belong
// to info, so this must run before jpeg_finish_decompress releases them; the returned Plane no
// longer depends on them.
Plane planeOf(jpeg_decompress_struct& info, jvirt_barray_ptr* arrays)
{
    jpeg_component_info& y = info.comp_info[0];
    Plane p;
    p.blocksWide = static_cast<int>(y.width_in_blocks);
    p.blocksHigh = static_cast<int>(y.height_in_blocks);
    p.c.assign(static_cast<std::size_t>(p.blocksWide) * p.blocksHigh * 64, 0);
    for (int k = 0; k < 64; ++k)
        p.quant.push_back(y.quant_table->quantval[k]);
    for (int by = 0; by < p.blocksHigh; ++by) {
        // The row pointer holds only until the next access to the array, so each block row is
        // fetched and copied in turn. FALSE asks for reading only.
        JBLOCKARRAY row =
            (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[0],
                                            static_cast<JDIMENSION>(by), 1, FALSE);
        // libjpeg keeps a block in natural order, not zigzag, so k = 10 lands in row 1, column 2
        // of its block.
        for (int bx = 0; bx < p.blocksWide; ++bx)
            for (int k = 0; k < 64; ++k)
                p.at(8 * by + k / 8, 8 * bx + k % 8) = row[0][bx][k];
    }
    return p;
}

Plane readPlane(const std::string& path)
{
    Reader r(path);
    // setjmp gives 0 when first called and 1 when onError jumps back here, so every libjpeg call
    // that can fail has to come after it. The exception then lets the Reader clean up.
    if (setjmp(r.error.jump))
        throw std::runtime_error(path + ": " + r.error.message);
    jpeg_read_header(&r.info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&r.info);
    Plane p = planeOf(r.info, arrays);
    jpeg_finish_decompress(&r.info);
    return p;
}

struct Grey {
    int width = 0, height = 0;
    std::vector<std::uint8_t> samples;
};

Grey decode(const std::string& path)
{
    Reader r(path);
    if (setjmp(r.error.jump))
        throw std::runtime_error(path + ": " + r.error.message);
    jpeg_read_header(&r.info, TRUE);
    // Output settings count only between jpeg_read_header, which sets the defaults, and
    // jpeg_start_decompress. Asking for grey yields the luminance of a colour JPEG, one byte a
    // pixel, which the buffer size relies on.
    r.info.out_color_space = JCS_GRAYSCALE;
    r.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&r.info);
    Grey g{static_cast<int>(r.info.output_width), static_cast<int>(r.info.output_height), {}};
    g.samples.resize(static_cast<std::size_t>(g.width) * g.height);
    // jpeg_read_scanlines advances output_scanline itself, which both moves the row pointer and
    // ends the loop.
    while (r.info.output_scanline < r.info.output_height) {
        JSAMPROW row =
            g.samples.data() + static_cast<std::size_t>(r.info.output_scanline) * g.width;
        jpeg_read_scanlines(&r.info, &row, 1);
    }
    jpeg_finish_decompress(&r.info);
    return g;
}

// The reference: the decoded picture without its first 4 rows and columns, cut into blocks
// again and quantised with the picture's own table, as a JPEG encoder would.
Plane calibrated(const Grey& g, const std::vector<int>& quant)
{
    // Orthonormal 8-point DCT, frequency u in row u. The factors sqrt(1/8) and 1/2 give each row
    // unit length, which matches JPEG's scale: a flat block of samples 138 gets DC (138 - 128) * 8
    // = 80. It is built once and then shared by the extraction threads.
    static const std::vector<double> basis = [] {
        std::vector<double> b(64);
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x)
                b[u * 8 + x] =
                    (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
        return b;
    }();
    Plane p;
    // Only whole blocks are kept: a width of 24 leaves 20 columns after the crop, hence 2 blocks,
    // and the last 4 columns are dropped.
    p.blocksWide = (g.width - 4) / 8;
    p.blocksHigh = (g.height - 4) / 8;
    p.quant = quant;
    p.c.assign(static_cast<std::size_t>(p.blocksWide) * p.blocksHigh * 64, 0);
    for (int by = 0; by < p.blocksHigh; ++by)
        for (int bx = 0; bx < p.blocksWide; ++bx) {
            // The transform is separable: first each sample row is turned into 8 horizontal
            // frequencies, then each of those columns into 8 vertical ones.
            double rows[64];
            for (int y = 0; y < 8; ++y)
                for (int v = 0; v < 8; ++v) {
                    double s = 0;
                    for (int x = 0; x < 8; ++x)
                        s += basis[v * 8 + x] *
                             (g.samples[static_cast<std::size_t>(4 + 8 * by + y) * g.width + 4 +
                                        8 * bx + x] -
                              128.0);
                    rows[y * 8 + v] = s;
                }
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v) {
                    double s = 0;
                    for (int y = 0; y < 8; ++y)
                        s += basis[u * 8 + y] * rows[y * 8 + v];
                    // lround takes halves away from zero: -24 at step 16 is -1.5 and becomes -2.
                    p.at(8 * by + u, 8 * bx + v) =
                        static_cast<int>(std::lround(s / quant[u * 8 + v]));
                }
        }
    return p;
}

// ---- Features ----

void normalised(std::vector<double>& counts, std::vector<float>& out)
{
    double total = 0;
    for (double c : counts)
        total += c;
    // Without any counts the output is zeros, not a division by zero, and the row keeps its width.
    for (double c : counts)
        out.push_back(static_cast<float>(total > 0 ? c / total : 0));
}

// Maps a value to a bin from 0 to 2t, the two end bins gathering everything beyond. With t = 3,
// the value 2 goes to bin 5 and -7 to bin 0.
int clampedIndex(int value, int t)
{
    return std::clamp(value, -t, t) + t;
}

void histograms(const Plane& p, std::vector<float>& out)
{
    // Row and column frequency of each mode. This order is also the order of the histograms in the
    // feature row.
    static const int lowModes[9][2] = {{0, 1}, {1, 0}, {2, 0}, {1, 1}, {0, 2},
                                       {0, 3}, {1, 2}, {2, 1}, {3, 0}};
    std::vector<double> global(11, 0.0);
    for (int by = 0; by < p.blocksHigh; ++by)
        for (int bx = 0; bx < p.blocksWide; ++bx)
            for (int k = 1; k < 64; ++k)
                global[clampedIndex(p.at(8 * by + k / 8, 8 * bx + k % 8), 5)] += 1;
    normalised(global, out);
    for (const auto& mode : lowModes) {
        std::vector<double> h(11, 0.0);
        for (int by = 0; by < p.blocksHigh; ++by)
            for (int bx = 0; bx < p.blocksWide; ++bx)
                h[clampedIndex(p.at(8 * by + mode[0], 8 * bx + mode[1]), 5)] += 1;
        normalised(h, out);
    }
}

// Signed coefficients in [-3, 3], pairs of neighbouring modes within a block (intra) and of the
// same mode in neighbouring blocks (inter), over the modes u + v <= 5 without DC.
void cooccurrences(const Plane& p, std::vector<float>& out)
{
    // A pair (a, b) counts in cell 7 * bin(a) + bin(b): 2 followed by -1 is 5 * 7 + 2 = 37.
    std::vector<double> intra(49, 0.0), inter(49, 0.0);
    const int rows = 8 * p.blocksHigh, cols = 8 * p.blocksWide;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const int u = y % 8, v = x % 8;
            // The limit holds for the first of a pair only; its partner within the block may have
            // u + v = 6. DC is never a partner either, since partners lie to the right, below, or
            // at the same mode in another block.
            if (u + v == 0 || u + v > 5)
                continue;
            const int a = clampedIndex(p.at(y, x), 3);
            if (v < 7)
                intra[a * 7 + clampedIndex(p.at(y, x + 1), 3)] += 1;
            if (u < 7)
                intra[a * 7 + clampedIndex(p.at(y + 1, x), 3)] += 1;
            if (x + 8 < cols)
                inter[a * 7 + clampedIndex(p.at(y, x + 8), 3)] += 1;
            if (y + 8 < rows)
                inter[a * 7 + clampedIndex(p.at(y + 8, x), 3)] += 1;
        }
    normalised(intra, out);
    normalised(inter, out);
}

// Shi, Chen, Chen: transition probabilities of the differences of coefficient magnitudes
// along four directions of the plane, in [-4, 4].
void markov(const Plane& p, std::vector<float>& out)
{
    // Row and column steps. No row step is negative, so the loop bound on y is enough, but the
    // last direction runs to the left and needs the lower check on columns too.
    static const int directions[4][2] = {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
    const int rows = 8 * p.blocksHigh, cols = 8 * p.blocksWide;
    for (const auto& d : directions) {
        std::vector<double> pairs(81, 0.0), firsts(9, 0.0);
        for (int y = 0; y + 2 * d[0] < rows; ++y)
            for (int x = 0; x < cols; ++x) {
                const int x1 = x + d[1], x2 = x + 2 * d[1];
                if (x1 < 0 || x2 < 0 || x1 >= cols || x2 >= cols)
                    continue;
                const int a = std::abs(p.at(y, x)), b = std::abs(p.at(y + d[0], x1));
                const int c = std::abs(p.at(y + 2 * d[0], x2));
                // Magnitudes 5, 2, 2 give the differences 3 and 0, bins 7 and 4, and so cell 7 * 9
                // + 4 = 67.
                const int first = clampedIndex(a - b, 4), second = clampedIndex(b - c, 4);
                pairs[first * 9 + second] += 1;
                firsts[first] += 1;
            }
        // Each group of 9 cells is divided by how often its first difference occurred, so a group
        // sums to 1, or stays 0 if that difference never came up.
        for (int i = 0; i < 81; ++i)
            out.push_back(static_cast<float>(firsts[i / 9] > 0 ? pairs[i] / firsts[i / 9] : 0));
    }
}

// Gives 110 + 98 + 324 = 532 values, whatever the size of the plane.
std::vector<float> featuresOf(const Plane& p)
{
    std::vector<float> out;
    histograms(p, out);
    cooccurrences(p, out);
    markov(p, out);
    return out;
}

// Reads the file twice, once for its coefficients and once for its pixels. The reference can have
// fewer blocks than the picture; the two halves still compare because the counts are normalised.
std::vector<float> calibratedFeatures(const std::string& path)
{
    const Plane p = readPlane(path);
    std::vector<float> out = featuresOf(p);
    const std::vector<float> reference = featuresOf(calibrated(decode(path), p.quant));
    out.insert(out.end(), reference.begin(), reference.end());
    return out;
}

// Measures the row width by running the real extractor on 2 by 2 blocks of zeros, 4 * 64 = 256
// coefficients. The result, 2 * 532 = 1064, follows any change to the feature functions.
std::size_t featureCount()
{
    Plane empty;
    empty.blocksWide = empty.blocksHigh = 2;
    empty.c.assign(256, 0);
    return 2 * featuresOf(empty).size();
}

int runFeatures(const std::string& outPath, const std::string& listPath, unsigned threads)
{
    const std::vector<std::string> files = stegana::ReadList(listPath);
    const std::size_t width = featureCount();
    stegana::WriteFeatureRows(files, width, threads, outPath, calibratedFeatures);
    return 0;
}

long nonZeroAc(const Plane& p)
{
    long n = 0;
    for (int y = 0; y < 8 * p.blocksHigh; ++y)
        for (int x = 0; x < 8 * p.blocksWide; ++x)
            n += (y % 8 || x % 8) && p.at(y, x) != 0;
    return n;
}

// ---- Simulated embedding ----

constexpr double wet = 1e13;

// UERD (Guo, Ni, Su, Chen, Shi 2015): a mode's step over the energy of its block and a quarter
// of its eight neighbours', so that busy blocks and coarse modes are cheap.
std::vector<double> uerdCosts(const Plane& p)
{
    std::vector<double> energy(static_cast<std::size_t>(p.blocksWide) * p.blocksHigh, 0.0);
    for (int by = 0; by < p.blocksHigh; ++by)
        for (int bx = 0; bx < p.blocksWide; ++bx)
            for (int k = 1; k < 64; ++k)
                energy[by * p.blocksWide + bx] +=
                    std::abs(p.at(8 * by + k / 8, 8 * bx + k % 8) * p.quant[k]);
    // Everything starts as wet, so DC, and every block whose own and surrounding energy is zero,
    // keeps a cost that rules out a change.
    std::vector<double> rho(p.c.size(), wet);
    for (int by = 0; by < p.blocksHigh; ++by)
        for (int bx = 0; bx < p.blocksWide; ++bx) {
            double around = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // At the edge a missing neighbour is replaced by the nearest block inside, so
                    // a corner block counts itself three times among its eight.
                    const int ny = std::clamp(by + dy, 0, p.blocksHigh - 1);
                    const int nx = std::clamp(bx + dx, 0, p.blocksWide - 1);
                    if (dy || dx)
                        around += energy[ny * p.blocksWide + nx];
                }
            // With energy 40 and neighbours summing to 80, d is 60: a mode of step 6 costs 0.1 and
            // one of step 12 costs 0.2.
            const double d = energy[by * p.blocksWide + bx] + around / 4;
            for (int k = 1; k < 64 && d > 0; ++k)
                rho[static_cast<std::size_t>(8 * by + k / 8) * p.width() + 8 * bx + k % 8] =
                    p.quant[k] / d;
        }
    return rho;
}

std::vector<double> uniformCosts(const Plane& p)
{
    std::vector<double> rho(p.c.size(), 1.0);
    for (int y = 0; y < 8 * p.blocksHigh; y += 8)
        for (int x = 0; x < 8 * p.blocksWide; x += 8)
            rho[static_cast<std::size_t>(y) * p.width() + x] = wet;  // DC never moves
    return rho;
}

double entropyBits(const std::vector<double>& plus, const std::vector<double>& minus, double lambda,
                   std::vector<double>* pp = nullptr, std::vector<double>* pm = nullptr)
{
    double bits = 0;
    for (std::size_t i = 0; i < plus.size(); ++i) {
        // Wet is tested explicitly because the search may take lambda down to about 1e-30, where
        // exp(-lambda * 1e13) would be almost 1 and not 0.
        const double ep = plus[i] >= wet ? 0 : std::exp(-lambda * plus[i]);
        const double em = minus[i] >= wet ? 0 : std::exp(-lambda * minus[i]);
        const double z = 1 + ep + em, a = ep / z, b = em / z, c = 1 / z;
        // A zero probability is skipped, since 0 * log2(0) would turn the sum into NaN.
        for (double q : {a, b, c})
            if (q > 0)
                bits -= q * std::log2(q);
        if (pp) {
            (*pp)[i] = a;
            (*pm)[i] = b;
        }
    }
    return bits;
}

int runSimulate(const std::string& costName, const std::string& in, const std::string& outPath,
                double bits, unsigned seed)
{
    Reader r(in);
    if (setjmp(r.error.jump))
        throw std::runtime_error(in + ": " + r.error.message);
    jpeg_read_header(&r.info, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&r.info);
    Plane p = planeOf(r.info, arrays);
    const std::vector<double> rho = costName == "uerd" ? uerdCosts(p) : uniformCosts(p);
    std::vector<double> plus(rho), minus(rho);
    // A coefficient at a limit may still move inwards: 1023 can become 1022 but not 1024.
    for (std::size_t i = 0; i < rho.size(); ++i) {
        if (p.c[i] >= 1023)
            plus[i] = wet;
        if (p.c[i] <= -1023)
            minus[i] = wet;
    }
    // The bracket for lambda: lo should carry at least the wanted bits and hi at most that many.
    // The floor on lo ends its loop when the request exceeds what the coefficients can carry.
    double lo = 1e-3, hi = 1e3;
    while (entropyBits(plus, minus, lo) < bits && lo > 1e-30)
        lo /= 10;
    while (entropyBits(plus, minus, hi) > bits)
        hi *= 10;
    double lambda = std::sqrt(lo * hi);
    for (int i = 0; i < 200; ++i) {
        // The geometric mean halves the bracket in orders of magnitude: 1e-3 and 1e3 give 1. The
        // search ends early within 0.01% of the payload, 1 bit in 10000.
        lambda = std::sqrt(lo * hi);
        const double carried = entropyBits(plus, minus, lambda);
        if (std::abs(carried - bits) <= 1e-4 * bits)
            break;
        (carried > bits ? lo : hi) = lambda;
    }
    std::vector<double> pp(rho.size()), pm(rho.size());
    entropyBits(plus, minus, lambda, &pp, &pm);
    // One number is drawn per coefficient, DC and wet ones included, in block order. The seed
    // reproduces an embedding only as long as that order stays the same.
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(0, 1);
    for (int by = 0; by < p.blocksHigh; ++by) {
        // TRUE announces writing, so that the changes stay in the array that
        // jpeg_write_coefficients reads later.
        JBLOCKARRAY row =
            (*r.info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&r.info), arrays[0],
                                              static_cast<JDIMENSION>(by), 1, TRUE);
        for (int bx = 0; bx < p.blocksWide; ++bx)
            for (int k = 0; k < 64; ++k) {
                const std::size_t i =
                    static_cast<std::size_t>(8 * by + k / 8) * p.width() + 8 * bx + k % 8;
                const double u = uniform(random);
                // With both probabilities at 0.1, a draw of 0.05 gives +1, 0.15 gives -1 and 0.5
                // no change. Wet entries have probability 0 and are never hit.
                const int change = u < pp[i] ? 1 : u < pp[i] + pm[i] ? -1 : 0;
                row[0][bx][k] = static_cast<JCOEF>(row[0][bx][k] + change);
            }
    }
    FILE* out = std::fopen(outPath.c_str(), "wb");
    if (!out)
        throw std::runtime_error(outPath + ": cannot be written");
    jpeg_compress_struct w{};
    ErrorManager werror{};
    w.err = jpeg_std_error(&werror.base);
    werror.base.error_exit = onError;
    // The writer has its own jump target, so its errors name the output file. No destructor covers
    // w and out, so they are released by hand before throwing.
    if (setjmp(werror.jump)) {
        jpeg_destroy_compress(&w);
        std::fclose(out);
        throw std::runtime_error(outPath + ": " + werror.message);
    }
    jpeg_create_compress(&w);
    jpeg_stdio_dest(&w, out);
    // Carries over the size, sampling and quantisation tables, without which the coefficients
    // would mean another picture. It also resets the other settings to defaults, so
    // optimize_coding has to be set after it.
    jpeg_copy_critical_parameters(&r.info, &w);
    w.optimize_coding = TRUE;
    jpeg_write_coefficients(&w, arrays);
    jpeg_finish_compress(&w);
    jpeg_destroy_compress(&w);
    std::fclose(out);
    // The arrays just written belong to the reader, so it may be finished only once the writer is
    // done.
    jpeg_finish_decompress(&r.info);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() >= 3 && a.size() <= 4 && a[0] == "features")
            return runFeatures(a[1], a[2],
                               a.size() == 4 ? static_cast<unsigned>(std::stoul(a[3])) : 1u);
        if (a.size() == 2 && a[0] == "nzac") {
            std::cout << nonZeroAc(readPlane(a[1])) << "\n";
            return 0;
        }
        if (a.size() == 6 && a[0] == "simulate" && (a[1] == "uniform" || a[1] == "uerd"))
            return runSimulate(a[1], a[2], a[3], std::stod(a[4]),
                               static_cast<unsigned>(std::stoul(a[5])));
    } catch (const std::exception& e) {
        std::cerr << argv[0] << ": " << e.what() << "\n";
        return 1;
    }
    // Reached when the arguments fit none of the forms; that exits with 2, while a failure during
    // the work exits with 1.
    std::cerr << "usage: " << argv[0]
              << " features OUT LIST [THREADS] | nzac FILE | simulate uniform|uerd IN OUT BITS "
                 "SEED\n";
    return 2;
}
