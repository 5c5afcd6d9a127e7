#pragma once

// The windowed program's command line: a stego file to open, and the two questions a program
// answers without a window (its help and its version).

#include <optional>
#include <string>

namespace zefstart {

enum ExitStatus { ExitOk = 0, ExitUsage = 2 };

// Answers --help and --version on standard output; returns the exit status when one was asked,
// so that neither needs a display.
std::optional<int> AnswerWithoutWindows(int argc, char** argv);

// What is left once the toolkit has taken its own options: at most one file. Returns the file
// (empty when none), or sets `status` after a usage error written to standard error.
std::string FileToOpen(int argc, char** argv, std::optional<int>& status);

}  // namespace zefstart
