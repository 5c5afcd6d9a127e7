#pragma once

// The engine's protected hiding and extraction as a test makes them, where what is tested is
// something else: a window's way back to the file, a carrier's output.

#include "stego/Plan.h"

#include <string>

namespace zeftest {

// A protected hiding's plan, as a test changes it before it runs.
stego::HidePlan protectedPlan(const std::string& container, const std::string& file,
                              const std::string& output, const std::string& password,
                              char level = 'e');

void hideProtected(const std::string& container, const std::string& file, const std::string& output,
                   const std::string& password, char level = 'e');
// Hides as the protected format's first version did, through the seam kept for the tests: the
// file under its own name, a salt of its own, nothing checked first.
void hideVersionOne(const std::string& container, const std::string& file,
                    const std::string& output, const std::string& password, char level = 'e');
// Takes the file out of `stego` into `output`; returns the name it was hidden under.
std::string extractProtected(const std::string& stego, const std::string& password,
                             const std::string& output);

}  // namespace zeftest
