// zef-cli hiding in PNG and JPEG pictures and WAV sounds, run as a separate program in a folder
// of its own: the protected format goes in and comes out, the container changes only in the
// lowest bits of its colour or sound samples (a JPEG's luminance AC coefficients, by one at most),
// and what cannot work is refused before anything is written.

#include "carrier/JpegFile.h"
#include "support/JpegMaker.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using zeftest::Bytes;
using zeftest::Chunk;

namespace {

// Drives the tool as a child process and judges it by exit status, captured streams and what is
// left in its working folder. A Kind pairs a builder for a cover with a reader that splits a
// finished file into samples and other chunks, so one test body serves PNG and WAV alike. The
// parameterised tests first ask "info" for the hard level's capacity and size their secrets from
// it, so that call has to succeed before anything else means much. One test then hides exactly
// that many bytes and compares cover and stego sample by sample; the other tries one byte more,
// along with unsuitable names and ciphers.
struct Result {
    int status = -1;
    std::string out, err;
};

std::string text(const std::string& path)
{
    const Bytes bytes = zeftest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

constexpr char notFound[] = "zef-cli: Защищённый файл не найден: неверный пароль, в файле ничего "
                            "не спрятано, или он повреждён\n";

// A folder where the tool runs with its password in ZEF_PASSWORD.
struct Folder {
    zeftest::TempDir dir;
    // The tool runs one level below the temporary folder, so the stdout and stderr captures beside
    // it never appear in the listings of work that tests compare. Its initialiser reads dir, which
    // therefore has to stay declared first.
    fs::path work = dir.path() / "work";
    Folder() { fs::create_directory(work); }
    std::string file(const std::string& name) const { return (work / name).string(); }

    // Forks, redirects the child's three standard streams, executes the tool and waits for it.
    // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
    // parent is still waiting.
    Result run(std::vector<std::string> args, const std::string& password = "пароль") const
    {
        const std::string out = (dir.path() / "stdout").string();
        const std::string err = (dir.path() / "stderr").string();
        const pid_t pid = fork();
        if (pid == 0) {
            // Relative names in args resolve against work from here on. The child leaves by _exit,
            // which skips the exit handlers and stream buffers it inherited from the test process.
            if (chdir(work.c_str()) != 0)
                _exit(127);
            // Opened after the chdir, so dir.path() has to be absolute for the parent to read the
            // same files back. O_TRUNC drops the output of the previous run.
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open("/dev/null", O_RDONLY);
            // With /dev/null as standard input, a read gets end of file at once instead of waiting
            // on a terminal.
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            // Set in the child only, so the test process keeps its own environment; the final 1
            // replaces an inherited value.
            setenv("ZEF_PASSWORD", password.c_str(), 1);
            // The pointers refer to the strings in args, which is taken by value so that data()
            // gives the writable char* execv wants. Nothing may resize args before the call.
            std::vector<char*> argv{const_cast<char*>(ZEF_CLI_PATH)};
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ZEF_CLI_PATH, argv.data());
            // Reached only when execv fails. Status 127 differs from the 0 and 1 the tests expect.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal gives -1, so a crash cannot pass for a refusal with status 1.
        // The captures are complete here because waitpid has returned.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(out), text(err)};
    }

    // Gives by option the same password that run puts in ZEF_PASSWORD. The round trip later
    // extracts with the variable alone, so both routes have to lead to the same result.
    Result hide(const std::string& cover, const std::string& file, const std::string& output,
                const std::string& cipher = "x", const std::string& level = "h") const
    {
        return run({"hide", "--container", cover, "--file", file, "--output", output, "--level",
                    level, "--cipher", cipher, "--password", "пароль"});
    }
};

// ---- the containers and how their samples are compared ----------------------------------------

// A container kind: its file, its extension, and its samples split into those that may change
// by one and those that never change (alpha), with every chunk but the image or sound data.
struct Container {
    std::string name;
    std::string extension;
    // A function rather than ready bytes, so a cover is built when its test runs and not when the
    // suite is registered.
    std::function<Bytes()> make;
};

struct Samples {
    std::vector<std::int64_t> carrying, fixed;
    std::vector<Chunk> chunks;  // all but IDAT / data
};

Samples pngSamplesOf(const Bytes& file, int channels, bool alpha)
{
    Samples s;
    const std::vector<std::uint32_t> all = zeftest::decodePng(file);
    for (std::size_t i = 0; i < all.size(); ++i)
        (alpha && i % channels == static_cast<std::size_t>(channels - 1) ? s.fixed : s.carrying)
            .push_back(all[i]);
    for (const Chunk& c : zeftest::pngChunks(file))
        if (c.type != "IDAT")
            s.chunks.push_back(c);
    return s;
}

// Puts every sample in carrying and leaves fixed empty, so the test's comparison of fixed holds
// trivially for WAV.
Samples wavSamplesOf(const Bytes& file, int bits)
{
    Samples s;
    const int width = bits / 8;
    for (const Chunk& c : zeftest::riffChunks(file)) {
        if (c.type != "data") {
            s.chunks.push_back(c);
            continue;
        }
        // Stops before an incomplete sample at the end, so the inner loop never reads past the
        // data.
        for (std::size_t at = 0; at + width <= c.data.size(); at += width) {
            std::int64_t value = 0;
            // Samples are little-endian, so the highest byte is taken first: bytes 34 12 in hex
            // become 0x12, then 0x1234.
            for (int b = width - 1; b >= 0; --b)
                value = value << 8 | c.data[at + b];
            // Samples wider than 8 bits are signed, while 8-bit ones are unsigned and stay as
            // read. For 16 bits, 65535 becomes -1, so a step from -1 to 0 counts as 1 and not as
            // 65535.
            if (width > 1 && value >= std::int64_t{1} << (bits - 1))
                value -= std::int64_t{1} << bits;
            s.carrying.push_back(value);
        }
    }
    return s;
}

// A JPEG's luminance AC coefficients carry; its DC and colour coefficients never change, nor
// any segment (the scans' headers included).
Samples jpegSamplesOf(const Bytes& file)
{
    zeftest::TempDir dir;
    zeftest::writeBytes(dir.file("picture.jpg"), file);
    const carrier::JpegFile jpeg(dir.file("picture.jpg"));
    Samples s;
    const auto& planes = jpeg.planes();
    for (std::size_t c = 0; c < planes.size(); ++c)
        for (std::uint32_t y = 0; y < planes[c].down; ++y)
            for (std::size_t i = 0; i < std::size_t{planes[c].across} * 64; ++i)
                (c == 0 && i % 64 != 0 ? s.carrying : s.fixed).push_back(planes[c].block(0, y)[i]);
    for (const zeftest::JpegPart& part : zeftest::jpegParts(file))
        s.chunks.push_back({std::to_string(part.marker), part.bytes});
    return s;
}

struct Kind {
    Container container;
    // Relies on the layout captured when the Kind was made and does not read it from the file, so
    // it fits only files of that same kind.
    std::function<Samples(const Bytes&)> samples;
};

bool isJpeg(const Kind& k)
{
    return k.container.extension == ".jpg";
}

// How info names the kind, and how info --json does.
std::string kindText(const Kind& k)
{
    return k.container.extension == ".png" ? "картинка PNG"
           : isJpeg(k)                     ? "картинка JPEG"
                                           : "звук WAV";
}

std::string jsonKind(const Kind& k)
{
    return isJpeg(k) ? "jpeg" : k.container.extension.substr(1);
}

Kind png(const std::string& name, zeftest::PngKind kind)
{
    kind.width = 200;
    kind.height = 160;
    // Colour type 3, a palette, would fall into the last branch and count as four channels, so
    // only types 0, 2, 4 and 6 may be passed.
    const int channels = kind.colourType == 0   ? 1
                         : kind.colourType == 4 ? 2
                         : kind.colourType == 2 ? 3
                                                : 4;
    const bool alpha = kind.colourType == 4 || kind.colourType == 6;
    // Both lambdas capture by value, since they outlive this call and its parameter.
    return {{name, ".png",
             [kind] { return zeftest::makePngWithChunks(kind, zeftest::pngSamples(kind, 11)); }},
            [channels, alpha](const Bytes& f) { return pngSamplesOf(f, channels, alpha); }};
}

Kind wav(const std::string& name, zeftest::WavKind kind)
{
    kind.frames = 40000;
    const std::size_t bytes =
        kind.frames * static_cast<std::size_t>(kind.channels) * (kind.bits / 8);
    return {{name, ".wav",
             [kind, bytes] { return zeftest::makeWav(kind, zeftest::randomBytes(bytes, 13)); }},
            [bits = kind.bits](const Bytes& f) { return wavSamplesOf(f, bits); }};
}

Kind jpeg(const std::string& name, zeftest::JpegKind kind)
{
    kind.width = 400;
    kind.height = 300;
    kind.quality = 90;
    return {{name, ".jpg", [kind] { return zeftest::makeJpeg(kind, 11); }}, jpegSamplesOf};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Kind's namespace.
// Failures then show the name instead of a dump of the object's bytes.
void PrintTo(const Kind& k, std::ostream* os)
{
    *os << k.container.name;
}

// The capacity "info" gives for the protected format at `level`.
std::int64_t capacityFromInfo(const std::string& out, const std::string& level)
{
    std::smatch m;
    const std::regex line("Вместимость шифра «Надёжный» \\(" + level + "\\): (\\d+) байт");
    // A missing line gives -1, so the callers' check for a capacity above zero catches both a
    // missing figure and a zero one. The level goes into the pattern unescaped and must hold no
    // regex characters.
    if (!std::regex_search(out, m, line))
        return -1;
    return std::stoll(m[1]);
}

class Containers : public testing::TestWithParam<Kind> {};

// A file as large as "info" says the hard level takes goes in and comes out; the container keeps
// every chunk, its alpha, and each carrying sample within one of its value.
TEST_P(Containers, RoundTripAtFullCapacityChangesOnlyTheLowestBits)
{
    const Kind& k = GetParam();
    Folder f;
    const std::string cover = "cover" + k.container.extension;
    const std::string stego = "stego" + k.container.extension;
    zeftest::writeBytes(f.file(cover), k.container.make());

    const Result info = f.run({"info", cover});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "Вид: " + kindText(k))) << info.out;
    const std::int64_t capacity = capacityFromInfo(info.out, "Сложно");
    ASSERT_GT(capacity, 0) << info.out;
    EXPECT_GT(capacityFromInfo(info.out, "Легко"), capacity) << info.out;
    // The same figures for scripts; the first format's ciphers take nothing here.
    const Result json = f.run({"info", "--json", cover});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(contains(json.out, "\"kind\": \"" + jsonKind(k) +
                                       "\", \"capacity\": {\"e\": 0, \"m\": 0, \"h\": 0}"))
        << json.out;
    EXPECT_TRUE(contains(json.out, "\"h\": " + std::to_string(capacity) + "}}")) << json.out;

    zeftest::writeBytes(f.file("secret.bin"), zeftest::randomBytes(capacity, 21));
    Result r = f.hide(cover, "secret.bin", stego);
    ASSERT_EQ(r.status, 0) << r.err;

    const Samples before = k.samples(zeftest::readBytes(f.file(cover)));
    const Samples after = k.samples(zeftest::readBytes(f.file(stego)));
    // A progressive picture may come back with tables made for it (new DHT segments).
    const auto withoutTables = [&](std::vector<Chunk> chunks) {
        if (isJpeg(k))
            std::erase_if(chunks, [](const Chunk& c) { return c.type == std::to_string(0xC4); });
        return chunks;
    };
    EXPECT_EQ(withoutTables(after.chunks), withoutTables(before.chunks));
    EXPECT_EQ(after.fixed, before.fixed);
    ASSERT_EQ(after.carrying.size(), before.carrying.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.carrying.size(); ++i) {
        ASSERT_LE(std::llabs(after.carrying[i] - before.carrying[i]), 1) << "sample " << i;
        changed += after.carrying[i] != before.carrying[i];
    }
    EXPECT_GT(changed, 0u);

    r = f.run({"extract", "--stego", stego, "--output", "out.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(zeftest::readBytes(f.file("out.bin")), zeftest::readBytes(f.file("secret.bin")));

    // With a password, "info" names the hidden file.
    r = f.run({"info", stego, "--password", "пароль"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Защищённый файл: secret.bin\nРазмер файла: " +
                                    std::to_string(capacity) + " байт\n"))
        << r.out;

    // A wrong password gets the one refusal and writes nothing.
    const auto files = zeftest::listDir(f.work);
    r = f.run({"extract", "--stego", stego, "--output", "wrong.bin"}, "не тот");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, notFound);
    EXPECT_EQ(zeftest::listDir(f.work), files);
}

// What cannot work is refused before the key is derived, with the reason, and writes nothing.
TEST_P(Containers, RefusalsWriteNothing)
{
    const Kind& k = GetParam();
    Folder f;
    const std::string cover = "cover" + k.container.extension;
    const Bytes coverBytes = k.container.make();
    zeftest::writeBytes(f.file(cover), coverBytes);
    const Result info = f.run({"info", cover});
    const std::int64_t capacity = capacityFromInfo(info.out, "Сложно");
    ASSERT_GT(capacity, 0) << info.out;
    zeftest::writeBytes(f.file("big.bin"), zeftest::randomBytes(capacity + 1, 3));
    zeftest::writeBytes(f.file("small.bin"), zeftest::randomBytes(10, 4));
    const std::string other = k.container.extension == ".png" ? ".wav" : ".png";

    struct Refusal {
        std::string what;
        std::vector<std::string> args;
        std::vector<std::string> says;
    };
    const auto hide = [&](const std::string& file, const std::string& output,
                          const std::string& cipher) {
        return std::vector<std::string>{"hide", "--container", cover, "--file",   file,  "--output",
                                        output, "--level",     "h",   "--cipher", cipher};
    };
    const std::vector<Refusal> refusals = {
        {"over capacity", hide("big.bin", "out" + k.container.extension, "x"), {"не помещается"}},
        {"another format's extension",
         hide("small.bin", "out" + other, "x"),
         {"out" + other, "расширением " + k.container.extension}},
        {"a JPEG's extension or a PNG's",
         hide("small.bin", isJpeg(k) ? "out.PNG" : "out.JPG", "x"),
         {isJpeg(k) ? "PNG" : "JPEG"}},
        {"the first format",
         hide("small.bin", "out" + k.container.extension, "n"),
         {"только в BMP", "--cipher x"}},
        {"the first format, cipher w",
         hide("small.bin", "out" + k.container.extension, "w"),
         {"--cipher x"}},
    };
    const auto files = zeftest::listDir(f.work);
    for (const Refusal& c : refusals) {
        const Result r = f.run(c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        for (const std::string& part : c.says)
            EXPECT_TRUE(contains(r.err, part)) << c.what << ": " << r.err;
        EXPECT_EQ(zeftest::listDir(f.work), files) << c.what;
    }
    EXPECT_EQ(zeftest::readBytes(f.file(cover)), coverBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Containers,
    testing::Values(png("Grey8", {.colourType = 0, .bitDepth = 8}),
                    png("Grey16", {.colourType = 0, .bitDepth = 16}),
                    png("GreyAlpha8", {.colourType = 4, .bitDepth = 8}),
                    png("GreyAlpha16", {.colourType = 4, .bitDepth = 16}),
                    png("Rgb8", {.colourType = 2, .bitDepth = 8}),
                    png("Rgb16", {.colourType = 2, .bitDepth = 16}),
                    png("Rgba8", {.colourType = 6, .bitDepth = 8}),
                    png("Rgba16", {.colourType = 6, .bitDepth = 16}),
                    png("InterlacedRgba8", {.colourType = 6, .bitDepth = 8, .interlaced = true}),
                    png("InterlacedGrey16", {.colourType = 0, .bitDepth = 16, .interlaced = true}),
                    wav("Wav8Mono", {.bits = 8, .channels = 1}),
                    wav("Wav16Stereo", {.bits = 16, .channels = 2}),
                    wav("Wav24Stereo", {.bits = 24, .channels = 2}),
                    wav("Wav24Extensible", {.bits = 24, .channels = 3, .extensible = true}),
                    jpeg("Jpeg420", {.metadata = true}), jpeg("Jpeg444", {.lumaH = 1, .lumaV = 1}),
                    jpeg("JpegGrey", {.components = 1}),
                    jpeg("JpegRestarts", {.restartInterval = 3}),
                    jpeg("JpegProgressive", {.progressive = true})),
    [](const auto& p) { return p.param.container.name; });

const zeftest::JpegKind roomyJpeg{.width = 400, .height = 300, .quality = 90};

Bytes jpegWithSegments(const Bytes& segments)
{
    Bytes jpeg = zeftest::makeJpeg(roomyJpeg);
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

// "info" shows a capacity only for what "hide" takes, and both give the same reason for what it
// refuses; a file that is no picture is not called one.
TEST(ContainersInfo, AgreesWithHideOnWhatIsRefused)
{
    static const zeftest::PngKind roomy{2, 8, false, 200, 160};
    const struct {
        const char* what;
        const char* name;
        std::function<Bytes()> make;
        const char* says;  // in the error of both commands
    } cases[] = {
        {"damaged image data", "damaged.png",
         [] {
             auto chunks = zeftest::encodePng(roomy, zeftest::pngShades(roomy));
             chunks[1].data[5] ^= 0x55;  // deflate data broken under a valid checksum
             return zeftest::pngFile(chunks);
         },
         "повреждена"},
        {"bad checksum", "checksum.png",
         [] {
             Bytes png = zeftest::pngFile(zeftest::encodePng(roomy, zeftest::pngShades(roomy)));
             png[8 + 25 + 8 + 64] ^= 1;
             return png;
         },
         "контрольная сумма"},
        {"a JPEG cut in its scan", "cut.jpg",
         [] {
             Bytes jpeg = zeftest::makeJpeg(roomyJpeg);
             jpeg.resize(jpeg.size() * 3 / 5);
             return jpeg;
         },
         "обрезана"},
        {"corrupt Huffman data", "corrupt.jpg",
         [] {
             Bytes jpeg = zeftest::makeJpeg(roomyJpeg);
             for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 400; ++i)
                 jpeg[i] = jpeg[i] == 0xFF ? 0xFF : static_cast<std::uint8_t>(jpeg[i] * 7 + 13);
             return jpeg;
         },
         "повреждена"},
        {"a SOF that lies about the height", "tall.jpg",
         [] { return zeftest::patchedJpeg(zeftest::makeJpeg(roomyJpeg), 0xC0, 5, 0x0F); },
         "обрезана"},
        {"65535 x 65535", "huge.jpg",
         [] {
             Bytes jpeg = zeftest::makeJpeg(roomyJpeg);
             for (std::size_t offset : {5, 6, 7, 8})
                 jpeg = zeftest::patchedJpeg(jpeg, 0xC0, offset, 0xFF);
             return jpeg;
         },
         "велика"},
        {"thousands of markers", "markers.jpg",
         [] {
             Bytes comments;
             for (int i = 0; i < 5000; ++i)
                 comments.insert(comments.end(), {0xFF, 0xFE, 0, 3, 'x'});
             return jpegWithSegments(comments);
         },
         "маркеров"},
        {"an APP5 segment longer than the file", "app.jpg",
         [] {
             return jpegWithSegments({0xFF, 0xE5, 0xFF, 0xFF, 1, 2, 3});
         },
         "длиннее файла"},
    };
    Folder f;
    zeftest::writeBytes(f.file("small.bin"), zeftest::randomBytes(10, 4));
    for (const auto& c : cases) {
        zeftest::writeBytes(f.file(c.name), c.make());
        const Result info = f.run({"info", c.name});
        EXPECT_EQ(info.status, 1) << c.what;
        EXPECT_TRUE(contains(info.err, c.says)) << c.what << ": " << info.err;
        EXPECT_EQ(capacityFromInfo(info.out, "Сложно"), -1) << c.what << ": " << info.out;
        const Result json = f.run({"info", "--json", c.name});
        EXPECT_FALSE(contains(json.out, "capacity_x")) << c.what << ": " << json.out;
        const std::string output = "out" + fs::path(c.name).extension().string();
        const Result hide = f.hide(c.name, "small.bin", output);
        EXPECT_EQ(hide.status, 1) << c.what;
        EXPECT_TRUE(contains(hide.err, c.says)) << c.what << ": " << hide.err;
        EXPECT_TRUE(contains(hide.err, c.name)) << c.what << ": " << hide.err;
        EXPECT_FALSE(fs::exists(f.file(output))) << c.what;
    }
}

// The content decides what a container is, and the output's name must say what it will be: a
// JPEG named .png gives a JPEG, a PNG named .jpg a PNG.
TEST(ContainersHide, AJpegNamedPngAndAPngNamedJpgAreWhatTheyHold)
{
    Folder f;
    zeftest::writeBytes(f.file("photo.png"), zeftest::makeJpeg(roomyJpeg));
    const zeftest::PngKind kind{2, 8, false, 200, 160};
    zeftest::writeBytes(f.file("picture.jpg"),
                        zeftest::pngFile(zeftest::encodePng(kind, zeftest::pngShades(kind))));
    zeftest::writeBytes(f.file("small.bin"), zeftest::randomBytes(10, 4));
    EXPECT_TRUE(contains(f.run({"info", "photo.png"}).out, "Вид: картинка JPEG"));
    EXPECT_TRUE(contains(f.run({"info", "picture.jpg"}).out, "Вид: картинка PNG"));
    const struct {
        const char *cover, *refused, *says, *taken;
    } cases[] = {
        {"photo.png", "out.png", "получится картинка JPEG", "out.jpeg"},
        {"picture.jpg", "out.jpg", "получится картинка PNG", "out.png"},
    };
    for (const auto& c : cases) {
        const auto files = zeftest::listDir(f.work);
        Result r = f.hide(c.cover, "small.bin", c.refused);
        EXPECT_EQ(r.status, 1) << c.cover;
        EXPECT_TRUE(contains(r.err, c.says) && contains(r.err, c.refused)) << r.err;
        EXPECT_EQ(zeftest::listDir(f.work), files) << c.cover;
        r = f.hide(c.cover, "small.bin", c.taken);
        EXPECT_EQ(r.status, 0) << c.cover << ": " << r.err;
        r = f.run({"extract", "--stego", c.taken, "--output", "back.bin"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(zeftest::readBytes(f.file("back.bin")), zeftest::readBytes(f.file("small.bin")));
        fs::remove(f.file("back.bin"));
    }
}

TEST(ContainersInfo, CallsASoundItDoesNotTakeASound)
{
    Folder f;
    Bytes rf64{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
    rf64.resize(200);
    zeftest::writeBytes(f.file("long.wav"), rf64);
    const Result r = f.run({"info", "long.wav"});
    EXPECT_TRUE(r.out.starts_with("Звук: long.wav\nРазмер звука: 200 байт\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "Изображение")) << r.out;
    EXPECT_TRUE(contains(r.out, "RF64")) << r.out;
}

// A full disk is told as such, naming the output, and leaves nothing behind.
TEST(ContainersHide, AFullDiskIsToldByName)
{
    Folder f;
    const zeftest::PngKind kind{2, 8, false, 200, 160};
    zeftest::writeBytes(f.file("cover.png"),
                        zeftest::pngFile(zeftest::encodePng(kind, zeftest::pngShades(kind))));
    zeftest::writeBytes(f.file("small.bin"), zeftest::randomBytes(10, 4));
    const Result r = f.hide("cover.png", "small.bin", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "/dev/full")) << r.err;
    EXPECT_TRUE(contains(r.err, "не осталось места")) << r.err;
    EXPECT_FALSE(contains(r.err, "write failed")) << r.err;
}

TEST(ContainersInfo, ABmpAlsoShowsTheProtectedFormatsCapacities)
{
    Folder f;
    zeftest::writeBytes(f.file("cover.bmp"), zeftest::makeBmp(200, 160));
    const Result r = f.run({"info", "cover.bmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every colour byte of the picture is a sample; the hard level carries a tenth of a bit in
    // each, the salt and the header included.
    const std::int64_t hard = capacityFromInfo(r.out, "Сложно");
    EXPECT_GT(hard, 0) << r.out;
    EXPECT_LT(hard, 200 * 160 * 3 / 10 / 8) << r.out;
    EXPECT_TRUE(contains(r.out, "Вместимость (Легко): ")) << r.out;
}

}  // namespace
