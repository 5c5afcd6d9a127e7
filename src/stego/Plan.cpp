#include "stego/Plan.h"

#include "carrier/Containers.h"
#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"
#include "protect/Keys.h"
#include "stego/ContainerCheck.h"
#include "stego/StegoCodes.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"

#include <algorithm>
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
// size before the first byte is hidden.
void refuseUnusable(const std::string& path, const char* what)
{
    zef::refuseNotRegular(path, what);
    if (zef::InFile(path).sizeUnknown())
        throw zef::Refusal(std::string(what) + " " + quoted(path) +
                           " не сообщает свой размер (система показывает 0 байт, хотя данные в нём "
                           "есть), а спрятать можно только файл известного размера. Скопируйте "
                           "его в обычный файл.");
}

// The password's and the name's characters in the header of this hiding.
std::int64_t headerTextOf(const HidePlan& plan)
{
    const auto pass = zef::toCp1251(plan.password);
    return static_cast<std::int64_t>((pass ? pass->size() : 0) +
                                     HeaderName(TStego::ShortName(plan.file)).size());
}

std::string where(const HidePlan& plan)
{
    return "на уровне «" + LevelText(plan.level) + "» с шифром «" + CipherText(plan.cipher) + "»";
}

// Whether the file fits the container at the plan's level and cipher, with the words for it.
void sizeRefusals(const HidePlan& plan, std::vector<PlanRefusal>& refusals)
{
    const std::int64_t s = zef::InFile(plan.container).size();
    const std::int64_t plain = zef::InFile(plan.file).size();
    const std::int64_t capacity = HideCapacity(plan, s);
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
std::optional<std::string> protectedPasswordRefusal(const std::string& password)
{
    const std::size_t length = zef::utf8Length(password);
    if (length == 0 || length > protect::MaxPasswordCharacters)
        return "Неверный ввод пароля!";
    return std::nullopt;
}

}  // namespace

std::vector<PlanRefusal> HideRefusals(const HidePlan& plan)
{
    std::vector<PlanRefusal> refusals;
    auto refuse = [&refusals](Check check, std::string message) {
        refusals.push_back({check, std::move(message)});
    };
    if (plan.output.empty())
        refuse(Check::Output, "Не выбран файл для стегофайла: нажмите «Сохранить» и выберите, "
                              "куда его сохранить.");
    // The protected format has a cipher of its own and measures its room when it runs.
    const bool isProtected = plan.format == ProtectedFormat;
    const bool cipherKnown = isProtected || CipherOf(plan.cipher).has_value();
    if (!cipherKnown)
        refuse(Check::Cipher, WrongCipher);
    const bool levelKnown = LayoutOf(plan.level) != 0;
    if (!levelKnown)
        refuse(Check::Level, WrongLevel);
    const auto password =
        isProtected ? protectedPasswordRefusal(plan.password) : PasswordRefusal(plan.password);
    if (password)
        refuse(Check::Password, *password);
    const bool fileUsable =
        passes(refusals, Check::File, [&] { refuseUnusable(plan.file, "Файл"); });
    bool containerUsable =
        passes(refusals, Check::Container, [&] { refuseUnusable(plan.container, "Контейнер"); });
    // The first format lives in a BMP's bytes; the protected one reads a BMP, PNG or WAV as
    // samples, and refuses what it cannot read as it opens it.
    if (containerUsable)
        containerUsable = passes(refusals, Check::Container, [&] {
            if (isProtected)
                carrier::Open(plan.container);
            else if (auto unfit = ContainerRefusal(plan.container))
                throw zef::Refusal(*unfit);
        });
    passes(refusals, Check::SameFile, [&] {
        zef::refuseSameFile(plan.container, plan.output);
        zef::refuseSameFile(plan.file, plan.output);
    });
    if (!plan.output.empty())
        passes(refusals, Check::OutputExists,
               [&] { zef::refuseExisting(plan.output, plan.replaceOutput); });
    if (!isProtected && cipherKnown && levelKnown && !password && fileUsable && containerUsable)
        passes(refusals, Check::Size, [&] { sizeRefusals(plan, refusals); });
    return refusals;
}

std::vector<PlanRefusal> ExtractRefusals(const ExtractPlan& plan, const TStego& header)
{
    std::vector<PlanRefusal> refusals;
    const int recordedCipher = CipherIndex(header.Alg);
    if (recordedCipher < 0 || recordedCipher != CipherIndex(plan.cipher))
        refusals.push_back({Check::Cipher, WrongCipher});
    if (plan.password != header.Pass)
        refusals.push_back({Check::Password, WrongPassword});
    const int recordedLevel = LevelIndex(header.Level);
    if (recordedLevel < 0 || recordedLevel != LevelIndex(plan.level))
        refusals.push_back({Check::Level, WrongLevel});
    if (plan.output.empty())
        refusals.push_back(
            {Check::Output, "Не выбран файл, в который сохранить извлечённый файл."});
    passes(refusals, Check::SameFile, [&] { zef::refuseSameFile(plan.stego, plan.output); });
    if (!plan.output.empty())
        passes(refusals, Check::OutputExists,
               [&] { zef::refuseExisting(plan.output, plan.replaceOutput); });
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
