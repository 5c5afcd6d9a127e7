// The text editor: find and replace (also over a large text and against a plain repeated
// replace), the questions before a changed text is dropped, saving a new text, files kept in
// their code page and line ends, and printing to a PDF file.

#include "shell/About_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/Windows.h"
#include "tools/Make_file_un.h"
#include "tools/TextSearch.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextCursor>

#include <filesystem>
#include <random>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// Named with its namespace because this one-argument click hides the fixture's click inside the
// body; left unqualified, the name would be looked up here first.
void click(const char* name)
{
    zeftest::click(fmMakeFile, name);
}

// The text typed or pasted into the memo (key events carry Latin-1 characters only).
void write(const QString& text)
{
    // The text goes in at the cursor and takes the place of a selection, so a selectAll()
    // beforehand makes this replace the whole text. The cursor ends up behind what was inserted.
    fmMakeFile->mem->setFocus();
    fmMakeFile->mem->insertPlainText(text);
}

// The replace as written out: search from the start again after every replacement.
QString replacedOneByOne(QString text, const QString& find, const QString& with)
{
    // With "ab" to "a", "aabb" goes to "aab" and then "aa". The size check ends replacements that
    // keep growing. The find text must not be empty: indexOf would return 0 each time, and with an
    // empty replacement the text would never grow to the limit.
    for (qsizetype at = text.indexOf(find); at >= 0 && text.size() < 4000; at = text.indexOf(find))
        text.replace(at, find.size(), with);
    // The result may have been cut off at the limit, so a caller has to check both its size and
    // whether the find text is still in it.
    return text;
}

// Qt puts U+2029 where the selection crosses from one block to the next, so a selection over
// several blocks does not compare equal to text with "\n" in it.
QString selected()
{
    return fmMakeFile->mem->textCursor().selectedText();
}

}  // namespace

// Drives the real editor window through its buttons. A test first sets the answers the coming
// dialogs will give, then clicks, then compares the memo, the files on disk and the list of shown
// dialogs that takeShown() hands over. Answers must be set before the click, since the dialogs run
// within it. The replace algorithm is also called directly, without the window. Tests start from
// what prepare() leaves: an open, active editor with an empty new text.
class TestEditor : public WindowTest {
    Q_OBJECT

    std::string work(const std::string& name) const { return (path() / name).string(); }

    // The folder is set in the options before the editor opens, because the editor's file dialogs
    // start there; savingANewText() expects to see it in the save dialog.
    void prepare() override
    {
        fmOpt->edtDir->setText(folder());
        fmMain->Show();
        fmMain->N9->trigger();
        // Keyboard focus is only reported for an active window, so the focus checks in
        // tabInTheMemo() depend on this wait.
        QVERIFY(QTest::qWaitForWindowActive(fmMakeFile));
        // Drops whatever was recorded while the windows opened, so a test sees only its own
        // dialogs.
        takeShown();
    }

    // Goes through the Open button like a user. With a changed text in the memo the question about
    // saving would come first, so callers start from an unchanged one.
    void open(const std::string& path)
    {
        zefui::Dialogs::setNextFileName(QString::fromStdString(path));
        click("btnOpen");
    }

private Q_SLOTS:
    void replaceAll_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("find");
        QTest::addColumn<QString>("with");
        QTest::addColumn<QString>("result");
        // "aabb" becomes "aab" after the first replacement. The "a" put in and the "b" behind it
        // form a new "ab", which is replaced as well, giving "aa".
        QTest::newRow("a replacement forms a new occurrence")
            << u"aabb"_s << u"ab"_s << u"a"_s << u"aa"_s;
        QTest::newRow("every occurrence") << u"xabcabc"_s << u"abc"_s << u""_s << u"x"_s;
        // The inserted "aa" is not searched again, otherwise this replacement would have no end.
        // Both original letters are doubled and nothing more.
        QTest::newRow("replacement holds the find text, each once")
            << u"a-a"_s << u"a"_s << u"aa"_s << u"aa-aa"_s;
        QTest::newRow("case-sensitive") << u"ABab"_s << u"ab"_s << u"x"_s << u"ABx"_s;
        QTest::newRow("not present") << u"abc"_s << u"z"_s << u"y"_s << u"abc"_s;
        // An empty find text matches nothing and leaves the text as it is, instead of matching at
        // every position.
        QTest::newRow("empty find text") << u"abc"_s << u""_s << u"y"_s << u"abc"_s;
        QTest::newRow("across lines") << u"a\nb"_s << u"\nb"_s << u"c"_s << u"ac"_s;
    }

    void replaceAll()
    {
        QFETCH(QString, text);
        QFETCH(QString, find);
        QFETCH(QString, with);
        QFETCH(QString, result);
        // ReplaceAll gives an optional, empty when it stops at the limit, so a run that gives up
        // fails this comparison too.
        QCOMPARE(tools::ReplaceAll(text, find, with, tools::ReplaceLimit(text.size())), result);
    }

    // Small random texts over two or three letters, where replacements cascade most: the result
    // is the one-by-one replace's whenever that one ends.
    void replaceAllAgreesWithTheRepeatedReplace()
    {
        // The fixed seed makes a failure repeatable. The numbers are reduced with % because the
        // standard fixes the output of mt19937 but not that of its distributions.
        std::mt19937 random(5);
        // Gives a word of 0 to longest characters from the first few letters: with letters = 2
        // only "a" and "b" occur. Empty words are possible, which is why the find text is checked
        // below.
        const auto word = [&](int longest, int letters) {
            QString s;
            for (int n = int(random() % unsigned(longest + 1)); n > 0; --n)
                s += QChar(char16_t(u'a' + random() % unsigned(letters)));
            return s;
        };
        for (int i = 0; i < 20000; ++i) {
            // Even rounds use two letters, odd rounds three.
            const int letters = 2 + i % 2;
            const QString text = word(16, letters), find = word(3, letters),
                          with = word(4, letters);
            // An empty find text is not defined for the repeated replace. A replacement that holds
            // the find text would make it run on to the limit, while ReplaceAll changes each
            // occurrence once, so the two are not comparable there.
            if (find.isEmpty() || with.contains(find))
                continue;
            // Both sides work with the same limit of 4000. A repeated replace that reached it, or
            // still holds the find text, counts as one that does not end, and ReplaceAll must then
            // return no value.
            const QString expected = replacedOneByOne(text, find, with);
            const auto got = tools::ReplaceAll(text, find, with, 4000);
            if (expected.size() < 4000 && !expected.contains(find))
                QCOMPARE(got, expected);
            else
                QVERIFY(!got.has_value());
        }
    }

    void replaceAllStopsWhereItWouldNotEnd()
    {
        // Each "ab" becomes "bba", which meets the next "a": the text doubles with every "a".
        const QString text = QString(40, u'a') + u"b"_s;
        // "aab" goes to "abba", "bbaba" and "bbbbaa": two "a"s turn one "b" into four. Forty would
        // make 2^40, over a million million characters, so this can only finish by giving up
        // early.
        QVERIFY(!tools::ReplaceAll(text, u"ab"_s, u"bba"_s, tools::ReplaceLimit(text.size())));
        // Nothing cascades here, as the replacement holds the find text and each "a" is changed
        // once. The result would still be 1000 × 20,000 = 20 million characters, so the limit has
        // to hold for plain growth too.
        const QString big = QString(1000, u'a');
        QVERIFY(!tools::ReplaceAll(big, u"a"_s, QString(20000, u'a'), tools::ReplaceLimit(1000)));
    }

    // The text has 100,000 × 100 = 10 million characters. Searching from the top again after each
    // replacement would take time growing with the square of the size; this case calls for a pass
    // that does not start over.
    void largeText()
    {
        QString text;
        for (int i = 0; i < 100'000; ++i)
            text += QString(94, u'x') + u"needle"_s;
        const auto result =
            tools::ReplaceAll(text, u"needle"_s, u"pin"_s, tools::ReplaceLimit(text.size()));
        QVERIFY(result.has_value());
        // "needle" to "pin" saves three characters in each of 100,000 places, hence 300,000.
        QCOMPARE(result->size(), text.size() - 300'000);
        QCOMPARE(result->count(u"pin"_s), 100'000);
        QVERIFY(!result->contains(u"needle"_s));
    }

    void firstShowing()
    {
        QCOMPARE(fmMakeFile->windowTitle(), u"Текстовый редактор - Новый.txt"_s);
        QVERIFY(fmMakeFile->Text().isEmpty());
        // The main window stays disabled for as long as the editor is open; closing the editor
        // enables it again.
        QVERIFY(!fmMain->isEnabled());
    }

    // Tab is a character of the text; Ctrl+Tab and Ctrl+Shift+Tab leave the memo.
    void tabInTheMemo()
    {
        QPlainTextEdit* memo = fmMakeFile->mem;
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(fmMakeFile->Text(), u"\t"_s);
        QTest::keyClick(memo, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), fmMakeFile->btnNew);
        memo->setFocus();
        // Qt reports Shift+Tab as Key_Backtab, so the backward step has to be sent as that key and
        // not as Key_Tab with Shift.
        QTest::keyClick(memo, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), fmMakeFile->btnClose);
        // The two Ctrl combinations only moved the focus: the memo still holds just the one tab
        // typed at first.
        QCOMPARE(fmMakeFile->Text(), u"\t"_s);
    }

    // Twelve places in three rows of four under the memo, the third row with a gap.
    void buttonsInThreeRows()
    {
        struct Place {
            const char* name;
            QString caption;
            int row, column;
        };
        const Place places[] = {{"btnNew", u"&Новый"_s, 0, 0},
                                {"btnOpen", u"&Открыть"_s, 0, 1},
                                {"btnFont", u"&Шрифт "_s, 0, 2},
                                {"btnColor", u"&Цвет"_s, 0, 3},
                                {"btnPrint", u"&Печать"_s, 1, 0},
                                {"btnPrinterSetup", u"П&ринтер"_s, 1, 1},
                                {"btnFind", u"Н&айти"_s, 1, 2},
                                {"btnReplace", u"&Заменить"_s, 1, 3},
                                {"btnSaveAs", u"Сохранить &как"_s, 2, 0},
                                {"btnSave", u"&Сохранить "_s, 2, 1},
                                {"btnClose", u"&Выход"_s, 2, 3}};
        // The grid steps are measured from three of the buttons, so the test holds for any font or
        // style and fixes only the arrangement, not pixel sizes.
        const QPushButton* first = control<QPushButton>(fmMakeFile, "btnNew");
        const int rowStep = control<QPushButton>(fmMakeFile, "btnPrint")->y() - first->y();
        const int columnStep = control<QPushButton>(fmMakeFile, "btnOpen")->x() - first->x();
        QVERIFY(rowStep > 0 && columnStep > 0);
        QVERIFY(fmMakeFile->mem->geometry().bottom() < first->y());
        for (const Place& place : places) {
            const auto* button = control<QPushButton>(fmMakeFile, place.name);
            QCOMPARE(button->text(), place.caption);
            // Some captions, such as "&Шрифт ", end in a space. It belongs to the visible text but
            // must not be in the name given to screen readers.
            QCOMPARE(button->accessibleName(), zefui::PlainCaption(place.caption).trimmed());
            QCOMPARE(button->y(), first->y() + place.row * rowStep);
            // One pixel of play is allowed across, since a width that does not divide evenly
            // leaves columns of slightly different size. Rows have to match exactly.
            QVERIFY(qAbs(button->x() - (first->x() + place.column * columnStep)) <= 1);
        }
        QVERIFY(!fmMakeFile->mem->accessibleName().isEmpty());
    }

    // Each request finds the next occurrence; past the last one the search starts again from the
    // top and says so.
    void find()
    {
        write(u"xabcabc"_s);
        // Typing left the cursor at the end, from where the first search would already wrap
        // around.
        fmMakeFile->mem->moveCursor(QTextCursor::Start);
        // "abc" stands at 1 and 4 in "xabcabc"; the third request finds nothing behind 4 and wraps
        // to 1. That accounts for the three Find boxes and the single message in the list below.
        for (const int expected : {1, 4, 1}) {
            zefui::Dialogs::setNextFind(u"abc"_s);
            click("btnFind");
            QCOMPARE(fmMakeFile->mem->textCursor().selectionStart(), expected);
            QCOMPARE(selected(), u"abc"_s);
        }
        QCOMPARE(takeShown(),
                 (QStringList{u"Find"_s, u"Find"_s, u"Find"_s,
                              u"Information: Достигнут конец текста: поиск строки abc продолжен "
                              "с начала."_s}));
        // The memo loses the focus while a find box is in use. With equal colours the found text
        // stays as clearly marked as in the active window.
        const QPalette colours = fmMakeFile->mem->palette();
        QCOMPARE(colours.color(QPalette::Inactive, QPalette::Highlight),
                 colours.color(QPalette::Active, QPalette::Highlight));
        // The search is case-sensitive, so "ABC" is not found although "abc" is there twice.
        zefui::Dialogs::setNextFind(u"ABC"_s);
        zefui::Dialogs::setNextAnswer(QMessageBox::Yes);
        click("btnFind");
        QCOMPARE(takeShown().last(), u"Question: Строка ABC не найдена!"_s);

        // The replace box's own find button searches as well.
        fmMakeFile->mem->moveCursor(QTextCursor::End);
        fmMakeFile->dlgReplace->edtFind->setText(u"cab"_s);
        fmMakeFile->dlgReplace->btnFindNext->click();
        // The search began at the end of the text, so finding "cab" at 3 shows that this button
        // wraps around as well.
        QCOMPARE(fmMakeFile->mem->textCursor().selectionStart(), 3);
        QCOMPARE(selected(), u"cab"_s);
    }

    // Coming back to the editor from another window is no new text: only a new showing is.
    void comingBackKeepsTheText()
    {
        write(u"kept"_s);
        AboutBox->Show();
        fmOpt->edtDir->setText(u"/elsewhere"_s);
        fmMakeFile->SetFocus();
        // The folder changed while another window was in front. Seeing the new one here proves
        // that coming back did update the editor, so the unchanged text below is a real result.
        QCOMPARE(fmMakeFile->dlgOpen.InitialDir, u"/elsewhere"_s);
        QCOMPARE(fmMakeFile->Text(), u"kept"_s);
        QVERIFY(fmMakeFile->mem->document()->isModified());
    }

    void fontAndColour()
    {
        QFont chosen(u"DejaVu Serif"_s);
        chosen.setPointSize(14);
        zefui::Dialogs::setNextFont(chosen);
        click("btnFont");
        QCOMPARE(fmMakeFile->mem->font(), chosen);
        zefui::Dialogs::setNextColor(QColor(Qt::yellow));
        click("btnColor");
        QCOMPARE(fmMakeFile->mem->palette().color(QPalette::Base), QColor(Qt::yellow));
        takeShown();
    }

    void replace()
    {
        write(u"aabb"_s);
        // Clears the mark that typing left, so that the modified state checked below can come only
        // from the replace.
        fmMakeFile->mem->document()->setModified(false);
        zefui::Dialogs::setNextReplace({{u"ab"_s, u"a"_s, false}});
        click("btnReplace");
        QCOMPARE(fmMakeFile->Text(), u"aa"_s);
        QVERIFY(fmMakeFile->mem->document()->isModified());
        // One undo has to bring back the whole text: a replace of several occurrences is a single
        // step for the user.
        fmMakeFile->mem->undo();
        QCOMPARE(fmMakeFile->Text(), u"aabb"_s);

        // Each "a" doubles the "b"s it passes: forty of them would never fit.
        const QString growing = QString(40, u'a') + u"b"_s;
        fmMakeFile->mem->selectAll();
        write(growing);
        takeShown();
        zefui::Dialogs::setNextReplace({{u"ab"_s, u"bba"_s, true}});
        click("btnReplace");
        // A stopped replace is all or nothing: the user is told, and the memo keeps the text from
        // before, not a half-replaced one.
        QVERIFY(takeShown().last().startsWith(u"Information: Замена остановлена"_s));
        QCOMPARE(fmMakeFile->Text(), growing);
    }

    // A changed text about to go (New, Open, closing): "Сохранить" saves it first, "Не
    // сохранять" lets it go, "Отмена" keeps it open as it is.
    void aChangedTextIsSavedDroppedOrKept_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        // Three buttons with three answers make nine rows. The answer travels as an int and is
        // turned back into a button in the test.
        for (const char* button : {"btnNew", "btnOpen", "btnClose"})
            for (const auto& [answer, name] :
                 {std::pair{QMessageBox::Save, "save"}, std::pair{QMessageBox::Discard, "discard"},
                  std::pair{QMessageBox::Cancel, "cancel"}})
                QTest::addRow("%s, %s", button, name) << QString::fromLatin1(button) << int(answer);
    }

    void aChangedTextIsSavedDroppedOrKept()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        writeText(work("other.txt"), "other");
        write(u"unsaved"_s);
        takeShown();
        zefui::Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));
        // The names are used up in the order they are set. For "Сохранить" with Open, the save
        // dialog must get kept.txt first and the open dialog other.txt second; swapped, the test
        // would save over other.txt. After "Отмена" no file dialog follows, so no name is set.
        if (answer == QMessageBox::Save)
            zefui::Dialogs::setNextFileName(QString::fromStdString(work("kept.txt")));
        if (answer != QMessageBox::Cancel && button == u"btnOpen"_s)
            zefui::Dialogs::setNextFileName(QString::fromStdString(work("other.txt")));
        click(button.toLatin1().constData());

        // value(0) gives an empty string when nothing was shown, so a missing question fails the
        // comparison instead of stopping the program on an empty list.
        QCOMPARE(takeShown().value(0),
                 u"Question: Файл Новый.txt изменен!\nСохранить изменения?"_s);
        QCOMPARE(fs::exists(work("kept.txt")), answer == QMessageBox::Save);
        if (answer == QMessageBox::Save) {
            const Bytes saved = readBytes(work("kept.txt"));
            QCOMPARE(std::string(saved.begin(), saved.end()), "unsaved");
        }
        if (answer == QMessageBox::Cancel) {
            QCOMPARE(fmMakeFile->Text(), u"unsaved"_s);
            QVERIFY(fmMakeFile->mem->document()->isModified());
            QVERIFY(fmMakeFile->isVisible());
            QVERIFY(!fmMain->isEnabled());
        } else if (button == u"btnClose"_s) {
            QVERIFY(!fmMakeFile->isVisible());
            QVERIFY(fmMain->isEnabled());
        } else {
            // Open has gone on to load the other file, New has emptied the memo; in both cases the
            // editor itself stays open.
            QCOMPARE(fmMakeFile->Text(), button == u"btnOpen"_s ? u"other"_s : QString());
            QVERIFY(fmMakeFile->isVisible());
        }
    }

    // "Сохранить" whose save dialog is closed without a name saved nothing: the text stays.
    void aSaveLeftUndoneKeepsTheText()
    {
        write(u"unsaved"_s);
        zefui::Dialogs::setNextAnswer(QMessageBox::Save);
        // An empty name stands for a dialog that was cancelled.
        zefui::Dialogs::setNextFileName(QString());
        click("btnClose");
        QVERIFY(fmMakeFile->isVisible());
        QCOMPARE(fmMakeFile->Text(), u"unsaved"_s);
        QVERIFY(fmMakeFile->mem->document()->isModified());
    }

    // Saving over an existing file asks the program's own question, also about the name the
    // default extension makes; "Нет" leaves the file as it was.
    void savingOverAnExistingFileAsksFirst()
    {
        writeText(work("old.txt"), "old");
        write(u"new"_s);
        const QString old = QString::fromStdString(work("old.txt"));
        // Typed without an extension, "old" becomes old.txt and would overwrite that file just the
        // same. Both spellings must therefore lead to the question with the full name old.txt.
        for (const QString& typed : {QString::fromStdString(work("old")), old}) {
            zefui::Dialogs::setNextFileName(typed);
            zefui::Dialogs::setNextAnswer(QMessageBox::No);
            click("btnSaveAs");
            QCOMPARE(takeShown().last(),
                     u"Question: Файл «"_s + old + u"» уже существует. Заменить его?"_s);
            QCOMPARE(readBytes(work("old.txt")), (Bytes{'o', 'l', 'd'}));
            // After "Нет" nothing was saved, so the text must still count as changed; otherwise
            // closing would drop it without asking.
            QVERIFY(fmMakeFile->mem->document()->isModified());
        }
        zefui::Dialogs::setNextFileName(old);
        zefui::Dialogs::setNextAnswer(QMessageBox::Yes);
        click("btnSaveAs");
        QCOMPARE(readBytes(work("old.txt")), (Bytes{'n', 'e', 'w'}));
    }

    // Whatever background the user picks, the text is drawn in black or white, whichever stands
    // out more.
    void theTextStaysReadableOnAnyBackground_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
        QTest::newRow("navy") << QColor(0, 0, 128) << QColor(Qt::white);
        // The two greys, 64 and 200, lie on either side of the change from white to black text.
        // Where exactly it changes is left open by these rows.
        QTest::newRow("dark grey") << QColor(64, 64, 64) << QColor(Qt::white);
        QTest::newRow("yellow") << QColor(Qt::yellow) << QColor(Qt::black);
        QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("light grey") << QColor(200, 200, 200) << QColor(Qt::black);
    }

    void theTextStaysReadableOnAnyBackground()
    {
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        write(u"visible"_s);
        zefui::Dialogs::setNextColor(background);
        click("btnColor");
        const QPalette colours = fmMakeFile->mem->palette();
        QCOMPARE(colours.color(QPalette::Active, QPalette::Base), background);
        QCOMPARE(colours.color(QPalette::Active, QPalette::Text), text);
        // A palette holds separate colours for active and inactive windows. Setting only the
        // active one could leave unreadable text as soon as another window comes to the front.
        QCOMPARE(colours.color(QPalette::Inactive, QPalette::Text), text);
        takeShown();
    }

    // Closing without changes asks nothing; the find and replace boxes go with the editor.
    void nothingChangedAsksNothing()
    {
        click("btnNew");
        fmMakeFile->dlgFind->show();
        fmMakeFile->dlgReplace->show();
        click("btnClose");
        // The list covers both clicks, New and Close, so neither may ask about an unchanged text.
        QCOMPARE(takeShown(), QStringList());
        QVERIFY(!fmMakeFile->isVisible());
        QVERIFY(!fmMakeFile->dlgFind->isVisible());
        QVERIFY(!fmMakeFile->dlgReplace->isVisible());
    }

    // A new text is saved where the user says; the next showing starts a new text again.
    void savingANewText()
    {
        write(u"hello\nworld"_s);
        zefui::Dialogs::setNextFileName(QString::fromStdString(work("mine.txt")));
        click("btnSave");
        // A new text has no file yet, so Save behaves like "Сохранить как" and opens the dialog,
        // in the folder from the options.
        QCOMPARE(takeShown().first(), u"SaveFile: "_s + folder() +
                                          u" | Текстовые файлы *.txt (*.txt);;Все файлы *.* (*)"_s);
        QCOMPARE(fmMakeFile->windowTitle(), u"Текстовый редактор - mine.txt"_s);
        QVERIFY(!fmMakeFile->mem->document()->isModified());
        const Bytes saved = readBytes(work("mine.txt"));
        // A new text is written with CR LF, although the memo holds plain "\n".
        QCOMPARE(std::string(saved.begin(), saved.end()), "hello\r\nworld");

        click("btnClose");
        fmMain->N9->trigger();
        QCOMPARE(fmMakeFile->windowTitle(), u"Текстовый редактор - Новый.txt"_s);
        // The second showing must have forgotten mine.txt. If it had not, Save would write the
        // new, empty text over that file without asking for a name; here it meets a cancelled
        // dialog and the file stays as it was.
        zefui::Dialogs::setNextFileName(QString());
        click("btnSave");
        QCOMPARE(readBytes(work("mine.txt")), saved);
    }

    // A Windows-1251 file that gains a character Windows-1251 lacks is kept until the user agrees
    // to UTF-8.
    void aWindows1251FileGainingOtherCharacters()
    {
        const Bytes original{0xcf, 0xf0, 0xe8, 0xe2, 0xe5, 0xf2};
        writeBytes(work("old.txt"), original);
        open(work("old.txt"));
        fmMakeFile->mem->moveCursor(QTextCursor::End);
        write(u" ✓"_s);
        takeShown();
        zefui::Dialogs::setNextAnswer(QMessageBox::No);
        click("btnSave");
        QVERIFY(takeShown().value(0).startsWith(u"Question: В тексте есть символы"_s));
        // Refusing UTF-8 cancels the save as a whole: no byte of the file changes and the text
        // stays marked as changed.
        QCOMPARE(readBytes(work("old.txt")), original);
        QVERIFY(fmMakeFile->mem->document()->isModified());
        zefui::Dialogs::setNextAnswer(QMessageBox::Yes);
        click("btnSave");
        const Bytes saved = readBytes(work("old.txt"));
        QCOMPARE(
            QString::fromUtf8(reinterpret_cast<const char*>(saved.data()), qsizetype(saved.size())),
            u"Привет ✓"_s);
    }

    void filesKeepTheirBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("Windows-1251, CR LF")
            << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2\xa0!\r\n\xec\xe8\xf0\r\n");
        QTest::newRow("UTF-8, LF") << u"Привет\nмир"_s.toUtf8();
        // A \x escape in C++ takes in as many hex digits as follow. It ends here because "o" is
        // not one; a letter from a to f in its place would be read as part of the number.
        QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xef\xbb\xbfok\r\n");
    }

    void filesKeepTheirBytes()
    {
        QFETCH(QByteArray, bytes);
        writeBytes(work("t.txt"), Bytes(bytes.begin(), bytes.end()));
        open(work("t.txt"));
        QCOMPARE(fmMakeFile->windowTitle(), u"Текстовый редактор - t.txt"_s);
        // No file name is set for this click: an opened file is saved under its own name, without
        // a dialog. Code page, byte-order mark and line ends must come back exactly as read.
        click("btnSave");
        const Bytes saved = readBytes(work("t.txt"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(saved.data()), qsizetype(saved.size())),
                 bytes);
    }

    // A text with a line of more than a million characters opens at once, for reading only: the
    // line is shown in pieces, found in across them, and saved as the same bytes.
    void aTextWithAVeryLongLine()
    {
        // 200,000 times six characters, then 25,000 and five more, make a line of 1,225,005
        // characters. The long stretch at the end has no space at which it could be divided.
        QString line;
        for (int i = 0; i < 200'000; ++i)
            line += u"слово "_s;
        line += QString(25'000, u'ж') + u"конец"_s;  // a stretch without a space
        const QString text = u"первая\n"_s + line + u"\nпоследняя"_s;
        const QByteArray bytes = text.toUtf8();
        writeBytes(work("long.txt"), Bytes(bytes.begin(), bytes.end()));
        open(work("long.txt"));
        QVERIFY(takeShown().last().startsWith(u"Information: В файле long.txt есть строки"_s));
        QVERIFY(fmMakeFile->mem->isReadOnly());
        // The text has only three lines, so more than a hundred blocks show that the long one was
        // divided. Text() must put the pieces together again without the added breaks.
        QVERIFY(fmMakeFile->mem->document()->blockCount() > 100);
        QCOMPARE(fmMakeFile->Text(), text);

        for (const QString& wanted : {QString(20'000, u'ж') + u"конец"_s, u"последняя"_s}) {
            zefui::Dialogs::setNextFind(wanted);
            click("btnFind");
            // Where the selection runs over a border between pieces it holds a paragraph separator
            // that is not in the file, so these are taken out before comparing.
            QCOMPARE(selected().remove(QChar::ParagraphSeparator), wanted);
        }
        zefui::Dialogs::setNextReplace({{u"слово"_s, u"x"_s, true}});
        click("btnReplace");
        // The text is open for reading only, so a replace must change nothing, even though the
        // word occurs 200,000 times.
        QCOMPARE(fmMakeFile->Text(), text);

        click("btnSave");
        QCOMPARE(readBytes(work("long.txt")), Bytes(bytes.begin(), bytes.end()));
        takeShown();
        click("btnNew");
        // Reading only belongs to the long text, not to the editor: a new text can be edited
        // again.
        QVERIFY(!fmMakeFile->mem->isReadOnly());
    }

    void aFileThatCannotBeOpenedChangesNothing()
    {
        write(u"kept"_s);
        // Marked as unchanged so that Open goes straight to the missing file instead of asking
        // about saving first.
        fmMakeFile->mem->document()->setModified(false);
        open(work("missing.txt"));
        QVERIFY(takeShown().last().startsWith(u"Error: "_s));
        QCOMPARE(fmMakeFile->CurrentFile, u"Новый.txt"_s);
        QCOMPARE(fmMakeFile->windowTitle(), u"Текстовый редактор - Новый.txt"_s);
        QCOMPARE(fmMakeFile->Text(), u"kept"_s);
    }

    void aFailedSaveKeepsTheText()
    {
        write(u"text"_s);
        // Linux lets nobody create ordinary files in /proc, not even root, so the save fails
        // whatever rights the test runs with.
        zefui::Dialogs::setNextFileName(u"/proc/zef-editor.txt"_s);
        click("btnSaveAs");
        QVERIFY(takeShown().last().startsWith(u"Error: "_s));
        // The editor may take over the new name only after the file is written; otherwise the next
        // Save would go to a file that does not exist.
        QCOMPARE(fmMakeFile->CurrentFile, u"Новый.txt"_s);
        QVERIFY(fmMakeFile->mem->document()->isModified());
    }

    // The whole text in the lines the memo shows: a paragraph the memo wraps prints as several
    // lines, although the page is wider than the memo.
    void printsToAPdfFile()
    {
        const QString pdftotext = QStandardPaths::findExecutable(u"pdftotext"_s);
        QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is needed to read the PDF");
        QStringList words;
        for (int i = 0; i < 40; ++i)
            words << u"word%1"_s.arg(i, 2, 10, QLatin1Char('0'));
        const QString paragraph = words.join(u' ');
        write(u"First line\nSecond line\n"_s + paragraph);
        QTextCursor end = fmMakeFile->mem->textCursor();
        end.movePosition(QTextCursor::End);
        QTextCursor start = end;
        start.movePosition(QTextCursor::StartOfBlock);
        // Counts the rows of the wrapped paragraph by the distance between the cursor at its start
        // and at its end: with 16 pixels a row, tops 32 apart give 1 + 32 / 16 = 3. Scrolling
        // moves both alike and cancels out.
        const int shownLines = 1 + (fmMakeFile->mem->cursorRect(end).top() -
                                    fmMakeFile->mem->cursorRect(start).top()) /
                                       fmMakeFile->mem->fontMetrics().lineSpacing();
        // If the memo did not wrap the paragraph over several rows, the comparison with the
        // printed lines would prove little.
        QVERIFY(shownLines > 2);

        // The settings stay with the shared printer, which is why the failing print at the end
        // changes only the file name and still goes to a PDF.
        zefui::Printer().setOutputFormat(QPrinter::PdfFormat);
        zefui::Printer().setOutputFileName(file("printed.pdf"));
        zefui::Dialogs::setNextPrintAccepted(true);
        click("btnPrint");
        QProcess reader;
        // The "-" makes pdftotext write to standard output instead of a file.
        reader.start(pdftotext, {file("printed.pdf"), u"-"_s});
        QVERIFY(reader.waitForFinished(30000));
        QStringList printed =
            QString::fromUtf8(reader.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // pdftotext ends a page with a form feed, which would otherwise count as one more printed
        // line.
        printed.removeAll(u"\f"_s);
        QCOMPARE(printed.mid(0, 2), (QStringList{u"First line"_s, u"Second line"_s}));
        QCOMPARE(printed.size() - 2, shownLines);
        // Joining the printed lines with spaces must give back the paragraph: no word may be lost,
        // repeated or cut in two at a line end.
        QCOMPARE(printed.mid(2).join(u' ').simplified(), paragraph);

        zefui::Printer().setOutputFileName(u"/proc/zef-editor.pdf"_s);
        zefui::Dialogs::setNextPrintAccepted(true);
        click("btnPrint");
        QVERIFY(takeShown().last().startsWith(u"Error: Печать не удалась"_s));
    }
};

// Creates the QApplication that the windows need and runs the slots. The class is declared in a
// .cpp file, so its moc output has to be included below for the program to link.
QTEST_MAIN(TestEditor)
#include "test_Make_file_un.moc"
