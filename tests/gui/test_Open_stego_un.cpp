// The extraction dialog: what it shows when it opens, the password edit, what it hands to the run
// window, and its buttons.

#include "shell/Begin_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "stego/Stego_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/Windows.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

class TestExtractionDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<Windows> windows_;
    std::string stegoPath_;

    // A stego file opened in the main window, then "Извлечь файл".
    void openDialog()
    {
        StegoSample s;
        s.hiddenName = "письмо.txt";
        s.pass = "header";
        makeStegoFile(stegoPath_, s, dir_->path());
        zefui::Dialogs::setNextFileName(QString::fromStdString(stegoPath_));
        fmMain->N3->trigger();
        fmMain->N16->trigger();
        takeShown();
    }

private Q_SLOTS:
    void init()
    {
        dir_ = std::make_unique<TempDir>();
        stegoPath_ = dir_->file("картинка с секретом.bmp");
        windows_ = std::make_unique<Windows>();
        acceptFolder(dataDir());
        takeShown();
    }

    void cleanup()
    {
        windows_.reset();
        dir_.reset();
    }

    void opensWithTheStegoFileAndTheDefaults_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::addColumn<bool>("deleteStego");
        QTest::newRow("no defaults") << QString() << false;
        QTest::newRow("default password, delete") << u"пароль"_s << true;
    }

    void opensWithTheStegoFileAndTheDefaults()
    {
        QFETCH(QString, pass);
        QFETCH(bool, deleteStego);
        fmOpt->edtPass->setText(pass);
        fmOpt->chkDel_st->setChecked(deleteStego);

        openDialog();

        QVERIFY(fmOpenStego->isVisible());
        QVERIFY(fmMain->Enabled());
        QCOMPARE(fmMain->Mode, u"open"_s);
        QCOMPARE(fmOpenStego->edtStego->text(), QString::fromStdString(stegoPath_));
        QCOMPARE(fmOpenStego->lbledtPass->text(), pass);
        QCOMPARE(fmOpenStego->lbledtPass->echoMode(), QLineEdit::Password);
        QCOMPARE(fmOpenStego->chkbxDelSt->isChecked(), deleteStego);
        QCOMPARE(fmOpenStego->cmbxCode->currentIndex(), -1);
        QCOMPARE(fmOpenStego->brAlg->value(), 0);
        // The first choice to make has the focus, not the path shown above it.
        QVERIFY(QTest::qWaitForWindowActive(fmOpenStego));
        QCOMPARE(QApplication::focusWidget(), fmOpenStego->brAlg);
    }

    // The edit keeps ten characters; each one too many goes with a beep and a message.
    void thePasswordIsCutToTenCharacters_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::newRow("eleventh at the end") << u"0123456789"_s << 10 << u"X"_s << u"0123456789"_s;
        QTest::newRow("typed in the middle") << u"0123456789"_s << 3 << u"X"_s << u"012X345678"_s;
        QTest::newRow("ten fit") << u"012345678"_s << 9 << u"X"_s << u"012345678X"_s;
    }

    void thePasswordIsCutToTenCharacters()
    {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        openDialog();
        fmOpenStego->lbledtPass->setText(start);
        fmOpenStego->lbledtPass->setCursorPosition(cursor);
        QTest::keyClicks(fmOpenStego->lbledtPass, typed);
        QCOMPARE(fmOpenStego->lbledtPass->text(), left);
        const QStringList cut{u"Beep"_s, u"Information: Длина пароля более 10 символов"_s};
        QCOMPARE(takeShown(), start.size() == 10 ? cut : QStringList());
    }

    void theStarShowsAndMasksThePassword()
    {
        openDialog();
        click(fmOpenStego, "btnBr");
        QCOMPARE(fmOpenStego->lbledtPass->echoMode(), QLineEdit::Normal);
        click(fmOpenStego, "btnBr");
        QCOMPARE(fmOpenStego->lbledtPass->echoMode(), QLineEdit::Password);
    }

    // The options' password and deletion box are where an extraction starts; afterwards every
    // choice stays as the user left it, after the help and after a refused attempt, which also
    // selects the password so that typing replaces it. The next extraction starts afresh.
    void theChoicesStayUntilTheNextExtraction()
    {
        fmOpt->edtPass->setText(u"dflt"_s);
        openDialog();
        QCOMPARE(fmOpenStego->lbledtPass->text(), u"dflt"_s);
        fmOpenStego->cmbxCode->setCurrentIndex(2);
        fmOpenStego->brAlg->setValue(1);
        fmOpenStego->lbledtPass->clear();
        typeInto(fmOpenStego, "lbledtPass", u"typed"_s);
        QTest::mouseClick(fmOpenStego->chkbxDelSt, Qt::LeftButton);
        QVERIFY(fmOpenStego->chkbxDelSt->isChecked());

        click(fmOpenStego, "btnHlp");
        QVERIFY(QTest::qWaitForWindowActive(fmInf));
        fmOpenStego->SetFocus();
        QVERIFY(QTest::qWaitForWindowActive(fmOpenStego));
        QCOMPARE(fmOpenStego->lbledtPass->text(), u"typed"_s);
        QVERIFY(fmOpenStego->chkbxDelSt->isChecked());

        click(fmOpenStego, "btnForw");
        click(fmStego, "btnStego");  // the file was hidden with another cipher and password
        takeShown();
        QVERIFY(QTest::qWaitForWindowActive(fmOpenStego));
        QCOMPARE(fmOpenStego->lbledtPass->text(), u"typed"_s);
        QCOMPARE(fmOpenStego->lbledtPass->selectedText(), u"typed"_s);
        QCOMPARE(QApplication::focusWidget(), fmOpenStego->lbledtPass);
        QVERIFY(fmOpenStego->chkbxDelSt->isChecked());
        QCOMPARE(fmOpenStego->cmbxCode->currentIndex(), 2);
        QCOMPARE(fmOpenStego->brAlg->value(), 1);

        click(fmOpenStego, "btnBack");
        fmMain->N16->trigger();
        QCOMPARE(fmOpenStego->lbledtPass->text(), u"dflt"_s);
        QVERIFY(!fmOpenStego->chkbxDelSt->isChecked());
    }

    void forwardReadiesTheRunWindow()
    {
        openDialog();
        for (QProgressBar* bar : fmStego->Bars())
            bar->setValue(40);
        fmOpenStego->chkbxDelSt->setChecked(true);

        click(fmOpenStego, "btnForw");  // nothing chosen: the run window refuses it later

        QVERIFY(!fmOpenStego->isVisible());
        QVERIFY(fmStego->isVisible());
        QCOMPARE(fmStego->btnStego->text(), u"&Извлечь"_s);
        // The files folder, the short name from the header, ".txt"; not the stego file's name.
        const QString output = fmOpt->edtDir->text() + u"/письмо.txt"_s;
        QCOMPARE(fmStego->edtStego->text(), output);
        QCOMPARE(QString::fromStdString(StegoObj->Hidden.Path), output);
        QVERIFY(StegoObj->StegoFile.Del);
        QCOMPARE(StegoObj->Pass, "header");
        for (QProgressBar* bar : fmStego->Bars())
            QCOMPARE(bar->value(), 0);
        QVERIFY(fmStego->bxStego->isEnabled());
        QVERIFY(fmMain->Enabled());
    }

    void thePictureCanBeSeen()
    {
        openDialog();
        click(fmOpenStego, "btnShow");
        QVERIFY(fmShow->isVisible());
        QCOMPARE(fmShow->lblAtten->text(), QString::fromStdString(stegoPath_));
    }

    void backAndExit()
    {
        openDialog();
        click(fmOpenStego, "btnBack");
        QVERIFY(!fmOpenStego->isVisible());
        QVERIFY(fmMain->Enabled());
        QVERIFY(!zefui::ProgramEndRequested());

        fmMain->N16->trigger();
        click(fmOpenStego, "btnExit");
        QVERIFY(zefui::ProgramEndRequested());
        QVERIFY(takeShown().isEmpty());  // no question
    }

    // Screen readers and automation clients find every control of both windows by name.
    void everyControlHasAnAccessibleName()
    {
        for (QWidget* window : {static_cast<QWidget*>(fmOpenStego), static_cast<QWidget*>(fmStego)})
            for (QWidget* control : window->findChildren<QWidget*>())
                if (!control->objectName().isEmpty() && !control->objectName().startsWith(u"qt_"_s))
                    QVERIFY2(!control->accessibleName().isEmpty(),
                             qPrintable(control->objectName()));
    }
};

QTEST_MAIN(TestExtractionDialog)
#include "test_Open_stego_un.moc"
