#pragma once

#include "carrier/Carrier.h"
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
    // The lowest bits of a sample its reader looks at (LowBits.h).
    virtual int LowBits() const = 0;
    // The largest file this version hides in `cover` at `level`; -1 when none fits.
    virtual std::int64_t Capacity(const carrier::Carrier& cover, char level) const = 0;
    // Writes `job` into a new container made from `cover`, its salt `salt` and the master key it
    // gave.
    virtual void Hide(carrier::Carrier& cover, const HideJob& job, const Key& master,
                      const Salt& salt, const zef::Progress& progress) const = 0;
    // What this version finds in `samples` under the master key of their salt; nothing when they
    // hold no header of this version. The samples outlive the result.
    virtual std::unique_ptr<Found> Open(carrier::Samples& samples, const Key& master) const = 0;
};

const Version& VersionOne();

// The lowest bits of the samples at `places`, bit k of the result from places[k]: read in one
// pass in ascending order, whatever the order of the places (which are distinct), so that a
// container read from its start is read once.
Bytes ReadBits(carrier::Samples& samples, std::span<const std::uint64_t> places);

}  // namespace protect::detail
