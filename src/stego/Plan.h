#pragma once

#include "carrier/Carrier.h"

#include <cstdint>
#include <string>
#include <vector>

class TStego;

// A run as the user asked for it, before anything is opened: the wizard fills a hiding in one
// place and the extraction dialog an extraction, `zef-cli` each in one place, and every caller
// asks the same function whether it may go ahead. The run itself copies the plan into the stego
// object.
namespace stego {

// The stego format a run writes: 1 is the program's own (marker, header at 59, data from 450).
constexpr int PlainFormat = 1;
// 2 is the protected one: nothing but the salt readable without the password.
constexpr int ProtectedFormat = 2;

struct HidePlan {
    std::string file;  // the file to hide, as the user chose it
    // The name the stego file records for it; empty: the file's own. A file read from a pipe has
    // no name of its own worth keeping.
    std::string name;
    std::string container;  // the picture that takes it
    std::string output;     // the stego file; empty until chosen
    char level = 'e';
    char cipher = 'w';
    std::string password;  // UTF-8
    bool deleteFile = false;
    bool deleteContainer = false;
    bool replaceOutput = false;  // the user agreed to replace an existing output
    int format = PlainFormat;
    carrier::Kind carrier = carrier::Kind::Bmp;
};

struct ExtractPlan {
    std::string stego;   // the stego file
    std::string output;  // where the hidden file goes; empty until chosen
    // What the user names, compared with what the stego file records.
    char level = 'e';
    char cipher = 'w';
    std::string password;
    bool deleteStego = false;
    bool replaceOutput = false;
    int format = PlainFormat;
    carrier::Kind carrier = carrier::Kind::Bmp;
};

// The rule a refusal comes from. A window that checks a plan before its output is chosen passes
// over `Output`; the extraction's three comparisons with the header are `Cipher`, `Password`
// and `Level`.
enum class Check {
    Output,
    Cipher,
    Level,
    Password,
    File,
    Container,
    SameFile,
    OutputExists,
    Size,
    Header,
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

// Everything that stops this hiding, in the order the run meets it, each with the message the
// user reads; empty when it may go ahead. The files are looked at, never opened for writing.
std::vector<PlanRefusal> HideRefusals(const HidePlan& plan);

// Everything that stops this extraction from the stego file whose header `header` holds (read
// by ReadHeader): the three comparisons, each made whatever the others found, cipher first, then
// what concerns the output.
std::vector<PlanRefusal> ExtractRefusals(const ExtractPlan& plan, const TStego& header);

// The largest file, before it is enciphered, that a hiding accepts in a container of `size`
// bytes at `level` with `cipher` (the wave cipher's key takes two bytes of the room); a file one
// byte larger is refused. -1 when not even an empty file fits. `headerText` is the number of
// characters of the password and the file's short name together, which the header records
// before the data; by default the most they can be.
std::int64_t HideCapacity(std::int64_t size, char level, char cipher, std::int64_t headerText = 34);
// The same for the level, cipher, password and file name of `plan`.
std::int64_t HideCapacity(const HidePlan& plan, std::int64_t size);

// The name a hiding records for its file: the one the plan names, or else the file's own.
const std::string& RecordedName(const HidePlan& plan);

// The stego object of a hiding or an extraction as its plan describes it.
void FillFromPlan(TStego& stego, const HidePlan& plan);
void FillFromPlan(TStego& stego, const ExtractPlan& plan);

}  // namespace stego
