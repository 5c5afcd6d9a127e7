#include "stego/StegoRun.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"

#include <array>
#include <vector>

namespace stego {

namespace {

// The plan a run of the stego object stands for: what the caller set, with the file it chose.
HidePlan planOf(const TStego& stego, const std::string& chosenFile)
{
    HidePlan plan;
    plan.file = chosenFile;
    plan.container = stego.Container.Path;
    plan.output = stego.StegoFile.Path;
    plan.level = stego.Level;
    plan.cipher = stego.Alg;
    plan.password = stego.Pass;
    plan.deleteFile = stego.Hidden.Del;
    plan.deleteContainer = stego.Container.Del;
    plan.replaceOutput = stego.ReplaceOutput;
    return plan;
}

void refuseFirst(const std::vector<PlanRefusal>& refusals)
{
    if (!refusals.empty())
        throw zef::Refusal(refusals.front().message);
}

void refuseIfCheckFails(TStego& stego)
{
    stego.Error = false;
    if (stego.CheckFiles())
        throw zef::Refusal(stego.ErrorText.empty() ? "Ошибка!" : stego.ErrorText);
}

// The cipher as a stream inside the pass, reporting on the cipher's progress.
CipherStream streamOf(TCode& code, const std::string& password, TCode::Cipher cipher, bool encode,
                      const zef::Progress& progress)
{
    code.Pass = password;
    CipherStream stream = code.Stream(cipher, encode);
    stream.OnProgress = progress;
    return stream;
}

}  // namespace

std::optional<std::string> PasswordRefusal(const std::string& password)
{
    const std::size_t length = zef::utf8Length(password);
    if (length == 0 || length > MaxPassLength)
        return "Неверный ввод пароля!";
    if (!zef::toCp1251(password))
        return std::string(zef::UnusablePassword);
    return std::nullopt;
}

void HideRun(TStego& stego, TCode& code, const std::string& chosenFile, const RunProgress& progress)
{
    TStegoUndo undo(stego);
    const std::string callerPath = stego.Hidden.Path;  // given back on success too
    refuseFirst(HideRefusals(planOf(stego, chosenFile)));
    const TCode::Cipher cipher = *CipherOf(stego.Alg);
    const std::uint8_t layout = LayoutOf(stego.Level);
    try {
        stego.Hidden.Path = chosenFile;
        stego.Hidden.Name = TStego::ShortName(chosenFile);
        stego.StegoFile.Name = TStego::ShortName(stego.StegoFile.Path);
        // Opens the inputs and measures them; nothing is written before CheckFiles has passed.
        // The plan's refusals above have compared the paths and looked for the output.
        stego.PrepareMake(streamOf(code, stego.Pass, cipher, true, progress.cipher),
                          TStego::PathCheck::DoneByPlan);
        refuseIfCheckFails(stego);
        stego.CopyContainer(progress.stego);
        stego.WriteHeader();
        stego.HideFile(layout, progress.stego);
        stego.Finish("make", chosenFile);
    } catch (...) {
        stego.Abandon();
        throw;
    }
    undo.Keep();
    stego.Hidden.Path = callerPath;
}

void ExtractRun(TStego& stego, TCode& code, const std::string& output, const RunProgress& progress)
{
    TStegoUndo undo(stego);
    const std::string callerPath = stego.Hidden.Path;  // given back on success too
    if (!CipherOf(stego.Alg))
        throw zef::Refusal(WrongCipher);
    if (LayoutOf(stego.Level) == 0)
        throw zef::Refusal(WrongLevel);
    // The user's names have been compared with the header by the caller; here what the header
    // says is taken as named.
    ExtractPlan plan;
    plan.stego = stego.StegoFile.Path;
    plan.output = output;
    plan.cipher = stego.Alg;
    plan.level = stego.Level;
    plan.password = stego.Pass;
    plan.replaceOutput = stego.ReplaceOutput;
    refuseFirst(ExtractRefusals(plan, stego));
    const TCode::Cipher cipher = *CipherOf(stego.Alg);
    const std::uint8_t layout = LayoutOf(stego.Level);
    try {
        stego.Hidden.Path = output;
        stego.PrepareOpen(streamOf(code, stego.Pass, cipher, false, progress.cipher),
                          TStego::PathCheck::DoneByPlan);
        stego.ExtractFile(layout, progress.stego);
        stego.Finish("open");
    } catch (...) {
        stego.Abandon();
        throw;
    }
    undo.Keep();
    stego.Hidden.Path = callerPath;
}

}  // namespace stego
