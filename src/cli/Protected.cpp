#include "cli/Protected.h"

#include "carrier/Containers.h"
#include "cli/ProgressBar.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"
#include "protect/FileSeal.h"
#include "protect/Protected.h"
#include "stego/StegoCodes.h"
#include "stego/Stego_un.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace zefcli {

namespace {

constexpr char replaceHint[] = "Чтобы заменить его, укажите --force.";

void refuseOutput(const std::string& output, bool force, const std::string& input)
{
    zef::refuseSameFile(input, output);
    zef::refuseExisting(output, force, replaceHint);
}

}  // namespace

int hideProtected(const HideOptions& o)
{
    refuseOutput(o.output, o.force, o.container);
    zef::refuseSameFile(o.file, o.output);
    protect::HideRequest request;
    request.container = o.container;
    request.file = o.file;
    request.output = o.output;
    request.level = o.level;
    request.replace = o.force;
    request.acceptCover = o.force;
    request.coverHint = "Чтобы всё же спрятать файл в нём, укажите --force.";
    request.password = obtainPassword(o.password, true);

    ProgressBar bar(o.progress, std::cerr);
    zef::Progress progress;
    if (o.progress) {
        const std::int64_t picture = zef::InFile(o.container).size();
        progress = bar.stage(picture, static_cast<double>(picture));
    }
    protect::Hide(request, progress);
    bar.finish();
    std::cerr << "Операция завершена успешно!\n";
    return ExitOk;
}

int extractProtected(const ExtractOptions& o)
{
    // A file that no carrier takes cannot hold a protected file either; the password is not
    // asked for it.
    try {
        carrier::Open(o.stego, true);
    } catch (const zef::Refusal&) {
        throw zef::Refusal("Файл «" + o.stego + "» — это не стего-файл.");
    }
    const std::string password = obtainPassword(o.password, false);
    ProgressBar bar(o.progress, std::cerr);
    zef::Progress progress;
    if (o.progress) {
        const std::int64_t picture = zef::InFile(o.stego).size();
        progress = bar.stage(picture, static_cast<double>(picture));
    }
    std::string output;
    // Without an output the file goes into the current folder under the name it was hidden
    // with, which is outside input: only a cleaned form of it may become part of a path.
    const auto outputFor = [&](const protect::HiddenFile& file) {
        output = o.output ? *o.output : stego::SafeFileName(file.name);
        refuseOutput(output, o.force, o.stego);
        return output;
    };
    protect::Extract(o.stego, password, outputFor, o.force, progress);
    bar.finish();
    std::cerr << "Операция завершена успешно\n"
              << "Извлечённый файл: " << zef::withoutControls(output) << '\n';
    return ExitOk;
}

void infoProtected(const std::string& path, const PasswordOptions& password)
{
    // Only a password given for this command: one exported for others must not turn every look
    // at a plain picture into a refusal.
    if (!password.value && !password.file)
        return;
    const protect::HiddenFile file = protect::Peek(path, obtainPassword(password, false));
    std::cout << "Защищённый файл: " << zef::withoutControls(file.name) << '\n'
              << "Размер файла: " << file.size << " байт\n";
}

std::optional<std::array<std::int64_t, 3>> protectedCapacities(const std::string& path)
{
    std::unique_ptr<carrier::Carrier> container;
    try {
        container = carrier::Open(path);
    } catch (const zef::Error&) {
        return std::nullopt;
    }
    std::array<std::int64_t, 3> room{};
    for (std::size_t i = 0; i < room.size(); ++i)
        room[i] = std::max<std::int64_t>(protect::CapacityOf(*container, "emh"[i]), 0);
    return room;
}

void printProtectedCapacities(const std::string& path)
{
    const auto room = protectedCapacities(path);
    if (!room)
        return;
    for (std::size_t i = 0; i < room->size(); ++i)
        std::cout << "Вместимость шифра «Надёжный» (" << stego::LevelText("emh"[i])
                  << "): " << (*room)[i] << " байт\n";
}

int infoOfContainer(const std::string& path, const PasswordOptions& password)
{
    const auto container = carrier::Open(path);
    const bool sound = container->kind() == carrier::Kind::Wav;
    std::cout << (sound ? "Звук: " : "Изображение: ") << zef::withoutControls(path) << '\n'
              << "Вид: " << (sound ? "звук WAV" : "картинка PNG") << '\n'
              << "Размер контейнера: " << zef::InFile(path).size() << " байт\n"
              << "Прятать в нём можно только шифром «Надёжный» (x).\n";
    printProtectedCapacities(path);
    infoProtected(path, password);
    return ExitOk;
}

int cipherFileProtected(const CipherOptions& o)
{
    refuseOutput(o.output, o.force, o.input);
    const std::string password = obtainPassword(o.password, o.encode);
    ProgressBar bar(o.progress, std::cerr);
    zef::Progress progress;
    if (o.progress) {
        const std::int64_t size = zef::InFile(o.input).size();
        progress = bar.stage(size, static_cast<double>(size));
    }
    if (o.encode)
        protect::SealFile(o.input, o.output, password, o.force, progress);
    else
        protect::OpenFile(o.input, o.output, password, o.force, progress);
    bar.finish();
    std::cerr << "Операция завершена успешно!\n";
    return ExitOk;
}

}  // namespace zefcli
