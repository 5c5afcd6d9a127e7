#pragma once

// What the program remembers between runs, in the user's configuration folder
// ($XDG_CONFIG_HOME/zef/zef.conf, ~/.config/zef/zef.conf by default). Every call reads or writes
// the file at once, so that a program ended by any means keeps what it was told last.

#include <QString>
#include <QStringList>
#include <QVariant>

namespace zefui {

// Every setting kept between runs; its key and its value before anything was written are in one
// table (Settings.cpp). Choices from a table of codes are kept by their code, never by a list
// position.
enum class Setting {
    ProgramFolder,    // text: the folder that passed the check of the data files
    MainGeometry,     // bytes: where the main window stood
    RecentFiles,      // list: the stego files opened last, the latest first
    RememberRecent,   // true/false: whether RecentFiles is kept at all
    LastFolder,       // text: the folder the file dialogs last used
    Level,            // code: the options' default level, 'e', 'm' or 'h'
    DeleteFile,       // true/false: the options' three deletion choices
    DeleteContainer,  //
    DeleteStego,      //
    Cipher,           // code: the options' default cipher; empty for none
};

QVariant Remembered(Setting setting);
void Remember(Setting setting, const QVariant& value);
// Forgets everything (tests start from a program that has never run).
void ForgetAll();

// The folder where the file dialogs start and outputs are proposed at start-up: the last one used
// that still exists, else the user's documents folder, else the home folder. Never the program's
// data folder, which the user of an installed program cannot write.
QString UserFilesFolder();
// Remembers `folder` for the next runs as the last one used.
void RememberFolder(const QString& folder);

// While the program runs, every file dialog starts in the folder last used in any of them, or in
// `filesFolder` (the options' files folder) until one is used or that folder is set anew.
QString DialogFolder(const QString& filesFolder);
// The folder of `file` has just been used: the next dialog starts there, and with `remember` the
// next run's dialogs do too. A folder that tells where a protected file lies is used for this
// run only.
void UseFolderOf(const QString& file, bool remember);
// The files folder has been set anew: the dialogs start there from now on.
void FollowFilesFolder(const QString& folder);

// The stego files opened last, the latest first, at most RecentCount; none while the user has
// turned remembering them off.
inline constexpr qsizetype RecentCount = 8;
QStringList RecentFiles();
// `path` first in the list; nothing while remembering is off.
void RememberRecentFile(const QString& path);
// `path` out of the list: a picture that may hold a protected file is never named there.
void ForgetRecentFile(const QString& path);
void ForgetRecentFiles();
bool RemembersRecentFiles();
// Turned off, the list is forgotten as well: what the user wants kept from no one is not kept.
void SetRemembersRecentFiles(bool on);

}  // namespace zefui
