#pragma once

#include "carrier/SampleStore.h"
#include "core/Progress.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A container seen as one sequence of samples whose lowest bits can carry data: a BMP's bytes
// (the first format), a picture's colour samples, a sound's PCM samples. The stego codecs work
// only through this interface, so a new container kind is one new carrier and nothing else.
namespace carrier {

enum class Kind { Bmp, Png, Wav, Jpeg };

// How a container's samples lie, in its numbering: rows of `width` pixels of `channels` samples
// each, one row after another; a sound is one row of frames. What prices a change of a sample
// looks at its neighbours through this.
struct SampleShape {
    std::int64_t width = 0;
    std::int64_t height = 1;
    int channels = 1;
    bool sound = false;
    bool bgr = false;  // a picture's three colour samples are blue, green, red
};

// The samples a pass visits, in ascending order, and what becomes of each. A pass asks `Next`
// for the indices of the next samples it is to visit and gives their values to `Take`, in the
// same order; in a writing pass, `Take` replaces each value with the sample's new one. Indices
// are generated as the pass goes, so that no list of positions has to be held in memory, and
// handed over in batches, so that a pass over millions of samples costs no call for each.
class Visitor {
public:
    static constexpr std::uint64_t End = std::numeric_limits<std::uint64_t>::max();

    virtual ~Visitor() = default;
    // Fills `indices` with the next indices to visit, each greater than the one before; returns
    // how many it gave, 0 when the pass may stop. The carrier takes every index given before it
    // asks for more.
    virtual std::size_t Next(std::span<std::uint64_t> indices) = 0;
    // The values of the samples at the next `values.size()` indices given, in their order (a
    // batch may come in several parts); each is replaced with the sample's new value (ignored
    // when reading).
    virtual void Take(std::span<std::int32_t> values) = 0;

    // One visit at a time, for a carrier that walks its samples so.
    std::uint64_t Next()
    {
        std::uint64_t index = End;
        return Next(std::span(&index, 1)) == 1 ? index : End;
    }
    std::int32_t Take(std::int32_t value)
    {
        Take(std::span(&value, 1));
        return value;
    }
};

// Samples to read: a container's, or what a reader keeps of them (LowBits.h).
class Samples {
public:
    virtual ~Samples() = default;

    // Number of samples that may carry data.
    virtual std::uint64_t SampleCount() const = 0;
    // The range of a sample's value: a change by one must stay inside it.
    virtual std::int32_t SampleMin() const = 0;
    virtual std::int32_t SampleMax() const = 0;

    // Reads a few samples by index, in any order (a fixed-size header before the pass).
    virtual std::int32_t At(std::uint64_t index) = 0;
    // One sequential pass that reads the samples `visitor` asks for.
    virtual void Read(Visitor& visitor, const zef::Progress& progress = {}) = 0;
    // One reading pass that puts every sample into `store` (SampleCount() of them), its value, or
    // with `mask` its value & mask; through Read unless a kind has a quicker way.
    virtual void ReadAll(const SampleStore& store, std::int32_t mask = 0,
                         const zef::Progress& progress = {});
};

class Carrier : public Samples {
public:
    virtual Kind kind() const = 0;
    // One row of single samples unless the kind says otherwise.
    virtual SampleShape Shape() const
    {
        return {static_cast<std::int64_t>(SampleCount()), 1, 1, false, false};
    }

    // Whether reading samples far apart, or a second pass, costs no more than what is read: true
    // for a file read where its samples lie. A PNG decodes its rows from the first one on every
    // pass, so a reader that must look at its samples more than once takes them in one pass.
    virtual bool ReadsInAnyOrder() const { return true; }
    // Whether the file ends before its last sample (opened with tolerateCut): it holds nothing
    // whole.
    virtual bool Truncated() const { return false; }
    // One sequential pass that writes the container to `output` with the samples `visitor`
    // asks for set to the values it returns; every other byte is as in the container. The
    // output appears only when complete; `replace` allows it to take the place of an existing
    // file.
    virtual void Write(const std::string& output, bool replace, Visitor& visitor,
                       const zef::Progress& progress = {}) = 0;
    // The same pass with every sample set from `store`; through Write unless a kind has a
    // quicker way.
    virtual void WriteAll(const std::string& output, bool replace, const SampleStore& store,
                          const zef::Progress& progress = {});

    // Why changes in the lowest bits would stand out in this container for a reason only its
    // format records (a PNG's sBIT saying fewer significant bits, ...); nothing when there is
    // none. The checks every kind shares are made over the samples by the codec.
    virtual std::optional<std::string> ContainerWarning() const { return std::nullopt; }

    // The samples whose values in `store` (the container's samples, some changed) the container
    // could not write as it is coded now, for a second try that leaves them alone; nothing when
    // every change can be written so. A JPEG's Huffman tables may lack a code that two changes
    // in one block need together (JpegCarrier).
    virtual std::vector<std::uint64_t> UnwritableChanges(const SampleStore& store) const
    {
        static_cast<void>(store);
        return {};
    }
};

}  // namespace carrier
