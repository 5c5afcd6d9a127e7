#include "stego/StegoLayout.h"

#include "stego/Stego_un.h"

#include <string>

namespace stego {
namespace {

// The numbers of the block layout: e full blocks of q bytes spaced B apart, then r bytes.
struct Blocks {
    std::int64_t e, q, B, r;
};

Blocks BlocksOf(std::int64_t s, std::int64_t n)
{
    const std::int64_t e = s / n;
    return {e, n / e, (s - DataOffset) / (e + 1), n % e};
}

std::string LevelText(std::uint8_t layout)
{
    return "«" + LayoutText(layout) + "»";
}

std::string PastEnd(std::uint8_t layout, std::int64_t s, std::int64_t n)
{
    return "На уровне " + LevelText(layout) + " " + std::to_string(n) +
           " байт не помещаются в картинку из " + std::to_string(s) +
           " байт: их биты вышли бы за конец файла. Наибольший размер на этом уровне — " +
           std::to_string(LayoutCapacity(layout, s)) + " байт.";
}

std::string Overlap(std::uint8_t layout, std::int64_t s, std::int64_t n)
{
    return "На уровне " + LevelText(layout) + " " + std::to_string(n) + " байт в картинке из " +
           std::to_string(s) +
           " байт легли бы друг на друга, и извлечь их было бы нельзя. Наибольший размер на этом "
           "уровне — " +
           std::to_string(LayoutCapacity(layout, s)) + " байт.";
}

// The largest n of [lo, hi] that the block layout admits, or 0. Every n of the range has the
// same e = s div n, hence the same B; n = q e + r with r < e, so n grows with (q, r) taken in
// that order, and the admitted ones are those with 8q <= B (or q = 0) and r small enough for the
// last block to end inside the picture.
std::int64_t LargestBlockSize(std::int64_t s, std::int64_t e, std::int64_t lo, std::int64_t hi)
{
    const std::int64_t B = (s - DataOffset) / (e + 1);
    const std::int64_t lastRoom = s - DataOffset - e * B;
    if (lastRoom < 0)
        return 0;
    const std::int64_t rMax = std::min(lastRoom / 8, e - 1);
    const std::int64_t qMax = B / 8;
    const std::int64_t qHi = hi / e;
    std::int64_t n;
    if (qHi <= qMax)
        n = qHi * e + std::min(hi % e, rMax);
    else
        n = qMax * e + rMax;
    return n >= lo ? n : 0;
}

std::int64_t BlockCapacity(std::int64_t s)
{
    // No two bytes share a carrier, so 8n bytes fit in the data area: that bounds the search.
    const std::int64_t nMax = std::min(MaxHiddenSize, (s - DataOffset) / 8);
    if (nMax < 1)
        return 0;
    // Walk e upward, i.e. n downward range by range; the first range holding an admitted size
    // holds the answer. In a large picture this stops at e of about 9; n = 1 (e = s) always fits.
    for (std::int64_t e = std::max<std::int64_t>(1, s / nMax); e <= s; ++e) {
        const std::int64_t hi = std::min(nMax, s / e);
        const std::int64_t lo = s / (e + 1) + 1;
        if (hi < lo)
            continue;
        if (const std::int64_t n = LargestBlockSize(s, e, lo, hi))
            return n;
    }
    return 0;
}

}  // namespace

std::optional<std::string> LayoutRefusal(std::uint8_t layout, std::int64_t s, std::int64_t n)
{
    if (layout < 1 || layout > 3)
        return "Неизвестный уровень скрытия.";
    if (n < 0)
        return "Размер файла не может быть отрицательным.";
    if (n == 0) {
        if (layout == 1)
            return std::nullopt;  // nothing to place
        return "На уровне " + LevelText(layout) +
               " не бывает пустого файла: место байтов на этом уровне зависит от их числа.";
    }
    // Whatever the layout, the first byte needs 8 carriers from the start of the data area on.
    if (s < DataOffset + 8)
        return PastEnd(layout, s, n);
    switch (layout) {
    case 1:
        if (DataOffset + 8 * n > s)
            return PastEnd(layout, s, n);
        return std::nullopt;
    case 2:
        if ((s - DataOffset) / n < 8)
            return Overlap(layout, s, n);
        return std::nullopt;
    default: {
        if (n > s)
            return PastEnd(layout, s, n);
        const Blocks b = BlocksOf(s, n);
        if (b.q > 0 && 8 * b.q > b.B)
            return Overlap(layout, s, n);
        if (DataOffset + b.e * b.B + 8 * b.r > s)
            return PastEnd(layout, s, n);
        return std::nullopt;
    }
    }
}

std::int64_t LayoutCapacity(std::uint8_t layout, std::int64_t s)
{
    switch (layout) {
    case 1:
    case 2:
        return s < DataOffset + 8 ? 0 : std::min(MaxHiddenSize, (s - DataOffset) / 8);
    case 3:
        // Not a threshold: below this size some n are still refused (a small file's last block
        // can run past the end of the picture while a larger file fits).
        return BlockCapacity(s);
    default:
        return 0;
    }
}

namespace detail {

CarrierPlan MakePlan(std::uint8_t layout, std::int64_t s, std::int64_t n)
{
    CarrierPlan plan;
    auto add = [&plan](RunGroup g) { plan.groups[plan.count++] = g; };
    if (n <= 0)
        return plan;
    switch (layout) {
    case 1:
        add({DataOffset, 8 * n, 1, n});
        break;
    case 2:
        add({DataOffset, (s - DataOffset) / n, n, 1});
        break;
    case 3: {
        const Blocks b = BlocksOf(s, n);
        if (b.q > 0)
            add({DataOffset, b.B, b.e, b.q});
        if (b.r > 0)
            add({DataOffset + b.e * b.B, 8 * b.r, 1, b.r});
        break;
    }
    default:
        break;
    }
    return plan;
}

std::int64_t PagedBytes(const CarrierPlan& plan, std::int64_t page)
{
    std::int64_t total = 0;
    for (std::size_t i = 0; i < plan.count; ++i) {
        const RunGroup& g = plan.groups[i];
        const std::int64_t run = 8 * g.perRun;
        // Runs less than a page apart leave no page between them untouched; a run farther from
        // the next lies on 1 + (run - 1) / page pages on the average over where it starts.
        if (g.stride <= run + page)
            total += (g.runs - 1) * g.stride + run + page;
        else
            total += g.runs * (run - 1 + page);
    }
    return total;
}

Reach ReachFrom(const CarrierPlan& plan, Cursor cur, std::int64_t limit)
{
    Reach reach;
    while (!AtEnd(plan, cur)) {
        const RunGroup& g = plan.groups[cur.group];
        const std::int64_t p = g.first + cur.run * g.stride + 8 * cur.done;
        if (p + 8 > limit)
            break;
        const std::int64_t left = g.perRun - cur.done;
        const std::int64_t fit = (limit - p) / 8;
        if (fit < left) {
            reach.bytes += fit;
            reach.end = p + 8 * fit;
            break;
        }
        reach.bytes += left;
        reach.end = p + 8 * left;
        std::int64_t next = cur.run + 1;
        if (next < g.runs) {
            // Whole runs up to the last one that ends by the limit, in one step.
            const std::int64_t last =
                std::min(g.runs - 1, (limit - g.first - 8 * g.perRun) / g.stride);
            if (last >= next) {
                reach.bytes += (last - next + 1) * g.perRun;
                reach.end = g.first + last * g.stride + 8 * g.perRun;
                next = last + 1;
            }
        }
        if (next < g.runs) {
            cur.run = next;
            cur.done = 0;
        } else {
            cur = {cur.group + 1, 0, 0};
        }
    }
    return reach;
}

}  // namespace detail
}  // namespace stego
