#include "protect/Version2.h"

#include "core/Errors.h"
#include "protect/KeyedOrder.h"
#include "protect/Layout.h"
#include "protect/Parallel.h"
#include "protect/Protected.h"
#include "protect/Stc.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace protect::v2 {

namespace {

using Bytes = std::vector<std::uint8_t>;
using State = crypto_secretstream_xchacha20poly1305_state;
constexpr auto tagMessage = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr auto tagFinal = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == StreamHeaderBytes);
static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == SealOverhead);
constexpr float wet = std::numeric_limits<float>::infinity();

// Header segment: rate 1/4 where the cover is large, never above 0.4 bits per element, and a
// quarter of the cover's elements in between.
constexpr std::uint64_t headerSegmentMax = 4 * HeaderBits;
constexpr std::uint64_t headerSegmentMin = (5 * HeaderBits + 1) / 2;
// Among a JPEG's coefficients a segment of 10,336 would put the header's 2584 bits into a few
// hundred non-zero coefficients, the changes a detector sees first in a small picture: an empty
// file in 256 x 256 tiles at quality 75 measured P_E 0.33 with it and 0.42 with half the tile.
constexpr std::uint64_t coefficientSegmentMax = 40 * HeaderBits;
// Above this many elements the payload is coded at height 7, below it at 10.
constexpr std::uint64_t largeSegment = std::uint64_t{1} << 20;
constexpr std::size_t block = 1 << 14;
// How many elements ahead a gather in keyed order asks the memory for.
constexpr std::size_t prefetchAhead = 24;

[[noreturn]] void notFound()
{
    throw zef::Refusal(NotFound);
}

std::string levelName(char level)
{
    switch (level) {
    case 'e':
        return "Легко";
    case 'm':
        return "Средне";
    default:
        return "Сложно";
    }
}

// The keys of one hiding, from the master key of its salt.
struct Keys {
    Key seal, order, ties;
    explicit Keys(const Key& master)
        : seal(Subkey(master, static_cast<Purpose>(SealKeyId), KdfContext)),
          order(Subkey(master, static_cast<Purpose>(OrderKeyId), KdfContext)),
          ties(Subkey(master, static_cast<Purpose>(TiesKeyId), KdfContext))
    {
    }
    ~Keys()
    {
        for (Key* key : {&seal, &order, &ties})
            sodium_memzero(key->data(), key->size());
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
};

// Where the elements of the codes lie in a store of `samples` samples.
struct Layout {
    std::vector<std::uint64_t> salt;
    CodeOrder order;
    std::uint64_t header;  // K_h
    Layout(const Key& orderKey, std::uint64_t samples, Elements elements)
        : salt(SaltPlaces(samples)), order(orderKey, samples, salt),
          header(HeaderSegment(samples, elements))
    {
    }
    // Elements after the header segment.
    std::uint64_t Free() const { return order.count() - std::min(order.count(), header); }
};

bool tooLarge(const SampleStore& store)
{
    return store.count >= KeyedOrder::MaxSize;
}

// The costs of a ±1 change of sample s, closed at the store's range.
struct Prices {
    float plus, minus;
};
Prices pricesOf(const SampleStore& store, const CostMap& costs, std::uint64_t s, std::int32_t v)
{
    return {v >= store.max ? wet : costs.plus(s), v <= store.min ? wet : costs.minus(s)};
}

// A contiguous run of code elements [first, first + count) of a store: the codes' view of it.
class Segment {
public:
    Segment(const SampleStore& store, const CostMap* costs, const CodeOrder& order,
            std::uint64_t first, std::uint64_t count)
        : store_(store), costs_(costs), order_(order), first_(first), count_(count)
    {
    }
    std::uint64_t count() const { return count_; }

    void Samples(std::uint64_t begin, std::span<std::uint32_t> out) const
    {
        order_.Samples(first_ + begin, out);
    }
    void Values(std::uint64_t begin, std::size_t n, std::int32_t* values) const
    {
        std::vector<std::uint32_t> at(n);
        Samples(begin, at);
        detail::WithType(store_.type, [&]<SampleType T>() {
            for (std::size_t i = 0; i < n; ++i) {
                if (i + prefetchAhead < n)
                    __builtin_prefetch(store_.bytes + std::size_t{at[i + prefetchAhead]} *
                                                          detail::SampleBytes<T>());
                values[i] =
                    detail::Load<T>(store_.bytes + std::size_t{at[i]} * detail::SampleBytes<T>());
            }
        });
    }
    void Elements(std::uint64_t begin, std::size_t n, std::int32_t* values, float* plus,
                  float* minus) const
    {
        std::vector<std::uint32_t> at(n);
        Samples(begin, at);
        const std::uint16_t* codes = costs_->codes().data();
        detail::WithType(store_.type, [&]<SampleType T>() {
            for (std::size_t i = 0; i < n; ++i) {
                // The places are in keyed order, all over a store and a cost map larger than any
                // cache: asked for well ahead, the memory's answers overlap instead of queueing.
                if (i + prefetchAhead < n) {
                    const std::size_t ahead = at[i + prefetchAhead];
                    __builtin_prefetch(store_.bytes + ahead * detail::SampleBytes<T>());
                    __builtin_prefetch(codes + ahead);
                }
                const std::int32_t v =
                    detail::Load<T>(store_.bytes + std::size_t{at[i]} * detail::SampleBytes<T>());
                const Prices p = pricesOf(store_, *costs_, at[i], v);
                values[i] = v;
                plus[i] = p.plus;
                minus[i] = p.minus;
            }
        });
    }
    // Moves the elements [begin, begin + moves.size()) by their moves; only the moved ones are
    // looked up in the order.
    void Move(std::uint64_t begin, std::span<const std::int8_t> moves) const
    {
        std::vector<std::uint32_t> at(moves.size());
        order_.Positions(first_ + begin, at);
        double cost = 0;
        for (std::size_t i = 0; i < moves.size(); ++i) {
            if (moves[i] == 0)
                continue;
            const std::uint32_t s = order_.order().At(at[i]);
            cost += moves[i] > 0 ? costs_->plus(s) : costs_->minus(s);
            store_.set(s, store_.get(s) + moves[i]);
        }
        cost_.fetch_add(cost, std::memory_order_relaxed);
    }
    // The total cost of the moves so far.
    double Cost() const { return cost_.load(); }

private:
    const SampleStore& store_;
    const CostMap* costs_;
    const CodeOrder& order_;
    std::uint64_t first_, count_;
    mutable std::atomic<double> cost_{0};
};

// The samples of a segment in the store's own order, for the passes that only sum over them:
// a bit for every sample and the count of those before each 64, so that the r-th is found
// without a walk from the start. N/8 + N/16 bytes.
class StoreOrder {
public:
    StoreOrder(const Segment& segment, std::uint64_t samples, unsigned threads)
        : words_((samples + 63) / 64), before_(words_.size() + 1)
    {
        const std::uint64_t n = segment.count();
        const std::size_t tasks = static_cast<std::size_t>((n + block - 1) / block);
        ForEachTask(tasks, threads, [&](std::size_t task, std::size_t) {
            const std::uint64_t begin = task * block;
            std::vector<std::uint32_t> at(
                static_cast<std::size_t>(std::min<std::uint64_t>(block, n - begin)));
            segment.Samples(begin, at);
            for (const std::uint32_t s : at)
                std::atomic_ref(words_[s / 64])
                    .fetch_or(std::uint64_t{1} << (s % 64), std::memory_order_relaxed);
        });
        for (std::size_t w = 0; w < words_.size(); ++w)
            before_[w + 1] = before_[w] + static_cast<std::uint32_t>(std::popcount(words_[w]));
    }

    // The samples of ranks [begin, begin + n) in the store's order into `at`.
    void Samples(std::uint64_t begin, std::size_t n, std::uint32_t* at) const
    {
        auto w = static_cast<std::size_t>(
            std::upper_bound(before_.begin(), before_.end(), static_cast<std::uint32_t>(begin)) -
            before_.begin() - 1);
        std::uint64_t bits = words_[w];
        for (std::uint64_t skip = begin - before_[w]; skip > 0; --skip)
            bits &= bits - 1;
        for (std::size_t i = 0; i < n; ++i) {
            while (bits == 0)
                bits = words_[++w];
            at[i] =
                static_cast<std::uint32_t>(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
            bits &= bits - 1;
        }
    }

private:
    std::vector<std::uint64_t> words_;
    std::vector<std::uint32_t> before_;
};

// What the trellis codes get of a payload segment: the keyed order for coding, the store's order
// for the λ search's sums.
stc::TernaryElements ternaryElements(const Segment& segment, const StoreOrder& scan,
                                     const SampleStore& store, const CostMap& costs)
{
    stc::TernaryElements elements;
    elements.count = segment.count();
    elements.gather = [&segment](std::uint64_t begin, std::size_t n, std::int32_t* values,
                                 float* plus,
                                 float* minus) { segment.Elements(begin, n, values, plus, minus); };
    elements.scan = [&scan, &store, &costs](std::uint64_t begin, std::size_t n,
                                            std::int32_t* values, float* plus, float* minus) {
        std::vector<std::uint32_t> at(n);
        scan.Samples(begin, n, at.data());
        detail::WithType(store.type, [&]<SampleType T>() {
            for (std::size_t i = 0; i < n; ++i) {
                const std::int32_t v =
                    detail::Load<T>(store.bytes + std::size_t{at[i]} * detail::SampleBytes<T>());
                const Prices p = pricesOf(store, costs, at[i], v);
                values[i] = v;
                plus[i] = p.plus;
                minus[i] = p.minus;
            }
        });
    };
    return elements;
}

// λ from the first lambdaSample elements of the payload segment (all of them when it is no
// longer), a random subset of it by the keyed order, for its share of the bits, its sums scaled
// to the whole segment: the reader never needs λ, and on a 36-million-sample picture the payload
// code cost the same with a sample of one million as with two (within the spread of runs, a
// few tenths of a per cent), its search taking half the time.
constexpr std::uint64_t lambdaSample = std::uint64_t{1} << 20;

stc::Lambda findLambda(const SampleStore& store, const CostMap& costs, const Layout& layout,
                       std::uint64_t length, std::uint64_t bits, const stc::Options& options)
{
    const std::uint64_t taken = std::min(length, lambdaSample);
    const Segment sample(store, &costs, layout.order, layout.header, taken);
    const StoreOrder scan(sample, store.count, static_cast<unsigned>(options.threads));
    const double share = static_cast<double>(taken) / static_cast<double>(length);
    stc::Lambda lambda = stc::FindLambda(ternaryElements(sample, scan, store, costs),
                                         share * static_cast<double>(bits), options);
    lambda.entropy /= share;
    lambda.layer1 /= share;
    lambda.cost /= share;
    return lambda;
}

// ---------------------------------------------------------------------------------------------
// The header message and the seal.

void putNumber(Bytes& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t numberAt(const Bytes& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

constexpr std::size_t nameAt = 2, sizeAt = 257, heightAt = 265, m1At = 266, lengthAt = 274;

Bytes headerMessage(const Header& header)
{
    Bytes message(HeaderPlainBytes, 0);
    message[0] = FormatVersion;
    message[1] = static_cast<std::uint8_t>(header.name.size());
    std::copy(header.name.begin(), header.name.end(), message.begin() + nameAt);
    putNumber(message, sizeAt, header.size, 8);
    message[heightAt] = static_cast<std::uint8_t>(header.h);
    putNumber(message, m1At, header.m1, 8);
    putNumber(message, lengthAt, header.length, 8);
    return message;
}

// The header a reader accepts for a store of `samples` samples, or nothing.
std::optional<Header> parseHeader(const Bytes& message, std::uint64_t samples, std::uint64_t free)
{
    const std::size_t length = message[1];
    if (message[0] != FormatVersion || length == 0 ||
        std::any_of(message.begin() + static_cast<std::ptrdiff_t>(nameAt + length),
                    message.begin() + sizeAt, [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    Header h;
    h.name.assign(message.begin() + nameAt,
                  message.begin() + static_cast<std::ptrdiff_t>(nameAt + length));
    h.size = numberAt(message, sizeAt, 8);
    h.h = message[heightAt];
    h.m1 = numberAt(message, m1At, 8);
    h.length = numberAt(message, lengthAt, 8);
    if (!Fits(samples, 'e', h.size) || h.h < stc::MinHeight || h.h > stc::MaxHeight ||
        h.length > free)
        return std::nullopt;
    const std::uint64_t m = 8 * PayloadBytes(h.size);
    if (h.m1 > m || h.m1 > h.length || m - h.m1 > h.length)
        return std::nullopt;
    return h;
}

// The sealed header and the sealed payload, one stream under the seal key; the payload is wiped
// when it goes, whether the hiding ends or fails.
struct Sealed {
    Bytes header;   // SealedHeaderBytes
    Bytes payload;  // PayloadBytes(size)
    explicit Sealed(std::uint64_t size) : header(SealedHeaderBytes), payload(PayloadBytes(size)) {}
    Sealed(Sealed&&) = default;
    ~Sealed() { sodium_memzero(payload.data(), payload.size()); }
};

Sealed seal(const Key& key, const Header& header, const PayloadSource& source)
{
    State state{};
    Sealed sealed(header.size);
    crypto_secretstream_xchacha20poly1305_init_push(&state, sealed.header.data(), key.data());
    const Bytes message = headerMessage(header);
    crypto_secretstream_xchacha20poly1305_push(&state, sealed.header.data() + StreamHeaderBytes,
                                               nullptr, message.data(), message.size(), nullptr, 0,
                                               tagMessage);
    Bytes plain(std::min<std::uint64_t>(ChunkBytes, header.size));
    std::uint64_t done = 0, at = 0;
    do {
        const std::uint64_t length = std::min(ChunkBytes, header.size - done);
        const std::span chunk(plain.data(), static_cast<std::size_t>(length));
        if (length > 0)
            source(chunk);
        done += length;
        crypto_secretstream_xchacha20poly1305_push(&state, sealed.payload.data() + at, nullptr,
                                                   chunk.data(), length, nullptr, 0,
                                                   done == header.size ? tagFinal : tagMessage);
        at += length + SealOverhead;
    } while (done < header.size);
    sodium_memzero(plain.data(), plain.size());
    sodium_memzero(&state, sizeof state);
    return sealed;
}

// ---------------------------------------------------------------------------------------------
// The salt and the header segment: single flips of the lowest bit.

// Which way a sample that must flip its lowest bit moves: the cheaper allowed way, `tie` when both
// cost alike; where neither is allowed (only a salt place must flip regardless), the way that stays
// in range.
int directionOf(std::int32_t v, Prices p, bool tie, const SampleStore& store)
{
    const bool up = p.plus != wet, down = p.minus != wet;
    if (up && down)
        return p.plus < p.minus ? 1 : p.minus < p.plus ? -1 : tie ? 1 : -1;
    if (up || down)
        return up ? 1 : -1;
    if (v >= store.max)
        return -1;
    if (v <= store.min)
        return 1;
    return tie ? 1 : -1;
}

std::uint64_t writeSalt(const SampleStore& store, const CostMap& costs, const Layout& layout,
                        const Salt& salt, KeyStream& ties)
{
    std::uint64_t changes = 0;
    for (std::uint64_t j = 0; j < SaltBits; ++j) {
        const std::uint64_t s = layout.salt[j];
        const std::int32_t v = store.get(s);
        if (((v & 1) != 0) == ((salt[j / 8] >> (j % 8) & 1u) != 0))
            continue;
        const bool tie = ties.Bit();
        store.set(s, v + directionOf(v, pricesOf(store, costs, s, v), tie, store));
        ++changes;
    }
    return changes;
}

// The header segment's elements: their samples, lowest bits and flip costs.
struct HeaderElements {
    std::vector<std::uint32_t> samples;
    std::vector<std::uint8_t> bits;
    std::vector<float> costs;
};

HeaderElements headerElements(const SampleStore& store, const CostMap* costs, const Layout& layout)
{
    HeaderElements e;
    const auto n = static_cast<std::size_t>(layout.header);
    e.samples.resize(n);
    layout.order.Samples(0, e.samples);
    e.bits.resize(n);
    if (costs)
        e.costs.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t v = store.get(e.samples[i]);
        e.bits[i] = static_cast<std::uint8_t>(v & 1);
        if (costs) {
            const Prices p = pricesOf(store, *costs, e.samples[i], v);
            e.costs[i] = std::min(p.plus, p.minus);
        }
    }
    return e;
}

// The flips that write the sealed header into the header segment, found before anything changes.
HeaderElements codeHeader(const SampleStore& store, const CostMap& costs, const Layout& layout,
                          const Bytes& sealedHeader)
{
    HeaderElements e = headerElements(store, &costs, layout);
    stc::EmbedCode(e.bits, e.costs, stc::Bits(sealedHeader), HeaderHeight);
    return e;
}

std::uint64_t writeHeader(const SampleStore& store, const CostMap& costs, const HeaderElements& e,
                          KeyStream& ties)
{
    std::uint64_t changes = 0;
    for (std::size_t i = 0; i < e.samples.size(); ++i) {
        const std::uint32_t s = e.samples[i];
        const std::int32_t v = store.get(s);
        if ((v & 1) == e.bits[i])
            continue;
        const bool tie = ties.Bit();
        store.set(s, v + directionOf(v, pricesOf(store, costs, s, v), tie, store));
        ++changes;
    }
    return changes;
}

// ---------------------------------------------------------------------------------------------
// Refusals.

[[noreturn]] void refuseWet(const HideJob& job)
{
    throw TooWet("Файл не удаётся спрятать в контейнер «" + std::string(job.cover) +
                 "»: слишком многие его отсчёты нельзя менять (ровные участки или "
                 "значения на краях диапазона). Возьмите контейнер с более живым "
                 "содержимым или файл поменьше.");
}

void refuseUnfit(const HideJob& job, const Counts& counts)
{
    if (CapTenths(job.level) == 0)
        throw zef::Refusal(std::string("Неизвестный уровень: ") + job.level);
    if (job.name.empty() || job.name.size() > 255)
        throw zef::Refusal("Имя файла «" + std::string(job.file) +
                           "» нельзя сохранить: в нём должно быть от 1 до 255 байт.");
    if (Fits(counts, job.level, job.size))
        return;
    if (Capacity(counts.samples, job.level) >= 0 && !HeaderReachable(counts))
        refuseWet(job);
    const std::int64_t capacity = Capacity(counts, job.level);
    if (capacity < 0)
        throw zef::Refusal("Контейнер «" + std::string(job.cover) +
                           "» слишком мал, чтобы спрятать в нём файл на уровне «" +
                           levelName(job.level) + "».");
    throw zef::Refusal("Файл «" + std::string(job.file) + "» (" + std::to_string(job.size) +
                       " байт) не помещается в контейнер «" + std::string(job.cover) +
                       "» на уровне «" + levelName(job.level) + "»: там есть место для " +
                       std::to_string(capacity) + " байт.");
}

// What the job says of the cover, or else what its costs say.
Counts countsOf(const HideJob& job, const CostMap& costs)
{
    return job.counts.samples != 0 ? job.counts : CountsOf(costs);
}

void refuseUnusable(const SampleStore& store, const CostMap& costs, const HideJob& job,
                    const Counts& counts)
{
    if (tooLarge(store))
        throw zef::Refusal("Контейнер «" + std::string(job.cover) +
                           "» слишком велик: в нём больше 4 294 967 295 отсчётов.");
    if (costs.size() != store.count || counts.samples != store.count)
        throw std::invalid_argument("version 2: the costs do not match the samples");
    refuseUnfit(job, counts);
}

// What the header will say but m1, which the λ search gives.
Header plannedHeader(const HideJob& job, const Counts& counts, const Layout& layout,
                     const RunOptions& options)
{
    Header header;
    header.name = job.name;
    header.size = job.size;
    header.length = options.segment != 0 ? std::min(options.segment, layout.Free())
                                         : PayloadSegment(counts, 8 * PayloadBytes(job.size));
    header.h = options.height != 0 ? options.height : PayloadHeight(header.length);
    return header;
}

stc::TernaryElements payloadElements(const Segment& payload)
{
    stc::TernaryElements elements;
    elements.count = payload.count();
    elements.gather = [&payload](std::uint64_t begin, std::size_t n, std::int32_t* values,
                                 float* plus,
                                 float* minus) { payload.Elements(begin, n, values, plus, minus); };
    return elements;
}

// Seconds since the last call, for the phases' figures.
class Lap {
public:
    double operator()()
    {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        return seconds;
    }

private:
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

zef::Progress progressOf(const RunOptions& options)
{
    if (options.cancel)
        return zef::Cancellable(options.progress, *options.cancel);
    return options.progress;
}

void checkCancel(const RunOptions& options)
{
    if (options.cancel && options.cancel->load(std::memory_order_relaxed))
        throw zef::Cancelled();
}

stc::Options stcOptions(const RunOptions& options, const zef::Progress& progress)
{
    stc::Options o;
    o.threads = static_cast<int>(options.threads);
    o.memory = options.memory;
    o.progress = progress;
    return o;
}

}  // namespace

std::uint64_t CapTenths(char level)
{
    const LevelRule* rule = LevelRuleOf(level);
    return rule ? rule->capTenths : 0;
}

std::uint64_t Room(std::uint64_t basis, char level)
{
    return MulDiv(basis, CapTenths(level), 10);
}

std::uint64_t DryCount(const CostMap& costs)
{
    constexpr std::uint16_t both = CostMap::PlusWet | CostMap::MinusWet;
    const std::vector<std::uint16_t>& codes = costs.codes();
    return static_cast<std::uint64_t>(std::count_if(
        codes.begin(), codes.end(), [](std::uint16_t code) { return (code & both) != both; }));
}

Counts CountsOf(const CostMap& costs)
{
    const std::uint64_t dry = DryCount(costs);
    return {costs.size(), dry, dry};
}

bool HeaderReachable(const Counts& counts)
{
    // K_h · dry / samples >= 2 · HeaderBits, in integers (K_h < 2^17, samples < 2^32).
    return counts.samples != 0 && HeaderSegment(counts.samples, counts.elements) * counts.dry >=
                                      2 * HeaderBits * counts.samples;
}

bool Fits(const Counts& counts, char level, std::uint64_t size)
{
    const std::uint64_t room = Room(counts.basis, level);
    if (room < SaltBits + HeaderBits || size > room || !HeaderReachable(counts))
        return false;
    return 8 * PayloadBytes(size) <= room - SaltBits - HeaderBits;
}

std::int64_t Capacity(const Counts& counts, char level)
{
    const std::uint64_t room = Room(counts.basis, level);
    if (room < SaltBits + HeaderBits || !HeaderReachable(counts))
        return -1;
    return LargestSealedFile((room - SaltBits - HeaderBits) / 8);
}

bool Fits(std::uint64_t samples, char level, std::uint64_t size)
{
    return Fits(AllDry(samples), level, size);
}

std::int64_t Capacity(std::uint64_t samples, char level)
{
    return Capacity(AllDry(samples), level);
}

std::uint64_t HeaderSegment(std::uint64_t samples, Elements kind)
{
    const std::uint64_t elements = samples - std::min(samples, SaltBits);
    const std::uint64_t amongSamples = std::clamp(elements / 4, headerSegmentMin, headerSegmentMax);
    if (kind == Elements::Samples)
        return amongSamples;
    return std::max(amongSamples, std::min(elements / 2, coefficientSegmentMax));
}

// The payload segment takes this many elements for every payload bit among those that may change
// (so more where some may not), at least segmentMin, at most the whole cover after the header.
// A shorter segment, a random subset of the cover at a higher relative payload, costs more (for
// 100 KB in a 12-megapixel picture, +21 % at 20 elements a bit, +50 % at 10, against the whole
// cover), and a longer one takes longer to code and to read. Against the first version's hiding
// and extraction of 100 KB in a 12-megapixel PNG on all processors (bench/run.sh), the whole cover
// took 2.8-3.0 times and 1.20-1.24 times, thirty elements a bit 2.3 and 1.17 (its runs up to 1.32),
// twenty 2.0 and 1.13: the longest whose extraction stays within 1.2 with room for a busy machine.
constexpr std::uint64_t segmentElementsPerBit = 20;
constexpr std::uint64_t segmentMin = std::uint64_t{1} << 20;

std::uint64_t PayloadSegment(const Counts& counts, std::uint64_t bits)
{
    const std::uint64_t samples = counts.samples;
    const std::uint64_t elements = samples - std::min(samples, SaltBits);
    const std::uint64_t free =
        elements - std::min(elements, HeaderSegment(samples, counts.elements));
    const double wanted = static_cast<double>(bits) * segmentElementsPerBit *
                          static_cast<double>(samples) /
                          static_cast<double>(std::max<std::uint64_t>(counts.dry, 1));
    if (wanted >= static_cast<double>(free))
        return free;
    return std::min(free, std::max(segmentMin, static_cast<std::uint64_t>(wanted)));
}

int PayloadHeight(std::uint64_t elements)
{
    return elements > largeSegment ? 7 : 10;
}

std::uint64_t EmbedWork(const Counts& counts, std::uint64_t size)
{
    return HeaderSegment(counts.samples, counts.elements) +
           2 * PayloadSegment(counts, 8 * PayloadBytes(size));
}

Embedded Embed(const SampleStore& store, const CostMap& costs, const Key& master, const Salt& salt,
               const HideJob& job, const RunOptions& options)
{
    const Counts counts = countsOf(job, costs);
    refuseUnusable(store, costs, job, counts);
    const zef::Progress progress = progressOf(options);
    Lap lap;
    const Keys keys(master);
    const Layout layout(keys.order, store.count, counts.elements);
    Embedded result;
    Header& header = result.header = plannedHeader(job, counts, layout, options);
    const std::uint64_t m = 8 * PayloadBytes(job.size);
    const Segment payload(store, &costs, layout.order, layout.header, header.length);
    const stc::Options stc = stcOptions(options, progress);
    result.seconds.order = lap();
    try {
        const stc::Lambda lambda = findLambda(store, costs, layout, header.length, m, stc);
        header.m1 = stc::Layer1Bits(lambda, m);
        result.seconds.lambda = lap();
        checkCancel(options);
        const Sealed sealed = seal(keys.seal, header, job.source);
        result.seconds.seal = lap();
        const HeaderElements flips = codeHeader(store, costs, layout, sealed.header);
        if (progress)
            progress(static_cast<std::int64_t>(layout.header));
        result.seconds.header = lap();
        const stc::TernaryResult coded = stc::EmbedTernary(
            payloadElements(payload), sealed.payload, header.h,
            [&payload](std::uint64_t begin, std::span<const std::int8_t> moves) {
                payload.Move(begin, moves);
            },
            lambda, stc);
        result.payloadChanges = coded.changes;
        result.cost = payload.Cost();
        result.bound = coded.bound;
        result.seconds.payload = lap();
        KeyStream ties(keys.ties);
        result.saltChanges = writeSalt(store, costs, layout, salt, ties);
        result.headerChanges = writeHeader(store, costs, flips, ties);
        result.seconds.writes = lap();
    } catch (const stc::Unreachable&) {
        refuseWet(job);
    }
    return result;
}

Salt ReadSalt(const SampleStore& store)
{
    Salt salt{};
    if (store.count < SaltBits)
        return salt;
    const std::vector<std::uint64_t> places = SaltPlaces(store.count);
    for (std::uint64_t j = 0; j < SaltBits; ++j)
        if ((store.get(places[j]) & 1) != 0)
            salt[j / 8] = static_cast<std::uint8_t>(salt[j / 8] | 1u << (j % 8));
    return salt;
}

Opened::~Opened()
{
    sodium_memzero(&state_, sizeof state_);
}

Opened::Opened(Opened&& other) noexcept
    : header(std::move(other.header)), state_(other.state_), order_(std::move(other.order_)),
      elements_(other.elements_)
{
    sodium_memzero(&other.state_, sizeof other.state_);
}

std::optional<Opened> ReadHeader(const SampleStore& store, const Key& master, Elements elements)
{
    if (tooLarge(store) || Capacity(store.count, 'e') < 0)
        return std::nullopt;
    const Keys keys(master);
    const Layout layout(keys.order, store.count, elements);
    const HeaderElements e = headerElements(store, nullptr, layout);
    Bytes sealed(SealedHeaderBytes);
    stc::ExtractCode(e.bits, HeaderBits, HeaderHeight, sealed);
    Opened opened;
    Bytes message(HeaderPlainBytes);
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&opened.state_, sealed.data(),
                                                        keys.seal.data()) != 0 ||
        crypto_secretstream_xchacha20poly1305_pull(
            &opened.state_, message.data(), nullptr, &tag, sealed.data() + StreamHeaderBytes,
            sealed.size() - StreamHeaderBytes, nullptr, 0) != 0 ||
        tag != tagMessage)
        return std::nullopt;
    std::optional<Header> header = parseHeader(message, store.count, layout.Free());
    sodium_memzero(message.data(), message.size());
    if (!header)
        return std::nullopt;
    opened.header = std::move(*header);
    opened.order_ = keys.order.copy();
    opened.elements_ = elements;
    return opened;
}

void ReadPayload(const SampleStore& store, Opened& opened, const PayloadSink& sink,
                 const RunOptions& options)
{
    const zef::Progress progress = progressOf(options);
    const Header& header = opened.header;
    const Layout layout(opened.order_, store.count, opened.elements_);
    if (header.length > layout.Free())
        notFound();
    const Segment payload(store, nullptr, layout.order, layout.header, header.length);
    const std::uint64_t m = 8 * PayloadBytes(header.size);
    Bytes sealed = stc::ExtractTernary(
        header.length,
        [&payload](std::uint64_t begin, std::size_t n, std::int32_t* values) {
            payload.Values(begin, n, values);
        },
        m, header.m1, header.h, stcOptions(options, {}));
    Bytes plain(std::min<std::uint64_t>(ChunkBytes, header.size));
    std::uint64_t done = 0, at = 0;
    do {
        const std::uint64_t length = std::min(ChunkBytes, header.size - done);
        unsigned long long opened_ = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&opened.state_, plain.data(), &opened_, &tag,
                                                       sealed.data() + at, length + SealOverhead,
                                                       nullptr, 0) != 0)
            notFound();
        done += length;
        at += length + SealOverhead;
        if ((tag == tagFinal) != (done == header.size) || (tag != tagFinal && tag != tagMessage))
            notFound();
        sink(std::span<const std::uint8_t>(plain.data(), static_cast<std::size_t>(length)));
        sodium_memzero(plain.data(), plain.size());
        if (progress)
            progress(static_cast<std::int64_t>(length));
    } while (done < header.size);
    sodium_memzero(sealed.data(), sealed.size());
}

}  // namespace protect::v2
