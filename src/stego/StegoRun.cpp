#include "stego/StegoRun.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/SecretBuffer.h"
#include "core/Text.h"
#include "protect/FileSeal.h"
#include "protect/Protected.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace stego {

namespace {

// The copies of a run's password the run does not own, wiped however it ends.
class ForgetsPasswords {
public:
    ForgetsPasswords(TStego& stego, TCode& code) : stego_(stego), code_(code) {}
    ~ForgetsPasswords() { code_.ForgetPassword(); }
    ForgetsPasswords(const ForgetsPasswords&) = delete;
    ForgetsPasswords& operator=(const ForgetsPasswords&) = delete;
    // The run succeeded: the stego object's copy goes too (a failed run gives the caller's
    // fields back).
    void Done() { stego_.Pass.wipe(); }

private:
    TStego& stego_;
    TCode& code_;
};

void refuseIfCheckFails(TStego& stego)
{
    stego.Error = false;
    if (stego.CheckFiles())
        throw zef::Refusal(stego.ErrorText.empty() ? "Ошибка!" : stego.ErrorText);
}

// The cipher as a stream inside the pass, reporting on the cipher's progress.
CipherStream streamOf(TCode& code, const zef::Secret& password, TCode::Cipher cipher, bool encode,
                      const zef::Progress& progress)
{
    code.Pass = password;
    CipherStream stream = code.Stream(cipher, encode);
    stream.OnProgress = progress;
    return stream;
}

// A pass that tells its progress in samples, told to `sink` in bytes of the container: `passes`
// walks over `samples` samples make `bytes` bytes.
zef::Progress inBytes(const zef::Progress& sink, std::uint64_t samples, int passes,
                      std::int64_t bytes)
{
    if (!sink || samples == 0)
        return {};
    const auto total = static_cast<double>(samples) * passes;
    // The count is shared by every copy: a pass in stages hands a copy to each of them.
    struct Count {
        double done = 0;
        std::int64_t told = 0;
    };
    return [sink, total, bytes, count = std::make_shared<Count>()](std::int64_t by) {
        count->done += static_cast<double>(by);
        const auto now = std::min(
            bytes, static_cast<std::int64_t>(count->done / total * static_cast<double>(bytes)));
        if (now > count->told) {
            sink(now - count->told);
            count->told = now;
        }
    };
}

// The size of a file the run has open already, without opening it again.
std::int64_t sizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

void hidePlain(const HidePlan& plan, HideInputs& inputs, TStego& stego, TCode& code,
               const RunProgress& progress)
{
    const TCode::Cipher cipher = *CipherOf(plan.cipher);
    FillFromPlan(stego, plan);
    stego.Hidden.Name = TStego::ShortName(RecordedName(plan));
    stego.StegoFile.Name = TStego::ShortName(plan.output);
    try {
        // Opens the inputs and measures them; nothing is written before CheckFiles has passed.
        // The plan's refusals have compared the paths and looked for the output.
        stego.PrepareMake(streamOf(code, stego.Pass, cipher, true, progress.cipher),
                          TStego::PathCheck::DoneByPlan,
                          {std::move(inputs.file), std::move(inputs.container)});
        refuseIfCheckFails(stego);
        stego.CopyContainer(progress.stego);
        stego.WriteHeader();
        stego.HideFile(LayoutOf(plan.level), progress.stego);
        stego.Finish("make", plan.file);
    } catch (...) {
        stego.Abandon();
        throw;
    }
}

// Deletes what the user asked to be rid of, now that the output is in place: each only while
// it is still the file that was read, so never the output and never a file put there since.
void deleteAfterHiding(const HidePlan& plan, const HideInputs& inputs)
{
    if (plan.deleteFile)
        zef::removeIfStill(plan.file, inputs.fileId);
    if (plan.deleteContainer)
        zef::removeIfStill(plan.container, inputs.coverId);
}

void hideProtected(const HidePlan& plan, HideInputs& inputs, const RunProgress& progress)
{
    carrier::Carrier& cover = *inputs.cover;
    const std::string name = std::filesystem::path(RecordedName(plan)).filename().string();
    const protect::HideJob job{inputs.file,   name,        plan.password,
                               plan.level,    plan.output, plan.replaceOutput,
                               plan.container};
    try {
        protect::Hide(*inputs.examined, job,
                      inBytes(progress.stego, cover.SampleCount(), 1, sizeOf(plan.container)));
    } catch (const protect::v2::TooWet&) {
        // What the plan could only estimate, the codes found: told as the plan tells it.
        throw PlanRefused({Check::Size, TooWetRefusal(plan, cover.kind(), false)});
    }
    deleteAfterHiding(plan, inputs);
}

// A hiding whose plan has passed its check, with the files the check opened.
void hideChecked(const HidePlan& plan, HideInputs& inputs, TStego& stego, TCode& code,
                 const RunProgress& progress)
{
    if (FormatOf(plan.cipher) == ProtectedFormat)
        hideProtected(plan, inputs, progress);
    else
        hidePlain(plan, inputs, stego, code, progress);
}

// Where a protected file goes: where the plan says, or under its stored name made safe, or where
// the plan's caller puts a file of that name.
NamedOutput outputOf(const ExtractPlan& plan, const protect::HiddenFile& file)
{
    if (!plan.output.empty())
        return {plan.output, plan.replaceOutput};
    if (plan.outputFor)
        return plan.outputFor(file.name);
    return {SafeFileName(file.name), plan.replaceOutput};
}

std::string extractProtected(const ExtractPlan& plan, ExtractInputs& inputs,
                             const RunProgress& progress)
{
    carrier::Carrier& stego = *inputs.stego;
    // Every container is read twice: once from the file into memory, once from what was kept.
    const int passes = 2;
    const zef::Progress told =
        inBytes(progress.stego, stego.SampleCount(), passes, sizeOf(plan.stego));
    const auto found = protect::Open(stego, plan.password, told);
    const NamedOutput output = outputOf(plan, found->File());
    // The name has only now been read: the output is held to the same rule as a named one.
    RefuseFirst(OutputRefusals(output.path, {plan.stego}, output.replace));
    zef::AtomicOutFile out(output.path);
    found->Extract(out, told);
    out.commit(output.replace);
    if (plan.deleteStego)
        zef::removeIfStill(plan.stego, inputs.stegoId);
    return output.path;
}

std::string extractPlain(const ExtractPlan& plan, TStego& stego, TCode& code,
                         const RunProgress& progress)
{
    const TCode::Cipher cipher = *CipherOf(stego.Alg);
    const std::uint8_t layout = LayoutOf(stego.Level);
    const std::string callerPath = stego.Hidden.Path;  // given back on success too
    FillFromPlan(stego, plan);
    try {
        stego.PrepareOpen(streamOf(code, stego.Pass, cipher, false, progress.cipher),
                          TStego::PathCheck::DoneByPlan);
        stego.ExtractFile(layout, progress.stego);
        stego.Finish("open");
    } catch (...) {
        stego.Abandon();
        throw;
    }
    stego.Hidden.Path = callerPath;
    return plan.output;
}

}  // namespace

std::optional<std::string> PasswordRefusal(std::string_view password)
{
    const std::size_t length = zef::utf8Length(password);
    if (length == 0 || length > MaxPassLength)
        return "Неверный ввод пароля!";
    if (!zef::passwordCodesIfAny(password))
        return std::string(zef::UnusablePassword);
    return std::nullopt;
}

void HideRun(HidePlan plan, TStego& stego, TCode& code, const RunProgress& progress)
{
    const zef::WipesDeadStack wipes;
    ForgetsPasswords forget(stego, code);
    TStegoUndo undo(stego);
    HideInputs inputs;
    RefuseFirst(HideRefusals(plan, &inputs));
    hideChecked(plan, inputs, stego, code, progress);
    undo.Keep();
    forget.Done();
}

void HideRun(HidePlan plan, HideInputs checked, TStego& stego, TCode& code,
             const RunProgress& progress)
{
    const zef::WipesDeadStack wipes;
    ForgetsPasswords forget(stego, code);
    TStegoUndo undo(stego);
    if (!checked.checked)
        throw zef::Error("Внутренняя ошибка: файлы, в которых прячется файл, не проверены.");
    RefuseFirst(HidePasswordRefusals(plan, checked));
    hideChecked(plan, checked, stego, code, progress);
    undo.Keep();
    forget.Done();
}

std::string ExtractRun(ExtractPlan plan, TStego& stego, TCode& code, const RunProgress& progress)
{
    const zef::WipesDeadStack wipes;
    ForgetsPasswords forget(stego, code);
    TStegoUndo undo(stego);
    const bool isProtected = FormatOf(plan.cipher) == ProtectedFormat;
    ExtractInputs inputs;
    RefuseFirst(ExtractRefusals(plan, stego, &inputs));
    const std::string output = isProtected ? extractProtected(plan, inputs, progress)
                                           : extractPlain(plan, stego, code, progress);
    undo.Keep();
    forget.Done();
    return output;
}

void CipherRun(CipherPlan plan, TCode& code, const zef::Progress& progress)
{
    const zef::WipesDeadStack wipes;
    RefuseFirst(CipherRefusals(plan));
    if (FormatOf(plan.cipher) == ProtectedFormat) {
        if (plan.encode)
            protect::SealFile(plan.input, plan.output, plan.password, plan.replaceOutput, progress);
        else
            protect::OpenFile(plan.input, plan.output, plan.password, plan.replaceOutput, progress);
        return;
    }
    struct Forgets {
        TCode& code;
        ~Forgets()
        {
            code.ForgetPassword();
            code.OnProgress = nullptr;
        }
    } forgets{code};
    code.InName = plan.input;
    code.OutName = plan.output;
    code.Pass = plan.password;
    code.Replace = plan.replaceOutput;
    code.OnProgress = progress;
    code.Prepare();
    code.Run(*CipherOf(plan.cipher), plan.encode);
}

protect::HiddenFile ProtectedHeader(const ExtractPlan& plan, const protect::Cover* decoded)
{
    const zef::WipesDeadStack wipes;
    ExtractPlan peek = plan;
    peek.outputAsStored = true;
    peek.output.clear();
    ExtractInputs inputs;
    TStego none;
    RefuseFirst(ExtractRefusals(peek, none, &inputs));
    if (decoded != nullptr)
        return protect::Open(*decoded, plan.password)->File();
    return protect::Open(*inputs.stego, plan.password)->File();
}

}  // namespace stego
