// The confirmation: the values the cipher step writes, the capacity test of "&Да " against what
// the run really accepts, the hand-over to the run window, and the ways back and out.

#include "carrier/Containers.h"
#include "cipher/Code_un.h"
#include "core/Errors.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "support/GuiFixture.h"
#include "support/PlanCases.h"
#include "support/TestFiles.h"
#include "support/Wizard.h"
#include "toolkit/DataFiles.h"
#include "toolkit/ElidedLabel.h"
#include "toolkit/Windows.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Password_un.h"
#include "workflow/Plans.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace zeftest;
using namespace Qt::StringLiterals;

namespace {

QStringList values()
{
    const TfmConfirm_CF& c = *fmConfirm_CF;
    QStringList texts;
    for (const QLabel* l : {c.lbl_name, c.lbl_size, c.lbl_del, c.lbl_Name_C, c.lbl_s_c, c.lbl_d_s,
                            c.lbl_del_c, c.lbl_st_alg, c.lbl_code_alg, c.lbl_pass})
        texts << l->text();
    return texts;
}

// The run the confirmation opens, made with the plan the wizard left.
bool runAccepts(const std::string& output)
{
    stego::HidePlan plan = HidingPlan();
    plan.output = output;
    TStego stego;
    TCode code;
    try {
        stego::HideRun(plan, stego, code);
        return true;
    } catch (const zef::Refusal&) {
        return false;
    }
}

}  // namespace

class TestConfirmation : public WindowTest {
    Q_OBJECT

    QString letter_, cover_;

    void openConfirmation(int level = 0, int cipher = 1, const QString& password = u"ключ"_s)
    {
        passFirstStep(letter_, cover_, level);
        passCipherStep(cipher, password);
        QVERIFY(QTest::qWaitForWindowActive(fmConfirm_CF));
        takeShown();
    }

    void prepare() override
    {
        copyDataFiles(path());
        fmOpt->edtPath->setText(folder());
        fmOpt->edtDir->setText(folder());
        letter_ = file("letter.txt");
        writeText(letter_.toStdString(), "Встреча в пятницу.\n");  // 34 bytes
        cover_ = file("cover.bmp");
        writeBytes(cover_.toStdString(), makeBmp(16, 16));  // 822 bytes
    }

private Q_SLOTS:

    void showsWhatTheHidingWillUse_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("cipher");
        QTest::addColumn<bool>("deleteFile");
        QTest::addColumn<bool>("deleteContainer");
        QTest::addColumn<QStringList>("shown");  // from the size of the file on
        QTest::newRow("easy, Caesar, nothing deleted")
            << 0 << 1 << false << false
            << QStringList{u"34 байт"_s, u"Не удалять после процесса"_s, u"822 байт"_s,
                           u"46 байт"_s, u"Не удалять после процесса"_s, u"Легко"_s,
                           u"Цезарь"_s};
        QTest::newRow("hard, wave, both deleted")
            << 2 << 0 << true << true
            << QStringList{u"34 байт"_s, u"Удалить после процесса"_s, u"822 байт"_s,
                           u"39 байт"_s, u"Удалить после процесса"_s, u"Сложно"_s,
                           u"Волновой"_s};
    }

    void showsWhatTheHidingWillUse()
    {
        QFETCH(int, level);
        QFETCH(int, cipher);
        QFETCH(bool, deleteFile);
        QFETCH(bool, deleteContainer);
        QFETCH(QStringList, shown);
        fmOpt->chkDel_f->setChecked(deleteFile);
        fmOpt->chkDel_c->setChecked(deleteContainer);
        openConfirmation(level, cipher, u"ключ-1234"_s);
        // Never the password itself: one "*" per character.
        QCOMPARE(values(), QStringList{letter_} + shown.mid(0, 2) + QStringList{cover_} +
                               shown.mid(2) + QStringList{u"*********"_s});
        QCOMPARE(StegoObj->Hidden.Del, deleteFile);
        QCOMPARE(StegoObj->Container.Del, deleteContainer);
    }

    // The capacity shown is what the level carries for the cipher: a file of that size goes
    // through and the run accepts it; one byte more is refused here and by the run alike.
    void yesLetsThroughExactlyWhatTheRunAccepts_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("cipher");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<QString>("capacity");
        QTest::addColumn<QString>("refusal");  // empty: goes through
        const QString inadmissible = u"Контейнер имеет недопустимый размер"_s;
        // 40 x 30 gives 3654 bytes, 16 x 16 822 bytes, 4 x 4 102 bytes.
        QTest::newRow("easy, none, full")
            << 0 << 3 << 40 << 30 << 400 << u"400 байт"_s << QString();
        QTest::newRow("easy, none, one over")
            << 0 << 3 << 40 << 30 << 401 << u"400 байт"_s << inadmissible;
        QTest::newRow("easy, wave, full")
            << 0 << 0 << 40 << 30 << 398 << u"398 байт"_s << QString();
        QTest::newRow("easy, wave, one over")
            << 0 << 0 << 40 << 30 << 399 << u"398 байт"_s << inadmissible;
        QTest::newRow("medium, Caesar, full")
            << 1 << 1 << 16 << 16 << 46 << u"46 байт"_s << QString();
        QTest::newRow("medium, Caesar, one over")
            << 1 << 1 << 16 << 16 << 47 << u"46 байт"_s << inadmissible;
        QTest::newRow("hard, Vigenère, full")
            << 2 << 2 << 40 << 30 << 368 << u"368 байт"_s << QString();
        QTest::newRow("hard, Vigenère, one over")
            << 2 << 2 << 40 << 30 << 369 << u"368 байт"_s << inadmissible;
        QTest::newRow("hard, wave, full") << 2 << 0 << 16 << 16 << 39 << u"39 байт"_s << QString();
        QTest::newRow("hard, wave, one over")
            << 2 << 0 << 16 << 16 << 40 << u"39 байт"_s << inadmissible;
        QTest::newRow("carries nothing, empty file")
            << 0 << 3 << 4 << 4 << 0 << u"0 байт"_s << inadmissible;
        // Below the capacity, yet refused by the layout: told with the engine's reason.
        QTest::newRow("hard, a size the blocks cannot take")
            << 2 << 3 << 40 << 30 << 8 << u"368 байт"_s << inadmissible + u"\n"_s;
        // An empty file is the file's fault, whatever the container.
        QTest::newRow("medium, empty file")
            << 1 << 1 << 40 << 30 << 0 << u"400 байт"_s << u"Файл «%1» пуст.\n"_s;
        // The wave cipher's key alone does not fit: nothing, and why, rather than "-2".
        QTest::newRow("wave, a container smaller than its key")
            << 0 << 0 << 4 << 4 << 1
            << u"0 байт: ключ волнового шифра (2 байт) занимает всё место в контейнере"_s
            << inadmissible;
    }

    void yesLetsThroughExactlyWhatTheRunAccepts()
    {
        QFETCH(int, level);
        QFETCH(int, cipher);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fileSize);
        QFETCH(QString, capacity);
        QFETCH(QString, refusal);
        if (refusal.contains(u"%1"_s))
            refusal = refusal.arg(letter_);
        writeBytes(cover_.toStdString(), makeBmp(width, height));
        writeBytes(letter_.toStdString(), Bytes(static_cast<std::size_t>(fileSize), 'x'));
        fmStego->brGen->setValue(40);
        openConfirmation(level, cipher, u"k"_s);
        QCOMPARE(fmConfirm_CF->lbl_d_s->text(), capacity);
        // Sizes are written with their digits in groups of three.
        QCOMPARE(fmConfirm_CF->lbl_s_c->text(),
                 width == 40 ? u"3 654 байт"_s
                             : QString::number(QFileInfo(cover_).size()) + u" байт"_s);

        click(fmConfirm_CF, "btnYes");

        const QStringList shown = takeShown();
        if (refusal.isEmpty()) {
            QCOMPARE(shown, QStringList());
            QVERIFY(!fmConfirm_CF->isVisible());
            QVERIFY(fmStego->isVisible());
            QCOMPARE(fmStego->btnStego->text(), u"Спр&ятать"_s);
            for (QProgressBar* bar : fmStego->Bars())
                QCOMPARE(bar->value(), 0);
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].startsWith(u"Information: "_s + refusal), qPrintable(shown[0]));
            // The engine's reason, when there is one, is more than an empty line.
            QVERIFY(!shown[0].endsWith(u"\n"_s));
            QVERIFY(fmConfirm_CF->isVisible());
            QVERIFY(!fmStego->isVisible());
        }
        QCOMPARE(runAccepts(file("stego.bmp").toStdString()), refusal.isEmpty());
    }

    // The plan's refusals as the engine tells them, through the wizard: the first one the
    // windows can meet before an output is chosen, with its words; a file that does not fit
    // under the window's own short message.
    void refusesAsThePlanSays_data()
    {
        QTest::addColumn<int>("row");
        const auto& cases = PlanCases();
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (cases[i].viaWizard)
                QTest::newRow(cases[i].name) << static_cast<int>(i);
    }

    void refusesAsThePlanSays()
    {
        QFETCH(int, row);
        const PlanCase& c = PlanCases()[static_cast<std::size_t>(row)];
        // The choices the row makes, learnt on files of their own.
        TempDir scratch;
        const stego::HidePlan choices = PlanFor(c, MakePlanFiles(scratch.path().string()));
        const std::string container = std::filesystem::path(choices.container).filename();

        const PlanFiles files = MakePlanFiles(path().string());
        passFirstStep(QString::fromStdString(files.file), file(container.c_str()),
                      stego::LevelIndex(choices.level));
        const stego::HidePlan plan = PlanFor(c, files);  // the files change behind the wizard
        takeShown();
        passCipherStep(
            stego::CipherIndex(plan.cipher),
            QString::fromUtf8(plan.password.data(), static_cast<qsizetype>(plan.password.size())));
        const auto expected = c.expected(files);
        const bool warned =
            plan.acceptCoverWarning ||
            (!expected.empty() && expected.front().check == stego::Check::CoverWarning);
        // A cover warning is a question, answered as the row's user answers it.
        if (warned)
            zefui::Dialogs::setNextAnswer(plan.acceptCoverWarning ? QMessageBox::Yes
                                                                  : QMessageBox::No);
        if (fmConfirm_CF->isVisible())
            click(fmConfirm_CF, "btnYes");

        QList<zefui::Dialogs::Shown> log = zefui::Dialogs::takeLog();
        if (warned) {
            QVERIFY(!log.isEmpty());
            const zefui::Dialogs::Shown asked = log.takeFirst();
            const QString question = shownLine(asked);
            // The engine's reason naming the cover, then what to take instead, then the question;
            // Enter says no. A JPEG's reasons end with their own advice, and get no other.
            const bool jpeg = carrier::Identify(plan.container) == carrier::Kind::Jpeg;
            const int paragraphs = static_cast<int>(question.count(u"\n\n"_s)) + 1;
            QVERIFY2(
                question.startsWith(u"Question: "_s) &&
                    question.section(u"\n\n"_s, 0, 0)
                        .contains(u"«"_s + QString::fromStdString(plan.container) + u"»"_s) &&
                    (jpeg ? paragraphs == 2 : question.contains(u"фотографию прямо с камеры"_s)) &&
                    question.endsWith(u"\n\nВсё равно спрятать?"_s),
                qPrintable(question));
            QCOMPARE(asked.defaultButton, QMessageBox::No);
        }
        QStringList shown;
        for (const zefui::Dialogs::Shown& entry : log)
            shown << shownLine(entry);
        if (expected.empty() || warned) {
            QCOMPARE(shown, QStringList());
            QCOMPARE(fmStego->isVisible(), plan.acceptCoverWarning || expected.empty());
            QCOMPARE(HidingPlan().acceptCoverWarning, plan.acceptCoverWarning);
            return;
        }
        const ExpectedRefusal& first = expected.front();
        const QString words =
            (first.check == stego::Check::Size ? u"Контейнер имеет недопустимый размер\n"_s
                                               : QString()) +
            QString::fromStdString(first.message);
        QCOMPARE(shown, QStringList{u"Information: "_s + words});
        QVERIFY(!fmStego->isVisible());
    }

    // Paths of any length: the window stays inside the screen with every button in it, and each
    // path shows its file name, whole in its tool tip.
    void longPathsKeepTheWindowOnTheScreen()
    {
        std::filesystem::path deep = path();
        for (int i = 0; i < 8; ++i)
            deep /= "a-rather-long-folder-name-" + std::to_string(i);
        std::filesystem::create_directories(deep);
        letter_ = qs(deep / "letter.txt");
        cover_ = qs(deep / "cover.bmp");
        writeText(letter_.toStdString(), "Встреча в пятницу.\n");
        writeBytes(cover_.toStdString(), makeBmp(16, 16));
        openConfirmation();

        const QRect screen = fmConfirm_CF->screen()->availableGeometry();
        QVERIFY2(fmConfirm_CF->frameGeometry().width() <= screen.width(),
                 qPrintable(u"%1 px wide"_s.arg(fmConfirm_CF->frameGeometry().width())));
        for (QLabel* label : {fmConfirm_CF->lbl_name, fmConfirm_CF->lbl_Name_C}) {
            auto* shortened = qobject_cast<ElidedLabel*>(label);
            QVERIFY2(shortened != nullptr, "a path label cannot shorten its path");
            QVERIFY(shortened->ShownText().contains(u'…'));
            QVERIFY(shortened->ShownText().endsWith(QFileInfo(label->text()).fileName()));
            QCOMPARE(label->toolTip(), label->text());
        }
        QCOMPARE(fmConfirm_CF->lbl_name->text(), letter_);
    }

    // "&Нет" goes back to the cipher step with the password and the cipher as the user left
    // them; going on again with other choices shows fresh values.
    void noGoesBackAndForwardShowsFreshValues()
    {
        openConfirmation(0, 1, u"ключ"_s);
        click(fmConfirm_CF, "btnNo");
        QVERIFY(!fmConfirm_CF->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(fmCode));
        QCOMPARE(fmCode->lbledtPass->text(), u"ключ"_s);
        QCOMPARE(fmCode->cmbxCode->currentIndex(), 1);

        passCipherStep(3, u"другой-ключ"_s.left(10));
        QVERIFY(QTest::qWaitForWindowActive(fmConfirm_CF));
        QCOMPARE(fmConfirm_CF->lbl_code_alg->text(), u"*Пустой*"_s);
        QCOMPARE(fmConfirm_CF->lbl_pass->text(), u"**********"_s);
    }

    void exitEndsTheProgram()
    {
        openConfirmation();
        click(fmConfirm_CF, "btnExit");
        QVERIFY(zefui::ProgramEndRequested());
        QVERIFY(!fmConfirm_CF->isVisible() && !fmMakeStego->isVisible() && !fmMain->isVisible());
    }

    void closingByTheFrameLeavesTheWizard()
    {
        openConfirmation();
        fmConfirm_CF->close();
        QVERIFY(!fmCode->isVisible() && !fmStego->isVisible());
        QVERIFY(fmMain->Enabled());
        QVERIFY(QTest::qWaitForWindowActive(fmMain));
    }

    void helpShowsItsText()
    {
        openConfirmation();
        click(fmConfirm_CF, "btnHlp");
        QVERIFY(fmInf->isVisible());
        QCOMPARE(fmInf->memInf->toPlainText(),
                 zefui::LoadText(zefui::DataPath(folder(), zefui::data::HelpConfirm())));
    }
};

QTEST_MAIN(TestConfirmation)
#include "test_Confirm_CF_un.moc"
