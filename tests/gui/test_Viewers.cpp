// The information window, the text viewer, the picture viewer and the about box.

#include "core/Text.h"
#include "shell/About_un.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "support/GuiFixture.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"
#include "toolkit/DataFiles.h"
#include "toolkit/ElidedLabel.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;

namespace {

// The conversion result is dereferenced unchecked, so pass only text that Windows-1251 can
// represent.
QByteArray cp1251(const char* utf8)
{
    return QByteArray::fromStdString(*zef::toCp1251(utf8));
}

// The smallest rectangle holding the pure red pixels of a rendering.
QRect redArea(const QImage& image)
{
    // The area starts as a null rectangle, and uniting a null rectangle with another yields the
    // other. The first red pixel therefore becomes the whole area, and an image without red
    // returns a null rectangle.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The thresholds also admit pixels slightly blended with their surroundings: (210, 50,
            // 50) counts as red, while (200, 0, 0) does not, because the comparison is strict.
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
                area |= QRect(x, y, 1, 1);
        }
    return area;
}

}  // namespace

// Drives the viewer windows through the program's global forms. The data path is set to the test's
// own folder, so ShowHelp finds just what a test has put there with putHelp; the one test of the
// real help texts redirects the path itself. Errors are observed as message texts collected by
// takeShown, which is why many tests end by checking that it is empty.
class TestViewers : public WindowTest {
    Q_OBJECT

    void prepare() override { fmOpt->edtPath->setText(folder()); }

    // Creates the parent folders first, since a data file's path may lie in a subfolder that does
    // not exist yet. Folders already present are left as they are.
    void write(const QString& path, const QByteArray& bytes)
    {
        const std::filesystem::path p = path.toStdString();
        std::filesystem::create_directories(p.parent_path());
        writeBytes(p.string(), Bytes(bytes.begin(), bytes.end()));
    }

    // Builds the path with the same DataPath call that the missing-file test expects to find in
    // the error message, so writer and reader agree on the location.
    void putHelp(const zefui::DataName& name, const QByteArray& bytes)
    {
        write(zefui::DataPath(folder(), name), bytes);
    }

    // Returns the path as a QString, in the form the tests later compare with the viewer's
    // heading.
    QString bmp(const char* name, int width, int height)
    {
        writeBytes(file(name).toStdString(), makeBmp(width, height));
        return file(name);
    }

    // A "?" button of another window runs ShowHelp inside its handler's guard.
    bool pressHelp(const zefui::DataName& name)
    {
        // Guard returns true when the handler runs through, and false when ShowHelp fails, in
        // which case the failure has been turned into an "Error: " message.
        return zefui::Guard([&] { ShowHelp(name); });
    }

private Q_SLOTS:
    // The program's own help, as a first-time user opens it: F1 and each window's "?" tell of
    // «Надёжный» where the ciphers are (its containers, its password of up to 1024 characters,
    // typed twice and stored nowhere), of taking a protected file out, and of what the options
    // keep; the four classroom ciphers' password is never said to be every cipher's.
    void theHelpTellsOfTheProtectedCipher_data()
    {
        // Windows are given by name; the test turns the name into a form. Each row lists phrases
        // that must all occur in that window's help, so rewording the help texts means updating
        // these lists.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("F1, the reference")
            << u"fmMain"_s
            << QStringList{u"«Надёжный»"_s,
                           u"PNG"_s,
                           u"JPEG"_s,
                           u"WAV"_s,
                           u"«Извлечь защищённый файл…» (Ctrl+Shift+Del)"_s,
                           u"1024"_s,
                           u"Пароль нигде не хранится"_s,
                           u"Повторите пароль"_s,
                           u"Помнить недавние файлы"_s,
                           u"Всё равно спрятать?"_s};
        QTest::newRow("the first step")
            << u"fmMakeStego"_s
            << QStringList{u"«Надёжный»"_s, u"PNG"_s, u"JPEG"_s, u"WAV"_s, u"меньше всего"_s};
        QTest::newRow("the cipher step")
            << u"fmCode"_s
            << QStringList{u"«Надёжный»"_s, u"1024"_s, u"Повторите пароль"_s,
                           u"нигде не хранится"_s, u"Пароли не совпадают"_s};
        QTest::newRow("the confirmation")
            << u"fmConfirm_CF"_s << QStringList{u"Всё равно спрятать?"_s, u"«Нет»"_s};
        QTest::newRow("the run window")
            << u"fmStego"_s << QStringList{u"«Отмена»"_s, u"«Надёжный»"_s};
        QTest::newRow("the extraction dialog")
            << u"fmOpenStego"_s
            << QStringList{u"«Извлечь защищённый файл…»"_s, u"Защищённый файл не найден"_s};
        QTest::newRow("the file cipher window")
            << u"fmCodeFile"_s << QStringList{u"«Надёжный»"_s, u"Повторите пароль"_s};
        QTest::newRow("the options")
            << u"fmOpt"_s
            << QStringList{u"«Надёжный»"_s, u"Помнить недавние файлы"_s, u"Очистить список"_s};
    }

    void theHelpTellsOfTheProtectedCipher()
    {
        QFETCH(QString, window);
        QFETCH(QStringList, words);
        // Replaces the test folder by the program's real data folder, because this test examines
        // the shipped texts and not ones written by putHelp.
        fmOpt->edtPath->setText(dataDir());
        QString text;
        // The main window's help is opened from a menu item and appears in the text viewer,
        // whereas the "?" buttons fill the information window. The text has to be read from a
        // different control in each case.
        if (window == u"fmMain"_s) {
            fmMain->Show();
            choose(fmMain, "N10");
            text = fmShowFile->Memo1->toPlainText();
        } else {
            // A name absent from this map yields a null form, which is dereferenced just below. A
            // new row in the data function therefore needs an entry here too.
            const QMap<QString, zefui::TForm*> forms{{u"fmMakeStego"_s, fmMakeStego},
                                                     {u"fmCode"_s, fmCode},
                                                     {u"fmConfirm_CF"_s, fmConfirm_CF},
                                                     {u"fmStego"_s, fmStego},
                                                     {u"fmOpenStego"_s, fmOpenStego},
                                                     {u"fmCodeFile"_s, fmCodeFile},
                                                     {u"fmOpt"_s, fmOpt}};
            zefui::TForm* shown = forms.value(window);
            shown->Show();
            click(shown, "btnHlp");
            text = fmInf->memInf->toPlainText();
        }
        // Checked first because an empty text would pass the negative check at the end.
        QVERIFY(!text.isEmpty());
        for (const QString& word : words)
            QVERIFY2(text.contains(word), qPrintable(window + u": no «"_s + word + u"»"_s));
        QVERIFY(!text.contains(u"Пароль при любом шифре"_s));
    }

    // The second help is requested while the first is still open, so the text must be replaced,
    // not appended, in the same window.
    void helpReplacesTheTextBefore()
    {
        putHelp(zefui::data::HelpOptions(), "Об опциях.\nВторая строка.\n"_ba);
        putHelp(zefui::data::HelpConfirm(), "О подтверждении.\n"_ba);

        QVERIFY(pressHelp(zefui::data::HelpOptions()));
        QVERIFY(fmInf->isVisible());
        QCOMPARE(QApplication::activeWindow(), fmInf);
        QCOMPARE(fmInf->focusWidget(), fmInf->btnOk);
        // The file ends with a line break but the expected text does not: the final break is
        // dropped so that no empty last line is displayed.
        QCOMPARE(fmInf->memInf->toPlainText(), u"Об опциях.\nВторая строка."_s);

        QVERIFY(pressHelp(zefui::data::HelpConfirm()));
        QCOMPARE(fmInf->memInf->toPlainText(), u"О подтверждении."_s);
        QVERIFY(takeShown().isEmpty());
    }

    void helpTextsOfEitherEncoding_data()
    {
        // Every row encodes the same two lines, so the test needs a single expected text whatever
        // the encoding, line ending or final line break.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("UTF-8") << "Первая строка\nВторая строка\n"_ba;
        // The mark must not reach the display. The hex escape ends at the Cyrillic letter; a digit
        // or a Latin letter from A to F in that place would be absorbed into the escape.
        QTest::newRow("UTF-8 with a byte-order mark")
            << "\xEF\xBB\xBFПервая строка\nВторая строка"_ba;
        QTest::newRow("Windows-1251") << cp1251("Первая строка\nВторая строка\n");
        // Each CR LF pair must come out as one line break, without a stray carriage return or a
        // blank line between.
        QTest::newRow("Windows-1251, CR LF") << cp1251("Первая строка\r\nВторая строка\r\n");
    }

    void helpTextsOfEitherEncoding()
    {
        QFETCH(QByteArray, bytes);
        putHelp(zefui::data::HelpStegoRun(), bytes);
        QVERIFY(pressHelp(zefui::data::HelpStegoRun()));
        QCOMPARE(fmInf->memInf->toPlainText(), u"Первая строка\nВторая строка"_s);
    }

    void missingHelpFileIsReportedAndChangesNothing()
    {
        // A successful help comes first so that there is a known text whose survival can be
        // checked after the failure.
        putHelp(zefui::data::HelpOptions(), "Об опциях.\n"_ba);
        QVERIFY(pressHelp(zefui::data::HelpOptions()));
        click(fmInf, "btnOk");
        QVERIFY(fmInf->isHidden());

        // Nothing has written this help file into the test folder, so ShowHelp fails and the guard
        // reports it.
        QVERIFY(!pressHelp(zefui::data::HelpOpenStego()));

        const QStringList shown = takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(u"Error: "_s), qPrintable(shown[0]));
        QVERIFY2(shown[0].contains(zefui::DataPath(folder(), zefui::data::HelpOpenStego())),
                 qPrintable(shown[0]));
        // The window still being hidden with its old text shows that loading fails before either
        // is touched.
        QVERIFY(fmInf->isHidden());
        QCOMPARE(fmInf->memInf->toPlainText(), u"Об опциях."_s);
    }

    // Unlike the help window, this viewer treats a missing file as something to display:
    // ShowTextFile is called without a guard, and no message may be recorded.
    void textViewerShowsTheFileOrSaysItIsMissing()
    {
        const QString text = file("notes.txt");
        write(text, cp1251("строка 1\nстрока 2\n"));

        ShowTextFile(text);
        QVERIFY(fmShowFile->isVisible());
        QCOMPARE(QApplication::activeWindow(), fmShowFile);
        QCOMPARE(fmShowFile->focusWidget(), fmShowFile->btnOk);
        QCOMPARE(fmShowFile->Memo1->toPlainText(), u"строка 1\nстрока 2"_s);

        // Asked again while it shows a text: the missing file replaces it, without an error box.
        ShowTextFile(file("gone.txt"));
        QCOMPARE(fmShowFile->Memo1->toPlainText(), u"Файл не найден"_s);
        QVERIFY(takeShown().isEmpty());
    }

    // Coming back from another window finds the text as it was left, scrolled where it was.
    // The text viewer takes its colours from the user's palette: under a dark one its display is
    // dark with light text, as every other field is, and a light palette gives the light look.
    void textViewerFollowsTheUsersPalette_data()
    {
        // The flag selects the palette and is also the expected answer to whether the background
        // is darker than the text.
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark palette") << true;
        QTest::newRow("light palette") << false;
    }

    void textViewerFollowsTheUsersPalette()
    {
        QFETCH(bool, dark);
        const QPalette before = QApplication::palette();
        // A failed QVERIFY returns from the function at once, so the palette is restored by a
        // scope guard; otherwise later tests would run with the dark colours.
        const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
        QPalette colours = before;
        // The light row changes nothing and so relies on the application's starting palette being
        // light.
        if (dark) {
            for (const auto& [role, grey] :
                 {std::pair{QPalette::Window, 45}, std::pair{QPalette::Base, 30},
                  std::pair{QPalette::Midlight, 60}, std::pair{QPalette::Button, 50},
                  std::pair{QPalette::Text, 235}, std::pair{QPalette::WindowText, 235}})
                colours.setColor(role, QColor(grey, grey, grey));
        }
        QApplication::setPalette(colours);
        // A fresh viewer is built after the palette is set, leaving the shared one alone. Being
        // declared after the guard, it is destroyed before the palette is put back.
        TfmShowFile viewer;
        const QPalette shown = viewer.Memo1->palette();
        const int background = qGray(shown.color(QPalette::Active, QPalette::Base).rgb());
        const int text = qGray(shown.color(QPalette::Active, QPalette::Text).rgb());
        // The distance check demands readable contrast, and the comparison after it demands the
        // right direction. The dark row sets base 30 and text 235, a distance of 205.
        QVERIFY2(qAbs(background - text) > 120,
                 qPrintable(u"background %1, text %2"_s.arg(background).arg(text)));
        QCOMPARE(background < text, dark);
    }

    void textViewerKeepsItsTextWhenTheUserComesBack()
    {
        QByteArray lines;
        // Enough lines to overflow the display, so that there is something to scroll.
        for (int i = 1; i <= 333; ++i)
            lines += "строка " + QByteArray::number(i) + "\n";
        const QString text = file("reference.txt");
        write(text, lines);
        ShowTextFile(text);
        // The scroll range depends on the laid-out size of the window, so the test waits until it
        // is exposed before reading the maximum.
        QVERIFY(QTest::qWaitForWindowExposed(fmShowFile));
        QScrollBar* scroll = fmShowFile->Memo1->verticalScrollBar();
        scroll->setValue(scroll->maximum() / 2);
        const int position = scroll->value();
        // At position 0 the final comparison would also pass for a viewer that jumps back to the
        // top.
        QVERIFY(position > 0);

        // Showing the main window and then focusing the viewer imitates the user leaving and
        // returning.
        fmMain->Show();
        fmShowFile->SetFocus();

        QCOMPARE(QApplication::activeWindow(), fmShowFile);
        // The file has 333 line breaks, the last one at its very end; a count of 333 rather than
        // 334 confirms that no empty block follows it.
        QCOMPARE(fmShowFile->Memo1->blockCount(), 333);
        QCOMPARE(fmShowFile->Memo1->toPlainText(), zefui::LoadText(text));
        QCOMPARE(scroll->value(), position);
    }

    void pictureViewerShowsThePictureAndKeepsItWhenTheFileHasGone()
    {
        // The two pictures differ in size, so the size alone tells which one is displayed.
        const QString first = bmp("first.bmp", 16, 16);
        const QString second = bmp("second.bmp", 8, 4);

        ShowPicture(first);
        QVERIFY(fmShow->isVisible());
        QCOMPARE(fmShow->focusWidget(), fmShow->btnOk);
        QCOMPARE(fmShow->lblAtten->text(), first);
        QCOMPARE(fmShow->img->Picture().size(), QSize(16, 16));

        ShowPicture(second);
        QCOMPARE(fmShow->lblAtten->text(), second);
        QCOMPARE(fmShow->img->Picture().size(), QSize(8, 4));

        // The same path is requested again after its file is deleted. Only the heading changes;
        // the 8 x 4 picture stays, and no error is recorded.
        std::filesystem::remove(second.toStdString());
        ShowPicture(second);
        QCOMPARE(fmShow->lblAtten->text(), u"Файл не найден"_s);
        QCOMPARE(fmShow->img->Picture().size(), QSize(8, 4));
        QVERIFY(takeShown().isEmpty());
    }

    // A path longer than the heading's room is shortened in the middle, its file name kept;
    // the window does not grow, and the whole path is in the tool tip.
    void longPathIsShortenedInTheHeading()
    {
        // Eight nested folders with 27-character names add 8 x 28 = 224 characters, separators
        // included, to the path of the test folder.
        std::filesystem::path deep = path();
        for (int i = 0; i < 8; ++i)
            deep /= "a-rather-long-folder-name-" + std::to_string(i);
        std::filesystem::create_directories(deep);
        const std::string picture = (deep / "picture.bmp").string();
        writeBytes(picture, makeBmp(8, 8));
        // A short path is shown first to obtain the reference width, which the long path must
        // leave unchanged.
        ShowPicture(bmp("short.bmp", 8, 8));
        const int width = fmShow->frameGeometry().width();

        ShowPicture(QString::fromStdString(picture));

        // The cast gives null if the heading is some other kind of label, and the check then stops
        // the test before the pointer is used.
        auto* heading = qobject_cast<ElidedLabel*>(fmShow->lblAtten);
        QVERIFY2(heading != nullptr, "the heading cannot shorten a path");
        // ShownText is the shortened form on display, while text() still returns the full path.
        // The shortened form must keep the first five characters of the folder and the whole file
        // name.
        const QString shown = heading->ShownText();
        QVERIFY2(shown.contains(u'…') && shown.endsWith(u"picture.bmp"_s) &&
                     shown.startsWith(QString::fromStdString(path().string()).left(5)),
                 qPrintable(shown));
        QCOMPARE(fmShow->frameGeometry().width(), width);
        QCOMPARE(heading->text(), QString::fromStdString(picture));
        QCOMPARE(heading->toolTip(), QString::fromStdString(picture));
    }

    void fileThatIsNoPictureIsReported()
    {
        const QString picture = bmp("picture.bmp", 16, 16);
        const QString text = file("text.bmp");
        // These are exactly 20 bytes, which the size check at the end relies on to detect a change
        // to the file.
        write(text, "not a picture at all"_ba);
        ShowPicture(picture);

        // A file that exists but cannot be decoded is an error, in contrast to a missing one,
        // which merely changes the heading. The previous picture and its heading must both
        // survive.
        QVERIFY(!zefui::Guard([&] { ShowPicture(text); }));

        const QStringList shown = takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(u"Error: "_s) && shown[0].contains(text),
                 qPrintable(shown[0]));
        QCOMPARE(fmShow->lblAtten->text(), picture);
        QCOMPARE(fmShow->img->Picture().size(), QSize(16, 16));
        QCOMPARE(QFile(text).size(), qint64(20));
    }

    // A picture beyond the reader's allocation limit (128 MB by default; lowered here so the
    // test needs no such file) is read scaled to the screen, right side up.
    void largePictureIsReadScaled_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("BMP, read row by row") << "bmp"_ba;
        QTest::newRow("PNG, read row by row") << "png"_ba;
    }

    void largePictureIsReadScaled()
    {
        QFETCH(QByteArray, format);
        // At four bytes a point this takes 1600 x 1200 x 4 = 7,680,000 bytes, well above the 1 MB
        // limit set below. The sides are in the ratio 4:3.
        QImage quarters(1600, 1200, QImage::Format_RGB32);
        const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255),
                                qRgb(255, 255, 255)};
        // The two comparisons form an index from 0 to 3: point (1000, 700) gives 1 * 2 + 1 = 3,
        // white. With a different colour in each quarter, a flipped or mirrored picture or swapped
        // colour channels would be noticed.
        for (int y = 0; y < quarters.height(); ++y)
            for (int x = 0; x < quarters.width(); ++x)
                quarters.setPixel(x, y, colours[(y >= 600) * 2 + (x >= 800)]);
        const QString path = file(format == "bmp" ? "large.bmp" : "large.png");
        QVERIFY(quarters.save(path, format.constData()));
        const int limit = QImageReader::allocationLimit();
        // The limit is in megabytes and applies to the whole process, hence the guard that
        // restores it even when a check fails.
        QImageReader::setAllocationLimit(1);
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        // Confirms that an ordinary read is refused, so the success below must come from the
        // scaled reading.
        QVERIFY(QImageReader(path).read().isNull());

        ShowPicture(path);

        QCOMPARE(fmShow->lblAtten->text(), path);
        const QImage shown = fmShow->img->Picture().toImage();
        const QSize screen = fmShow->screen()->size();
        QVERIFY(!shown.isNull());
        QVERIFY(shown.width() <= screen.width() && shown.height() <= screen.height());
        // The picture must not only fit the screen but reach it in at least one direction, give or
        // take a point; a needlessly small preview fails here.
        QVERIFY(shown.width() >= screen.width() - 1 || shown.height() >= screen.height() - 1);
        // An exact 4:3 picture gives zero. One point of rounding shifts the result by 3 in width
        // or 4 in height, hence the tolerance of 4.
        QVERIFY(qAbs(shown.width() * 3 - shown.height() * 4) <= 4);
        const int w = shown.width(), h = shown.height();
        // The samples lie in the middle of each quarter, away from borders where scaling may blend
        // colours, so exact equality can be demanded.
        QCOMPARE(shown.pixel(w / 4, h / 4), colours[0]);
        QCOMPARE(shown.pixel(w * 3 / 4, h / 4), colours[1]);
        QCOMPARE(shown.pixel(w / 4, h * 3 / 4), colours[2]);
        QCOMPARE(shown.pixel(w * 3 / 4, h * 3 / 4), colours[3]);
        QVERIFY(takeShown().isEmpty());
    }

    // Qt's own reader refuses a BMP of more than 16384 x 16384 points; the program takes it as a
    // container, so it is previewed all the same (a sparse file: only the rows shown are read).
    void bmpBeyondQtsLimitIsPreviewed()
    {
        constexpr int side = 25000;
        const QString path = file("huge.bmp");
        // Only the 54 header bytes of a one-point picture are kept; its size fields are patched
        // below.
        Bytes header = makeBmp(1, 1);
        header.resize(54);
        // A row takes 25000 x 3 = 75000 bytes, already a multiple of four, so it needs no padding.
        // The total of 1,875,000,054 bytes fits in 32 bits.
        const std::uint32_t fileSize = 54u + 75000u * side;
        // BMP stores these fields with the lowest byte first: file size at offset 2, width at 18,
        // height at 22. The side 25000 is 0x61A8, so it is written as A8 61 00 00.
        for (int i = 0; i < 4; ++i) {
            header[2 + i] = static_cast<std::uint8_t>(fileSize >> (8 * i));
            header[18 + i] = static_cast<std::uint8_t>(side >> (8 * i));
            header[22 + i] = static_cast<std::uint8_t>(side >> (8 * i));
        }
        writeBytes(path.toStdString(), header);
        // Extending the file makes the remainder read as zeros, without the test having to write
        // the point data.
        std::filesystem::resize_file(path.toStdString(), fileSize);
        QVERIFY(QImageReader(path).read().isNull());

        ShowPicture(path);

        QCOMPARE(fmShow->lblAtten->text(), path);
        const QSize shown = fmShow->img->Picture().size();
        const QSize screen = fmShow->screen()->size();
        // A square picture must stay square and fill the shorter screen side to within a point: on
        // a screen of 800 x 600 it would be at least 599 wide.
        QCOMPARE(shown.width(), shown.height());
        QVERIFY(shown.width() >= qMin(screen.width(), screen.height()) - 1);
        QVERIFY(takeShown().isEmpty());
    }

    // A sound has no picture: the viewer tells what it holds.
    void soundIsDescribedInsteadOfShown()
    {
        const QString path = file("sound.wav");
        // Noise: a silent sound has no sample that may change, and no capacity.
        writeBytes(path.toStdString(), makeWav({16, 0, 2, false, 1, 16000}, randomBytes(64000, 3)));

        ShowPicture(path);

        QCOMPARE(fmShow->lblAtten->text(), path);
        QVERIFY(fmShow->img->Picture().isNull());
        const QString text = fmShow->img->text();
        for (const QString& line :
             {u"Звук WAV"_s, u"Длительность: 0:00:02"_s, u"Каналы: 2"_s, u"Разрядность: 16 бит"_s})
            QVERIFY2(text.contains(line), qPrintable(text));
        // The pattern allows one optional character after the 8, so the test does not depend on
        // how thousands are separated.
        QVERIFY2(text.contains(QRegularExpression(u"Частота: 8.?000 Гц"_s)), qPrintable(text));
        // 32 000 samples: every level has room, the easy one the most.
        qint64 room[3] = {};
        // The index advances with the list of levels, so room[0] is the easy level and room[2] the
        // hard one.
        int at = 0;
        for (const QString& level : {u"Легко"_s, u"Средне"_s, u"Сложно"_s}) {
            const auto match =
                QRegularExpression(u"Вместимость \\(%1\\): (\\d[^\\n]*) байт"_s.arg(level))
                    .match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            // Non-digits are removed before conversion because the number may contain separators:
            // "1 234" becomes 1234.
            room[at++] = match.captured(1).remove(QRegularExpression(u"\\D"_s)).toLongLong();
        }
        QVERIFY2(room[0] > room[1] && room[1] > room[2] && room[2] > 0, qPrintable(text));

        // A picture shown after a sound must also clear the description, or the old text would
        // remain with it.
        ShowPicture(bmp("after.bmp", 8, 4));
        QCOMPARE(fmShow->img->Picture().size(), QSize(8, 4));
        QVERIFY(fmShow->img->text().isEmpty());
        QVERIFY(takeShown().isEmpty());
    }

    void pictureFitsTheAreaWithItsProportions_data()
    {
        // The rows cover the cases where the width limits the size, where the height does, and
        // where the picture has to be enlarged.
        QTest::addColumn<QSize>("picture");
        QTest::newRow("wide, larger than the area") << QSize(800, 200);
        QTest::newRow("tall, larger than the area") << QSize(100, 900);
        QTest::newRow("small: scaled up") << QSize(12, 9);
    }

    void pictureFitsTheAreaWithItsProportions()
    {
        QFETCH(QSize, picture);
        QImage red(picture, QImage::Format_RGB32);
        // Solid red lets redArea find the drawn picture within the rendering of the whole control.
        red.fill(Qt::red);
        const QString path = file("red.png");
        QVERIFY(red.save(path));
        ShowPicture(path);
        fmShow->resize(420, 380);
        // Lets the resize and the layout it causes take effect before the control is measured and
        // rendered.
        QApplication::processEvents();

        const QRect area = fmShow->img->contentsRect();
        const QImage rendered = fmShow->img->grab().toImage();
        const QRect drawn = redArea(rendered);

        QSize expected = picture;
        // Computes the largest size with the same proportions that fits the area. In an area of
        // 400 x 300, for example, 800 x 200 would become 400 x 100.
        expected.scale(area.size(), Qt::KeepAspectRatio);
        QVERIFY2(qAbs(drawn.width() - expected.width()) <= 1 &&
                     qAbs(drawn.height() - expected.height()) <= 1,
                 qPrintable(u"drawn %1x%2, expected %3x%4"_s.arg(drawn.width())
                                .arg(drawn.height())
                                .arg(expected.width())
                                .arg(expected.height())));
        // The picture must be centred as well; an odd remainder cannot be split evenly, so one
        // point of difference is accepted.
        QVERIFY(qAbs(drawn.center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(drawn.center().y() - area.center().y()) <= 1);
    }

    // A screen reader hears the values of the about box with their captions.
    void aboutBoxAnnouncesItsValues()
    {
        choose(fmMain, "N19");
        const auto announced = [](QWidget* control) {
            // Asks for the accessible name, which must combine caption and value; the value alone
            // would not tell the listener what it refers to.
            return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        };
        QCOMPARE(announced(AboutBox->ProductName), u"Имя продукта: ЗЭФ"_s);
        QCOMPARE(announced(AboutBox->Version), u"Версия: 1.0"_s);
    }

    void closingAViewerGivesTheMainWindowBack_data()
    {
        // The second column says whether the main window must also become the active one; for rows
        // with false, the active window is not checked.
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("focusesMain");
        QTest::newRow("information window, Хорошо") << u"fmInf"_s << false;
        QTest::newRow("text viewer, close box") << u"fmShowFile"_s << false;
        QTest::newRow("picture viewer, Хорошо") << u"fmShow"_s << false;
        QTest::newRow("about box, Enter") << u"AboutBox"_s << true;
    }

    void closingAViewerGivesTheMainWindowBack()
    {
        QFETCH(QString, window);
        QFETCH(bool, focusesMain);
        // The options window had disabled the main window and is still open.
        fmMain->Show();
        choose(fmMain, "N12");
        // Establishes that the main window really is disabled, so that finding it enabled later is
        // the effect of closing the viewer.
        QVERIFY(!fmMain->Enabled());

        zefui::TForm* viewer = nullptr;
        if (window == u"fmInf"_s) {
            viewer = fmInf;
            fmInf->Show();
            click(fmInf, "btnOk");
        } else if (window == u"fmShowFile"_s) {
            viewer = fmShowFile;
            fmShowFile->Show();
            fmShowFile->close();
        } else if (window == u"fmShow"_s) {
            viewer = fmShow;
            fmShow->Show();
            click(fmShow, "btnOk");
        } else {
            viewer = AboutBox;
            choose(fmMain, "N19");
            // The key is sent straight to the button, so its focus is checked separately; without
            // focus, a user's Enter would not reach it.
            QCOMPARE(AboutBox->focusWidget(), AboutBox->OkButton);
            QTest::keyClick(AboutBox->OkButton, Qt::Key_Return);
        }

        QVERIFY(viewer->isHidden());
        QVERIFY(fmMain->Enabled());
        // Closing the viewer enables the main window but must leave the options window open.
        QVERIFY(fmOpt->isVisible());
        if (focusesMain)
            QCOMPARE(QApplication::activeWindow(), fmMain);
    }
};

// Supplies the main function that creates the application object and runs the test slots. The moc
// output is included below because the class with Q_OBJECT is defined in this source file rather
// than in a header.
QTEST_MAIN(TestViewers)
#include "test_Viewers.moc"
