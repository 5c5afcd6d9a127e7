#pragma once

#include "carrier/Carrier.h"
#include "carrier/LowBits.h"
#include "protect/Cover.h"
#include "protect/Protected.h"

#include <memory>
#include <span>
#include <vector>

// The seam between the protected format's one way in (Protected.h: the salt, the one key
// derivation, the versions tried in turn) and its versions, each of which writes and reads its own
// header and payload from the master key. A new version is one more implementation here and one
// more entry in the list Protected.cpp tries; nothing above the codec changes.
namespace protect::detail {

class Version {
public:
    virtual ~Version() = default;
    // Whether a container of `samples` samples could hold a file of this version at all.
    virtual bool MayHold(std::uint64_t samples) const = 0;
    // The largest file this version hides in `cover` at `level`; -1 when none fits.
    virtual std::int64_t Capacity(const Cover& cover, char level) const = 0;
    // Writes `job` into a new container made from `cover`, its salt `salt` and the master key it
    // gave.
    virtual void Hide(Cover& cover, const HideJob& job, const Key& master, const Salt& salt,
                      const zef::Progress& progress) const = 0;
    // What this version finds in the lowest two bits of the samples of a container of `kind`
    // under the master key of their salt; nothing when they hold no header of this version. The
    // bits outlive the result.
    virtual std::unique_ptr<Found> Open(carrier::LowBits& bits, const Key& master,
                                        carrier::Kind kind) const = 0;
};

const Version& VersionOne();
const Version& VersionTwo();

// Version 1's hiding over the container alone, as the format wrote it before version 2: kept for
// the tests and the benchmark that compare the two, never offered to a user.
void HideVersionOne(carrier::Carrier& cover, const HideJob& job, const Key& master,
                    const Salt& salt, const zef::Progress& progress = {});
// The same with its own salt and the key derived from the job's password, as a hiding does.
void HideVersionOne(carrier::Carrier& cover, const HideJob& job,
                    const zef::Progress& progress = {});

// The lowest bits of the samples at `places`, bit k of the result from places[k]: read in one
// pass in ascending order, whatever the order of the places (which are distinct), so that a
// container read from its start is read once.
Bytes ReadBits(carrier::Samples& samples, std::span<const std::uint64_t> places);

// A run's progress in the units its caller counts: `total` units of work told as `told` units.
zef::Progress Scaled(const zef::Progress& progress, std::uint64_t total, std::uint64_t told);

}  // namespace protect::detail
