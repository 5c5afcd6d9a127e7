#include "carrier/InMemory.h"
#include "core/Errors.h"
#include "protect/Layout.h"
#include "protect/Version2.h"
#include "protect/Versions.h"

#include <algorithm>
#include <optional>
#include <vector>

// The second version behind the seam: its core (Version2.h) over a cover decoded once, and over
// the lowest bits a reader keeps of a container.
namespace protect::detail {

namespace {

// A JPEG's elements are its quantised coefficients; every other container's are its samples.
v2::Elements ElementsOf(carrier::Kind kind)
{
    return kind == carrier::Kind::Jpeg ? v2::Elements::Coefficients : v2::Elements::Samples;
}

// The file to hide as the core takes it, a chunk at a time from where the last one ended.
v2::PayloadSource sourceOf(const zef::InFile& file)
{
    return [&file, at = std::int64_t{0}](std::span<std::uint8_t> chunk) mutable {
        if (file.readSomeAt(at, chunk.data(), chunk.size()) != chunk.size())
            throw zef::FileError("Файл «" + file.path() + "» изменился во время работы.");
        at += static_cast<std::int64_t>(chunk.size());
    };
}

class FoundTwo : public Found {
public:
    FoundTwo(const SampleStore& store, v2::Opened opened)
        : store_(store), opened_(std::move(opened)), file_{opened_.header.name, opened_.header.size}
    {
    }
    const HiddenFile& File() const override { return file_; }
    // Told in samples, as a carrier's pass over them would be: the caller's bar counts them.
    void Extract(zef::AtomicOutFile& out, const zef::Progress& progress) override
    {
        v2::RunOptions options;
        options.progress = Scaled(progress, std::max<std::uint64_t>(file_.size, 1), store_.count);
        v2::ReadPayload(
            store_, opened_,
            [&out](std::span<const std::uint8_t> chunk) { out.write(chunk.data(), chunk.size()); },
            options);
        if (progress && file_.size == 0)
            progress(static_cast<std::int64_t>(store_.count));
    }

private:
    const SampleStore& store_;
    v2::Opened opened_;
    HiddenFile file_;
};

// The codes once more where the container could not write their changes as it is coded, those
// changes now wet, so that it keeps its coding (a JPEG its Huffman tables): each try starts again
// from the cover's samples, read back from the container, which still holds them; after the last
// the container writes what it must its own way.
constexpr int embedTries = 3;
constexpr std::uint16_t both = CostMap::PlusWet | CostMap::MinusWet;

void embed(Cover& cover, const Key& master, const Salt& salt, const v2::HideJob& job,
           const v2::RunOptions& options)
{
    const SampleStore& store = cover.store();
    std::optional<CostMap> costs;
    for (int attempt = 1;; ++attempt) {
        // A copy of the job reads the file from its start again; the bar, told of the first try
        // in full, waits through the others.
        const v2::HideJob fresh = job;
        v2::RunOptions run = options;
        if (attempt > 1)
            run.progress = {};
        v2::Embed(store, costs ? *costs : cover.costs(), master, salt, fresh, run);
        if (attempt == embedTries)
            return;
        const std::vector<std::uint64_t> unwritable = cover.container().UnwritableChanges(store);
        if (unwritable.empty())
            return;
        if (!costs)
            costs = cover.costs();
        for (const std::uint64_t i : unwritable)
            costs->set(i, CostMap::Decode(static_cast<std::uint16_t>(costs->codes()[i] & ~both)),
                       true, true);
        cover.container().ReadAll(store);
    }
}

class Two : public Version {
public:
    bool MayHold(std::uint64_t samples) const override { return v2::Capacity(samples, 'e') >= 0; }
    std::int64_t Capacity(const Cover& cover, char level) const override
    {
        return v2::Capacity(cover.counts(), level);
    }
    void Hide(Cover& cover, const HideJob& job, const Key& master, const Salt& salt,
              const zef::Progress& progress) const override
    {
        v2::HideJob core;
        core.cover = job.container;
        core.file = job.file.path();
        core.name = job.name;
        core.size = static_cast<std::uint64_t>(job.file.size());
        core.source = sourceOf(job.file);
        core.level = job.level;
        core.counts = cover.counts();
        // Half the bar for the codes, half for writing the container.
        const std::uint64_t samples = cover.store().count;
        v2::RunOptions options;
        options.progress = Scaled(progress, v2::EmbedWork(core.counts, core.size), samples / 2);
        embed(cover, master, salt, core, options);
        carrier::WriteSamples(cover.container(), cover.store(), job.output, job.replace,
                              Scaled(progress, samples, samples - samples / 2));
    }
    std::unique_ptr<Found> Open(carrier::LowBits& bits, const Key& master,
                                carrier::Kind kind) const override
    {
        auto opened = v2::ReadHeader(bits.store(), master, ElementsOf(kind));
        if (!opened)
            return nullptr;
        return std::make_unique<FoundTwo>(bits.store(), std::move(*opened));
    }
};

}  // namespace

const Version& VersionTwo()
{
    static const Two two;
    return two;
}

}  // namespace protect::detail
