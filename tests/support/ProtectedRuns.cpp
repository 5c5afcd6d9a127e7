/*
 * Lets tests hide and extract protected files in one call. Hiding fills a plan with the protected
 * cipher and passes it to the engine's run; extraction builds a plan of its own and reads the
 * header before running it. The version one path uses no plan: it opens the cover itself and calls
 * the format's code directly.
 */
#include "support/ProtectedRuns.h"

#include "carrier/Containers.h"
#include "protect/Versions.h"
#include "stego/StegoRun.h"

#include <filesystem>

namespace zeftest {

stego::HidePlan protectedPlan(const std::string& container, const std::string& file,
                              const std::string& output, const std::string& password, char level)
{
    stego::HidePlan plan;
    plan.container = container;
    plan.file = file;
    plan.output = output;
    plan.password = password;
    plan.level = level;
    plan.cipher = stego::ProtectedCipher;
    return plan;
}

void hideProtected(const std::string& container, const std::string& file, const std::string& output,
                   const std::string& password, char level)
{
    // HideRun's signature asks for these two; nothing here reads them afterwards.
    TStego unused;
    TCode code;
    stego::HideRun(protectedPlan(container, file, output, password, level), unused, code);
}

void hideVersionOne(const std::string& container, const std::string& file,
                    const std::string& output, const std::string& password, char level)
{
    const auto cover = carrier::Open(container);
    const zef::InFile in(file);
    // Only the last part of the path is hidden: "a/b/note.txt" gives "note.txt".
    const std::string name = std::filesystem::path(file).filename().string();
    protect::detail::HideVersionOne(*cover, {in, name, password, level, output, false, container});
}

std::string extractProtected(const std::string& stego, const std::string& password,
                             const std::string& output)
{
    stego::ExtractPlan plan;
    plan.stego = stego;
    plan.output = output;
    plan.password = password;
    plan.cipher = stego::ProtectedCipher;
    // The header has to be read first, because the plan is moved into ExtractRun below.
    const std::string name = stego::ProtectedHeader(plan).name;
    TStego unused;
    TCode code;
    stego::ExtractRun(std::move(plan), unused, code);
    return name;
}

}  // namespace zeftest
