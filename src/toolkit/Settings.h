#pragma once

// What the program remembers between runs, in the user's configuration folder
// ($XDG_CONFIG_HOME/zef/zef.conf, ~/.config/zef/zef.conf by default). Every call reads or writes
// the file at once, so that a program ended by any means keeps what it was told last.

#include <QString>
#include <QVariant>

namespace zefui {

QVariant Remembered(const QString& key, const QVariant& fallback = {});
void Remember(const QString& key, const QVariant& value);
// Forgets everything (tests start from a program that has never run).
void ForgetAll();

// The folder where the file dialogs start and outputs are proposed: the last one used that still
// exists, else the user's documents folder, else the home folder. Never the program's data
// folder, which the user of an installed program cannot write.
QString UserFilesFolder();
// Remembers the folder of `file`, or `folder` itself, as the last one used.
void RememberFolderOf(const QString& file);
void RememberFolder(const QString& folder);

}  // namespace zefui
