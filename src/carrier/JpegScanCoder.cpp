#include "carrier/JpegScanCoder.h"

#include <array>
#include <bit>
#include <cstdlib>

namespace carrier::detail {
namespace {

// A symbol the coefficients need and the table has no code for.
struct MissingCode {};

struct HuffmanCode {
    std::array<std::uint16_t, 256> code{};
    std::array<std::uint8_t, 256> length{};  // 0: no code
};

// Codes are given in order of length, each one more than the one before (T.81 annex C).
HuffmanCode codeOf(const JpegHuffmanTable& table)
{
    HuffmanCode c;
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length, code <<= 1)
        for (int i = 0; i < table.counts[length - 1] && k < table.symbols.size(); ++i, ++code) {
            c.code[table.symbols[k]] = static_cast<std::uint16_t>(code);
            c.length[table.symbols[k++]] = static_cast<std::uint8_t>(length);
        }
    return c;
}

int bitsOf(int magnitude)
{
    return magnitude == 0 ? 0 : 32 - std::countl_zero(static_cast<std::uint32_t>(magnitude));
}

// Bits into bytes, most significant first, a zero stuffed after every 0xFF.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(std::uint32_t bits, int count)
    {
        buffer_ = buffer_ << count | (bits & ((1u << count) - 1));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            const auto byte = static_cast<std::uint8_t>(buffer_ >> pending_);
            out_.push_back(byte);
            if (byte == 0xFF)
                out_.push_back(0);
        }
    }
    // Fills the last byte with ones, as a scan or a restart interval ends.
    void align()
    {
        if (pending_ > 0)
            put(0xFF, 8 - pending_);
    }
    void marker(std::uint8_t m)
    {
        out_.push_back(0xFF);
        out_.push_back(m);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t buffer_ = 0;
    int pending_ = 0;
};

class ScanCoder {
public:
    ScanCoder(const JpegLayout& layout, const JpegScan& scan, const std::vector<JpegPlane>& planes,
              std::vector<std::uint8_t>& out)
        : frame_(layout.frame), scan_(scan), planes_(planes), bits_(out)
    {
        for (std::size_t i = 0; i < scan.components.size(); ++i) {
            dc_[i] =
                scan.dcTables[i] >= 0 ? codeOf(layout.tables[scan.dcTables[i]]) : HuffmanCode{};
            ac_[i] =
                scan.acTables[i] >= 0 ? codeOf(layout.tables[scan.acTables[i]]) : HuffmanCode{};
        }
    }
    void run();

private:
    void mcu(std::uint32_t x, std::uint32_t y);
    void block(std::size_t i, const std::int16_t* b);
    void restart();
    void symbol(const HuffmanCode& code, int s)
    {
        if (code.length[s] == 0)
            throw MissingCode{};
        bits_.put(code.code[s], code.length[s]);
    }
    // A difference or coefficient as its size category and that many bits after it.
    void value(const HuffmanCode& code, int v, int run = 0)
    {
        const int size = bitsOf(std::abs(v));
        symbol(code, run << 4 | size);
        if (size > 0)
            bits_.put(static_cast<std::uint32_t>(v < 0 ? v - 1 : v), size);
    }
    void sequential(std::size_t i, const std::int16_t* b);
    void dcFirst(std::size_t i, const std::int16_t* b);
    void acFirst(const std::int16_t* b);
    void acRefine(const std::int16_t* b);
    void endOfBands();
    void corrections(const std::vector<std::uint8_t>& bits)
    {
        for (const std::uint8_t bit : bits)
            bits_.put(bit, 1);
    }

    // Correction bits a refinement scan may hold back before it ends a run of bands.
    static constexpr std::size_t heldBitsMax = 1000 - 64 + 1;
    static constexpr std::uint32_t bandRunMax = 0x7FFF;

    const JpegFrame& frame_;
    const JpegScan& scan_;
    const std::vector<JpegPlane>& planes_;
    BitWriter bits_;
    std::array<HuffmanCode, 4> dc_, ac_;
    std::array<int, 4> predicted_{};
    int restarts_ = 0;
    std::uint32_t bandRun_ = 0;          // blocks whose band ended with nothing more to code
    std::vector<std::uint8_t> held_;     // correction bits that follow that run's code
    std::vector<std::uint8_t> pending_;  // correction bits of the block being coded
};

void ScanCoder::run()
{
    const bool interleaved = scan_.components.size() > 1;
    const JpegFrameComponent& only = frame_.components[scan_.components[0]];
    const std::uint32_t across = interleaved ? frame_.mcusAcross : only.blocksAcross;
    const std::uint32_t down = interleaved ? frame_.mcusDown : only.blocksDown;
    std::uint32_t sinceRestart = 0;
    for (std::uint32_t y = 0; y < down; ++y)
        for (std::uint32_t x = 0; x < across; ++x) {
            if (scan_.restartInterval != 0 && sinceRestart == scan_.restartInterval) {
                restart();
                sinceRestart = 0;
            }
            if (interleaved)
                mcu(x, y);
            else
                block(0, planes_[scan_.components[0]].block(x, y));
            ++sinceRestart;
        }
    endOfBands();
    bits_.align();
}

void ScanCoder::mcu(std::uint32_t x, std::uint32_t y)
{
    for (std::size_t i = 0; i < scan_.components.size(); ++i) {
        const JpegFrameComponent& c = frame_.components[scan_.components[i]];
        const JpegPlane& plane = planes_[scan_.components[i]];
        for (int v = 0; v < c.v; ++v)
            for (int h = 0; h < c.h; ++h)
                block(i, plane.block(
                             x * static_cast<std::uint32_t>(c.h) + static_cast<std::uint32_t>(h),
                             y * static_cast<std::uint32_t>(c.v) + static_cast<std::uint32_t>(v)));
    }
}

void ScanCoder::block(std::size_t i, const std::int16_t* b)
{
    if (!frame_.progressive())
        sequential(i, b);
    else if (scan_.ss == 0 && scan_.ah == 0)
        dcFirst(i, b);
    else if (scan_.ss == 0)
        bits_.put(static_cast<std::uint32_t>(b[0] >> scan_.al) & 1, 1);
    else if (scan_.ah == 0)
        acFirst(b);
    else
        acRefine(b);
}

void ScanCoder::restart()
{
    endOfBands();
    bits_.align();
    bits_.marker(static_cast<std::uint8_t>(0xD0 + (restarts_++ & 7)));
    predicted_ = {};
}

void ScanCoder::sequential(std::size_t i, const std::int16_t* b)
{
    value(dc_[i], b[0] - predicted_[i]);
    predicted_[i] = b[0];
    // The non-zero coefficients in zig-zag order as bits, so that runs of zeros cost nothing.
    std::array<std::int16_t, 64> zigzag;
    std::uint64_t nonZero = 0;
    for (int k = 1; k < 64; ++k) {
        zigzag[k] = b[kJpegNatural[k]];
        nonZero |= std::uint64_t{zigzag[k] != 0} << k;
    }
    int last = 0;
    for (; nonZero != 0; nonZero &= nonZero - 1) {
        const int k = std::countr_zero(nonZero);
        int run = k - last - 1;
        for (; run > 15; run -= 16)
            symbol(ac_[i], 0xF0);
        value(ac_[i], zigzag[k], run);
        last = k;
    }
    if (last < 63)
        symbol(ac_[i], 0x00);
}

void ScanCoder::dcFirst(std::size_t i, const std::int16_t* b)
{
    const int v = b[0] >> scan_.al;  // an arithmetic shift, as the standard's point transform
    value(dc_[i], v - predicted_[i]);
    predicted_[i] = v;
}

void ScanCoder::endOfBands()
{
    if (bandRun_ == 0)
        return;
    const int size = 31 - std::countl_zero(bandRun_);
    symbol(ac_[0], size << 4);
    if (size > 0)
        bits_.put(bandRun_, size);
    bandRun_ = 0;
    corrections(held_);
    held_.clear();
}

void ScanCoder::acFirst(const std::int16_t* b)
{
    int run = 0;
    for (int k = scan_.ss; k <= scan_.se; ++k) {
        const int v = b[kJpegNatural[k]];
        // The point transform of an AC coefficient divides its magnitude.
        const int magnitude = std::abs(v) >> scan_.al;
        if (magnitude == 0) {
            ++run;
            continue;
        }
        endOfBands();
        for (; run > 15; run -= 16)
            symbol(ac_[0], 0xF0);
        value(ac_[0], v < 0 ? -magnitude : magnitude, run);
        run = 0;
    }
    if (run > 0 && ++bandRun_ == bandRunMax)
        endOfBands();
}

// A coefficient that was already non-zero gets one correction bit, held back until the next code
// that is sent; a newly non-zero one gets its run, its sign and the held bits.
void ScanCoder::acRefine(const std::int16_t* b)
{
    std::array<int, 64> magnitude{};
    int lastNew = 0;
    for (int k = scan_.ss; k <= scan_.se; ++k) {
        magnitude[k] = std::abs(b[kJpegNatural[k]]) >> scan_.al;
        if (magnitude[k] == 1)
            lastNew = k;
    }
    pending_.clear();
    int run = 0;
    for (int k = scan_.ss; k <= scan_.se; ++k) {
        if (magnitude[k] == 0) {
            ++run;
            continue;
        }
        // Runs of zeros past the last new coefficient are left to the end of the band.
        for (; run > 15 && k <= lastNew; run -= 16) {
            endOfBands();
            symbol(ac_[0], 0xF0);
            corrections(pending_);
            pending_.clear();
        }
        if (magnitude[k] > 1) {
            pending_.push_back(static_cast<std::uint8_t>(magnitude[k] & 1));
            continue;
        }
        endOfBands();
        symbol(ac_[0], run << 4 | 1);
        bits_.put(b[kJpegNatural[k]] < 0 ? 0 : 1, 1);
        corrections(pending_);
        pending_.clear();
        run = 0;
    }
    if (run > 0 || !pending_.empty()) {
        ++bandRun_;
        held_.insert(held_.end(), pending_.begin(), pending_.end());
        if (bandRun_ == bandRunMax || held_.size() > heldBitsMax)
            endOfBands();
    }
}

}  // namespace

bool CodeScan(const JpegLayout& layout, const JpegScan& scan, const std::vector<JpegPlane>& planes,
              std::vector<std::uint8_t>& out)
{
    try {
        ScanCoder(layout, scan, planes, out).run();
        return true;
    } catch (const MissingCode&) {
        return false;
    }
}

}  // namespace carrier::detail
