// A whole extraction, as zef-cli runs it, from a stego file held in memory: any input must end in
// a result or a refusal, never in a crash, a hang or a file outside the output's folder.

#include "OutputFolder.h"
#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::memfd_create("stego", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const std::string output = fuzz::outputFolder() + "/out.txt";
    try {
        TStego stego;
        stego.StegoFile.Path = "/proc/self/fd/" + std::to_string(fd);
        stego.StegoFile.Name = TStego::ShortName(stego.StegoFile.Path);
        if (stego.IsStego()) {
            stego.ReadHeader();
            // The choices the header records, so that the run goes as far as the file lets it.
            stego::ExtractPlan plan;
            plan.stego = stego.StegoFile.Path;
            plan.output = output;
            plan.level = stego.Level;
            plan.cipher = stego.Alg;
            plan.password = stego.Pass;
            plan.replaceOutput = true;
            TCode code;
            stego::ExtractRun(std::move(plan), stego, code, {});
        }
    } catch (const zef::Error&) {
    }
    ::unlink(output.c_str());
    ::close(fd);
    return 0;
}
