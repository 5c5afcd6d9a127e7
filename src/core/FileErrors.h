#pragma once

// The messages of the file layer, shared by its parts; not part of the engine's interface.

#include <string>

namespace zef {

// Throws FileError: "<what> «<path>»: <reason>."
[[noreturn]] void fail(const char* what, const std::string& path, int err);

[[noreturn]] void failPastEnd(const std::string& path);

// The folder that holds `path` ("." for a bare name).
std::string folderOf(const std::string& path);

}  // namespace zef
