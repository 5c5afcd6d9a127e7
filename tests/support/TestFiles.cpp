/*
 * Gives the tests their files: a temporary folder, whole-file reading and writing, repeatable
 * noise and a small BMP. Failed opening, writing or folder creation throws, so a test stops there
 * and does not go on with wrong data. makeBmp takes its pixels from randomBytes, so one seed gives
 * one picture.
 */
#include "TestFiles.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace zeftest {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zef-test-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so afterwards `pattern` is the real folder
    // name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code these calls report failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    // A test may have left a file read-only; the folder goes all the same.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators keep whitespace bytes, which formatted reading would skip.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, Bytes(text.begin(), text.end()));
}

Bytes randomBytes(std::size_t count, std::uint32_t seed)
{
    // The standard fixes this generator's output, so a seed gives the same bytes on every
    // platform.
    std::mt19937 gen(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(gen());
    return bytes;
}

static void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes makeBmp(int width, int height, std::uint32_t seed)
{
    // Rounds a row up to four bytes: 5 pixels take 15 bytes and become 16.
    const std::uint32_t rowSize = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowSize * static_cast<std::uint32_t>(height);
    Bytes bmp(54 + pixelBytes, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(bmp, 2, 54 + pixelBytes);
    put32(bmp, 10, 54);
    put32(bmp, 14, 40);
    put32(bmp, 18, static_cast<std::uint32_t>(width));
    put32(bmp, 22, static_cast<std::uint32_t>(height));
    bmp[26] = 1;
    bmp[28] = 24;
    put32(bmp, 34, pixelBytes);
    // The noise fills the row padding too, not only the pixels.
    Bytes pixels = randomBytes(pixelBytes, seed);
    std::copy(pixels.begin(), pixels.end(), bmp.begin() + 54);
    return bmp;
}

std::vector<std::string> listDir(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zeftest
