// The WAV carrier on arbitrary file bytes.

#include "CarrierHarness.h"
#include "carrier/WavCarrier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RunCarrier<carrier::WavCarrier>(data, size);
    return 0;
}
