#pragma once

// What the window tests share: the fifteen windows built afresh for each test, the dialog seam in
// test mode, the source tree's data folder, and stego files made by the engine.

#include "app/Toolkit.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

namespace zeftest {

// The data folder of the source tree: the program folder the tests accept.
QString dataDir();

// Builds every window as start-up does, with the dialog seam answering instead of a person.
// Destroying it destroys the windows and fails loudly when queued answers were left unused.
class Windows {
public:
    Windows();
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;
};

// Presses "&Хорошо " of the program-folder window with `folder` in its edit, as after a choice
// in the picker.
void acceptFolder(const QString& folder);

// Copies the data files of the source tree into `folder` (as its "Файлы" subfolder).
void copyDataFiles(const std::filesystem::path& folder);

// The log of the dialog seam in short form: "Beep", "Information: text", "Error: text",
// "OpenFile: start folder | filter", ...
QStringList takeShown();

// A stego file made by the engine: `text` hidden as `hiddenName` in a generated picture. A level
// code outside the table gives a file with the header only.
struct StegoSample {
    std::string hiddenName = "secret.txt";
    std::string recordedName;  // the name the header records, when not hiddenName's short name
    std::string text = "hidden text";
    std::string pass;
    char alg = 'n';
    char level = 'e';
    int width = 64;
    int height = 64;
};
void makeStegoFile(const std::string& path, const StegoSample& sample,
                   const std::filesystem::path& workFolder);

QString qs(const std::filesystem::path& path);

}  // namespace zeftest
