#pragma once

// The refusals of a hiding's plan as one table, run against the engine, through zef-cli and
// through the wizard's confirmation: each row's refusals, in the order the run meets them, and
// their words, so that no caller can refuse with other words or let through what another stops.

#include "stego/Plan.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zeftest {

// The files of a row: a text of 20 bytes and a 16 x 16 picture of 822 bytes, which carries 46
// bytes at "Легко"; for the protected cipher a 128 x 128 picture of noise, 49 152 samples, which
// carries 2081 bytes at "Легко", 862 at "Средне" and 253 at "Сложно", and a 256 x 256 JPEG of
// quality 90 (JpegMaker's texture) whose non-zero AC coefficients of luminance carry what
// JpegRoom says.
struct PlanFiles {
    std::string folder, file, container, output, protectedCover, protectedJpeg;
};
std::int64_t JpegRoom(char level);

struct ExpectedRefusal {
    stego::Check check;
    std::string message;
};

struct PlanCase {
    const char* name;
    // The plan as the user fills it in the folder's files: level 'e', cipher 'c', password
    // "ключ", the output "stego.bmp", unless the row changes them. A row that accepts a cover
    // warning is one where the user answers yes (zef-cli: --force).
    std::function<void(stego::HidePlan&, const PlanFiles&)> change;
    std::function<std::vector<ExpectedRefusal>(const PlanFiles&)> expected;
    bool viaCli = true;     // the command line can ask for it
    bool viaWizard = true;  // the windows can ask for it before an output is chosen
};

const std::vector<PlanCase>& PlanCases();
// The row's name as a test's name: letters and digits, the rest underscores.
std::string TestName(const PlanCase& row);

// Writes the row's files into `folder` and returns them with the plan the row describes.
PlanFiles MakePlanFiles(const std::string& folder);
stego::HidePlan PlanFor(const PlanCase& row, const PlanFiles& files);

}  // namespace zeftest
