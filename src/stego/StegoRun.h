#pragma once

#include "cipher/Code_un.h"
#include "core/Progress.h"
#include "stego/Plan.h"
#include "stego/StegoCodes.h"
#include "stego/Stego_un.h"

#include <optional>
#include <string>
#include <vector>

// A hiding and an extraction as the run window performs them, in one place, so that the window and
// the command-line tool cannot drift apart.
namespace stego {

// Where each of the two engines reports its bytes.
struct RunProgress {
    zef::Progress cipher;  // one unit per byte the cipher reads
    zef::Progress stego;   // hiding: container size + hidden size; extraction: hidden size
};

// The messages of the three comparisons of an extraction with the header.
inline constexpr const char* WrongCipher = "Алгоритм кодирования выбран неверно!";
inline constexpr const char* WrongPassword = "Пароль не верен!";
inline constexpr const char* WrongLevel = "Стего-алгоритм выбран неверно!";

// Why a password cannot be used to hide a file: every cipher records it, so every cipher needs one
// of 1 to 10 characters, each with a Windows-1251 code. Nothing when it can.
std::optional<std::string> PasswordRefusal(const std::string& password);

// Enciphers `chosenFile` and hides it in the container, under the name `recordedName` when one is
// given (HidePlan::name), else under its own. The caller has set Container.Path,
// StegoFile.Path, Level, Alg, Pass, the Del flags and ReplaceOutput (FillFromPlan does). The first
// of HideRefusals is thrown before any file is created; the file is enciphered in memory as the
// pass reads it, so no enciphered copy of it is ever written anywhere. On success Hidden.Name and
// Hidden.Size describe what the header records; Hidden.Path is as the caller left it. Throws
// zef::Refusal or zef::FileError; a failed run leaves no output and every input as it was.
void HideRun(TStego& stego, TCode& code, const std::string& chosenFile, const RunProgress& progress,
             const std::string& recordedName = {});

// Takes the hidden file out of StegoFile.Path (IsStego and ReadHeader have filled `stego`) and
// deciphers it into `output`, which may replace an existing file only when stego.ReplaceOutput is
// set. The gathered bytes are deciphered in memory on their way to `output`.
// Deletes the stego file afterwards when StegoFile.Del asks for it. Hidden.Name keeps the name
// from the header and Hidden.Path is as the caller left it. Throws like HideRun.
void ExtractRun(TStego& stego, TCode& code, const std::string& output, const RunProgress& progress);

}  // namespace stego
