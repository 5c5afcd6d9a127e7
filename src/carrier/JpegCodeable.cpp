// JpegCarrier::CodeableChanges: which single changes the original Huffman tables can code, found
// from the symbols a sequential block's coding would need after the change (T.81 F.1.2.2): the
// run and size of the changed coefficient, of the next non-zero one whose run it splits or joins,
// the end of block, and the runs of sixteen zeros.

#include "carrier/JpegCarrier.h"

#include <array>
#include <bit>
#include <cstdlib>

namespace carrier {
namespace {

int sizeOf(int v)
{
    return v == 0 ? 0 : 32 - std::countl_zero(static_cast<std::uint32_t>(std::abs(v)));
}

class Symbols {
public:
    explicit Symbols(const JpegHuffmanTable& table)
    {
        for (const std::uint8_t s : table.symbols)
            has_[s] = true;
    }
    // The symbols of a run of `run` zeros before a coefficient of `size`, or before the end of
    // the block when `size` is 0.
    bool codes(int run, int size) const
    {
        if (size == 0)
            return has_[0x00];
        return (run < 16 || has_[0xF0]) && has_[(run % 16) << 4 | size];
    }

private:
    std::array<bool, 256> has_{};
};

const std::array<std::uint8_t, 64> zigzagOf = [] {
    std::array<std::uint8_t, 64> z{};
    for (std::uint8_t k = 0; k < 64; ++k)
        z[kJpegNatural[k]] = k;
    return z;
}();

// Whether the block still codes with `v` at zig-zag position k instead of its value there;
// `previous` and `next` are the non-zero positions around k (0 and 64 when there are none).
bool codes(const Symbols& table, const std::array<int, 64>& zigzag, int k, int v, int previous,
           int next)
{
    if (std::abs(v) > 1023)
        return false;
    const int nextSize = next < 64 ? sizeOf(zigzag[next]) : 0;
    if (v == 0)  // the runs on either side join
        return table.codes(next - previous - 1, nextSize);
    const bool ownRun = table.codes(k - previous - 1, sizeOf(v));
    if (zigzag[k] != 0)
        return ownRun;
    // A zero becomes non-zero: the run it stood in splits, or it is the new last coefficient,
    // which the end of block follows unless it is the 63rd.
    if (next < 64)
        return ownRun && table.codes(next - k - 1, nextSize);
    return ownRun && (k == 63 || table.codes(0, 0));
}

// Whether the table codes a block's AC coefficients, given in zig-zag order.
bool codesBlock(const Symbols& table, const std::array<int, 64>& zigzag)
{
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        if (zigzag[k] == 0) {
            ++run;
            continue;
        }
        if (std::abs(zigzag[k]) > 1023 || !table.codes(run, sizeOf(zigzag[k])))
            return false;
        run = 0;
    }
    return run == 0 || table.codes(0, 0);
}

}  // namespace

std::vector<std::uint64_t> JpegCarrier::UnwritableChanges(const SampleStore& store) const
{
    std::vector<std::uint64_t> unwritable;
    if (file_.layout().frame.progressive() || store.count != SampleCount())
        return unwritable;
    const Symbols table(file_.layout().tables[static_cast<std::size_t>(lumaAcTable())]);
    detail::WithType(store.type, [&]<SampleType T>() {
        std::array<int, 64> zigzag{};
        const std::uint8_t* values = store.bytes;
        std::uint64_t first = 0;
        for (std::uint32_t y = 0; y < BlocksDown(); ++y)
            for (std::uint32_t x = 0; x < BlocksAcross(); ++x, first += 63) {
                const std::int16_t* b = Block(x, y);
                const std::uint8_t* at = values + first * detail::SampleBytes<T>();
                bool changed = false;
                for (int natural = 1; natural < 64; ++natural) {
                    const std::int32_t v =
                        detail::Load<T>(at + (natural - 1) * detail::SampleBytes<T>());
                    zigzag[zigzagOf[natural]] = v;
                    changed |= v != b[natural];
                }
                if (!changed || codesBlock(table, zigzag))
                    continue;
                for (int natural = 1; natural < 64; ++natural)
                    if (zigzag[zigzagOf[natural]] != b[natural])
                        unwritable.push_back(first + static_cast<std::uint64_t>(natural) - 1);
            }
    });
    return unwritable;
}

int JpegCarrier::lumaAcTable() const
{
    int tableIndex = -1;
    for (const JpegScan& scan : file_.layout().scans)
        for (std::size_t i = 0; i < scan.components.size(); ++i)
            if (scan.components[i] == 0)
                tableIndex = scan.acTables[i];
    return tableIndex;
}

std::optional<std::vector<std::uint8_t>> JpegCarrier::CodeableChanges() const
{
    if (file_.layout().frame.progressive())
        return std::nullopt;
    std::vector<std::uint8_t> codeable(SampleCount());
    for (std::uint32_t y = 0; y < BlocksDown(); ++y)
        CodeableChanges(y, codeable.data() + std::size_t{y} * BlocksAcross() * 63);
    return codeable;
}

void JpegCarrier::CodeableChanges(std::uint32_t y, std::uint8_t* out) const
{
    const Symbols table(file_.layout().tables[static_cast<std::size_t>(lumaAcTable())]);
    std::array<int, 64> zigzag{}, previous{}, next{};
    for (std::uint32_t x = 0; x < BlocksAcross(); ++x, out += 63) {
        const std::int16_t* b = Block(x, y);
        for (int k = 1; k < 64; ++k)
            zigzag[k] = b[kJpegNatural[k]];
        for (int k = 1, last = 0; k < 64; ++k) {
            previous[k] = last;
            last = zigzag[k] != 0 ? k : last;
        }
        for (int k = 63, first = 64; k >= 1; --k) {
            next[k] = first;
            first = zigzag[k] != 0 ? k : first;
        }
        for (int natural = 1; natural < 64; ++natural) {
            const int k = zigzagOf[natural];
            const int v = zigzag[k];
            out[natural - 1] = static_cast<std::uint8_t>(
                (codes(table, zigzag, k, v + 1, previous[k], next[k]) ? kUp : 0) |
                (codes(table, zigzag, k, v - 1, previous[k], next[k]) ? kDown : 0));
        }
    }
}

}  // namespace carrier
