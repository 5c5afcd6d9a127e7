// The program's main job done from its windows alone, as a user does it: a file hidden in a
// picture through the wizard and the run window, the new stego file shown in the main window, and
// the file taken out again through the extraction dialog and the run window, byte for byte.

#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/Stego_un.h"
#include "support/BmpMaker.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/Windows.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <filesystem>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

void expectShown(QWidget* window)
{
    QVERIFY2(window->isVisible(), qPrintable(window->objectName() + u" is not shown"_s));
}

}  // namespace

class TestEndToEnd : public WindowTest {
    Q_OBJECT

    fs::path program() const { return path() / "program"; }
    // The user's files folder: where the file dialogs start and outputs are proposed.
    fs::path files() const { return fmOpt->edtDir->text().toStdString(); }

    void prepare() override
    {
        fs::create_directories(program());
        copyDataFiles(program());
        acceptFolder(qs(program()));
        takeShown();
    }

    // First step, cipher step, "&Да ", "&Сохранить " and "Спрятать".
    void hide(const QString& text, const QString& picture, int level, int cipher,
              const QString& password, bool deleteInputs, const QString& stego)
    {
        choose(fmMain, "N2");
        expectShown(fmMakeStego);
        zefui::Dialogs::setNextFileName(text);
        click(fmMakeStego, "btnOpenFile");
        zefui::Dialogs::setNextFileName(picture);
        click(fmMakeStego, "btnOpen");
        slideTo(fmMakeStego, "brAlg", level);
        if (deleteInputs) {
            click(fmMakeStego, "chkbxFileDel");
            click(fmMakeStego, "chkbxDelCont");
        }
        click(fmMakeStego, "btnForw");

        expectShown(fmCode);
        pickItem(fmCode, "cmbxCode", cipher);
        typeOver(fmCode, "lbledtPass", password);
        click(fmCode, "btnForw");

        expectShown(fmConfirm_CF);
        click(fmConfirm_CF, "btnYes");

        expectShown(fmStego);
        QCOMPARE(fmStego->btnStego->text(), u"Спр&ятать"_s);
        zefui::Dialogs::setNextFileName(stego);
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
    }

    // "Извлечь файл", the dialog's choices, "&Вперед >>" and "Извлечь" into the proposed file.
    void extract(int level, int cipher, const QString& password, bool deleteStego)
    {
        choose(fmMain, "N16");
        expectShown(fmOpenStego);
        slideTo(fmOpenStego, "brAlg", level);
        pickItem(fmOpenStego, "cmbxCode", cipher);
        typeOver(fmOpenStego, "lbledtPass", password);
        if (deleteStego)
            click(fmOpenStego, "chkbxDelSt");
        click(fmOpenStego, "btnForw");

        expectShown(fmStego);
        QCOMPARE(fmStego->btnStego->text(), u"&Извлечь"_s);
        click(fmStego, "btnStego");
    }

private Q_SLOTS:
    void hidesAndExtractsThroughTheWindows_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("deleteAll");
        QTest::addColumn<QString>("shownName");  // the main window's file name, as recorded
        const char* passwords[] = {"секрет7", "a", "Ten chars!", "Пароль"};
        for (int level = 0; level < 3; ++level)
            for (int cipher = 0; cipher < 4; ++cipher)
                QTest::addRow("%s, %s", stego::LevelText(stego::LevelCode(level)).c_str(),
                              stego::CipherText(stego::CipherCode(cipher)).c_str())
                    << level << cipher << u"letter.txt"_s << QString::fromUtf8(passwords[cipher])
                    << false << u"letter.txt"_s;
        // Characters that Windows-1251 has beyond the Cyrillic letters, in the header's name
        // and password alike.
        QTest::newRow("Windows-1251 name and password")
            << 1 << 2 << u"Письмо №2 — ёлка «Ъ».txt"_s << u"Ёж№—«Ъ» ё"_s << false
            << u"Письмо №2 — ёлка «Ъ».txt"_s;
        // The header holds 24 characters of the name; the extraction proposes what it holds.
        QTest::newRow("name longer than the header holds")
            << 0 << 1 << u"Отчёт о поездке в Кострому летом.txt"_s << u"k"_s << false
            << u"Отчёт о поездке в Костро.txt"_s;
        QTest::newRow("inputs and stego file deleted as asked")
            << 2 << 0 << u"letter.txt"_s << u"Ключ"_s << true << u"letter.txt"_s;
    }

    void hidesAndExtractsThroughTheWindows()
    {
        QFETCH(int, level);
        QFETCH(int, cipher);
        QFETCH(QString, fileName);
        QFETCH(QString, password);
        QFETCH(bool, deleteAll);
        QFETCH(QString, shownName);
        const QString text = file(fileName.toUtf8().constData());
        const QString picture = file("картинка.bmp");
        const QString stego = file("новый стего.bmp");
        const Bytes original = randomBytes(700, 11);  // every byte value, not just text
        writeBytes(text.toStdString(), original);
        writeBytes(picture.toStdString(), makeBmp(96, 96));

        hide(text, picture, level, cipher, password, deleteAll, stego);

        // The first dialog starts in the files folder, each next one where the one before it
        // was left; no message but the success.
        const QString start = qs(files()) + u" | "_s;
        const QString there = folder() + u" | "_s;
        QCOMPARE(
            takeShown(),
            (QStringList{u"OpenFile: "_s + start + u"Текстовые файлы *.TXT (*.TXT)"_s,
                         u"OpenFile: "_s + there +
                             u"Картинки и звук (*.bmp *.png *.jpg *.jpeg *.wav);;Все файлы (*)"_s,
                         u"SaveFile: "_s + there + u"BMP файлы (*.bmp)"_s, u"Beep"_s,
                         u"Information: Операция завершена успешно!"_s}));
        QVERIFY(!fmStego->isVisible());
        QVERIFY(fs::exists(stego.toStdString()));
        QCOMPARE(fs::exists(text.toStdString()), !deleteAll);
        QCOMPARE(fs::exists(picture.toStdString()), !deleteAll);

        const char alg = stego::CipherCode(cipher);
        const qint64 recordedSize = alg == 'w' ? 702 : 700;  // the wave cipher's two key bytes
        QVERIFY(fmMain->Enabled());
        QCOMPARE(fmMain->edtSt->text(), u"новый стего.bmp"_s);
        QCOMPARE(fmMain->edtFile->text(), shownName);
        QCOMPARE(fmMain->edtFSize->text(), QString::number(recordedSize));
        QCOMPARE(fmMain->edtPass->text(), QString(password.size(), u'*'));
        QCOMPARE(fmMain->edtAlg_c->text(), QString::fromStdString(stego::CipherText(alg)));
        QCOMPARE(fmMain->edtAlg_s->text(),
                 (QStringList{u"Легко"_s, u"Средне"_s, u"Тяжело"_s}[level]));
        for (QLineEdit* edit : fmMain->HeaderEdits())
            QVERIFY(edit->isEnabled());
        QVERIFY(fmMain->N16->isEnabled());
        QVERIFY(fmMain->N4->isEnabled());
        QCOMPARE(fmMain->Panels[1]->text(), stego);

        extract(level, cipher, password, deleteAll);

        const QString output = qs(files()) + u'/' + shownName;
        QCOMPARE(fmStego->edtStego->text(), output);
        QCOMPARE(takeShown(),
                 (QStringList{u"Beep"_s, u"Information: Операция завершена успешно"_s}));
        QVERIFY(!fmStego->isVisible());
        QCOMPARE(readBytes(output.toStdString()), original);
        QCOMPARE(fs::exists(stego.toStdString()), !deleteAll);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "test_EndToEnd.moc"
