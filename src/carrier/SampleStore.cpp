#include "carrier/SampleStore.h"

#include <limits>
#include <stdexcept>

namespace carrier {

SampleType TypeFor(std::int32_t min, std::int32_t max)
{
    if (min >= 0 && max <= 255)
        return SampleType::U8;
    if (min >= 0 && max <= 65535)
        return SampleType::U16LE;
    if (min >= -32768 && max <= 32767)
        return SampleType::S16LE;
    return SampleType::I32;
}

SampleBuffer::SampleBuffer(std::uint64_t count, SampleType type, std::int32_t min, std::int32_t max)
{
    store_ = StoreOver(nullptr, count, type);
    const auto bytes = count * static_cast<std::uint64_t>(store_.sampleBytes());
    if (bytes > std::numeric_limits<std::size_t>::max())
        throw std::length_error("samples beyond the address space");
    // Not zeroed: every sample is set by the pass that fills the buffer.
    bytes_.reset(new std::uint8_t[static_cast<std::size_t>(bytes)]);
    store_.bytes = bytes_.get();
    store_.min = min;
    store_.max = max;
}

}  // namespace carrier
