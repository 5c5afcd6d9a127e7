/*
 * Reads whole files into bytes, lines or one text, and writes a text back in a chosen code page
 * and line break. LoadText builds on LoadLines, which builds on LoadBytes, so a read failure in
 * any of them surfaces as the same zef::FileError with a message in Russian. Inside the program a
 * line break is a lone "\n"; other breaks are folded into it on reading and put back only by
 * SaveText.
 */
#include "toolkit/TextFiles.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/Text.h"

#include <QFile>
#include <QFileInfo>

namespace zefui {

QByteArray LoadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Only chooses the wording once opening has failed; the open itself decides whether the
        // file can be used.
        const QString reason = QFileInfo::exists(path) ? QStringLiteral("не удаётся открыть")
                                                       : QStringLiteral("не найден");
        throw zef::FileError(
            (QStringLiteral("Файл «") + path + QStringLiteral("» ") + reason + QLatin1Char('.'))
                .toStdString());
    }
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own and may return just part of the file, so the error
    // state is checked before the bytes are handed on.
    if (file.error() != QFileDevice::NoError)
        throw zef::FileError(
            (QStringLiteral("Файл «") + path + QStringLiteral("» не удаётся прочитать."))
                .toStdString());
    return bytes;
}

QStringList LoadLines(const QString& path)
{
    const QByteArray bytes = LoadBytes(path);
    const std::string text =
        zef::decodeText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    QString all = QString::fromStdString(text);
    // The pair must go first: replacing lone "\r" before it would turn "a\r\nb" into "a\n\nb",
    // with an empty line too many.
    all.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One final break ends the last line and does not start another: "a\nb\n" gives two lines,
    // while "a\n\n" gives "a" and an empty line.
    if (all.endsWith(QLatin1Char('\n')))
        all.chop(1);
    // Splitting an empty string would give one empty line; an empty file, or one holding a single
    // break, has none.
    if (all.isEmpty())
        return {};
    return all.split(QLatin1Char('\n'));
}

QString LoadText(const QString& path)
{
    return LoadLines(path).join(QLatin1Char('\n'));
}

bool FileExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

void SaveText(const QString& path, const QString& text, CodePage codePage, LineEnds lineEnds)
{
    QString broken = text;
    // Expects "\n" alone in `text`; a "\r\n" already there would become "\r\r\n".
    if (lineEnds == LineEnds::CrLf)
        broken.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    std::string bytes = broken.toStdString();
    // Converted before the output file is opened, so a character that does not fit stops the save
    // with the target untouched.
    if (codePage == CodePage::Windows1251) {
        auto single = zef::toCp1251(bytes);
        if (!single)
            throw zef::FileError((QStringLiteral("Файл «") + path +
                                  QStringLiteral("» не сохранён: в тексте есть знаки, которых нет "
                                                 "в кодировке Windows-1251."))
                                     .toStdString());
        bytes = std::move(*single);
    }
    zef::AtomicOutFile file(path.toStdString());
    file.write(bytes.data(), bytes.size());
    file.commit(true);
}

}  // namespace zefui
