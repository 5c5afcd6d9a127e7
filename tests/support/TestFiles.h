#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zeftest {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

Bytes readBytes(const std::string& path);
void writeBytes(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);

// `count` bytes of a repeatable pseudo-random sequence.
Bytes randomBytes(std::size_t count, std::uint32_t seed = 1);

// A 24-bit uncompressed BMP of width x height with pixels from `seed`: 54 header bytes, then
// rows padded to four bytes. 16 x 16 gives the 822-byte picture of the format's examples.
Bytes makeBmp(int width, int height, std::uint32_t seed = 7);

// The names of the files in a folder, sorted.
std::vector<std::string> listDir(const std::filesystem::path& dir);

}  // namespace zeftest
