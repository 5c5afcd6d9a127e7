#include "protect/Protected.h"

#include "carrier/LowBits.h"
#include "core/Errors.h"
#include "protect/Keys.h"
#include "protect/Layout.h"
#include "protect/Versions.h"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace protect {

namespace {

// Every version a reader knows, tried in this order; the first writes.
const std::array<const detail::Version*, 1>& versions()
{
    static const std::array<const detail::Version*, 1> all = {&detail::VersionOne()};
    return all;
}

const detail::Version& writer()
{
    return *versions().front();
}

[[noreturn]] void notFound()
{
    throw zef::Refusal(NotFound);
}

// What a reader found, with what was kept of a container that decodes from its start.
class Kept : public Found {
public:
    Kept(std::unique_ptr<carrier::Samples> samples, std::unique_ptr<Found> found)
        : samples_(std::move(samples)), found_(std::move(found))
    {
    }
    const HiddenFile& File() const override { return found_->File(); }
    void Extract(zef::AtomicOutFile& out, const zef::Progress& progress) override
    {
        found_->Extract(out, progress);
    }

private:
    std::unique_ptr<carrier::Samples> samples_;
    std::unique_ptr<Found> found_;  // reads samples_: declared after it, gone before it
};

Salt saltOf(carrier::Samples& samples)
{
    const Bytes bits = detail::ReadBits(samples, SaltPlaces(samples.SampleCount()));
    Salt salt{};
    std::copy(bits.begin(), bits.end(), salt.begin());
    return salt;
}

}  // namespace

std::int64_t Capacity(const carrier::Carrier& cover, char level)
{
    return writer().Capacity(cover, level);
}

void Hide(carrier::Carrier& cover, const HideJob& job, const zef::Progress& progress)
{
    InitSodium();
    Salt salt{};
    randombytes_buf(salt.data(), salt.size());
    const Key master = MasterKey(job.password, salt, PictureKdfCost());
    writer().Hide(cover, job, master, salt, progress);
}

std::unique_ptr<Found> Open(carrier::Carrier& stego, std::string_view password,
                            const zef::Progress& progress)
{
    if (stego.Truncated())
        notFound();
    // Too small for any version to hold anything: still as slow as a real attempt would be.
    const bool tooSmall = std::all_of(versions().begin(), versions().end(),
                                      [&](const auto* v) { return v->Capacity(stego, 'e') < 0; });
    std::unique_ptr<carrier::Samples> kept;
    if (!stego.ReadsInAnyOrder() && !tooSmall) {
        int bits = 1;
        for (const detail::Version* version : versions())
            bits = std::max(bits, version->LowBits());
        kept = std::make_unique<carrier::LowBits>(stego, bits, progress);
    }
    carrier::Samples& samples = kept ? *kept : stego;
    const Key master = MasterKey(password, tooSmall ? Salt{} : saltOf(samples), PictureKdfCost());
    if (tooSmall)
        notFound();
    for (const detail::Version* version : versions())
        if (auto found = version->Open(samples, master))
            return std::make_unique<Kept>(std::move(kept), std::move(found));
    notFound();
}

}  // namespace protect
