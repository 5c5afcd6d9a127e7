// The stego header reader on arbitrary carrier bytes: it must refuse or return fields that the
// header writer can write again.

#include "core/Errors.h"
#include "stego/StegoHeader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says whether the file ends with these bytes or the data area follows.
    const bool fileEnds = data[0] & 1;
    try {
        const auto fields = stego::detail::ParseHeader(data + 1, size - 1, fileEnds, "fuzz.bmp");
        if (fields.size < 0 || fields.pass.size() > 99 || fields.name.size() > 99)
            std::abort();
        const std::string again = stego::detail::HeaderChars(fields);
        if (again.empty())
            std::abort();
    } catch (const zef::Refusal&) {
    }
    return 0;
}
