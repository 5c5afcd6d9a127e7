// The cipher and password step: the options' defaults, the descriptions, the password edit, what
// "&Вперед >>" refuses and stores, and the ways back and out.

#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/Stego_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "support/Wizard.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Windows.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Password_un.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace zeftest;
using namespace Qt::StringLiterals;

namespace {

// The expected text for the list's fourth item, index 3. The other three ciphers' expected texts
// are loaded from data files instead.
const QString noCipher = u"Сообщение шифроваться не будет"_s;

// Reads the expected text from a data file at run time, so rewording a description there needs no
// change in the tests.
QString description(const QString& folder, const zefui::DataName& name)
{
    return zefui::LoadText(zefui::DataPath(folder, name));
}

}  // namespace

class TestCipherStep : public WindowTest {
    Q_OBJECT

    QString letter_, cover_;

    // Walks the wizard to the cipher step with the two files written by prepare(). The messages
    // shown on the way are thrown away, so a later takeShown() in a test holds what the test
    // itself caused; aTooLongPasswordIsCutAndStored compares that list exactly.
    void openStep()
    {
        passFirstStep(letter_, cover_);
        takeShown();
    }

    void prepare() override
    {
        // The data files are copied into the test's folder and the options are pointed at it;
        // helpShowsItsText takes its expected text from this copy.
        copyDataFiles(path());
        fmOpt->edtPath->setText(folder());
        fmOpt->edtDir->setText(folder());
        letter_ = file("letter.txt");
        writeText(letter_.toStdString(), "Встреча в пятницу.\n");
        cover_ = file("cover.bmp");
        writeBytes(cover_.toStdString(), makeBmp(32, 32));
    }

private Q_SLOTS:

    void firstUseShowsNothingChosen()
    {
        openStep();
        QCOMPARE(fmCode->cmbxCode->currentIndex(), -1);
        QCOMPARE(fmCode->memAlg->toPlainText(), QString());
        QCOMPARE(fmCode->lbledtPass->text(), QString());
        QCOMPARE(fmCode->lbledtPass->echoMode(), QLineEdit::Password);
        // Forward is enabled even with nothing chosen: the step objects on the click, as the rows
        // of forwardRefuses show.
        QVERIFY(fmCode->btnForw->isEnabled());
    }

    // The options' cipher and description, and their password once the options window has been
    // closed, are where a hiding starts; afterwards the user's password and cipher survive the
    // help, "&Нет" in the confirmation and Back and Forward, until the next hiding starts. A
    // typed password silently replaced by the default would lock the file away.
    void optionsDefaultsOnlyWhenAHidingStarts()
    {
        // The defaults go straight into the options' widgets without opening that window, so
        // Visited is not set here and the first hiding gets the cipher and description but no
        // password.
        fmOpt->cmbxAlg->setCurrentIndex(2);
        fmOpt->memAlg->setPlainText(u"Описание по умолчанию"_s);
        fmOpt->edtPass->setText(u"defpw"_s);
        openStep();
        QCOMPARE(fmCode->cmbxCode->currentIndex(), 2);
        QCOMPARE(fmCode->memAlg->toPlainText(), u"Описание по умолчанию"_s);
        QCOMPARE(fmCode->lbledtPass->text(), QString());
        click(fmCode, "btnBack");
        // Set by hand in place of closing the options window. The next Back leaves the first step
        // too, so openStep() begins a new hiding, and that one picks up "defpw".
        fmOpt->Visited = true;
        click(fmMakeStego, "btnBack");
        openStep();
        QCOMPARE(fmCode->lbledtPass->text(), u"defpw"_s);

        fmCode->cmbxCode->setCurrentIndex(1);
        // Qt emits activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the test emits it itself.
        Q_EMIT fmCode->cmbxCode->activated(1);
        fmCode->lbledtPass->clear();
        typeInto(fmCode, "lbledtPass", u"mypass12"_s);
        click(fmCode, "btnHlp");
        QVERIFY(QTest::qWaitForWindowActive(fmInf));
        // Returning from the help activates the step again, and that must not refill the edit with
        // "defpw".
        fmCode->SetFocus();
        QVERIFY(QTest::qWaitForWindowActive(fmCode));
        QCOMPARE(fmCode->lbledtPass->text(), u"mypass12"_s);

        click(fmCode, "btnForw");
        QVERIFY(QTest::qWaitForWindowActive(fmConfirm_CF));
        // One asterisk per character: "mypass12" has eight.
        QCOMPARE(fmConfirm_CF->lbl_pass->text(), u"********"_s);
        click(fmConfirm_CF, "btnNo");
        QVERIFY(QTest::qWaitForWindowActive(fmCode));
        QCOMPARE(fmCode->cmbxCode->currentIndex(), 1);
        QCOMPARE(fmCode->lbledtPass->text(), u"mypass12"_s);

        // Unlike the two Backs above, this one stops at the first step, so going Forward continues
        // the same hiding and both choices must still be there.
        click(fmCode, "btnBack");
        QVERIFY(QTest::qWaitForWindowActive(fmMakeStego));
        click(fmMakeStego, "btnForw");
        QVERIFY(QTest::qWaitForWindowActive(fmCode));
        QCOMPARE(fmCode->cmbxCode->currentIndex(), 1);
        QCOMPARE(fmCode->lbledtPass->text(), u"mypass12"_s);
        click(fmCode, "btnForw");
        QVERIFY(QTest::qWaitForWindowActive(fmConfirm_CF));
        QCOMPARE(fmConfirm_CF->lbl_code_alg->text(), u"Цезарь"_s);
        QCOMPARE(StegoObj->Pass, std::string("mypass12"));
    }

    // A new hiding's password edits hold the options' default password when the default cipher
    // is one of the four, and nothing when it is «Надёжный», whose password is never stored;
    // nothing the user typed for an earlier hiding is ever there.
    void aHidingStartsWithOnlyTheDefaultOfTheFour_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Цезарь") << 1 << u"defpw"_s;
        QTest::newRow("Надёжный") << 4 << QString();
    }

    void aHidingStartsWithOnlyTheDefaultOfTheFour()
    {
        QFETCH(int, cipher);
        QFETCH(QString, expected);
        // Here the options window is really opened, filled in and closed with its button, where
        // the test above sets Visited itself.
        fmMain->Show();
        choose(fmMain, "N12");
        fmOpt->tbOpt->setCurrentIndex(1);
        pickItem(fmOpt, "cmbxAlg", cipher);
        typeInto(fmOpt, "edtPass", u"defpw"_s);
        click(fmOpt, "btnOk");

        openStep();
        QCOMPARE(fmCode->cmbxCode->currentIndex(), cipher);
        QCOMPARE(fmCode->lbledtPass->text(), expected);
        // Replaces the contents instead of adding to them, because in the first row the edit
        // already holds "defpw".
        typeOver(fmCode, "lbledtPass", u"earlier1"_s);
        auto* repeat = fmCode->findChild<QLineEdit*>(u"lbledtRepeat"_s);
        QCOMPARE(repeat->isVisible(), cipher == 4);
        // The repeat edit is shown for cipher 4 alone, so it can be typed into only in that row.
        if (cipher == 4)
            typeInto(fmCode, "lbledtRepeat", u"earlier1"_s);
        click(fmCode, "btnBack");
        click(fmMakeStego, "btnBack");

        openStep();
        // With cipher 1 the edit is back to "defpw", with cipher 4 it is empty; a leftover
        // "earlier1" would fail either row.
        QCOMPARE(fmCode->lbledtPass->text(), expected);
        QVERIFY(repeat->text().isEmpty());
    }

    // The description is there to be read: typing into it changes nothing.
    void theDescriptionCannotBeTypedInto()
    {
        openStep();
        pickItem(fmCode, "cmbxCode", 1);
        const QString shown = fmCode->memAlg->toPlainText();
        fmCode->memAlg->setFocus();
        QTest::keyClicks(fmCode->memAlg, u"xyz"_s);
        QTest::keyClick(fmCode->memAlg, Qt::Key_Backspace);
        QCOMPARE(fmCode->memAlg->toPlainText(), shown);
    }

    // Each row ties a list index to the character expected in StegoObj->Alg and to the text
    // expected in the description.
    void pickingACipherShowsItsDescription_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<char>("code");
        QTest::addColumn<QString>("text");
        const QString f = dataDir();
        QTest::newRow("Волновой") << 0 << 'w' << description(f, zefui::data::WaveText());
        QTest::newRow("Цезарь") << 1 << 'c' << description(f, zefui::data::CaesarText());
        QTest::newRow("Виженер") << 2 << 'v' << description(f, zefui::data::VigenereText());
        QTest::newRow("*Пустой*") << 3 << 'n' << noCipher;
    }

    void pickingACipherShowsItsDescription()
    {
        QFETCH(int, index);
        QFETCH(char, code);
        QFETCH(QString, text);
        openStep();
        // None of the four codes is '?', so the comparison below passes only if the pick itself
        // wrote the code.
        StegoObj->Alg = '?';
        fmCode->cmbxCode->setCurrentIndex(index);
        Q_EMIT fmCode->cmbxCode->activated(index);
        // Guards the next comparison: an expected text that failed to load would match an empty
        // description and prove nothing.
        QVERIFY(!text.isEmpty());
        QCOMPARE(fmCode->memAlg->toPlainText(), text);
        QCOMPARE(StegoObj->Alg, code);
    }

    // The limit counts characters, not bytes: these ten Cyrillic letters take twenty bytes in
    // UTF-8 and are accepted without a message. The eleventh key changes nothing in the edit and
    // brings the beep and the message.
    void aTooLongPasswordIsCutAndStored()
    {
        openStep();
        typeInto(fmCode, "lbledtPass", u"абвгдежзий"_s);
        QCOMPARE(takeShown(), QStringList());
        QTest::keyClick(fmCode->lbledtPass, Qt::Key_K);
        QCOMPARE(fmCode->lbledtPass->text(), u"абвгдежзий"_s);
        // Forward has not been clicked, so the password reaches StegoObj while it is being typed.
        QCOMPARE(StegoObj->Pass, std::string("абвгдежзий"));
        QCOMPARE(takeShown(),
                 (QStringList{u"Beep"_s, u"Information: Длина пароля более 10 символов"_s}));

        // The button is a toggle: one click reveals the password, the next hides it again.
        click(fmCode, "btnPr");
        QCOMPARE(fmCode->lbledtPass->echoMode(), QLineEdit::Normal);
        click(fmCode, "btnPr");
        QCOMPARE(fmCode->lbledtPass->echoMode(), QLineEdit::Password);
    }

    // Each row breaks one rule. An empty password is refused even for index 3, the item that does
    // not encrypt, and index -1 comes with an acceptable password so that only the cipher is
    // missing.
    void forwardRefuses_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        const QString badPassword = u"Неверный ввод пароля!"_s;
        QTest::newRow("empty password, wave") << 0 << QString() << badPassword;
        QTest::newRow("empty password, none") << 3 << QString() << badPassword;
        QTest::newRow("password without Windows-1251 code")
            << 1 << u"ключ日本"_s
            << u"Пароль содержит символы, которых нет в кодировке Windows-1251; выберите другой "
               u"пароль."_s;
        QTest::newRow("no cipher chosen") << -1 << u"ключ"_s << u"Выберите алгоритм шифрования."_s;
    }

    void forwardRefuses()
    {
        QFETCH(int, cipher);
        QFETCH(QString, password);
        QFETCH(QString, message);
        openStep();
        passCipherStep(cipher, password);
        // The filter drops other entries, such as a beep, and the one-element list demands exactly
        // one message.
        QCOMPARE(takeShown().filter(u"Information"_s), QStringList{u"Information: "_s + message});
        QVERIFY(fmCode->isVisible());
        QVERIFY(!fmConfirm_CF->isVisible());
    }

    // The longest password the four ciphers take, ten characters, passes. Level 1 must arrive as
    // 'm' and cipher 2 as 'v'.
    void tenCharactersGoOnAndAreStored()
    {
        passFirstStep(letter_, cover_, 1);
        // Ticked after the first step has been passed, yet it must still reach Hidden.Del; the
        // container's box is left alone, so Container.Del stays false.
        fmMakeStego->chkbxFileDel->setChecked(true);
        passCipherStep(2, u"абвгдежзий"_s);
        QVERIFY(fmConfirm_CF->isVisible());
        QVERIFY(!fmCode->isVisible());
        QCOMPARE(QApplication::focusWidget(), fmConfirm_CF->btnYes);
        QCOMPARE(StegoObj->Pass, std::string("абвгдежзий"));
        QCOMPARE(StegoObj->Alg, 'v');
        QCOMPARE(StegoObj->Level, 'm');
        QCOMPARE(StegoObj->Hidden.Del, true);
        QCOMPARE(StegoObj->Container.Del, false);
    }

    // Going back must return a form that is ready to use: both paths still filled in and Forward
    // enabled, with no file to choose again.
    void backShowsTheFirstStepAsItWas()
    {
        openStep();
        click(fmCode, "btnBack");
        QVERIFY(!fmCode->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(fmMakeStego));
        QVERIFY(fmMakeStego->Enabled());
        QCOMPARE(fmMakeStego->edtFile->text(), letter_);
        QCOMPARE(fmMakeStego->edtCont->text(), cover_);
        QVERIFY(fmMakeStego->btnForw->isEnabled());
    }

    void exitEndsTheProgram()
    {
        openStep();
        click(fmCode, "btnExit");
        QVERIFY(zefui::ProgramEndRequested());
        QVERIFY(!fmCode->isVisible() && !fmMakeStego->isVisible() && !fmMain->isVisible());
    }

    void closingGivesTheMainWindowBack()
    {
        openStep();
        // Disabled here on purpose, so that finding it enabled below shows that closing the step
        // did it.
        fmMain->SetEnabled(false);
        fmCode->close();
        QVERIFY(fmMain->Enabled());
        QVERIFY(QTest::qWaitForWindowActive(fmMain));
    }

    void helpShowsItsText()
    {
        openStep();
        click(fmCode, "btnHlp");
        QVERIFY(fmInf->isVisible());
        QCOMPARE(fmInf->memInf->toPlainText(),
                 description(folder(), zefui::data::HelpCipherStep()));
    }
};

// The test class has Q_OBJECT and is defined in this .cpp, so moc's output has to be included
// after it.
QTEST_MAIN(TestCipherStep)
#include "test_Password_un.moc"
