#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

// A container's samples decoded once into memory in their most compact form, numbered as the
// carrier numbers them, with the range a sample may take. The embedding changes them in place and
// the caller then writes its container from them; nothing here knows what a sample is.
namespace carrier {

// How one sample is stored where the samples lie in memory.
enum class SampleType {
    U8,     // one byte, 0..255 (pictures, 8-bit sound)
    U16BE,  // two bytes, high first (PNG)
    U16LE,  // two bytes, low first
    S16LE,  // two bytes, low first, signed (16-bit sound)
    I32     // a std::int32_t in the machine's order: a copy of the carrier's values
};

struct SampleStore {
    std::uint8_t* bytes = nullptr;
    std::uint64_t count = 0;
    SampleType type = SampleType::U8;
    std::int32_t min = 0;
    std::int32_t max = 255;

    int sampleBytes() const;
    std::int32_t get(std::uint64_t i) const;
    void set(std::uint64_t i, std::int32_t value) const;
};

// A store over `count` samples of `type` at `bytes`, with the type's whole range (0..255 for U8,
// 0..65535 and -32768..32767 for the 16-bit types, 24-bit signed for I32, as a 24-bit sound
// holds) unless narrowed afterwards.
inline SampleStore StoreOver(void* bytes, std::uint64_t count, SampleType type)
{
    SampleStore store{static_cast<std::uint8_t*>(bytes), count, type, 0, 255};
    if (type == SampleType::U16BE || type == SampleType::U16LE)
        store.max = 65535;
    if (type == SampleType::S16LE) {
        store.min = -32768;
        store.max = 32767;
    }
    if (type == SampleType::I32) {
        store.min = -(1 << 23);
        store.max = (1 << 23) - 1;
    }
    return store;
}

namespace detail {

// One sample of each type, for the loops that dispatch on the type once and then run over many.
template <SampleType T> std::int32_t Load(const std::uint8_t* p)
{
    if constexpr (T == SampleType::U8) {
        return p[0];
    } else if constexpr (T == SampleType::U16BE) {
        return p[0] << 8 | p[1];
    } else if constexpr (T == SampleType::U16LE) {
        return p[1] << 8 | p[0];
    } else if constexpr (T == SampleType::S16LE) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[1] << 8 | p[0]));
    } else {
        std::int32_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
}

template <SampleType T> void Store(std::uint8_t* p, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    if constexpr (T == SampleType::U8) {
        p[0] = static_cast<std::uint8_t>(u);
    } else if constexpr (T == SampleType::U16BE) {
        p[0] = static_cast<std::uint8_t>(u >> 8);
        p[1] = static_cast<std::uint8_t>(u);
    } else if constexpr (T == SampleType::U16LE || T == SampleType::S16LE) {
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
    } else {
        std::memcpy(p, &value, sizeof value);
    }
}

template <SampleType T> constexpr int SampleBytes()
{
    return T == SampleType::U8 ? 1 : T == SampleType::I32 ? 4 : 2;
}

// Calls work.template operator()<T>() for the store's type T.
template <class Work> decltype(auto) WithType(SampleType type, Work&& work)
{
    switch (type) {
    case SampleType::U8:
        return work.template operator()<SampleType::U8>();
    case SampleType::U16BE:
        return work.template operator()<SampleType::U16BE>();
    case SampleType::U16LE:
        return work.template operator()<SampleType::U16LE>();
    case SampleType::S16LE:
        return work.template operator()<SampleType::S16LE>();
    case SampleType::I32:
        break;
    }
    return work.template operator()<SampleType::I32>();
}

}  // namespace detail

inline int SampleStore::sampleBytes() const
{
    return type == SampleType::U8 ? 1 : type == SampleType::I32 ? 4 : 2;
}

inline std::int32_t SampleStore::get(std::uint64_t i) const
{
    return detail::WithType(type, [&]<SampleType T>() {
        return detail::Load<T>(bytes + i * detail::SampleBytes<T>());
    });
}

inline void SampleStore::set(std::uint64_t i, std::int32_t value) const
{
    detail::WithType(type, [&]<SampleType T>() {
        detail::Store<T>(bytes + i * detail::SampleBytes<T>(), value);
    });
}

// Samples held in memory, owned: what a carrier's samples are loaded into (Samples.h).
class SampleBuffer {
public:
    SampleBuffer() = default;
    // Room for `count` samples of `type` in [min, max], not yet set.
    SampleBuffer(std::uint64_t count, SampleType type, std::int32_t min, std::int32_t max);
    const SampleStore& store() const { return store_; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    SampleStore store_;
};

// The most compact type that holds every value of [min, max].
SampleType TypeFor(std::int32_t min, std::int32_t max);

}  // namespace carrier
