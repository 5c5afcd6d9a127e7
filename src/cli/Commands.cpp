#include "cli/Commands.h"

#include "carrier/Containers.h"
#include "cipher/Code_un.h"
#include "cli/Messages.h"
#include "cli/ProgressBar.h"
#include "cli/Protected.h"
#include "cli/Streams.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"
#include "stego/ContainerCheck.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string_view>

namespace zefcli {

namespace {

// Rough relative cost of one byte in each stage, measured on this program's engines: the
// container copy runs inside the kernel, every hidden byte touches eight carrier bytes, and the
// wave cipher evaluates a cosine for every byte.
constexpr double copyCost = 1.0;
constexpr double carrierCost = 8.0;

double cipherCost(TCode::Cipher cipher)
{
    return cipher == TCode::Cipher::Wave ? 3.0 : 1.0;
}

// The first format's operation of a cipher code, or nothing for the protected one.
std::optional<TCode::Cipher> cipherOf(char code)
{
    if (stego::FormatOf(code) == 0)
        throw UsageError(std::string("Неизвестный шифр: ") + code);
    return stego::CipherOf(code);
}

constexpr char replaceHint[] = "Чтобы заменить его, укажите --force.";
constexpr char coverHint[] = "Чтобы всё же спрятать файл в нём, укажите --force.";

// The size a progress bar is made for; a file that cannot be measured is the run's to refuse.
std::int64_t sizeOf(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The hiding the options ask for: the one place where the command line fills a plan.
stego::HidePlan planOf(const HideOptions& o, zef::Secret password)
{
    stego::HidePlan plan;
    plan.file = o.file;
    plan.name = o.name.value_or("");
    plan.container = o.container;
    plan.output = o.output;
    plan.level = o.level;
    plan.cipher = o.cipher;
    plan.password = std::move(password);
    plan.replaceOutput = o.force;
    // --force also takes the protected format's warning about a cover that would show the
    // changes, as the help says.
    plan.acceptCoverWarning = o.force;
    return plan;
}

// A level or cipher not given is taken as the header records it, so that only what the user
// named is compared.
stego::ExtractPlan planOf(const ExtractOptions& o, const std::string& output, zef::Secret password,
                          const TStego& header)
{
    stego::ExtractPlan plan;
    plan.stego = o.stego;
    plan.output = output;
    plan.level = o.level.value_or(header.Level);
    plan.cipher = o.cipher.value_or(header.Alg);
    plan.password = std::move(password);
    plan.replaceOutput = o.force;
    return plan;
}

// A protected file's extraction: without an output, the file goes into the current folder under
// the name it was hidden with, which only the password reveals.
stego::ExtractPlan protectedPlanOf(const ExtractOptions& o, zef::Secret password)
{
    stego::ExtractPlan plan;
    plan.stego = o.stego;
    plan.cipher = stego::ProtectedCipher;
    plan.output = o.output.value_or("");
    plan.outputAsStored = !o.output;
    plan.password = std::move(password);
    plan.replaceOutput = o.force;
    return plan;
}

// The refusal's own words; what --force allows also says so.
std::string messageOf(const stego::PlanRefusal& refusal)
{
    if (refusal.check == stego::Check::OutputExists)
        return refusal.message + " " + replaceHint;
    if (refusal.check == stego::Check::CoverWarning)
        return refusal.message + " " + coverHint;
    return refusal.message;
}

// Runs `run`, telling a refusal of its plan in the command line's words.
template <class Run> auto withHints(Run&& run)
{
    try {
        return run();
    } catch (const stego::PlanRefused& refused) {
        throw zef::Refusal(messageOf(refused.refusal()));
    }
}

// The largest file that `hide` accepts at `level` with the ciphers that add nothing to it.
std::int64_t capacity(char level, std::int64_t size)
{
    return std::max<std::int64_t>(stego::HideCapacity(size, level, 'n'), 0);
}

void printHeader(const TStego& s)
{
    std::cout << "Это стего-файл\n"
              << "Уровень: " << stego::LevelTextOrCode(s.Level) << '\n'
              << "Шифр: " << stego::CipherTextOrCode(s.Alg) << '\n'
              << "Пароль: " << std::string(zef::utf8Length(s.Pass), '*') << '\n'
              << "Файл: " << zef::withoutControls(s.Hidden.Name) << ".txt\n"
              << "Размер файла: " << s.Hidden.Size << " байт\n";
}

// What each level takes in the picture at `path` of `size` bytes: nothing when hide would refuse
// the picture as a container.
struct Capacities {
    std::optional<std::string> refusal;
    std::int64_t size = 0;
    std::int64_t of(char level) const { return refusal ? 0 : capacity(level, size); }
};

void printCapacities(const Capacities& room)
{
    if (room.refusal)
        std::cout << zef::withoutControls(*room.refusal) << '\n';
    for (char level : {'e', 'm', 'h'})
        std::cout << "Вместимость (" << stego::LevelText(level) << "): " << room.of(level)
                  << " байт\n";
    std::cout << "Шифр «Волновой» добавляет к файлу 2 байта.\n";
}

// The format of `path` by its content; nothing when it cannot be read, which the plan then
// reports in its own words.
std::optional<carrier::Format> formatOf(const std::string& path)
{
    try {
        return carrier::SniffFile(path);
    } catch (const zef::Error&) {
        return std::nullopt;
    }
}

// Whether a container of `format` takes the protected format only: every kind but BMP.
bool protectedOnly(std::optional<carrier::Format> format)
{
    return format == carrier::Format::Png || format == carrier::Format::Wav ||
           format == carrier::Format::Jpeg;
}

// The first format is defined on a BMP file's bytes: a container it refuses that is a PNG, JPEG
// or WAV carries the protected format only, which the command line names.
void refuseForFirstFormat(const HideOptions& o)
{
    const auto format = formatOf(o.container);
    if (!protectedOnly(format))
        return;
    throw zef::Refusal(
        "Контейнер «" + o.container + "» — " + (carrier::IsSound(*format) ? "звук " : "картинка ") +
        carrier::FormatName(*format) +
        ". Шифры w, c, v и n прячут только в BMP: их формат задан на байтах "
        "BMP-файла. В PNG, JPEG и WAV прячет шифр x «Надёжный»: укажите --cipher x.");
}

// Throws the first of a hiding's refusals in the command line's words.
void refuseHiding(const HideOptions& o, const std::vector<stego::PlanRefusal>& refusals)
{
    if (refusals.empty())
        return;
    if (cipherOf(o.cipher) && refusals.front().check == stego::Check::Container)
        refuseForFirstFormat(o);
    throw zef::Refusal(messageOf(refusals.front()));
}

// Tells every comparison with the header that fails, as the run window tells them all at once;
// true when one did. The password's is left for when it is known.
bool toldMismatches(const std::vector<stego::PlanRefusal>& refusals, bool passwordKnown)
{
    bool told = false;
    for (const stego::PlanRefusal& refusal : refusals)
        if (stego::ComparesWithHeader(refusal.check) &&
            (passwordKnown || refusal.check != stego::Check::Password)) {
            tell(refusal.message);
            told = true;
        }
    return told;
}

// A JSON string: the text is UTF-8 already (names from a header are converted to it), so only
// the quote, the backslash and the control characters need escapes.
std::string jsonString(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            static const char hex[] = "0123456789abcdef";
            json += "\\u00";
            json += hex[byte >> 4];
            json += hex[byte & 0xF];
        } else {
            json += c;
        }
    }
    return json + '"';
}

// The container kind by the file's first bytes, as JSON: a name is no proof of content.
std::string kindOf(const std::string& path)
{
    char head[12] = {};
    std::ifstream(path, std::ios::binary).read(head, sizeof head);
    const std::string_view bytes(head, sizeof head);
    if (bytes.substr(0, 2) == "BM")
        return "\"bmp\"";
    if (bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n")
        return "\"png\"";
    if (bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WAVE")
        return "\"wav\"";
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF")
        return "\"jpeg\"";
    return "null";
}

// The facts of the text report in the documented JSON form, on one line. The password is left
// out: the text report shows only its length, and a script has no use for it.
void printJson(const std::string& path, const TStego& s, bool isStego, const Capacities& room,
               const std::optional<protect::HiddenFile>& hidden, const ProtectedLook& look)
{
    std::cout << "{\"kind\": " << kindOf(path) << ", \"capacity\": {";
    const char* separator = "";
    for (char level : {'e', 'm', 'h'}) {
        std::cout << separator << '"' << level << "\": " << room.of(level);
        separator = ", ";
    }
    std::cout << '}';
    if (isStego)
        std::cout << ", \"format\": 1, \"level\": " << jsonString(std::string(1, s.Level))
                  << ", \"cipher\": " << jsonString(std::string(1, s.Alg))
                  << ", \"name\": " << jsonString(s.Hidden.Name + ".txt")
                  << ", \"size\": " << s.Hidden.Size;
    // A stego file of the first format takes no second hiding, so it has no room for one.
    if (const auto x = isStego ? std::nullopt : protectedCapacities(look)) {
        std::cout << ", \"capacity_x\": {";
        separator = "";
        for (std::size_t i = 0; i < x->size(); ++i) {
            std::cout << separator << '"' << stego::LevelCode(static_cast<int>(i))
                      << "\": " << (*x)[i];
            separator = ", ";
        }
        std::cout << '}';
    }
    // A name that is no UTF-8 would make the line no JSON; the text report shows it the same way.
    if (hidden)
        std::cout << ", \"format\": 2, \"name\": "
                  << jsonString(zef::isValidUtf8(hidden->name) ? hidden->name
                                                               : zef::withoutControls(hidden->name))
                  << ", \"size\": " << hidden->size;
    std::cout << "}\n";
}

// The bar's stages for a hiding: the first format's cipher and stego engine, or the protected
// format's one pass over its container.
stego::RunProgress hidingProgress(const HideOptions& o, ProgressBar& bar)
{
    stego::RunProgress progress;
    if (!o.progress)
        return progress;
    const std::int64_t picture = sizeOf(o.container);
    if (o.cipher == stego::ProtectedCipher) {
        progress.stego = bar.stage(picture, static_cast<double>(picture));
        return progress;
    }
    const TCode::Cipher cipher = *cipherOf(o.cipher);
    const std::int64_t plain = sizeOf(o.file);
    const std::int64_t hidden = TCode::EncodedSize(cipher, plain);
    progress.cipher = bar.stage(plain, static_cast<double>(plain) * cipherCost(cipher));
    progress.stego = bar.stage(picture + hidden, static_cast<double>(picture) * copyCost +
                                                     static_cast<double>(hidden) * carrierCost);
    return progress;
}

// A protected file: nothing marks it, and only the password finds it. What refuses it without the
// password (no container at all, an output that may not be written) is told before the password
// is asked for.
int extractProtected(const ExtractOptions& o)
{
    stego::ExtractPlan plan = protectedPlanOf(o, {});
    TStego none;
    for (const stego::PlanRefusal& refusal : stego::ExtractRefusals(plan, none))
        if (refusal.check != stego::Check::Password)
            throw zef::Refusal(messageOf(refusal));
    plan.password = obtainPassword(o.password, false);
    ProgressBar bar(o.progress, std::cerr);
    stego::RunProgress progress;
    if (o.progress) {
        const std::int64_t picture = sizeOf(o.stego);
        progress.stego = bar.stage(picture, static_cast<double>(picture));
    }
    TCode code;
    const std::string output =
        withHints([&] { return stego::ExtractRun(std::move(plan), none, code, progress); });
    bar.finish();
    tellDone("Операция завершена успешно\nИзвлечённый файл: " +
             zef::withoutControls(shownPath(output)));
    return ExitOk;
}

}  // namespace

int hide(const HideOptions& o)
{
    std::optional<zef::Secret> given = passwordWithoutAsking(o.password);
    const bool ask = !given;
    stego::HidePlan plan = planOf(o, ask ? zef::Secret() : std::move(*given));
    // What stops the hiding whatever the password is told before the password is asked for; the
    // files the check opened are the run's.
    stego::HideInputs inputs;
    refuseHiding(o, stego::HideRefusals(plan, &inputs,
                                        ask ? stego::Password::ToBeAsked : stego::Password::Given));
    if (ask)
        plan.password = askPassword(true);
    ProgressBar bar(o.progress, std::cerr);
    const stego::RunProgress progress = hidingProgress(o, bar);
    TStego s;
    TCode code;
    withHints([&] { stego::HideRun(std::move(plan), std::move(inputs), s, code, progress); });
    bar.finish();
    tellDone("Операция завершена успешно!");
    return ExitOk;
}

int extract(const ExtractOptions& o)
{
    TStego s;
    s.StegoFile.Path = o.stego;
    s.StegoFile.Name = TStego::ShortName(o.stego);
    if (!s.IsStego())
        return extractProtected(o);
    s.ReadHeader();

    // Without an output the file goes into the current folder under the name the picture
    // records, which is outside input: only a sanitised form of it may become part of a path.
    const std::string output = o.output ? *o.output : stego::SafeFileName(s.Hidden.Name) + ".txt";
    std::optional<zef::Secret> given = passwordWithoutAsking(o.password);
    const bool ask = !given;
    stego::ExtractPlan plan = planOf(o, output, ask ? zef::Secret() : std::move(*given), s);
    // The comparisons with the header come first and are all told. Before a password is asked
    // for, those the header answers without it are, and then what stops the output.
    if (ask) {
        const std::vector<stego::PlanRefusal> before = stego::ExtractRefusals(plan, s);
        if (toldMismatches(before, false))
            return ExitRefused;
        for (const stego::PlanRefusal& refusal : before)
            if (!stego::ComparesWithHeader(refusal.check))
                throw zef::Refusal(messageOf(refusal));
        plan.password = askPassword(false);
    }
    if (toldMismatches(stego::ExtractRefusals(plan, s), true))
        return ExitRefused;

    ProgressBar bar(o.progress, std::cerr);
    stego::RunProgress progress;
    if (o.progress) {
        const TCode::Cipher cipher = stego::CipherOf(s.Alg).value_or(TCode::Cipher::Empty);
        const std::int64_t n = s.Hidden.Size;
        const std::int64_t deciphered =
            cipher == TCode::Cipher::Wave ? std::max<std::int64_t>(n - 2, 0) : n;
        progress.stego = bar.stage(n, static_cast<double>(n) * carrierCost);
        progress.cipher =
            bar.stage(deciphered, static_cast<double>(deciphered) * cipherCost(cipher));
    }
    TCode code;
    withHints([&] { return stego::ExtractRun(std::move(plan), s, code, progress); });
    bar.finish();
    tellDone("Операция завершена успешно\nИзвлечённый файл: " +
             zef::withoutControls(shownPath(output)));
    return ExitOk;
}

int info(const std::string& path, bool json, const PasswordOptions& password)
{
    const auto format = formatOf(path);
    if (!json && protectedOnly(format))
        return infoOfContainer(path, password);
    TStego s;
    s.StegoFile.Path = path;
    s.StegoFile.Name = TStego::ShortName(path);
    const std::int64_t size = zef::InFile(path).size();
    const bool isStego = s.IsStego();
    if (isStego)
        s.ReadHeader();
    const Capacities room{stego::ContainerRefusal(path), size};
    if (json) {
        // Looked for first, so that a password that opens nothing prints no half report.
        const ProtectedLook look = isStego ? ProtectedLook{} : lookAt(path);
        const auto hidden = isStego ? std::nullopt : protectedFile(path, password, look);
        printJson(path, s, isStego, room, hidden, look);
        return ExitOk;
    }

    // A name from a picture or from a path may hold anything; the terminal gets nothing from it
    // that it would take as a command or that would hide from the reader.
    // A sound the program does not take (RF64, MP3 ...) is no picture, nor is a file of no
    // format it knows.
    const bool sound = format && carrier::IsSound(*format);
    const bool known = format && *format != carrier::Format::Unknown;
    const char* what = sound ? "Звук" : known ? "Изображение" : "Файл";
    const char* sizeOf = sound ? "звука" : known ? "изображения" : "файла";
    std::cout << what << ": " << zef::withoutControls(shownPath(path)) << '\n'
              << "Размер " << sizeOf << ": " << size << " байт\n";
    if (isStego)
        printHeader(s);
    else
        std::cout << "Это не стего-файл\n";
    printCapacities(room);
    if (!isStego) {
        const ProtectedLook look = lookAt(path);
        printProtectedCapacities(look);
        infoProtected(path, password, look);
    }
    return ExitOk;
}

int cipherFile(const CipherOptions& o)
{
    cipherOf(o.cipher);
    stego::CipherPlan plan;
    plan.input = o.input;
    plan.output = o.output;
    plan.cipher = o.cipher;
    plan.encode = o.encode;
    plan.replaceOutput = o.force;
    // What refuses the run whatever the password is told before it is asked for.
    for (const stego::PlanRefusal& refusal : stego::CipherRefusals(plan))
        if (refusal.check != stego::Check::Password)
            throw zef::Refusal(messageOf(refusal));
    if (stego::CipherUsesPassword(o.cipher))
        plan.password = obtainPassword(o.password, o.encode);

    ProgressBar bar(o.progress, std::cerr);
    zef::Progress progress;
    if (o.progress) {
        std::int64_t units = sizeOf(o.input);
        if (!o.encode && o.cipher == 'w')
            units = std::max<std::int64_t>(units - 2, 0);
        progress = bar.stage(units, static_cast<double>(units));
    }
    TCode code;
    withHints([&] { stego::CipherRun(std::move(plan), code, progress); });
    bar.finish();
    tellDone("Операция завершена успешно!");
    return ExitOk;
}

}  // namespace zefcli
