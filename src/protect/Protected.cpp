#include "protect/Protected.h"

#include "carrier/LowBits.h"
#include "core/Errors.h"
#include "protect/Keys.h"
#include "protect/Layout.h"
#include "protect/Version2.h"
#include "protect/Versions.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace protect {

namespace {

// Every version a reader knows, tried in this order; the last writes.
const std::array<const detail::Version*, 2>& versions()
{
    static const std::array<const detail::Version*, 2> all = {&detail::VersionOne(),
                                                              &detail::VersionTwo()};
    return all;
}

const detail::Version& writer()
{
    return *versions().back();
}

[[noreturn]] void notFound()
{
    throw zef::Refusal(NotFound);
}

// What a reader found, with what was kept of a container that decodes from its start.
class Kept : public Found {
public:
    Kept(std::unique_ptr<carrier::LowBits> samples, std::unique_ptr<Found> found)
        : samples_(std::move(samples)), found_(std::move(found))
    {
    }
    const HiddenFile& File() const override { return found_->File(); }
    void Extract(zef::AtomicOutFile& out, const zef::Progress& progress) override
    {
        found_->Extract(out, progress);
    }

private:
    std::unique_ptr<carrier::LowBits> samples_;
    std::unique_ptr<Found> found_;  // reads samples_: declared after it, gone before it
};

// The versions tried in turn on the lowest bits `keep` takes of a container of `n` samples.
template <class Keep>
std::unique_ptr<Found> openIn(std::uint64_t n, carrier::Kind kind, Keep keep,
                              std::string_view password);

Salt saltOf(carrier::Samples& samples)
{
    const Bytes bits = detail::ReadBits(samples, SaltPlaces(samples.SampleCount()));
    Salt salt{};
    std::copy(bits.begin(), bits.end(), salt.begin());
    return salt;
}

template <class Keep>
std::unique_ptr<Found> openIn(std::uint64_t n, carrier::Kind kind, Keep keep,
                              std::string_view password)
{
    // Too small for any version to hold anything: still as slow as a real attempt would be.
    const bool tooSmall = std::none_of(versions().begin(), versions().end(),
                                       [n](const auto* v) { return v->MayHold(n); });
    if (tooSmall) {
        const Key master = MasterKey(password, Salt{}, PictureKdfCost());
        notFound();
    }
    std::unique_ptr<carrier::LowBits> kept = keep();
    const Key master = MasterKey(password, saltOf(*kept), PictureKdfCost());
    for (const detail::Version* version : versions())
        if (auto found = version->Open(*kept, master, kind))
            return std::make_unique<Kept>(std::move(kept), std::move(found));
    notFound();
}

}  // namespace

std::int64_t Capacity(const Cover& cover, char level)
{
    return writer().Capacity(cover, level);
}

std::array<std::int64_t, 3> Capacities(carrier::Carrier& container)
{
    const Cover cover(container);
    return {Capacity(cover, 'e'), Capacity(cover, 'm'), Capacity(cover, 'h')};
}

std::int64_t Capacity(carrier::Carrier& container, char level)
{
    return Capacity(Cover(container), level);
}

// Where many samples may not change, the codes can miss the header by the places its key gives
// it, however wide the margin the plan allowed (about one hiding in two hundred in a picture a
// third black): another salt gives another key and other places. Each try starts again from the
// cover's samples, which its container still holds.
constexpr int saltTries = 4;

void Hide(Cover& cover, const HideJob& job, const zef::Progress& progress)
{
    InitSodium();
    for (int attempt = 1;; ++attempt) {
        Salt salt{};
        randombytes_buf(salt.data(), salt.size());
        const Key master = MasterKey(job.password, salt, PictureKdfCost());
        try {
            writer().Hide(cover, job, master, salt, progress);
            return;
        } catch (const v2::TooWet&) {
            if (attempt == saltTries || !v2::HeaderReachable(cover.counts()))
                throw;
        }
        cover.container().ReadAll(cover.store());
    }
}

namespace detail {

void HideVersionOne(carrier::Carrier& cover, const HideJob& job, const zef::Progress& progress)
{
    InitSodium();
    Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    const Key master = MasterKey(job.password, salt, PictureKdfCost());
    HideVersionOne(cover, job, master, salt, progress);
}

}  // namespace detail

std::unique_ptr<Found> Open(carrier::Carrier& stego, std::string_view password,
                            const zef::Progress& progress)
{
    if (stego.Truncated())
        notFound();
    return openIn(
        stego.SampleCount(), stego.kind(),
        [&] {
            // The second version reads every sample's two lowest bits in an order of its own: they
            // are read once, for both versions.
            return std::make_unique<carrier::LowBits>(stego, 2, progress);
        },
        password);
}

std::unique_ptr<Found> Open(const Cover& decoded, std::string_view password)
{
    return openIn(
        decoded.store().count, decoded.container().kind(),
        [&] { return std::make_unique<carrier::LowBits>(decoded.store(), 2); }, password);
}

}  // namespace protect
