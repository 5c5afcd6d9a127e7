// The JPEG carrier on arbitrary file bytes, and the cover checks on every picture it accepts.

#include "CarrierHarness.h"
#include "carrier/JpegAnalysis.h"
#include "carrier/JpegCarrier.h"

namespace {

void checkCover(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("cover", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    try {
        // Opening the path gives a fresh offset at 0, while fd itself stands at the end after the
        // write.
        const carrier::JpegCarrier jpeg("/proc/self/fd/" + std::to_string(fd));
        const int quality = carrier::EstimateJpegQuality(jpeg.LumaQuant()).quality;
        if (quality < 1 || quality > 100)
            std::abort();
        // The results from here on are dropped; an exception other than zef::Error still escapes
        // and ends the run.
        carrier::DetectDoubleCompression(jpeg);
        carrier::ExifMismatch(jpeg.file());
        jpeg.CodeableChanges();
    } catch (const zef::Error&) {
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RunCarrier<carrier::JpegCarrier>(data, size);
    // Reached even for refused input, since RunCarrier catches zef::Error itself.
    checkCover(data, size);
    return 0;
}
