#pragma once

#include "core/Errors.h"
#include "core/Progress.h"
#include "protect/Costs.h"
#include "protect/Keys.h"
#include "protect/SampleStore.h"

#include <sodium.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The protected format's second version over a container's samples in memory: the salt as in
// the first version, a sealed header and the sealed file carried by syndrome-trellis codes in a
// keyed order of the samples, each sample changed by at most one where its cost is lowest. It
// knows neither files nor containers: the caller decodes the container into a SampleStore,
// prices its samples (Costs.h), derives the master key from the salt, and writes the container
// again from the store.
namespace protect::v2 {

inline constexpr std::uint8_t FormatVersion = 2;
inline constexpr char KdfContext[9] = "zefpict2";
// The subkeys' ids under KdfContext.
inline constexpr std::uint64_t SealKeyId = 1;
inline constexpr std::uint64_t OrderKeyId = 2;
inline constexpr std::uint64_t TiesKeyId = 3;

// The header message: version, name length, name, size, the payload code's height, layer 1's
// bits and the payload segment's length.
inline constexpr std::uint64_t HeaderPlainBytes = 1 + 1 + 255 + 8 + 1 + 8 + 8;
inline constexpr std::uint64_t SealedHeaderBytes = 24 + HeaderPlainBytes + 17;
inline constexpr std::uint64_t HeaderBits = 8 * SealedHeaderBytes;
// The header segment's binary code.
inline constexpr int HeaderHeight = 10;

// What a level allows, in tenths of a bit per sample, salt and header included: «Легко» 4,
// «Средне» 2, «Сложно» 1; 0 for another code.
std::uint64_t CapTenths(char level);
// The bits a level lets a cap's basis of `basis` samples carry: floor(cap · basis).
std::uint64_t Room(std::uint64_t basis, char level);

// What the codes and a level's cap count in a cover: its samples (the code elements and the salt),
// those of them that may change at least one way (dry), and those the cap counts: the dry samples
// of a picture or a sound, so that a cover with flat areas takes less, never more densely
// packed where it may change. A reader knows only `samples`, and accepts what fits at «Легко»
// over all of them.
// What a cover's elements are: samples of a picture or a sound, every one a value a detector sees,
// or a JPEG's quantised coefficients, most of them zero and dear to change. The header segment's
// length follows it (a reader knows it from the container's kind).
enum class Elements { Samples, Coefficients };

struct Counts {
    std::uint64_t samples = 0, dry = 0, basis = 0;
    Elements elements = Elements::Samples;
};
// A cover whose every sample may change.
inline Counts AllDry(std::uint64_t samples, Elements elements = Elements::Samples)
{
    return {samples, samples, samples, elements};
}
// The samples of `costs` that may change at least one way.
std::uint64_t DryCount(const CostMap& costs);
// Counts of a cover priced by `costs`, its cap counting its dry samples.
Counts CountsOf(const CostMap& costs);
// Whether the header segment holds enough dry elements, at a random place of the cover, for its
// code to reach the sealed header with a wide margin (twice its bits): where it does not, not
// even an empty file can be hidden, whatever the level.
bool HeaderReachable(const Counts& counts);

// The largest file that fits at `level`; -1 when not even an empty one does. A file fits when
// 128 + HeaderBits + 8·P <= Room(basis), P its sealed size, and the header is reachable.
std::int64_t Capacity(const Counts& counts, char level);
bool Fits(const Counts& counts, char level, std::uint64_t size);
// The same over a cover all of whose samples may change: the reader's rule.
std::int64_t Capacity(std::uint64_t samples, char level);
bool Fits(std::uint64_t samples, char level, std::uint64_t size);

// The layout, all functions of the sample count and the file's size.
// The header segment's length: the code elements that carry the sealed header. Among samples a
// quarter of the elements after the salt, at least 6460 and at most 10,336 (a rate of 1/4 where
// the cover is large); among a JPEG's coefficients, of which most are zero, half the elements
// after the salt up to 103,360 (a rate of 1/40), never fewer than among samples.
std::uint64_t HeaderSegment(std::uint64_t samples, Elements elements = Elements::Samples);
// The payload segment's length a writer takes for `bits` payload bits (stored in the header, so
// that a reader does not depend on this rule): twenty elements for every bit among those that may
// change, at least 2^20, at most every element after the header segment.
std::uint64_t PayloadSegment(const Counts& counts, std::uint64_t bits);
// The payload code's height for a segment of `elements` (stored in the header too).
int PayloadHeight(std::uint64_t elements);

// What the sealed header records.
struct Header {
    std::string name;  // UTF-8, as stored
    std::uint64_t size = 0;
    int h = 0;                 // the payload code's height
    std::uint64_t m1 = 0;      // the bits layer 1 carries
    std::uint64_t length = 0;  // the payload segment's elements
};

// The file to hide, read one chunk at a time: fills `chunk` with the next chunk.size() bytes.
using PayloadSource = std::function<void(std::span<std::uint8_t> chunk)>;
// Takes the hidden file's bytes in order, one checked chunk at a time.
using PayloadSink = std::function<void(std::span<const std::uint8_t> chunk)>;

struct HideJob {
    std::string_view cover;  // the container as the user names it, for the refusals
    std::string_view file;   // the file to hide as the user names it, for the refusals
    std::string name;        // the name to store: 1 to 255 bytes
    std::uint64_t size = 0;
    PayloadSource source;
    char level = 'e';
    // What the cover's costs allow and the cap counts; all zero: counted from the costs.
    Counts counts;
};

struct RunOptions {
    unsigned threads = 0;  // 0: one per processor
    // What the trellis chunks in flight may hold: with a 12-megapixel picture (36 MB) and its costs
    // (72 MB) the hiding stays under 400 MB, and six chunks of height 7 run side by side.
    std::uint64_t memory = std::uint64_t{160} << 20;
    // Told the elements coded: the header segment's once, the payload segment's twice (two
    // layers); for reading, the file's bytes as they are checked.
    zef::Progress progress;
    const std::atomic<bool>* cancel = nullptr;  // set: the run stops with zef::Cancelled
    // For measurements only: a payload segment length and height instead of the writer's rule.
    std::uint64_t segment = 0;
    int height = 0;
};

struct Embedded {
    Header header;
    std::uint64_t payloadChanges = 0, headerChanges = 0, saltChanges = 0;
    double cost = 0;   // the payload code's total cost
    double bound = 0;  // the ideal embedding's expected cost at the same λ
    // Where the time went, in seconds: the keyed order and the segment's store-order index, the λ
    // search, the seal, the header's code, the payload's code, the salt and header writes.
    struct {
        double order = 0, lambda = 0, seal = 0, header = 0, payload = 0, writes = 0;
    } seconds;
};

// The elements Embed reports in all, for a progress bar.
std::uint64_t EmbedWork(const Counts& counts, std::uint64_t size);

// Thrown by Embed when the codes cannot reach the message: too many samples of the cover may not
// change. A zef::Refusal with a sentence naming the cover, which a caller may word its own way.
class TooWet : public zef::Refusal {
public:
    using zef::Refusal::Refusal;
};

// Hides the file in `store` (its values change in place; the costs are the caller's, one per
// sample: Wet where a sample must not move that way). Throws zef::Refusal with a Russian sentence
// naming the container or the file for a cover too small, a file over the level's cap, or a
// cover with too many samples that may not change; the store may then be partly changed and is
// to be thrown away (the container's file has not been touched).
Embedded Embed(const SampleStore& store, const CostMap& costs, const Key& master, const Salt& salt,
               const HideJob& job, const RunOptions& options = {});

// The salt as both versions read it: the lowest bits (value & 1) of version 1's salt places.
Salt ReadSalt(const SampleStore& store);

// A header found: what the payload's extraction needs. Wipes its secrets when it goes.
class Opened {
public:
    Opened() = default;
    ~Opened();
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    Opened(Opened&& other) noexcept;
    Header header;

private:
    friend std::optional<Opened> ReadHeader(const SampleStore&, const Key&, Elements);
    friend void ReadPayload(const SampleStore&, Opened&, const PayloadSink&, const RunOptions&);
    crypto_secretstream_xchacha20poly1305_state state_{};
    Key order_{};
    Elements elements_ = Elements::Samples;
};

// The header of a version-2 file in `store` under the master key of its salt; nothing when there
// is none (a wrong password, a first-version file, a damaged or cut container, nothing hidden).
std::optional<Opened> ReadHeader(const SampleStore& store, const Key& master,
                                 Elements elements = Elements::Samples);
// Takes the file out, handing `sink` each chunk once it has been checked. Throws
// zef::Refusal(NotFound) when a chunk does not open or the end is not where the size puts it:
// the sink may have had the chunks before, and the caller drops what it made of them.
void ReadPayload(const SampleStore& store, Opened& opened, const PayloadSink& sink,
                 const RunOptions& options = {});

}  // namespace protect::v2
