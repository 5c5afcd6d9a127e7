/*
 * Turns a JPEG's luminance into a cost map for hiding data and judges whether the picture suits
 * it. Pricing views the carrier's coefficients through row pointers, computes J-UNIWARD prices
 * over them, then drops the DC slots and marks each direction of change wet or dry. The counts are
 * taken from that finished map, so pricing comes first. The warning needs only the carrier and
 * stops at the first reason it meets.
 */
#include "protect/JpegCover.h"

#include "carrier/JpegAnalysis.h"
#include "protect/JpegCosts.h"
#include "protect/Parallel.h"

#include <algorithm>
#include <vector>

namespace protect {

namespace {

constexpr std::size_t perBlock = 63;

// The returned plane only views `rows`, so the caller must keep that vector alive and unresized
// for as long as it uses the plane.
JpegPlane lumaPlane(const carrier::JpegCarrier& jpeg, std::vector<const std::int16_t*>& rows)
{
    rows.resize(jpeg.BlocksDown());
    for (std::uint32_t y = 0; y < jpeg.BlocksDown(); ++y)
        rows[y] = jpeg.Block(0, y);
    JpegPlane plane;
    plane.rows = rows;
    plane.blocksAcross = jpeg.BlocksAcross();
    plane.quant = jpeg.LumaQuant();
    plane.limit = jpeg.SampleMax();
    return plane;
}

std::string quoted(const std::string& path)
{
    return "«" + path + "»";
}

// "10 000", as Russian text groups digits.
std::string thousands(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in where a multiple of three digits remains: for 10000 that is i = 2,
        // giving "10 000". The i > 0 test keeps 100 from starting with a space.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ' ';
        grouped += digits[i];
    }
    return grouped;
}

}  // namespace

CostMap JpegCoverCosts(const carrier::JpegCarrier& jpeg, unsigned threads)
{
    std::vector<const std::int16_t*> rows;
    const JpegPlane plane = lumaPlane(jpeg, rows);
    const JpegCostMap prices = JUniwardCosts(plane, threads);
    const bool sequential = !jpeg.Progressive();
    const std::size_t across = plane.blocksAcross;
    CostMap costs(jpeg.SampleCount());
    ForEachTask(plane.BlocksDown(), threads, [&](std::size_t y, std::size_t) {
        // Both directions start out allowed, so a progressive picture, which skips the Huffman
        // check, is limited by price and range alone.
        std::vector<std::uint8_t> codeable(across * perBlock,
                                           carrier::JpegCarrier::kUp | carrier::JpegCarrier::kDown);
        if (sequential)
            jpeg.CodeableChanges(static_cast<std::uint32_t>(y), codeable.data());
        for (std::size_t x = 0; x < across; ++x) {
            const std::size_t block = y * across + x;
            const std::int16_t* values = rows[y] + x * 64;
            const float* price = prices.data() + block * 64;
            for (std::size_t k = 1; k < 64; ++k) {
                // Prices have 64 slots a block and elements 63, hence the shift by one: block 2, k
                // = 1 reads price 129 and writes element 126.
                const std::size_t i = block * perBlock + k - 1;
                const std::uint8_t allowed = codeable[x * perBlock + k - 1];
                const float cost = price[k];
                // Written as a negated comparison so that a NaN price counts as wet too, as does
                // infinity.
                const bool wet = !(cost <= WetAbove);
                // Here CostUp adds just the range check: with a limit of 1023, a value of 1023 is
                // wet upwards but may still go down.
                const bool upWet = wet || !(allowed & carrier::JpegCarrier::kUp) ||
                                   CostUp(cost, values[k], plane.limit) == JpegWetCost;
                const bool downWet = wet || !(allowed & carrier::JpegCarrier::kDown) ||
                                     CostDown(cost, values[k], plane.limit) == JpegWetCost;
                costs.set(i, wet ? WetAbove : cost, upWet, downWet);
            }
        }
    });
    return costs;
}

v2::Counts JpegCounts(const carrier::JpegCarrier& jpeg, const CostMap& costs)
{
    const std::uint64_t dry = v2::DryCount(costs);
    // The caps' count cannot exceed the changeable elements: 500 dry with 800 non-zero gives 500.
    return {costs.size(), dry, std::min(dry, jpeg.NonZeroAc()), v2::Elements::Coefficients};
}

std::optional<std::string> JpegCoverWarning(const carrier::JpegCarrier& jpeg)
{
    const std::string name = quoted(jpeg.path());
    const carrier::JpegQuality quality = carrier::EstimateJpegQuality(jpeg.LumaQuant());
    if (quality.quality < MinJpegQuality)
        return "Картинка " + name + " сжата слишком сильно (качество около " +
               std::to_string(quality.quality) + " из 100, а нужно не ниже " +
               std::to_string(MinJpegQuality) +
               "): при таких крупных шагах квантования изменения коэффициентов заметны при "
               "проверке. Возьмите снимок, сохранённый с качеством 70 или выше.";
    if (const std::uint64_t nonZero = jpeg.NonZeroAc(); nonZero < MinNonZeroAc)
        return "В картинке " + name + " всего " + thousands(nonZero) +
               " ненулевых коэффициентов яркости, а нужно не меньше " + thousands(MinNonZeroAc) +
               ": в такой маленькой или гладкой картинке изменения заметны при проверке. "
               "Возьмите снимок побольше или с текстурой.";
    if (carrier::DetectDoubleCompression(jpeg).suspected())
        return "Картинка " + name +
               " по всем признакам сжата в JPEG дважды (её уже открывали и сохраняли снова): "
               "изменения в такой картинке заметнее, и проверка её выдаёт. Возьмите снимок прямо "
               "с камеры.";
    if (auto edited = carrier::ExifMismatch(jpeg.file()))
        return edited;
    return jpeg.ContainerWarning();
}

}  // namespace protect
