// The protected extraction through the windows: a picture without the marker opened in the main
// window, "Извлечь защищённый файл…", the dialog in its protected form, and the run window.

#include "protect/Protected.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/Stego_un.h"
#include "support/GuiFixture.h"
#include "support/JpegMaker.h"
#include "support/ProtectedRuns.h"
#include "support/TestFiles.h"
#include "toolkit/Windows.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Plans.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <filesystem>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

const QString password = u"длинный пароль · long"_s;

bool anyContains(const QStringList& shown, const QString& part)
{
    return std::any_of(shown.begin(), shown.end(),
                       [&](const QString& line) { return line.contains(part); });
}

}  // namespace

class TestProtectedExtraction : public WindowTest {
    Q_OBJECT

    std::string picture_;
    std::string stego_;
    std::string secret_;
    zeftest::Bytes plain_;

    void prepare() override
    {
        fs::create_directories(path() / "out");
        acceptFolder(dataDir());
        fmOpt->edtDir->setText(qs(path() / "out"));
        picture_ = file("картинка.bmp").toStdString();
        stego_ = file("со спрятанным.bmp").toStdString();
        secret_ = (path() / "Отчёт за май.txt").string();
        writeBytes(picture_, makeBmp(200, 150));
        plain_ = randomBytes(700);
        writeBytes(secret_, plain_);
        takeShown();
    }

    // The hiding is the engine's own; what is tested here is the windows' way back.
    void hideProtected(char level)
    {
        zeftest::hideProtected(picture_, secret_, stego_, password.toStdString(), level);
    }

    void openInMainWindow(const std::string& picture)
    {
        zefui::Dialogs::setNextFileName(QString::fromStdString(picture));
        choose(fmMain, "N3");
    }

    void openProtectedDialog(const QString& typed)
    {
        openInMainWindow(stego_);
        choose(fmMain, "N20");
        QVERIFY(fmOpenStego->isVisible());
        typeOver(fmOpenStego, "lbledtPass", typed);
        takeShown();
    }

private Q_SLOTS:
    // No file of the open format is no error: the line under the header points to the protected
    // extraction, which stays available until the picture is closed.
    void aPictureWithoutTheMarkerOpensQuietly()
    {
        openInMainWindow(picture_);
        const QStringList shown = takeShown();
        QVERIFY2(!anyContains(shown, u"Error"_s) && !anyContains(shown, u"Information"_s),
                 qPrintable(shown.join(u'\n')));
        QVERIFY(fmMain->lblProtected->isVisible());
        QVERIFY(fmMain->lblProtected->text().contains(TfmMain::ProtectedItemText));
        QCOMPARE(fmMain->Panels[1]->text(), QString::fromStdString(picture_));
        QVERIFY(fmMain->N20->isEnabled());
        QVERIFY(!fmMain->N16->isEnabled());
        QCOMPARE(fmMain->N20->text(), u"Извлечь защищённый файл…"_s);
        QCOMPARE(fmMain->N20->shortcut(), QKeySequence(u"Ctrl+Shift+Del"_s));

        choose(fmMain, "N4");
        QVERIFY(!fmMain->N20->isEnabled());
        QVERIFY(!fmMain->lblProtected->isVisible());
    }

    // A file that is no picture at all still gets the old answer, and the item stays off.
    void aFileThatIsNoPictureIsRefused()
    {
        const std::string text = file("заметка.bmp").toStdString();
        writeText(text, "not a picture at all");
        openInMainWindow(text);
        QVERIFY(anyContains(takeShown(), u"Это не стего-файл"_s));
        QVERIFY(!fmMain->N20->isEnabled());
    }

    void theDialogAsksOnlyForThePassword()
    {
        openInMainWindow(picture_);
        fmOpt->edtPass->setText(u"dflt"_s);
        choose(fmMain, "N20");
        QVERIFY(fmOpenStego->isVisible());
        QCOMPARE(fmOpenStego->windowTitle(), u"Извлечение  файла"_s);
        QCOMPARE(fmOpenStego->cmbxCode->currentText(), u"Надёжный"_s);
        QCOMPARE(fmOpenStego->cmbxCode->count(), 1);
        QVERIFY(!fmOpenStego->brAlg->isEnabled());
        QVERIFY(fmOpenStego->lbledtPass->text().isEmpty());  // never the default password

        const QString longOne = QString(300, u'ж');
        typeOver(fmOpenStego, "lbledtPass", longOne);
        QCOMPARE(fmOpenStego->lbledtPass->text(), longOne);
        QCOMPARE(fmOpenStego->lbledtPass->accessibleName(),
                 u"Не более 1024 символов, любые буквы:"_s);

        // An ordinary extraction afterwards has its four ciphers, its level and its limit back,
        // without a message about the long password it no longer takes.
        click(fmOpenStego, "btnBack");
        StegoSample sample;
        sample.pass = "dflt";
        makeStegoFile(stego_, sample, path());
        openInMainWindow(stego_);
        takeShown();
        choose(fmMain, "N16");
        QVERIFY(takeShown().isEmpty());
        QCOMPARE(fmOpenStego->cmbxCode->count(), 4);
        QVERIFY(fmOpenStego->cmbxCode->isEnabled());
        QVERIFY(fmOpenStego->brAlg->isEnabled());
        QCOMPARE(fmOpenStego->lbledtPass->text(), u"dflt"_s);
        QCOMPARE(fmOpenStego->lbledtPass->accessibleName(), u"Не более 10 символов:"_s);
    }

    void hidesAtEachLevelAndComesBackWithItsName_data()
    {
        QTest::addColumn<char>("level");
        QTest::addColumn<bool>("jpeg");
        QTest::newRow("Легко") << 'e' << false;
        QTest::newRow("Средне") << 'm' << false;
        QTest::newRow("Сложно") << 'h' << false;
        QTest::newRow("JPEG, Легко") << 'e' << true;
        QTest::newRow("JPEG, Сложно") << 'h' << true;
    }

    // The name is read with the password, once, by the run: until then the run window says
    // where the file will go, and then shows the name it went under.
    void hidesAtEachLevelAndComesBackWithItsName()
    {
        QFETCH(char, level);
        QFETCH(bool, jpeg);
        if (jpeg) {
            // A phone's kind of picture: 4:2:0, EXIF and all, taken by its content.
            picture_ = file("снимок.jpg").toStdString();
            stego_ = file("снимок со спрятанным.jpg").toStdString();
            writeBytes(picture_,
                       makeJpeg({.width = 640, .height = 480, .quality = 92, .metadata = true}));
        }
        hideProtected(level);
        openInMainWindow(stego_);
        if (jpeg)
            QVERIFY2(fmMain->lblProtected->text().contains(u"— это картинка JPEG без метки"_s),
                     qPrintable(fmMain->lblProtected->text()));
        choose(fmMain, "N20");
        QVERIFY(fmOpenStego->isVisible());
        typeOver(fmOpenStego, "lbledtPass", password);
        takeShown();
        click(fmOpenStego, "btnForw");

        QVERIFY(!fmOpenStego->isVisible());
        QVERIFY(fmStego->isVisible());
        QVERIFY(fmStego->edtStego->text().isEmpty());
        QVERIFY2(fmStego->edtStego->placeholderText().contains(qs(path() / "out")),
                 qPrintable(fmStego->edtStego->placeholderText()));
        click(fmStego, "btnStego");

        const QString proposed = qs(path() / "out" / "Отчёт за май.txt");
        QVERIFY(anyContains(takeShown(), u"Операция завершена успешно"_s));
        QVERIFY(!fmStego->isVisible());
        QCOMPARE(fmStego->edtStego->text(), proposed);
        QCOMPARE(readBytes(proposed.toStdString()), plain_);
        // The password stays nowhere once the file is out.
        QVERIFY(ExtractionPlan().password.empty());
        QVERIFY(fmOpenStego->lbledtPass->text().isEmpty());
    }

    // The stored name is outside input: it is cleaned before it becomes part of the proposal.
    void aStoredNameCannotLeaveTheFilesFolder()
    {
        const fs::path proposed =
            TfmOpenStego::ProposedProtectedOutput(u"/files"_s, "../../etc/passwd").toStdString();
        QCOMPARE(qs(proposed.parent_path()), u"/files"_s);
    }

    // A wrong password is found by the run, which brings the dialog back for another.
    void aWrongPasswordBringsTheDialogBackAndWritesNothing()
    {
        hideProtected('m');
        const QString wrong = u"неверный"_s;
        openProtectedDialog(wrong);
        click(fmOpenStego, "btnForw");
        QVERIFY(fmStego->isVisible());
        click(fmStego, "btnStego");

        const QStringList shown = takeShown();
        QVERIFY2(anyContains(shown, QString::fromUtf8(protect::NotFound)),
                 qPrintable(shown.join(u'\n')));
        QVERIFY(fmOpenStego->isVisible());
        QVERIFY(!fmStego->isVisible());
        QCOMPARE(fmOpenStego->lbledtPass->text(), wrong);
        QCOMPARE(fmOpenStego->lbledtPass->selectedText(), wrong);
        QVERIFY(listDir(path() / "out").empty());
    }

    // A file of the stored name already in the files folder is replaced only when the user says
    // so; Enter says no.
    void aFileOfTheStoredNameIsAskedAbout_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("kept") << false;
        QTest::newRow("replaced") << true;
    }

    void aFileOfTheStoredNameIsAskedAbout()
    {
        QFETCH(bool, replace);
        hideProtected('e');
        const std::string existing = (path() / "out" / "Отчёт за май.txt").string();
        writeText(existing, "the old one");
        openProtectedDialog(password);
        click(fmOpenStego, "btnForw");
        zefui::Dialogs::setNextAnswer(replace ? QMessageBox::Yes : QMessageBox::No);
        click(fmStego, "btnStego");

        const QList<zefui::Dialogs::Shown> log = zefui::Dialogs::takeLog();
        QVERIFY(!log.isEmpty());
        QCOMPARE(shownLine(log[0]), u"Question: Файл «"_s + QString::fromStdString(existing) +
                                        u"» уже существует. Заменить его?"_s);
        QCOMPARE(log[0].defaultButton, QMessageBox::No);
        if (replace) {
            QCOMPARE(readBytes(existing), plain_);
            QVERIFY(!fmStego->isVisible());
        } else {
            const Bytes old = readBytes(existing);
            QCOMPARE(std::string(old.begin(), old.end()), std::string("the old one"));
            QVERIFY(fmStego->isVisible());
            QVERIFY(shownLine(log.last()).contains(u"кнопкой «Сохранить»"_s));
        }
    }
};

QTEST_MAIN(TestProtectedExtraction)
#include "test_ProtectedExtraction.moc"
