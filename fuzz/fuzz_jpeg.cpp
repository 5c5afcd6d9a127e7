// The JPEG carrier on arbitrary file bytes.

#include "CarrierHarness.h"
#include "carrier/JpegCarrier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RunCarrier<carrier::JpegCarrier>(data, size);
    return 0;
}
