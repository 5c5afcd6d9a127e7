#include "protect/Stc.h"

#include "protect/StcTrellis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace protect::stc {

namespace {

constexpr std::uint16_t TableData[] = {
#include "protect/StcTable.inc"
};
constexpr std::uint64_t TableColumnsPerHeight = TableWidth * (TableWidth + 1) / 2;
static_assert(std::size(TableData) == TableColumnsPerHeight * (MaxHeight - MinHeight + 1));

constexpr float Infinite = std::numeric_limits<float>::infinity();

void CheckHeight(int h)
{
    if (h < MinHeight || h > MaxHeight)
        throw std::invalid_argument("stc: the height must be 7 to 12");
}

// Hands the workers' reports on one at a time.
class Reporter {
public:
    explicit Reporter(const std::function<void(std::int64_t)>& sink) : sink_(sink) {}
    void operator()(std::int64_t advancedBy)
    {
        if (!sink_)
            return;
        const std::lock_guard lock(lock_);
        sink_(advancedBy);
    }
    std::function<void(std::int64_t)> Sink()
    {
        if (!sink_)
            return {};
        return [this](std::int64_t advancedBy) { (*this)(advancedBy); };
    }

private:
    const std::function<void(std::int64_t)>& sink_;
    std::mutex lock_;
};

// How many threads take `jobs` jobs of `bytesPerJob` bytes each.
unsigned Workers(const Options& options, std::uint64_t jobs, std::uint64_t bytesPerJob)
{
    const std::uint64_t threads = options.threads > 0
                                      ? static_cast<std::uint64_t>(options.threads)
                                      : std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t byMemory = options.memory / std::max<std::uint64_t>(bytesPerJob, 1);
    return static_cast<unsigned>(std::max<std::uint64_t>(1, std::min({threads, jobs, byMemory})));
}

// Runs job(state, i) for every i below `jobs` on `workers` threads, this one among them, each
// thread with a State of its own that lives from one job to the next. The first failure stops
// the others taking more; of the failures, the one of the lowest job is thrown on.
template <class State, class Job>
void Parallel(std::uint64_t jobs, unsigned workers, const Job& job)
{
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::exception_ptr error;
    std::uint64_t errorJob = jobs;
    const auto work = [&] {
        std::uint64_t i = jobs;
        try {
            State state;
            while (!failed.load(std::memory_order_relaxed) && (i = next++) < jobs)
                job(state, i);
        } catch (...) {
            const std::lock_guard lock(errorLock);
            if (i <= errorJob) {
                error = std::current_exception();
                errorJob = i;
            }
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    try {
        for (unsigned t = 1; t < workers; ++t)
            threads.emplace_back(work);
    } catch (...) {
        failed = true;
        for (std::thread& thread : threads)
            thread.join();
        throw;
    }
    work();
    for (std::thread& thread : threads)
        thread.join();
    if (error)
        std::rethrow_exception(error);
}

// Collects the bits chunks extract in any order into one packed message.
class Assembly {
public:
    explicit Assembly(std::uint64_t m) : bytes_((m + 7) / 8) {}
    void Put(const std::vector<std::uint8_t>& part, std::uint64_t count, std::uint64_t at)
    {
        const std::lock_guard lock(lock_);
        const Bits bits(part, count);
        for (std::uint64_t j = 0; j < count; ++j)
            bytes_[(at + j) / 8] |= static_cast<std::uint8_t>(bits[j] << ((at + j) % 8));
    }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::mutex lock_;
    std::vector<std::uint8_t> bytes_;
};

// Where chunk c of C reads or writes: its elements and its share of each layer's bits.
struct ChunkPlace {
    Range elements, layer1, layer2;
};
ChunkPlace PlaceOf(std::uint64_t count, std::uint64_t m, std::uint64_t m1, std::uint64_t c,
                   std::uint64_t chunks)
{
    ChunkPlace place{Share(count, c, chunks), Share(m1, c, chunks), Share(m - m1, c, chunks)};
    place.layer2.begin += m1;
    place.layer2.end += m1;
    return place;
}

// The largest chunk of a cover.
std::uint64_t LargestChunk(std::uint64_t count, std::uint64_t chunks)
{
    return chunks == 0 ? 0 : (count + chunks - 1) / chunks;
}

// ---------------------------------------------------------------------------------------------
// The ternary embedding's per-element arithmetic. A direction that would leave int32 is closed,
// and a NaN cost is taken as infinite.

// Single precision per element, sums in double: it took about 40 % off a whole pass here, and
// what a sum of millions of such terms loses is far below the 10^-4 the search aims at. log(1 + x)
// rather than log1p, which glibc makes several times slower: near 1 it is off by no more than
// 10^-7 absolutely, next to terms that small.
struct Element {
    std::int32_t x;
    float plus, minus;
};
Element Clean(std::int32_t x, float plus, float minus)
{
    Element e{x, plus, minus};
    if (plus != plus || x == std::numeric_limits<std::int32_t>::max())
        e.plus = Infinite;
    if (minus != minus || x == std::numeric_limits<std::int32_t>::min())
        e.minus = Infinite;
    return e;
}
bool Even(std::int32_t x)
{
    return (x & 1) == 0;
}
// The cost of the direction that flips floor(x/2) mod 2, and of the one that keeps it.
float FlipCost(const Element& e)
{
    return Even(e.x) ? e.minus : e.plus;
}
float KeepCost(const Element& e)
{
    return Even(e.x) ? e.plus : e.minus;
}
float Weight(float lambda, float cost)
{
    return cost == Infinite ? 0.0f : std::exp(-lambda * cost);
}

// What the ideal embedding at λ gives over some elements: entropies in nats.
struct Sums {
    double entropy = 0, layer1 = 0, cost = 0;
    Sums& operator+=(const Sums& other)
    {
        entropy += other.entropy;
        layer1 += other.layer1;
        cost += other.cost;
        return *this;
    }
};

void Add(Sums& sums, float lambda, const Element& e)
{
    const float up = Weight(lambda, e.plus);
    const float down = e.minus == e.plus ? up : Weight(lambda, e.minus);
    if (up == 0 && down == 0)
        return;
    const float z = 1 + up + down;
    const float logZ = std::log(z);
    const float expected = ((up > 0 ? e.plus * up : 0) + (down > 0 ? e.minus * down : 0)) / z;
    sums.entropy += logZ + lambda * expected;
    sums.cost += expected;
    const float flip = Even(e.x) ? down : up;
    if (flip > 0) {
        // p = π(flip) and 1 − p = (1 + weight of the other way) / z, each by its logarithm.
        const float p = flip / z;
        const float logP = -lambda * FlipCost(e) - logZ;
        const float logRest = std::log(1 + (Even(e.x) ? up : down)) - logZ;
        sums.layer1 += -p * logP - (1 - p) * logRest;
    }
}

// Layer 1's binary cost of flipping: ln((1 − p) / p) with p = π(flip direction), which is
// λρ_flip + ln(1 + e^(−λρ_keep)) and so never underflows.
float Layer1Cost(float lambda, const Element& e)
{
    const float flip = FlipCost(e);
    if (flip == Infinite)
        return Infinite;
    return lambda * flip + std::log(1 + Weight(lambda, KeepCost(e)));
}

// ---------------------------------------------------------------------------------------------
// The λ search.

constexpr double LogLambdaLimit = 60;
constexpr std::size_t PassBlock = 1 << 16;
constexpr std::size_t SampleRanges = 32;
constexpr std::size_t SampleRange = 4096;

struct ElementBuffers {
    std::vector<std::int32_t> values;
    std::vector<float> plus, minus;
    void Resize(std::size_t n)
    {
        values.resize(n);
        plus.resize(n);
        minus.resize(n);
    }
    void Fill(const Gather<std::int32_t, float, float>& gather, std::uint64_t begin, std::size_t n)
    {
        Resize(n);
        gather(begin, n, values.data(), plus.data(), minus.data());
    }
};

Sums SumOver(const ElementBuffers& buffers, std::size_t n, float lambda)
{
    Sums sums;
    for (std::size_t i = 0; i < n; ++i)
        Add(sums, lambda, Clean(buffers.values[i], buffers.plus[i], buffers.minus[i]));
    return sums;
}

// Elements spread evenly over the scan order, enough to find λ roughly before the whole passes.
ElementBuffers TakeSample(const Gather<std::int32_t, float, float>& scan, std::uint64_t count)
{
    ElementBuffers sample;
    if (count <= SampleRanges * SampleRange) {
        sample.Fill(scan, 0, static_cast<std::size_t>(count));
        return sample;
    }
    sample.Resize(SampleRanges * SampleRange);
    for (std::size_t r = 0; r < SampleRanges; ++r) {
        const std::size_t at = r * SampleRange;
        scan(Share(count, r, SampleRanges).begin, SampleRange, sample.values.data() + at,
             sample.plus.data() + at, sample.minus.data() + at);
    }
    return sample;
}

// Σ over every element, in blocks summed in their order, so that the threads change nothing.
Sums SumAll(const Gather<std::int32_t, float, float>& scan, std::uint64_t count, float lambda,
            const Options& options)
{
    const std::uint64_t blocks = (count + PassBlock - 1) / PassBlock;
    std::vector<Sums> partial(blocks);
    Parallel<ElementBuffers>(blocks, Workers(options, blocks, 12 * PassBlock),
                             [&](ElementBuffers& buffers, std::uint64_t b) {
                                 const Range r{b * PassBlock, std::min(count, (b + 1) * PassBlock)};
                                 const auto n = static_cast<std::size_t>(r.size());
                                 buffers.Fill(scan, r.begin, n);
                                 partial[b] = SumOver(buffers, n, lambda);
                             });
    Sums total;
    for (const Sums& sums : partial)
        total += sums;
    return total;
}

// The search runs on x = ln λ; the sums take λ in single precision.
float LambdaOf(double x)
{
    return static_cast<float>(std::exp(x));
}

struct Root {
    double x = 0, value = 0;
    bool found = false;
};

// A root of the decreasing f to within `tolerance`, from x0 where f is f0: steps of `step`,
// doubling, until f changes sign (or x reaches ±LogLambdaLimit), then bisection of that bracket
// at the point the ends interpolate to (regula falsi with the Illinois correction: the end kept
// twice running has its value halved), at the middle where the interpolation falls outside.
template <class F> Root Solve(const F& f, double x0, double f0, double step, double tolerance)
{
    if (std::abs(f0) <= tolerance)
        return {x0, f0, true};
    const double direction = f0 > 0 ? 1 : -1;
    double xa = x0, fa = f0, xb = x0, fb = f0;
    step = std::abs(step);
    for (;;) {
        xb = std::clamp(xa + direction * step, -LogLambdaLimit, LogLambdaLimit);
        fb = f(xb);
        if (std::abs(fb) <= tolerance)
            return {xb, fb, true};
        if ((fb > 0) != (fa > 0))
            break;
        if (std::abs(xb) == LogLambdaLimit)
            return {xb, fb, false};
        xa = xb;
        fa = fb;
        step *= 2;
    }
    double lo = std::min(xa, xb), hi = std::max(xa, xb);
    double flo = lo == xa ? fa : fb, fhi = lo == xa ? fb : fa;
    Root best = std::abs(fa) < std::abs(fb) ? Root{xa, fa, false} : Root{xb, fb, false};
    int kept = 0;  // which end the last step moved: -1 the low one, +1 the high one
    for (int i = 0; i < 200 && hi - lo > 1e-13; ++i) {
        double x = hi - fhi * (hi - lo) / (fhi - flo);
        if (!(x > lo && x < hi))
            x = 0.5 * (lo + hi);
        const double fx = f(x);
        if (std::abs(fx) < std::abs(best.value))
            best = {x, fx, false};
        if (std::abs(fx) <= tolerance)
            return {x, fx, true};
        if (fx > 0) {
            lo = x;
            flo = fx;
            if (kept == -1)
                fhi *= 0.5;
            kept = -1;
        } else {
            hi = x;
            fhi = fx;
            if (kept == 1)
                flo *= 0.5;
            kept = 1;
        }
    }
    return best;
}

// ---------------------------------------------------------------------------------------------
// Chunk jobs.

struct BinaryBuffers {
    detail::Trellis trellis;
    std::vector<std::uint8_t> bits;
    std::vector<float> costs;
};

// What a chunk keeps of each element between the layers, in one byte: the bit the trellis
// codes (it leaves the others alone), the value's own two low bits, and whether layer 1 moved it.
constexpr std::uint8_t Coded = 1, Parity = 2, Second = 4, MovedByLayer1 = 8;

struct TernaryBuffers {
    detail::Trellis trellis;
    ElementBuffers block;  // one block of elements as gathered
    std::vector<std::uint8_t> flags;
    std::vector<float> first, second;  // the layers' costs
    std::vector<std::int8_t> moves;    // one block's
};

// Gathers the chunk's elements a block at a time into layer 1's bits and both layers' costs:
// layer 2 prices the direction that keeps floor(y/2).
void Prepare(const TernaryElements& elements, Range place, float lambda, TernaryBuffers& b)
{
    const auto n = static_cast<std::size_t>(place.size());
    b.flags.resize(n);
    b.first.resize(n);
    b.second.resize(n);
    for (std::size_t at = 0; at < n; at += PassBlock) {
        const std::size_t count = std::min(PassBlock, n - at);
        b.block.Fill(elements.gather, place.begin + at, count);
        for (std::size_t i = 0; i < count; ++i) {
            const Element e = Clean(b.block.values[i], b.block.plus[i], b.block.minus[i]);
            const auto second = static_cast<unsigned>((e.x >> 1) & 1);
            const auto parity = static_cast<unsigned>(e.x & 1);
            b.flags[at + i] = static_cast<std::uint8_t>(second | parity << 1 | second << 2);
            b.first[at + i] = Layer1Cost(lambda, e);
            b.second[at + i] = KeepCost(e);
        }
    }
}

// Where layer 1 flipped floor(y/2), the element has moved (−1 from an even value, +1 from an odd
// one) and its parity with it, and layer 2 must leave it alone. Sets layer 2's bits, the parities.
void AfterLayer1(TernaryBuffers& b)
{
    for (std::size_t i = 0; i < b.flags.size(); ++i) {
        std::uint8_t f = b.flags[i];
        const bool moved = (f & Coded) != ((f & Second) >> 2);
        unsigned parity = (f & Parity) >> 1;
        if (moved) {
            f |= MovedByLayer1;
            b.second[i] = Infinite;
            parity ^= 1;
        }
        b.flags[i] = static_cast<std::uint8_t>((f & ~Coded) | parity);
    }
}

// Layer 2 flips the parity the way that keeps floor(y/2): +1 from an even value, −1 from an odd.
std::int8_t MoveOf(std::uint8_t f)
{
    const bool even = (f & Parity) == 0;
    if ((f & MovedByLayer1) != 0)
        return even ? -1 : 1;
    if ((f & Coded) != ((f & Parity) >> 1))
        return even ? 1 : -1;
    return 0;
}

// Hands the moves on a block at a time; returns how many elements move.
std::uint64_t Scatter(const TernaryScatter& scatter, Range place, TernaryBuffers& b)
{
    std::uint64_t changes = 0;
    const std::size_t n = b.flags.size();
    for (std::size_t at = 0; at < n; at += PassBlock) {
        const std::size_t count = std::min(PassBlock, n - at);
        b.moves.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            b.moves[i] = MoveOf(b.flags[at + i]);
            changes += b.moves[i] != 0 ? 1 : 0;
        }
        scatter(place.begin + at, b.moves);
    }
    return changes;
}

}  // namespace

int HeightFor(std::uint64_t elements)
{
    return elements > LargeCover ? LargeCoverHeight : DefaultHeight;
}

std::uint64_t ChunkMax(int h)
{
    CheckHeight(h);
    return (std::uint64_t{1} << 27) >> h;
}

std::uint64_t ChunkCount(std::uint64_t n, int h)
{
    const std::uint64_t most = ChunkMax(h);
    return n / most + (n % most != 0 ? 1 : 0);
}

Range Share(std::uint64_t total, std::uint64_t c, std::uint64_t parts)
{
    return {detail::MulDiv(c, total, parts), detail::MulDiv(c + 1, total, parts)};
}

std::span<const std::uint16_t> Table()
{
    return TableData;
}

std::vector<std::uint16_t> Submatrix(int h, std::uint64_t w)
{
    CheckHeight(h);
    if (w == 0)
        throw std::invalid_argument("stc: a submatrix has at least one column");
    if (w > TableWidth)
        return detail::Candidate(h, w, 0);
    const std::uint16_t* first = TableData +
                                 static_cast<std::uint64_t>(h - MinHeight) * TableColumnsPerHeight +
                                 w * (w - 1) / 2;
    return {first, first + w};
}

BinaryResult EmbedBinary(const BinaryElements& elements, Bits message, int h,
                         const BinaryScatter& scatter, const Options& options)
{
    const std::uint64_t chunks = ChunkCount(elements.count, h);
    if (message.size == 0)
        return {};
    if (chunks == 0)
        throw Unreachable(TooLargeText);
    const std::uint64_t largest = LargestChunk(elements.count, chunks);
    std::vector<detail::Outcome> outcomes(chunks);
    Reporter reporter(options.progress);
    const auto tick = reporter.Sink();
    Parallel<BinaryBuffers>(
        chunks, Workers(options, chunks, detail::Trellis::BackBytes(largest, h) + 5 * largest),
        [&](BinaryBuffers& b, std::uint64_t c) {
            const Range place = Share(elements.count, c, chunks);
            const auto n = static_cast<std::size_t>(place.size());
            b.bits.resize(n);
            b.costs.resize(n);
            elements.gather(place.begin, n, b.bits.data(), b.costs.data());
            const Bits part = message.Slice(Share(message.size, c, chunks));
            outcomes[c] = b.trellis.Embed(detail::Code(n, part.size, h), b.bits, b.costs, part,
                                          options.kernel, tick);
            scatter(place.begin, b.bits);
        });
    BinaryResult result;
    for (const detail::Outcome& outcome : outcomes) {
        result.cost += outcome.cost;
        result.changes += outcome.changes;
    }
    return result;
}

std::vector<std::uint8_t> ExtractBinary(std::uint64_t count, const Gather<std::uint8_t>& gather,
                                        std::uint64_t m, int h, const Options& options)
{
    if (m > count)
        throw std::invalid_argument("stc: more message bits than the elements can carry");
    const std::uint64_t chunks = ChunkCount(count, h);
    Assembly message(m);
    if (m == 0 || chunks == 0)
        return message.Take();
    const std::uint64_t largest = LargestChunk(count, chunks);
    Parallel<std::vector<std::uint8_t>>(chunks, Workers(options, chunks, 2 * largest),
                                        [&](std::vector<std::uint8_t>& bits, std::uint64_t c) {
                                            const Range place = Share(count, c, chunks);
                                            const Range part = Share(m, c, chunks);
                                            bits.resize(static_cast<std::size_t>(place.size()));
                                            gather(place.begin, bits.size(), bits.data());
                                            std::vector<std::uint8_t> out((part.size() + 7) / 8);
                                            ExtractCode(bits, part.size(), h, out);
                                            message.Put(out, part.size(), part.begin);
                                        });
    return message.Take();
}

Lambda FindLambda(const TernaryElements& elements, double bits, const Options& options)
{
    Lambda found;
    if (bits <= 0) {
        found.lambda = std::numeric_limits<double>::infinity();
        return found;
    }
    const auto& scan = elements.scan ? elements.scan : elements.gather;
    const std::uint64_t count = elements.count;
    constexpr double ln2 = 0.69314718055994530942;
    const double tolerance = 1e-4 * bits;

    // λ for the sample first, in memory; then the whole passes start next to it.
    const ElementBuffers sample = TakeSample(scan, count);
    const std::size_t sampled = sample.values.size();
    const double share = count == 0 ? 1 : static_cast<double>(sampled) / static_cast<double>(count);
    const auto onSample = [&](double x) {
        return SumOver(sample, sampled, LambdaOf(x)).entropy / ln2 - bits * share;
    };
    const Root rough = Solve(onSample, 0, onSample(0), 1, tolerance * share);
    if (!rough.found && rough.value < 0 && sampled == count)
        throw Unreachable(TooLargeText);
    // The sample's slope turns the first whole pass's miss into a step.
    const double slope = (onSample(rough.x + 1e-3) - rough.value) / 1e-3 / share;

    std::vector<std::pair<double, Sums>> passes;
    const auto onAll = [&](double x) {
        passes.emplace_back(x, SumAll(scan, count, LambdaOf(x), options));
        return passes.back().second.entropy / ln2 - bits;
    };
    const double first = onAll(rough.x);
    const double step = slope < 0 ? std::clamp(std::abs(first / slope), 1e-6, 1.0) : 0.05;
    const Root root = Solve(onAll, rough.x, first, step, tolerance);
    if (!root.found && root.value < 0)
        throw Unreachable(TooLargeText);
    const auto taken = std::find_if(passes.begin(), passes.end(),
                                    [&](const auto& pass) { return pass.first == root.x; });
    const Sums& last = taken->second;
    found.passes = static_cast<int>(passes.size());
    found.lambda = LambdaOf(root.x);
    found.entropy = last.entropy / ln2;
    found.layer1 = last.layer1 / ln2;
    found.cost = last.cost;
    return found;
}

TernaryResult EmbedTernary(const TernaryElements& elements, std::span<const std::uint8_t> message,
                           int h, const TernaryScatter& scatter, const Options& options)
{
    CheckHeight(h);
    if (message.empty())
        return {};
    if (elements.count == 0)
        throw Unreachable(TooLargeText);
    const Lambda lambda = FindLambda(elements, 8.0 * static_cast<double>(message.size()), options);
    return EmbedTernary(elements, message, h, scatter, lambda, options);
}

std::uint64_t Layer1Bits(const Lambda& lambda, std::uint64_t bits)
{
    return static_cast<std::uint64_t>(
        std::clamp<double>(std::round(lambda.layer1), 0, static_cast<double>(bits)));
}

TernaryResult EmbedTernary(const TernaryElements& elements, std::span<const std::uint8_t> message,
                           int h, const TernaryScatter& scatter, const Lambda& lambda,
                           const Options& options)
{
    CheckHeight(h);
    const Bits bits(message);
    TernaryResult result;
    if (bits.size == 0)
        return result;
    if (elements.count == 0)
        throw Unreachable(TooLargeText);
    result.lambda = lambda.lambda;
    result.bound = lambda.cost;
    result.passes = lambda.passes;
    result.m1 = Layer1Bits(lambda, bits.size);

    const std::uint64_t chunks = ChunkCount(elements.count, h);
    const std::uint64_t largest = LargestChunk(elements.count, chunks);
    std::vector<std::uint64_t> changes(chunks);
    Reporter reporter(options.progress);
    const auto tick = reporter.Sink();
    Parallel<TernaryBuffers>(
        chunks, Workers(options, chunks, detail::Trellis::BackBytes(largest, h) + 9 * largest),
        [&](TernaryBuffers& b, std::uint64_t c) {
            const ChunkPlace place = PlaceOf(elements.count, bits.size, result.m1, c, chunks);
            const auto n = static_cast<std::size_t>(place.elements.size());
            Prepare(elements, place.elements, static_cast<float>(lambda.lambda), b);
            const Bits first = bits.Slice(place.layer1);
            b.trellis.Embed(detail::Code(n, first.size, h), b.flags, b.first, first, options.kernel,
                            tick);
            AfterLayer1(b);
            const Bits second = bits.Slice(place.layer2);
            b.trellis.Embed(detail::Code(n, second.size, h), b.flags, b.second, second,
                            options.kernel, tick);
            changes[c] = Scatter(scatter, place.elements, b);
        });
    for (std::uint64_t c : changes)
        result.changes += c;
    return result;
}

std::vector<std::uint8_t> ExtractTernary(std::uint64_t count, const Gather<std::int32_t>& gather,
                                         std::uint64_t m, std::uint64_t m1, int h,
                                         const Options& options)
{
    CheckHeight(h);
    // The caller has checked m and m1 against the cover (a sealed header says them); no layer
    // carries more bits than there are elements.
    if (m1 > m || m1 > count || m - m1 > count)
        throw std::invalid_argument("stc: more message bits than the elements can carry");
    const std::uint64_t chunks = ChunkCount(count, h);
    Assembly message(m);
    if (m == 0 || chunks == 0)
        return message.Take();
    const std::uint64_t largest = LargestChunk(count, chunks);
    struct Buffers {
        std::vector<std::int32_t> values;
        std::vector<std::uint8_t> bits, out;
    };
    const auto layer = [&](Buffers& b, Range part, int shift) {
        for (std::size_t i = 0; i < b.values.size(); ++i)
            b.bits[i] = static_cast<std::uint8_t>((b.values[i] >> shift) & 1);
        b.out.assign((part.size() + 7) / 8, 0);
        ExtractCode(b.bits, part.size(), h, b.out);
        message.Put(b.out, part.size(), part.begin);
    };
    Parallel<Buffers>(chunks, Workers(options, chunks, 5 * largest),
                      [&](Buffers& b, std::uint64_t c) {
                          const ChunkPlace place = PlaceOf(count, m, m1, c, chunks);
                          b.values.resize(static_cast<std::size_t>(place.elements.size()));
                          b.bits.resize(b.values.size());
                          gather(place.elements.begin, b.values.size(), b.values.data());
                          layer(b, place.layer1, 1);
                          layer(b, place.layer2, 0);
                      });
    return message.Take();
}

}  // namespace protect::stc
