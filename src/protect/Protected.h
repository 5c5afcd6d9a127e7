#pragma once

#include "carrier/Carrier.h"
#include "core/Files.h"
#include "core/Progress.h"
#include "protect/Cover.h"
#include "protect/PictureFormat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The protected format: a file sealed under a key derived from a password and carried in samples
// spread over the whole container. Nothing in the container but the salt can be read without the
// password, and nothing tells a container that holds such a file from one that does not. The
// codec works on carriers the caller has opened and refuses nothing a plan refuses: the rules
// and their words are the plan's (stego/Plan.h).
namespace protect {

// The one answer to a wrong password, a damaged container and a container that holds nothing:
// telling them apart would tell an attacker which of them it is.
inline constexpr char NotFound[] =
    "Защищённый файл не найден: неверный пароль, в файле ничего не спрятано, или он повреждён";

// What a hiding takes besides its cover.
struct HideJob {
    const zef::InFile& file;  // the file to hide, open; its size is taken once
    std::string name;         // the name it is stored under (StoredNameFault gives None)
    std::string_view password;
    char level = 'e';
    std::string output;
    bool replace = false;   // the output may take the place of an existing file
    std::string container;  // the cover as the user names it, for the refusals
};

// The largest file a hiding takes in `cover` at `level`; -1 when not even an empty one fits. A
// file one byte larger does not fit. Counted in the samples of the cover that may change, salt
// and header included (v2::Capacity).
std::int64_t Capacity(const Cover& cover, char level);
// The same at each level «Легко», «Средне», «Сложно» of a container not examined yet: it is
// decoded and priced once for the three.
std::array<std::int64_t, 3> Capacities(carrier::Carrier& container);
std::int64_t Capacity(carrier::Carrier& container, char level);

// Hides `job.file` in a new container made from `cover`, whose samples it changes, written to
// `job.output`, which appears only when complete. Throws zef::FileError when a file cannot be
// read or written, v2::TooWet when too few samples of the cover may change for the file.
void Hide(Cover& cover, const HideJob& job, const zef::Progress& progress = {});

// A protected file found in a container: what its header records, and the pass that takes it
// out.
class Found {
public:
    virtual ~Found() = default;
    virtual const HiddenFile& File() const = 0;
    // Writes the file into `out`, each chunk checked before it is written; throws
    // zef::Refusal(NotFound) when one does not open or the end is wrong, and `out` must then be
    // dropped uncommitted.
    virtual void Extract(zef::AtomicOutFile& out, const zef::Progress& progress = {}) = 0;
};

// Reads the salt of `stego`, derives the key from `password` once and tries each version of the
// format in turn; throws zef::Refusal(NotFound) when none of them finds a file. A container that
// is read from its start on every pass (a PNG) is read once here, `progress` told of that pass,
// and the rest comes from what was kept of it. `stego` outlives the result.
std::unique_ptr<Found> Open(carrier::Carrier& stego, std::string_view password,
                            const zef::Progress& progress = {});
// The same for a container decoded already, whose samples are not read again.
std::unique_ptr<Found> Open(const Cover& decoded, std::string_view password);

}  // namespace protect
