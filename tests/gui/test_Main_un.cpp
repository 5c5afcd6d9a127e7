// The main window: opening, rejecting and closing stego files, the status bar, the menu's keys and
// the end of the program.

#include "shell/About_un.h"
#include "shell/Begin_un.h"
#include "shell/File_Show_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/Stego_un.h"
#include "support/BmpMaker.h"
#include "support/GuiFixture.h"
#include "support/JpegMaker.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"
#include "toolkit/DataFiles.h"
#include "toolkit/ElidedLabel.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "tools/Make_file_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Open_stego_un.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// What the main window shows of a stego file.
struct Shown {
    // shown() fills the list in this order and the expected values are written in it too, so a new
    // field has to be added in the same place everywhere.
    QStringList edits;  // edtSt, edtFile, edtFSize, edtPass, edtAlg_c, edtAlg_s
    // Sampled from edtSt and edtPass, which stand for the whole group of header fields.
    bool editsEnabled;
    // The full path of the open stego file, or "Не выбран" when there is none.
    QString panel1;
    bool closeEnabled;    // N4
    bool extractEnabled;  // N16
    bool operator==(const Shown&) const = default;
};

// The stego object's part that an extraction uses.
struct StegoState {
    std::string path, name, pass, hiddenName;
    // The codes as they stand in the header, such as 'm' and 'c', not the words the window shows
    // for them.
    char level, alg;
    std::int64_t size;
    bool operator==(const StegoState&) const = default;
};

// Printed when a comparison fails.
char* toString(const Shown& s)
{
    // QTest::toString returns a heap copy that QCOMPARE deletes after printing. QCOMPARE finds
    // this overload by argument-dependent lookup, so it has to stay in the same namespace as
    // Shown.
    return QTest::toString(s.edits.join(QStringLiteral(" | ")) + QStringLiteral("; enabled ") +
                           QString::number(s.editsEnabled) + QStringLiteral("; panel ") + s.panel1 +
                           QStringLiteral("; N4 ") + QString::number(s.closeEnabled) +
                           QStringLiteral("; N16 ") + QString::number(s.extractEnabled));
}

char* toString(const StegoState& s)
{
    // The sum runs from the left, so level and alg are each appended to a std::string as a
    // character: 'm' and 'c' print as "mc". Written as level + alg on their own they would add up
    // to a number.
    return QTest::toString(QString::fromStdString(s.path + " | " + s.name + " | " + s.pass + " | " +
                                                  s.hiddenName + " | " + s.level + s.alg + " | " +
                                                  std::to_string(s.size)));
}

Shown shown()
{
    // The braces fill Shown by position, so this order must follow the order of its members.
    // editsEnabled is true when both sampled edits are enabled; one disabled edit makes it false.
    return {{fmMain->edtSt->text(), fmMain->edtFile->text(), fmMain->edtFSize->text(),
             fmMain->edtPass->text(), fmMain->edtAlg_c->text(), fmMain->edtAlg_s->text()},
            fmMain->edtSt->isEnabled() && fmMain->edtPass->isEnabled(),
            fmMain->Panels[1]->text(),
            fmMain->N4->isEnabled(),
            fmMain->N16->isEnabled()};
}

StegoState stegoState()
{
    return {StegoObj->StegoFile.Path, StegoObj->StegoFile.Name, std::string(StegoObj->Pass.view()),
            StegoObj->Hidden.Name,    StegoObj->Level,          StegoObj->Alg,
            StegoObj->Hidden.Size};
}

// The name a screen reader announces for a control.
QString announced(QWidget* control)
{
    // The interface belongs to QAccessible and is not deleted here. A control without one gives an
    // empty string, which fails the comparisons instead of crashing the test.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// The state at the start, after N4 and after a refused drop. Tests compare with the whole of it,
// so a single field left over from an earlier file is noticed.
const Shown nothingOpen{
    {u""_s, u""_s, u""_s, u""_s, u""_s, u""_s}, false, QStringLiteral("Не выбран"), false, false};

// Data rows name their window by text, and the pointer is looked up only when the row runs. An
// unknown name gives nullptr, which the calling slot checks before using it.
zefui::TForm* windowNamed(const QString& name)
{
    if (name == QLatin1String("fmOpt"))
        return fmOpt;
    if (name == QLatin1String("fmShowFile"))
        return fmShowFile;
    if (name == QLatin1String("AboutBox"))
        return AboutBox;
    if (name == QLatin1String("fmMakeFile"))
        return fmMakeFile;
    if (name == QLatin1String("fmCodeFile"))
        return fmCodeFile;
    if (name == QLatin1String("fmMakeStego"))
        return fmMakeStego;
    if (name == QLatin1String("fmOpenStego"))
        return fmOpenStego;
    return nullptr;
}

}  // namespace

class TestMainWindow : public WindowTest {
    Q_OBJECT

    QString stegoFile(const char* name, const StegoSample& sample = {})
    {
        // With no sample given, the file has no password, cipher 'n', level 'e' and the hidden
        // name "secret.txt"; several slots rely on these defaults.
        makeStegoFile(file(name).toStdString(), sample, path());
        return file(name);
    }

    void open(const QString& path)
    {
        // The answer has to be set before the trigger, because the file dialog asks for it while
        // the action runs.
        zefui::Dialogs::setNextFileName(path);
        fmMain->N3->trigger();  // through the guard, as from the menu
    }

    // Drops `url` on the main window as a file manager does; true when the window took it.
    bool drop(const QUrl& url)
    {
        // The events only point to the mime data. It may live on the stack because sendEvent
        // returns after the window has handled the event.
        QMimeData data;
        data.setUrls({url});
        const QPoint centre = fmMain->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fmMain, &enter);
        // Qt delivers a drop only where the drag was accepted on entering, so a refused enter
        // event ends the attempt here.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fmMain, &dropped);
        return dropped.isAccepted();
    }

    void showMainWindow()
    {
        // Accepting the folder is what shows the main window. The wait matters for the key tests,
        // since focus and shortcuts need an active window, and the log is emptied last so that
        // start-up leaves nothing in it.
        acceptFolder(dataDir());
        QVERIFY(QTest::qWaitForWindowActive(fmMain));
        takeShown();
    }

private Q_SLOTS:
    void startsWithNoStegoFileAndTheClockCaption()
    {
        showMainWindow();
        QCOMPARE(shown(), nothingOpen);
        // The caption with its trailing space stands alone until the first tick adds the time.
        QCOMPARE(fmMain->Panels[3]->text(), QStringLiteral("Время "));
        QVERIFY(StegoObj != nullptr);
        QVERIFY(CodeObj != nullptr);
        QVERIFY(fmMain->N14->isChecked());
        // The clock starts at the first tick, a second later; a screen reader hears the time.
        QTRY_VERIFY_WITH_TIMEOUT(fmMain->Panels[3]->text() != QStringLiteral("Время "), 2500);
        // The accessible name is a fixed prefix followed by the panel's text, so it has to change
        // along with the clock.
        QCOMPARE(announced(fmMain->Panels[3]), u"Часы: "_s + fmMain->Panels[3]->text());
        QCOMPARE(announced(fmMain->Panels[1]), u"Открытый стегофайл: Не выбран"_s);
    }

    // A path longer than the screen is wide neither widens nor moves the window: its panel shows
    // it shortened in the middle, the tool tip and screen readers get all of it.
    void aLongPathDoesNotWidenTheWindow()
    {
        showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(fmMain));
        // The geometry is taken before the file is opened and must be the same afterwards, in
        // position as well as in size.
        const QRect before = fmMain->frameGeometry();
        // Four nested folders of 120 characters make 4 * 121 = 484 with their separators, and
        // "/stego.bmp" adds 10, so together with the temporary folder the path passes 500. Each
        // single name stays below the usual limit of 255 bytes.
        std::filesystem::path folder = path();
        for (char c : {'a', 'b', 'c', 'd'})
            folder /= std::string(120, c);
        std::filesystem::create_directories(folder);
        makeStegoFile((folder / "stego.bmp").string(), {}, path());
        const QString path = qs(folder / "stego.bmp");
        QVERIFY(path.size() > 500);

        open(path);

        QCOMPARE(fmMain->edtSt->text(), u"stego.bmp"_s);
        // A layout change is carried out by a posted event. Without this call the geometry would
        // be compared before the window had any chance to grow.
        QApplication::processEvents();
        QCOMPARE(fmMain->frameGeometry(), before);
        QVERIFY(fmMain->frameGeometry().width() <= fmMain->screen()->availableGeometry().width());
        auto* panel = qobject_cast<ElidedLabel*>(fmMain->Panels[1]);
        QVERIFY(panel != nullptr);
        const QString shortened = panel->ShownText();
        QVERIFY2(shortened.size() < 100 && shortened.contains(u'…'), qPrintable(shortened));
        // section() splits at the ellipsis: the part before it must begin the real path and the
        // part after it must end it. So the panel drops only the middle, and the file name stays
        // readable.
        QVERIFY(path.startsWith(shortened.section(u'…', 0, 0)));
        QVERIFY(path.endsWith(shortened.section(u'…', 1)));
        QVERIFY(shortened.endsWith(u"stego.bmp"_s));
        // text() keeps the full path; the shortening concerns only what is painted, which
        // ShownText() returns.
        QCOMPARE(panel->text(), path);
        QCOMPARE(panel->toolTip(), path);
        QCOMPARE(panel->accessibleDescription(), path);
        QCOMPARE(announced(panel), u"Открытый стегофайл: "_s + path);
    }

    void opensAStegoFile_data()
    {
        QTest::addColumn<QString>("hiddenName");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<char>("alg");
        QTest::addColumn<char>("level");
        QTest::addColumn<QStringList>("expected");  // edtFile, edtPass, edtAlg_c, edtAlg_s

        QTest::newRow("Caesar, medium")
            << u"notes.txt"_s << u"abc"_s << 'c' << 'm'
            << QStringList{u"notes.txt"_s, u"***"_s, u"Цезарь"_s, u"Средне"_s};
        // An empty password gives an empty field, not a fixed run of asterisks.
        QTest::newRow("no password, easy")
            << u"a.txt"_s << u""_s << 'n' << 'e'
            << QStringList{u"a.txt"_s, u""_s, u"*Пустой*"_s, u"Легко"_s};
        // The asterisks count characters, not bytes: "пароль1234" has 10 characters but 6 * 2 + 4
        // = 16 bytes in UTF-8.
        QTest::newRow("ten Cyrillic characters, hard")
            << u"письмо.txt"_s << u"пароль1234"_s << 'v' << 'h'
            << QStringList{u"письмо.txt"_s, u"**********"_s, u"Виженер"_s, u"Сложно"_s};
        // "a-very-long-name-of-the-" is exactly 24 characters. The original ".doc" is lost with
        // the cut and the window shows ".txt" instead.
        QTest::newRow("wave; other extension; long name cut to 24")
            << u"a-very-long-name-of-the-hidden-file.doc"_s << u"x"_s << 'w' << 'e'
            << QStringList{u"a-very-long-name-of-the-.txt"_s, u"*"_s, u"Волновой"_s, u"Легко"_s};
    }

    void opensAStegoFile()
    {
        QFETCH(QString, hiddenName);
        QFETCH(QString, pass);
        QFETCH(char, alg);
        QFETCH(char, level);
        QFETCH(QStringList, expected);
        showMainWindow();
        StegoSample sample;
        sample.hiddenName = hiddenName.toStdString();
        sample.pass = pass.toStdString();
        sample.alg = alg;
        sample.level = level;
        sample.text = "eleven byte";
        const QString path = stegoFile("picture.bmp", sample);

        open(path);

        const QStringList dialog = takeShown();
        QCOMPARE(
            dialog,
            QStringList{QStringLiteral("OpenFile: ") + fmOpt->edtDir->text() +
                        QStringLiteral(
                            " | Картинки и звук (*.bmp *.png *.jpg *.jpeg *.wav);;Все файлы (*)")});
        const Shown expectedShown{{QStringLiteral("picture.bmp"), expected[0], QStringLiteral("11"),
                                   expected[1], expected[2], expected[3]},
                                  true,
                                  path,
                                  true,
                                  true};
        QCOMPARE(shown(), expectedShown);
        QCOMPARE(QString::fromStdString(StegoObj->StegoFile.Path), path);
        QCOMPARE(StegoObj->Pass, pass.toStdString());
        QVERIFY(fmMain->Enabled());
    }

    // A file named on the command line or dropped on the window opens as if chosen with
    // "&Открыть стегофайл": a stego file shows its header, a picture without the marker gets
    // the dialog's refusal and leaves the window as it was.
    void aFileFromOutsideOpensAsTheDialogOpensIt_data()
    {
        QTest::addColumn<QString>("how");  // "start" (zef FILE) or "drop"
        QTest::addColumn<bool>("stego");
        QTest::newRow("named at start, stego") << u"start"_s << true;
        QTest::newRow("named at start, plain picture") << u"start"_s << false;
        QTest::newRow("dropped, stego") << u"drop"_s << true;
        QTest::newRow("dropped, plain picture") << u"drop"_s << false;
    }

    void aFileFromOutsideOpensAsTheDialogOpensIt()
    {
        QFETCH(QString, how);
        QFETCH(bool, stego);
        StegoSample sample;
        sample.hiddenName = "notes.txt";
        sample.pass = "abc";
        sample.alg = 'c';
        sample.level = 'm';
        QString path = file("plain.bmp");
        if (stego)
            path = stegoFile("picture.bmp", sample);
        else
            writeBytes(path.toStdString(), makeBmp(16, 16));

        if (how == u"start"_s) {
            fmMain->OpenWhenShown(path);
            acceptFolder(dataDir());
        } else {
            showMainWindow();
            QVERIFY(drop(QUrl::fromLocalFile(path)));
        }

        if (stego) {
            QVERIFY(takeShown().isEmpty());
            const Shown expected{
                {u"picture.bmp"_s, u"notes.txt"_s, u"11"_s, u"***"_s, u"Цезарь"_s, u"Средне"_s},
                true,
                path,
                true,
                true};
            QCOMPARE(shown(), expected);
        } else {
            // No file of the open format: no message, a line points to the protected one.
            QVERIFY(takeShown().isEmpty());
            QVERIFY(fmMain->lblProtected->isVisible());
            QVERIFY(fmMain->N20->isEnabled());
            QVERIFY(!fmMain->N16->isEnabled());
        }
        QVERIFY(fmMain->isVisible());
    }

    // Only a file on this machine can be opened; anything else is not even taken.
    void aDropOfNoLocalFileIsRefused()
    {
        showMainWindow();
        // drop() already returns false at the enter event here, so no drop event is sent.
        QVERIFY(!drop(QUrl(u"https://example.org/picture.bmp"_s)));
        QVERIFY(takeShown().isEmpty());
        QCOMPARE(shown(), nothingOpen);
    }

    // The menu offers the last eight stego files, the latest first; choosing one opens it.
    void theRecentFilesMenuOpensTheLastEight()
    {
        showMainWindow();
        QStringList paths;
        // Nine files are opened for a menu of eight. prepend keeps the latest first, so paths runs
        // from s9 down to s1.
        for (int i = 1; i <= 9; ++i) {
            const QByteArray name = QByteArray("s") + QByteArray::number(i) + ".bmp";
            paths.prepend(stegoFile(name.constData()));
            open(paths.front());
        }
        // paths[3] is s6. After the move the order is s6, s9, s8, s7, s5, s4, s3, s2, s1, and s1
        // is the one the menu no longer offers.
        open(paths[3]);  // an older one again comes first, without a second entry
        paths.move(3, 0);
        takeShown();

        const QList<QAction*> items = fmMain->mnRecent->actions();
        QCOMPARE(items.size(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(items[i]->objectName(), u"Recent"_s + QString::number(i + 1));
            // Only the end is compared, because the item's text has a prefix before the path.
            QVERIFY2(items[i]->text().endsWith(paths[i]), qPrintable(items[i]->text()));
        }

        // The sixth item is s4. From here on the menu is read afresh, since opening the file moves
        // its entry to the top.
        items[5]->trigger();
        QCOMPARE(fmMain->Panels[1]->text(), paths[5]);
        QCOMPARE(fmMain->edtSt->text(), QFileInfo(paths[5]).fileName());
        // section from field 1 drops the text up to the first space and keeps the rest, even if
        // the path has spaces of its own.
        QCOMPARE(fmMain->mnRecent->actions().first()->text().section(u' ', 1), paths[5]);
    }

    // A picture or sound without the marker may hold a protected file: a line under the header,
    // whole and wrapped inside the window, names its kind and the command that takes such a file
    // out; closing it takes the line away.
    void aFileWithoutTheMarkerSaysHowToTakeOutAProtectedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");
        const auto bytes = [](const Bytes& made) {
            return QByteArray(reinterpret_cast<const char*>(made.data()),
                              static_cast<qsizetype>(made.size()));
        };
        QTest::newRow("BMP") << bytes(makeBmp(16, 16)) << u"картинка BMP"_s;
        const PngKind rgb{.width = 16, .height = 16};
        QTest::newRow("PNG") << bytes(makePngWithChunks(rgb, pngSamples(rgb))) << u"картинка PNG"_s;
        QTest::newRow("WAV") << bytes(makeWav({.frames = 400}, randomBytes(400 * 4, 5)))
                             << u"звук WAV"_s;
        QTest::newRow("JPEG") << bytes(makeJpeg({})) << u"картинка JPEG"_s;
    }

    void aFileWithoutTheMarkerSaysHowToTakeOutAProtectedFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        showMainWindow();
        const int width = fmMain->width();
        const QString picture = file("без метки");
        writeBytes(picture.toStdString(), Bytes(content.begin(), content.end()));
        open(picture);
        QApplication::processEvents();

        QLabel* line = fmMain->lblProtected;
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), u"«без метки» — это "_s + kind +
                                   u" без метки стегофайла. В таком файле может быть спрятан "
                                   u"защищённый файл: чтобы извлечь его, выберите «Действия» → "
                                   u"«Извлечь защищённый файл…» (Ctrl+Shift+Del) и введите "
                                   u"пароль, с которым он был спрятан."_s);
        QCOMPARE(announced(line), line->text());
        // Whole: wrapped within the window's width, tall enough for every line of it.
        QVERIFY(line->wordWrap());
        QVERIFY(fmMain->rect().contains(line->geometry()));
        QVERIFY(line->height() >= line->heightForWidth(line->width()));
        QCOMPARE(fmMain->width(), width);

        choose(fmMain, "N4");
        QVERIFY(!line->isVisible());
    }

    // Such a picture looks like any other to someone without the password: the settings file
    // never names it, and drops a name it held from when the same path was a stego file.
    void aFileWithoutTheMarkerIsNeverRecorded_data()
    {
        QTest::addColumn<bool>("jpeg");
        QTest::newRow("BMP") << false;
        QTest::newRow("JPEG") << true;
    }

    void aFileWithoutTheMarkerIsNeverRecorded()
    {
        QFETCH(bool, jpeg);
        showMainWindow();
        fs::create_directories(path() / "elsewhere");
        const QString elsewhere = qs(path() / "elsewhere" / "s.bmp");
        makeStegoFile(elsewhere.toStdString(), {}, path());
        open(elsewhere);
        const QVariant lastFolder = zefui::Remembered(zefui::Setting::LastFolder);
        const QString picture = stegoFile("picture.bmp");
        open(picture);
        QCOMPARE(zefui::RecentFiles(), (QStringList{picture, elsewhere}));
        fmMain->N4->trigger();

        // The same name, no marker now.
        writeBytes(picture.toStdString(), jpeg ? makeJpeg({}) : makeBmp(16, 16));
        open(picture);
        QVERIFY(fmMain->lblProtected->isVisible());
        QCOMPARE(zefui::RecentFiles(), QStringList{elsewhere});
        QCOMPARE(fmMain->mnRecent->actions().size(), 1);
        // The last folder is still the one before the stego file in this folder was opened.
        open(elsewhere);
        QCOMPARE(zefui::Remembered(zefui::Setting::LastFolder), lastFolder);
    }

    // A recent file that has gone meanwhile is reported as "&Открыть стегофайл" reports it.
    void aRecentFileThatIsGoneGivesTheErrorBox()
    {
        showMainWindow();
        const QString path = stegoFile("gone.bmp");
        open(path);
        // The file is closed first, so that the window is empty and a failed opening has to leave
        // it empty.
        fmMain->N4->trigger();
        std::filesystem::remove(path.toStdString());
        takeShown();
        fmMain->mnRecent->actions().first()->trigger();
        const QStringList log = takeShown();
        // One entry means one error box and no file dialog, since a recent file is opened without
        // asking for a name.
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].startsWith(u"Error: "_s) && log[0].contains(u"gone.bmp"_s),
                 qPrintable(log.join(u'\n')));
        QCOMPARE(shown(), nothingOpen);
    }

    void theOpenDialogStartsInTheFilesFolderOfTheMomentOfActivation()
    {
        showMainWindow();
        fmOpt->edtDir->setText(folder());
        fmShowFile->Show();  // away and back: the main window is activated anew
        fmMain->SetFocus();
        zefui::Dialogs::setNextFileName(QString());  // the user cancels
        choose(fmMain, "N3");
        QCOMPARE(
            takeShown(),
            QStringList{QStringLiteral("OpenFile: ") + folder() +
                        QStringLiteral(
                            " | Картинки и звук (*.bmp *.png *.jpg *.jpeg *.wav);;Все файлы (*)")});
        QCOMPARE(shown(), nothingOpen);
    }

    // The first file has a password, the wave cipher and the hard level, the second has none of
    // these. Any field not rewritten by the second opening would show up in the comparison.
    void aSecondStegoFileReplacesTheFirst()
    {
        showMainWindow();
        StegoSample first;
        first.pass = "longer";
        first.alg = 'w';
        first.level = 'h';
        open(stegoFile("first.bmp", first));
        StegoSample second;
        second.hiddenName = "b.txt";
        second.text = "xy";
        const QString path = stegoFile("second.bmp", second);
        open(path);
        const Shown expected{
            {u"second.bmp"_s, u"b.txt"_s, u"2"_s, u""_s, u"*Пустой*"_s, u"Легко"_s},
            true,
            path,
            true,
            true};
        QCOMPARE(shown(), expected);
    }

    // A code outside the table says so; nothing of the stego file shown before stays.
    void codesOutsideTheTableAreShownAsUnknown_data()
    {
        QTest::addColumn<char>("alg");
        QTest::addColumn<char>("level");
        QTest::addColumn<QString>("cipherShown");
        QTest::addColumn<QString>("levelShown");
        // The number is the character's code: 'x' is 120 and 'q' is 113. The field with a known
        // code must still show its usual word.
        QTest::newRow("level") << 'c' << 'x' << u"Цезарь"_s << u"неизвестен (код 120)"_s;
        QTest::newRow("cipher") << 'q' << 'm' << u"неизвестен (код 113)"_s << u"Средне"_s;
        // The byte 0xE9 must be shown as 233; read as a signed char it would come out as -23.
        // Codes are case-sensitive too: 'E' is unknown although 'e' is the easy level.
        QTest::newRow("both, beyond ASCII")
            << '\xE9' << 'E' << u"неизвестен (код 233)"_s << u"неизвестен (код 69)"_s;
    }

    void codesOutsideTheTableAreShownAsUnknown()
    {
        QFETCH(char, alg);
        QFETCH(char, level);
        QFETCH(QString, cipherShown);
        QFETCH(QString, levelShown);
        showMainWindow();
        StegoSample known;
        known.alg = 'w';
        known.level = 'h';
        // A file with known codes is opened first, so that a field left untouched by the odd file
        // would still show "Волновой" or "Сложно" and fail.
        open(stegoFile("known.bmp", known));
        StegoSample odd;
        odd.alg = alg;
        odd.level = level;
        odd.pass = "k";
        open(stegoFile("odd.bmp", odd));
        QCOMPARE(fmMain->edtAlg_c->text(), cipherShown);
        QCOMPARE(fmMain->edtAlg_s->text(), levelShown);
        QCOMPARE(fmMain->edtSt->text(), QStringLiteral("odd.bmp"));
    }

    // A refused picture leaves the window and the stego object on the stego file shown before,
    // so that "Извлечь файл" still works on that one.
    void aRefusedPictureChangesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        // Each entry is compared as a beginning, so "Error" matches an error box with any text
        // after it.
        QTest::addColumn<QStringList>("messages");  // what the user hears and sees
        // A picture without the marker is no refusal: it may hold a protected file.
        QTest::newRow("no picture at all")
            << u"text"_s << QStringList{u"Beep"_s, u"Information: Это не стего-файл"_s};
        QTest::newRow("damaged header") << u"damaged"_s << QStringList{u"Error"_s};
        QTest::newRow("header cut off") << u"cut"_s << QStringList{u"Error"_s};
        QTest::newRow("shorter than the marker") << u"tiny"_s << QStringList{u"Error"_s};
        QTest::newRow("vanished file") << u"missing"_s << QStringList{u"Error"_s};
    }

    void aRefusedPictureChangesNothing()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, messages);
        showMainWindow();
        StegoSample sample;
        sample.pass = "secret";
        sample.alg = 'v';
        sample.level = 'm';
        const QString good = stegoFile("good.bmp", sample);
        open(good);
        takeShown();
        // Both snapshots are taken with the good file open. The window and the stego object are
        // separate, and a refusal that changed just one of them would leave them on different
        // files.
        const Shown before = shown();
        const StegoState stegoBefore = stegoState();

        const QString bad = file("bad.bmp");
        const std::string badPath = bad.toStdString();
        if (kind == QLatin1String("text")) {
            writeText(badPath, "a note, not a picture");
        } else if (kind == QLatin1String("damaged")) {
            Bytes bytes = readBytes(good.toStdString());
            // Setting the lowest bit of the bytes between the two offsets spoils the header and
            // leaves the bytes before it as they were, so the failure comes while the header is
            // read.
            for (std::size_t i = stego::HeaderOffset; i < stego::DataOffset; ++i)
                bytes[i] |= 1;  // every header character becomes 0xFF: no length is a number
            writeBytes(badPath, bytes);
        } else if (kind == QLatin1String("cut")) {
            Bytes bytes = readBytes(good.toStdString());
            // Keeps what lies before the header and its first 20 bytes, so reading the header runs
            // out of file.
            bytes.resize(stego::HeaderOffset + 20);
            writeBytes(badPath, bytes);
        } else if (kind == QLatin1String("tiny")) {
            // Only four bytes: it begins like a BMP file but ends before the place of the marker.
            writeBytes(badPath, Bytes{'B', 'M', 0, 0});
        }
        // A missing file cannot be read back, so that row gets an empty value here and skips the
        // comparison at the end.
        const Bytes badBytes = kind == QLatin1String("missing") ? Bytes{} : readBytes(badPath);

        open(bad);

        QStringList seen = takeShown();
        // One entry is the file dialog itself, the others are the messages of the row. The exact
        // count also guards the indexing in the loop below.
        QCOMPARE(seen.size(), messages.size() + 1);
        QVERIFY(seen.takeFirst().startsWith(QStringLiteral("OpenFile")));
        for (qsizetype i = 0; i < messages.size(); ++i) {
            QVERIFY2(seen[i].startsWith(messages[i]), qPrintable(seen[i]));
            // An error names the file, so the user knows which one failed.
            if (messages[i] == QLatin1String("Error"))
                QVERIFY2(seen[i].contains(bad), qPrintable(seen[i]));
        }
        // Window, stego object and the refused file's own bytes must all be as before; opening
        // only reads.
        QCOMPARE(shown(), before);
        QCOMPARE(stegoState(), stegoBefore);
        if (kind != QLatin1String("missing"))
            QCOMPARE(readBytes(badPath), badBytes);

        // The practical consequence: the extraction dialog still opens on the good file.
        choose(fmMain, "N16");
        QCOMPARE(fmOpenStego->edtStego->text(), good);
    }

    void closingTheStegoFileEmptiesTheWindowButKeepsTheStegoObject()
    {
        showMainWindow();
        const QString path = stegoFile("kept.bmp");
        open(path);
        const StegoState stegoBefore = stegoState();
        choose(fmMain, "N4");
        // N4 clears the display and disables itself and N16, while the stego object keeps the data
        // of the last file. Code that asks whether a file is open must therefore not judge by the
        // object.
        QCOMPARE(shown(), nothingOpen);
        QVERIFY(fmMain->N3->isEnabled());
        QCOMPARE(stegoState(), stegoBefore);
    }

    void extractOpensTheDialogOnTheShownFile()
    {
        showMainWindow();
        const QString path = stegoFile("shown.bmp");
        open(path);
        choose(fmMain, "N16");
        // Mode tells which job was started from the menu: "open" for the extraction, "make" for
        // the hiding wizard.
        QCOMPARE(fmMain->Mode, QStringLiteral("open"));
        QVERIFY(fmOpenStego->isVisible());
        QCOMPARE(fmOpenStego->edtStego->text(), path);
        // The extraction dialog leaves the main window enabled, unlike the hiding wizard.
        QVERIFY(fmMain->Enabled());
    }

    void theStatusBarHidesAndComesBackWithTheHeight()
    {
        showMainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(fmMain));
        // Both heights are measured while the bar is visible. The window must then shrink by
        // exactly the bar's height and come back to the first value, with no drift from hiding and
        // showing it.
        const int full = fmMain->height();
        const int bar = fmMain->stBar->height();
        QVERIFY(bar > 0);

        fmMain->N14->trigger();  // as from the menu, where Qt ticks the item itself
        QVERIFY(!fmMain->N14->isChecked());
        QVERIFY(fmMain->stBar->isHidden());
        QVERIFY(!fmMain->stBar->isEnabled());
        // A resize is confirmed by the window system, so the height is polled rather than read
        // once.
        QTRY_COMPARE(fmMain->height(), full - bar);
        // The clock goes on behind the hidden bar.
        fmMain->Panels[3]->setText(QStringLiteral("Время "));
        // The caption was reset by hand just before, so any other text proves a new tick. The
        // limit of 2500 ms leaves room for two ticks of one second.
        QTRY_VERIFY_WITH_TIMEOUT(fmMain->Panels[3]->text() != QStringLiteral("Время "), 2500);

        choose(fmMain, "N14");
        QVERIFY(fmMain->N14->isChecked());
        QVERIFY(fmMain->stBar->isVisible());
        QVERIFY(fmMain->stBar->isEnabled());
        QTRY_COMPARE(fmMain->height(), full);
    }

    // Ctrl+C and Ctrl+X belong to the menu even where a line edit would copy or cut, as long as
    // nothing is selected in it.
    void copyAndCutKeysReachTheMenuFromAnEdit_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("edit");
        // With a stego file open, Ctrl+X is the key of N4 and Ctrl+C that of the hiding wizard, so
        // a key swallowed by the edit would leave the window unchanged.
        QTest::newRow("Ctrl+X in edtSt closes the stego file") << int(Qt::Key_X) << u"edtSt"_s;
        QTest::newRow("Ctrl+C in edtFile creates a stego file") << int(Qt::Key_C) << u"edtFile"_s;
    }

    void copyAndCutKeysReachTheMenuFromAnEdit()
    {
        QFETCH(int, key);
        QFETCH(QString, edit);
        showMainWindow();
        open(stegoFile("keys.bmp"));
        auto* focused = fmMain->findChild<QLineEdit*>(edit);
        QVERIFY(focused != nullptr);
        focused->setFocus();
        if (key == Qt::Key_X)
            focused->selectAll();  // the field is read-only: nothing to cut either way
        // Focus arrives through events, and a key sent too early would not test the edit at all.
        QTRY_COMPARE(QApplication::focusWidget(), focused);

        // Qt first offers a shortcut key to the focused widget as a ShortcutOverride event, and
        // the menu gets it only if the widget lets it pass. A line edit normally claims copy and
        // cut for itself.
        QTest::keyClick(focused, Qt::Key(key), Qt::ControlModifier);

        if (key == Qt::Key_X) {
            QCOMPARE(shown(), nothingOpen);
        } else {
            QCOMPARE(fmMain->Mode, QStringLiteral("make"));
            QVERIFY(fmMakeStego->isVisible());
            QVERIFY(!fmMain->Enabled());
        }
    }

    // A header field's text can be selected with the mouse or Shift+End, and Ctrl+C copies it
    // then, rather than starting a new stego file.
    void aSelectedHeaderFieldIsCopied()
    {
        showMainWindow();
        open(stegoFile("copy.bmp"));
        QLineEdit* field = fmMain->edtFile;
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        // Home puts the cursor at the start and clears any selection, so Shift+End then selects
        // the whole text.
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(field->selectedText(), u"secret.txt"_s);
        // Emptied so that text copied earlier cannot pass for the result.
        QApplication::clipboard()->clear();

        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);

        QCOMPARE(QApplication::clipboard()->text(), u"secret.txt"_s);
        // The key must have one effect or the other: with a selection it copies, and the wizard
        // stays closed.
        QVERIFY(!fmMakeStego->isVisible());
        QVERIFY(fmMain->Enabled());
    }

    // Each command key opens its window; those that take over disable the main window until
    // that window closes.
    void theMenuKeysOpenTheirWindows_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("mainStaysEnabled");
        // The reference and the about box are mere viewers and leave the main window usable; the
        // four rows marked false take it over.
        QTest::newRow("F1 reference") << QKeySequence(Qt::Key_F1) << u"fmShowFile"_s << true;
        QTest::newRow("Shift+F1 about")
            << QKeySequence(Qt::SHIFT | Qt::Key_F1) << u"AboutBox"_s << true;
        QTest::newRow("F2 text editor") << QKeySequence(Qt::Key_F2) << u"fmMakeFile"_s << false;
        QTest::newRow("F3 file cipher") << QKeySequence(Qt::Key_F3) << u"fmCodeFile"_s << false;
        QTest::newRow("F4 options") << QKeySequence(Qt::Key_F4) << u"fmOpt"_s << false;
        QTest::newRow("Ctrl+C hiding wizard")
            << QKeySequence(Qt::CTRL | Qt::Key_C) << u"fmMakeStego"_s << false;
    }

    void theMenuKeysOpenTheirWindows()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, window);
        QFETCH(bool, mainStaysEnabled);
        showMainWindow();
        zefui::TForm* opened = windowNamed(window);
        QVERIFY(opened != nullptr);

        // The keys go to the main window as a user would press them, so the shortcuts themselves
        // are tested and not just the actions behind them.
        QTest::keySequence(fmMain, keys);

        QVERIFY(opened->isVisible());
        QCOMPARE(fmMain->Enabled(), mainStaysEnabled);
        if (opened == fmCodeFile)
            QCOMPARE(fmCodeFile->focusWidget(), fmCodeFile->btnOpen);
        // Closing must give back the main window in the rows that had disabled it, and must not
        // end the program in any row.
        opened->Close();
        QVERIFY(opened->isHidden());
        QVERIFY(fmMain->Enabled());
        QVERIFY(!zefui::ProgramEndRequested());
    }

    void theReferenceComesFromTheProgramFolder()
    {
        showMainWindow();
        choose(fmMain, "N10");
        QVERIFY(fmShowFile->isVisible());
        const QString reference = zefui::DataPath(dataDir(), zefui::data::Reference());
        QCOMPARE(fmShowFile->Memo1->toPlainText(), zefui::LoadText(reference));
        // Guards the comparison above: two empty texts would be equal as well, and the notice
        // "Файл не найден" has only 14 characters.
        QVERIFY(fmShowFile->Memo1->toPlainText().size() > 200);

        // The path edit now names the test's own folder, which holds no reference. It is read at
        // each use, and the failure is told in the memo itself, not in a message box.
        fmOpt->edtPath->setText(folder());
        choose(fmMain, "N10");
        QCOMPARE(fmShowFile->Memo1->toPlainText(), QStringLiteral("Файл не найден"));
        QVERIFY(takeShown().isEmpty());
    }

    void exitEndsTheProgramAndDestroysTheEngineObjects()
    {
        showMainWindow();
        QTest::keySequence(fmMain, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QVERIFY(zefui::ProgramEndRequested());
        QVERIFY(fmMain->isHidden());
        // Both pointers must be null and not just left pointing to deleted objects, since other
        // code can then tell that the engine is gone.
        QVERIFY(StegoObj == nullptr);
        QVERIFY(CodeObj == nullptr);
    }

    // The frame's close box ends the program as "&Выход" does; the other windows' exit commands
    // close the main window from the program and keep the engine objects.
    void closingFromTheFrameEndsTheProgram()
    {
        showMainWindow();
        QVERIFY(fmMain->windowHandle() != nullptr);
        // Closing the QWindow goes the way of the frame's close box, unlike fmMain->Close() in the
        // next test. The handle exists only once the native window has been created, hence the
        // check before it.
        fmMain->windowHandle()->close();
        QVERIFY(zefui::ProgramEndRequested());
        QVERIFY(fmMain->isHidden());
        QVERIFY(StegoObj == nullptr);
    }

    void closingFromTheProgramOnlyHides()
    {
        showMainWindow();
        // Close() called by the program hides the window and no more: no end is requested and
        // StegoObj stays usable for the windows still open.
        fmMain->Close();
        QVERIFY(fmMain->isHidden());
        QVERIFY(!zefui::ProgramEndRequested());
        QVERIFY(StegoObj != nullptr);
    }
};

// Supplies main() with a QApplication and runs the private slots, once per row where a _data slot
// exists. The .moc include that follows is needed because the Q_OBJECT class is defined in a
// source file, not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_Main_un.moc"
