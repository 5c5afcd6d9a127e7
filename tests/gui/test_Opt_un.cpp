// The options window: its tabs, the password cut, the cipher descriptions, what it hands on when
// it closes, and its exit.

#include "core/Text.h"
#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "tools/Make_file_un.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// Compared as a whole entry of takeShown(), so the "Information: " prefix and the exact wording
// both count. Each cut is expected to leave this entry right behind a "Beep".
const QString tooLong = u"Information: Длина пароля более 10 символов"_s;
// Expected for the last row of pickedCipherShowsItsDescription, which writes no data file for its
// cipher: this description has to appear without one and without a message.
const QString noCipher = u"Файл шифроваться не будет."_s;

// The groups that the tabs show and hide, and the bottom group that is always there.
QStringList visibleGroups()
{
    const QList<QWidget*> all{fmOpt->bxAlg,  fmOpt->bxFile,   fmOpt->bxCodeAlg,
                              fmOpt->bxPass, fmOpt->lblAlg,   fmOpt->memAlg,
                              fmOpt->bxDir,  fmOpt->bxRecent, fmOpt->GroupBox2};
    QStringList visible;
    for (QWidget* w : all)
        if (w->isVisibleTo(fmOpt))
            visible << w->objectName();
    return visible;
}

// What a user's pick does: the list moves to the item and reports the pick.
void pick(int index)
{
    // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the
    // signal is sent by hand. Without it the list would move but the description would not be
    // asked for, which is the very difference pickedCipherShowsItsDescription() checks at its end.
    fmOpt->cmbxAlg->setCurrentIndex(index);
    Q_EMIT fmOpt->cmbxAlg->activated(index);
}

}  // namespace

class TestOptions : public WindowTest {
    Q_OBJECT

    // Writes a data file of the test's program folder.
    void put(const zefui::DataName& name, const QByteArray& bytes)
    {
        // DataPath() may name a file in a subfolder, so the parent folders are made first;
        // create_directories() accepts folders that already exist, and put() can be called several
        // times in one test.
        const std::filesystem::path path = zefui::DataPath(folder(), name).toStdString();
        std::filesystem::create_directories(path.parent_path());
        writeBytes(path.string(), Bytes(bytes.begin(), bytes.end()));
    }

    // As the main menu's "Конфигурация " shows it.
    void showOptions()
    {
        // The program folder has to be set before a cipher is picked or the help is opened,
        // because the files written by put() lie under this folder.
        fmOpt->edtPath->setText(folder());
        fmMain->Show();
        choose(fmMain, "N12");
        // Keys and focus reach only an active window, so the helper waits here. The takeShown()
        // after it drops what opening has recorded, so that a test sees only the messages it
        // causes itself.
        QVERIFY(QTest::qWaitForWindowActive(fmOpt));
        takeShown();
    }

    void clickTab(int index)
    {
        // A real click on the middle of the tab takes the user's path through the tab bar.
        // Clicking the tab that is already current is allowed; the rows that start from tab 0 do
        // so.
        QTest::mouseClick(fmOpt->tbOpt, Qt::LeftButton, {}, fmOpt->tbOpt->tabRect(index).center());
    }

private Q_SLOTS:
    void firstShowing()
    {
        showOptions();
        QCOMPARE(fmOpt->tbOpt->currentIndex(), 0);
        QCOMPARE(visibleGroups(), (QStringList{u"bxAlg"_s, u"bxFile"_s, u"GroupBox2"_s}));
        QVERIFY(fmOpt->rbtnEasy->isChecked());
        QVERIFY(!fmOpt->rbtnMed->isChecked() && !fmOpt->rbtnHard->isChecked());
        QVERIFY(!fmOpt->chkDel_f->isChecked());
        QVERIFY(!fmOpt->chkDel_c->isChecked());
        QVERIFY(!fmOpt->chkDel_st->isChecked());
        QCOMPARE(fmOpt->cmbxAlg->currentIndex(), -1);
        QVERIFY(fmOpt->memAlg->toPlainText().isEmpty());
        QVERIFY(fmOpt->edtPass->text().isEmpty());
        QCOMPARE(fmOpt->edtPass->echoMode(), QLineEdit::Password);
        // The mask character belongs to the style, not to the line edit, so the style is asked,
        // with the edit passed along in case the answer depends on the widget.
        const int mask = fmOpt->edtPass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                            nullptr, fmOpt->edtPass);
        QCOMPARE(QChar(mask), QLatin1Char('*'));
        // Visited is still false while the window is open for the first time; closing it sets the
        // flag, as closingHandsTheDefaultsToTheFileCipherWindow() checks.
        QVERIFY(!fmOpt->Visited);
        QVERIFY(!fmMain->Enabled());
    }

    void tabsShowTheirGroups_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("visible");
        const QStringList stego{u"bxAlg"_s, u"bxFile"_s, u"GroupBox2"_s};
        const QStringList coding{u"bxCodeAlg"_s, u"bxPass"_s, u"lblAlg"_s, u"memAlg"_s,
                                 u"GroupBox2"_s};
        const QStringList folders{u"bxDir"_s, u"bxRecent"_s, u"GroupBox2"_s};
        QTest::newRow("Кодирование") << 0 << 1 << coding;
        QTest::newRow("Директории") << 0 << 2 << folders;
        QTest::newRow("Директории after Кодирование") << 1 << 2 << folders;
        QTest::newRow("Стегокодирование after Кодирование") << 1 << 0 << stego;
        QTest::newRow("Стегокодирование after Директории") << 2 << 0 << stego;
    }

    void tabsShowTheirGroups()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, visible);
        showOptions();
        clickTab(from);
        clickTab(to);
        QCOMPARE(fmOpt->tbOpt->currentIndex(), to);
        QCOMPARE(visibleGroups(), visible);

        // Showing the window again changes nothing in it.
        click(fmOpt, "btnOk");
        choose(fmMain, "N12");
        QCOMPARE(fmOpt->tbOpt->currentIndex(), to);
        QCOMPARE(visibleGroups(), visible);
    }

    // The tabs differ much in height: the window follows the shown tab, so that a short tab
    // leaves no large empty area and a tall one cuts nothing off.
    void eachTabFitsTheWindow_data()
    {
        // Each row enters or leaves tab 1, the one with the description memo, so the window has to
        // adapt its height in both directions.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("Стегокодирование after Кодирование") << 1 << 0;
        QTest::newRow("Кодирование after Стегокодирование") << 0 << 1;
        QTest::newRow("Директории after Кодирование") << 1 << 2;
        QTest::newRow("Кодирование after Директории") << 2 << 1;
    }

    void eachTabFitsTheWindow()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        showOptions();
        clickTab(from);
        clickTab(to);
        // Layout changes are carried out through posted events; measuring before they are handled
        // would read the geometry of the tab before.
        QApplication::processEvents();

        // fmOpt->rect() and the geometry() of its direct children share one coordinate system. A
        // group moved into a nested container would need its position mapped before this
        // comparison.
        const QRect inside = fmOpt->rect();
        int lowest = fmOpt->tbOpt->geometry().bottom();
        for (const QString& name : visibleGroups()) {
            auto* group = fmOpt->findChild<QWidget*>(name);
            QVERIFY2(inside.contains(group->geometry()), qPrintable(name + u" is cut off"_s));
            // A group can lie inside the window and still be too low for its content, so its
            // height is checked against its own minimum as well.
            QVERIFY2(group->height() >= group->minimumSizeHint().height(),
                     qPrintable(name + u" is squeezed"_s));
            // The bottom group is left out because the gap is measured from the lowest tab group
            // down to it.
            if (group != fmOpt->GroupBox2)
                lowest = std::max(lowest, group->geometry().bottom());
        }
        // QRect::bottom() is the last row inside the rectangle, so the gap is one more than the
        // number of empty pixels. With a spacing of 6 and the groups one spacing apart, a bottom
        // of 299 and a top of 306 give 7, and the limit is 2 * 6 + 2 = 14.
        const int gap = fmOpt->GroupBox2->geometry().top() - lowest;
        const int spacing = fmOpt->layout()->spacing();
        QVERIFY2(gap <= 2 * spacing + 2, qPrintable(u"%1 px empty above the buttons"_s.arg(gap)));
        // Only tab 1 shows the memo. The division drops a partly visible line: a viewport of 150
        // pixels with 16 per line counts as 9, inside the allowed 7 to 10.
        if (to == 1) {
            const int lines =
                fmOpt->memAlg->viewport()->height() / fmOpt->memAlg->fontMetrics().lineSpacing();
            QVERIFY2(lines >= 7 && lines <= 10, qPrintable(u"room for %1 lines"_s.arg(lines)));
        }
    }

    // On its first showing the window appears over the main window, moved inside the screen
    // where the main window stands at its edge.
    void firstShowingIsOverTheMainWindow_data()
    {
        QTest::addColumn<bool>("atTheEdge");
        QTest::newRow("main window in the middle") << false;
        QTest::newRow("main window at the screen's corner") << true;
    }

    // showOptions() is not used here because the main window has to be moved after it is shown and
    // before the options appear for the first time.
    void firstShowingIsOverTheMainWindow()
    {
        QFETCH(bool, atTheEdge);
        fmOpt->edtPath->setText(folder());
        fmMain->Show();
        const QRect area = fmMain->screen()->availableGeometry();
        QRect main = fmMain->frameGeometry();
        // The frame rectangle is used throughout, because move() places a window by the corner of
        // its frame. At the edge, a 400 x 300 window gets its bottom right corner 200 and 150
        // pixels beyond that of the screen area, so about a quarter of it stays visible.
        main.moveCenter(area.center());
        if (atTheEdge)
            main.moveBottomRight(area.bottomRight() + QPoint(main.width() / 2, main.height() / 2));
        fmMain->move(main.topLeft());
        QApplication::processEvents();

        choose(fmMain, "N12");
        QVERIFY(QTest::qWaitForWindowActive(fmOpt));
        const QRect options = fmOpt->frameGeometry();
        QVERIFY2(area.contains(options), "the window is not inside the screen");
        // QRect::center() rounds to whole pixels, so windows of odd and even size may differ by
        // one. At the edge, the window has to be pushed back just far enough for its corner to
        // meet that of the screen area.
        if (!atTheEdge)
            QVERIFY((options.center() - fmMain->frameGeometry().center()).manhattanLength() <= 1);
        else
            QCOMPARE(options.bottomRight(), area.bottomRight());
    }

    // The tenth character is removed until ten are left, so the last one entered survives. Of
    // "ABCDEFGHIJKLM" J, K and L go in turn, leaving "ABCDEFGHIM" after 13 - 10 = 3 cuts. The
    // cipher step differs: there the eleventh character typed at the end is the one that goes.
    void passwordIsCutAtTheTenthCharacter_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pasted");  // else typed key by key
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cuts");

        QTest::newRow("an eleventh character typed after ten")
            << u"0123456789"_s << u"X"_s << false << u"012345678X"_s << 1;
        QTest::newRow("13 pasted into an empty password")
            << u""_s << u"ABCDEFGHIJKLM"_s << true << u"ABCDEFGHIM"_s << 3;
        QTest::newRow("10 typed: nothing cut")
            << u""_s << u"abcdefghij"_s << false << u"abcdefghij"_s << 0;
        QTest::newRow("ten Cyrillic characters are ten, not twenty bytes")
            << u""_s << u"пароль1234"_s << true << u"пароль1234"_s << 0;
        QTest::newRow("12 Cyrillic characters pasted")
            << u""_s << u"ПарольПароль"_s << true << u"ПарольПарь"_s << 2;
        QTest::newRow("pasted after five typed")
            << u"abcde"_s << u"ФГХЦЧШ"_s << true << u"abcdeФГХЦШ"_s << 1;
    }

    void passwordIsCutAtTheTenthCharacter()
    {
        QFETCH(QString, start);
        QFETCH(QString, input);
        QFETCH(bool, pasted);
        QFETCH(QString, expected);
        QFETCH(int, cuts);
        showOptions();
        clickTab(1);
        QLineEdit* edit = fmOpt->edtPass;
        edit->setText(start);
        // The cursor goes to the end without a selection; selected text would be replaced by the
        // input instead of being extended.
        edit->end(false);
        QVERIFY(takeShown().isEmpty());

        if (pasted) {
            // A paste reaches the edit as one change, so several cuts have to follow from it,
            // while typed keys arrive one at a time.
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(edit, input);
        }

        QCOMPARE(edit->text(), expected);
        // Every cut reports itself, so three cuts give six entries, alternating beep and message.
        QStringList told;
        for (int i = 0; i < cuts; ++i)
            told << u"Beep"_s << tooLong;
        QCOMPARE(takeShown(), told);
    }

    void starButtonShowsAndMasksThePassword()
    {
        showOptions();
        clickTab(1);
        fmOpt->edtPass->setText(u"тайна"_s);
        click(fmOpt, "btnPr");
        QCOMPARE(fmOpt->edtPass->echoMode(), QLineEdit::Normal);
        click(fmOpt, "btnPr");
        QCOMPARE(fmOpt->edtPass->echoMode(), QLineEdit::Password);
        QCOMPARE(fmOpt->edtPass->text(), u"тайна"_s);
    }

    void pickedCipherShowsItsDescription_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Цезарь") << 1 << u"Цезарь сдвигает.\nВторая строка."_s;
        QTest::newRow("Виженер (Windows-1251)") << 2 << u"Виженер складывает.\nС паролем."_s;
        QTest::newRow("*Пустой*") << 3 << noCipher;
        QTest::newRow("Надёжный") << 4 << u"Надёжный прячет.\nПароль не хранится."_s;
    }

    void pickedCipherShowsItsDescription()
    {
        QFETCH(int, index);
        QFETCH(QString, expected);
        put(zefui::data::ProtectedText(), "Надёжный прячет.\nПароль не хранится.\n"_ba);
        put(zefui::data::WaveText(), "Волновой шумит.\nВторая строка.\n"_ba);
        put(zefui::data::CaesarText(), "Цезарь сдвигает.\r\nВторая строка.\r\n"_ba);
        put(zefui::data::VigenereText(),
            QByteArray::fromStdString(*zef::toCp1251("Виженер складывает.\nС паролем.")));
        showOptions();
        clickTab(1);

        pick(0);
        QCOMPARE(fmOpt->memAlg->toPlainText(), u"Волновой шумит.\nВторая строка."_s);
        pick(index);
        QCOMPARE(fmOpt->cmbxAlg->currentText(), (zefui::CipherNames() << u"Надёжный"_s).at(index));
        QCOMPARE(fmOpt->memAlg->toPlainText(), expected);

        // The program setting the list is not a pick: the description stays.
        fmOpt->cmbxAlg->setCurrentIndex(0);
        QCOMPARE(fmOpt->memAlg->toPlainText(), expected);
        QVERIFY(takeShown().isEmpty());
    }

    // The default level and cipher come back as they were kept: by their codes, or by their
    // list positions as an earlier version kept them; anything else leaves the default.
    void theKeptChoicesAreRead_data()
    {
        QTest::addColumn<QVariant>("level");
        QTest::addColumn<QVariant>("cipher");
        QTest::addColumn<int>("levelShown");
        QTest::addColumn<int>("cipherShown");
        QTest::newRow("codes") << QVariant(u"h"_s) << QVariant(u"x"_s) << 2 << 4;
        QTest::newRow("positions of an earlier version") << QVariant(1) << QVariant(2) << 1 << 2;
        QTest::newRow("nothing known") << QVariant(u"q"_s) << QVariant(u"long"_s) << 0 << -1;
    }

    void theKeptChoicesAreRead()
    {
        QFETCH(QVariant, level);
        QFETCH(QVariant, cipher);
        QFETCH(int, levelShown);
        QFETCH(int, cipherShown);
        fmOpt->edtPath->setText(dataDir());
        zefui::Remember(zefui::Setting::Level, level);
        zefui::Remember(zefui::Setting::Cipher, cipher);
        fmOpt->RestoreSettings();
        const QList<QRadioButton*> levels{fmOpt->rbtnEasy, fmOpt->rbtnMed, fmOpt->rbtnHard};
        QVERIFY(levels[levelShown]->isChecked());
        QCOMPARE(fmOpt->cmbxAlg->currentIndex(), cipherShown);
        QCOMPARE(fmOpt->memAlg->toPlainText().isEmpty(), cipherShown < 0);
    }

    // The main window's list of recent stego files: cleared by «Очистить список», and kept no
    // more, the old one forgotten, once «Помнить недавние файлы» is off; on again, it fills anew.
    void theRecentListCanBeClearedAndTurnedOff()
    {
        const QString first = file("s1.bmp"), second = file("s2.bmp");
        makeStegoFile(first.toStdString(), {}, path());
        makeStegoFile(second.toStdString(), {}, path());
        const auto openInMain = [](const QString& stego) {
            zefui::Dialogs::setNextFileName(stego);
            choose(fmMain, "N3");
        };
        const auto listed = [] {
            Q_EMIT fmMain->N1->aboutToShow();  // the user opens «Файл»
            QStringList paths;
            for (const QAction* item : fmMain->mnRecent->actions())
                paths << item->text().section(u' ', 1);
            return paths;
        };
        fmMain->Show();
        openInMain(first);
        openInMain(second);
        QCOMPARE(listed(), (QStringList{second, first}));

        showOptions();
        clickTab(2);
        QVERIFY(fmOpt->chkRecent->isChecked());
        QVERIFY(fmOpt->btnClearRecent->isEnabled());
        click(fmOpt, "btnClearRecent");
        QVERIFY(!fmOpt->btnClearRecent->isEnabled());
        click(fmOpt, "btnOk");
        QCOMPARE(listed(), QStringList());
        QVERIFY(!fmMain->mnRecent->isEnabled());

        openInMain(first);
        QCOMPARE(listed(), QStringList{first});
        showOptions();
        click(fmOpt, "chkRecent");
        QVERIFY(!fmOpt->chkRecent->isChecked());
        click(fmOpt, "btnOk");
        QCOMPARE(listed(), QStringList());
        openInMain(second);
        QCOMPARE(listed(), QStringList());
        QVERIFY(zefui::Remembered(zefui::Setting::RecentFiles).toStringList().isEmpty());

        showOptions();
        QVERIFY(!fmOpt->chkRecent->isChecked());
        click(fmOpt, "chkRecent");
        click(fmOpt, "btnOk");
        openInMain(second);
        QCOMPARE(listed(), QStringList{second});
    }

    // While the program runs, a file dialog starts where the last one, in whatever window, was
    // left; a files folder set in the options takes over from then on.
    void theDialogsFollowTheFolderJustUsed()
    {
        fs::create_directories(path() / "письма");
        const QString letter = qs(path() / "письма" / "письмо.txt");
        writeText(letter.toStdString(), "текст");
        fmOpt->edtDir->setText(folder());
        fmMain->Show();
        choose(fmMain, "N11");
        zefui::Dialogs::setNextFileName(letter);
        click(fmCodeFile, "btnOpen");
        click(fmCodeFile, "btnBack");
        choose(fmMain, "N9");
        zefui::Dialogs::setNextFileName(QString());  // looked, then cancelled
        click(fmMakeFile, "btnOpen");
        QVERIFY(takeShown().last().startsWith(u"OpenFile: "_s + qs(path() / "письма") + u" |"_s));
        click(fmMakeFile, "btnClose");

        fs::create_directories(path() / "новая");
        showOptions();
        clickTab(2);
        typeOver(fmOpt, "edtDir", qs(path() / "новая"));
        click(fmOpt, "btnOk");
        choose(fmMain, "N11");
        zefui::Dialogs::setNextFileName(QString());
        click(fmCodeFile, "btnOpen");
        QVERIFY(takeShown().last().startsWith(u"OpenFile: "_s + qs(path() / "новая") + u" |"_s));
    }

    void missingDescriptionKeepsTheListOnTheDescribedCipher_data()
    {
        // This is the list position before the failing pick; -1 stands for no earlier pick, so the
        // list has to return to no choice and the memo stay empty.
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("description");
        QTest::newRow("after another cipher") << 0 << u"Волновой шумит."_s;
        QTest::newRow("the first pick") << -1 << QString();
    }

    void missingDescriptionKeepsTheListOnTheDescribedCipher()
    {
        QFETCH(int, before);
        QFETCH(QString, description);
        // Only the file of cipher 0 is written, which makes the later pick(1) fail.
        put(zefui::data::WaveText(), "Волновой шумит.\n"_ba);
        showOptions();
        clickTab(1);
        if (before >= 0)
            pick(before);
        QVERIFY(takeShown().isEmpty());

        pick(1);

        const QStringList shown = takeShown();
        // A failed QCOMPARE leaves the test function, so shown[0] below is read only when there is
        // exactly one entry.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(u"Error: "_s), qPrintable(shown[0]));
        QVERIFY2(shown[0].contains(zefui::DataPath(folder(), zefui::data::CaesarText())),
                 qPrintable(shown[0]));
        QCOMPARE(fmOpt->memAlg->toPlainText(), description);
        // pick(1) has already moved the list, so the failure has to move it back, not just leave
        // the memo alone.
        QCOMPARE(fmOpt->cmbxAlg->currentIndex(), before);

        // Closing hands over a cipher and a description that agree.
        QTest::mouseClick(fmOpt->btnOk, Qt::LeftButton);
        QCOMPARE(fmCodeFile->cmbxCode->currentIndex(), before);
        QCOMPARE(fmCodeFile->memAlg->toPlainText(), description);
    }

    void closingHandsTheDefaultsToTheFileCipherWindow_data()
    {
        QTest::addColumn<bool>("byCloseBox");
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("password");
        QTest::newRow("Хорошо") << false << 2 << u"секрет"_s;
        QTest::newRow("close box") << true << 2 << u"секрет"_s;
        QTest::newRow("close box, no cipher picked") << true << -1 << u"abc"_s;
    }

    void closingHandsTheDefaultsToTheFileCipherWindow()
    {
        QFETCH(bool, byCloseBox);
        QFETCH(int, cipher);
        QFETCH(QString, password);
        put(zefui::data::VigenereText(), "Виженер складывает.\n"_ba);
        // These starting values differ from what each row expects, so a match afterwards proves
        // that closing wrote them. The row without a cipher has to replace index 0 by -1 and the
        // old text by an empty one.
        fmCodeFile->cmbxCode->setCurrentIndex(0);
        fmCodeFile->lbledtPass->setText(u"old"_s);
        fmCodeFile->memAlg->setPlainText(u"old"_s);
        showOptions();
        clickTab(1);
        if (cipher >= 0)
            pick(cipher);
        fmOpt->edtPass->setText(password);

        if (byCloseBox)
            fmOpt->close();
        else
            click(fmOpt, "btnOk");

        QVERIFY(fmOpt->isHidden());
        QCOMPARE(fmCodeFile->cmbxCode->currentIndex(), cipher);
        QCOMPARE(fmCodeFile->lbledtPass->text(), password);
        QCOMPARE(fmCodeFile->memAlg->toPlainText(), fmOpt->memAlg->toPlainText());
        // Equal memos alone would also pass if both were wrongly empty; this ties an empty
        // description to the row where no cipher was picked.
        QCOMPARE(fmOpt->memAlg->toPlainText().isEmpty(), cipher < 0);
        QVERIFY(fmOpt->Visited);
        QVERIFY(fmMain->Enabled());
        QCOMPARE(QApplication::activeWindow(), fmMain);
        QVERIFY(takeShown().isEmpty());
    }

    // The picker starts at the files folder; opening and closing it without moving changes
    // nothing, and a folder opened in it becomes the files folder.
    void folderButtonOpensThePickerAtTheFilesFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("an existing folder") << true;
        QTest::newRow("a folder that is not there") << false;
    }

    void folderButtonOpensThePickerAtTheFilesFolder()
    {
        QFETCH(bool, exists);
        const QString files = exists ? folder() : folder() + u"/нет такой"_s;
        // The title is read before the picker is opened, because a missing folder has to leave it
        // unchanged while the edit keeps the path as entered.
        const QString pickerBefore = fmDir->bxDir->title();
        showOptions();
        clickTab(2);
        fmOpt->edtDir->setText(files);

        click(fmOpt, "btnDir");

        QVERIFY(fmDir->isVisible());
        QVERIFY(fmOpt->isVisible() && fmOpt->Enabled());
        QCOMPARE(fmDir->bxDir->title(), exists ? files : pickerBefore);
        QTest::mouseClick(fmDir->btnOk, Qt::LeftButton);
        QCOMPARE(fmOpt->edtDir->text(), files);
        QCOMPARE(fmOpt->edtPath->text(), folder());
        // The picked folder belongs in edtDir alone, so the program folder and the edit of
        // fmChosCat have to stay untouched.
        QVERIFY(fmChosCat->edtCat->text().isEmpty());

        const QString chosen = qs(path() / "новая");
        std::filesystem::create_directory(chosen.toStdString());
        QTest::mouseClick(fmOpt->btnDir, Qt::LeftButton);
        // Moving the picker's list is enough: edtDir is checked without pressing the picker's
        // button first.
        fmDir->DirectoryListBox1->SetDirectory(chosen);
        QCOMPARE(fmOpt->edtDir->text(), chosen);
        QCOMPARE(fmOpt->edtPath->text(), folder());
    }

    void helpButtonShowsTheOptionsHelp()
    {
        put(zefui::data::HelpOptions(), "Справка об опциях.\n"_ba);
        showOptions();
        click(fmOpt, "btnHlp");
        QVERIFY(fmInf->isVisible());
        QCOMPARE(fmInf->memInf->toPlainText(), u"Справка об опциях."_s);
        QVERIFY(takeShown().isEmpty());
    }

    void exitEndsTheProgram()
    {
        acceptFolder(dataDir());
        choose(fmMain, "N12");
        QVERIFY(QTest::qWaitForWindowActive(fmOpt));
        fmOpt->edtPass->setText(u"pw"_s);

        click(fmOpt, "btnRem");

        QVERIFY(fmOpt->isHidden());
        QVERIFY(fmMain->isHidden());
        // The end of the program is only requested here, so the test goes on running and can still
        // read the windows.
        QVERIFY(zefui::ProgramEndRequested());
        // Leaving this way is a close like any other.
        QCOMPARE(fmCodeFile->lbledtPass->text(), u"pw"_s);
    }
};

// QTEST_MAIN creates the QApplication that the widgets need. The .moc include after it is required
// because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestOptions)
#include "test_Opt_un.moc"
