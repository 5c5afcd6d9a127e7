// The run window: a hiding presented in the main window and extracted again byte for byte, the
// three checks of an extraction, the questions before a file is replaced, and what a refused or
// failed run leaves behind.

#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "support/BmpMaker.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/Windows.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"
#include "workflow/Plans.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// What the user chose in the hiding wizard, as the confirmation leaves it for the run window.
struct Hiding {
    std::string file;
    std::string container;
    char alg = 'c';
    char level = 'e';
    std::string pass = "ключ";
    bool delFile = false;
    bool delContainer = false;
};

// The extraction dialog's three choices.
struct Choice {
    int cipher;
    int level;
    QString pass;
};

QStringList successOfHiding()
{
    return {u"Beep"_s, u"Information: Операция завершена успешно!"_s};
}

QStringList successOfExtraction()
{
    return {u"Beep"_s, u"Information: Операция завершена успешно"_s};
}

}  // namespace

class TestRunWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<Windows> windows_;

    fs::path program() const { return dir_->path() / "program"; }
    // The user's files folder: where the file dialogs start and outputs are proposed.
    fs::path files() const { return fmOpt->edtDir->text().toStdString(); }
    std::string work(const std::string& name) const { return (dir_->path() / name).string(); }

    // A text of every byte value and a picture with room for it at every level.
    Hiding sample(char alg = 'c', char level = 'e', std::string pass = "ключ")
    {
        Hiding h{work("letter.txt"), work("picture.bmp"), alg, level, std::move(pass)};
        writeBytes(h.file, randomBytes(1000, 3));
        writeBytes(h.container, makeBmp(128, 128));
        return h;
    }

    // The wizard's plan, as the cipher step makes it, and the confirmation's "&Да ".
    void confirm(const Hiding& h)
    {
        fmMain->Mode = u"make"_s;
        stego::HidePlan& plan = HidingPlan();
        plan = {};
        plan.file = h.file;
        plan.container = h.container;
        plan.level = h.level;
        plan.cipher = h.alg;
        plan.password = h.pass;
        plan.deleteFile = h.delFile;
        plan.deleteContainer = h.delContainer;
        stego::FillFromPlan(*StegoObj, plan);
        StegoObj->Hidden.Size = static_cast<std::int64_t>(fs::file_size(h.file));
        StegoObj->Container.Size = static_cast<std::int64_t>(fs::file_size(h.container));
        fmConfirm_CF->Present();
        click(fmConfirm_CF, "btnYes");
        QVERIFY(fmStego->isVisible());
    }

    void saveAs(const std::string& path)
    {
        zefui::Dialogs::setNextFileName(QString::fromStdString(path));
        click(fmStego, "btnSave");
    }

    void hide(const Hiding& h, const std::string& stego)
    {
        confirm(h);
        saveAs(stego);
        click(fmStego, "btnStego");
    }

    void open(const std::string& path)
    {
        zefui::Dialogs::setNextFileName(QString::fromStdString(path));
        fmMain->N3->trigger();
    }

    // "Извлечь файл", the dialog's choices, "&Вперед >>".
    void chooseExtraction(const Choice& choice)
    {
        fmMain->N16->trigger();
        QVERIFY(fmOpenStego->isVisible());
        // The user types once the dialog is there.
        QVERIFY(QTest::qWaitForWindowActive(fmOpenStego));
        fmOpenStego->cmbxCode->setCurrentIndex(choice.cipher);
        fmOpenStego->brAlg->setValue(choice.level);
        fmOpenStego->lbledtPass->clear();
        fmOpenStego->lbledtPass->insert(choice.pass);  // as typed or pasted
        click(fmOpenStego, "btnForw");
    }

    void extract(const Choice& choice)
    {
        chooseExtraction(choice);
        click(fmStego, "btnStego");
    }

    Choice rightChoice(const Hiding& h) const
    {
        return {stego::CipherIndex(h.alg), stego::LevelIndex(h.level),
                QString::fromStdString(h.pass)};
    }

    std::string proposed(const std::string& name) const { return (files() / name).string(); }

    // A hiding of many progress reports: a 36 MB picture filled at the hardest level through the
    // wave cipher, with both inputs to be deleted after it.
    Hiding longHiding()
    {
        Hiding h{work("letter.txt"), work("picture.bmp"), 'w', 'h', "ключ", true, true};
        writeBytes(h.file, randomBytes(3800000, 3));
        writeBytes(h.container, makeBmp(4000, 3000));
        return h;
    }

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<TempDir>();
        fs::create_directories(program());
        copyDataFiles(program());
        windows_ = std::make_unique<Windows>();
        acceptFolder(qs(program()));
        takeShown();
    }

    void cleanup()
    {
        windows_.reset();
        dir_.reset();
    }

    void hidesPresentsAndExtractsAgain_data()
    {
        QTest::addColumn<char>("alg");
        QTest::addColumn<char>("level");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("levelShown");
        const char* levelNames[] = {"Легко", "Средне", "Тяжело"};
        const char* passwords[] = {"секрет7", "a", "Ten chars!", "Пароль"};
        for (int level = 0; level < 3; ++level)
            for (int cipher = 0; cipher < 4; ++cipher)
                QTest::addRow("%s, %s", stego::LevelText(stego::LevelCode(level)).c_str(),
                              stego::CipherText(stego::CipherCode(cipher)).c_str())
                    << stego::CipherCode(cipher) << stego::LevelCode(level)
                    << QString::fromUtf8(passwords[cipher]) << QString::fromUtf8(levelNames[level]);
    }

    void hidesPresentsAndExtractsAgain()
    {
        QFETCH(char, alg);
        QFETCH(char, level);
        QFETCH(QString, pass);
        QFETCH(QString, levelShown);
        const Hiding h = sample(alg, level, pass.toStdString());
        const Bytes original = readBytes(h.file);
        const std::string stegoPath = work("new stego.bmp");

        hide(h, stegoPath);

        QStringList expectedLog{u"SaveFile: "_s + qs(files()) + u" | BMP файлы (*.bmp)"_s};
        expectedLog << successOfHiding();
        QCOMPARE(takeShown(), expectedLog);
        QVERIFY(!fmStego->isVisible());
        QVERIFY(fmMain->Enabled());
        QVERIFY(fs::exists(stegoPath));
        const std::int64_t hiddenSize =
            alg == 'w' ? 1002 : 1000;  // the wave cipher's two key bytes
        QCOMPARE(fmMain->edtSt->text(), u"new stego.bmp"_s);
        QCOMPARE(fmMain->edtFile->text(), u"letter.txt"_s);
        QCOMPARE(fmMain->edtFSize->text(), QString::number(hiddenSize));
        QCOMPARE(fmMain->edtPass->text(), QString(pass.size(), u'*'));
        QCOMPARE(fmMain->edtAlg_c->text(), QString::fromStdString(stego::CipherText(alg)));
        QCOMPARE(fmMain->edtAlg_s->text(), levelShown);
        for (QLineEdit* edit : fmMain->HeaderEdits())
            QVERIFY(edit->isEnabled());
        QVERIFY(fmMain->N16->isEnabled());
        QVERIFY(fmMain->N4->isEnabled());
        QCOMPARE(fmMain->Panels[1]->text(), QString::fromStdString(stegoPath));
        for (QProgressBar* bar : fmStego->Bars())
            QCOMPARE(bar->value(), bar->maximum());

        // At once, without opening the stego file again.
        extract(rightChoice(h));

        QCOMPARE(takeShown(), successOfExtraction());
        QCOMPARE(readBytes(proposed("letter.txt")), original);
        QVERIFY(!fmStego->isVisible());
        // Gathering and deciphering each fill half of the overall bar: it ends full.
        QCOMPARE(fmStego->brGen->maximum(), 2 * hiddenSize);
        for (QProgressBar* bar : fmStego->Bars())
            QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(fs::exists(stegoPath));
    }

    // Enter on the focused button leads through a run: the stego file's choice first, then the
    // hiding; in an extraction, whose output is proposed, the run itself.
    void enterLeadsThroughTheRun()
    {
        const Hiding h = sample();
        confirm(h);
        QVERIFY(QTest::qWaitForWindowActive(fmStego));
        QCOMPARE(QApplication::focusWidget(), fmStego->btnSave);
        zefui::Dialogs::setNextFileName(QString::fromStdString(work("stego.bmp")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), fmStego->btnStego);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        waitForRuns();
        QCOMPARE(takeShown().mid(1), successOfHiding());

        chooseExtraction(rightChoice(h));
        QVERIFY(QTest::qWaitForWindowActive(fmStego));
        QCOMPARE(QApplication::focusWidget(), fmStego->btnStego);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        waitForRuns();
        QCOMPARE(takeShown(), successOfExtraction());
        QCOMPARE(readBytes(proposed("letter.txt")), readBytes(h.file));
    }

    // "Отмена" in the middle of a run stops it: no stego file, no scratch file, no input deleted
    // or changed, and the window stays for another try.
    void cancelLeavesEverythingAsItWas()
    {
        const Hiding h = longHiding();
        const auto listing = listDir(dir_->path());
        const auto filesListing = listDir(files());
        const Bytes fileBytes = readBytes(h.file);
        const Bytes containerBytes = readBytes(h.container);
        confirm(h);
        saveAs(work("stego.bmp"));
        takeShown();
        QVERIFY(!fmStego->btnCancel->isEnabled());

        // Pressed at once, before the run can end: it stops at its first report.
        press(fmStego, "btnStego");
        QVERIFY(fmStego->Running());
        QVERIFY(fmStego->btnCancel->isEnabled());
        QVERIFY(!fmStego->btnStego->isEnabled());
        press(fmStego, "btnCancel");
        waitForRuns();

        QCOMPARE(takeShown(), QStringList{u"Information: Операция отменена."_s});
        QVERIFY(fmStego->isVisible());
        QVERIFY(!fmStego->btnCancel->isEnabled());
        QVERIFY(fmStego->btnStego->isEnabled());
        QCOMPARE(listDir(dir_->path()), listing);
        QCOMPARE(listDir(files()), filesListing);
        QCOMPARE(readBytes(h.file), fileBytes);
        QCOMPARE(readBytes(h.container), containerBytes);
        QVERIFY(StegoObj->StegoFile.Path != work("stego.bmp"));

        // The same run, let go to its end, still works.
        click(fmStego, "btnStego");
        QCOMPARE(takeShown(), successOfHiding());
        QVERIFY(fs::exists(work("stego.bmp")));
    }

    // While a run goes on "Отмена" has the focus, yet Enter (meant, say, for a box that has just
    // closed) does not throw the run away: it goes on to its end.
    void enterDuringARunDoesNotCancelIt()
    {
        const Hiding h = longHiding();
        confirm(h);
        saveAs(work("stego.bmp"));
        takeShown();
        press(fmStego, "btnStego");
        QVERIFY(fmStego->Running());
        QCOMPARE(QApplication::focusWidget(), fmStego->btnCancel);
        QTest::keyClick(fmStego->btnCancel, Qt::Key_Return);
        QTest::keyClick(fmStego->btnCancel, Qt::Key_Enter);
        waitForRuns();
        QCOMPARE(takeShown(), successOfHiding());
        QVERIFY(fs::exists(work("stego.bmp")));
    }

    // Closing the window during a run asks first: "No" lets the run go on to its end, "Yes"
    // cancels it and closes the window.
    void closingDuringARunAsksFirst()
    {
        for (const bool cancel : {false, true}) {
            const Hiding h = longHiding();  // a finished run deletes both
            fs::remove(work("stego.bmp"));
            confirm(h);
            saveAs(work("stego.bmp"));
            takeShown();
            press(fmStego, "btnStego");
            QVERIFY(fmStego->Running());
            zefui::Dialogs::setNextAnswer(cancel ? QMessageBox::Yes : QMessageBox::No);
            fmStego->close();  // the frame's close box
            waitForRuns();
            const QStringList shown = takeShown();
            QVERIFY2(shown.first().startsWith(u"Question: Операция ещё не завершена"_s),
                     qPrintable(shown.join(u'\n')));
            QCOMPARE(fs::exists(work("stego.bmp")), !cancel);
            QCOMPARE(shown.last(),
                     cancel ? u"Information: Операция отменена."_s : successOfHiding().last());
            QVERIFY(!fmStego->isVisible());
        }
    }

    // Each check is made whatever the others found, cipher first; nothing is read or written,
    // and the dialog comes back.
    void extractionChecks_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QStringList>("messages");
        const QString cipher = u"Алгоритм кодирования выбран неверно!"_s;
        const QString pass = u"Пароль не верен!"_s;
        const QString level = u"Стего-алгоритм выбран неверно!"_s;
        // Hidden with Vigenère ('v', item 2), level 'm' (position 1), password "Ключ7".
        QTest::newRow("wrong cipher") << 1 << 1 << u"Ключ7"_s << QStringList{cipher};
        QTest::newRow("no cipher chosen") << -1 << 1 << u"Ключ7"_s << QStringList{cipher};
        QTest::newRow("password in another case") << 2 << 1 << u"ключ7"_s << QStringList{pass};
        QTest::newRow("one character more") << 2 << 1 << u"Ключ77"_s << QStringList{pass};
        QTest::newRow("one character less") << 2 << 1 << u"Ключ"_s << QStringList{pass};
        QTest::newRow("wrong level") << 2 << 2 << u"Ключ7"_s << QStringList{level};
        QTest::newRow("cipher and password") << 0 << 1 << u"x"_s << QStringList{cipher, pass};
        QTest::newRow("all three") << 3 << 0 << u""_s << QStringList{cipher, pass, level};
    }

    void extractionChecks()
    {
        QFETCH(int, cipher);
        QFETCH(int, level);
        QFETCH(QString, pass);
        QFETCH(QStringList, messages);
        fmOpt->chkDel_st->setChecked(true);  // even so, a refused extraction deletes nothing
        const Hiding h = sample('v', 'm', "Ключ7");
        const std::string stegoPath = work("stego.bmp");
        hide(h, stegoPath);
        takeShown();
        const Bytes stegoBytes = readBytes(stegoPath);
        const auto filesListing = listDir(files());

        extract({cipher, level, pass});

        QStringList expected;
        for (const QString& message : messages)
            expected << u"Beep"_s << u"Information: "_s + message;
        QCOMPARE(takeShown(), expected);
        QVERIFY(!fmStego->isVisible());
        QVERIFY(fmOpenStego->isVisible());
        QVERIFY(StegoObj->Error);
        QCOMPARE(readBytes(stegoPath), stegoBytes);
        QCOMPARE(listDir(files()), filesListing);
        // The password the user typed is not taken for the header's.
        QCOMPARE(StegoObj->Pass, h.pass);

        // Put right, the same dialog goes on.
        fmOpenStego->cmbxCode->setCurrentIndex(2);
        fmOpenStego->brAlg->setValue(1);
        fmOpenStego->lbledtPass->setText(u"Ключ7"_s);
        click(fmOpenStego, "btnForw");
        click(fmStego, "btnStego");
        QCOMPARE(takeShown(), successOfExtraction());
        QCOMPARE(readBytes(proposed("letter.txt")), readBytes(h.file));
        QVERIFY(!fs::exists(stegoPath));  // the user asked for it to go
    }

    // The stego file goes where the user chose it for this hiding, never to a path left from
    // an earlier run.
    void hidingWithoutAChosenStegoFileIsRefused()
    {
        const Hiding h = sample();
        const std::string first = work("first.bmp");
        hide(h, first);
        takeShown();
        const Bytes firstBytes = readBytes(first);
        const auto before = listDir(dir_->path());

        confirm(h);
        QCOMPARE(fmStego->edtStego->text(), QString());
        click(fmStego, "btnStego");

        const QStringList shown = takeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0], u"Beep"_s);
        QVERIFY2(shown[1].contains(u"Сохранить"_s), qPrintable(shown[1]));
        QVERIFY(fmStego->isVisible());
        QCOMPARE(readBytes(first), firstBytes);
        QCOMPARE(listDir(dir_->path()), before);
    }

    // An existing file is replaced only after the user said so: in the save dialog, or before
    // an extraction to the proposed file.
    void replacingAFileAsksFirst_data()
    {
        QTest::addColumn<bool>("hiding");
        QTest::addColumn<bool>("yes");
        QTest::newRow("stego file, no") << true << false;
        QTest::newRow("stego file, yes") << true << true;
        QTest::newRow("extracted file, no") << false << false;
        QTest::newRow("extracted file, yes") << false << true;
    }

    void replacingAFileAsksFirst()
    {
        QFETCH(bool, hiding);
        QFETCH(bool, yes);
        const Hiding h = sample();
        const std::string stegoPath = work("stego.bmp");
        const std::string existing = hiding ? stegoPath : proposed("letter.txt");
        if (!hiding) {
            hide(h, stegoPath);
            takeShown();
        }
        writeText(existing, "keep me");
        const QString question = u"Question: Файл «"_s + QString::fromStdString(existing) +
                                 u"» уже существует. Заменить его?"_s;

        zefui::Dialogs::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        if (hiding) {
            confirm(h);
            saveAs(stegoPath);
            QCOMPARE(takeShown().last(), question);
            QCOMPARE(fmStego->edtStego->text(), yes ? QString::fromStdString(stegoPath) : u""_s);
        } else {
            chooseExtraction(rightChoice(h));
            click(fmStego, "btnStego");
            QStringList shown = takeShown();
            QCOMPARE(shown.takeFirst(), question);
            QCOMPARE(shown, yes ? successOfExtraction() : QStringList());
        }
        if (!yes) {
            QCOMPARE(readBytes(existing), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
            QVERIFY(fmStego->isVisible());
            return;
        }
        if (hiding) {
            click(fmStego, "btnStego");
            QCOMPARE(takeShown(), successOfHiding());
            QCOMPARE(readBytes(existing).size(), fs::file_size(h.container));
        } else {
            QCOMPARE(readBytes(existing), readBytes(h.file));
        }
    }

    // A device is written into, never replaced: choosing one asks nothing, and the run goes into
    // it.
    void aDeviceIsWrittenIntoWithoutAQuestion()
    {
        const Hiding h = sample();
        confirm(h);
        takeShown();
        saveAs("/dev/null");
        QCOMPARE(fmStego->edtStego->text(), u"/dev/null"_s);
        QCOMPARE(takeShown(),
                 QStringList{u"SaveFile: "_s + qs(files()) + u" | BMP файлы (*.bmp)"_s});
        click(fmStego, "btnStego");
        QCOMPARE(takeShown(), successOfHiding());
        QVERIFY(fs::exists(h.file));
        QVERIFY(fs::exists(h.container));
    }

    // The run refuses an output that is one of its inputs, however it is spelt; the window says
    // why, and nothing is written.
    void anOutputThatIsAnInputIsRefused_data()
    {
        QTest::addColumn<QString>("output");
        QTest::newRow("stego file over the container") << u"container"_s;
        QTest::newRow("stego file over the file to hide") << u"file"_s;
        QTest::newRow("the container by another spelling") << u"dotted"_s;
        QTest::newRow("the container through a link") << u"link"_s;
        QTest::newRow("extracted file over the stego file") << u"stego"_s;
    }

    void anOutputThatIsAnInputIsRefused()
    {
        QFETCH(QString, output);
        Hiding h = sample();
        const std::string stegoPath = work("stego.bmp");
        if (output == u"stego"_s) {
            hide(h, stegoPath);
            takeShown();
        }
        std::string target;
        if (output == u"container"_s)
            target = h.container;
        else if (output == u"file"_s)
            target = h.file;
        else if (output == u"dotted"_s)
            target = (dir_->path() / "." / "picture.bmp").string();
        else if (output == u"link"_s)
            fs::create_symlink(h.container, target = work("link.bmp"));
        else
            target = stegoPath;
        const Bytes before = readBytes(target);
        const auto listing = listDir(dir_->path());

        zefui::Dialogs::setNextAnswer(QMessageBox::Yes);  // "replace it?"
        if (output == u"stego"_s) {
            chooseExtraction(rightChoice(h));
        } else {
            confirm(h);
        }
        saveAs(target);
        click(fmStego, "btnStego");

        const QStringList shown = takeShown();
        QVERIFY2(shown.last().startsWith(u"Information: Ошибка!\n"_s), qPrintable(shown.last()));
        QVERIFY2(shown.last().contains(u"тот же файл"_s), qPrintable(shown.last()));
        QVERIFY(fmStego->isVisible());
        QCOMPARE(readBytes(target), before);
        QCOMPARE(listDir(dir_->path()), listing);
    }

    // What the engine refuses before it writes: the reason under "Ошибка!", no stego file, the
    // window open, every input kept.
    void aRefusedHidingLeavesNoStegoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("file larger than the picture takes") << u"small"_s << u"не помещается"_s;
        QTest::newRow("container gone since it was chosen") << u"gone"_s << u"не найден"_s;
        QTest::newRow("file to hide gone") << u"no file"_s << u"не найден"_s;
        QTest::newRow("a PNG under the name of a BMP") << u"png"_s << u"не подходит"_s;
    }

    void aRefusedHidingLeavesNoStegoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        Hiding h = sample();
        h.delFile = h.delContainer = true;  // a refusal deletes nothing all the same
        confirm(h);
        if (kind == u"small"_s)
            writeBytes(h.container, makeBmp(16, 16));
        else if (kind == u"gone"_s)
            fs::remove(h.container);
        else if (kind == u"png"_s)
            writeBytes(h.container, makePng());
        else
            fs::remove(h.file);
        const auto listing = listDir(dir_->path());
        const std::string stegoPath = work("stego.bmp");
        saveAs(stegoPath);
        click(fmStego, "btnStego");

        const QStringList shown = takeShown();
        QCOMPARE(shown.size(), 2);  // the save dialog, then the refusal without a beep
        QVERIFY2(shown[1].startsWith(u"Information: Ошибка!\n"_s), qPrintable(shown[1]));
        QVERIFY2(shown[1].contains(reason), qPrintable(shown[1]));
        QVERIFY(fmStego->isVisible());
        QVERIFY(!fs::exists(stegoPath));
        QCOMPARE(listDir(dir_->path()), listing);
        // The main window still shows what it showed.
        QVERIFY(!fmMain->N16->isEnabled());
    }

    // A file error reaches the user in the standard error box naming the file, and leaves no
    // partial output and every input as it was.
    void aFileErrorLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<bool>("hiding");
        QTest::newRow("hiding") << true;
        QTest::newRow("extraction") << false;
    }

    void aFileErrorLeavesEverythingAsItWas()
    {
        QFETCH(bool, hiding);
        const Hiding h = sample();
        const std::string stegoPath = work("stego.bmp");
        if (!hiding) {
            hide(h, stegoPath);
            takeShown();
        }
        const std::string nowhere = work("no such folder/out.bmp");
        const auto listing = listDir(dir_->path());
        const auto filesListing = listDir(files());
        const Bytes fileBytes = readBytes(h.file);
        const Bytes containerBytes = readBytes(h.container);

        if (hiding)
            confirm(h);
        else
            chooseExtraction(rightChoice(h));
        saveAs(nowhere);
        click(fmStego, "btnStego");

        const QStringList shown = takeShown();
        QVERIFY2(shown.last().startsWith(u"Error"_s), qPrintable(shown.join(u'\n')));
        QVERIFY2(shown.last().contains(u"no such folder"_s), qPrintable(shown.last()));
        QVERIFY(fmStego->isVisible());
        QCOMPARE(listDir(dir_->path()), listing);
        QCOMPARE(listDir(files()), filesListing);
        QCOMPARE(readBytes(h.file), fileBytes);
        QCOMPARE(readBytes(h.container), containerBytes);
    }

    // The program folder gets no scratch files, whatever the run does.
    void theProgramFolderStaysAsItWas()
    {
        const auto listing = [this] {
            std::vector<std::string> all;
            for (const auto& entry : fs::recursive_directory_iterator(program()))
                all.push_back(entry.path().string());
            std::sort(all.begin(), all.end());
            return all;
        };
        const auto before = listing();
        const Hiding h = sample('w', 'h');
        hide(h, work("stego.bmp"));
        extract(rightChoice(h));
        QCOMPARE(takeShown().last(), successOfExtraction().last());
        auto after = listing();
        std::erase(after, proposed("letter.txt"));
        QCOMPARE(after, before);
    }

    // A name from a stego file cannot lead the output out of the files folder, and the next
    // extraction proposes the same name again.
    void theProposedOutputStaysInTheFilesFolder()
    {
        StegoSample s;
        s.recordedName = "../../../evil";
        s.text = "payload";
        const std::string stegoPath = work("stego.bmp");
        makeStegoFile(stegoPath, s, dir_->path());
        open(stegoPath);
        takeShown();
        const Choice choice{3, 0, QString()};

        chooseExtraction(choice);
        const QString output = fmStego->edtStego->text();
        QCOMPARE(fs::path(output.toStdString()).parent_path(), files());
        QCOMPARE(QString::fromStdString(StegoObj->Hidden.Path), output);
        click(fmStego, "btnStego");
        QCOMPARE(takeShown(), successOfExtraction());
        QCOMPARE(readBytes(output.toStdString()), Bytes(s.text.begin(), s.text.end()));
        QCOMPARE(StegoObj->Hidden.Name, s.recordedName);

        chooseExtraction(choice);
        QCOMPARE(fmStego->edtStego->text(), output);
    }

    // The file and the container go only after a hiding that succeeded.
    void deletionsFollowASuccessfulHiding()
    {
        Hiding h = sample();
        h.delFile = true;
        h.delContainer = true;
        hide(h, work("stego.bmp"));
        QCOMPARE(takeShown().last(), successOfHiding().last());
        QVERIFY(!fs::exists(h.file));
        QVERIFY(!fs::exists(h.container));
        QVERIFY(fs::exists(work("stego.bmp")));
    }

    // A stego file deleted after its extraction is shown no more, and there is nothing left to
    // extract from.
    void aStegoFileDeletedAfterItsExtractionLeavesTheMainWindow()
    {
        const Hiding h = sample();
        hide(h, work("stego.bmp"));
        const Choice choice = rightChoice(h);
        fmMain->N16->trigger();
        click(fmOpenStego, "chkbxDelSt");
        QVERIFY(fmOpenStego->chkbxDelSt->isChecked());
        fmOpenStego->cmbxCode->setCurrentIndex(choice.cipher);
        fmOpenStego->brAlg->setValue(choice.level);
        fmOpenStego->lbledtPass->insert(choice.pass);
        click(fmOpenStego, "btnForw");
        takeShown();
        click(fmStego, "btnStego");
        QCOMPARE(takeShown(), successOfExtraction());
        QVERIFY(!fs::exists(work("stego.bmp")));
        for (QLineEdit* edit : fmMain->HeaderEdits()) {
            QVERIFY(edit->text().isEmpty());
            QVERIFY(!edit->isEnabled());
        }
        QVERIFY(!fmMain->N16->isEnabled());
        QVERIFY(!fmMain->N4->isEnabled());
    }

    void backAndExit()
    {
        const Hiding h = sample();
        confirm(h);
        click(fmStego, "btnBack");
        QVERIFY(!fmStego->isVisible());
        QVERIFY(fmCode->isVisible());

        hide(h, work("stego.bmp"));
        takeShown();
        chooseExtraction(rightChoice(h));
        click(fmStego, "btnBack");
        QVERIFY(!fmStego->isVisible());
        QVERIFY(fmOpenStego->isVisible());

        click(fmOpenStego, "btnForw");
        click(fmStego, "btnHlp");
        QVERIFY(fmInf->isVisible());
        click(fmStego, "btnExit");
        QVERIFY(zefui::ProgramEndRequested());
    }
};

QTEST_MAIN(TestRunWindow)
#include "test_Make_stego_2_un.moc"
