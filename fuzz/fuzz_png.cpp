// The PNG carrier on arbitrary file bytes.

#include "CarrierHarness.h"
#include "carrier/PngCarrier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RunCarrier<carrier::PngCarrier>(data, size);
    return 0;
}
