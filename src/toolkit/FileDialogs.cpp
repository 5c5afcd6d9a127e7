#include "toolkit/FileDialogs.h"

#include "core/Files.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Settings.h"

#include <QFileInfo>
#include <QStringList>

namespace zefui {

QString QtFilter(const QString& pipeFilter)
{
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        patterns.replace(QStringLiteral("*.*"), QStringLiteral("*"));
        const QString description = parts[i].trimmed();
        // Qt reads the patterns from the last parentheses; a description that already ends with
        // them is taken as it is.
        if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(')))
            filters << description;
        else
            filters << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

QString ContainerFilter()
{
    // Both spellings of JPEG, as cameras and phones write them; Qt matches the case loosely.
    return QStringLiteral("Картинки и звук (*.bmp *.png *.jpg *.jpeg *.wav)|"
                          "*.bmp;*.png;*.jpg;*.jpeg;*.wav|Все файлы|*.*");
}

bool TOpenDialog::Execute()
{
    const QString name =
        Dialogs::openFileName(Title.isEmpty() ? QStringLiteral("Открыть") : Title,
                              DialogFolder(InitialDir), QtFilter(Filter), PicturePreview);
    if (name.isEmpty())
        return false;
    FileName = name;
    UseFolderOf(name, RememberFolder);
    return true;
}

bool TSaveDialog::Execute()
{
    // The program asks about an existing file itself, after the extension is added, so that the
    // question is the same in every window and asked about the name that is really written.
    QString name =
        Dialogs::saveFileName(Title.isEmpty() ? QStringLiteral("Сохранить как") : Title,
                              DialogFolder(InitialDir), QtFilter(Filter), DefaultExt, false);
    if (name.isEmpty())
        return false;
    // A pipe or a device is taken by the name it has: "/dev/null" is not "/dev/null.BMP".
    if (!DefaultExt.isEmpty() && QFileInfo(name).suffix().isEmpty() &&
        !zef::writtenInPlace(name.toStdString()))
        name += QLatin1Char('.') + DefaultExt;
    if (OverwritePrompt && QFileInfo::exists(name) && !Dialogs::mayReplace(name))
        return false;
    FileName = name;
    UseFolderOf(name, RememberFolder);
    return true;
}

bool TFontDialog::Execute()
{
    const auto chosen = Dialogs::font(Font);
    if (!chosen)
        return false;
    Font = *chosen;
    return true;
}

bool TColorDialog::Execute()
{
    const auto chosen = Dialogs::color(Color);
    if (!chosen)
        return false;
    Color = *chosen;
    return true;
}

}  // namespace zefui
