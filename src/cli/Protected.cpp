#include "cli/Protected.h"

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

std::optional<protect::HiddenFile> protectedFile(const std::string& path,
                                                 const PasswordOptions& password)
{
    // Only a password given for this command: one exported for others must not turn every look
    // at a plain picture into a refusal.
    if (!password.value && !password.file)
        return std::nullopt;
    stego::ExtractPlan plan;
    plan.stego = path;
    plan.cipher = stego::ProtectedCipher;
    plan.password = obtainPassword(password, false);
    return stego::ProtectedHeader(plan);
}

void infoProtected(const std::string& path, const PasswordOptions& password)
{
    if (const auto file = protectedFile(path, password))
        std::cout << "Защищённый файл: " << zef::withoutControls(file->name) << '\n'
                  << "Размер файла: " << file->size << " байт\n";
}

namespace {

// Shown as 0 where nothing fits. Decodes the whole container: damage that only decoding finds (a
// PNG's rows) is refused before anything is shown for it.
std::array<std::int64_t, 3> capacitiesOf(carrier::Carrier& container)
{
    std::array<std::int64_t, 3> room = protect::Capacities(container);
    for (std::int64_t& r : room)
        r = std::max<std::int64_t>(r, 0);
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
std::optional<std::array<std::int64_t, 3>> protectedCapacities(const std::string& path)
{
    try {
        return capacitiesOf(*carrier::Open(path));
    } catch (const zef::Error&) {
        return std::nullopt;
    }
}

void printProtectedCapacities(const std::string& path)
{
    if (const auto room = protectedCapacities(path))
        printCapacities(*room);
}

int infoOfContainer(const std::string& path, const PasswordOptions& password)
{
    const auto container = carrier::Open(path);
    const std::array<std::int64_t, 3> room = capacitiesOf(*container);
    const bool sound = container->kind() == carrier::Kind::Wav;
    std::cout << (sound ? "Звук: " : "Изображение: ") << zef::withoutControls(path) << '\n'
              << "Вид: " << carrier::KindText(container->kind()) << '\n'
              << "Размер контейнера: " << zef::InFile(path).size() << " байт\n"
              << "Прятать в нём можно только шифром «" << stego::CipherText(stego::ProtectedCipher)
              << "» (x).\n";
    printCapacities(room);
    infoProtected(path, password);
    return ExitOk;
}

}  // namespace zefcli
