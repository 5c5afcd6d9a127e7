// The protected format's second version, its core alone (samples in memory), beside version 1's
// whole hiding and extraction of the same file in the same picture as a PNG, paired round by
// round (run by hand in a Release build: cmake --build build-bench --target zef-bench-v2core):
//
//   zef-bench-v2core [--rounds R] [--folder DIR]   the timings and the peak memory
//   zef-bench-v2core --study                       the payload segment's length and the code's
//                                                  height against the cost and the changes
//   zef-bench-v2core --peak CASE [MEGAPIXELS]      one hiding (CASE: 100k, e, m, h), then its
//                                                  peak memory in KiB (the timing run starts
//                                                  these at 12 and 50 megapixels)
//
// The picture is 4000 x 3000 RGB (36 M samples) of smooth shades whose noise varies from place
// to place, its costs HILL's. Each round runs, on one processor (the process bound to it) and
// then on all: version 1 hiding 100 KB into the PNG and extracting it, the HILL costs, the core
// hiding 100 KB and reading it back, and the core hiding a file as large as each level allows.
// The figures are the medians over the rounds of each time and of each round's ratios.
//
// Version 1's hiding includes the PNG's decoding and writing, which the second version's hiding
// will need as well, so "v1 + costs + core" over "v1" bounds from above what the whole second
// version's hiding takes against the first's (it counts the first version's own pass as if the
// second needed it too); taking off version 1's hiding into a BMP less the key (its pass and the
// BMP's writing) bounds it from below. The extraction's bound is the same as the first.

#include "PhotoLike.h"
#include "carrier/Containers.h"
#include "core/Files.h"
#include "protect/Costs.h"
#include "protect/KeyedOrder.h"
#include "protect/Keys.h"
#include "protect/Layout.h"
#include "protect/Protected.h"
#include "protect/Version2.h"
#include "protect/Versions.h"

#include <png.h>
#include <sched.h>
#include <sodium.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The picture's size: 12 megapixels, unless a peak is measured at another size.
int width = 4000, height = 3000;
std::uint64_t samples = std::uint64_t{4000} * 3000 * 3;
constexpr std::uint64_t small = 100 * 1000;

double seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Binds the process (and the threads it starts from now on) to one processor or to all.
void bind(bool one)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned c = 0; c < (one ? 1u : all); ++c)
        CPU_SET(c, &set);
    sched_setaffinity(0, sizeof set, &set);
}

void writePng(const Bytes& rgb, const std::string& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (out == nullptr || setjmp(png_jmpbuf(png)) != 0)
        std::exit(1);
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rgb.data() + std::size_t{3} * width * y);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

void writeBmp(const Bytes& rgb, const std::string& path)
{
    Bytes header(54, 0);
    const auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put(2, static_cast<std::uint32_t>(54 + rgb.size()));
    put(10, 54);
    put(14, 40);
    put(18, width);
    put(22, height);
    put(26, 1 | 24 << 16);
    put(34, static_cast<std::uint32_t>(rgb.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), 54);
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

Bytes randomFile(std::uint64_t size)
{
    Bytes file(size);
    randombytes_buf(file.data(), file.size());
    return file;
}

protect::Key master()
{
    protect::Key key{};
    randombytes_buf(key.data(), key.size());
    return key;
}

protect::CostMap costsOf(const Bytes& rgb, unsigned threads)
{
    protect::CostOptions options;
    options.threads = threads;
    return protect::HillCosts(
        protect::DensePlane(rgb.data(), protect::SampleType::U8, width, height, 3), options);
}

std::uint64_t sizeFor(const std::string& which)
{
    if (which == "100k")
        return small;
    return static_cast<std::uint64_t>(protect::v2::Capacity(samples, which[0]));
}

// The samples of 8 M code elements in keyed order, as the payload code of 100 KB takes them.
void orderPass(unsigned threads)
{
    protect::Key key{};
    const protect::CodeOrder order(key, samples, protect::SaltPlaces(samples));
    const std::uint64_t elements = 8'000'000, block = 1 << 16;
    const unsigned workers = threads == 0 ? std::thread::hardware_concurrency() : threads;
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back([&, w] {
            std::vector<std::uint32_t> out(block);
            for (std::uint64_t b = w * block; b < elements; b += workers * block)
                order.Samples(b, out);
        });
    for (auto& thread : pool)
        thread.join();
}

struct Core {
    protect::v2::Embedded embedded;
    double hide = 0, read = 0;
    bool same = false;
};

// The core hiding `size` bytes into a copy of the picture and reading them back.
Core runCore(Bytes stego, const protect::CostMap& costs, std::uint64_t size, char level,
             unsigned threads, protect::v2::RunOptions options = {})
{
    const Bytes file = randomFile(size);
    const protect::Key key = master();
    protect::Salt salt{};
    protect::v2::HideJob job;
    job.cover = "cover";
    job.file = "file";
    job.name = "file.bin";
    job.size = size;
    job.level = level;
    std::size_t at = 0;
    job.source = [&](std::span<std::uint8_t> chunk) {
        std::memcpy(chunk.data(), file.data() + at, chunk.size());
        at += chunk.size();
    };
    options.threads = threads;
    const auto store = protect::StoreOver(stego.data(), stego.size(), protect::SampleType::U8);
    Core core;
    core.hide =
        seconds([&] { core.embedded = protect::v2::Embed(store, costs, key, salt, job, options); });
    Bytes out;
    out.reserve(size);
    core.read = seconds([&] {
        auto opened = protect::v2::ReadHeader(store, key);
        if (!opened)
            std::exit(2);
        protect::v2::ReadPayload(
            store, *opened,
            [&](std::span<const std::uint8_t> chunk) {
                out.insert(out.end(), chunk.begin(), chunk.end());
            },
            options);
    });
    core.same = out == file;
    return core;
}

// Figures by name, in the order they were first told.
struct Figures {
    using Named = std::vector<std::pair<std::string, std::vector<double>>>;
    Named times, ratios;
    static void Add(Named& named, const std::string& name, double value)
    {
        auto it = std::find_if(named.begin(), named.end(),
                               [&](const auto& entry) { return entry.first == name; });
        if (it == named.end())
            it = named.insert(named.end(), {name, {}});
        it->second.push_back(value);
    }
    void Time(const std::string& name, double value) { Add(times, name, value); }
    void Ratio(const std::string& name, double value) { Add(ratios, name, value); }
};

void round(Figures& f, bool one, const Bytes& picture, const std::string& folder)
{
    bind(one);
    const unsigned threads = one ? 1 : 0;
    const std::string mode = one ? "one" : "all";
    const std::string cover = folder + "/cover.png", file = folder + "/file.bin",
                      stego = folder + "/stego.png", out = folder + "/out.bin";
    const auto hide = [&](const std::string& container, const std::string& output) {
        auto carrier = carrier::Open(container);
        const zef::InFile in(file);
        protect::HideJob job{in, "file.bin", "пароль", 'e', output, true, container};
        protect::detail::HideVersionOne(*carrier, job);
    };
    const double v1Hide = seconds([&] { hide(cover, stego); });
    // Version 1's own pass, with the BMP's writing, beside the key: what the second version will
    // not need of version 1's hiding.
    const double v1HideBmp = seconds([&] { hide(folder + "/cover.bmp", folder + "/stego.bmp"); });
    const double v1Read = seconds([&] {
        auto carrier = carrier::Open(stego);
        auto found = protect::Open(*carrier, "пароль");
        zef::AtomicOutFile output(out);
        found->Extract(output);
        output.commit(true);
    });
    const double kdf =
        seconds([&] { protect::MasterKey("пароль", protect::Salt{}, protect::PictureKdfCost()); });
    protect::CostMap costs;
    const double cost = seconds([&] { costs = costsOf(picture, threads); });
    const Core core = runCore(picture, costs, small, 'e', threads);
    if (!core.same)
        std::exit(3);
    f.Time(mode + " v1 hide 100 KB (PNG)", v1Hide);
    f.Time(mode + " v1 hide 100 KB (BMP)", v1HideBmp);
    f.Time(mode + " v1 extract 100 KB (PNG)", v1Read);
    f.Time(mode + " key derivation", kdf);
    f.Time(mode + " HILL costs", cost);
    f.Time(mode + " core hide 100 KB", core.hide);
    const auto& s = core.embedded.seconds;
    f.Time(mode + "   order and index", s.order);
    f.Time(mode + "   lambda search", s.lambda);
    f.Time(mode + "   seal", s.seal);
    f.Time(mode + "   header code", s.header);
    f.Time(mode + "   payload code", s.payload);
    f.Time(mode + "   salt and header writes", s.writes);
    f.Time(mode + " core read 100 KB", core.read);
    f.Time(mode + " keyed order, 8 M elements", seconds([&] { orderPass(threads); }));
    // Hiding: at most version 1's whole PNG hiding plus the costs and the core; at least that less
    // version 1's own BMP hiding (its pass, and the BMP's writing) beside the key.
    f.Ratio(mode + " hide: (v1 PNG + costs + core) / v1 PNG", (v1Hide + cost + core.hide) / v1Hide);
    f.Ratio(mode + " hide: (v1 PNG - (v1 BMP - key) + costs + core) / v1 PNG",
            (v1Hide - (v1HideBmp - kdf) + cost + core.hide) / v1Hide);
    // Extraction: version 1's whole extraction (the key, the PNG's decoding once, its pass) plus
    // the core's reading, at most what the second version's takes beside it.
    f.Ratio(mode + " extract: (v1 PNG + core) / v1 PNG", (v1Read + core.read) / v1Read);
    for (const char level : {'e', 'm', 'h'}) {
        const std::string which(1, level);
        const Core full = runCore(picture, costs, sizeFor(which), level, threads);
        if (!full.same)
            std::exit(3);
        f.Time(mode + " core hide at capacity " + which, full.hide);
        f.Time(mode + " core read at capacity " + which, full.read);
    }
}

long peakOf(const char* self, const std::string& which, const std::string& megapixels)
{
    const std::string command = std::string(self) + " --peak " + which + " " + megapixels;
    FILE* pipe = popen(command.c_str(), "r");
    long kilobytes = -1;
    if (pipe != nullptr) {
        if (std::fscanf(pipe, "%ld", &kilobytes) != 1)
            kilobytes = -1;
        pclose(pipe);
    }
    return kilobytes;
}

int peak(const std::string& which)
{
    Bytes picture = zefbench::photoLike(width, height, true);
    const protect::CostMap costs = costsOf(picture, 0);
    // The picture itself is the store, as the integration's decoded container will be.
    const Core core =
        runCore(std::move(picture), costs, sizeFor(which), which == "100k" ? 'e' : which[0], 0);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", core.same ? usage.ru_maxrss : -1L);
    return 0;
}

// The payload segment's length and the code's height against what the hiding costs, on the
// same picture and file, all processors.
int study()
{
    const Bytes picture = zefbench::photoLike(width, height, true);
    const protect::CostMap costs = costsOf(picture, 0);
    for (const std::uint64_t size : {small, std::uint64_t{400'000}}) {
        const std::uint64_t m = 8 * (size + 17 * ((size + 65535) / 65536));
        std::printf("%llu bytes (%.4f bits per sample):\n", static_cast<unsigned long long>(size),
                    static_cast<double>(m) / static_cast<double>(samples));
        std::printf("%12s %3s %8s %12s %12s %10s %8s %8s\n", "segment", "h", "alpha", "cost",
                    "bound", "changes", "all (s)", "one (s)");
        for (const std::uint64_t per :
             {std::uint64_t{0}, std::uint64_t{20}, std::uint64_t{10}, std::uint64_t{5}})
            for (const int h : {7, 10}) {
                protect::v2::RunOptions options;
                options.segment = per == 0 ? samples : per * m;
                options.height = h;
                const Core core = runCore(picture, costs, size, 'e', 0, options);
                bind(true);
                const Core alone = runCore(picture, costs, size, 'e', 1, options);
                bind(false);
                const auto& e = core.embedded;
                std::printf("%12llu %3d %8.4f %12.1f %12.1f %10llu %8.2f %8.2f\n",
                            static_cast<unsigned long long>(e.header.length), h,
                            static_cast<double>(m) / static_cast<double>(e.header.length), e.cost,
                            e.bound, static_cast<unsigned long long>(e.payloadChanges), core.hide,
                            alone.hide);
            }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;
    int rounds = 3;
    std::string folder = (std::filesystem::temp_directory_path() / "zef-bench-v2core").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--study")
            return study();
        if (arg == "--peak" && i + 1 < argc) {
            if (i + 2 < argc) {  // megapixels, at 4 : 3
                const double pixels = std::atof(argv[i + 2]) * 1e6;
                width = static_cast<int>(std::sqrt(pixels * 4 / 3));
                height = static_cast<int>(pixels / width);
                samples = std::uint64_t{3} * static_cast<std::uint64_t>(width) *
                          static_cast<std::uint64_t>(height);
            }
            return peak(argv[i + 1]);
        }
        if (arg == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (arg == "--folder" && i + 1 < argc)
            folder = argv[++i];
    }
    std::filesystem::create_directories(folder);
    const Bytes picture = zefbench::photoLike(width, height, true);
    writePng(picture, folder + "/cover.png");
    writeBmp(picture, folder + "/cover.bmp");
    const Bytes file = randomFile(small);
    std::ofstream(folder + "/file.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    Figures figures;
    for (int r = 0; r < rounds; ++r)
        for (const bool one : {true, false})
            round(figures, one, picture, folder);
    bind(false);
    std::printf("%u processors, %d rounds; medians\n", std::thread::hardware_concurrency(), rounds);
    for (const auto& [name, values] : figures.times)
        std::printf("  %-44s %8.3f s\n", name.c_str(), median(values));
    for (const auto& [name, values] : figures.ratios)
        std::printf("  %-44s %8.2f\n", name.c_str(), median(values));
    for (const char* megapixels : {"12", "50"})
        for (const char* which : {"100k", "e"})
            std::printf("  peak memory, hiding %-4s at %s MP (picture, costs, core) %6ld MB\n",
                        which, megapixels, peakOf(argv[0], which, megapixels) / 1024);
    std::filesystem::remove_all(folder);
    return 0;
}
