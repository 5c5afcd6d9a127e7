#pragma once

// The secrets a run of the protected format derives, computed here straight from libsodium as
// docs/protected-format.md lays them out (not through the engine's own keys), and held masked:
// what a scan of a run's memory looks for. The passwords are taken as already in NFC.

#include "support/MemoryScan.h"

#include <string>
#include <string_view>
#include <vector>

namespace zeftest {

// Of a container read or written under `password` by version 1 (where a reader under a wrong
// password looks, for one that opens nothing): the password, the master key of the container's
// salt, the four subkeys, the start of the three key streams and the key of the seal's state.
std::vector<MaskedSecret> versionOneSecrets(const std::string& container,
                                            std::string_view password);

// Of a file enciphered by the protected cipher (encode --cipher x): the password, its master
// key, the file key and the key of the seal's state.
std::vector<MaskedSecret> sealedFileSecrets(const std::string& file, std::string_view password);

}  // namespace zeftest
