#include "stego/StegoRun.h"

#include "core/ByteFile.h"
#include "core/Errors.h"
#include "core/Text.h"
#include "stego/ContainerCheck.h"

#include <array>
#include <vector>

namespace stego {

namespace {

const char* const wrongCipher = "Алгоритм кодирования выбран неверно!";
const char* const wrongPassword = "Пароль не верен!";
const char* const wrongLevel = "Стего-алгоритм выбран неверно!";

std::string quoted(const std::string& path)
{
    return "«" + path + "»";
}

TCode::Cipher knownCipher(char alg)
{
    const auto cipher = CipherOf(alg);
    if (!cipher)
        throw zef::Refusal(wrongCipher);
    return *cipher;
}

std::uint8_t knownLayout(char level)
{
    const std::uint8_t layout = LayoutOf(level);
    if (layout == 0)
        throw zef::Refusal(wrongLevel);
    return layout;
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

void refuseIfCheckFails(TStego& stego)
{
    stego.Error = false;
    if (stego.CheckFiles())
        throw zef::Refusal(stego.ErrorText.empty() ? "Ошибка!" : stego.ErrorText);
}

// What would stop the hiding before its files are opened.
void refuseHiding(const TStego& stego, const std::string& chosenFile)
{
    if (auto refusal = PasswordRefusal(stego.Pass))
        throw zef::Refusal(*refusal);
    if (stego.StegoFile.Path.empty())
        throw zef::Refusal("Не выбран файл, в который сохранить стегофайл.");
    refuseUnusable(chosenFile, "Файл");
    refuseUnusable(stego.Container.Path, "Контейнер");
    if (auto unfit = ContainerRefusal(stego.Container.Path))
        throw zef::Refusal(*unfit);
    zef::refuseSameFile(stego.Container.Path, stego.StegoFile.Path);
    zef::refuseSameFile(chosenFile, stego.StegoFile.Path);
    zef::refuseExisting(stego.StegoFile.Path, stego.ReplaceOutput);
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
    const TCode::Cipher cipher = knownCipher(stego.Alg);
    const std::uint8_t layout = knownLayout(stego.Level);
    refuseHiding(stego, chosenFile);
    try {
        stego.Hidden.Path = chosenFile;
        stego.Hidden.Name = TStego::ShortName(chosenFile);
        stego.StegoFile.Name = TStego::ShortName(stego.StegoFile.Path);
        // Opens the inputs and measures them; nothing is written before CheckFiles has passed.
        stego.PrepareMake(streamOf(code, stego.Pass, cipher, true, progress.cipher));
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

std::vector<std::string> ExtractMismatches(const TStego& stego, int cipherIndex,
                                           const std::string& password, int levelIndex)
{
    std::vector<std::string> messages;
    const int recordedCipher = CipherIndex(stego.Alg);
    if (recordedCipher < 0 || recordedCipher != cipherIndex)
        messages.emplace_back(wrongCipher);
    if (password != stego.Pass)
        messages.emplace_back(wrongPassword);
    const int recordedLevel = LevelIndex(stego.Level);
    if (recordedLevel < 0 || recordedLevel != levelIndex)
        messages.emplace_back(wrongLevel);
    return messages;
}

void ExtractRun(TStego& stego, TCode& code, const std::string& output, const RunProgress& progress)
{
    TStegoUndo undo(stego);
    const std::string callerPath = stego.Hidden.Path;  // given back on success too
    const TCode::Cipher cipher = knownCipher(stego.Alg);
    const std::uint8_t layout = knownLayout(stego.Level);
    if (output.empty())
        throw zef::Refusal("Не выбран файл, в который сохранить извлечённый файл.");
    zef::refuseSameFile(stego.StegoFile.Path, output);
    zef::refuseExisting(output, stego.ReplaceOutput);
    try {
        stego.Hidden.Path = output;
        stego.PrepareOpen(streamOf(code, stego.Pass, cipher, false, progress.cipher));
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
