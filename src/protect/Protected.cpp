#include "protect/Protected.h"

#include "carrier/BmpSamples.h"
#include "carrier/Containers.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"
#include "protect/Keys.h"
#include "protect/Layout.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace protect {

namespace {

constexpr std::uint8_t formatVersion = 1;
constexpr char kdfContext[9] = "zefpict1";
using Bytes = std::vector<std::uint8_t>;
using State = crypto_secretstream_xchacha20poly1305_state;
constexpr auto tagMessage = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr auto tagFinal = crypto_secretstream_xchacha20poly1305_TAG_FINAL;
static_assert(crypto_secretstream_xchacha20poly1305_HEADERBYTES == StreamHeaderBytes);
static_assert(crypto_secretstream_xchacha20poly1305_ABYTES == SealOverhead);

[[noreturn]] void notFound()
{
    throw zef::Refusal(NotFound);
}

bool bitOf(const Bytes& bytes, std::uint64_t index)
{
    return (bytes[index / 8] >> (index % 8) & 1u) != 0;
}

void setBit(Bytes& bytes, std::uint64_t index, bool bit)
{
    if (bit)
        bytes[index / 8] = static_cast<std::uint8_t>(bytes[index / 8] | 1u << (index % 8));
}

// The keys of one container: its salt and what the master key derived from it gives.
struct Keys {
    Key seal, header, payload, choices;
    Keys(const std::string& password, const Salt& salt)
    {
        Key master = MasterKey(password, salt, PictureKdfCost());
        seal = Subkey(master, Purpose::Seal, kdfContext);
        header = Subkey(master, Purpose::HeaderPositions, kdfContext);
        payload = Subkey(master, Purpose::PayloadPositions, kdfContext);
        choices = Subkey(master, Purpose::Choices, kdfContext);
        sodium_memzero(master.data(), master.size());
    }
    ~Keys()
    {
        for (Key* key : {&seal, &header, &payload, &choices})
            sodium_memzero(key->data(), key->size());
    }
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
};

// Salt and header places, sorted: the samples the payload passes over.
std::vector<std::uint64_t> takenPlaces(const std::vector<std::uint64_t>& salt,
                                       const std::vector<std::uint64_t>& header)
{
    std::vector<std::uint64_t> taken(salt);
    taken.insert(taken.end(), header.begin(), header.end());
    std::sort(taken.begin(), taken.end());
    return taken;
}

Bytes headerMessage(const std::string& name, std::uint64_t size)
{
    Bytes message(HeaderPlainBytes, 0);
    message[0] = formatVersion;
    message[1] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), message.begin() + 2);
    for (int i = 0; i < 8; ++i)
        message[257 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return message;
}

// The header message of a version this reader knows, or nothing.
std::optional<HiddenFile> parseHeader(const Bytes& message)
{
    const std::size_t length = message[1];
    if (message[0] != formatVersion || length == 0 ||
        std::any_of(message.begin() + 2 + static_cast<std::ptrdiff_t>(length),
                    message.begin() + 257, [](std::uint8_t b) { return b != 0; }))
        return std::nullopt;
    HiddenFile file;
    file.name.assign(message.begin() + 2,
                     message.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    for (int i = 7; i >= 0; --i)
        file.size = file.size << 8 | message[257 + static_cast<std::size_t>(i)];
    return file;
}

// The name a hidden file is stored under: its own name with the extension, as UTF-8.
std::string storedName(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || !zef::isValidUtf8(name))
        throw zef::Refusal("Имя файла «" + zef::withoutControls(name) +
                           "» не является текстом в кодировке UTF-8; переименуйте файл.");
    if (name.size() > 255)
        throw zef::Refusal("Имя файла «" + name +
                           "» длиннее 255 байт; переименуйте файл, чтобы его можно было спрятать.");
    return name;
}

// The sealed bytes of the payload as the hiding pass takes them, bit by bit: the file is read and
// sealed one chunk at a time, so it is never held whole.
class PayloadSource {
public:
    PayloadSource(const std::string& path, std::uint64_t size, State& state)
        : file_(path), size_(size), state_(state)
    {
    }
    bool NextBit()
    {
        if (bit_ == sealed_.size() * 8)
            SealNext();
        return bitOf(sealed_, bit_++);
    }

private:
    void SealNext()
    {
        const std::uint64_t length = std::min(ChunkBytes, size_ - done_);
        plain_.resize(length);
        if (length > 0 &&
            file_.readSomeAt(static_cast<std::int64_t>(done_), plain_.data(), length) != length)
            throw zef::FileError("Файл «" + file_.path() + "» изменился во время работы.");
        done_ += length;
        sealed_.resize(length + SealOverhead);
        crypto_secretstream_xchacha20poly1305_push(&state_, sealed_.data(), nullptr, plain_.data(),
                                                   length, nullptr, 0,
                                                   done_ == size_ ? tagFinal : tagMessage);
        sodium_memzero(plain_.data(), plain_.size());
        bit_ = 0;
    }
    zef::InFile file_;
    std::uint64_t size_, done_ = 0;
    State& state_;
    Bytes plain_, sealed_;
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

// The salt and the sealed header as bits at their places, sorted by place; begins the seal of
// `state`, which the payload's chunks continue.
std::vector<std::pair<std::uint64_t, bool>> fixedBits(
    State& state, const Keys& keys, const Salt& salt, const std::vector<std::uint64_t>& saltPlaces,
    const std::vector<std::uint64_t>& headerPlaces, const std::string& name, std::uint64_t size)
{
    Bytes sealed(SealedHeaderBytes);
    crypto_secretstream_xchacha20poly1305_init_push(&state, sealed.data(), keys.seal.data());
    const Bytes message = headerMessage(name, size);
    crypto_secretstream_xchacha20poly1305_push(&state, sealed.data() + StreamHeaderBytes, nullptr,
                                               message.data(), message.size(), nullptr, 0,
                                               tagMessage);
    std::vector<std::pair<std::uint64_t, bool>> fixed;
    fixed.reserve(SaltBits + HeaderBits);
    for (std::uint64_t j = 0; j < SaltBits; ++j)
        fixed.emplace_back(saltPlaces[j], (salt[j / 8] >> (j % 8) & 1u) != 0);
    for (std::uint64_t k = 0; k < HeaderBits; ++k)
        fixed.emplace_back(headerPlaces[k], bitOf(sealed, k));
    std::sort(fixed.begin(), fixed.end());
    return fixed;
}

// The extraction pass: gathers the payload's bits, opens each chunk as it is complete and writes
// what it holds. A chunk that does not open, a FINAL too early or missing at the end is NotFound.
class ExtractVisitor : public carrier::Visitor {
public:
    ExtractVisitor(PayloadPlaces& places, State& state, std::uint64_t size, zef::AtomicOutFile& out)
        : places_(places), state_(state), size_(size), out_(out)
    {
        StartChunk();
    }
    std::size_t Next(std::span<std::uint64_t> indices) override { return places_.Next(indices); }
    void Take(std::span<std::int32_t> values) override
    {
        for (const std::int32_t value : values) {
            setBit(sealed_, bit_++, (value & 1) != 0);
            if (bit_ == sealed_.size() * 8)
                OpenChunk();
        }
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
        plain_.resize(sealed_.size() - SealOverhead);
        unsigned long long length = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&state_, plain_.data(), &length, &tag,
                                                       sealed_.data(), sealed_.size(), nullptr,
                                                       0) != 0)
            notFound();
        done_ += length;
        const bool last = done_ == size_;
        if ((tag == tagFinal) != last || (tag != tagFinal && tag != tagMessage))
            notFound();
        out_.write(plain_.data(), plain_.size());
        sodium_memzero(plain_.data(), plain_.size());
        finished_ = last;
        if (!last)
            StartChunk();
    }
    PayloadPlaces& places_;
    State& state_;
    std::uint64_t size_, done_ = 0;
    zef::AtomicOutFile& out_;
    Bytes sealed_, plain_;
    std::uint64_t bit_ = 0;
    bool finished_ = false;
};

// What reading a container's salt and header found: everything the payload pass needs.
struct Opened {
    std::unique_ptr<carrier::Carrier> carrier;
    std::unique_ptr<Keys> keys;
    std::vector<std::uint64_t> taken;
    State state{};
    HiddenFile file;
};

Opened open(const std::string& stego, const std::string& password)
{
    Opened o;
    o.carrier = carrier::Open(stego, true);
    if (const auto* bmp = dynamic_cast<const carrier::BmpSamples*>(o.carrier.get());
        bmp && bmp->cut())
        notFound();
    const std::uint64_t n = o.carrier->SampleCount();
    // Too small to hold anything: still as slow as a real attempt would be.
    const bool tooSmall = Capacity(n, 'e') < 0;
    const std::vector<std::uint64_t> saltPlaces = SaltPlaces(n);
    Salt salt{};
    for (std::uint64_t j = 0; j < SaltBits && !tooSmall; ++j)
        if ((o.carrier->At(saltPlaces[j]) & 1) != 0)
            salt[j / 8] = static_cast<std::uint8_t>(salt[j / 8] | 1u << (j % 8));
    o.keys = std::make_unique<Keys>(password, salt);
    if (tooSmall)
        notFound();
    const std::vector<std::uint64_t> headerPlaces = HeaderPlaces(o.keys->header, n, saltPlaces);
    Bytes sealed(SealedHeaderBytes, 0);
    for (std::uint64_t k = 0; k < HeaderBits; ++k)
        setBit(sealed, k, (o.carrier->At(headerPlaces[k]) & 1) != 0);
    Bytes message(HeaderPlainBytes);
    unsigned char tag = 0;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&o.state, sealed.data(),
                                                        o.keys->seal.data()) != 0 ||
        crypto_secretstream_xchacha20poly1305_pull(
            &o.state, message.data(), nullptr, &tag, sealed.data() + StreamHeaderBytes,
            sealed.size() - StreamHeaderBytes, nullptr, 0) != 0 ||
        tag != tagMessage)
        notFound();
    const auto file = parseHeader(message);
    if (!file || !Fits(n, 'e', file->size))
        notFound();
    o.file = *file;
    o.taken = takenPlaces(saltPlaces, headerPlaces);
    return o;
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

// A first-format stego file keeps its marker in the header, which a hiding leaves alone: hidden
// into again, it would still be read as the first format, and hiding twice in one picture
// gives both away to whoever compares them.
void refuseFirstFormat(const std::string& container)
{
    std::array<std::uint8_t, 10> head{};
    const zef::InFile file(container);
    if (file.readSomeAt(0, head.data(), head.size()) == head.size() &&
        std::equal(head.begin() + 6, head.end(), "STEG"))
        throw zef::Refusal("В изображении «" + container +
                           "» уже спрятан файл; прятать в одно изображение дважды нельзя, "
                           "возьмите исходное изображение.");
}

// How the messages name a container: "изображение" or "звук", in the case a sentence needs.
struct Noun {
    const char *in, *of;  // "в изображение" / "изображения"
};

Noun nounOf(carrier::Kind kind)
{
    if (kind == carrier::Kind::Wav)
        return {"звук", "звука"};
    return {"изображение", "изображения"};
}

void refuseOverCapacity(const HideRequest& r, carrier::Kind kind, std::uint64_t samples,
                        std::uint64_t size)
{
    const Noun noun = nounOf(kind);
    if (Density(r.level) == 0)
        throw zef::Refusal(std::string("Неизвестный уровень: ") + r.level);
    if (Fits(samples, r.level, size))
        return;
    const std::int64_t capacity = Capacity(samples, r.level);
    if (capacity < 0)
        throw zef::Refusal(std::string(kind == carrier::Kind::Wav ? "Звук" : "Изображение") + " «" +
                           r.container + "» слишком мал" + (kind == carrier::Kind::Wav ? "" : "о") +
                           ", чтобы спрятать в нём файл на уровне «" + levelName(r.level) + "».");
    throw zef::Refusal("Файл «" + r.file + "» (" + std::to_string(size) +
                       " байт) не помещается в " + noun.in + " «" + r.container + "» на уровне «" +
                       levelName(r.level) + "»: там есть место для " + std::to_string(capacity) +
                       " байт.");
}

}  // namespace

void Hide(const HideRequest& r, const zef::Progress& progress)
{
    InitSodium();
    zef::refuseNotRegular(r.file, "Файл");
    auto cover = carrier::Open(r.container);
    carrier::RefuseOutputName(cover->kind(), r.output);
    refuseFirstFormat(r.container);
    const std::uint64_t n = cover->SampleCount();
    const std::string name = storedName(r.file);
    const auto size = static_cast<std::uint64_t>(zef::InFile(r.file).size());
    refuseOverCapacity(r, cover->kind(), n, size);
    if (!r.acceptCover)
        if (auto warning = CoverWarning(*cover))
            throw zef::Refusal(std::string("Изменения в младших битах ") +
                               nounOf(cover->kind()).of + " «" + r.container + "» будут заметны: " +
                               *warning + "." + (r.coverHint.empty() ? "" : " " + r.coverHint));

    Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    const Keys keys(r.password, salt);
    const std::vector<std::uint64_t> saltPlaces = SaltPlaces(n);
    const std::vector<std::uint64_t> headerPlaces = HeaderPlaces(keys.header, n, saltPlaces);
    State state{};
    auto fixed = fixedBits(state, keys, salt, saltPlaces, headerPlaces, name, size);
    PayloadPlaces places(keys.payload, n, takenPlaces(saltPlaces, headerPlaces),
                         PayloadBytes(size) * 8);
    PayloadSource payload(r.file, size, state);
    HideVisitor visitor(std::move(fixed), places, payload, keys.choices, cover->SampleMin(),
                        cover->SampleMax());
    cover->Write(r.output, r.replace, visitor, progress);
    sodium_memzero(&state, sizeof state);
}

HiddenFile Peek(const std::string& stego, const std::string& password)
{
    Opened o = open(stego, password);
    sodium_memzero(&o.state, sizeof o.state);
    return o.file;
}

HiddenFile Extract(const std::string& stego, const std::string& password,
                   const std::function<std::string(const HiddenFile&)>& outputFor, bool replace,
                   const zef::Progress& progress)
{
    Opened o = open(stego, password);
    const std::string output = outputFor(o.file);
    zef::refuseSameFile(stego, output);
    zef::refuseExisting(output, replace);
    zef::AtomicOutFile out(output);
    PayloadPlaces places(o.keys->payload, o.carrier->SampleCount(), std::move(o.taken),
                         PayloadBytes(o.file.size) * 8);
    ExtractVisitor visitor(places, o.state, o.file.size, out);
    o.carrier->Read(visitor, progress);
    sodium_memzero(&o.state, sizeof o.state);
    if (!visitor.Complete())
        notFound();
    out.commit(replace);
    return o.file;
}

std::int64_t CapacityOf(const carrier::Carrier& carrier, char level)
{
    return Capacity(carrier.SampleCount(), level);
}

}  // namespace protect
