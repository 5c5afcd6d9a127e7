#include "stego/Plan.h"

#include "carrier/Containers.h"
#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"
#include "protect/Keys.h"
#include "protect/Protected.h"
#include "stego/ContainerCheck.h"
#include "stego/StegoCodes.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace stego {

namespace {

std::string quoted(const std::string& path)
{
    return "«" + path + "»";
}

// Runs one rule that says no by throwing, and records what it said.
template <class Rule> bool passes(std::vector<PlanRefusal>& refusals, Check check, Rule&& rule)
{
    try {
        rule();
        return true;
    } catch (const zef::Error& refusal) {
        refusals.push_back({check, refusal.what()});
        return false;
    }
}

// An input must be a regular file whose size is known before it is read: the header records the
// size before the first byte is hidden. The file is opened for it; `opened` keeps it open.
void refuseUnusable(const std::string& path, const char* what, zef::InFile* opened = nullptr)
{
    zef::refuseNotRegular(path, what);
    zef::InFile file(path);
    if (file.sizeUnknown())
        throw zef::Refusal(std::string(what) + " " + quoted(path) +
                           " не сообщает свой размер (система показывает 0 байт, хотя данные в нём "
                           "есть), а спрятать можно только файл известного размера. Скопируйте "
                           "его в обычный файл.");
    if (opened != nullptr)
        *opened = std::move(file);
}

void outputRefusals(std::vector<PlanRefusal>& refusals, const std::string& output,
                    std::initializer_list<std::string> inputs, bool replace)
{
    for (PlanRefusal& r : OutputRefusals(output, inputs, replace))
        refusals.push_back(std::move(r));
}

// The password's and the name's characters in the header of this hiding; a password yet to be
// asked for takes the one character the shortest takes.
std::int64_t headerTextOf(const HidePlan& plan, Password password = Password::Given)
{
    const auto pass = zef::passwordCodesIfAny(plan.password);
    const std::size_t passChars = password == Password::ToBeAsked ? 1 : pass ? pass->size() : 0;
    return static_cast<std::int64_t>(passChars +
                                     HeaderName(TStego::ShortName(RecordedName(plan))).size());
}

std::string where(const HidePlan& plan)
{
    return "на уровне «" + LevelText(plan.level) + "» с шифром «" + CipherText(plan.cipher) + "»";
}

// Whether the file fits the container at the plan's level and cipher, with the words for it.
void sizeRefusals(const HidePlan& plan, const HideInputs& inputs, Password password,
                  std::vector<PlanRefusal>& refusals)
{
    const std::int64_t s = inputs.container.size();
    const std::int64_t plain = inputs.file.size();
    const std::int64_t capacity =
        HideCapacity(s, plan.level, plan.cipher, headerTextOf(plan, password));
    if (capacity < 0) {
        refusals.push_back({Check::Size, "Контейнер " + quoted(plan.container) +
                                             " слишком мал: " + where(plan) +
                                             " в нём нет места даже для пустого файла."});
        return;
    }
    if (plain > capacity) {
        refusals.push_back(
            {Check::Size, "Файл " + quoted(plan.file) + " не помещается в контейнер: " +
                              where(plan) + " в нём есть место для " + std::to_string(capacity) +
                              " байт, а файл занимает " + std::to_string(plain) + " байт."});
        return;
    }
    // Within the capacity, the spread-out levels still refuse an empty file, which is the file's
    // fault whatever the container, and the block level a few sizes.
    const std::int64_t hidden = TCode::EncodedSize(*CipherOf(plan.cipher), plain);
    if (auto why = LayoutRefusal(LayoutOf(plan.level), s, hidden)) {
        if (hidden == 0)
            refusals.push_back({Check::File, "Файл " + quoted(plan.file) + " пуст.\n" + *why});
        else
            refusals.push_back({Check::Size, *why});
    }
}

// The protected format takes any text as its password, normalised when it is hashed; only the
// length is bounded.
std::optional<std::string> protectedPasswordRefusal(std::string_view password)
{
    const std::size_t length = zef::utf8Length(password);
    if (length == 0 || length > protect::MaxPasswordCharacters)
        return "Неверный ввод пароля!";
    return std::nullopt;
}

// How the messages name a container: "изображение" or "звук", in the case a sentence needs.
struct Noun {
    const char *subject, *in, *of, *small;  // "Изображение", "в изображение", "изображения", ...
};

Noun nounOf(carrier::Kind kind)
{
    if (kind == carrier::Kind::Wav)
        return {"Звук", "звук", "звука", "мал"};
    return {"Изображение", "изображение", "изображения", "мало"};
}

// The name the protected format stores: the last part of the recorded name, extension and all.
void refuseUnstorableName(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    switch (protect::StoredNameFault(name)) {
    case protect::NameFault::NotText:
        throw zef::Refusal("Имя файла «" + zef::withoutControls(name) +
                           "» не является текстом в кодировке UTF-8; переименуйте файл.");
    case protect::NameFault::TooLong:
        throw zef::Refusal("Имя файла «" + name +
                           "» длиннее 255 байт; переименуйте файл, чтобы его можно было спрятать.");
    case protect::NameFault::None:
        break;
    }
}

// The protected cover, opened once and kept in `inputs`. A first-format stego file keeps its
// marker in the header, which a hiding leaves alone: hidden into again, it would still be read as
// the first format, and hiding twice in one picture gives both away to whoever compares them.
void openProtectedCover(const HidePlan& plan, HideInputs& inputs)
{
    zef::refuseNotRegular(plan.container, "Контейнер");
    zef::InFile file(plan.container);
    inputs.coverId = zef::idOf(file);
    const bool marked = HasMarker(file);
    inputs.cover = carrier::Open(std::move(file));
    if (marked)
        throw zef::Refusal("В изображении " + quoted(plan.container) +
                           " уже спрятан файл; прятать в одно изображение дважды нельзя, "
                           "возьмите исходное изображение.");
}

void protectedSizeRefusal(const HidePlan& plan, const HideInputs& inputs)
{
    const protect::Cover& cover = *inputs.examined;
    const auto size = static_cast<std::uint64_t>(inputs.file.size());
    const std::int64_t capacity = protect::Capacity(cover, plan.level);
    if (capacity >= 0 && size <= static_cast<std::uint64_t>(capacity))
        return;
    const Noun noun = nounOf(cover.container().kind());
    const std::string level = "на уровне «" + LevelText(plan.level) + "»";
    // A JPEG's cap counts its non-zero coefficients: too few of them make it small, however many
    // of its elements may change.
    const protect::v2::Counts& counts = cover.counts();
    const bool jpeg = cover.container().kind() == carrier::Kind::Jpeg;
    const bool small =
        protect::v2::Capacity(counts.samples, plan.level) < 0 ||
        (jpeg &&
         protect::v2::Capacity({counts.samples, counts.samples, counts.basis}, plan.level) < 0);
    if (capacity < 0 && !small)
        throw zef::Refusal(TooWetRefusal(plan, cover.container().kind(), true));
    if (capacity < 0)
        throw zef::Refusal(std::string(noun.subject) + " " + quoted(plan.container) + " слишком " +
                           noun.small + ", чтобы спрятать в нём файл " + level + ".");
    throw zef::Refusal("Файл " + quoted(plan.file) + " (" + std::to_string(size) +
                       " байт) не помещается в " + noun.in + " " + quoted(plan.container) + " " +
                       level + ": там есть место для " + std::to_string(capacity) + " байт.");
}

std::string coverWarningText(const HidePlan& plan, carrier::Kind kind, std::string warning)
{
    // A JPEG's checks look at its coefficients and its records, not at lowest bits, and say so.
    if (kind == carrier::Kind::Jpeg)
        return warning;
    if (warning.back() != '.')
        warning += '.';
    return std::string("Изменения в младших битах ") + nounOf(kind).of + " " +
           quoted(plan.container) + " будут заметны: " + warning;
}

// What only the protected format asks of its file and cover, in the order its run meets it. The
// cover is decoded whole here: damage only decoding finds (a PNG's rows) is the cover's fault,
// which no answer to a warning may accept.
void protectedRefusals(const HidePlan& plan, bool fileUsable, HideInputs& inputs,
                       std::vector<PlanRefusal>& refusals)
{
    const bool levelKnown = LayoutOf(plan.level) != 0;
    const bool coverUsable = passes(refusals, Check::Container, [&] {
        openProtectedCover(plan, inputs);
        inputs.examined = std::make_unique<protect::Cover>(*inputs.cover);
    });
    if (!coverUsable)
        return;
    if (fileUsable && levelKnown)
        passes(refusals, Check::Size, [&] { protectedSizeRefusal(plan, inputs); });
    if (plan.acceptCoverWarning)
        return;
    if (const auto warning = inputs.examined->Warning())
        refusals.push_back(
            {Check::CoverWarning, coverWarningText(plan, inputs.cover->kind(), *warning)});
}

std::optional<std::string> passwordRefusal(const HidePlan& plan)
{
    if (FormatOf(plan.cipher) == ProtectedFormat)
        return protectedPasswordRefusal(plan.password);
    return PasswordRefusal(plan.password);
}

}  // namespace

std::string TooWetRefusal(const HidePlan& plan, carrier::Kind kind, bool nothing)
{
    const bool sound = kind == carrier::Kind::Wav;
    const std::string why = sound ? " (цифровая тишина или значения на краях диапазона)"
                                  : " (ровные заливки или значения на краях диапазона)";
    const std::string instead = sound ? "возьмите запись без вставок тишины и обрезанных пиков"
                                      : "возьмите снимок с шумом и текстурой по всей площади";
    if (nothing)
        return std::string(nounOf(kind).subject) + " " + quoted(plan.container) +
               " не подходит: слишком многие его отсчёты нельзя менять" + why + ", и на уровне «" +
               LevelText(plan.level) + "» в нём нет места даже для пустого файла; " + instead + ".";
    return "Файл " + quoted(plan.file) + " не удаётся спрятать в " + nounOf(kind).in + " " +
           quoted(plan.container) + ": слишком многие его отсчёты нельзя менять" + why + "; " +
           instead + " или файл поменьше.";
}

std::vector<PlanRefusal> OutputRefusals(const std::string& output,
                                        std::initializer_list<std::string> inputs, bool replace)
{
    std::vector<PlanRefusal> refusals;
    for (zef::OutputRefusal& r : zef::outputRefusals(output, inputs, replace))
        refusals.push_back(
            {r.problem == zef::OutputProblem::SameFile ? Check::SameFile : Check::OutputExists,
             std::move(r.message)});
    return refusals;
}

void RefuseFirst(const std::vector<PlanRefusal>& refusals)
{
    if (!refusals.empty())
        throw PlanRefused(refusals.front());
}

std::vector<PlanRefusal> HideRefusals(const HidePlan& plan, HideInputs* kept, Password asked)
{
    HideInputs local;
    HideInputs& inputs = kept != nullptr ? *kept : local;
    std::vector<PlanRefusal> refusals;
    auto refuse = [&refusals](Check check, std::string message) {
        refusals.push_back({check, std::move(message)});
    };
    if (plan.output.empty())
        refuse(Check::Output, NoStegoFileChosen);
    const int format = FormatOf(plan.cipher);
    const bool isProtected = format == ProtectedFormat;
    if (format == 0)
        refuse(Check::Cipher, WrongCipher);
    const bool levelKnown = LayoutOf(plan.level) != 0;
    if (!levelKnown)
        refuse(Check::Level, WrongLevel);
    const auto password =
        asked == Password::Given ? passwordRefusal(plan) : std::optional<std::string>();
    if (password)
        refuse(Check::Password, *password);
    const bool fileUsable = passes(refusals, Check::File, [&] {
        refuseUnusable(plan.file, "Файл", &inputs.file);
        inputs.fileId = zef::idOf(inputs.file);
        if (isProtected)
            refuseUnstorableName(RecordedName(plan));
    });
    bool containerUsable = true;
    if (isProtected) {
        protectedRefusals(plan, fileUsable, inputs, refusals);
        containerUsable = inputs.cover != nullptr;
    } else {
        // The first format lives in a BMP's bytes.
        containerUsable = passes(refusals, Check::Container, [&] {
            refuseUnusable(plan.container, "Контейнер", &inputs.container);
            inputs.coverId = zef::idOf(inputs.container);
            if (auto unfit = ContainerRefusal(inputs.container))
                throw zef::Refusal(*unfit);
        });
        if (format != 0 && levelKnown && !password && fileUsable && containerUsable)
            passes(refusals, Check::Size, [&] { sizeRefusals(plan, inputs, asked, refusals); });
    }
    if (containerUsable && !plan.output.empty())
        passes(refusals, Check::OutputName, [&] {
            carrier::RefuseOutputName(isProtected ? inputs.cover->kind() : carrier::Kind::Bmp,
                                      plan.output);
        });
    outputRefusals(refusals, plan.output, {plan.container, plan.file}, plan.replaceOutput);
    inputs.checked = refusals.empty();
    return refusals;
}

std::vector<PlanRefusal> HidePasswordRefusals(const HidePlan& plan, const HideInputs& inputs)
{
    std::vector<PlanRefusal> refusals;
    if (auto password = passwordRefusal(plan)) {
        refusals.push_back({Check::Password, *password});
        return refusals;
    }
    if (FormatOf(plan.cipher) == PlainFormat)
        passes(refusals, Check::Size,
               [&] { sizeRefusals(plan, inputs, Password::Given, refusals); });
    return refusals;
}

std::vector<PlanRefusal> ExtractRefusals(const ExtractPlan& plan, const TStego& header,
                                         ExtractInputs* kept)
{
    std::vector<PlanRefusal> refusals;
    const bool isProtected = FormatOf(plan.cipher) == ProtectedFormat;
    if (isProtected) {
        if (auto password = protectedPasswordRefusal(plan.password))
            refusals.push_back({Check::Password, *password});
        ExtractInputs local;
        ExtractInputs& inputs = kept != nullptr ? *kept : local;
        // A file no carrier takes holds no protected file either; a cut one is the file's
        // damage, told as the format tells every other. A picture or sound that cannot be read
        // says why.
        passes(refusals, Check::Container, [&] {
            zef::refuseNotRegular(plan.stego, "Файл");
            zef::InFile file(plan.stego);
            inputs.stegoId = zef::idOf(file);
            try {
                carrier::Identify(file);
            } catch (const zef::Refusal&) {
                throw zef::Refusal("Файл " + quoted(plan.stego) + " — это не стего-файл.");
            }
            inputs.stego = carrier::Open(std::move(file), true);
        });
    } else {
        if (!CipherOf(header.Alg) || CipherIndex(header.Alg) != CipherIndex(plan.cipher))
            refusals.push_back({Check::Cipher, WrongCipher});
        if (plan.password != header.Pass)
            refusals.push_back({Check::Password, WrongPassword});
        const int recordedLevel = LevelIndex(header.Level);
        if (recordedLevel < 0 || recordedLevel != LevelIndex(plan.level))
            refusals.push_back({Check::Level, WrongLevel});
    }
    if (plan.output.empty() && !(isProtected && plan.outputAsStored))
        refusals.push_back({Check::Output, NoOutputChosen});
    outputRefusals(refusals, plan.output, {plan.stego}, plan.replaceOutput);
    return refusals;
}

bool CipherUsesPassword(char cipher)
{
    return cipher == 'c' || cipher == 'v' || FormatOf(cipher) == ProtectedFormat;
}

std::vector<PlanRefusal> CipherRefusals(const CipherPlan& plan)
{
    std::vector<PlanRefusal> refusals;
    if (plan.output.empty())
        refusals.push_back({Check::Output, "Не выбран файл выхода."});
    const int format = FormatOf(plan.cipher);
    if (format == 0)
        refusals.push_back({Check::Cipher, WrongCipher});
    if (CipherUsesPassword(plan.cipher)) {
        const auto password = format == ProtectedFormat ? protectedPasswordRefusal(plan.password)
                                                        : PasswordRefusal(plan.password);
        if (password)
            refusals.push_back({Check::Password, *password});
    }
    passes(refusals, Check::File, [&] { zef::refuseNotRegular(plan.input, "Файл"); });
    outputRefusals(refusals, plan.output, {plan.input}, plan.replaceOutput);
    return refusals;
}

std::int64_t HideCapacity(std::int64_t size, char level, char cipher, std::int64_t headerText)
{
    const auto code = CipherOf(cipher);
    const std::uint8_t layout = LayoutOf(level);
    if (!code || layout == 0)
        return -1;
    if (HeaderOffset + 8 * (FixedHeaderChars + headerText) > size || AdmittedCapacity(size) < 0)
        return -1;
    const std::int64_t hidden = std::min(LayoutCapacity(layout, size), AdmittedCapacity(size));
    // Only the first level places an empty file: elsewhere positions are divided by the size.
    if (hidden == 0 && layout != 1)
        return -1;
    const std::int64_t plain = hidden - TCode::EncodedSize(*code, 0);
    return plain < 0 ? -1 : plain;
}

std::int64_t HideCapacity(const HidePlan& plan, std::int64_t size)
{
    return HideCapacity(size, plan.level, plan.cipher, headerTextOf(plan));
}

std::int64_t HideCapacity(const HidePlan& plan)
{
    try {
        if (FormatOf(plan.cipher) == ProtectedFormat)
            return protect::Capacity(*carrier::Open(plan.container), plan.level);
        return HideCapacity(plan, zef::InFile(plan.container).size());
    } catch (const zef::Error&) {
        return -1;
    }
}

const std::string& RecordedName(const HidePlan& plan)
{
    return plan.name.empty() ? plan.file : plan.name;
}

void FillFromPlan(TStego& stego, const HidePlan& plan)
{
    stego.Hidden.Path = plan.file;
    stego.Hidden.Del = plan.deleteFile;
    stego.Container.Path = plan.container;
    stego.Container.Del = plan.deleteContainer;
    // Until the output is chosen the stego file stays the one the main window shows.
    if (!plan.output.empty())
        stego.StegoFile.Path = plan.output;
    stego.Level = plan.level;
    stego.Alg = plan.cipher;
    stego.Pass = plan.password;
    stego.ReplaceOutput = plan.replaceOutput;
}

void FillFromPlan(TStego& stego, const ExtractPlan& plan)
{
    stego.StegoFile.Path = plan.stego;
    stego.StegoFile.Del = plan.deleteStego;
    stego.Hidden.Path = plan.output;
    stego.ReplaceOutput = plan.replaceOutput;
}

}  // namespace stego
