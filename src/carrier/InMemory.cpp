#include "carrier/InMemory.h"

#include <stdexcept>

namespace carrier {

namespace {

// Every sample in order, each value handed to `take` with its index.
template <class Sink> class Everything : public Visitor {
public:
    Everything(std::uint64_t count, Sink sink) : count_(count), sink_(std::move(sink)) {}
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && asked_ < count_; ++n)
            indices[n] = asked_++;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        sink_(taken_, values);
        taken_ += values.size();
    }

private:
    std::uint64_t count_, asked_ = 0, taken_ = 0;
    Sink sink_;
};

template <class Sink> Everything<Sink> everything(std::uint64_t count, Sink sink)
{
    return Everything<Sink>(count, std::move(sink));
}

}  // namespace

void Samples::ReadAll(const SampleStore& store, std::int32_t mask, const zef::Progress& progress)
{
    // The type is chosen once for a batch, not once for every sample.
    auto visitor = everything(
        store.count, [&store, mask](std::uint64_t first, std::span<std::int32_t> values) {
            detail::WithType(store.type, [&]<SampleType T>() {
                std::uint8_t* p = store.bytes + first * detail::SampleBytes<T>();
                for (const std::int32_t value : values) {
                    detail::Store<T>(p, mask != 0 ? value & mask : value);
                    p += detail::SampleBytes<T>();
                }
            });
        });
    Read(visitor, progress);
}

void Carrier::WriteAll(const std::string& output, bool replace, const SampleStore& store,
                       const zef::Progress& progress)
{
    auto visitor =
        everything(store.count, [&store](std::uint64_t first, std::span<std::int32_t> values) {
            detail::WithType(store.type, [&]<SampleType T>() {
                const std::uint8_t* p = store.bytes + first * detail::SampleBytes<T>();
                for (std::int32_t& value : values) {
                    value = detail::Load<T>(p);
                    p += detail::SampleBytes<T>();
                }
            });
        });
    Write(output, replace, visitor, progress);
}

SampleBuffer LoadSamples(Samples& samples, const zef::Progress& progress, std::int32_t mask)
{
    const std::int32_t min = mask != 0 ? 0 : samples.SampleMin();
    const std::int32_t max = mask != 0 ? mask : samples.SampleMax();
    SampleBuffer buffer(samples.SampleCount(), TypeFor(min, max), min, max);
    samples.ReadAll(buffer.store(), mask, progress);
    return buffer;
}

void WriteSamples(Carrier& cover, const SampleStore& store, const std::string& output, bool replace,
                  const zef::Progress& progress)
{
    if (store.count != cover.SampleCount())
        throw std::invalid_argument("a store of another number of samples than its container's");
    cover.WriteAll(output, replace, store, progress);
}

}  // namespace carrier
