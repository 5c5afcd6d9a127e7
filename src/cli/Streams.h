#pragma once

// "-" for the standard streams: standard input for an input, standard output for an output.

#include "cli/Commands.h"

#include <string>

namespace zefcli {

// Puts the standard streams where the options say "-"; throws UsageError when more than one input
// would read standard input. The password file's "-" is read by the password reader itself.
void resolveStreams(HideOptions& options);
void resolveStreams(ExtractOptions& options);
void resolveStreams(CipherOptions& options);

}  // namespace zefcli
