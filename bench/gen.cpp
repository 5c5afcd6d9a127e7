// Makes the benchmark's inputs: 24-bit BMP pictures, text files and random files of given sizes,
// written in large blocks so that making them costs little next to what is measured.
//
//   zef-bench-gen bmp WIDTH HEIGHT OUT
//   zef-bench-gen text SIZE OUT
//   zef-bench-gen random SIZE OUT
//   zef-bench-gen wav SECONDS OUT       16-bit stereo PCM at 44.1 kHz

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// xorshift64*: fast, repeatable, good enough to make pixels and bytes without patterns.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t next()
    {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }

private:
    std::uint64_t state_;
};

constexpr std::size_t blockSize = 1 << 20;

void put32(std::vector<char>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

// Fills the stream with `size` bytes, a block at a time, from `fill`.
template <typename Fill> void writeBlocks(std::ofstream& out, std::uint64_t size, Fill fill)
{
    std::vector<char> block(blockSize);
    while (size > 0) {
        const std::size_t len = size < blockSize ? static_cast<std::size_t>(size) : blockSize;
        fill(block.data(), len);
        out.write(block.data(), static_cast<std::streamsize>(len));
        size -= len;
    }
}

void fillRandom(Random& random, char* data, std::size_t len)
{
    for (std::size_t i = 0; i < len; i += 8) {
        const std::uint64_t v = random.next();
        for (std::size_t j = 0; j < 8 && i + j < len; ++j)
            data[i + j] = static_cast<char>(v >> (8 * j));
    }
}

void makeBmp(std::uint32_t width, std::uint32_t height, std::ofstream& out)
{
    const std::uint32_t row = (width * 3 + 3) & ~3u;
    const std::uint64_t pixels = static_cast<std::uint64_t>(row) * height;
    std::vector<char> header(54, 0);
    header[0] = 'B';
    header[1] = 'M';
    put32(header, 2, static_cast<std::uint32_t>(54 + pixels));
    put32(header, 10, 54);
    put32(header, 14, 40);
    put32(header, 18, width);
    put32(header, 22, height);
    header[26] = 1;
    header[28] = 24;
    put32(header, 34, static_cast<std::uint32_t>(pixels));
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    Random random(7);
    writeBlocks(out, pixels, [&](char* data, std::size_t len) { fillRandom(random, data, len); });
}

// Words of Latin letters and lines of about 70 characters: what a text to hide looks like.
void makeText(std::uint64_t size, std::ofstream& out)
{
    Random random(11);
    std::size_t column = 0;
    writeBlocks(out, size, [&](char* data, std::size_t len) {
        for (std::size_t i = 0; i < len; ++i) {
            const std::uint64_t v = random.next();
            if (column >= 70) {
                data[i] = '\n';
                column = 0;
            } else if (v % 7 == 0) {
                data[i] = ' ';
                ++column;
            } else {
                data[i] = static_cast<char>('a' + (v >> 8) % 26);
                ++column;
            }
        }
    });
}

// Two tones and a little noise, never silent nor at the ends of the range: what a recording gives
// a hiding to work with.
void makeWav(std::uint32_t seconds, std::ofstream& out)
{
    constexpr std::uint32_t rate = 44100, channels = 2, bytesPerSample = 2;
    const std::uint32_t data = seconds * rate * channels * bytesPerSample;
    std::vector<char> header(44, 0);
    std::copy_n("RIFF", 4, header.begin());
    put32(header, 4, 36 + data);
    std::copy_n("WAVEfmt ", 8, header.begin() + 8);
    put32(header, 16, 16);
    header[20] = 1;  // PCM
    header[22] = static_cast<char>(channels);
    put32(header, 24, rate);
    put32(header, 28, rate * channels * bytesPerSample);
    header[32] = static_cast<char>(channels * bytesPerSample);
    header[34] = 16;
    std::copy_n("data", 4, header.begin() + 36);
    put32(header, 40, data);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    Random random(17);
    std::uint64_t sample = 0;
    writeBlocks(out, data, [&](char* block, std::size_t len) {
        for (std::size_t i = 0; i + 1 < len; i += 2, ++sample) {
            const double t = static_cast<double>(sample / channels) / rate;
            const double v = 9000 * std::sin(2 * M_PI * 220 * t) +
                             5000 * std::sin(2 * M_PI * 331 * t + static_cast<double>(sample % 2)) +
                             static_cast<double>(random.next() % 601) - 300;
            const auto value = static_cast<std::int16_t>(std::lround(v));
            block[i] = static_cast<char>(value & 0xFF);
            block[i + 1] = static_cast<char>(value >> 8 & 0xFF);
        }
    });
}

int usage()
{
    std::cerr
        << "usage: zef-bench-gen bmp WIDTH HEIGHT OUT | text SIZE OUT | random SIZE OUT | wav "
           "SECONDS OUT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return usage();
    const std::string kind = argv[1];
    const std::string outPath = argv[argc - 1];
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        std::cerr << "cannot create " << outPath << '\n';
        return 1;
    }
    if (kind == "bmp" && argc == 5) {
        makeBmp(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)),
                static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)), out);
    } else if (kind == "text" && argc == 4) {
        makeText(std::strtoull(argv[2], nullptr, 10), out);
    } else if (kind == "wav" && argc == 4) {
        makeWav(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)), out);
    } else if (kind == "random" && argc == 4) {
        Random random(13);
        writeBlocks(out, std::strtoull(argv[2], nullptr, 10),
                    [&](char* data, std::size_t len) { fillRandom(random, data, len); });
    } else {
        return usage();
    }
    out.close();
    if (!out) {
        std::cerr << "cannot write " << outPath << '\n';
        return 1;
    }
    return 0;
}
