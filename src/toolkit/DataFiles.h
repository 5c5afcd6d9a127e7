#pragma once

// The program's data tree under its program folder. Every reader names a file by one of these
// entries and gets its path from DataPath(), so the names live in one place and are joined with
// the platform's separator.

#include <QString>
#include <QStringList>

#include <array>

namespace zefui {

// A relative name, as its components below the program folder.
struct DataName {
    QStringList parts;
};

namespace data {
// The files folder, the default for the file dialogs.
DataName Files();

// The eleven data files, in the order in which the program-folder window checks them.
DataName WaveText();      // description of the wave cipher
DataName VigenereText();  // description of the Vigenère cipher
DataName CaesarText();    // description of the Caesar cipher
DataName HelpChooseFiles();
DataName HelpFileCipher();
DataName HelpOptions();
DataName HelpCipherStep();
DataName HelpOpenStego();
DataName HelpConfirm();
DataName HelpStegoRun();
DataName Reference();
std::array<DataName, 11> Checked();

// The description of the protected cipher «Надёжный», shown only where that cipher is offered;
// a program folder without it still passes the check.
DataName ProtectedText();

}  // namespace data

// folder + separator + the name's components joined by the separator. The folder text is used as
// it stands (an empty folder gives a path from the root, a root folder a doubled separator, which
// the file system reads as one).
QString DataPath(const QString& folder, const DataName& name);

// The first of the eleven data files missing under `folder`, or an empty string when all exist.
QString FirstMissingDataFile(const QString& folder);

}  // namespace zefui
