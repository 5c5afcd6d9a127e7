/*
 * Keeps the program's settings in a per-user QSettings store and works out the folder a file
 * dialog should start in. A setting is named by its enum value, which one table turns into a key
 * and a fallback; Remembered and Remember go through that table, and the folder and recent-file
 * functions are built on those two. The folder last used in this run is held separately in a
 * function-local static, so it can differ from the stored one and is gone when the process ends.
 * The recent-file functions that list or add entries first ask whether remembering is on.
 */
#include "toolkit/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <memory>

namespace zefui {

namespace {

// The fallback also fixes what a caller's toBool, toString or toStringList gives before anything
// has been written.
struct SettingEntry {
    Setting setting;
    const char* key;
    QVariant fallback;
};

const SettingEntry& entryOf(Setting setting)
{
    // Built on the first call and kept until exit, so the references returned stay valid. Rows are
    // found by comparing the enum value, so their order is free.
    static const SettingEntry table[] = {
        {Setting::ProgramFolder, "program/folder", QString()},
        {Setting::MainGeometry, "main/geometry", QByteArray()},
        {Setting::RecentFiles, "main/recentFiles", QStringList()},
        {Setting::RememberRecent, "main/rememberRecent", true},
        {Setting::LastFolder, "files/lastFolder", QString()},
        {Setting::Level, "options/level", QStringLiteral("e")},
        {Setting::DeleteFile, "options/deleteFile", false},
        {Setting::DeleteContainer, "options/deleteContainer", false},
        {Setting::DeleteStego, "options/deleteStego", false},
        {Setting::Cipher, "options/cipher", QString()},
    };
    for (const SettingEntry& entry : table)
        if (entry.setting == setting)
            return entry;
    // qFatal ends the program, so a new Setting needs its row before anything reads or writes it.
    qFatal("A setting without a row in the settings table.");
}

// Named explicitly rather than through the application's names, so that the tests, which build
// the windows without the program's start-up, share the program's file. A fresh object each time
// reads what another run of the program wrote meanwhile.
std::unique_ptr<QSettings> settings()
{
    // The caller owns the object, which lives for one read or write only.
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("zef"), QStringLiteral("zef"));
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The folder the dialogs of this run last used; empty until one is used.
QString& folderOfThisRun()
{
    // Returned by reference so that callers can assign to it.
    static QString folder;
    return folder;
}

}  // namespace

QVariant Remembered(Setting setting)
{
    const SettingEntry& entry = entryOf(setting);
    // A stored value may come back as text, such as "true" for a bool, so callers convert the
    // QVariant to the type they expect.
    return settings()->value(QString::fromLatin1(entry.key), entry.fallback);
}

void Remember(Setting setting, const QVariant& value)
{
    const auto file = settings();
    file->setValue(QString::fromLatin1(entryOf(setting).key), value);
    // Writes the change out now and takes in what other processes have written.
    file->sync();
}

void ForgetAll()
{
    const auto file = settings();
    file->clear();
    file->sync();
    // Without this the dialogs would still start in a folder used before the reset.
    folderOfThisRun().clear();
}

QString UserFilesFolder()
{
    // The stored folder is checked on every call, as it may have been deleted or unmounted since
    // it was written.
    const QString last = Remembered(Setting::LastFolder).toString();
    if (isFolder(last))
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (isFolder(documents))
        return QDir::toNativeSeparators(documents);
    return QDir::toNativeSeparators(QDir::homePath());
}

void RememberFolder(const QString& folder)
{
    // A path that is not an existing folder is ignored, and the folder remembered earlier stays.
    if (isFolder(folder))
        Remember(Setting::LastFolder, QDir::toNativeSeparators(folder));
}

QString DialogFolder(const QString& filesFolder)
{
    // Checked again at each use: a folder removed during the run gives way to `filesFolder`.
    const QString& used = folderOfThisRun();
    return isFolder(used) ? used : filesFolder;
}

void UseFolderOf(const QString& file, bool remember)
{
    // The file need not exist: "/home/u/a.bmp" gives "/home/u" from the path alone.
    const QString folder = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    folderOfThisRun() = folder;
    if (remember)
        RememberFolder(folder);
}

void FollowFilesFolder(const QString& folder)
{
    // Stored unchecked, because DialogFolder does the checking; an empty `folder` therefore makes
    // it return its `filesFolder`.
    folderOfThisRun() = folder;
}

QStringList RecentFiles()
{
    if (!RemembersRecentFiles())
        return {};
    return Remembered(Setting::RecentFiles).toStringList().mid(0, RecentCount);
}

void RememberRecentFile(const QString& path)
{
    if (!RemembersRecentFiles())
        return;
    // Removing before prepending moves a known path to the front instead of listing it twice. With
    // eight entries, a new path makes nine and the last one is cut off. Paths are compared as
    // exact strings.
    QStringList recent = RecentFiles();
    recent.removeAll(path);
    recent.prepend(path);
    Remember(Setting::RecentFiles, recent.mid(0, RecentCount));
}

void ForgetRecentFile(const QString& path)
{
    // Reads the stored list directly, not through RecentFiles, so that a path is also removed
    // while remembering is off or when it stands beyond RecentCount.
    QStringList recent = Remembered(Setting::RecentFiles).toStringList();
    if (recent.removeAll(path) > 0)
        Remember(Setting::RecentFiles, recent);
}

void ForgetRecentFiles()
{
    Remember(Setting::RecentFiles, QStringList());
}

bool RemembersRecentFiles()
{
    return Remembered(Setting::RememberRecent).toBool();
}

void SetRemembersRecentFiles(bool on)
{
    Remember(Setting::RememberRecent, on);
    if (!on)
        ForgetRecentFiles();
}

}  // namespace zefui
