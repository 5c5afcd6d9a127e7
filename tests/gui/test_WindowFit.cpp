// Every window on a small screen: each one, shown as the user meets it with its fullest contents,
// stays inside the screen's free area with nothing cut, also at twice the scale. The screen and
// the scale are the program's (`--screen 1366x768 --scale 2` by default), set up before the
// application starts, as a display of that size would be; CTest runs the table on each screen.

#include "shell/About_un.h"
#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "support/GuiFixture.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"
#include "support/Wizard.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "tools/Make_file_un.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// Drives the program to its windows one at a time on an offscreen screen and reports what leaves
// the screen, runs out of its parent or is squeezed. main() stores the wanted size and scale in
// one shared Screen and hands them to Qt through the environment before QApplication exists; the
// first slot checks that they took effect. Each table row carries an index into states(), whose
// entry opens a window and returns it. faults() then measures that window and cut() its visible
// controls. prepare() makes the files with long names and paths that the entries use.
struct Screen {
    int width = 1366, height = 768;
    double scale = 2;
};

// Holds the single copy for the whole run: main() writes it before the application is built, and
// the screen check reads it later.
Screen& asked()
{
    static Screen screen;
    return screen;
}

// Where `control` lies outside what shows it, or is squeezed below the size its text needs; empty
// when it is whole. What a scroll area holds may be larger than its view: it scrolls.
QString cut(QWidget* control)
{
    // A control needs a parent here; faults() passes only descendants of a window, so there is
    // one.
    QWidget* parent = control->parentWidget();
    // The contents of a scroll area are a child of its viewport, and the viewport a child of the
    // area, so the area is the grandparent. Comparing with viewport() keeps other children of the
    // area, such as the holders of its scroll bars, under the ordinary check.
    const bool scrolled =
        parent != nullptr &&
        qobject_cast<QAbstractScrollArea*>(parent->parentWidget()) != nullptr &&
        parent == static_cast<QAbstractScrollArea*>(parent->parentWidget())->viewport();
    // Both rectangles are in the parent's coordinates. A control at x 90, 20 wide, in a parent 100
    // wide ends at 110 and is reported. Only the direct parent is compared; the parent is itself
    // measured in its own turn.
    if (!scrolled && !parent->rect().contains(control->geometry()))
        return u"runs out of its parent %1 (%2 in %3)"_s.arg(
            parent->objectName(),
            u"%1,%2 %3x%4"_s.arg(control->x())
                .arg(control->y())
                .arg(control->width())
                .arg(control->height()),
            u"%1x%2"_s.arg(parent->width()).arg(parent->height()));
    // The least a layout gives the control, as Qt's layouts reckon it: a minimum size set on it,
    // else what its size policy lets it shrink to.
    const QSizePolicy policy = control->sizePolicy();
    // Works out one direction at a time. With nothing set, a hint of 120 and a minimum hint of 80,
    // a Preferred policy gives 80, since it may shrink, and a Fixed one gives 120. A set minimum
    // of 50 gives 50 whatever the hints say.
    const auto least = [](int set, QSizePolicy::Policy how, int hint, int minimumHint) {
        if (set > 0)
            return set;
        // Ignored contains the shrink flag too, so it must be tested before that flag, or the
        // minimum hint would count for it.
        if (how == QSizePolicy::Ignored)
            return 0;
        // Qt gives -1 for a hint a widget does not have. It becomes 0 in the first case; in the
        // second it may stay -1, which no real size falls below.
        return (how & QSizePolicy::ShrinkFlag) != 0 ? std::max(minimumHint, 0)
                                                    : std::max(hint, minimumHint);
    };
    const QSize hint = control->sizeHint(), minimumHint = control->minimumSizeHint();
    const int width = least(control->minimumWidth(), policy.horizontalPolicy(), hint.width(),
                            minimumHint.width());
    const int height = least(control->minimumHeight(), policy.verticalPolicy(), hint.height(),
                             minimumHint.height());
    // Scrolled contents are held to this as well; only the bounds check above is waived for them.
    if (control->width() < width || control->height() < height)
        return u"squeezed to %1x%2 below %3x%4"_s.arg(control->width())
            .arg(control->height())
            .arg(width)
            .arg(height);
    return {};
}

// Gathers the faults instead of stopping at the first, so that one run names them together; an
// empty list means the window fits.
QStringList faults(zefui::TForm* window)
{
    QStringList found;
    // Sizes here are in Qt's scaled units: a 1366x768 screen at scale 2 offers at most 683x384.
    const QRect room = window->screen()->availableGeometry();
    // The frame counts too: geometry() would leave out the title bar and the borders.
    const QRect frame = window->frameGeometry();
    if (!room.contains(frame))
        found << u"the window (%1,%2 %3x%4) is not inside the screen's %5x%6"_s.arg(frame.x())
                     .arg(frame.y())
                     .arg(frame.width())
                     .arg(frame.height())
                     .arg(room.width())
                     .arg(room.height());
    // The search goes down through every level, so nested controls are compared with their own
    // parents.
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // A dialog owned by this window is also among its children, but has its own place on the
        // screen. isVisibleTo() drops hidden controls and the pages of tabs that are not in front,
        // whose geometry may never have been laid out.
        if (control->isWindow() || !control->isVisibleTo(window))
            continue;
        // The class name helps where the object name is empty, as it can be for parts Qt creates
        // inside its own widgets.
        if (const QString why = cut(control); !why.isEmpty())
            found << control->objectName() + u" ("_s +
                         QString::fromLatin1(control->metaObject()->className()) + u"): "_s + why;
    }
    return found;
}

}  // namespace

// The three paths are filled by prepare() and read by the entries of states() through `this`, so
// an entry must not be called before prepare() or after the object is gone.
class TestWindowFit : public WindowTest {
    Q_OBJECT

    QString letter_, cover_, stego_;

    void prepare() override
    {
        copyDataFiles(path());
        acceptFolder(folder());
        // A files folder of some depth, as a user's is.
        fs::path deep = path() / "Документы" / "Переписка" / "2027";
        // Makes the missing levels in one call; the files written below need the folder to exist.
        fs::create_directories(deep);
        // Gives the options window a long path to show.
        fmOpt->edtDir->setText(qs(deep));
        letter_ = qs(deep / "Письмо о встрече в пятницу.txt");
        writeText(letter_.toStdString(), "Встреча в пятницу.\n");
        cover_ = qs(deep / "Фотография с дачи, лето.bmp");
        // Serves twice: as the cover in the hiding steps and, opened directly, as the picture
        // without the marker.
        writeBytes(cover_.toStdString(), makeBmp(200, 150));
        stego_ = qs(deep / "Фотография со спрятанным.bmp");
        makeStegoFile(stego_.toStdString(), {}, path());
        takeShown();
    }

    // Brings the program to the cipher step with item 4 chosen and both password fields filled.
    // Four entries of states() start from here, some going further with btnForw or btnHlp.
    static void protectedCipherStep(const QString& letter, const QString& cover)
    {
        passFirstStep(letter, cover, 1);
        pickItem(fmCode, "cmbxCode", 4);
        typeInto(fmCode, "lbledtPass", u"short"_s);
        typeInto(fmCode, "lbledtRepeat", u"short"_s);
    }

    // The windows in their fullest states: every optional line shown, long paths, long texts.
    std::vector<std::pair<const char*, std::function<zefui::TForm*()>>> states()
    {
        // Building the table opens nothing: an entry acts only when called, and reads the global
        // window pointers at that moment. everyWindowFits_data() can therefore build it just for
        // the names.
        return {
            {"program folder",
             [] {
                 // This window is shown directly, with the main one hidden, not through a menu
                 // command.
                 fmMain->hide();
                 fmChosCat->Show();
                 return static_cast<zefui::TForm*>(fmChosCat);
             }},
            {"main window, a stego file",
             [this] {
                 // The name is set first because the command on the next line asks for the file.
                 zefui::Dialogs::setNextFileName(stego_);
                 choose(fmMain, "N3");
                 return static_cast<zefui::TForm*>(fmMain);
             }},
            {"main window, a picture without the marker",
             [this] {
                 zefui::Dialogs::setNextFileName(cover_);
                 choose(fmMain, "N3");
                 return static_cast<zefui::TForm*>(fmMain);
             }},
            {"options, each tab",
             [] {
                 choose(fmMain, "N12");
                 // Only tab 1 is prepared here; everyWindowFits() goes on to tabs 0 and 2 itself.
                 fmOpt->tbOpt->setCurrentIndex(1);
                 pickItem(fmOpt, "cmbxAlg", 4);
                 return static_cast<zefui::TForm*>(fmOpt);
             }},
            {"hiding, the first step",
             [this] {
                 passFirstStep(letter_, cover_, 1);
                 // Going on and then back leaves the first step on show with both files already
                 // entered.
                 click(fmCode, "btnBack");
                 return static_cast<zefui::TForm*>(fmMakeStego);
             }},
            {"hiding, the cipher step with «Надёжный»",
             [this] {
                 protectedCipherStep(letter_, cover_);
                 return static_cast<zefui::TForm*>(fmCode);
             }},
            {"hiding, the confirmation",
             [this] {
                 protectedCipherStep(letter_, cover_);
                 click(fmCode, "btnForw");
                 return static_cast<zefui::TForm*>(fmConfirm_CF);
             }},
            {"hiding, the run window",
             [this] {
                 protectedCipherStep(letter_, cover_);
                 click(fmCode, "btnForw");
                 click(fmConfirm_CF, "btnYes");
                 return static_cast<zefui::TForm*>(fmStego);
             }},
            {"extraction dialog",
             [this] {
                 zefui::Dialogs::setNextFileName(stego_);
                 // The stego file is opened in the main window first, and the extraction command
                 // is then given for it.
                 choose(fmMain, "N3");
                 choose(fmMain, "N16");
                 return static_cast<zefui::TForm*>(fmOpenStego);
             }},
            {"file cipher window, sealing with «Надёжный»",
             [this] {
                 choose(fmMain, "N11");
                 zefui::Dialogs::setNextFileName(letter_);
                 click(fmCodeFile, "btnOpen");
                 pickItem(fmCodeFile, "cmbxCode", 4);
                 typeInto(fmCodeFile, "lbledtPass", u"short"_s);
                 return static_cast<zefui::TForm*>(fmCodeFile);
             }},
            {"text editor",
             [] {
                 choose(fmMain, "N9");
                 return static_cast<zefui::TForm*>(fmMakeFile);
             }},
            {"reference (F1)",
             [] {
                 choose(fmMain, "N10");
                 return static_cast<zefui::TForm*>(fmShowFile);
             }},
            {"help of the cipher step",
             [this] {
                 protectedCipherStep(letter_, cover_);
                 click(fmCode, "btnHlp");
                 return static_cast<zefui::TForm*>(fmInf);
             }},
            {"picture viewer",
             [this] {
                 passFirstStep(letter_, cover_, 0);
                 // The viewer is opened from the first step, so the path leads forward once and
                 // back before btnShow.
                 click(fmCode, "btnBack");
                 click(fmMakeStego, "btnShow");
                 return static_cast<zefui::TForm*>(fmShow);
             }},
            {"about box",
             [] {
                 choose(fmMain, "N19");
                 return static_cast<zefui::TForm*>(AboutBox);
             }},
            {"folder picker",
             [] {
                 choose(fmMain, "N12");
                 fmOpt->tbOpt->setCurrentIndex(2);
                 click(fmOpt, "btnDir");
                 return static_cast<zefui::TForm*>(fmDir);
             }},
        };
    }

private Q_SLOTS:
    // The screen is the one asked for: a run on another would pass for nothing.
    void theScreenIsTheOneAskedFor()
    {
        // Qt Test runs slots in the order they are declared, so this comes before the table. The
        // size is compared in scaled units: at scale 1.5, 1366x768 should read 911x512.
        const QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), asked().scale);
        QCOMPARE(screen->geometry().size(), QSize(qRound(asked().width / asked().scale),
                                                  qRound(asked().height / asked().scale)));
    }

    void everyWindowFits_data()
    {
        // A row carries only the position in states(). That works because the table comes out in
        // the same order at each call, here and in the test itself.
        QTest::addColumn<int>("state");
        const auto all = states();
        for (std::size_t i = 0; i < all.size(); ++i)
            QTest::newRow(all[i].first) << static_cast<int>(i);
    }

    void everyWindowFits()
    {
        QFETCH(int, state);
        // Builds the table anew and calls the one entry, which drives the program and returns one
        // of its own windows; nothing here deletes it.
        zefui::TForm* window = states()[static_cast<std::size_t>(state)].second();
        // isVisibleTo() judges controls as if the window were shown, so without this check a
        // window that never opened could pass.
        QVERIFY(window->isVisible());
        // Layout requests wait in the event queue; measured before they run, the controls could
        // still have their old sizes.
        QApplication::processEvents();
        QStringList found = faults(window);
        // The options window changes with its tab: each one must fit.
        if (window == fmOpt)
            for (int tab : {0, 2}) {
                // The page just brought to the front needs its own round of events before it is
                // measured.
                fmOpt->tbOpt->setCurrentIndex(tab);
                QApplication::processEvents();
                for (const QString& fault : faults(window))
                    found << u"tab %1: "_s.arg(tab) + fault;
            }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        takeShown();
    }
};

// The screen the windows are tried on, before the application takes its platform.
int main(int argc, char** argv)
{
    // Keeps the program name and whatever Qt Test should see. The two options of this program are
    // taken out, since Qt Test refuses options it does not know.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option without a value after it falls through to Qt Test. \"1920x1080\" sets both
        // numbers; text that does not start with a number leaves the defaults.
        if (arg == "--screen" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &asked().width, &asked().height);
        else if (arg == "--scale" && i + 1 < argc)
            asked().scale = std::atof(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    // The size is part of the name, so runs for different screens do not overwrite each other's
    // file. Runs that differ only in scale write the same contents.
    const fs::path config =
        fs::temp_directory_path() / ("zef-screen-" + std::to_string(asked().width) + "x" +
                                     std::to_string(asked().height) + ".json");
    // The temporary stream closes at the end of this statement, so the file is complete before Qt
    // reads it. The ratio stays 1 because QT_SCALE_FACTOR alone brings the scale; given in both
    // places it would be applied twice.
    std::ofstream(config) << "{\"windowFrameMargins\": true, \"screens\": [{\"name\": \"screen\", "
                             "\"x\": 0, \"y\": 0, \"width\": "
                          << asked().width << ", \"height\": " << asked().height
                          << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    // The QApplication constructor loads the platform and reads the scale, so both variables must
    // be set before it.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
    qputenv("QT_SCALE_FACTOR", QByteArray::number(asked().scale));
    // QApplication keeps a reference to the count and may remove arguments it recognises, so
    // `count` and `rest` must outlive it.
    int count = static_cast<int>(rest.size());
    QApplication app(count, rest.data());
    TestWindowFit test;
    // The result is the number of failed tests, so the process ends with 0 only when they pass.
    return QTest::qExec(&test, count, rest.data());
}

#include "test_WindowFit.moc"
