// The pieces the windows are built from: progress bars fed by an engine, the find and replace
// boxes, saving a text, and the composite controls.

#include "core/Errors.h"
#include "core/Text.h"
#include "support/GuiFixture.h"
#include "support/JpegMaker.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"
#include "toolkit/BackgroundRun.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/Pictures.h"
#include "toolkit/ProgressBars.h"
#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

using namespace zeftest;
using namespace Qt::StringLiterals;

namespace {

// A form that counts its activations.
class CountingForm : public zefui::TForm {
public:
    CountingForm() : TForm(u"Форма"_s) {}
    // The count lets a test tell a first activation from a mere return to the form from a box that
    // belongs to it.
    void FormActivate() override { ++activations; }
    int activations = 0;
};

// Turns the whole file into lower-case hex, so that a comparison sees the exact bytes, line ends
// and encoding included: a file holding "old" gives 6f6c64.
QString hexOf(const std::string& path)
{
    const Bytes bytes = readBytes(path);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex());
}

}  // namespace

// The tests share only the folder and the state of Dialogs, and init and cleanup renew both around
// each test, so no test depends on another. Tests that need a real box switch the test mode off
// just around it and on again before they compare.
class TestToolkit : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;

    // Gives only the path and creates nothing. The name may contain a subfolder, which need not
    // exist.
    QString file(const char* name) const { return qs(dir_->path() / name); }

private Q_SLOTS:
    // QTest calls this before each test function, and again for each row of a data-driven one, so
    // every row starts with an empty folder and no queued answers.
    void init()
    {
        zefui::Dialogs::setTestMode(true);
        zefui::Dialogs::reset();
        dir_ = std::make_unique<TempDir>();
    }

    void cleanup()
    {
        dir_.reset();
        // An answer that a test queued but the code never asked for fails the test here. The
        // folder is dropped before this check, because a failing QCOMPARE returns at once.
        QCOMPARE(zefui::Dialogs::queued(), 0);
        zefui::Dialogs::setTestMode(true);
    }

    // ---- questions as the user answers them with the keyboard

    // The real boxes: the captions shown, and the answers Enter and Escape give. The question
    // about a changed text saves by Enter; the question about replacing a file keeps it.
    void questionsAnswerEnterAndEscapeSafely_data()
    {
        QTest::addColumn<bool>("aboutReplacing");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<int>("answer");  // for replacing: 1 replace, 0 keep
        const QStringList save{u"Сохранить"_s, u"Не сохранять"_s, u"Отмена"_s};
        QTest::newRow("changed text, Enter")
            << false << int(Qt::Key_Return) << save << int(QMessageBox::Save);
        QTest::newRow("changed text, Escape")
            << false << int(Qt::Key_Escape) << save << int(QMessageBox::Cancel);
        // Both keys must give 0 here: neither Enter nor Escape may replace a file. The empty list
        // means that the captions are not compared for this row.
        QTest::newRow("replacing, Enter") << true << int(Qt::Key_Return) << QStringList() << 0;
        QTest::newRow("replacing, Escape") << true << int(Qt::Key_Escape) << QStringList() << 0;
    }

    void questionsAnswerEnterAndEscapeSafely()
    {
        QFETCH(bool, aboutReplacing);
        QFETCH(int, key);
        QFETCH(QStringList, captions);
        QFETCH(int, answer);
        QStringList shown;
        QString title;
        QTimer poll;
        // The question blocks its caller in an event loop of its own until it is answered, so the
        // key has to come from a timer that fires inside that loop. A tick that finds no message
        // box simply waits for the next one.
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            // Stopped before the key is sent, so that no later tick reads the captions a second
            // time or types into a box that is already closing.
            poll.stop();
            title = box->windowTitle();
            for (QAbstractButton* button : box->buttons())
                shown << button->text();
            QTest::keyClick(box, Qt::Key(key));
        });
        poll.start(20);
        zefui::SetApplicationTitle(u"ЗЭФ"_s);
        zefui::Dialogs::setTestMode(false);
        // Both answers are brought to int so that one column can hold them: 1 or 0 for replacing,
        // the QMessageBox button's value for the changed text.
        const int got = aboutReplacing
                            ? int(zefui::Dialogs::mayReplace(file("a.txt")))
                            : int(zefui::Dialogs::saveQuestion(u"Файл a.txt изменен!"_s));
        // Restored before the comparisons, since the first one that fails leaves the function.
        zefui::Dialogs::setTestMode(true);
        zefui::Dialogs::takeLog();
        QCOMPARE(got, answer);
        QCOMPARE(title, u"ЗЭФ"_s);
        if (!captions.isEmpty()) {
            // Both lists are sorted because only the set of captions matters here, not the order
            // in which the box holds its buttons.
            shown.sort();
            captions.sort();
            QCOMPARE(shown, captions);
        }
    }

    // ---- progress

    void progressFeedsEachBarFromEverySinkNamingIt()
    {
        QProgressBar cipher, stego, whole;
        // An interval of 0 lets each report paint at once, so the values can be read straight
        // after the calls.
        zefui::TProgressFeed feed(0);
        feed.SetRange(&cipher, 100);
        feed.SetRange(&stego, 300);
        // The third argument is where the bar starts: 100 is already done, and the reports of 30
        // and 40 bring it to 170. A report is an amount to add, not a position.
        feed.SetRange(&whole, 400, 100);
        const zef::Progress cipherSink = feed.Into({&cipher, &whole});
        const zef::Progress stegoSink = feed.Into({&stego, &whole});
        cipherSink(30);
        stegoSink(40);
        QCOMPARE(cipher.value(), 30);
        QCOMPARE(stego.value(), 40);
        QCOMPARE(whole.value(), 170);
        // Past its total a bar stays full.
        stegoSink(1000);
        QCOMPARE(stego.value(), 300);
        QCOMPARE(whole.value(), 400);
    }

    void progressScalesTotalsBeyondABarsRange()
    {
        QProgressBar bar;
        zefui::TProgressFeed feed(0);
        // A QProgressBar counts in int, and 6442450944 is above INT_MAX (2147483647). The feed
        // therefore has to scale the count down to a range of INT_MAX instead of passing it on.
        const std::int64_t total = std::int64_t(6) << 30;  // 6 GiB
        feed.SetRange(&bar, total);
        QCOMPARE(bar.maximum(), INT_MAX);
        feed.Into({&bar})(total / 2);
        // Scaling to whole steps may round either way, hence the tolerance of one.
        QVERIFY(std::abs(bar.value() - INT_MAX / 2) <= 1);
        // This adds a full total to the half already reported, so the bar ends exactly at its
        // maximum although the count has gone beyond it.
        feed.Into({&bar})(total);
        QCOMPARE(bar.value(), INT_MAX);
    }

    void progressPaintsAtMostOncePerInterval()
    {
        QProgressBar bar;
        // An interval of one hour cannot run out during the test, so after the first report only
        // Finish can move the bar.
        zefui::TProgressFeed feed(60 * 60 * 1000);
        feed.SetRange(&bar, 1000);
        const zef::Progress sink = feed.Into({&bar});

        sink(10);  // the first report paints at once
        QCOMPARE(bar.value(), 10);
        for (int i = 0; i < 50; ++i)
            sink(10);
        // Within the interval the bar did not move.
        QCOMPARE(bar.value(), 10);

        feed.Finish();
        // Finish paints what the interval held back: 10 from the first report and 50 times 10
        // after it make 510. Nothing reported may be lost.
        QCOMPARE(bar.value(), 510);
    }

    // A background run's reports reach the bars on this thread while the job still goes on, and
    // "Отмена" ends the job at its next report with Cancelled.
    void backgroundRunRelaysProgressAndCancels()
    {
        QProgressBar bar;
        zefui::TProgressFeed feed(0);
        feed.SetRange(&bar, 1000);
        zefui::TBackgroundRun run;
        // The job calls this sink on its worker thread, while the bar may be touched only on the
        // thread of the windows. Relay carries the amounts across.
        const zef::Progress sink = run.Relay(feed.Into({&bar}));
        std::atomic<bool> seen{false};
        std::exception_ptr ended;
        bool endedCalled = false;
        run.Start(
            [&] {
                sink(10);
                // The job holds still at 10 until the test has seen that value on the bar.
                // Otherwise the endless reports below could run past 10 before the comparison.
                while (!seen.load())
                    std::this_thread::yield();
                for (;;)
                    sink(1);  // until cancelled
            },
            [&](std::exception_ptr error) {
                endedCalled = true;
                ended = error;
            });
        // QTRY_COMPARE keeps processing events while it waits, and that is what lets the relayed
        // report arrive on this thread.
        QTRY_COMPARE(bar.value(), 10);
        QVERIFY(run.Running());
        // Must come before the cancelling: a job is stopped at its next report, and while the flag
        // is down this one makes none, so CancelAndWait would wait for ever.
        seen.store(true);
        run.CancelAndWait();
        QVERIFY(!run.Running());
        // Checked with no event loop in between, so the end callback has to have run by the time
        // CancelAndWait returns. It receives the exception that ended the job.
        QVERIFY(endedCalled);
        QVERIFY_THROWS_EXCEPTION(zef::Cancelled, std::rethrow_exception(ended));
    }

    // ---- find and replace boxes

    void queuedRequestsReachTheWindow()
    {
        QWidget owner;
        zefui::TFindDialog find(zefui::TFindDialog::Mode::Find, &owner);
        zefui::TFindDialog replace(zefui::TFindDialog::Mode::Replace, &owner);
        QSignalSpy finds(&find, &zefui::TFindDialog::Find);
        QSignalSpy replaces(&replace, &zefui::TFindDialog::Replace);

        zefui::Dialogs::setNextFind(u"abc"_s);
        // An empty optional stands for a user who closes the box without asking for anything. The
        // queue is used up in order, so the second Execute meets it.
        zefui::Dialogs::setNextFind(std::nullopt);
        // The fields are the text to find, its replacement and whether to replace all.
        zefui::Dialogs::setNextReplace({{u"ab"_s, u"a"_s, true}});
        find.Execute();
        QCOMPARE(finds.count(), 1);
        QCOMPARE(find.FindText(), u"abc"_s);
        find.Execute();  // closed without a request
        QCOMPARE(finds.count(), 1);
        replace.Execute();
        QCOMPARE(replaces.count(), 1);
        QCOMPARE(replace.FindText(), u"ab"_s);
        QCOMPARE(replace.ReplaceText(), u"a"_s);
        QVERIFY(replace.ReplaceAll());
        // In test mode the queued request is answered without a box on the screen. Each Execute
        // still leaves its entry in the log, the one closed without a request included.
        QVERIFY(!find.isVisible() && !replace.isVisible());
        QCOMPARE(takeShown(), (QStringList{u"Find"_s, u"Find"_s, u"Replace"_s}));
    }

    void boxStandsBesideItsWindowAndReturningIsNoActivation()
    {
        // Window positions and activation exist only with the real box, so nothing is queued and
        // the controls are clicked instead.
        zefui::Dialogs::setTestMode(false);
        CountingForm form;
        form.setGeometry(40, 40, 300, 200);
        form.Show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QCOMPARE(form.activations, 1);

        zefui::TFindDialog replace(zefui::TFindDialog::Mode::Replace, &form);
        QSignalSpy replaces(&replace, &zefui::TFindDialog::Replace);
        QSignalSpy finds(&replace, &zefui::TFindDialog::Find);
        replace.Execute();
        QVERIFY(QTest::qWaitForWindowActive(&replace));
        QVERIFY(!replace.isModal());
        QVERIFY(!replace.frameGeometry().intersects(form.frameGeometry()));

        typeInto(&replace, "edtFind", u"ab"_s);
        typeInto(&replace, "edtReplace", u"a"_s);
        click(&replace, "btnReplace");
        click(&replace, "btnReplaceAll");
        click(&replace, "btnFindNext");
        // Replace and Replace All raise the same signal, and ReplaceAll() tells the two apart. The
        // later Find Next raises the other signal and leaves ReplaceAll() as it was.
        QCOMPARE(replaces.count(), 2);
        QCOMPARE(finds.count(), 1);
        QVERIFY(replace.ReplaceAll());
        QCOMPARE(replace.FindText(), u"ab"_s);

        form.SetFocus();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The form has received the focus back from its own box. FormActivate must not run again
        // for that, so the count stays at 1.
        QCOMPARE(form.activations, 1);

        click(&replace, "btnCancel");
        QVERIFY(!replace.isVisible());
        QVERIFY(zefui::Dialogs::takeLog().size() == 1);
    }

    // ---- saving a text

    // Qt's own file dialogs as the user sees them: a picture's size ("351.6 KiB"), type and date
    // are shown whole, not cut short by a fixed column width.
    void fileDialogsShowSizesWhole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("open") << 0;
        QTest::newRow("open with a picture preview") << 1;
        QTest::newRow("save") << 2;
    }

    void fileDialogsShowSizesWhole()
    {
        QFETCH(int, kind);
        // The dialog keeps its column widths among the user's settings: a fresh place for them,
        // so that neither an earlier dialog nor this one changes what the other sees.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qs(dir_->path()));
        // Only the size and the name matter here: 360054 / 1024 gives the 351.6 KiB, and the
        // extension passes the dialog's filter. The content is no picture.
        writeBytes(file("картинка.bmp").toStdString(), Bytes(360054, 'x'));
        const QString folder = qs(dir_->path());
        QStringList cut;
        bool seen = false;
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        // The dialog blocks its caller, so it is examined from a timer, as the message boxes are.
        // After five seconds, or if the dialog has no "treeView", it is rejected, so the test
        // fails on the flag below instead of hanging.
        connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* list = dialog ? dialog->findChild<QTreeView*>(u"treeView"_s) : nullptr;
            if (list == nullptr || waited.elapsed() > 5000) {
                if (dialog != nullptr)
                    dialog->reject();
                return;
            }
            const QModelIndex name = list->model()->index(0, 0, list->rootIndex());
            // The folder is read in the background, so its first row may not be there yet, and the
            // details can still be hidden. Both cases wait for another tick.
            if (!name.isValid() || list->isColumnHidden(1))
                return;
            if (!seen) {  // one more round for the columns to take their widths
                seen = true;
                return;
            }
            QStyleOptionViewItem option;
            option.initFrom(list);
            // Column 0 is the name, which may be shortened. Size, type and date are measured by
            // the width their delegate asks for, and a cell that needs more than its column has is
            // noted with its text.
            for (int column : {1, 2, 3}) {
                const QModelIndex cell = name.siblingAtColumn(column);
                if (list->columnWidth(column) <
                    list->itemDelegateForIndex(cell)->sizeHint(option, cell).width())
                    cut << cell.data().toString();
            }
            dialog->reject();
        });
        poll.start(20);
        zefui::Dialogs::setTestMode(false);
        if (kind == 2)
            zefui::Dialogs::saveFileName(u"Сохранение"_s, folder, u"BMP файлы (*.bmp)"_s, u"bmp"_s,
                                         false);
        else
            zefui::Dialogs::openFileName(u"Открытие"_s, folder, u"BMP файлы (*.bmp)"_s, kind == 1);
        zefui::Dialogs::setTestMode(true);
        // Without this check a dialog that never listed the file would pass, because the list of
        // cut cells would be empty.
        QVERIFY2(seen, "the dialog did not list the folder");
        QVERIFY2(cut.isEmpty(), qPrintable(u"cut short: "_s + cut.join(u", "_s)));
    }

    void savedTextIsWhatTheCallerAskedFor_data()
    {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("lineEnds");
        QTest::addColumn<QString>("hex");
        const QString text = u"Да\nok"_s;
        // The same text in both rows: "Да" is d094 d0b0 in UTF-8 but c4 e0 in Windows-1251, and
        // the line end is 0a or 0d0a.
        QTest::newRow("UTF-8, LF")
            << int(zefui::CodePage::Utf8) << int(zefui::LineEnds::Lf) << u"d094d0b00a6f6b"_s;
        QTest::newRow("Windows-1251, CR LF")
            << int(zefui::CodePage::Windows1251) << int(zefui::LineEnds::CrLf) << u"c4e00d0a6f6b"_s;
    }

    void savedTextIsWhatTheCallerAskedFor()
    {
        QFETCH(int, codePage);
        QFETCH(int, lineEnds);
        QFETCH(QString, hex);
        const QString path = file("текст.txt");
        // The older text is longer than the new one, so a save that overwrote without cutting the
        // file would leave a tail in the hex.
        writeText(path.toStdString(), "an older and longer text");

        zefui::SaveText(path, u"Да\nok"_s, zefui::CodePage(codePage), zefui::LineEnds(lineEnds));

        QCOMPARE(hexOf(path.toStdString()), hex);
        // LoadLines is told neither the encoding nor the line ends, yet must give the same two
        // lines for both files.
        QCOMPARE(zefui::LoadLines(path), (QStringList{u"Да"_s, u"ok"_s}));
        // Only the saved file may be in the folder, so a save that works through a temporary file
        // must not leave it behind.
        QCOMPARE(listDir(dir_->path()).size(), std::size_t(1));
    }

    void refusedSaveNamesTheFileAndKeepsTheOldOne_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // The two rows fail at different points: this text cannot be encoded, while the next one
        // can but has nowhere to go.
        QTest::newRow("a character Windows-1251 lacks") << u"old.txt"_s << u"日本"_s;
        QTest::newRow("a folder that does not exist") << u"нет/old.txt"_s << u"текст"_s;
    }

    void refusedSaveNamesTheFileAndKeepsTheOldOne()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        const QString path = file(name.toUtf8().constData());
        // Remembered before the save, because the expectations below differ: with a folder there
        // is an old file to keep, without one nothing may appear.
        const bool folderExists = QFileInfo(path).dir().exists();
        if (folderExists)
            writeText(path.toStdString(), "old");

        try {
            zefui::SaveText(path, text, zefui::CodePage::Windows1251, zefui::LineEnds::CrLf);
            QFAIL("the text was saved");
        } catch (const zef::FileError& e) {
            // The message must contain the full path, so that the user learns which file was not
            // written. An exception of another type is not caught here and fails the test.
            QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        }

        if (folderExists)
            QCOMPARE(hexOf(path.toStdString()), u"6f6c64"_s);
        // One file if the old one was there, otherwise none: a refused save leaves no partial file
        // and does not create the missing folder.
        QCOMPARE(listDir(dir_->path()).size(), std::size_t(folderExists ? 1 : 0));
    }

    // ---- composite controls

    void passwordEditCutsAtItsPlaceAndShowsOnTheStar_data()
    {
        QTest::addColumn<int>("cutAt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at the eleventh") << 11 << u"0123456789"_s;
        // The character at the given place is removed, which need not be the one just typed. With
        // 11 the X itself goes; with 10 the 9 goes and the X moves into its place.
        QTest::newRow("at the tenth") << 10 << u"012345678X"_s;
    }

    void passwordEditCutsAtItsPlaceAndShowsOnTheStar()
    {
        QFETCH(int, cutAt);
        QFETCH(QString, expected);
        QWidget window;
        auto* password =
            new zefui::TPasswordEdit("lbledtPass", "btnPr", cutAt, u"Пароль(не более 10):"_s);
        (new QVBoxLayout(&window))->addWidget(password);
        window.show();
        QCOMPARE(password->Label->buddy(), password->Edit);
        QCOMPARE(password->Edit->accessibleName(), u"Пароль(не более 10):"_s);

        typeInto(&window, "lbledtPass", u"0123456789X"_s);

        QCOMPARE(password->Edit->text(), expected);
        // Eleven keys give a single beep and message: the first ten are within the limit, and the
        // eleventh alone sets off the cut.
        QCOMPARE(takeShown(),
                 (QStringList{u"Beep"_s, u"Information: Длина пароля более 10 символов"_s}));
        QCOMPARE(password->Edit->echoMode(), QLineEdit::Password);
        click(&window, "btnPr");
        QCOMPARE(password->Edit->echoMode(), QLineEdit::Normal);
        click(&window, "btnPr");
        QCOMPARE(password->Edit->echoMode(), QLineEdit::Password);
    }

    void levelBarNamesItsThreePositions()
    {
        zefui::TLevelBar levels;
        QCOMPARE(levels.brAlg->minimum(), 0);
        QCOMPARE(levels.brAlg->maximum(), 2);
        // With a page step of 1, a click beside the handle moves by one level and cannot jump over
        // the middle one.
        QCOMPARE(levels.brAlg->pageStep(), 1);
        QCOMPARE((QStringList{levels.Label1->text(), levels.Label2->text(), levels.Label3->text()}),
                 (QStringList{u"Легко"_s, u"Средне"_s, u"Сложно"_s}));
    }

    void stepButtonsAreNamedAndCaptioned()
    {
        const zefui::StepButtons buttons =
            zefui::MakeStepButtons("bxBtn", "btnStego", u"&Прятать"_s, zefui::caption::ExitAlt);
        // The row has not been put into any window, so the test has to delete it itself.
        std::unique_ptr<QGroupBox> row(buttons.row);
        QStringList seen;
        for (QPushButton* b : {buttons.btnBack, buttons.action, buttons.btnHlp, buttons.btnExit})
            seen << b->objectName() + u" "_s + b->text() + u" / "_s + b->accessibleName();
        QCOMPARE(seen,
                 (QStringList{u"btnBack << &Назад  / << Назад"_s, u"btnStego &Прятать / Прятать"_s,
                              u"btnHlp ? / Справка"_s, u"btnExit &Выход  / Выход"_s}));
        QCOMPARE(row->objectName(), u"bxBtn"_s);
        QVERIFY(row->title().isEmpty());
    }

    // ---- the picture-open dialog's preview

    // The preview comes back to the window's thread when read; the window meanwhile goes on.
    // Only the last file asked for is shown, and one the program cannot read says why.
    void previewReadsOnAWorkerThreadAndShowsTheLastFile()
    {
        const PngKind kind{2, 8, false, 1200, 900};
        writeBytes(dir_->file("photo.png"), pngFile(encodePng(kind, pngShades(kind))));
        auto chunks = encodePng({}, pngSamples({}));
        // A PNG header for 20000 x 20000 points (0x4E20 each way), 8 bits, RGB, interlaced. At
        // three bytes a point that is 1.2 billion bytes once unpacked.
        chunks.front().data = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20, 8, 2, 0, 0, 1};
        chunks[1].data = Bytes(1'200'000);
        // 78 9C is an ordinary zlib header, so the data begins as a valid stream would, and zeros
        // follow.
        chunks[1].data[0] = 0x78;
        chunks[1].data[1] = 0x9C;
        // Drops what lies between the second chunk and the last, so that the file is just header,
        // data and end.
        chunks.erase(chunks.begin() + 2, chunks.end() - 1);
        writeBytes(dir_->file("huge.png"), pngFile(chunks));

        zefui::PicturePreview preview;
        preview.setFixedSize(160, 160);
        preview.showFile(file("photo.png"));
        // Still empty right after the call: the finished picture is delivered through the event
        // loop, which has not run yet. QTRY_VERIFY below runs it.
        QVERIFY(preview.pixmap().isNull());
        QTRY_VERIFY(!preview.pixmap().isNull());
        QCOMPARE(preview.pixmap().width(), 160);

        preview.showFile(file("photo.png"));
        preview.showFile(file("huge.png"));
        QTRY_VERIFY(preview.text().contains(u"слишком велика для памяти"_s));
        // The photo's read may still be under way. Waiting for the pool and then handling the
        // pending events gives an outdated result its chance to arrive, so the next check would
        // catch it.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(preview.pixmap().isNull());
        QVERIFY(preview.text().contains(u"huge.png"_s));
    }

    // A phone's portrait photo is stored on its side with an EXIF orientation: the preview shows
    // it upright. A JPEG that declares more points than it holds is told in Russian, not in the
    // reader's English.
    void aJpegPreviewIsUprightAndAFalseOneSaysWhy()
    {
        // Stored 1200 x 900, red above blue; "turn 90° clockwise" puts the red on the right.
        Pixels stored{1200, 900, 3, {}};
        for (std::uint32_t y = 0; y < stored.height; ++y)
            for (std::uint32_t x = 0; x < stored.width; ++x)
                stored.samples.insert(stored.samples.end(), {std::uint8_t(y < 450 ? 220 : 0), 0,
                                                             std::uint8_t(y < 450 ? 0 : 220)});
        const Bytes plain = encodeJpeg(stored, 90);
        // An APP1 segment of 0x22 = 34 bytes after its marker: "Exif", a big-endian TIFF header
        // and a directory with one entry, tag 0x0112 (orientation) with the value 6. The length
        // has to match if entries are added.
        const Bytes exif = {0xFF, 0xE1, 0x00, 0x22, 'E',  'x',  'i',  'f',  0,    0,    'M',  'M',
                            0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03,
                            0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // The segment goes directly after the two bytes of the start marker, and the rest of the
        // JPEG follows unchanged.
        Bytes portrait(plain.begin(), plain.begin() + 2);
        portrait.insert(portrait.end(), exif.begin(), exif.end());
        portrait.insert(portrait.end(), plain.begin() + 2, plain.end());
        writeBytes(dir_->file("portrait.jpg"), portrait);
        // The frame header says 60000 x 60000 points; the scan is the small picture's.
        Bytes lying = plain;
        const Bytes frame = {0xFF, 0xC0};
        const auto sof = std::search(lying.begin(), lying.end(), frame.begin(), frame.end());
        QVERIFY(sof != lying.end());
        // Counted from the marker FF C0: two bytes of marker, two of length and one of precision
        // put the height at 5 and the width at 7. Both are big-endian, so 60000 is written as EA
        // 60.
        for (const int at : {5, 7}) {
            sof[at] = 60000 >> 8;
            sof[at + 1] = 60000 & 0xFF;
        }
        writeBytes(dir_->file("lying.jpg"), lying);

        zefui::PicturePreview preview;
        preview.setFixedSize(160, 160);
        preview.showFile(file("portrait.jpg"));
        QTRY_VERIFY(!preview.pixmap().isNull());
        const QImage shown = preview.pixmap().toImage();
        QCOMPARE(shown.height(), 160);
        // Upright the photo is 900 x 1200, and fitted into 160 x 160 that makes 120 x 160. Without
        // the turn it would be 160 x 120.
        QCOMPARE(shown.width(), 120);
        // The points lie well inside each half, and the limits leave room for what JPEG
        // compression and scaling do to 220 and 0.
        QVERIFY(qRed(shown.pixel(100, 80)) > 180 && qBlue(shown.pixel(100, 80)) < 60);
        QVERIFY(qBlue(shown.pixel(20, 80)) > 180 && qRed(shown.pixel(20, 80)) < 60);

        preview.showFile(file("lying.jpg"));
        // The portrait must disappear and the text must move on from "Чтение…", which stands there
        // only while the file is being read.
        QTRY_VERIFY(preview.pixmap().isNull() && preview.text() != u"Чтение…"_s);
        QVERIFY2(preview.text().contains(u"60000 x 60000 точек"_s), qPrintable(preview.text()));
    }
};

// Supplies main with an application object for the widgets and runs the private slots as tests,
// pairing each with its _data function.
QTEST_MAIN(TestToolkit)
#include "test_Toolkit.moc"
