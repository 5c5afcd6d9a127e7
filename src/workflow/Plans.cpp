/*
 * Holds one hiding and one extraction plan per process, lent out by reference.
 */
#include "workflow/Plans.h"

namespace {
stego::HidePlan hiding;
stego::ExtractPlan extraction;
}  // namespace

stego::HidePlan& HidingPlan()
{
    return hiding;
}

stego::ExtractPlan& ExtractionPlan()
{
    return extraction;
}

void ForgetPlans()
{
    hiding = {};
    extraction = {};
}
