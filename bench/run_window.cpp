// A hiding or an extraction driven through the run window's handler, offscreen, with the same
// arguments as zef-cli, so that the benchmark can set the two side by side:
//
//   zef-bench-run-window hide    --container C --file F --output S --level L --cipher X --password
//   P zef-bench-run-window extract --stego S --output O --level L --cipher X --password P
//
// The windows are built as at start-up, the dialogs answer from a queue, and the run window's
// "Спрятать" or "Извлечь" handler does the work with its bars painted as in the program.

#include "app/Main_un.h"
#include "app/Opt_un.h"
#include "app/Toolkit.h"
#include "app/Windows.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using Options = std::map<std::string, std::string>;

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 2; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    return options;
}

// What the hiding wizard leaves for the run window when its confirmation is answered "&Да ".
void confirmHiding(Options& o)
{
    fmMain->Mode = QStringLiteral("make");
    StegoObj->Hidden.Path = o["--file"];
    StegoObj->Hidden.Size = QFileInfo(QString::fromStdString(o["--file"])).size();
    StegoObj->Container.Path = o["--container"];
    StegoObj->Container.Size = QFileInfo(QString::fromStdString(o["--container"])).size();
    StegoObj->Level = o["--level"].c_str()[0];
    StegoObj->Alg = o["--cipher"].c_str()[0];
    StegoObj->Pass = o["--password"];
    fmStego->btnStego->setText(QStringLiteral("Спрятать"));
    fmStego->Show();
}

// What the main window's "&Открыть стегофайл" and "Извлечь файл" and the extraction dialog do.
void chooseExtraction(Options& o)
{
    StegoObj->StegoFile.Path = o["--stego"];
    if (!StegoObj->IsStego())
        throw std::runtime_error("not a stego file");
    StegoObj->ReadHeader();
    fmMain->Mode = QStringLiteral("open");
    fmOpenStego->Show();
    fmOpenStego->cmbxCode->setCurrentIndex(stego::CipherIndex(o["--cipher"].c_str()[0]));
    fmOpenStego->brAlg->setValue(stego::LevelIndex(o["--level"].c_str()[0]));
    fmOpenStego->lbledtPass->setText(QString::fromStdString(o["--password"]));
    fmOpenStego->btnForwClick();
}

int run(const std::string& command, Options& o)
{
    if (command == "hide")
        confirmHiding(o);
    else if (command == "extract")
        chooseExtraction(o);
    else
        return 2;
    zefui::Dialogs::setNextFileName(QString::fromStdString(o["--output"]));
    fmStego->btnSaveClick();
    fmStego->btnStegoClick();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: zef-bench-run-window hide|extract --option value ...\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    zefui::TApplication app(argc, argv);
    zefui::Dialogs::setTestMode(true);
    CreateWindows();
    Options options = parse(argc, argv);
    int result = 1;
    zefui::Guard([&] { result = run(argv[1], options); });
    // Success is the beep and the message; anything else is what went wrong.
    const auto log = zefui::Dialogs::takeLog();
    if (result == 0 && (log.isEmpty() || !log.last().text.startsWith(QStringLiteral("Операция"))))
        result = 1;
    if (result != 0)
        for (const auto& shown : log)
            std::fprintf(stderr, "%s\n", qPrintable(shown.text));
    DestroyWindows();
    return result;
}
