#include "protect/Versions.h"

#include "core/Errors.h"
#include "protect/Layout.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <utility>

namespace protect::detail {

namespace {

[[noreturn]] void notFound()
{
    throw zef::Refusal(NotFound);
}

// Salt and header places, sorted: the samples the payload passes over.
std::vector<std::uint64_t> takenPlaces(const std::vector<std::uint64_t>& salt,
                                       const std::vector<std::uint64_t>& header)
{
    std::vector<std::uint64_t> taken(salt);
    taken.insert(taken.end(), header.begin(), header.end());
    std::sort(taken.begin(), taken.end());
    return taken;
}

// Given places in ascending order, the bits read put back where each place's bit belongs.
class BitsAt : public carrier::Visitor {
public:
    BitsAt(std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted, Bytes& bits)
        : sorted_(std::move(sorted)), bits_(bits)
    {
    }
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        std::size_t n = 0;
        for (; n < indices.size() && asked_ < sorted_.size(); ++n)
            indices[n] = sorted_[asked_++].first;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        for (const std::int32_t value : values)
            SetBit(bits_, sorted_[taken_++].second, (value & 1) != 0);
    }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted_;  // place, bit
    Bytes& bits_;
    std::size_t asked_ = 0, taken_ = 0;
};

// The sealed bytes of the payload as the hiding pass takes them, bit by bit: the file is read and
// sealed one chunk at a time, so it is never held whole.
class PayloadSource {
public:
    PayloadSource(const zef::InFile& file, std::uint64_t size, State& state)
        : file_(file), size_(size), state_(state), plain_(ChunkBytes)
    {
    }
    bool NextBit()
    {
        if (bit_ == sealed_.size() * 8)
            SealNext();
        return BitOf(sealed_, bit_++);
    }

private:
    void SealNext()
    {
        const std::uint64_t length = std::min(ChunkBytes, size_ - done_);
        if (length > 0 &&
            file_.readSomeAt(static_cast<std::int64_t>(done_), plain_.data(), length) != length)
            throw zef::FileError("Файл «" + file_.path() + "» изменился во время работы.");
        done_ += length;
        sealed_.resize(length + SealOverhead);
        crypto_secretstream_xchacha20poly1305_push(&state_, sealed_.data(), nullptr, plain_.data(),
                                                   length, nullptr, 0,
                                                   done_ == size_ ? TagFinal : TagMessage);
        sodium_memzero(plain_.data(), length);
        bit_ = 0;
    }
    const zef::InFile& file_;
    std::uint64_t size_, done_ = 0;
    State& state_;
    zef::SecretBuffer plain_;  // the file's chunk before it is sealed
    Bytes sealed_;
    std::uint64_t bit_ = 0;
};

// The hiding pass: salt and header bits at their fixed places merged with the payload's places,
// each carried by LSB matching.
class HideVisitor : public carrier::Visitor {
public:
    HideVisitor(std::vector<std::pair<std::uint64_t, bool>> fixed, PayloadPlaces& places,
                PayloadSource& payload, const Key& choices, std::int32_t min, std::int32_t max)
        : fixed_(std::move(fixed)), places_(places), payload_(payload), choices_(choices),
          min_(min), max_(max)
    {
    }
    // The hot loops keep their positions in locals: a store of an index or a value could
    // otherwise be taken to change them, and each would be read again from memory.
    std::size_t Next(std::span<std::uint64_t> indices) override
    {
        fixedIn_.clear();
        std::size_t n = 0, at = aheadAt_, end = aheadEnd_, fixedAt = fixedAt_;
        while (n < indices.size()) {
            if (at == end) {
                at = 0;
                end = places_.Next(std::span(ahead_));
            }
            const std::uint64_t fixed = fixedAt < fixed_.size() ? fixed_[fixedAt].first : NoPlace;
            const std::uint64_t payload = at < end ? ahead_[at] : NoPlace;
            if (fixed < payload) {
                fixedIn_.emplace_back(n, fixed_[fixedAt++].second);
                indices[n++] = fixed;
            } else if (payload == NoPlace) {
                break;
            } else {
                // The payload's places up to the next fixed one, in a run.
                const std::size_t stop = std::min(end, at + (indices.size() - n));
                do
                    indices[n++] = ahead_[at++];
                while (at < stop && ahead_[at] < fixed);
            }
        }
        aheadAt_ = at;
        aheadEnd_ = end;
        fixedAt_ = fixedAt;
        taken_ = 0;
        fixedTaken_ = 0;
        return n;
    }
    void Take(std::span<std::int32_t> values) override
    {
        const std::int32_t min = min_, max = max_;
        std::size_t position = taken_, fixedTaken = fixedTaken_;
        std::size_t nextFixed = nextFixedAt(fixedTaken);
        for (std::int32_t& value : values) {
            bool bit;
            if (position++ == nextFixed) {
                bit = fixedIn_[fixedTaken++].second;
                nextFixed = nextFixedAt(fixedTaken);
            } else {
                bit = payload_.NextBit();
            }
            value = Matched(value, bit, choices_.Bit(), min, max);
        }
        taken_ = position;
        fixedTaken_ = fixedTaken;
    }

private:
    // Where in the batch the k-th fixed bit among it stands; past the batch when there is none.
    std::size_t nextFixedAt(std::size_t k) const
    {
        return k < fixedIn_.size() ? fixedIn_[k].first : std::numeric_limits<std::size_t>::max();
    }

    std::vector<std::pair<std::uint64_t, bool>> fixed_;
    std::size_t fixedAt_ = 0;
    PayloadPlaces& places_;
    PayloadSource& payload_;
    KeyStream choices_;
    std::int32_t min_, max_;
    // Payload places drawn ahead, [aheadAt_, aheadEnd_) not yet given.
    std::array<std::uint64_t, 1024> ahead_{};
    std::size_t aheadAt_ = 0, aheadEnd_ = 0;
    // Of the last batch of indices: where the salt and header bits among them stand, with their
    // bits, and how many of its values (and of those bits) were taken.
    std::vector<std::pair<std::size_t, bool>> fixedIn_;
    std::size_t taken_ = 0, fixedTaken_ = 0;
};

// The salt and the sealed header as bits at their places, sorted by place.
std::vector<std::pair<std::uint64_t, bool>>
fixedBits(const Salt& salt, const Bytes& sealed, const std::vector<std::uint64_t>& saltPlaces,
          const std::vector<std::uint64_t>& headerPlaces)
{
    std::vector<std::pair<std::uint64_t, bool>> fixed;
    fixed.reserve(SaltBits + HeaderBits);
    for (std::uint64_t j = 0; j < SaltBits; ++j)
        fixed.emplace_back(saltPlaces[j], (salt[j / 8] >> (j % 8) & 1u) != 0);
    for (std::uint64_t k = 0; k < HeaderBits; ++k)
        fixed.emplace_back(headerPlaces[k], BitOf(sealed, k));
    std::sort(fixed.begin(), fixed.end());
    return fixed;
}

// The extraction pass: gathers the payload's bits, opens each chunk as it is complete and writes
// what it holds. A chunk that does not open, a FINAL too early or missing at the end is NotFound.
class ExtractVisitor : public carrier::Visitor {
public:
    ExtractVisitor(PayloadPlaces& places, State& state, std::uint64_t size, zef::AtomicOutFile& out)
        : places_(places), state_(state), size_(size), out_(out), plain_(ChunkBytes)
    {
        StartChunk();
    }
    std::size_t Next(std::span<std::uint64_t> indices) override { return places_.Next(indices); }
    // The bits of a chunk gather in locals; the chunk is opened as its last bit comes.
    void Take(std::span<std::int32_t> values) override
    {
        std::uint64_t bit = bit_, end = sealed_.size() * 8;
        std::uint8_t* sealed = sealed_.data();
        for (const std::int32_t value : values) {
            sealed[bit / 8] = static_cast<std::uint8_t>(sealed[bit / 8] | (value & 1) << (bit % 8));
            if (++bit == end) {
                bit_ = bit;
                OpenChunk();
                bit = bit_;
                end = sealed_.size() * 8;
                sealed = sealed_.data();
            }
        }
        bit_ = bit;
    }
    bool Complete() const { return done_ == size_ && finished_; }

private:
    void StartChunk()
    {
        sealed_.assign(std::min(ChunkBytes, size_ - done_) + SealOverhead, 0);
        bit_ = 0;
    }
    void OpenChunk()
    {
        if (finished_)
            notFound();
        unsigned long long length = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&state_, plain_.data(), &length, &tag,
                                                       sealed_.data(), sealed_.size(), nullptr,
                                                       0) != 0)
            notFound();
        done_ += length;
        const bool last = done_ == size_;
        if ((tag == TagFinal) != last || (tag != TagFinal && tag != TagMessage))
            notFound();
        out_.write(plain_.data(), static_cast<std::size_t>(length));
        sodium_memzero(plain_.data(), static_cast<std::size_t>(length));
        finished_ = last;
        if (!last)
            StartChunk();
    }
    PayloadPlaces& places_;
    State& state_;
    std::uint64_t size_, done_ = 0;
    zef::AtomicOutFile& out_;
    Bytes sealed_;
    zef::SecretBuffer plain_;  // a chunk opened, until it is written
    std::uint64_t bit_ = 0;
    bool finished_ = false;
};

// A file of version 1 found: its keys, the state its header left the seal in, and the places the
// payload passes over.
class FoundOne : public Found {
public:
    FoundOne(carrier::Samples& samples, const Key& master) : samples_(samples), keys_(master) {}

    // Reads and opens the header; false when it is not there.
    bool ReadHeader()
    {
        const std::uint64_t n = samples_.SampleCount();
        const std::vector<std::uint64_t> saltPlaces = SaltPlaces(n);
        const std::vector<std::uint64_t> headerPlaces = HeaderPlaces(keys_.header, n, saltPlaces);
        const auto file = OpenHeader(state_.get(), keys_.seal, ReadBits(samples_, headerPlaces));
        if (!file || !Fits(n, 'e', file->size))
            return false;
        file_ = *file;
        taken_ = takenPlaces(saltPlaces, headerPlaces);
        return true;
    }
    const HiddenFile& File() const override { return file_; }
    void Extract(zef::AtomicOutFile& out, const zef::Progress& progress) override
    {
        PayloadPlaces places(keys_.payload, samples_.SampleCount(), std::move(taken_),
                             PayloadBytes(file_.size) * 8);
        ExtractVisitor visitor(places, state_.get(), file_.size, out);
        samples_.Read(visitor, progress);
        if (!visitor.Complete())
            notFound();
    }

private:
    carrier::Samples& samples_;
    const VersionOneKeys keys_;
    SealState state_;  // as the header left it, for the payload's chunks
    HiddenFile file_;
    std::vector<std::uint64_t> taken_;
};

class One : public Version {
public:
    bool MayHold(std::uint64_t samples) const override
    {
        return protect::Capacity(samples, 'e') >= 0;
    }
    std::int64_t Capacity(const Cover& cover, char level) const override
    {
        return protect::Capacity(cover.store().count, level);
    }
    void Hide(Cover& cover, const HideJob& job, const Key& master, const Salt& salt,
              const zef::Progress& progress) const override
    {
        HideVersionOne(cover.container(), job, master, salt, progress);
    }
    std::unique_ptr<Found> Open(carrier::LowBits& bits, const Key& master,
                                carrier::Kind) const override
    {
        auto found = std::make_unique<FoundOne>(bits, master);
        if (!found->ReadHeader())
            return nullptr;
        return found;
    }
};

}  // namespace

const Version& VersionOne()
{
    static const One one;
    return one;
}

void HideVersionOne(carrier::Carrier& cover, const HideJob& job, const Key& master,
                    const Salt& salt, const zef::Progress& progress)
{
    const auto size = static_cast<std::uint64_t>(job.file.size());
    const std::uint64_t n = cover.SampleCount();
    if (!Fits(n, job.level, size))
        throw zef::Error("Внутренняя ошибка: защищённый файл не проверен перед тем, как его "
                         "спрятать.");
    const VersionOneKeys keys(master);
    const std::vector<std::uint64_t> saltPlaces = SaltPlaces(n);
    const std::vector<std::uint64_t> headerPlaces = HeaderPlaces(keys.header, n, saltPlaces);
    SealState state;
    const Bytes sealed = SealHeader(state.get(), keys.seal, {job.name, size});
    PayloadPlaces places(keys.payload, n, takenPlaces(saltPlaces, headerPlaces),
                         PayloadBytes(size) * 8);
    PayloadSource payload(job.file, size, state.get());
    HideVisitor visitor(fixedBits(salt, sealed, saltPlaces, headerPlaces), places, payload,
                        keys.choices, cover.SampleMin(), cover.SampleMax());
    cover.Write(job.output, job.replace, visitor, progress);
}

zef::Progress Scaled(const zef::Progress& progress, std::uint64_t total, std::uint64_t told)
{
    if (!progress || total == 0)
        return progress;
    // The count is shared by every copy, so that copies handed on still add up to `told`.
    struct Count {
        std::uint64_t done = 0;
        std::uint64_t said = 0;
    };
    return [progress, total, told, count = std::make_shared<Count>()](std::int64_t by) {
        count->done += static_cast<std::uint64_t>(std::max<std::int64_t>(by, 0));
        const std::uint64_t now = std::min(told, MulDiv(std::min(count->done, total), told, total));
        if (now > count->said) {
            const auto step = static_cast<std::int64_t>(now - count->said);
            count->said = now;
            progress(step);
        }
    };
}

Bytes ReadBits(carrier::Samples& samples, std::span<const std::uint64_t> places)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted;
    sorted.reserve(places.size());
    for (std::uint64_t k = 0; k < places.size(); ++k)
        sorted.emplace_back(places[k], k);
    std::sort(sorted.begin(), sorted.end());
    Bytes bits((places.size() + 7) / 8, 0);
    BitsAt visitor(std::move(sorted), bits);
    samples.Read(visitor);
    return bits;
}

}  // namespace protect::detail
