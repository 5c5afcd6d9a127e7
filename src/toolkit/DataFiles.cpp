/*
 * Builds the relative names of the data files from folder constants and a file name, and turns
 * them into full paths under a given program folder. A name stays a list of components until
 * DataPath() joins it. The disk is touched only by FirstMissingDataFile(), which walks the
 * Checked() list and stops at the first path that does not exist.
 */
#include "toolkit/DataFiles.h"

#include "toolkit/TextFiles.h"

#include <QDir>

namespace zefui {

namespace data {
namespace {
const QString files = QStringLiteral("Файлы");
const QString ciphers = QStringLiteral("Алгоритмы");
const QString help = QStringLiteral("Помощь");
// The name must end in a zero, as the u"..." literals do, because fromUtf16() is given no length.
DataName cipherText(const char16_t* name)
{
    return {{files, ciphers, QString::fromUtf16(name)}};
}
DataName helpText(const char16_t* name)
{
    return {{files, help, QString::fromUtf16(name)}};
}
}  // namespace

DataName Files()
{
    return {{files}};
}
DataName WaveText()
{
    return cipherText(u"Волновой.txt");
}
DataName VigenereText()
{
    return cipherText(u"Виженер.txt");
}
DataName ProtectedText()
{
    return cipherText(u"Надёжный.txt");
}

DataName CaesarText()
{
    return cipherText(u"Цезарь.txt");
}
DataName HelpChooseFiles()
{
    return helpText(u"Выбор файлов.txt");
}
DataName HelpFileCipher()
{
    return helpText(u"Кодирование.txt");
}
DataName HelpOptions()
{
    return helpText(u"Опции.txt");
}
DataName HelpCipherStep()
{
    return helpText(u"Шифрование.txt");
}
DataName HelpOpenStego()
{
    return helpText(u"Открытие стего.txt");
}
DataName HelpConfirm()
{
    return helpText(u"Подтверждение.txt");
}
DataName HelpStegoRun()
{
    return helpText(u"Стегокодирование.txt");
}
DataName Reference()
{
    return helpText(u"Справочник.txt");
}

// The bound 11 is repeated in the header. With fewer names the code would still compile and end in
// an entry without parts.
std::array<DataName, 11> Checked()
{
    return {WaveText(),       VigenereText(), CaesarText(),     HelpChooseFiles(),
            HelpFileCipher(), HelpOptions(),  HelpCipherStep(), HelpOpenStego(),
            HelpConfirm(),    HelpStegoRun(), Reference()};
}

}  // namespace data

// Where the separator is a slash, the folder /opt/z and HelpOptions() give
// /opt/z/Файлы/Помощь/Опции.txt.
QString DataPath(const QString& folder, const DataName& name)
{
    const QString separator = QDir::separator();
    return folder + separator + name.parts.join(separator);
}

QString FirstMissingDataFile(const QString& folder)
{
    for (const DataName& name : data::Checked()) {
        const QString path = DataPath(folder, name);
        if (!FileExists(path))
            return path;
    }
    return {};
}

}  // namespace zefui
