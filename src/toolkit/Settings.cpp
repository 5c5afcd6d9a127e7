#include "toolkit/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace zefui {

namespace {

const QString lastFolderKey = QStringLiteral("files/lastFolder");

// Named explicitly rather than through the application's names, so that the tests, which build
// the windows without the program's start-up, share the program's file. A fresh object each time
// reads what another run of the program wrote meanwhile.
std::unique_ptr<QSettings> settings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("zef"), QStringLiteral("zef"));
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

}  // namespace

QVariant Remembered(const QString& key, const QVariant& fallback)
{
    return settings()->value(key, fallback);
}

void Remember(const QString& key, const QVariant& value)
{
    const auto file = settings();
    file->setValue(key, value);
    file->sync();
}

void ForgetAll()
{
    const auto file = settings();
    file->clear();
    file->sync();
}

QString UserFilesFolder()
{
    const QString last = Remembered(lastFolderKey).toString();
    if (isFolder(last))
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (isFolder(documents))
        return QDir::toNativeSeparators(documents);
    return QDir::toNativeSeparators(QDir::homePath());
}

void RememberFolderOf(const QString& file)
{
    RememberFolder(QFileInfo(file).absolutePath());
}

void RememberFolder(const QString& folder)
{
    if (isFolder(folder))
        Remember(lastFolderKey, QDir::toNativeSeparators(folder));
}

}  // namespace zefui
