#pragma once

#include "cipher/Code_un.h"
#include "core/Progress.h"
#include "protect/PictureFormat.h"
#include "stego/Plan.h"
#include "stego/StegoCodes.h"
#include "stego/Stego_un.h"

#include <optional>
#include <string>
#include <vector>

// A hiding and an extraction as the run window and the command-line tool perform them, for
// either format, in one place, so that they cannot drift apart: each front end fills a plan and
// hands it over; the plan's cipher code picks the codec.
namespace stego {

// Where the run reports its progress. The first format: the cipher's bytes and the stego
// engine's (hiding: the container's size and the hidden size; extraction: the hidden size). The
// protected format enciphers as it goes and tells `stego` alone, in bytes of the container.
struct RunProgress {
    zef::Progress cipher;
    zef::Progress stego;
};

// The messages of the three comparisons of an extraction with the header.
inline constexpr const char* WrongCipher = "Алгоритм кодирования выбран неверно!";
inline constexpr const char* WrongPassword = "Пароль не верен!";
inline constexpr const char* WrongLevel = "Стего-алгоритм выбран неверно!";

// Why a password cannot be used to hide a file in the first format: every cipher records it, so
// every cipher needs one of 1 to 10 characters, each with a Windows-1251 code. Nothing when it
// can.
std::optional<std::string> PasswordRefusal(std::string_view password);

// Hides as `plan` says, recording the file under plan.name when it names one. The first of
// HideRefusals is thrown as a PlanRefused before any file is created or any key derived; the check
// and the run share the files it opened. The file is enciphered in memory as the pass reads it: no
// enciphered copy of it is ever written. What the plan asks to delete goes only once the stego file
// is in place, and only while it is still the file that was read. The first format fills `stego` as
// the main window shows a stego file (Hidden.Name and Hidden.Size what the header records); the
// protected one leaves it alone. When the run ends the plan's password is wiped, and so are the
// copies in `stego` and `code`, the stack its callees used and the vector registers
// (zef::wipeDeadStack), where the cryptography's own code leaves words of the keys. Throws
// zef::Refusal or zef::FileError; a failed run leaves no output, every input as it was and `stego`
// as the caller set it.
void HideRun(HidePlan plan, TStego& stego, TCode& code, const RunProgress& progress = {});
// The same for a plan HideRefusals has found nothing to refuse, with the files it opened in
// `checked` (with the password ToBeAsked: before the password was asked for); what the password
// decides is checked here (HidePasswordRefusals).
void HideRun(HidePlan plan, HideInputs checked, TStego& stego, TCode& code,
             const RunProgress& progress = {});

// Takes the hidden file out as `plan` says, into plan.output (or the name the protected file was
// hidden under, with outputAsStored), and returns the path written. The first format works from
// the header in `stego` (IsStego and ReadHeader have filled it) and keeps Hidden.Name as the
// header has it; the first of ExtractRefusals is thrown before anything is written, and the
// protected format's output is checked again once its name is known. The stego file is deleted
// afterwards when the plan asks for it. Wipes the passwords as HideRun does; throws like it.
std::string ExtractRun(ExtractPlan plan, TStego& stego, TCode& code,
                       const RunProgress& progress = {});

// Enciphers or deciphers as `plan` says, refusing first with CipherRefusals; the protected
// cipher through its file format, the others through `code`. Wipes the passwords when it ends.
void CipherRun(CipherPlan plan, TCode& code, const zef::Progress& progress = {});

// The name and size of the protected file in plan.stego under plan.password, read from its
// header; throws zef::Refusal (protect::NotFound when nothing is found with this password).
// With `decoded`, the container plan.stego decoded already (for its capacities), whose samples
// are then not read again.
protect::HiddenFile ProtectedHeader(const ExtractPlan& plan,
                                    const protect::Cover* decoded = nullptr);

}  // namespace stego
