#include "carrier/PngDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace carrier {
namespace {

// One piece: its dictionary and data in, its compressed bytes out.
struct Job {
    std::vector<std::uint8_t> input;  // the dictionary, then the piece
    std::size_t dictionary = 0;
    double target = 0;  // bytes the imitated stream spent on the piece
    bool last = false;
    bool filtered = false;  // some of its rows are filtered
    std::vector<std::uint8_t> output;
    uLong adler = 1;
    bool done = false;
    std::exception_ptr error;

    std::size_t dataSize() const { return input.size() - dictionary; }
};

// How a piece is compressed: zlib's level and strategy.
struct Way {
    int level;
    int strategy;
};

// The piece compressed in `way`; with a `then` way, its first `switchAt` bytes only, and the
// rest in `then`.
std::vector<std::uint8_t> compressed(const Job& job, const Way& way, int windowBits,
                                     std::size_t switchAt = 0, const Way* then = nullptr)
{
    z_stream zs{};
    if (deflateInit2(&zs, way.level, Z_DEFLATED, -windowBits, 8, way.strategy) != Z_OK)
        throw std::bad_alloc();
    std::vector<std::uint8_t> out;
    try {
        if (job.dictionary > 0 &&
            deflateSetDictionary(&zs, job.input.data(), static_cast<uInt>(job.dictionary)) != Z_OK)
            throw std::logic_error("deflateSetDictionary");
        out.resize(deflateBound(&zs, job.dataSize()) + 64);
        zs.next_in = const_cast<Bytef*>(job.input.data() + job.dictionary);
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        if (then != nullptr) {
            zs.avail_in = static_cast<uInt>(switchAt);
            if (deflate(&zs, Z_NO_FLUSH) == Z_STREAM_ERROR ||
                deflateParams(&zs, then->level, then->strategy) != Z_OK)
                throw std::logic_error("deflateParams");
            zs.avail_in = static_cast<uInt>(job.dataSize() - switchAt);
        } else {
            zs.avail_in = static_cast<uInt>(job.dataSize());
        }
        const int flush = job.last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            const int ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR)
                throw std::logic_error("deflate");
            const bool finished =
                job.last ? ret == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out > 0;
            if (finished)
                break;
            const std::size_t used = out.size() - zs.avail_out;
            out.resize(out.size() * 2);
            zs.next_out = out.data() + used;
            zs.avail_out = static_cast<uInt>(out.size() - used);
        }
        out.resize(out.size() - zs.avail_out);
    } catch (...) {
        deflateEnd(&zs);
        throw;
    }
    deflateEnd(&zs);
    return out;
}

// zlib's level for each class of the header.
int levelOfClass(std::uint8_t level)
{
    static constexpr int levels[] = {1, 5, 6, 9};
    return levels[level & 3];
}

// Run-length matching is several times faster than zlib's search for matches and, on filtered
// rows, often about as small. A piece that comes out more than 1 % smaller than the imitated
// stream's share is made larger as fast: zlib's quickest level, which is larger still on such
// rows, takes as much of the piece as brings it to the share. One that comes out more than 1 %
// larger is compressed again the way that stream's encoder most likely did it (libpng's way: the
// header's level, filtered rows matched as such), and if that is still off, with zlib's usual
// matching at that level. The size nearest to the share is kept. Where that stream stored its
// data uncompressed, so is the piece.
void compress(Job& job, const ParallelDeflate::Style& style)
{
    const double raw = static_cast<double>(job.dataSize());
    const auto size = [](const std::vector<std::uint8_t>& out) {
        return static_cast<double>(out.size());
    };
    const auto offBy = [&](const std::vector<std::uint8_t>& out) {
        return std::abs(size(out) - job.target);
    };
    const double near = job.target * 0.01 + 16;
    const Way runs{1, Z_RLE}, quick{1, Z_DEFAULT_STRATEGY};
    if (job.target >= raw) {
        job.output = compressed(job, {0, Z_DEFAULT_STRATEGY}, style.windowBits);
    } else {
        job.output = compressed(job, runs, style.windowBits);
        if (offBy(job.output) > near && size(job.output) < job.target) {
            auto larger = compressed(job, quick, style.windowBits);
            const double share =
                (job.target - size(job.output)) / (size(larger) - size(job.output));
            if (share >= 1 || share <= 0)
                job.output = offBy(larger) < offBy(job.output) ? std::move(larger) : job.output;
            else
                job.output = compressed(job, quick, style.windowBits,
                                        static_cast<std::size_t>(share * raw), &runs);
        }
        const int level = levelOfClass(style.level);
        for (const int strategy : {job.filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY,
                                   job.filtered ? Z_DEFAULT_STRATEGY : -1}) {
            if (strategy < 0 || offBy(job.output) <= near || size(job.output) < job.target)
                break;
            auto other = compressed(job, {level, strategy}, style.windowBits);
            if (offBy(other) < offBy(job.output))
                job.output = std::move(other);
        }
    }
    job.adler = adler32(1, job.input.data() + job.dictionary, static_cast<uInt>(job.dataSize()));
}

}  // namespace

struct ParallelDeflate::Pool {
    Style style;
    Sink sink;
    std::size_t window;
    std::size_t inFlightMost;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable work, finished;
    std::deque<Job*> waiting;                   // not yet taken by a worker
    std::deque<std::unique_ptr<Job>> inFlight;  // in the stream's order
    bool stopping = false;

    std::unique_ptr<Job> piece;      // being filled
    std::vector<std::uint8_t> tail;  // the last `window` bytes of the data so far
    std::uint64_t raw = 0;           // data bytes so far
    double targetAt = 0;             // where the imitated stream stood at `raw`
    double pieceTargetFrom = 0;      // ... and at the start of the piece being filled
    uLong adler = 1;
    bool started = false;

    Pool(const Style& s, Sink out, unsigned threads)
        : style(s), sink(std::move(out)), window(std::size_t{1} << s.windowBits),
          inFlightMost(threads <= 1 ? 1 : 2 * threads)
    {
        if (threads > 1)
            for (unsigned i = 0; i < threads; ++i)
                workers.emplace_back([this] { serve(); });
        startPiece();
    }

    ~Pool()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work.notify_all();
        for (std::thread& t : workers)
            t.join();
    }

    void serve()
    {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex);
                work.wait(lock, [this] { return stopping || !waiting.empty(); });
                if (stopping)
                    return;
                job = waiting.front();
                waiting.pop_front();
            }
            run(*job);
            {
                std::lock_guard lock(mutex);
                job->done = true;
            }
            finished.notify_all();
        }
    }

    void run(Job& job) noexcept
    {
        try {
            compress(job, style);
        } catch (...) {
            job.error = std::current_exception();
        }
    }

    void startPiece()
    {
        piece = std::make_unique<Job>();
        piece->input.reserve(tail.size() + kPiece);
        piece->input.assign(tail.begin(), tail.end());
        piece->dictionary = tail.size();
        pieceTargetFrom = targetAt;
    }

    void append(const std::uint8_t* bytes, std::size_t len, std::uint64_t targetEnd, bool filtered)
    {
        const std::uint64_t rawFrom = raw;
        const double from = targetAt;
        const double perByte = (static_cast<double>(targetEnd) - from) / static_cast<double>(len);
        const auto targetOf = [=](std::uint64_t at) {
            return from + perByte * static_cast<double>(at - rawFrom);
        };
        while (len > 0) {
            const std::size_t n = std::min(len, kPiece - piece->dataSize());
            piece->filtered = piece->filtered || filtered;
            piece->input.insert(piece->input.end(), bytes, bytes + n);
            keepTail(bytes, n);
            raw += n;
            bytes += n;
            len -= n;
            targetAt = len == 0 ? static_cast<double>(targetEnd) : targetOf(raw);
            if (piece->dataSize() == kPiece)
                submit(false);
        }
    }

    void keepTail(const std::uint8_t* bytes, std::size_t n)
    {
        if (n >= window) {
            tail.assign(bytes + n - window, bytes + n);
            return;
        }
        const std::size_t keep = std::min(tail.size(), window - n);
        tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(keep));
        tail.insert(tail.end(), bytes, bytes + n);
    }

    void submit(bool last)
    {
        piece->last = last;
        piece->target = targetAt - pieceTargetFrom;
        Job* job = piece.get();
        if (workers.empty()) {
            run(*job);
            job->done = true;
            inFlight.push_back(std::move(piece));
        } else {
            std::lock_guard lock(mutex);
            inFlight.push_back(std::move(piece));
            waiting.push_back(job);
        }
        work.notify_one();
        while (inFlight.size() >= inFlightMost || (last && !inFlight.empty()))
            writeOldest();
        if (!last)
            startPiece();
    }

    void writeOldest()
    {
        Job& job = *inFlight.front();
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&job] { return job.done; });
        }
        if (job.error)
            std::rethrow_exception(job.error);
        if (!started) {
            writeHeader();
            started = true;
        }
        sink(job.output.data(), job.output.size());
        adler = adler32_combine(adler, job.adler, static_cast<z_off_t>(job.dataSize()));
        inFlight.pop_front();
    }

    void writeHeader()
    {
        std::uint8_t header[2] = {style.method, static_cast<std::uint8_t>((style.level & 3) << 6)};
        const int rest = (header[0] * 256 + header[1]) % 31;
        header[1] = static_cast<std::uint8_t>(header[1] + (rest == 0 ? 0 : 31 - rest));
        sink(header, 2);
    }

    void finish()
    {
        submit(true);
        const std::uint8_t check[4] = {
            static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
            static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
        sink(check, 4);
    }
};

ParallelDeflate::ParallelDeflate(const Style& style, Sink sink, unsigned threads)
    : pool_(std::make_unique<Pool>(style, std::move(sink), threads))
{
}

ParallelDeflate::~ParallelDeflate() = default;

void ParallelDeflate::append(const std::uint8_t* bytes, std::size_t len, std::uint64_t targetEnd,
                             bool filtered)
{
    if (len > 0)
        pool_->append(bytes, len, targetEnd, filtered);
}

void ParallelDeflate::finish()
{
    pool_->finish();
}

}  // namespace carrier
