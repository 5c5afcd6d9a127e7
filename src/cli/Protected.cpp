#include "cli/Protected.h"
#include "cli/Streams.h"

#include "carrier/Containers.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"
#include "protect/Protected.h"
#include "stego/StegoCodes.h"
#include "stego/StegoRun.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace zefcli {

ProtectedLook lookAt(const std::string& path)
{
    ProtectedLook look;
    try {
        look.container = carrier::Open(path);
        look.cover = std::make_unique<protect::Cover>(*look.container);
    } catch (const zef::Error&) {
        return {};
    }
    return look;
}

std::optional<protect::HiddenFile>
protectedFile(const std::string& path, const PasswordOptions& password, const ProtectedLook& look)
{
    // Only a password given for this command: one exported for others must not turn every look
    // at a plain picture into a refusal.
    if (!password.value && !password.file)
        return std::nullopt;
    stego::ExtractPlan plan;
    plan.stego = path;
    plan.cipher = stego::ProtectedCipher;
    plan.password = obtainPassword(password, false);
    return stego::ProtectedHeader(plan, look.cover.get());
}

void infoProtected(const std::string& path, const PasswordOptions& password,
                   const ProtectedLook& look)
{
    if (const auto file = protectedFile(path, password, look))
        std::cout << "Защищённый файл: " << zef::withoutControls(file->name) << '\n'
                  << "Размер файла: " << file->size << " байт\n";
}

namespace {

// Shown as 0 where nothing fits.
std::array<std::int64_t, 3> capacitiesOf(const protect::Cover& cover)
{
    std::array<std::int64_t, 3> room{};
    for (std::size_t i = 0; i < room.size(); ++i)
        room[i] = std::max<std::int64_t>(
            protect::Capacity(cover, stego::LevelCode(static_cast<int>(i))), 0);
    return room;
}

void printCapacities(const std::array<std::int64_t, 3>& room)
{
    const std::string cipher = stego::CipherText(stego::ProtectedCipher);
    for (std::size_t i = 0; i < room.size(); ++i)
        std::cout << "Вместимость шифра «" << cipher << "» ("
                  << stego::LevelText(stego::LevelCode(static_cast<int>(i))) << "): " << room[i]
                  << " байт\n";
}

}  // namespace

// Only for what a hiding would take: a container whose decoding fails has no capacity.
std::optional<std::array<std::int64_t, 3>> protectedCapacities(const ProtectedLook& look)
{
    if (!look.cover)
        return std::nullopt;
    return capacitiesOf(*look.cover);
}

void printProtectedCapacities(const ProtectedLook& look)
{
    if (const auto room = protectedCapacities(look))
        printCapacities(*room);
}

int infoOfContainer(const std::string& path, const PasswordOptions& password)
{
    // Decoded whole before anything is told: damage that only decoding finds (a PNG's rows) is
    // refused with its reason, as a hiding would refuse it.
    ProtectedLook look;
    look.container = carrier::Open(path);
    look.cover = std::make_unique<protect::Cover>(*look.container);
    const carrier::Carrier* container = look.container.get();
    const std::array<std::int64_t, 3> room = capacitiesOf(*look.cover);
    const bool sound = container->kind() == carrier::Kind::Wav;
    std::cout << (sound ? "Звук: " : "Изображение: ") << zef::withoutControls(shownPath(path))
              << '\n'
              << "Вид: " << carrier::KindText(container->kind()) << '\n'
              << "Размер контейнера: " << zef::InFile(path).size() << " байт\n"
              << "Прятать в нём можно только шифром «" << stego::CipherText(stego::ProtectedCipher)
              << "» (x).\n";
    printCapacities(room);
    infoProtected(path, password, look);
    return ExitOk;
}

}  // namespace zefcli
