// Where the time of a hiding in a JPEG goes, stage by stage (run by hand in a Release build:
// cmake --build build-bench --target zef-bench-jpeg-hide):
//
//   zef-bench-jpeg-hide PICTURE.jpg PAYLOAD_BYTES [THREADS] [ROUNDS]
//   zef-bench-jpeg-hide --tables LEVEL PICTURE.jpg...
//   zef-bench-jpeg-hide --compare COVER.jpg STEGO.jpg BITS
//
// The second form hides as much as LEVEL (e, m, h) takes in each picture and tells whether the
// picture kept its Huffman tables, sequential and progressive pictures counted apart.
//
// The third looks at a stego picture from outside, beside its cover, for BITS bits carried (salt
// and header included): the coefficients changed against the least a ±1 embedding of that many
// bits must change (n · H3⁻¹(BITS / n)), DC and colour coefficients changed, the largest move, and
// the change rate in the most textured tenth of the blocks (by the sum of their AC magnitudes
// times their steps) over the rate in the smoothest tenth. One line of figures, for a script.
//
// Each round opens the picture (libjpeg's coefficient read), loads its elements, prices them
// (J-UNIWARD, the wet rules), embeds a random payload of the size given at «Легко» (the keyed
// order, the λ search, the codes) and writes the picture; the medians of each stage are printed,
// with how often the picture kept its Huffman tables.

#include "carrier/InMemory.h"
#include "carrier/JpegAnalysis.h"
#include "carrier/JpegCarrier.h"
#include "core/Files.h"
#include "protect/JpegCover.h"
#include "protect/Keys.h"
#include "protect/Protected.h"
#include "protect/Version2.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Hides what `level` takes in `picture` as a hiding does (protect::Hide over the decoded cover);
// whether its tables were kept, or nothing when the picture takes nothing.
std::optional<bool> keepsTables(const std::string& picture, char level, const std::string& output)
{
    carrier::JpegCarrier jpeg(picture);
    protect::Cover cover(jpeg);
    const std::int64_t capacity = protect::Capacity(cover, level);
    if (capacity <= 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(capacity));
    randombytes_buf(bytes.data(), bytes.size());
    const std::string payload = output + ".payload";
    std::ofstream(payload, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const zef::InFile file(payload);
    std::filesystem::remove(output);
    protect::Hide(cover, {file, "payload", "tables", level, output, true, picture});
    std::filesystem::remove(payload);
    return jpeg.KeptTables();
}

int tables(char level, int count, char** pictures, const std::string& output)
{
    int kept[2] = {0, 0}, all[2] = {0, 0}, refused = 0;
    for (int i = 0; i < count; ++i) {
        try {
            const bool progressive = carrier::JpegCarrier(pictures[i]).Progressive();
            const auto keeps = keepsTables(pictures[i], level, output);
            if (!keeps) {
                ++refused;
                continue;
            }
            ++all[progressive];
            kept[progressive] += *keeps;
            if (!*keeps)
                std::printf("new tables: %s%s\n", pictures[i], progressive ? " (progressive)" : "");
        } catch (const std::exception& e) {
            ++refused;
            std::printf("refused: %s\n", e.what());
        }
    }
    std::filesystem::remove(output);
    std::printf("at %c: sequential %d of %d kept their tables, progressive %d of %d; %d took "
                "nothing or were refused\n",
                level, kept[0], all[0], kept[1], all[1], refused);
    return 0;
}

// The ternary entropy of a change rate β split evenly between +1 and −1, in bits.
double ternaryEntropy(double beta)
{
    if (beta <= 0)
        return 0;
    return -beta * std::log2(beta / 2) - (1 - beta) * std::log2(1 - beta);
}

// The least change rate whose ternary entropy reaches `rate` bits an element.
double leastChangeRate(double rate)
{
    double low = 0, high = 2.0 / 3;
    for (int i = 0; i < 100; ++i) {
        const double mid = (low + high) / 2;
        (ternaryEntropy(mid) < rate ? low : high) = mid;
    }
    return high;
}

int compare(const std::string& coverPath, const std::string& stegoPath, double bits)
{
    const carrier::JpegFile cover(coverPath), stego(stegoPath);
    const auto& was = cover.planes();
    const auto& is = stego.planes();
    const carrier::JpegQuantTable& quant = cover.quant(0);
    const std::uint32_t across = cover.frame().components[0].blocksAcross;
    const std::uint32_t down = cover.frame().components[0].blocksDown;
    std::uint64_t changes = 0, dc = 0, colour = 0;
    int largest = 0;
    std::vector<std::pair<double, int>> blocks;  // texture, changes
    for (std::uint32_t y = 0; y < down; ++y)
        for (std::uint32_t x = 0; x < across; ++x) {
            const std::int16_t *a = was[0].block(x, y), *b = is[0].block(x, y);
            double texture = 0;
            int changed = 0;
            for (int k = 0; k < 64; ++k) {
                const int d = std::abs(b[k] - a[k]);
                largest = std::max(largest, d);
                (k == 0 ? dc : changes) += d != 0;
                if (k > 0) {
                    changed += d != 0;
                    texture += std::abs(a[k]) * quant[k];
                }
            }
            blocks.emplace_back(texture, changed);
        }
    for (std::size_t c = 1; c < was.size(); ++c)
        for (std::uint32_t y = 0; y < was[c].down; ++y)
            for (std::size_t i = 0; i < std::size_t{was[c].across} * 64; ++i)
                colour += was[c].block(0, y)[i] != is[c].block(0, y)[i];
    std::sort(blocks.begin(), blocks.end());
    const std::size_t tenth = std::max<std::size_t>(1, blocks.size() / 10);
    double smooth = 0, textured = 0;
    for (std::size_t i = 0; i < tenth; ++i) {
        smooth += blocks[i].second;
        textured += blocks[blocks.size() - 1 - i].second;
    }
    const double n = 63.0 * across * down;
    const double bound = n * leastChangeRate(bits / n);
    std::printf("changes %llu bound %.0f over-bound %.3f bits-per-change %.3f dc %llu colour %llu "
                "largest %d textured/smooth %.2f\n",
                static_cast<unsigned long long>(changes), bound, changes / bound,
                bits / static_cast<double>(std::max<std::uint64_t>(changes, 1)),
                static_cast<unsigned long long>(dc), static_cast<unsigned long long>(colour),
                largest,
                smooth > 0     ? textured / smooth
                : textured > 0 ? INFINITY
                               : 1.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--compare")
        return compare(argv[2], argv[3], std::strtod(argv[4], nullptr));
    if (argc >= 4 && std::string(argv[1]) == "--tables") {
        if (sodium_init() < 0)
            return 1;
        return tables(argv[2][0], argc - 3, argv + 3,
                      (std::filesystem::temp_directory_path() / "zef-bench-tables.jpg").string());
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PICTURE.jpg PAYLOAD_BYTES [THREADS] [ROUNDS]\n", argv[0]);
        return 2;
    }
    const std::string picture = argv[1];
    const std::uint64_t size = std::strtoull(argv[2], nullptr, 10);
    const unsigned threads = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    if (sodium_init() < 0)
        return 1;
    const std::string output =
        (std::filesystem::temp_directory_path() / "zef-bench-jpeg-hide.jpg").string();
    std::vector<double> open, load, price, order, lambda, payload, embed, write;
    int kept = 0;
    std::vector<std::uint8_t> bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    for (int r = 0; r < rounds; ++r) {
        double t = now();
        carrier::JpegCarrier jpeg(picture);
        open.push_back(now() - t);
        t = now();
        carrier::SampleBuffer samples = carrier::LoadSamples(jpeg);
        load.push_back(now() - t);
        t = now();
        const protect::CostMap costs = protect::JpegCoverCosts(jpeg, threads);
        const protect::v2::Counts counts = protect::JpegCounts(jpeg, costs);
        price.push_back(now() - t);
        protect::Key master{};
        protect::Salt salt{};
        randombytes_buf(master.data(), master.size());
        randombytes_buf(salt.data(), salt.size());
        protect::v2::HideJob job;
        job.cover = picture;
        job.file = "payload";
        job.name = "payload";
        job.size = size;
        job.source = [&, at = std::size_t{0}](std::span<std::uint8_t> chunk) mutable {
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.size(),
                        chunk.begin());
            at += chunk.size();
        };
        job.counts = counts;
        protect::v2::RunOptions options;
        options.threads = threads;
        t = now();
        const protect::v2::Embedded e =
            protect::v2::Embed(samples.store(), costs, master, salt, job, options);
        embed.push_back(now() - t);
        order.push_back(e.seconds.order);
        lambda.push_back(e.seconds.lambda);
        payload.push_back(e.seconds.payload);
        t = now();
        std::filesystem::remove(output);
        carrier::WriteSamples(jpeg, samples.store(), output, true);
        write.push_back(now() - t);
        kept += jpeg.KeptTables();
        if (r == 0)
            std::printf("elements %llu, nzAC %llu, dry %llu, changes %llu (bound %.0f of cost)\n",
                        static_cast<unsigned long long>(counts.samples),
                        static_cast<unsigned long long>(jpeg.NonZeroAc()),
                        static_cast<unsigned long long>(counts.dry),
                        static_cast<unsigned long long>(e.payloadChanges), e.bound);
    }
    std::filesystem::remove(output);
    {
        // The pieces of the costs and of the cover's checks, once.
        carrier::JpegCarrier jpeg(picture);
        double t = now();
        const auto codeable = jpeg.CodeableChanges();
        const double codeableTime = now() - t;
        t = now();
        const bool doubled = carrier::DetectDoubleCompression(jpeg).suspected();
        const double doubleTime = now() - t;
        t = now();
        const auto warning = protect::JpegCoverWarning(jpeg);
        std::printf("codeable changes %.3f s, double compression %.3f s (%s), warning %.3f s%s%s\n",
                    codeableTime, doubleTime, doubled ? "suspected" : "none", now() - t,
                    warning ? ": " : "", warning ? warning->c_str() : "");
    }
    std::printf("open %.3f  load %.3f  costs %.3f  embed %.3f (order %.3f, lambda %.3f, payload "
                "%.3f)  write %.3f  s; tables kept %d of %d\n",
                median(open), median(load), median(price), median(embed), median(order),
                median(lambda), median(payload), median(write), kept, rounds);
    return 0;
}
