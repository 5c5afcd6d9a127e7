#pragma once

// "-" for the standard streams: standard input for an input, standard output for an output, each
// the descriptor itself, read and written where it stands.

#include "cli/Commands.h"

#include <string>

namespace zefcli {

// The name a file hidden from standard input is recorded under when --name gives none.
inline constexpr const char* StandardInputName = "stdin";

// Called first: descriptors 0, 1 and 2 closed when the tool starts are opened on /dev/null, so
// that no file the tool opens takes their number (its messages would then go into an output);
// "-" for a closed one is refused.
void guardStandardDescriptors();

// Throws zef::Refusal naming `option` ("--input") when standard input cannot be read: closed when
// the tool started, a folder, or open for writing only.
void checkStandardInput(const char* option);

// Throws zef::Refusal when standard output, where a report goes, was closed when the tool started.
void checkReportOutput();

// Puts the standard streams where the options say "-"; throws UsageError when more than one input
// would read standard input, zef::Refusal when the stream cannot serve (closed, a folder, open the
// other way). A pipe, a socket or a terminal on standard input is read to its end first. The
// password file's "-" is read by the password reader itself.
void resolveStreams(HideOptions& options);
void resolveStreams(ExtractOptions& options);
void resolveStreams(CipherOptions& options);
// info's file: "-" is standard input, read to its end first when it is not a file.
void resolveStreams(std::string& infoPath, const PasswordOptions& password);

// How a path the options resolved is shown to the user: the standard streams by their names.
std::string shownPath(const std::string& path);

// After a command that succeeded: a file on standard input is left at its end, as a reader that
// reads it through leaves it for the commands after it.
void finishStreams();

}  // namespace zefcli
