// The protected cipher in the hiding wizard: its place in the cipher step's list, its password,
// the confirmation's word on it, and the run window writing the protected format.

#include "carrier/Containers.h"
#include "cipher/Code_un.h"
#include "protect/Protected.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/Stego_un.h"
#include "support/GuiFixture.h"
#include "support/JpegMaker.h"
#include "support/OpenCount.h"
#include "support/ProtectedRuns.h"
#include "support/SoundPictureMaker.h"
#include "support/TestFiles.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Password_un.h"
#include "workflow/Plans.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <filesystem>
#include <set>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

constexpr int protectedItem = 4;  // after the four ciphers of every list

// A made file as a column of a data table.
QByteArray bytes(const Bytes& made)
{
    return QByteArray(reinterpret_cast<const char*>(made.data()),
                      static_cast<qsizetype>(made.size()));
}

}  // namespace

class TestProtectedHiding : public WindowTest {
    Q_OBJECT

    std::string cover_;
    std::string secret_;
    std::string stego_;
    zeftest::Bytes plain_;

    void prepare() override
    {
        fs::create_directories(path() / "program");
        copyDataFiles(path() / "program");
        acceptFolder(qs(path() / "program"));
        cover_ = file("картинка.bmp").toStdString();
        secret_ = (path() / "Отчёт за май.txt").string();
        stego_ = file("со спрятанным.bmp").toStdString();
        writeBytes(cover_, makeBmp(200, 150));
        plain_ = randomBytes(700);
        writeBytes(secret_, plain_);
        takeShown();
    }

    // The first step with the secret and `container`, then "&Вперед >>".
    void throughFirstStep(const std::string& container, int level, bool deleteInputs)
    {
        choose(fmMain, "N2");
        QVERIFY(fmMakeStego->isVisible());
        zefui::Dialogs::setNextFileName(qs(secret_));
        click(fmMakeStego, "btnOpenFile");
        zefui::Dialogs::setNextFileName(qs(container));
        click(fmMakeStego, "btnOpen");
        slideTo(fmMakeStego, "brAlg", level);
        if (deleteInputs) {
            click(fmMakeStego, "chkbxFileDel");
            click(fmMakeStego, "chkbxDelCont");
        }
        click(fmMakeStego, "btnForw");
    }

    // The password as the cipher step asks for it: twice for the protected cipher.
    static void typePassword(const QString& password)
    {
        typeOver(fmCode, "lbledtPass", password);
        if (fmCode->findChild<QLineEdit*>(u"lbledtRepeat"_s)->isVisibleTo(fmCode))
            typeOver(fmCode, "lbledtRepeat", password);
    }

    // The first step, then the cipher step with `cipher` and `password`; ends at the confirmation
    // when both are taken.
    void throughCipherStep(int level, int cipher, const QString& password, bool deleteInputs)
    {
        throughFirstStep(cover_, level, deleteInputs);
        QVERIFY(fmCode->isVisible());
        pickItem(fmCode, "cmbxCode", cipher);
        typePassword(password);
        takeShown();  // the file dialogs'
        click(fmCode, "btnForw");
    }

private Q_SLOTS:
    void hidesAtEachLevelForTheEngineToExtract_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("deleteInputs");
        QTest::newRow("Легко") << 0 << false;
        QTest::newRow("Средне") << 1 << false;
        QTest::newRow("Сложно, the inputs deleted") << 2 << true;
    }

    void hidesAtEachLevelForTheEngineToExtract()
    {
        QFETCH(int, level);
        QFETCH(bool, deleteInputs);
        const QString password = u"длинный пароль · long 密码"_s;
        const char levelCode = "emh"[level];
        const std::int64_t room = protect::Capacity(*carrier::Open(cover_), levelCode);

        throughCipherStep(level, protectedItem, password, deleteInputs);
        QVERIFY(fmConfirm_CF->isVisible());
        QCOMPARE(fmConfirm_CF->lbl_code_alg->text(), u"Надёжный"_s);
        QCOMPARE(fmConfirm_CF->lbl_d_s->text().remove(u' '), QString::number(room) + u"байт"_s);
        QVERIFY(!fmConfirm_CF->lblWeak->isVisible());
        click(fmConfirm_CF, "btnYes");

        QVERIFY(fmStego->isVisible());
        zefui::Dialogs::setNextFileName(qs(stego_));
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
        const QStringList shown = takeShown();
        QVERIFY2(shown.join(u'\n').contains(u"Операция завершена успешно"_s),
                 qPrintable(shown.join(u'\n')));

        const std::string output = (path() / "извлечённый").string();
        QCOMPARE(extractProtected(stego_, password.toStdString(), output),
                 std::string("Отчёт за май.txt"));
        QCOMPARE(readBytes(output), plain_);
        QCOMPARE(fs::exists(secret_), !deleteInputs);
        QCOMPARE(fs::exists(cover_), !deleteInputs);
    }

    // A finished hiding leaves its password nowhere: not in the plan, not in the stego object,
    // not in the cipher step's edit, so the next hiding starts with an empty one. A refused run
    // keeps them for another try, and deletes nothing of what the user asked to be rid of.
    void aFinishedHidingLeavesItsPasswordNowhere_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::newRow("Цезарь") << 1;
        QTest::newRow("Надёжный") << protectedItem;
    }

    void aFinishedHidingLeavesItsPasswordNowhere()
    {
        QFETCH(int, cipher);
        const QString password = u"тайна"_s;
        throughCipherStep(0, cipher, password, true);
        click(fmConfirm_CF, "btnYes");
        QVERIFY(fmStego->isVisible());

        // A name for another kind of file: the run is refused, and all stays as it was.
        zefui::Dialogs::setNextFileName(file("со спрятанным.png"));
        click(fmStego, "btnSave");
        takeShown();
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Ошибка!"_s));
        QVERIFY(fs::exists(secret_) && fs::exists(cover_));
        QCOMPARE(std::string(HidingPlan().password.view()), password.toStdString());
        QCOMPARE(fmCode->lbledtPass->text(), password);

        zefui::Dialogs::setNextFileName(qs(stego_));
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s));
        QVERIFY(!fs::exists(secret_) && !fs::exists(cover_));
        QVERIFY(HidingPlan().password.empty());
        QVERIFY(StegoObj->Pass.empty());
        QVERIFY(CodeObj->Pass.empty());
        QVERIFY(fmCode->lbledtPass->text().isEmpty());
        // The first format's stego file is shown with as many asterisks as the password had.
        if (cipher != protectedItem)
            QCOMPARE(fmMain->edtPass->text(), u"*****"_s);

        writeBytes(cover_, makeBmp(200, 150));
        writeBytes(secret_, plain_);
        throughFirstStep(cover_, 0, false);
        QVERIFY(fmCode->isVisible());
        QVERIFY(fmCode->lbledtPass->text().isEmpty());
    }

    // From "&Да " to the end of the run the cover is opened twice: once for the confirmation's
    // check, once for the run, which checks and hides through the one open file.
    void theCoverIsOpenedOnceForTheCheckAndOnceForTheRun_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::newRow("Цезарь") << 1;
        QTest::newRow("Надёжный") << protectedItem;
    }

    void theCoverIsOpenedOnceForTheCheckAndOnceForTheRun()
    {
        QFETCH(int, cipher);
        throughCipherStep(1, cipher, u"пароль"_s, false);
        QVERIFY(fmConfirm_CF->isVisible());
        OpenCount opens(cover_);
        click(fmConfirm_CF, "btnYes");
        zefui::Dialogs::setNextFileName(qs(stego_));
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s));
        QCOMPARE(opens.opens(), 2);
    }

    // A PNG, a JPEG or a WAV carries the protected format alone: the cipher step offers nothing
    // else and says why, the confirmation shows the engine's capacity, the run window proposes
    // the container's kind, and the stego file is a picture or a sound of the same kind that
    // gives the file back.
    void aContainerOtherThanBmpTakesTheProtectedCipherAlone_data()
    {
        QTest::addColumn<QByteArray>("container");
        QTest::addColumn<QString>("filter");     // as the save dialog offers it
        QTest::addColumn<QString>("extension");  // given to a name typed without one
        QTest::addColumn<QString>("kind");       // as the cipher step names it
        const PngKind rgba{.colourType = 6, .width = 150, .height = 200};
        QTest::newRow("RGBA PNG") << bytes(makePngWithChunks(rgba, pngSamples(rgba)))
                                  << u"Картинка PNG (*.png)"_s << u"png"_s << u"картинка PNG"_s;
        const PngKind grey16{.colourType = 0, .bitDepth = 16, .width = 300, .height = 200};
        QTest::newRow("16-bit grey PNG")
            << bytes(makePngWithChunks(grey16, pngSamples(grey16))) << u"Картинка PNG (*.png)"_s
            << u"png"_s << u"картинка PNG"_s;
        const QString jpegFilter = u"Картинки JPEG (*.jpg *.jpeg)"_s;
        QTest::newRow("baseline 4:2:0 JPEG")
            << bytes(makeJpeg({.width = 400, .height = 300, .quality = 90})) << jpegFilter
            << u"jpg"_s << u"картинка JPEG"_s;
        QTest::newRow("progressive greyscale JPEG with EXIF")
            << bytes(makeJpeg({.width = 400,
                               .height = 300,
                               .components = 1,
                               .quality = 90,
                               .progressive = true,
                               .metadata = true}))
            << jpegFilter << u"jpg"_s << u"картинка JPEG"_s;
        const WavKind stereo{.frames = 40000};
        QTest::newRow("16-bit stereo WAV") << bytes(makeWav(stereo, randomBytes(40000 * 2 * 2, 3)))
                                           << u"Звук WAV (*.wav)"_s << u"wav"_s << u"звук WAV"_s;
    }

    void aContainerOtherThanBmpTakesTheProtectedCipherAlone()
    {
        QFETCH(QByteArray, container);
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        QFETCH(QString, kind);
        // Named as a BMP: the content decides what the container is.
        const std::string cover = file("контейнер.bmp").toStdString();
        writeBytes(cover, Bytes(container.begin(), container.end()));
        throughFirstStep(cover, 1, false);
        QVERIFY(fmCode->isVisible());
        QCOMPARE(fmCode->cmbxCode->currentText(), u"Надёжный"_s);
        QVERIFY(fmCode->memAlg->toPlainText().startsWith(u"Контейнер — "_s + kind + u'.'));
        QVERIFY(fmCode->lbledtPass->accessibleName().contains(u"1024"_s));
        pickItem(fmCode, "cmbxCode", 0);  // the four cannot be reached from the keyboard
        QCOMPARE(fmCode->cmbxCode->currentText(), u"Надёжный"_s);
        typePassword(u"пароль для звука"_s);
        click(fmCode, "btnForw");
        QVERIFY(fmConfirm_CF->isVisible());
        const std::int64_t room = protect::Capacity(*carrier::Open(cover), 'm');
        QVERIFY(room > std::int64_t(plain_.size()));
        QCOMPARE(fmConfirm_CF->lbl_d_s->text().remove(u' '), QString::number(room) + u"байт"_s);
        click(fmConfirm_CF, "btnYes");

        QVERIFY(fmStego->isVisible());
        takeShown();
        zefui::Dialogs::setNextFileName(file("спрятано"));
        click(fmStego, "btnSave");
        QCOMPARE(takeShown(), QStringList{u"SaveFile: "_s + folder() + u" | "_s + filter});
        QCOMPARE(fmStego->edtStego->text(), file("спрятано.") + extension);
        click(fmStego, "btnStego");
        const QStringList shown = takeShown();
        QVERIFY2(shown.join(u'\n').contains(u"Операция завершена успешно"_s),
                 qPrintable(shown.join(u'\n')));
        // The bars are sized by the container's file, and the run's reports fill them.
        for (const QProgressBar* bar : fmStego->Bars())
            QCOMPARE(bar->value(), bar->maximum());

        const std::string stego = (file("спрятано.") + extension).toStdString();
        QCOMPARE(carrier::Identify(stego), carrier::Identify(cover));
        const std::string output = (path() / "извлечённый").string();
        extractProtected(stego, "пароль для звука", output);
        QCOMPARE(readBytes(output), plain_);

        // The next hiding, into a BMP: the four are offered again, and the description is the
        // cipher's own.
        throughFirstStep(cover_, 0, false);
        QVERIFY(fmCode->isVisible());
        QVERIFY(!fmCode->memAlg->toPlainText().startsWith(u"Контейнер"_s));
        pickItem(fmCode, "cmbxCode", 0);
        QCOMPARE(fmCode->cmbxCode->currentIndex(), 0);
    }

    // The output has the container's format: a name that says otherwise is refused before
    // anything is written.
    void anOutputNamedForAnotherFormatIsRefused()
    {
        const PngKind rgb{.width = 200, .height = 150};
        const std::string cover = file("фото.png").toStdString();
        writeBytes(cover, makePngWithChunks(rgb, pngSamples(rgb)));
        throughFirstStep(cover, 0, false);
        typePassword(u"пароль для фото"_s);
        click(fmCode, "btnForw");
        click(fmConfirm_CF, "btnYes");
        const QString output = file("фото со спрятанным.bmp");
        zefui::Dialogs::setNextFileName(output);
        click(fmStego, "btnSave");
        takeShown();
        click(fmStego, "btnStego");
        const QString shown = takeShown().join(u'\n');
        QVERIFY2(shown.contains(u"Имя выходного файла «"_s + output + u"» говорит, что это"_s) &&
                     shown.contains(u"расширением .png"_s),
                 qPrintable(shown));
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(fmStego->isVisible());
    }

    // A PNG, a JPEG or a WAV the protected format cannot read is refused when it is chosen.
    void anUnfitContainerIsRefusedWhenChosen_data()
    {
        QTest::addColumn<QByteArray>("container");
        QTest::addColumn<QString>("reason");
        const PngKind palette{.colourType = 3};
        QTest::newRow("palette PNG")
            << bytes(makePngWithChunks(palette, pngSamples(palette))) << u"с палитрой"_s;
        QTest::newRow("float WAV")
            << bytes(makeWav({.bits = 32, .formatTag = 3}, Bytes(400))) << u"плавающ"_s;
        QTest::newRow("arithmetic-coded JPEG")
            << bytes(makeJpeg({.arithmetic = true})) << u"арифметическим кодированием"_s;
        QTest::newRow("CMYK JPEG") << bytes(makeJpeg({.components = 4})) << u"CMYK"_s;
    }

    void anUnfitContainerIsRefusedWhenChosen()
    {
        QFETCH(QByteArray, container);
        QFETCH(QString, reason);
        const std::string cover = file("контейнер").toStdString();
        writeBytes(cover, Bytes(container.begin(), container.end()));
        choose(fmMain, "N2");
        zefui::Dialogs::setNextFileName(qs(secret_));
        click(fmMakeStego, "btnOpenFile");
        zefui::Dialogs::setNextFileName(qs(cover));
        click(fmMakeStego, "btnOpen");
        const QString shown = takeShown().join(u'\n');
        QVERIFY2(shown.contains(reason) && shown.contains(qs(cover)), qPrintable(shown));
        QVERIFY(fmMakeStego->edtCont->text().isEmpty());
        QVERIFY(!fmMakeStego->btnForw->isEnabled());
    }

    // Only the protected cipher's short password is worth a word: the four say plainly that
    // theirs is readable anyway.
    void aShortPasswordIsToldToBeEasyToGuess_data()
    {
        QTest::addColumn<int>("cipher");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("warned");
        QTest::newRow("protected, 7") << protectedItem << u"пароль7"_s << true;
        QTest::newRow("protected, 8") << protectedItem << u"пароль78"_s << false;
        QTest::newRow("Волновой, 3") << 0 << u"abc"_s << false;
    }

    void aShortPasswordIsToldToBeEasyToGuess()
    {
        QFETCH(int, cipher);
        QFETCH(QString, password);
        QFETCH(bool, warned);
        throughCipherStep(0, cipher, password, false);
        QVERIFY(fmConfirm_CF->isVisible());
        const QStringList shown = takeShown();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(u'\n')));  // a line, no message box
        QCOMPARE(fmConfirm_CF->lblWeak->isVisible(), warned);
        if (warned)
            QVERIFY(fmConfirm_CF->lblWeak->text().contains(u"легко подобрать"_s));
        click(fmConfirm_CF, "btnNo");
        click(fmCode, "btnBack");
    }

    // The first-time user's loss, replayed: a hiding with «Надёжный», then a second one with
    // «Удалять файл» ticked. The second starts with both password edits empty, so typing gives
    // exactly what is typed; a second password that differs stops at «Вперед >>» with nothing
    // deleted; typed alike, the file is hidden and opens with that password.
    void aSecondHidingAfterAProtectedOneStartsEmptyAndAsksTwice()
    {
        throughCipherStep(0, protectedItem, u"first123"_s, false);
        click(fmConfirm_CF, "btnYes");
        zefui::Dialogs::setNextFileName(qs(stego_));
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s));

        const std::string cover = file("другая картинка.bmp").toStdString();
        writeBytes(cover, makeBmp(200, 150));
        throughFirstStep(cover, 0, true);
        QVERIFY(fmCode->isVisible());
        QVERIFY(fmCode->lbledtPass->text().isEmpty());
        pickItem(fmCode, "cmbxCode", protectedItem);
        auto* repeat = fmCode->findChild<QLineEdit*>(u"lbledtRepeat"_s);
        QVERIFY(repeat->isVisible());
        QVERIFY(fmCode->lbledtPass->text().isEmpty());
        QVERIFY(repeat->text().isEmpty());
        QCOMPARE(repeat->accessibleName(), u"Повторите пароль:"_s);

        typeInto(fmCode, "lbledtPass", u"MySecret-2027"_s);
        typeInto(fmCode, "lbledtRepeat", u"MySecret-2072"_s);
        takeShown();
        click(fmCode, "btnForw");
        QCOMPARE(takeShown(),
                 (QStringList{u"Beep"_s, u"Information: "_s + zefui::PasswordsDiffer}));
        QVERIFY(fmCode->isVisible() && !fmConfirm_CF->isVisible());
        QCOMPARE(QApplication::focusWidget(), repeat);
        QVERIFY(repeat->text().isEmpty());
        QVERIFY(fs::exists(secret_) && fs::exists(cover));

        typeInto(fmCode, "lbledtRepeat", u"MySecret-2027"_s);
        click(fmCode, "btnForw");
        QVERIFY(fmConfirm_CF->isVisible());
        click(fmConfirm_CF, "btnYes");
        const std::string second = file("второй.bmp").toStdString();
        zefui::Dialogs::setNextFileName(qs(second));
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s));
        QVERIFY(!fs::exists(secret_));
        const std::string output = (path() / "извлечённый").string();
        extractProtected(second, "MySecret-2027", output);
        QCOMPARE(readBytes(output), plain_);
    }

    // A cover whose changes would show is asked about at «&Да », before any save dialog: the
    // engine's reason, what to take instead, «Нет» as the default. «Нет» keeps the confirmation
    // for another choice and writes nothing; «Да» goes on to the run window, which hides.
    void aRiskyCoverIsAskedAboutBeforeTheSaveDialog_data()
    {
        QTest::addColumn<QByteArray>("cover");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice");
        // A third white, a third silent: the rest may still change, so the cover is asked
        // about rather than refused.
        Bytes white = makeBmp(200, 150);
        for (std::size_t row = 0; row < 150; ++row)
            std::fill_n(white.begin() + 54 + static_cast<std::ptrdiff_t>(row * 600), 200, 255);
        QTest::newRow("a picture a third white")
            << bytes(white) << u"предельные значения"_s << u"фотографию прямо с камеры"_s;
        const WavKind stereo{.frames = 40000};
        Bytes sound = randomBytes(40000 * 2 * 2, 4);
        std::fill_n(sound.begin(), sound.size() / 3, 0);
        QTest::newRow("a sound a third silent")
            << bytes(makeWav(stereo, sound)) << u"цифровая тишина"_s << u"с микрофона"_s;
        // A JPEG's reasons carry their own advice.
        QTest::newRow("a JPEG of quality 50")
            << bytes(makeJpeg({.width = 400, .height = 300, .quality = 50}))
            << u"сжата слишком сильно"_s << u"с качеством 70 или выше"_s;
        QTest::newRow("a JPEG too small")
            << bytes(makeJpeg({.width = 160, .height = 120, .quality = 90}))
            << u"ненулевых коэффициентов яркости"_s << u"побольше или с текстурой"_s;
        QTest::newRow("a JPEG its EXIF calls larger") << bytes(makeJpeg({.width = 400,
                                                                         .height = 300,
                                                                         .quality = 90,
                                                                         .metadata = true,
                                                                         .exifWidth = 4000,
                                                                         .exifHeight = 3000}))
                                                      << u"4000×3000"_s << u"нетронутый снимок"_s;
    }

    void aRiskyCoverIsAskedAboutBeforeTheSaveDialog()
    {
        QFETCH(QByteArray, cover);
        QFETCH(QString, reason);
        QFETCH(QString, advice);
        const std::string risky = file("обложка").toStdString();
        writeBytes(risky, Bytes(cover.begin(), cover.end()));
        // Small enough for a JPEG with too few coefficients, which holds little.
        plain_ = randomBytes(100);
        writeBytes(secret_, plain_);
        throughFirstStep(risky, 0, false);
        pickItem(fmCode, "cmbxCode", protectedItem);
        typePassword(u"длинный пароль"_s);
        click(fmCode, "btnForw");
        QVERIFY(fmConfirm_CF->isVisible());
        zefui::Dialogs::takeLog();
        const auto files = [this] {
            std::set<fs::path> found;
            for (const auto& entry : fs::recursive_directory_iterator(path()))
                found.insert(entry.path());
            return found;
        };
        const std::set<fs::path> before = files();

        for (const bool yes : {false, true}) {
            zefui::Dialogs::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
            click(fmConfirm_CF, "btnYes");
            const QList<zefui::Dialogs::Shown> log = zefui::Dialogs::takeLog();
            QCOMPARE(log.size(), 1);  // the question alone: no save dialog, no other message
            const QString question = shownLine(log[0]);
            QVERIFY2(question.contains(qs(risky)) && question.contains(reason) &&
                         question.contains(advice) && question.endsWith(u"Всё равно спрятать?"_s),
                     qPrintable(question));
            QCOMPARE(log[0].defaultButton, QMessageBox::No);
            QCOMPARE(fmConfirm_CF->isVisible(), !yes);
            QCOMPARE(fmStego->isVisible(), yes);
            QVERIFY(files() == before);
        }
        QVERIFY(HidingPlan().acceptCoverWarning);

        const std::string stego = file("спрятано").toStdString();
        zefui::Dialogs::setNextFileName(qs(stego));
        click(fmStego, "btnSave");
        const QString output = fmStego->edtStego->text();
        click(fmStego, "btnStego");
        QVERIFY2(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s),
                 qPrintable(output));
        const std::string extracted = (path() / "извлечённый").string();
        extractProtected(output.toStdString(), "длинный пароль", extracted);
        QCOMPARE(readBytes(extracted), plain_);
    }

    // A protected hiding leaves its pictures out of the settings file: no recent file, no last
    // folder; and the wizard does not offer its cover again, asking first if it is picked again.
    void aProtectedHidingLeavesNoTraceAndIsNotOfferedTheCoverAgain()
    {
        fs::create_directories(path() / "тайник");
        const std::string cover = (path() / "тайник" / "фото.bmp").string();
        const std::string stego = (path() / "тайник" / "фото-2.bmp").string();
        writeBytes(cover, makeBmp(200, 150));
        const QVariant lastFolder = zefui::Remembered(zefui::Setting::LastFolder);
        throughFirstStep(cover, 0, false);
        pickItem(fmCode, "cmbxCode", protectedItem);
        typePassword(u"пароль подлиннее"_s);
        click(fmCode, "btnForw");
        click(fmConfirm_CF, "btnYes");
        zefui::Dialogs::setNextFileName(qs(stego));
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s));

        QCOMPARE(zefui::Remembered(zefui::Setting::LastFolder), lastFolder);
        QVERIFY(zefui::Remembered(zefui::Setting::RecentFiles).toStringList().isEmpty());

        choose(fmMain, "N2");
        QVERIFY(fmMakeStego->isVisible());
        QCOMPARE(fmMakeStego->edtFile->text(), qs(secret_));
        QVERIFY(fmMakeStego->edtCont->text().isEmpty());
        QVERIFY(!fmMakeStego->btnForw->isEnabled());
        for (const bool yes : {false, true}) {
            zefui::Dialogs::setNextFileName(qs(cover));
            zefui::Dialogs::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
            click(fmMakeStego, "btnOpen");
            const QList<zefui::Dialogs::Shown> log = zefui::Dialogs::takeLog();
            QCOMPARE(log.size(), 2);
            QVERIFY2(shownLine(log[1]).contains(u"уже сделан стегофайл с защищённым файлом"_s),
                     qPrintable(shownLine(log[1])));
            QCOMPARE(log[1].defaultButton, QMessageBox::No);
            QCOMPARE(fmMakeStego->edtCont->text(), yes ? qs(cover) : QString());
        }
    }

    // The long limit comes and goes with the cipher; the options' default password is never the
    // protected cipher's.
    // The confirmation shows one asterisk per character: the longest password the cipher takes
    // must not push the window off the screen.
    void theLongestPasswordKeepsTheConfirmationOnTheScreen()
    {
        throughCipherStep(0, protectedItem, QString(1024, u'ж'), false);
        QVERIFY(fmConfirm_CF->isVisible());
        QCOMPARE(fmConfirm_CF->lbl_pass->text(), QString(1024, u'*'));
        const QRect screen = fmConfirm_CF->screen()->availableGeometry();
        QVERIFY2(fmConfirm_CF->frameGeometry().width() <= screen.width(),
                 qPrintable(QString::number(fmConfirm_CF->frameGeometry().width())));
        click(fmConfirm_CF, "btnNo");
    }

    void theLimitFollowsTheCipher()
    {
        fmOpt->Visited = true;
        fmOpt->edtPass->setText(u"dflt"_s);
        choose(fmMain, "N2");
        zefui::Dialogs::setNextFileName(qs(secret_));
        click(fmMakeStego, "btnOpenFile");
        zefui::Dialogs::setNextFileName(qs(cover_));
        click(fmMakeStego, "btnOpen");
        click(fmMakeStego, "btnForw");
        QVERIFY(fmCode->isVisible());
        QCOMPARE(fmCode->lbledtPass->text(), u"dflt"_s);
        QCOMPARE(fmCode->cmbxCode->itemText(protectedItem), u"Надёжный"_s);

        pickItem(fmCode, "cmbxCode", protectedItem);
        QVERIFY(fmCode->lbledtPass->text().isEmpty());
        QVERIFY(fmCode->lbledtPass->accessibleName().contains(u"1024"_s));
        QVERIFY(!fmCode->memAlg->toPlainText().isEmpty());
        const QString longOne = QString(1030, u'ж');
        typeInto(fmCode, "lbledtPass", longOne);
        QCOMPARE(fmCode->lbledtPass->text(), longOne.left(1024));
        takeShown();

        pickItem(fmCode, "cmbxCode", 0);
        QCOMPARE(fmCode->lbledtPass->text(), longOne.left(10));
        QVERIFY(fmCode->lbledtPass->accessibleName().contains(u"10"_s));
        QVERIFY(!fmCode->lbledtPass->accessibleName().contains(u"1024"_s));
        takeShown();
        typeOver(fmCode, "lbledtPass", u"0123456789abc"_s);
        QCOMPARE(fmCode->lbledtPass->text(), u"0123456789"_s);
        takeShown();
    }
};

QTEST_MAIN(TestProtectedHiding)
#include "test_ProtectedHiding.moc"
