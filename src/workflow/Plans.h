#pragma once

#include "stego/Plan.h"

// The hiding the wizard is preparing and the extraction the extraction dialog is preparing. The
// cipher step fills the hiding from the wizard's choices, the extraction dialog fills the
// extraction, each in one place; the confirmation and the run window read them, and the run
// window adds the output the user chooses.
stego::HidePlan& HidingPlan();
stego::ExtractPlan& ExtractionPlan();
// Both empty again, as at start-up; the passwords wiped.
void ForgetPlans();
