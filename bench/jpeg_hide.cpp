// Where the time of a hiding in a JPEG goes, stage by stage (run by hand in a Release build:
// cmake --build build-bench --target zef-bench-jpeg-hide):
//
//   zef-bench-jpeg-hide PICTURE.jpg PAYLOAD_BYTES [THREADS] [ROUNDS]
//   zef-bench-jpeg-hide --tables LEVEL PICTURE.jpg...
//
// The second form hides as much as LEVEL (e, m, h) takes in each picture and tells whether the
// picture kept its Huffman tables, sequential and progressive pictures counted apart.
//
// Each round opens the picture (libjpeg's coefficient read), loads its elements, prices them
// (J-UNIWARD, the wet rules), embeds a random payload of the size given at «Легко» (the keyed
// order, the λ search, the codes) and writes the picture; the medians of each stage are printed,
// with how often the picture kept its Huffman tables.

#include "carrier/InMemory.h"
#include "carrier/JpegAnalysis.h"
#include "carrier/JpegCarrier.h"
#include "protect/JpegCover.h"
#include "protect/Keys.h"
#include "protect/Version2.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Hides what `level` takes in `picture` with random keys; whether its tables were kept, or
// nothing when the picture takes nothing.
std::optional<bool> keepsTables(const std::string& picture, char level, const std::string& output)
{
    carrier::JpegCarrier jpeg(picture);
    carrier::SampleBuffer samples = carrier::LoadSamples(jpeg);
    const protect::CostMap costs = protect::JpegCoverCosts(jpeg);
    const protect::v2::Counts counts = protect::JpegCounts(jpeg, costs);
    const std::int64_t capacity = protect::v2::Capacity(counts, level);
    if (capacity <= 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(capacity));
    randombytes_buf(bytes.data(), bytes.size());
    protect::Key master{};
    protect::Salt salt{};
    randombytes_buf(master.data(), master.size());
    randombytes_buf(salt.data(), salt.size());
    protect::v2::HideJob job;
    job.cover = picture;
    job.file = job.name = "payload";
    job.size = bytes.size();
    job.level = level;
    job.counts = counts;
    job.source = [&, at = std::size_t{0}](std::span<std::uint8_t> chunk) mutable {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.size(), chunk.begin());
        at += chunk.size();
    };
    protect::v2::Embed(samples.store(), costs, master, salt, job);
    std::filesystem::remove(output);
    carrier::WriteSamples(jpeg, samples.store(), output, true);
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

}  // namespace

int main(int argc, char** argv)
{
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
