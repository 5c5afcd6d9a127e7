// The first step of the hiding wizard: the step-by-step enabling, the options' defaults, what a
// choice stores and refuses, and the ways out of the window.

#include "cipher/Code_un.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "support/BmpMaker.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Windows.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Password_un.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>

#include <filesystem>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// Dereferences the global on each call instead of keeping a reference, so the window object has to
// exist before anything here touches it.
TfmMakeStego& step()
{
    return *fmMakeStego;
}

// The names of the window's controls that can be used now, in the order of the table of controls.
QStringList enabledControls()
{
    // The names follow the order of the list below, not the order in which controls were enabled,
    // and the comparisons are order-sensitive. A control added to the window needs a place here
    // and the same place in the expected lists.
    QStringList names;
    const QList<QWidget*> all{step().btnOpenFile,  step().edtFile,      step().btnShowFile,
                              step().chkbxFileDel, step().btnOpen,      step().edtCont,
                              step().btnShow,      step().chkbxDelCont, step().brAlg,
                              step().btnBack,      step().btnForw,      step().btnHlp,
                              step().btnExit};
    for (QWidget* w : all)
        if (w->isEnabled())
            names << w->objectName();
    return names;
}

const std::string letterText = "Встреча в пятницу.\n";
// Counts bytes, not characters, because it is compared with a file size. In UTF-8 the 15 Cyrillic
// letters take 30 bytes and the two spaces, the full stop and the newline 4 more, giving 34.
const std::int64_t letterSize = static_cast<std::int64_t>(letterText.size());

const QStringList atStart{u"btnOpenFile"_s, u"edtFile"_s, u"btnBack"_s, u"btnHlp"_s, u"btnExit"_s};
// Choosing the file opens the container controls and the options, but btnForw is still absent:
// going on needs both choices.
const QStringList afterFile{u"btnOpenFile"_s, u"edtFile"_s, u"btnShowFile"_s, u"chkbxFileDel"_s,
                            u"btnOpen"_s,     u"edtCont"_s, u"btnShow"_s,     u"chkbxDelCont"_s,
                            u"brAlg"_s,       u"btnBack"_s, u"btnHlp"_s,      u"btnExit"_s};
// Built from afterFile, which must stay defined above it, since globals in one source file are
// initialised in order of definition. Inserting before btnHlp puts btnForw right after btnBack,
// matching the order enabledControls() reports.
const QStringList afterContainer = [] {
    QStringList all = afterFile;
    all.insert(all.indexOf(u"btnHlp"_s), u"btnForw"_s);
    return all;
}();

// A snapshot of one pair of choices as seen from both sides: the text in the two edits, and the
// paths and sizes held in StegoObj. Comparing whole snapshots catches a change that reaches one
// side but not the other.
struct Chosen {
    QString file, container;
    std::string hiddenPath, containerPath;
    std::int64_t hiddenSize, containerSize;
    bool operator==(const Chosen&) const = default;
};

// QCOMPARE picks this overload up to print both snapshots when they differ. The result comes from
// QTest::toString because the test framework takes ownership of the buffer and releases it.
char* toString(const Chosen& c)
{
    return QTest::toString(
        c.file + u" | "_s + c.container + u" | "_s +
        QString::fromStdString(c.hiddenPath + " " + std::to_string(c.hiddenSize) + " | " +
                               c.containerPath + " " + std::to_string(c.containerSize)));
}

Chosen chosen()
{
    // The values are listed in the order the fields of Chosen are declared: both texts, both
    // paths, both sizes. Swapping two of the same type would still compile.
    return {step().edtFile->text(),   step().edtCont->text(), StegoObj->Hidden.Path,
            StegoObj->Container.Path, StegoObj->Hidden.Size,  StegoObj->Container.Size};
}

}  // namespace

class TestMakeStego : public WindowTest {
    Q_OBJECT

    QString letter_, cover_;

    // As the main menu's "&Создать стегофайл" opens the step.
    void openStep()
    {
        // The main window is shown first because the step is reached through its menu item.
        fmMain->Show();
        choose(fmMain, "N2");
        // The focus checks and key presses in the tests depend on the window being active. On
        // failure QVERIFY returns from this helper alone; the calling test goes on with the
        // failure already recorded.
        QVERIFY(QTest::qWaitForWindowActive(fmMakeStego));
        // Drops what has been recorded up to now, so the next takeShown() in a test returns just
        // what its own actions caused.
        takeShown();
    }

    void chooseFile(const QString& name)
    {
        // The answer must be set before the click, because the click is what opens the dialog. An
        // empty name plays the part of a cancelled dialog.
        zefui::Dialogs::setNextFileName(name);
        click(fmMakeStego, "btnOpenFile");
    }

    void chooseContainer(const QString& name)
    {
        zefui::Dialogs::setNextFileName(name);
        click(fmMakeStego, "btnOpen");
    }

    void prepare() override
    {
        copyDataFiles(path());
        // Both option paths point to the test's own folder. The dialogs are then expected to open
        // there, and the help text is looked up there as well.
        fmOpt->edtPath->setText(folder());
        fmOpt->edtDir->setText(folder());
        letter_ = file("letter.txt");
        writeText(letter_.toStdString(), letterText);
        cover_ = file("cover.bmp");
        writeBytes(cover_.toStdString(), makeBmp(32, 32));
    }

private Q_SLOTS:

    void controlsOpenUpStepByStep()
    {
        openStep();
        QCOMPARE(enabledControls(), atStart);

        // A read-only file stays as it is: the window only reads it.
        ::chmod(letter_.toUtf8().constData(), 0444);
        chooseFile(letter_);
        QCOMPARE(takeShown(),
                 QStringList{u"OpenFile: "_s + folder() + u" | Текстовые файлы *.TXT (*.TXT)"_s});
        QCOMPARE(enabledControls(), afterFile);
        QCOMPARE(QApplication::focusWidget(), step().btnOpen);
        struct stat st {};
        ::stat(letter_.toUtf8().constData(), &st);
        QCOMPARE(st.st_mode & 0777, 0444u);

        chooseContainer(cover_);
        QCOMPARE(
            takeShown(),
            QStringList{u"OpenFile: "_s + folder() +
                        u" | Картинки и звук (*.bmp *.png *.jpg *.jpeg *.wav);;Все файлы (*)"_s});
        QCOMPARE(enabledControls(), afterContainer);
        QCOMPARE(QApplication::focusWidget(), step().btnForw);
        QCOMPARE(chosen(), (Chosen{letter_, cover_, letter_.toStdString(), cover_.toStdString(),
                                   letterSize, 32 * 32 * 3 + 54}));
    }

    void tabGoesThroughTheControlsTopToBottom()
    {
        openStep();
        chooseFile(letter_);
        chooseContainer(cover_);
        // Choosing the container left the focus on btnForw, so the walk has to be put back at the
        // first control.
        step().btnOpenFile->setFocus();
        QStringList order;
        for (int i = 0; i < afterContainer.size(); ++i) {
            // The name is noted before Tab is pressed, so 13 presses record 13 controls and the
            // last press must wrap round to btnOpenFile, which is checked after the loop.
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, afterContainer);
        QCOMPARE(QApplication::focusWidget(), step().btnOpenFile);
    }

    void cancellingADialogChangesNothing()
    {
        openStep();
        chooseFile(letter_);
        chooseContainer(cover_);
        const Chosen before = chosen();
        chooseFile(QString());
        chooseContainer(QString());
        QCOMPARE(chosen(), before);
        QCOMPARE(enabledControls(), afterContainer);
    }

    // The options' level and deletion choices are where a hiding starts; the user's own choices
    // then survive every window that comes and goes (a message, the help, a preview), since an
    // undone "Удалять файл" deletes the user's file, until the next hiding starts.
    void optionsDefaultsOnlyWhenAHidingStarts()
    {
        // The options are set before the step opens, since that is when it reads them. The hard
        // level is expected to appear as slider position 2.
        fmOpt->rbtnHard->setChecked(true);
        fmOpt->chkDel_f->setChecked(true);
        fmOpt->chkDel_c->setChecked(true);
        openStep();
        chooseFile(letter_);
        chooseContainer(cover_);
        QCOMPARE(step().brAlg->value(), 2);
        QVERIFY(step().chkbxFileDel->isChecked() && step().chkbxDelCont->isChecked());

        step().brAlg->setFocus();
        // Home moves the slider to its minimum, 0, as far as possible from the default of 2, so a
        // silent return to the defaults would show.
        QTest::keyClick(step().brAlg, Qt::Key_Home);
        QCOMPARE(step().brAlg->value(), 0);
        // One deletion box is unticked while the other stays ticked. The loop below can then tell
        // kept choices from boxes that were all set or all cleared.
        QTest::mouseClick(step().chkbxFileDel, Qt::LeftButton);
        QVERIFY(!step().chkbxFileDel->isChecked());

        {
            // show() is used rather than exec(), so the test keeps control while the message is
            // active. The box is destroyed at the end of the block and the activation can go back.
            QMessageBox box(QMessageBox::Information, u"ЗЭФ"_s, u"Сообщение"_s);
            box.show();
            QApplication::setActiveWindow(&box);
            QVERIFY(QTest::qWaitForWindowActive(&box));
        }
        for (const char* away : {"btnHlp", "btnShowFile", "btnShow"}) {
            // The window opened in the previous round may still be active, so the step is brought
            // forward before the click, and again after it, to go through the return that might
            // reset the choices.
            step().SetFocus();
            QVERIFY(QTest::qWaitForWindowActive(fmMakeStego));
            click(fmMakeStego, away);
            step().SetFocus();
            QVERIFY(QTest::qWaitForWindowActive(fmMakeStego));
            QVERIFY2(step().brAlg->value() == 0, away);
            QVERIFY2(!step().chkbxFileDel->isChecked(), away);
            QVERIFY2(step().chkbxDelCont->isChecked(), away);
        }

        // Leaving and opening the step again counts as a new hiding. The options were not touched
        // meanwhile, so level 2 and the ticked box must come back.
        click(fmMakeStego, "btnBack");
        openStep();
        QCOMPARE(step().brAlg->value(), 2);
        QVERIFY(step().chkbxFileDel->isChecked());
    }

    // A choice that cannot be measured is not taken: the edits keep what they showed and nothing
    // new is enabled.
    void aChoiceThatCannotBeReadIsNotTaken_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // Nothing creates missing.txt, while the test body creates the folder and the pipe of the
        // other two rows. The reasons differ, so each case must be recognised for what it is.
        QTest::newRow("typed name of no file")
            << u"missing.txt"_s << u"файл или папка не найдены"_s;
        QTest::newRow("a folder") << u"folder"_s << u"это папка, а не файл"_s;
        QTest::newRow("a named pipe") << u"pipe"_s << u"это не обычный файл"_s;
    }

    void aChoiceThatCannotBeReadIsNotTaken()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // The pipe made next has no writer, and a plain blocking open for reading would wait on it
        // forever. The choice has to be refused by its kind, without such an open.
        fs::create_directory(path() / "folder");
        ::mkfifo((path() / "pipe").c_str(), 0600);
        const QString bad = file(name.toUtf8().constData());
        const QStringList error{u"Error: Не удалось открыть файл «"_s + bad + u"»: "_s + reason +
                                u"."_s};
        openStep();

        chooseFile(bad);
        // The first entry is the record of the file dialog itself, so mid(1) leaves the error
        // message alone to compare.
        QCOMPARE(takeShown().mid(1), error);
        QCOMPARE(enabledControls(), atStart);
        // An empty Chosen has empty strings and zero sizes, so the refused name must have reached
        // neither the edit nor StegoObj.
        QCOMPARE(chosen(), (Chosen{}));

        chooseFile(letter_);
        takeShown();
        chooseContainer(bad);
        QCOMPARE(takeShown().mid(1), error);
        QCOMPARE(enabledControls(), afterFile);
        QVERIFY(step().edtCont->text().isEmpty());

        chooseContainer(cover_);
        // The second half tries the bad name over choices that are already good: the earlier file
        // and container must stay, not be cleared.
        const Chosen before = chosen();
        chooseFile(bad);
        chooseContainer(bad);
        QCOMPARE(chosen(), before);
    }

    // What the embedding would spoil is refused when chosen; what it keeps still opens after a
    // hiding as the same picture, every channel within 1 of the container's.
    void containerKinds_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QString>("reason");  // empty: accepted
        // Passes the length explicitly, since picture bytes contain zeros that would end a C
        // string, and copies the data so that the row does not depend on the temporary.
        auto bytes = [](const Bytes& b) {
            return QByteArray(reinterpret_cast<const char*>(b.data()),
                              static_cast<qsizetype>(b.size()));
        };
        const QString spoils = u", встраивание её испортит."_s;
        QTest::newRow("24-bit") << bytes(makeBmpOf({.width = 40, .height = 30})) << QString();
        QTest::newRow("32-bit") << bytes(makeBmpOf({.width = 40, .height = 30, .bitsPerPixel = 32}))
                                << QString();
        QTest::newRow("24-bit, V5 header")
            << bytes(makeBmpOf({.width = 40, .height = 30, .infoSize = 124})) << QString();
        QTest::newRow("RLE8") << bytes(makeBmpOf({.bitsPerPixel = 8, .compression = 1}))
                              << u"картинка сжата (RLE)"_s + spoils;
        QTest::newRow("palette") << bytes(makeBmpOf({.bitsPerPixel = 8}))
                                 << u"картинка с палитрой (8 бит на точку)"_s + spoils;
        QTest::newRow("16-bit") << bytes(makeBmpOf({.bitsPerPixel = 16}))
                                << u"картинка 16-битная"_s + spoils;
        QTest::newRow("bit fields") << bytes(makeBmpOf({.bitsPerPixel = 32, .compression = 3}))
                                    << u"цвета картинки заданы битовыми масками"_s + spoils;
        // This reason stands without the shared ending: the picture is refused for being
        // incomplete, not because embedding would spoil its format.
        QTest::newRow("truncated") << bytes(makeBmpOf({.cutOff = 10}))
                                   << u"файл короче, чем объявляет заголовок картинки: картинка "
                                      u"обрезана."_s;
    }

    // A lossy picture is told by its content, whatever its name, with the reason and the way out.
    void webpUnderAContainerNameIsRefusedAsAWebp()
    {
        const QString container = file("photo.bmp");
        writeBytes(container.toStdString(), Bytes{'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'E', 'B',
                                                  'P', 'V', 'P', '8', ' '});
        openStep();
        chooseFile(letter_);
        takeShown();

        chooseContainer(container);

        const QStringList shown = takeShown();
        QCOMPARE(shown.size(), 3);
        QVERIFY2(shown[2].startsWith(u"Information: Контейнер «"_s + container +
                                     u"» не подходит: это картинка WebP. "_s) &&
                     shown[2].contains(u"с потерями"_s) && shown[2].contains(u"PNG или BMP"_s),
                 qPrintable(shown[2]));
        QVERIFY(step().edtCont->text().isEmpty());
        QCOMPARE(StegoObj->Container.Path, std::string());
    }

    void containerKinds()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QString, reason);
        const QString container = file("picture.bmp");
        writeBytes(container.toStdString(), Bytes(picture.begin(), picture.end()));
        openStep();
        chooseFile(letter_);
        takeShown();

        chooseContainer(container);

        if (!reason.isEmpty()) {
            QCOMPARE(
                takeShown(),
                (QStringList{
                    u"OpenFile: "_s + folder() +
                        u" | Картинки и звук (*.bmp *.png *.jpg *.jpeg *.wav);;Все файлы (*)"_s,
                    u"Beep"_s,
                    u"Information: Контейнер «"_s + container + u"» не подходит: "_s + reason}));
            QCOMPARE(enabledControls(), afterFile);
            QVERIFY(step().edtCont->text().isEmpty());
            QCOMPARE(StegoObj->Container.Path, std::string());
            return;
        }
        QCOMPARE(enabledControls(), afterContainer);
        QCOMPARE(step().edtCont->text(), container);

        stego::HidePlan plan;
        plan.file = letter_.toStdString();
        plan.container = container.toStdString();
        plan.output = file("stego.bmp").toStdString();
        plan.level = 'm';
        plan.cipher = 'c';
        plan.password = "k";
        TStego stego;
        TCode code;
        stego::HideRun(plan, stego, code);
        const QImage before(container);
        const QImage after(file("stego.bmp"));
        QVERIFY(!before.isNull());
        QVERIFY(!after.isNull());
        QCOMPARE(after.size(), before.size());
        int changed = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
                QVERIFY(std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
                        std::abs(qBlue(a) - qBlue(b)) <= 1);
                changed += a != b;
            }
        QVERIFY(changed > 0);
    }

    void aSecondHidingStartsFromTheFilesShown()
    {
        openStep();
        chooseFile(letter_);
        chooseContainer(cover_);
        // What a finished hiding leaves in the object, and a file that grew since it was chosen.
        StegoObj->Hidden.Path = file("enciphered.tmp").toStdString();
        // The sizes 3 and 5 match neither file, so they can disappear only if the step measures
        // both files again.
        StegoObj->Hidden.Size = 3;
        StegoObj->Container.Path = file("other.bmp").toStdString();
        StegoObj->Container.Size = 5;
        writeText(letter_.toStdString(), letterText + letterText);

        click(fmMakeStego, "btnForw");

        QVERIFY(fmCode->isVisible());
        QVERIFY(!fmMakeStego->isVisible());
        // The paths must come from the edits and the sizes from the disk: the letter now holds its
        // text twice, 68 bytes, and the container is still 3126.
        QCOMPARE(chosen(), (Chosen{letter_, cover_, letter_.toStdString(), cover_.toStdString(),
                                   2 * letterSize, 32 * 32 * 3 + 54}));
    }

    // A file or container that is gone by the next hiding (deleted by the hiding before, as the
    // user asked) is not offered again: the step starts from the choice before it.
    void aNewHidingDoesNotOfferWhatIsGone_data()
    {
        QTest::addColumn<bool>("fileGone");
        QTest::addColumn<bool>("containerGone");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("the file") << true << false << atStart;
        QTest::newRow("the container") << false << true << afterFile;
        QTest::newRow("both") << true << true << atStart;
    }

    void aNewHidingDoesNotOfferWhatIsGone()
    {
        QFETCH(bool, fileGone);
        QFETCH(bool, containerGone);
        QFETCH(QStringList, enabled);
        openStep();
        chooseFile(letter_);
        chooseContainer(cover_);
        click(fmMakeStego, "btnBack");
        if (fileGone)
            fs::remove(letter_.toStdString());
        if (containerGone)
            fs::remove(cover_.toStdString());

        openStep();
        QCOMPARE(step().edtFile->text(), fileGone ? QString() : letter_);
        QCOMPARE(step().edtCont->text(), containerGone ? QString() : cover_);
        QCOMPARE(enabledControls(), enabled);
        // Choosing the file again brings back a container that is still there.
        if (fileGone && !containerGone) {
            writeText(letter_.toStdString(), letterText);
            chooseFile(letter_);
            QCOMPARE(enabledControls(), afterContainer);
        }
    }

    void forwardIsRefusedWhenAFileIsGoneOrSpoilt_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("shown");
        // The message names the file that is gone.
        QTest::newRow("file gone")
            << u"file"_s << QStringList{u"Information: Не найден файл «%2»!"_s};
        QTest::newRow("container gone")
            << u"container"_s << QStringList{u"Information: Не найден файл «%1»!"_s};
        QTest::newRow("container now compressed")
            << u"rle"_s
            << QStringList{u"Beep"_s, u"Information: Контейнер «%1» не подходит: картинка сжата "
                                      u"(RLE), встраивание её испортит."_s};
    }

    void forwardIsRefusedWhenAFileIsGoneOrSpoilt()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, shown);
        openStep();
        chooseFile(letter_);
        chooseContainer(cover_);
        takeShown();
        if (what == u"file"_s)
            fs::remove(letter_.toStdString());
        else if (what == u"container"_s)
            fs::remove(cover_.toStdString());
        else
            writeBytes(cover_.toStdString(), makeBmpOf({.bitsPerPixel = 8, .compression = 1}));

        click(fmMakeStego, "btnForw");

        QCOMPARE(takeShown(),
                 shown.replaceInStrings(u"%1"_s, cover_).replaceInStrings(u"%2"_s, letter_));
        QVERIFY(fmMakeStego->isVisible());
        QVERIFY(!fmCode->isVisible());
    }

    void viewButtonsShowTheChoices()
    {
        openStep();
        chooseFile(letter_);
        click(fmMakeStego, "btnShowFile");
        // The file ends with a newline, but the expected text does not: the viewer shows the line
        // without an empty one after it.
        QCOMPARE(fmShowFile->Memo1->toPlainText(), u"Встреча в пятницу."_s);
        // Before a container is chosen, the viewer says there is none.
        click(fmMakeStego, "btnShow");
        QCOMPARE(fmShow->lblAtten->text(), u"Файл не найден"_s);
        // The viewer has taken the activation, so the step is brought forward before the next
        // choice.
        step().SetFocus();
        chooseContainer(cover_);
        click(fmMakeStego, "btnShow");
        QCOMPARE(fmShow->lblAtten->text(), cover_);
    }

    void waysOut_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("programEnds");
        QTest::newRow("<< Назад") << u"btnBack"_s << false;
        QTest::newRow("Выход") << u"btnExit"_s << true;
        // An empty button name stands for closing the window by its frame, which must act like
        // going back rather than ending the program.
        QTest::newRow("frame") << QString() << false;
    }

    void waysOut()
    {
        QFETCH(QString, button);
        QFETCH(bool, programEnds);
        openStep();
        // The main window is disabled while the step is open. Every way out must enable it again,
        // even the one that ends the program and leaves it hidden.
        QVERIFY(!fmMain->Enabled());
        if (button.isEmpty())
            step().close();
        else
            click(fmMakeStego, button.toLatin1().constData());
        QVERIFY(!fmMakeStego->isVisible());
        QVERIFY(fmMain->Enabled());
        QCOMPARE(zefui::ProgramEndRequested(), programEnds);
        QCOMPARE(fmMain->isVisible(), !programEnds);
    }

    void helpShowsItsText()
    {
        openStep();
        click(fmMakeStego, "btnHlp");
        QVERIFY(fmInf->isVisible());
        // The expected text is read from the same data file in the test folder, so rewording the
        // help does not require a change here.
        QCOMPARE(fmInf->memInf->toPlainText(),
                 zefui::LoadText(zefui::DataPath(folder(), zefui::data::HelpChooseFiles())));
    }
};

// Generates main() with a QApplication. The moc output is included after it because a class with
// Q_OBJECT defined in a source file needs its generated code in the same file.
QTEST_MAIN(TestMakeStego)
#include "test_Make_stego_1_un.moc"
