// The file cipher window: round trips through the four ciphers, the name rule of the output, the
// refusals before a run, what a failed run leaves behind, and the mode group forgetting the files.

#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <unistd.h>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// Opens the refusals for a missing input, password or cipher; those table rows append a line break
// and the reason. The other refusals have their own wording.
const QString refused = u"Information: Ошибка! (см. помощь)"_s;
// Compared as a whole list, so a successful run means the beep, then this message, and no other
// message or question.
const QStringList success{u"Beep"_s, u"Information: Операция завершена успешно!"_s};

void click(const char* name)
{
    // The qualification is needed: a plain click finds the one-argument function above first and
    // stops looking there, so a call with two arguments would not compile.
    zeftest::click(fmCodeFile, name);
}

// What a user's pick does: the list moves to the item and reports the pick.
void pickCipher(int index)
{
    fmCodeFile->cmbxCode->setCurrentIndex(index);
    // QComboBox emits activated only for a user's pick, not for setCurrentIndex, so the signal is
    // raised by hand; without it, whatever listens for a pick would not run.
    Q_EMIT fmCodeFile->cmbxCode->activated(index);
}

QLineEdit* repeatEdit()
{
    return fmCodeFile->findChild<QLineEdit*>(u"lbledtRepeat"_s);
}

// Typed or pasted (the test's key events carry Latin-1 characters only); where the window asks
// for it twice, `repeat` the second time.
void typePassword(const QString& password, const QString& repeat)
{
    fmCodeFile->lbledtPass->clear();
    fmCodeFile->lbledtPass->insert(password);
    if (repeatEdit()->isVisibleTo(fmCodeFile)) {
        repeatEdit()->clear();
        repeatEdit()->insert(repeat);
    }
}

void typePassword(const QString& password)
{
    typePassword(password, password);
}

void chooseInput(const std::string& path)
{
    // The name is set before the click because the dialog is answered from inside the click.
    zefui::Dialogs::setNextFileName(QString::fromStdString(path));
    click("btnOpen");
}

// The path goes through the window's name rule, so the field may end up holding another name than
// the one given here. If the output already exists, the caller sets the answer to the question
// with setNextAnswer first.
void chooseOutput(const std::string& path)
{
    zefui::Dialogs::setNextFileName(QString::fromStdString(path));
    click("btnSave");
}

// One run as a user makes it: mode, files, cipher, password, "&Кодировать".
struct Run {
    bool encode;
    std::string input;
    std::string output;
    int cipher;
    QString pass;
    std::optional<QString> repeat = {};  // the second time, when not `pass` again
};

QStringList run(const Run& r)
{
    click(r.encode ? "rbtnCode" : "rbtnUnCode");
    chooseInput(r.input);
    chooseOutput(r.output);
    pickCipher(r.cipher);
    typePassword(r.pass, r.repeat.value_or(r.pass));
    takeShown();
    click("btnCode");
    return takeShown();
}

}  // namespace

class TestFileCipher : public WindowTest {
    Q_OBJECT

    std::string work(const std::string& name) const { return (path() / name).string(); }

    // As the main menu's "Шифрование файлов" shows it, with the source tree as program folder.
    void prepare() override
    {
        fmOpt->edtPath->setText(dataDir());
        fmOpt->edtDir->setText(folder());
        fmMain->Show();
        fmMain->N11->trigger();
        // Focus is delivered only to an active window, and the checks on the mode group and on Tab
        // depend on where the focus is.
        QVERIFY(QTest::qWaitForWindowActive(fmCodeFile));
        takeShown();
    }

private Q_SLOTS:

    void roundTrip_data()
    {
        QTest::addColumn<int>("encipher");
        QTest::addColumn<int>("decipher");
        QTest::addColumn<QString>("decipherPass");
        // Bytes the coded file has beyond the plain one. The wave cipher keeps a two-byte key in
        // the file, so 300,000 bytes become 300,002, and any password deciphers it; the other
        // three keep the size.
        QTest::addColumn<int>("growth");
        QTest::newRow("wave, any password deciphers") << 0 << 0 << u"другой"_s << 2;
        // roundTrip enciphers with this same password. This row and the next show that Caesar and
        // Vigenère undo each other when the passwords match, so a change to one of them alone
        // breaks the pair.
        QTest::newRow("Caesar enciphered, Vigenère deciphered") << 1 << 2 << u"ключ"_s << 0;
        QTest::newRow("Vigenère enciphered, Caesar deciphered") << 2 << 1 << u"ключ"_s << 0;
        QTest::newRow("none, any password") << 3 << 3 << u"другой"_s << 0;
    }

    // The window's own bar shows the run; "Отмена" stops it with no output written, an output that
    // stood there untouched, and the window ready for the next run.
    void cancelLeavesNoOutput()
    {
        // Large enough that the run is still going when "Отмена" is pressed; a small file could be
        // finished by then, and the check of Running would fail.
        const Bytes plain = randomBytes(30'000'000, 5);
        writeBytes(work("big.txt"), plain);
        writeText(work("coded.txt"), "older result");
        click("rbtnCode");
        chooseInput(work("big.txt"));
        zefui::Dialogs::setNextAnswer(QMessageBox::Yes);  // replace the older result
        chooseOutput(work("coded.txt"));
        pickCipher(0);
        typePassword(u"ключ"_s);
        takeShown();
        // Taken once everything is set up, so a temporary file left by the cancelled run would
        // show as a difference.
        const auto listing = listDir(path());

        zeftest::press(fmCodeFile, "btnCode");  // and "Отмена" at once, before it can end
        QVERIFY(fmCodeFile->Running());
        QVERIFY(!fmCodeFile->btnCode->isEnabled());
        zeftest::press(fmCodeFile, "btnCancel");
        // press does not wait for the run, so its end is awaited here before the messages and
        // files are looked at.
        waitForRuns();

        QCOMPARE(takeShown(), QStringList{u"Information: Операция отменена."_s});
        QCOMPARE(listDir(path()), listing);
        QCOMPARE(readBytes(work("big.txt")), plain);
        // The Yes given when the output was chosen permits a replacement, yet the old 12 bytes go
        // only when a run succeeds.
        QCOMPARE(readBytes(work("coded.txt")),
                 (Bytes{'o', 'l', 'd', 'e', 'r', ' ', 'r', 'e', 's', 'u', 'l', 't'}));
        QVERIFY(!fmCodeFile->btnCancel->isEnabled());

        // Runs again with the fields as the cancelled run left them. The old output is now
        // replaced without another question, since success has no room for one.
        click("btnCode");
        QCOMPARE(takeShown(), success);
        QCOMPARE(fmCodeFile->brCode->value(), fmCodeFile->brCode->maximum());
        // The wave cipher adds its key: 30,000,000 + 2 bytes.
        QCOMPARE(fs::file_size(work("coded.txt")), plain.size() + 2);
    }

    // Any file, not only a text: every byte value, zeros included.
    void roundTrip()
    {
        QFETCH(int, encipher);
        QFETCH(int, decipher);
        QFETCH(QString, decipherPass);
        QFETCH(int, growth);
        const Bytes plain = randomBytes(300'000, 11);
        writeBytes(work("picture.bmp"), plain);

        QCOMPARE(run({true, work("picture.bmp"), work("coded.txt"), encipher, u"ключ"_s}), success);
        const Bytes coded = readBytes(work("coded.txt"));
        QCOMPARE(coded.size(), plain.size() + std::size_t(growth));
        // A cipher that changed nothing would also pass the round trip, so equal bytes are
        // accepted for index 3 alone.
        QVERIFY(coded != plain || encipher == 3);

        // The files are chosen anew because the switch to deciphering empties the fields; the
        // coded output of the first run is now the input.
        QCOMPARE(run({false, work("coded.txt"), work("back.txt"), decipher, decipherPass}),
                 success);
        QVERIFY(readBytes(work("back.txt")) == plain);
        QVERIFY(readBytes(work("picture.bmp")) == plain);
    }

    // A wrong password deciphers all the same, into other bytes.
    void wrongPasswordStillSucceeds()
    {
        writeBytes(work("plain.txt"), randomBytes(1000, 2));
        // Both passwords are within the ten-character limit (6 and 8), so neither is cut and they
        // really differ.
        QCOMPARE(run({true, work("plain.txt"), work("coded.txt"), 1, u"верный"_s}), success);
        // Caesar adds no bytes to the file, so there is nothing stored to check a password
        // against: the run reports success whatever comes out.
        QCOMPARE(run({false, work("coded.txt"), work("back.txt"), 1, u"неверный"_s}), success);
        QVERIFY(readBytes(work("back.txt")) != readBytes(work("plain.txt")));
    }

    // The rows follow one rule: a path that contains ".txt" or ".TXT" anywhere is kept, and any
    // other gets ".txt" appended.
    void outputName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("taken");
        QTest::newRow("no extension") << u"/d/out"_s << u"/d/out.txt"_s;
        QTest::newRow("lower case") << u"/d/out.txt"_s << u"/d/out.txt"_s;
        QTest::newRow("upper case") << u"/d/OUT.TXT"_s << u"/d/OUT.TXT"_s;
        // The match is by exact case: ".Txt" is neither of the two spellings, so a second
        // extension is added.
        QTest::newRow("first letter capital") << u"/d/out.Txt"_s << u"/d/out.Txt.txt"_s;
        QTest::newRow("other extension") << u"/d/out.bin"_s << u"/d/out.bin.txt"_s;
        QTest::newRow("in the middle") << u"/d/a.txt.bak"_s << u"/d/a.txt.bak"_s;
        // The folder part is searched too, so the file itself stays without an extension.
        QTest::newRow("in a folder name") << u"/d/old.txt/out"_s << u"/d/old.txt/out"_s;
    }

    void outputName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, taken);
        zefui::Dialogs::setNextFileName(chosen);
        click("btnSave");
        QCOMPARE(fmCodeFile->edtSave->text(), taken);
        // The dialog's own record is the only entry: none of these paths exists, so no question
        // about replacing follows.
        QCOMPARE(takeShown(), QStringList{u"SaveFile: "_s + folder() +
                                          u" | Текстовые файлы (*.txt);;Все файлы (*)"_s});
    }

    // The dialog asked about "out"; "out.txt" is another file, which is asked about here.
    void anExistingNameMadeByTheRuleIsAskedAbout()
    {
        writeText(work("out.txt"), "keep");
        // A marker value: after the answer No the field must still hold it, neither emptied nor
        // changed to the new name.
        fmCodeFile->edtSave->setText(u"before"_s);
        zefui::Dialogs::setNextFileName(QString::fromStdString(work("out")));
        zefui::Dialogs::setNextAnswer(QMessageBox::No);
        click("btnSave");
        QCOMPARE(fmCodeFile->edtSave->text(), u"before"_s);
        // Only the last entry is compared, because the record of the save dialog comes before the
        // question.
        QCOMPARE(takeShown().last(), u"Question: Файл «"_s +
                                         QString::fromStdString(work("out.txt")) +
                                         u"» уже существует. Заменить его?"_s);

        // The same choice answered with Yes: the field takes the name made by the rule, "out.txt",
        // not the "out" that was picked.
        zefui::Dialogs::setNextFileName(QString::fromStdString(work("out")));
        zefui::Dialogs::setNextAnswer(QMessageBox::Yes);
        click("btnSave");
        QCOMPARE(fmCodeFile->edtSave->text(), QString::fromStdString(work("out.txt")));
    }

    // Input and output are names inside the test folder; in the expected text %1 stands for the
    // full input path and %2 for the output path.
    void refusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("shown");
        // The refusal says which field to mend.
        QTest::newRow("no input") << u"missing.txt"_s << u"out.txt"_s << 1 << u"k"_s
                                  << refused + u"\nФайл входа «%1» не найден или это не файл."_s;
        // An empty name joined to the test folder gives the folder itself, so the window is handed
        // a path that exists but is not a file.
        QTest::newRow("input is a folder")
            << u""_s << u"out.txt"_s << 1 << u"k"_s
            << refused + u"\nФайл входа «%1» не найден или это не файл."_s;
        QTest::newRow("no password")
            << u"in.txt"_s << u"out.txt"_s << 1 << u""_s << refused + u"\nНе введён пароль."_s;
        // -1 is the index of a QComboBox with nothing selected.
        QTest::newRow("no cipher") << u"in.txt"_s << u"out.txt"_s << -1 << u"k"_s
                                   << refused + u"\nНе выбран алгоритм шифрования."_s;
        QTest::newRow("no output") << u"in.txt"_s << u""_s << 1 << u"k"_s
                                   << u"Information: Не выбран файл выхода: выберите его кнопкой "
                                      "«Сохранить»."_s;
        QTest::newRow("output is the input") << u"in.txt"_s << u"in.txt"_s << 3 << u"k"_s
                                             << u"Error: Файл «%1» — это тот же файл, что и «%1»: "
                                                "результат нельзя записать поверх исходного "
                                                "файла."_s;
        // The two paths differ as text, so the window has to compare the files they lead to. Here
        // %2, the link, is named first, while the row above names one path twice.
        QTest::newRow("output is a link to the input")
            << u"in.txt"_s << u"link.txt"_s << 0 << u"k"_s
            << u"Error: Файл «%2» — это тот же файл, что и «%1»: результат нельзя записать "
               "поверх исходного файла."_s;
    }

    void refusedBeforeAnythingIsWritten()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(int, cipher);
        QFETCH(QString, pass);
        QFETCH(QString, shown);
        writeText(work("in.txt"), "plain text");
        fs::create_symlink(work("in.txt"), work("link.txt"));
        const auto before = listDir(path());
        const QString in = qs(path() / input.toStdString());
        // An empty output has to stay empty; joined to the folder it would name the folder, and
        // the "no output" row would test something else.
        const QString out = output.isEmpty() ? QString() : qs(path() / output.toStdString());

        // The fields are filled directly, since choosing through the save button would ask about
        // an output that exists, as in.txt and link.txt do.
        fmCodeFile->edtOpen->setText(in);
        fmCodeFile->edtSave->setText(out);
        fmCodeFile->cmbxCode->setCurrentIndex(cipher);
        typePassword(pass);
        takeShown();
        click("btnCode");
        QCOMPARE(takeShown(), QStringList{shown.arg(in, out)});
        QCOMPARE(listDir(path()), before);
        QCOMPARE(readBytes(work("in.txt")), readBytes(work("link.txt")));
        // "plain text" is 10 bytes. Had the wave row written through the link, the file would hold
        // 12.
        QCOMPARE(fs::file_size(work("in.txt")), std::uintmax_t(10));
    }

    // A run that fails leaves the file that stood at the output as it was, and nothing else.
    void failedRunLeavesTheOldOutput()
    {
        // One byte is less than the wave cipher's two-byte key, so the run cannot even begin to
        // decipher. The window's own checks let the file through, and the error comes from the
        // run.
        writeBytes(work("short.txt"), Bytes{42});
        writeText(work("out.txt"), "the old output");
        const auto before = listDir(path());
        zefui::Dialogs::setNextAnswer(QMessageBox::Yes);  // to replace the old output
        const QStringList shown = run({false, work("short.txt"), work("out.txt"), 0, u"k"_s});
        QCOMPARE(shown, QStringList{u"Error: Файл «"_s + QString::fromStdString(work("short.txt")) +
                                    u"» короче двух байтов: в нём нет ключа волнового шифра."_s});
        // An equal listing also rules out a half-written temporary file next to the output.
        QCOMPARE(listDir(path()), before);
        const Bytes old = readBytes(work("out.txt"));
        QCOMPARE(std::string(old.begin(), old.end()), std::string("the old output"));
    }

    void failedRunInAFolderThatCannotBeWritten_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("a folder without write permission") << true;
        // Not even the superuser writes there.
        QTest::newRow("a folder of the kernel's") << false;
    }

    void failedRunInAFolderThatCannotBeWritten()
    {
        QFETCH(bool, locked);
        if (locked && geteuid() == 0)
            QSKIP("The superuser writes into folders without write permission.");
        const fs::path folder = locked ? path() / "locked" : fs::path("/proc");
        if (locked) {
            fs::create_directory(folder);
            // The folder can be listed and entered, but no file can be created in it.
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        }
        writeText(work("in.txt"), "plain text");
        const QStringList shown =
            run({true, work("in.txt"), (folder / "out.txt").string(), 1, u"k"_s});
        // Restored before the checks, because a failed check leaves the function at once and would
        // leave a folder that cannot be written to.
        if (locked)
            fs::permissions(folder, fs::perms::owner_all);
        QCOMPARE(shown.size(), 1);
        // Only the start and the path are compared, as the reason may differ between the two
        // folders.
        QVERIFY2(shown[0].startsWith(u"Error: "_s) && shown[0].contains(qs(folder / "out.txt")),
                 qPrintable(shown[0]));
        QVERIFY(!fs::exists(folder / "out.txt"));
        if (locked)
            QVERIFY(listDir(folder).empty());
    }

    // Entering the mode group from another control forgets both files; moving inside it does not.
    void enteringTheModeGroupForgetsTheFiles()
    {
        // Neither file exists: choosing only records the name, and the run is what looks at the
        // disk.
        chooseInput(work("a.txt"));
        chooseOutput(work("b.txt"));
        takeShown();
        // The last click was on btnSave, outside the group, so this one enters it: one beep, and
        // both names are gone.
        click("rbtnUnCode");
        QVERIFY(fmCodeFile->rbtnUnCode->isChecked());
        QCOMPARE(takeShown(), QStringList{u"Beep"_s});
        QVERIFY(fmCodeFile->edtOpen->text().isEmpty());
        QVERIFY(fmCodeFile->edtSave->text().isEmpty());

        // setText does not move the focus, which stays on the radio button, so the next click
        // moves inside the group and must neither beep nor clear.
        fmCodeFile->edtOpen->setText(u"kept"_s);
        click("rbtnCode");
        QCOMPARE(takeShown(), QStringList());
        QCOMPARE(fmCodeFile->edtOpen->text(), u"kept"_s);

        // Coming back to the window is not entering the group.
        fmMain->SetEnabled(true);
        // The focus goes to another window and back, which gives the radio button the focus again
        // though the user never left the group; the names must survive that.
        fmMain->SetFocus();
        fmCodeFile->SetFocus();
        QVERIFY(QTest::qWaitForWindowActive(fmCodeFile));
        QCOMPARE(takeShown(), QStringList());
        QCOMPARE(fmCodeFile->edtOpen->text(), u"kept"_s);
    }

    void descriptionsAndViewers()
    {
        pickCipher(3);
        QCOMPARE(fmCodeFile->memAlg->toPlainText(), u"Файл шифроваться не будет."_s);
        pickCipher(1);
        // Only a minimum length is asked for, so the wording can change without touching the test.
        QVERIFY(fmCodeFile->memAlg->toPlainText().size() > 20);
        // The description is there to be read: typing leaves it as it is, and Tab moves on.
        const QString description = fmCodeFile->memAlg->toPlainText();
        fmCodeFile->memAlg->setFocus();
        QTest::keyClicks(fmCodeFile->memAlg, u"xy"_s);
        // By default a QPlainTextEdit takes Tab as a character, so both the unchanged text and the
        // moved focus are checked.
        QTest::keyClick(fmCodeFile->memAlg, Qt::Key_Tab);
        QCOMPARE(fmCodeFile->memAlg->toPlainText(), description);
        QVERIFY(QApplication::focusWidget() != fmCodeFile->memAlg);

        writeText(work("in.txt"), "входной текст");
        // Cipher 3 copies the bytes, so the viewer must show the very text that was written.
        QCOMPARE(run({true, work("in.txt"), work("out.txt"), 3, u"k"_s}), success);
        click("btnShowOut");
        QCOMPARE(fmShowFile->Memo1->toPlainText(), u"входной текст"_s);
        // The file was never made; the viewer tells so in its own text area.
        fmCodeFile->edtOpen->setText(QString::fromStdString(work("gone.txt")));
        click("btnShowIn");
        QCOMPARE(fmShowFile->Memo1->toPlainText(), u"Файл не найден"_s);
        click("btnHlp");
        QVERIFY(fmInf->isVisible());
    }

    // «Надёжный» follows the four, takes a long password of any script, and writes what zef-cli
    // reads; a wrong password is refused with nothing written.
    void protectedCipherRoundTripReadByTheCommandLine()
    {
        QCOMPARE(fmCodeFile->cmbxCode->itemText(4), u"Надёжный"_s);
        const QString password = u"очень длинный пароль из разных слов"_s;
        const Bytes plain = randomBytes(200'000, 4);
        writeBytes(work("plain.bin"), plain);
        QCOMPARE(run({true, work("plain.bin"), work("sealed.txt"), 4, password}), success);
        // The whole password was taken (zef-cli reads the file with it below), and a finished
        // run leaves it in no edit.
        QVERIFY(fmCodeFile->lbledtPass->text().isEmpty());
        QVERIFY(fmCodeFile->memAlg->toPlainText().contains(u"Argon2id"_s));
        auto* label = fmCodeFile->findChild<QLabel*>(u"lblPass"_s);
        QVERIFY(label && label->text().contains(u"1024"_s));

        QCOMPARE(run({false, work("sealed.txt"), work("back.txt"), 4, password}), success);
        QVERIFY(readBytes(work("back.txt")) == plain);

        const auto before = listDir(path());
        const QStringList shown = run({false, work("sealed.txt"), work("wrong.txt"), 4, u"нет"_s});
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains(u"не удалось расшифровать"_s), qPrintable(shown[0]));
        QCOMPARE(listDir(path()), before);

        const std::string command = std::string("ZEF_PASSWORD='") + password.toStdString() +
                                    "' " ZEF_CLI_PATH " decode --cipher x --input '" +
                                    work("sealed.txt") + "' --output '" + work("cli.bin") +
                                    "' >/dev/null";
        QCOMPARE(std::system(command.c_str()), 0);
        QVERIFY(readBytes(work("cli.bin")) == plain);
    }

    // Enciphering with «Надёжный» takes the password twice: a second one that differs is told
    // before anything is written.
    void aMistypedSecondPasswordWritesNothing()
    {
        writeText(work("plain.txt"), "секрет");
        const auto before = listDir(path());
        const QStringList shown = run(
            {true, work("plain.txt"), work("sealed.txt"), 4, u"пароль-один"_s, u"пароль-адин"_s});
        QCOMPARE(shown, (QStringList{u"Beep"_s, u"Information: "_s + zefui::PasswordsDiffer}));
        QCOMPARE(listDir(path()), before);
        QCOMPARE(QApplication::focusWidget(), repeatEdit());
        QVERIFY(repeatEdit()->text().isEmpty());
    }

    // The second edit and the word on a short password belong to enciphering with «Надёжный»:
    // reading a file back takes its password once, whatever it is, and the four ciphers' ten
    // characters are no protection to speak of anyway.
    void aSecondPasswordAndTheWarningOnlyWhenSealing_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<bool>("encode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("twice");
        QTest::addColumn<bool>("warned");
        QTest::newRow("Надёжный, sealing, 3 characters") << 4 << true << u"abc"_s << true << true;
        QTest::newRow("Надёжный, sealing, 8 characters")
            << 4 << true << u"abcdefgh"_s << true << false;
        QTest::newRow("Надёжный, opening, 3 characters")
            << 4 << false << u"abc"_s << false << false;
        QTest::newRow("Цезарь, 3 characters") << 1 << true << u"abc"_s << false << false;
    }

    void aSecondPasswordAndTheWarningOnlyWhenSealing()
    {
        QFETCH(int, cipher);
        QFETCH(bool, encode);
        QFETCH(QString, password);
        QFETCH(bool, twice);
        QFETCH(bool, warned);
        click(encode ? "rbtnCode" : "rbtnUnCode");
        pickCipher(cipher);
        typePassword(password);
        auto* weak = fmCodeFile->findChild<QLabel*>(u"lblWeak"_s);
        QCOMPARE(repeatEdit()->isVisible(), twice);
        QCOMPARE(weak->isVisible(), warned);
        if (warned) {
            QCOMPARE(weak->text(), zefui::WeakPasswordWarning(password));
            QVERIFY(weak->text().contains(u"легко подобрать"_s));
            QCOMPARE(weak->accessibleName(), weak->text());
        }
        // Switching to the other mode changes what is asked, at once.
        click(encode ? "rbtnUnCode" : "rbtnCode");
        QCOMPARE(repeatEdit()->isVisible(), cipher == 4 && !encode);
    }

    // Every opening of the window starts with empty password edits, but for the options' default
    // password of the four ciphers; never with what was typed before, never for «Надёжный».
    void eachOpeningStartsWithEmptyPasswords_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Виженер") << 2 << u"defpw"_s;
        QTest::newRow("Надёжный") << 4 << QString();
    }

    void eachOpeningStartsWithEmptyPasswords()
    {
        QFETCH(int, cipher);
        QFETCH(QString, expected);
        click("btnBack");
        choose(fmMain, "N12");
        fmOpt->tbOpt->setCurrentIndex(1);
        pickItem(fmOpt, "cmbxAlg", cipher);
        typeInto(fmOpt, "edtPass", u"defpw"_s);
        zeftest::click(fmOpt, "btnOk");

        choose(fmMain, "N11");
        QCOMPARE(fmCodeFile->cmbxCode->currentIndex(), cipher);
        QCOMPARE(fmCodeFile->lbledtPass->text(), expected);
        typePassword(u"набранный"_s);
        click("btnBack");
        choose(fmMain, "N11");
        QCOMPARE(fmCodeFile->lbledtPass->text(), expected);
        QVERIFY(repeatEdit()->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), fmCodeFile->btnOpen);
    }

    // Leaving «Надёжный» for a cipher of ten characters cuts a longer password once.
    void theLongPasswordIsCutBackForTheOtherCiphers()
    {
        pickCipher(4);
        // 21 characters. The cut keeps the first ten: the eight letters of the first word, the
        // space and one letter more.
        typePassword(u"двадцать один символ!"_s);
        QCOMPARE(takeShown(), QStringList());
        pickCipher(1);
        QCOMPARE(fmCodeFile->lbledtPass->text(), u"двадцать о"_s);
        // The whole list is compared, so the user is told exactly once; the empty list before the
        // pick shows the long password was accepted until then.
        QCOMPARE(takeShown(),
                 (QStringList{u"Beep"_s, u"Information: Длина пароля более 10 символов"_s}));
        auto* label = fmCodeFile->findChild<QLabel*>(u"lblPass"_s);
        QVERIFY(label && label->text() == u"Пароль(не более 10):"_s);
    }

    void backAndExit()
    {
        click("btnBack");
        QVERIFY(!fmCodeFile->isVisible());
        QVERIFY(fmMain->isEnabled() && fmMain->isVisible());
        QVERIFY(!zefui::ProgramEndRequested());

        // "Back" hid the window, so it is opened again from the menu before the other way out is
        // tried.
        fmMain->N11->trigger();
        click("btnExit");
        QVERIFY(!fmCodeFile->isVisible() && !fmMain->isVisible());
        // Leaving by btnExit only records the request to end, which is why the test process can go
        // on and check it.
        QVERIFY(zefui::ProgramEndRequested());
    }
};

// Supplies main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFileCipher)
#include "test_Code_File_un.moc"
