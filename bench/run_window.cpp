// The run window's hiding and extraction, and the file cipher window's enciphering, driven through
// their handlers offscreen, against zef-cli doing the same, in pairs within one process:
//
//   zef-bench-run-window --cli ZEF_CLI --container C --file F --code-file G --scratch DIR
//                        --runs N --level L --cipher X --password P
//
// The windows are built once, as at start-up, so the toolkit's start is not counted: what is
// compared is the handler (the run with its bars and painting) against the whole zef-cli process.
// Each pair times zef-cli, then the window, right after each other; after a warm-up pair, the
// median of the ratios is printed in the benchmark's row format, with the median times. The exit
// status is the number of figures over their target.

#include "Windows.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "toolkit/Application.h"
#include "toolkit/Toolkit.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Plans.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Options = std::map<std::string, std::string>;
constexpr double target = 1.1;

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2)
        options[argv[i]] = argv[i + 1];
    return options;
}

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

// What the hiding wizard leaves for the run window when its confirmation is answered "&Да ".
void confirmHiding(Options& o)
{
    fmMain->Mode = QStringLiteral("make");
    stego::HidePlan& plan = HidingPlan();
    plan = {};
    plan.file = o["--file"];
    plan.container = o["--container"];
    plan.level = o["--level"].c_str()[0];
    plan.cipher = o["--cipher"].c_str()[0];
    plan.password = o["--password"];
    stego::FillFromPlan(*StegoObj, plan);
    StegoObj->Hidden.Size = QFileInfo(q(o["--file"])).size();
    StegoObj->Container.Size = QFileInfo(q(o["--container"])).size();
    fmStego->StartHiding();
}

// What "&Открыть стегофайл", "Извлечь файл" and the extraction dialog do before the run.
void chooseExtraction(Options& o, const std::string& stegoFile)
{
    StegoObj->StegoFile.Path = stegoFile;
    if (!StegoObj->IsStego())
        throw std::runtime_error("not a stego file: " + stegoFile);
    StegoObj->ReadHeader();
    fmMain->Mode = QStringLiteral("open");
    // The defaults are set before the user makes the choices.
    fmOpenStego->StartExtraction(q(stegoFile));
    QCoreApplication::processEvents();
    fmOpenStego->cmbxCode->setCurrentIndex(stego::CipherIndex(o["--cipher"].c_str()[0]));
    fmOpenStego->brAlg->setValue(stego::LevelIndex(o["--level"].c_str()[0]));
    fmOpenStego->lbledtPass->setText(q(o["--password"]));
    fmOpenStego->btnForwClick();
}

// What the user has chosen in the file cipher window before "&Кодировать": the mode, the input,
// the output (named with ".txt", which the window would otherwise add), the cipher and password.
void chooseEnciphering(Options& o, const std::string& output)
{
    fmCodeFile->Show();
    QCoreApplication::processEvents();
    fmCodeFile->rbtnCode->setChecked(true);
    QFile::remove(q(output));  // the last run's, which the window would ask about replacing
    zefui::Dialogs::setNextFileName(q(o["--code-file"]));
    fmCodeFile->btnOpenClick();
    zefui::Dialogs::setNextFileName(q(output));
    fmCodeFile->btnSaveClick();
    fmCodeFile->cmbxCode->setCurrentIndex(stego::CipherIndex(o["--cipher"].c_str()[0]));
    fmCodeFile->lbledtPass->setText(q(o["--password"]));
}

// The window's own message tells success.
void requireSuccess(const char* window)
{
    const auto log = zefui::Dialogs::takeLog();
    if (log.isEmpty() || !log.last().text.startsWith(QStringLiteral("Операция")))
        throw std::runtime_error(std::string(window) + " did not finish: " +
                                 (log.isEmpty() ? std::string() : log.last().text.toStdString()));
}

// The windows run on a worker thread; its end comes back through the event loop, which sleeps
// between events as the program's own loop does (a loop that polls would take a processor from
// the run it is timing).
template <typename Window> void waitForRun(Window* window)
{
    while (window->Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// "&Сохранить " with `output`, then the run button.
void runWindow(const std::string& output)
{
    zefui::Dialogs::setNextFileName(q(output));
    fmStego->btnSaveClick();
    fmStego->btnStegoClick();
    waitForRun(fmStego);
    requireSuccess("the run window");
}

void runCipherWindow()
{
    fmCodeFile->btnCodeClick();
    waitForRun(fmCodeFile);
    requireSuccess("the file cipher window");
}

void runCli(const QString& cli, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(cli, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("zef-cli failed: " + arguments.join(u' ').toStdString());
}

// Nanoseconds of one call, with the output removed first and earlier writes flushed.
double timed(const std::string& output, const std::function<void()>& work)
{
    QFile::remove(q(output));
    ::sync();
    // The windows are on the screen, painted, when the user presses the button.
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    work();
    return double(clock.nsecsElapsed());
}

// Compares two files block by block.
bool sameContents(const std::string& first, const std::string& second)
{
    QFile a(q(first)), b(q(second));
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    while (!a.atEnd())
        if (a.read(1 << 20) != b.read(1 << 20))
            return false;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

// Prints the rows of one comparison; returns 1 when its ratio misses the target.
int compare(const char* name, const char* baselineName, int runs, const std::string& cliOutput,
            const std::function<void()>& cli, const std::string& windowOutput,
            const std::function<void()>& prepareWindow, const std::function<void()>& runWindow)
{
    std::vector<double> cliTimes, windowTimes, ratios;
    for (int i = 0; i <= runs; ++i) {
        const double c = timed(cliOutput, cli);
        prepareWindow();
        const double w = timed(windowOutput, runWindow);
        if (i == 0)
            continue;  // warm-up
        cliTimes.push_back(c);
        windowTimes.push_back(w);
        ratios.push_back(w / c);
    }
    QFile::remove(q(cliOutput));
    const double ratio = median(ratios);
    const bool slow = ratio > target;
    std::printf("%-40s %9.3f %6.2f %5.2f-%-5.2f %6s %7.2f %8s  %s\n", name,
                median(windowTimes) / 1e9, ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), "-", target, "-",
                slow ? "SLOW" : "ok");
    std::printf("%-40s %9.3f\n", baselineName, median(cliTimes) / 1e9);
    std::fflush(stdout);
    return slow ? 1 : 0;
}

int benchmark(Options& o)
{
    const QString cli = q(o["--cli"]);
    const std::string dir = o["--scratch"];
    const int runs = std::max(1, std::stoi(o["--runs"]));
    const QStringList choice{QStringLiteral("--level"),    q(o["--level"]),
                             QStringLiteral("--cipher"),   q(o["--cipher"]),
                             QStringLiteral("--password"), q(o["--password"])};
    const std::string cliStego = dir + "/cli.bmp", windowStego = dir + "/window.bmp";
    const std::string cliText = dir + "/cli.txt", windowText = dir + "/window.txt";

    int slow = compare(
        "run window: hide 10 MB in 200 MB", "  baseline: zef-cli, the same hiding", runs, cliStego,
        [&] {
            runCli(cli, QStringList{QStringLiteral("hide"), QStringLiteral("--container"),
                                    q(o["--container"]), QStringLiteral("--file"), q(o["--file"]),
                                    QStringLiteral("--output"), q(cliStego)} +
                            choice);
        },
        windowStego, [&] { confirmHiding(o); }, [&] { runWindow(windowStego); });
    slow += compare(
        "run window: extract 10 MB from 200 MB", "  baseline: zef-cli, the same extraction", runs,
        cliText,
        [&] {
            runCli(cli, QStringList{QStringLiteral("extract"), QStringLiteral("--stego"),
                                    q(windowStego), QStringLiteral("--output"), q(cliText)} +
                            choice);
        },
        windowText, [&] { chooseExtraction(o, windowStego); }, [&] { runWindow(windowText); });
    if (!sameContents(windowText, o["--file"]))
        throw std::runtime_error("the run window's extraction differs from the hidden file");
    QFile::remove(q(windowText));
    QFile::remove(q(windowStego));

    const std::string cliCoded = dir + "/cli-coded.txt", windowCoded = dir + "/window-coded.txt";
    slow += compare(
        "cipher window: encode 100 MB", "  baseline: zef-cli, the same encoding", runs, cliCoded,
        [&] {
            runCli(cli, QStringList{QStringLiteral("encode"), QStringLiteral("--cipher"),
                                    q(o["--cipher"]), QStringLiteral("--password"),
                                    q(o["--password"]), QStringLiteral("--input"),
                                    q(o["--code-file"]), QStringLiteral("--output"), q(cliCoded)});
        },
        windowCoded, [&] { chooseEnciphering(o, windowCoded); }, runCipherWindow);
    const std::string decoded = dir + "/window-decoded.txt";
    runCli(cli,
           QStringList{QStringLiteral("decode"), QStringLiteral("--cipher"), q(o["--cipher"]),
                       QStringLiteral("--password"), q(o["--password"]), QStringLiteral("--input"),
                       q(windowCoded), QStringLiteral("--output"), q(decoded)});
    if (!sameContents(decoded, o["--code-file"]))
        throw std::runtime_error("the file cipher window's output does not decode to its input");
    QFile::remove(q(decoded));
    QFile::remove(q(windowCoded));
    return slow;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    zefui::TApplication app(argc, argv);
    zefui::Dialogs::setTestMode(true);
    CreateWindows();
    Options options = parse(argc, argv);
    int result = 100;
    zefui::Guard([&] { result = benchmark(options); });
    for (const auto& shown : zefui::Dialogs::takeLog())  // an error the guard caught
        std::fprintf(stderr, "%s\n", qPrintable(shown.text));
    DestroyWindows();
    return result;
}
