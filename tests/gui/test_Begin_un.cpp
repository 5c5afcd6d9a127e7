// Start-up and the program-folder window: the fifteen windows, the check of the data files, the
// end of the program.

#include "shell/About_un.h"
#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "tools/Make_file_un.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

// Each test starts the program itself instead of using WindowTest, because some must first prepare
// a folder or the working directory, and others start it twice in one test.
class TestProgramFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<Windows> windows_;
    std::unique_ptr<TempDir> dir_;

    void startProgram(Windows::Start start = Windows::Start::First)
    {
        // The old windows must go before the new ones are built. Assigning alone would construct
        // the new set first, and the old object's destructor would then run DestroyWindows() and
        // reset the dialog seam on top of it.
        windows_.reset();
        windows_ = std::make_unique<Windows>(start);
        // Decides which window opens: the main window when a remembered folder still has its data
        // files, otherwise this one.
        fmChosCat->Start();
    }

    // Ends the program from the main menu and starts it again with what it remembered.
    void restartProgram()
    {
        fmMain->N18->trigger();
        // Checked before the restart, since the next Windows clears the request.
        QVERIFY(zefui::ProgramEndRequested());
        startProgram(Windows::Start::Restart);
    }

private Q_SLOTS:
    void init() { dir_ = std::make_unique<TempDir>(); }

    void cleanup()
    {
        // The windows go first, while the folder they may point to still exists.
        windows_.reset();
        dir_.reset();
    }

    void startUpCreatesTheFifteenWindowsAndShowsOnlyTheFirst()
    {
        startProgram();
        // Filled after startProgram(), as the window pointers have to be those of the run just
        // started.
        const QList<std::pair<zefui::TForm*, QString>> windows{
            {fmChosCat, u"Выбор каталога установки"_s},
            {fmMain, u"ЗЭФ"_s},
            {fmOpt, u"Опции среды"_s},
            {fmMakeStego, u"Выбор файла и контейнера"_s},
            {AboutBox, u"ЗЭФ"_s},
            // The text editor puts the name of its file into its caption as it is created.
            {fmMakeFile, QString()},
            {fmShow, u"Просмотр картинки"_s},
            {fmConfirm_CF, u"Подтверждаете информацию ?"_s},
            {fmShowFile, u"Просмотр файла"_s},
            {fmCode, u"Шифрование"_s},
            {fmStego, u"Стего-кодирование"_s},
            {fmOpenStego, u"Извлечение  файла"_s},
            {fmCodeFile, u"Кодирование"_s},
            {fmInf, u"Информация"_s},
            {fmDir, u"Выбор директории"_s},
        };
        for (const auto& [window, caption] : windows) {
            QVERIFY(window != nullptr);
            // An empty caption in the table means that the caption is not compared; the window
            // must still exist and be hidden.
            if (!caption.isEmpty())
                QCOMPARE(window->windowTitle(), caption);
            QCOMPARE(window->isVisible(), window == fmChosCat);
        }
        QVERIFY(StegoObj != nullptr);
        QVERIFY(CodeObj != nullptr);
        // No widget has the focus until its window is active, so the check of the focus has to
        // wait for that.
        QVERIFY(QTest::qWaitForWindowActive(fmChosCat));
        QCOMPARE(QApplication::focusWidget(), fmChosCat->btnOk);
        QCOMPARE(fmChosCat->mem->toPlainText(),
                 u"Добро пожаловать в программу \"ЗЭФ\"!\n"_s + QString(121, u'-') +
                     u"\nПрежде чем начать работу с программой, Вам необходимо выбрать\n"
                     u"каталог, в который установлены файлы программы. "_s);
        QVERIFY(fmChosCat->edtCat->text().isEmpty());
        QVERIFY(fmChosCat->edtCat->isReadOnly());
    }

    void theDataFolderIsAccepted()
    {
        startProgram();
        acceptFolder(dataDir());
        QVERIFY(takeShown().isEmpty());
        QVERIFY(fmMain->isVisible());
        QVERIFY(fmChosCat->isHidden());
        QCOMPARE(QApplication::focusWidget(), fmMain->stBar);
        QCOMPARE(fmOpt->edtPath->text(), dataDir());
        // Outputs are proposed in the user's folders, never in the program's data folder.
        QCOMPARE(fmOpt->edtDir->text(), zefui::UserFilesFolder());
        QVERIFY(!fmOpt->edtDir->text().startsWith(dataDir()));
        QVERIFY(!zefui::ProgramEndRequested());
    }

    // Each of these folders lacks something; the check stops at it, and the two folder settings
    // keep the folder all the same.
    void aFolderWithoutAllDataFilesIsRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("relative");  // what is taken away
        QTest::addColumn<QString>("missing");   // the file the check stops at
        const QString wave = u"Файлы/Алгоритмы/Волновой.txt"_s;
        const QString options = u"Файлы/Помощь/Опции.txt"_s;
        const QString reference = u"Файлы/Помощь/Справочник.txt"_s;
        // With all the data gone the check stops at the first file it looks for, so this row also
        // fixes which file that is.
        QTest::newRow("no data at all") << u"remove"_s << u"Файлы"_s << wave;
        QTest::newRow("first file missing") << u"remove"_s << wave << wave;
        QTest::newRow("a middle file missing") << u"remove"_s << options << options;
        QTest::newRow("only the reference missing") << u"remove"_s << reference << reference;
        // The name exists here but belongs to a folder, so a check for mere existence would accept
        // it.
        QTest::newRow("a folder where a file should be") << u"folder"_s << reference << reference;
    }

    void aFolderWithoutAllDataFilesIsRefused()
    {
        QFETCH(QString, damage);
        QFETCH(QString, relative);
        QFETCH(QString, missing);
        startProgram();
        copyDataFiles(dir_->path());
        const fs::path target = dir_->path() / relative.toStdString();
        // remove_all takes away a single file as well as the whole data folder. For the "folder"
        // row an empty directory then takes the file's name.
        fs::remove_all(target);
        if (damage == u"folder"_s)
            fs::create_directory(target);
        const QString folder = qs(dir_->path());

        acceptFolder(folder);

        QCOMPARE(
            takeShown(),
            (QStringList{u"Beep"_s, u"Information: Неверный путь! Файлы программы не найдены."_s}));
        QVERIFY(fmChosCat->isVisible());
        QVERIFY(fmMain->isHidden());
        QCOMPARE(fmOpt->edtPath->text(), folder);
        QCOMPARE(fmOpt->edtDir->text(), zefui::UserFilesFolder());
        // The message names no file, so the data check is asked directly where it stopped.
        QCOMPARE(zefui::FirstMissingDataFile(folder), qs(dir_->path() / missing.toStdString()));
    }

    void anEmptyFolderTextLooksFromTheRoot()
    {
        startProgram();
        // Pressed without acceptFolder(), as the edit is empty from the start. The empty text
        // becomes the setting and is refused with the same beep and message as a damaged folder.
        fmChosCat->btnOk->click();
        QCOMPARE(fmOpt->edtPath->text(), QString());
        QCOMPARE(
            takeShown(),
            (QStringList{u"Beep"_s, u"Information: Неверный путь! Файлы программы не найдены."_s}));
        QVERIFY(fmChosCat->isVisible());
    }

    // Started in its program folder, the program needs only "&/" and "&Хорошо ".
    void startedInTheProgramFolderThePickerOffersIt()
    {
        // The working directory belongs to the whole process. It is put back before the picker
        // opens, so the folder offered must be the one noted at start-up, and later tests are not
        // affected.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dataDir()));
        startProgram();
        QDir::setCurrent(before);

        fmChosCat->btnOp->click();
        // The edit already holds the folder while the picker is still open, before its own button
        // is pressed.
        QCOMPARE(fmChosCat->edtCat->text(), QDir::toNativeSeparators(dataDir()));
        QVERIFY(fmDir->isVisible());
        // The picker must not block the window that opened it.
        QVERIFY(fmChosCat->Enabled());
        fmDir->btnOk->click();
        QVERIFY(fmDir->isHidden());
        fmChosCat->btnOk->click();
        QVERIFY(takeShown().isEmpty());
        QVERIFY(fmMain->isVisible());
    }

    // What the user set in one run is there in the next: the program folder (not asked again),
    // the place of the main window, the options but the password, the recent stego files, and the
    // folder of the last file dialog as the files folder.
    void theNextStartRemembersWhatThisOneLeft()
    {
        startProgram();
        acceptFolder(dataDir());
        // Moved relative to where it stands, so that the new place differs from the default one.
        // The position is read back afterwards because the window system may adjust the move.
        fmMain->move(fmMain->pos() + QPoint(37, 23));
        const QPoint where = fmMain->pos();
        const std::string stego = (dir_->path() / "stego.bmp").string();
        // The file lies in the test's folder, not in the program folder, so opening it changes the
        // files folder, which is compared after the restart, and puts an entry into the recent
        // list.
        makeStegoFile(stego, {}, dir_->path());
        zefui::Dialogs::setNextFileName(QString::fromStdString(stego));
        fmMain->N3->trigger();

        fmMain->N12->trigger();
        fmOpt->rbtnHard->click();
        // Only one of the three boxes is clicked, so that the check after the restart shows each
        // of them remembered separately.
        fmOpt->chkDel_c->click();
        fmOpt->tbOpt->setCurrentIndex(1);
        // Setting the index does not emit activated, so the signal follows by hand.
        fmOpt->cmbxAlg->setCurrentIndex(2);
        Q_EMIT fmOpt->cmbxAlg->activated(2);  // the user's pick
        QTest::keyClicks(fmOpt->edtPass, u"secret"_s);
        fmOpt->btnOk->click();
        takeShown();

        restartProgram();

        QVERIFY(fmChosCat->isHidden());
        QVERIFY(fmMain->isVisible());
        QVERIFY(takeShown().isEmpty());
        QCOMPARE(fmOpt->edtPath->text(), dataDir());
        QCOMPARE(fmMain->pos(), where);
        QVERIFY(fmOpt->rbtnHard->isChecked());
        QVERIFY(fmOpt->chkDel_c->isChecked());
        QVERIFY(!fmOpt->chkDel_f->isChecked() && !fmOpt->chkDel_st->isChecked());
        QCOMPARE(fmOpt->cmbxAlg->currentIndex(), 2);
        // The remembered cipher must bring its description back too, not only its place in the
        // list.
        QVERIFY(!fmOpt->memAlg->toPlainText().isEmpty());
        QVERIFY(fmOpt->edtPass->text().isEmpty());
        QCOMPARE(fmOpt->edtDir->text(), qs(dir_->path()));
        // Only the end of the entry is compared, which leaves open what the menu puts before the
        // path.
        QVERIFY(
            fmMain->mnRecent->actions().first()->text().endsWith(QString::fromStdString(stego)));
    }

    // A remembered program folder that has lost its data files (the program was moved or
    // removed) is asked for again, as at the first start.
    void aRememberedFolderThatIsGoneIsAskedForAgain()
    {
        copyDataFiles(dir_->path());
        startProgram();
        acceptFolder(qs(dir_->path()));
        QVERIFY(fmMain->isVisible());
        // The folder itself stays and only its data goes, so a start that merely looked for the
        // folder would wrongly accept it.
        fs::remove_all(dir_->path() / "Файлы");

        restartProgram();

        QVERIFY(fmChosCat->isVisible());
        QVERIFY(fmMain->isHidden());
        // Nothing was pressed in this run, so the folder is asked for without the beep and message
        // that follow a refused choice.
        QVERIFY(takeShown().isEmpty());
    }

    void exitAndTheCloseBoxEndTheProgram_data()
    {
        QTest::addColumn<bool>("fromFrame");
        QTest::newRow("&Выход") << false;
        QTest::newRow("close box") << true;
    }

    void exitAndTheCloseBoxEndTheProgram()
    {
        QFETCH(bool, fromFrame);
        startProgram();
        // windowHandle() is null until the native window has been created, so the window has to be
        // on screen before its frame can be closed.
        QVERIFY(QTest::qWaitForWindowExposed(fmChosCat));
        // Closing the QWindow sends the close event that a window's close box causes, while the
        // button takes the path of its click. Both have to request the end and hide the window.
        if (fromFrame)
            fmChosCat->windowHandle()->close();
        else
            fmChosCat->btnClose->click();
        QVERIFY(zefui::ProgramEndRequested());
        QVERIFY(fmChosCat->isHidden());
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestProgramFolder)
#include "test_Begin_un.moc"
