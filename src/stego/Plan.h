#pragma once

#include "carrier/Carrier.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Secret.h"
#include "protect/Cover.h"
#include "stego/StegoCodes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TStego;

// A run as the user asked for it, before anything is opened: the wizard fills a hiding in one
// place and the extraction dialog an extraction, `zef-cli` each in one place, and every caller
// asks the same function whether it may go ahead. The cipher code picks the format: 'x' the
// protected one, the four others the first format's.
namespace stego {

struct HidePlan {
    std::string file;  // the file to hide, as the user chose it
    // The name the stego file records for it; empty: the file's own. A file read from a pipe has
    // no name of its own worth keeping.
    std::string name;
    std::string container;  // the picture or sound that takes it
    std::string output;     // the stego file; empty until chosen
    char level = 'e';
    char cipher = 'w';
    zef::Secret password;  // UTF-8; wiped when the plan goes, and by the run that takes it
    bool deleteFile = false;
    bool deleteContainer = false;
    bool replaceOutput = false;  // the user agreed to replace an existing output
    // The user has been told why changes in this cover would show, and hides in it all the same.
    bool acceptCoverWarning = false;
};

// Where a protected file goes once its stored name is known, and whether a file there may go.
struct NamedOutput {
    std::string path;
    bool replace = false;
};

struct ExtractPlan {
    std::string stego;   // the stego file
    std::string output;  // where the hidden file goes; empty until chosen
    // Only the password tells the name a protected file was hidden under: with this set, an empty
    // output means that name, made safe, in the current folder, or where `outputFor` says. The
    // run asks it once the password has opened the header, so that the key is derived once; it
    // may throw to stop the run before anything is written.
    bool outputAsStored = false;
    std::function<NamedOutput(const std::string& storedName)> outputFor;
    // The first format's choices, compared with what the stego file records; 'x' reads the
    // protected format, which records neither a level nor a cipher.
    char level = 'e';
    char cipher = 'w';
    zef::Secret password;
    bool deleteStego = false;
    bool replaceOutput = false;
};

// The rule a refusal comes from. A window that checks a plan before its output is chosen passes
// over `Output`; the extraction's three comparisons with the header are `Cipher`, `Password`
// and `Level`. `CoverWarning` is the one a plan may accept (acceptCoverWarning).
enum class Check {
    Output,
    Cipher,
    Level,
    Password,
    File,
    Container,
    Size,
    CoverWarning,
    OutputName,
    SameFile,
    OutputExists,
};

// The three comparisons of an extraction with the header.
inline bool ComparesWithHeader(Check check)
{
    return check == Check::Cipher || check == Check::Password || check == Check::Level;
}

struct PlanRefusal {
    Check check;
    std::string message;
};

// A run that its plan's check stopped, with the refusal that did: a front end words its hint
// by the rule (a --force line, a question).
class PlanRefused : public zef::Refusal {
public:
    explicit PlanRefused(PlanRefusal refusal)
        : zef::Refusal(refusal.message), refusal_(std::move(refusal))
    {
    }
    const PlanRefusal& refusal() const { return refusal_; }

private:
    PlanRefusal refusal_;
};

// What a plan without its output is told.
inline constexpr const char* NoStegoFileChosen =
    "Не выбран файл для стегофайла: нажмите «Сохранить» и выберите, куда его сохранить.";
inline constexpr const char* NoOutputChosen =
    "Не выбран файл, в который сохранить извлечённый файл.";

// The output rule (zef::outputRefusals), each refusal under its check.
std::vector<PlanRefusal> OutputRefusals(const std::string& output,
                                        std::initializer_list<std::string> inputs, bool replace);

// Throws the first of `refusals` as a PlanRefused.
void RefuseFirst(const std::vector<PlanRefusal>& refusals);

// What checking a hiding opened, kept for the run that follows: the protected format's cover and
// file are then opened once for both, and what is deleted afterwards is what was opened.
struct HideInputs {
    zef::InFile file;
    zef::FileId fileId, coverId;
    zef::InFile container;                    // the first format's
    std::unique_ptr<carrier::Carrier> cover;  // the protected format's
    // The protected cover decoded, priced and surveyed, over `cover`: the run hides with it.
    std::unique_ptr<protect::Cover> examined;
    bool checked = false;  // HideRefusals found nothing to refuse
};

// Why a protected hiding cannot go on in the plan's container: too few of its samples may
// change for the codes, so that at the plan's level not even an empty file fits (`nothing`), or
// the run found that they cannot reach this file. `kind` is the container's.
std::string TooWetRefusal(const HidePlan& plan, carrier::Kind kind, bool nothing);

// Whether the plan's password is there to be checked. zef-cli asks for one on the terminal only
// once nothing else stops the hiding, so that no one types a password twice to hear that the
// file does not fit: it checks the plan with `ToBeAsked` first.
enum class Password { Given, ToBeAsked };

// Everything that stops this hiding, in the order the run meets it, each with the message the
// user reads; empty when it may go ahead. The files are looked at, never opened for writing;
// with `inputs`, what was opened stays open there. With a password `ToBeAsked`, what holds
// whatever it will be: its own rule is left out, and the first format's room is the most a
// password of one character leaves (HidePasswordRefusals tells the rest).
std::vector<PlanRefusal> HideRefusals(const HidePlan& plan, HideInputs* inputs = nullptr,
                                      Password password = Password::Given);
// What the password decides of a hiding whose `inputs` HideRefusals filled: its own rule and the
// first format's room that its length leaves in the header. Opens nothing.
std::vector<PlanRefusal> HidePasswordRefusals(const HidePlan& plan, const HideInputs& inputs);

// What checking an extraction opened: the protected format's container.
struct ExtractInputs {
    zef::FileId stegoId;
    std::unique_ptr<carrier::Carrier> stego;
};

// Everything that stops this extraction. For the first format, the stego file whose header
// `header` holds (read by ReadHeader): the three comparisons, each made whatever the others
// found, cipher first, then what concerns the output. For the protected one, whose header only
// the password opens, the password, the container and the output, if it is named.
std::vector<PlanRefusal> ExtractRefusals(const ExtractPlan& plan, const TStego& header,
                                         ExtractInputs* inputs = nullptr);

// A file enciphered or deciphered on its own: the file cipher window, `zef-cli encode` and
// `decode`. The cipher 'x' writes the protected file format (protect/FileSeal.h).
struct CipherPlan {
    std::string input;
    std::string output;  // empty until chosen
    char cipher = 'w';
    bool encode = true;
    zef::Secret password;
    bool replaceOutput = false;
};

// Whether the cipher reads a password when it enciphers a file: Caesar, Vigenère and the
// protected cipher; the wave cipher and the empty one do without.
bool CipherUsesPassword(char cipher);

// Everything that stops this encipherment, in the order the run meets it.
std::vector<PlanRefusal> CipherRefusals(const CipherPlan& plan);

// The largest file, before it is enciphered, that a hiding accepts in a container of `size`
// bytes at `level` with one of the first format's ciphers (the wave cipher's key takes two bytes
// of the room); a file one byte larger is refused. -1 when not even an empty file fits.
// `headerText` is the number of characters of the password and the file's short name together,
// which the header records before the data; by default the most they can be.
std::int64_t HideCapacity(std::int64_t size, char level, char cipher, std::int64_t headerText = 34);
// The same for the level, cipher, password and file name of `plan`.
std::int64_t HideCapacity(const HidePlan& plan, std::int64_t size);
// What the container of `plan` takes at its level, whatever the format: measured or opened now.
// -1 when nothing fits or the container cannot be read.
std::int64_t HideCapacity(const HidePlan& plan);

// The name a hiding records for its file: the one the plan names, or else the file's own.
const std::string& RecordedName(const HidePlan& plan);

// The stego object of a first-format hiding or extraction as its plan describes it.
void FillFromPlan(TStego& stego, const HidePlan& plan);
void FillFromPlan(TStego& stego, const ExtractPlan& plan);

}  // namespace stego
