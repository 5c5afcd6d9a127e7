#pragma once

#include "carrier/Carrier.h"
#include "core/Progress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The protected format: a file sealed under a key derived from a password and carried by LSB
// matching in samples spread over the whole container. Nothing in the container but the salt
// can be read without the password, and nothing tells a container that holds such a file from
// one that does not.
namespace protect {

// The one answer to a wrong password, a damaged container and a container that holds nothing:
// telling them apart would tell an attacker which of them it is.
inline constexpr char NotFound[] =
    "Защищённый файл не найден: неверный пароль, в файле ничего не спрятано, или он повреждён";

struct HideRequest {
    std::string container;  // the cover
    std::string file;       // the file to hide
    std::string name;       // the name to record for it; empty: the file's own
    std::string output;     // the stego file to write
    std::string password;   // UTF-8
    char level = 'e';
    bool replace = false;      // the output may take the place of an existing file
    bool acceptCover = false;  // the user accepted the cover's warning
    // Added to the refusal of a cover that would betray the changes, telling how to accept it.
    std::string coverHint;
};

// Hides `file`; throws zef::Refusal (nothing written) for a cover or file that cannot be used
// and zef::FileError when a file cannot be read or written.
void Hide(const HideRequest& request, const zef::Progress& progress = {});

struct HiddenFile {
    std::string name;  // as stored: UTF-8, not yet fit for a path
    std::uint64_t size = 0;
};

// The name and size of the file hidden in `stego`; throws zef::Refusal(NotFound) when there is
// none to be found with this password.
HiddenFile Peek(const std::string& stego, const std::string& password);

// Takes the hidden file out of `stego` into the path `outputFor` gives for it (called once the
// header is read, before anything is written). The output appears only when the whole file has
// been checked; a refusal (NotFound) leaves nothing behind.
HiddenFile Extract(const std::string& stego, const std::string& password,
                   const std::function<std::string(const HiddenFile&)>& outputFor, bool replace,
                   const zef::Progress& progress = {});

// The largest file a container of `samples` samples takes at `level`, -1 when none.
std::int64_t CapacityOf(const carrier::Carrier& carrier, char level);

// Why changes in the lowest bits of this cover would stand out, or nothing for an ordinary one:
// 16-bit samples that are all multiples of 257 (8-bit values widened), 24-bit samples that are
// all multiples of 256 (16-bit ones padded), more than a tenth of the samples in runs of digital
// silence or at the ends of the range, and whatever the container's own format says.
std::optional<std::string> CoverWarning(carrier::Carrier& carrier);

}  // namespace protect
