// The carrier layouts for arbitrary picture and hidden sizes: whatever is admitted must place every
// hidden byte on eight carriers of its own inside the data area, in increasing order.

#include "stego/StegoLayout.h"
#include "stego/Stego_un.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::int64_t take(const std::uint8_t*& data, std::size_t& size, std::int64_t limit)
{
    std::uint32_t value = 0;
    const std::size_t n = std::min(size, sizeof value);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return static_cast<std::int64_t>(value % static_cast<std::uint64_t>(limit + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace stego;
    using namespace stego::detail;
    if (size < 1)
        return 0;
    const auto layout = static_cast<std::uint8_t>(1 + data[0] % 3);
    ++data;
    --size;
    // Pictures up to 64 MiB, hidden sizes up to 64 KiB keep one run short.
    const std::int64_t s = take(data, size, 64 << 20);
    const std::int64_t n = take(data, size, 64 << 10);

    const std::int64_t capacity = LayoutCapacity(layout, s);
    if (capacity > 0 && capacity <= MaxHiddenSize && LayoutRefusal(layout, s, capacity))
        std::abort();  // what the capacity promises must be admitted
    if (LayoutRefusal(layout, s, n))
        return 0;

    const CarrierPlan plan = MakePlan(layout, s, n);
    Cursor cur;
    std::int64_t placed = 0, lastEnd = DataOffset;
    while (!AtEnd(plan, cur) && placed <= n) {
        Walk(plan, cur, 1,
             [&](std::int64_t at, std::int64_t perRun, std::int64_t stride, std::int64_t runs) {
                 for (std::int64_t r = 0; r < runs; ++r)
                     for (std::int64_t i = 0; i < perRun; ++i) {
                         const std::int64_t start = at + r * stride + 8 * i;
                         if (start < lastEnd || start + 8 > s)
                             std::abort();
                         lastEnd = start + 8;
                         ++placed;
                     }
             });
    }
    if (placed != n)
        std::abort();
    return 0;
}
