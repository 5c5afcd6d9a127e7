#pragma once

#include "core/Progress.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

// A container seen as one sequence of samples whose lowest bits can carry data: a BMP's bytes
// (the first format), a picture's colour samples, a sound's PCM samples. The stego codecs work
// only through this interface, so a new container kind is one new carrier and nothing else.
namespace carrier {

enum class Kind { Bmp, Png, Wav };

// The samples a pass visits, in ascending order, and what becomes of each. A pass asks `Next`
// for the index of the next sample it is to visit and gives that sample's value to `Take`;
// in a writing pass, what `Take` returns is the sample's new value. Indices are generated as
// the pass goes, so that no list of positions has to be held in memory.
class Visitor {
public:
    static constexpr std::uint64_t End = std::numeric_limits<std::uint64_t>::max();

    virtual ~Visitor() = default;
    // The next index to visit, greater than the last one given; End when the pass may stop.
    virtual std::uint64_t Next() = 0;
    // The value of the sample at the index just given; returns its new value (ignored when
    // reading).
    virtual std::int32_t Take(std::int32_t value) = 0;
};

class Carrier {
public:
    virtual ~Carrier() = default;

    virtual Kind kind() const = 0;
    // Number of samples that may carry data.
    virtual std::uint64_t SampleCount() const = 0;
    // The range of a sample's value: a change by one must stay inside it.
    virtual std::int32_t SampleMin() const = 0;
    virtual std::int32_t SampleMax() const = 0;

    // Reads a few samples by index, in any order (a fixed-size header before the pass).
    virtual std::int32_t At(std::uint64_t index) = 0;
    // One sequential pass that reads the samples `visitor` asks for.
    virtual void Read(Visitor& visitor, const zef::Progress& progress = {}) = 0;
    // One sequential pass that writes the container to `output` with the samples `visitor`
    // asks for set to the values it returns; every other byte is as in the container. The
    // output appears only when complete; `replace` allows it to take the place of an existing
    // file.
    virtual void Write(const std::string& output, bool replace, Visitor& visitor,
                       const zef::Progress& progress = {}) = 0;

    // Why changes in the lowest bits would stand out in this container for a reason only its
    // format records (a PNG's sBIT saying fewer significant bits, ...); nothing when there is
    // none. The checks every kind shares are made over the samples by the codec.
    virtual std::optional<std::string> ContainerWarning() const { return std::nullopt; }
};

}  // namespace carrier
