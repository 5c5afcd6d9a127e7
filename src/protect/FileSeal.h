#pragma once

#include "core/Progress.h"

#include <string>
#include <string_view>

// Authenticated file encryption under a password: a self-describing header (magic, version, the
// key derivation's cost, salt), then the file sealed in chunks. Unlike a hidden file, an
// enciphered one does not pretend to be anything else, so it may say what it is.
namespace protect {

// Enciphers `input` into `output`. Throws zef::Refusal or zef::FileError; nothing is left behind
// by a failure.
void SealFile(const std::string& input, const std::string& output, std::string_view password,
              bool replace, const zef::Progress& progress = {});

// Deciphers what SealFile wrote. A wrong password, a changed byte and a cut end are all refused
// with one message and nothing written.
void OpenFile(const std::string& input, const std::string& output, std::string_view password,
              bool replace, const zef::Progress& progress = {});

}  // namespace protect
