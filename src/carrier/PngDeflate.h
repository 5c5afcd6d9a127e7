#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// A zlib stream compressed on several threads, as pigz does: the data is cut into pieces, each
// compressed on its own with the window before it as its dictionary and ended on a byte
// boundary, so that the pieces stand one after another as one deflate stream. What it writes
// depends on the data and the targets alone, never on the number of threads.
namespace carrier {

class ParallelDeflate {
public:
    // Uncompressed bytes of a piece.
    static constexpr std::size_t kPiece = 128 << 10;
    // At the most, what the compression keeps in memory for each thread.
    static constexpr std::size_t kMemoryPerThread = 4 * (kPiece + (64 << 10)) + (512 << 10);

    struct Style {
        std::uint8_t method = 0x78;  // the zlib header's first byte, as written
        std::uint8_t level = 2;      // its class of compression level, 0 (fastest) to 3
        int windowBits = 15;         // how far back the pieces may look
    };
    using Sink = std::function<void(const std::uint8_t* bytes, std::size_t len)>;

    // Hands the stream to `sink` in order, on the caller's thread.
    ParallelDeflate(const Style& style, Sink sink, unsigned threads);
    ~ParallelDeflate();
    ParallelDeflate(const ParallelDeflate&) = delete;
    ParallelDeflate& operator=(const ParallelDeflate&) = delete;

    // Appends `len` bytes to the data. `targetEnd` is where the stream being imitated stood at
    // their end, in bytes: each piece is compressed so as to take about as many bytes as that
    // stream spent on the same part of the data. `filtered` says that they are a PNG row whose
    // filter is not "none", which a PNG encoder compresses its own way.
    void append(const std::uint8_t* bytes, std::size_t len, std::uint64_t targetEnd, bool filtered);
    // Ends the stream.
    void finish();

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace carrier
