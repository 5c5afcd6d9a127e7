// The keyboard in the windows: Enter presses the focused or the default button, Escape closes the
// windows that only show something, Tab reaches every button in reading order and never stays in
// a memo that is not for typing.

#include "shell/About_un.h"
#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "support/GuiFixture.h"
#include "toolkit/Windows.h"
#include "workflow/Password_un.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;

namespace {

zefui::TForm* windowNamed(const QString& name)
{
    const QList<zefui::TForm*> windows{fmChosCat,  fmMain, fmOpt, AboutBox, fmShow,
                                       fmShowFile, fmInf,  fmDir, fmCode};
    for (zefui::TForm* window : windows)
        if (QString::fromLatin1(window->metaObject()->className()) == u"T"_s + name)
            return window;
    return nullptr;
}

// The windows as the user meets them: the folder accepted, the window shown and active.
zefui::TForm* showWindow(const QString& name)
{
    acceptFolder(dataDir());
    takeShown();
    zefui::TForm* window = windowNamed(name);
    window->Show();
    return window;
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

void press(Qt::Key key)
{
    QWidget* target = focused() != nullptr ? focused() : QApplication::activeWindow();
    QTest::keyClick(target, key);
}

// The buttons a user can reach, in reading order: top to bottom, then left to right.
QList<QPushButton*> buttonsInReadingOrder(QWidget* window)
{
    QList<QPushButton*> buttons;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isVisibleTo(window) && button->isEnabled())
            buttons << button;
    std::sort(buttons.begin(), buttons.end(), [window](QPushButton* a, QPushButton* b) {
        const QPoint pa = a->mapTo(window, QPoint(0, a->height() / 2));
        const QPoint pb = b->mapTo(window, QPoint(0, b->height() / 2));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return buttons;
}

}  // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

    std::unique_ptr<Windows> windows_;

private Q_SLOTS:
    void init() { windows_ = std::make_unique<Windows>(); }
    void cleanup() { windows_.reset(); }

    // Enter on a focused button presses that button; on any other control it presses the
    // window's default button, where the window has one.
    void enterPressesTheFocusedOrTheDefaultButton_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");  // "shows X", "hides", "ends", "says TEXT"
        QTest::newRow("folder window, /") << u"fmChosCat"_s << u"btnOp"_s << u"shows fmDir"_s;
        QTest::newRow("folder window, Выход") << u"fmChosCat"_s << u"btnClose"_s << u"ends"_s;
        QTest::newRow("folder window, default from the folder edit")
            << u"fmChosCat"_s << u"edtCat"_s << u"shows fmMain"_s;
        QTest::newRow("options, ?") << u"fmOpt"_s << u"btnHlp"_s << u"shows fmInf"_s;
        QTest::newRow("options, default from a folder edit")
            << u"fmOpt"_s << u"edtDir"_s << u"hides"_s;
        QTest::newRow("picker, default from the drive list")
            << u"fmDir"_s << u"DriveComboBox1"_s << u"hides"_s;
        QTest::newRow("information window, Хорошо") << u"fmInf"_s << u"btnOk"_s << u"hides"_s;
        QTest::newRow("text viewer, default from the text")
            << u"fmShowFile"_s << u"Memo1"_s << u"hides"_s;
        QTest::newRow("picture viewer, Хорошо") << u"fmShow"_s << u"btnOk"_s << u"hides"_s;
        QTest::newRow("about box, Хорошо") << u"AboutBox"_s << u"OkButton"_s << u"hides"_s;
        // The wizard steps go on with Enter: here "&Вперед >>" answers that no cipher is chosen.
        QTest::newRow("cipher step, default from the password edit")
            << u"fmCode"_s << u"lbledtPass"_s << u"says Выберите алгоритм шифрования."_s;
    }

    void enterPressesTheFocusedOrTheDefaultButton()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, expected);
        zefui::TForm* form = window == u"fmChosCat"_s ? fmChosCat : showWindow(window);
        if (form == fmChosCat) {
            fmChosCat->Show();
            fmChosCat->edtCat->setText(dataDir());
        }
        if (form == fmCode)
            fmCode->lbledtPass->setText(u"abc"_s);
        auto* target = form->findChild<QWidget*>(control);
        QVERIFY(target != nullptr);
        target->setFocus();
        QCOMPARE(focused(), target);

        press(Qt::Key_Return);

        if (expected.startsWith(u"says "_s)) {
            QVERIFY(form->isVisible());
            QVERIFY(takeShown().contains(u"Information: "_s + expected.mid(5)));
            return;
        }
        if (expected.startsWith(u"shows "_s)) {
            QVERIFY(windowNamed(expected.mid(6))->isVisible());
            QVERIFY(form == fmChosCat || form->isVisible());
        } else if (expected == u"hides"_s) {
            QVERIFY(form->isHidden());
        } else {
            QVERIFY(zefui::ProgramEndRequested());
        }
        QVERIFY(takeShown().isEmpty());
    }

    // The text memos keep Enter for themselves: a new line, no button.
    void enterInATextBeingWrittenIsANewLine()
    {
        zefui::TForm* form = showWindow(u"fmInf"_s);
        fmInf->memInf->setPlainText(u"строка"_s);
        fmInf->memInf->setFocus();
        fmInf->memInf->moveCursor(QTextCursor::End);
        press(Qt::Key_Return);
        QVERIFY(form->isVisible());
        QCOMPARE(fmInf->memInf->toPlainText(), u"строка\n"_s);
    }

    // Escape closes the windows that only show something, as their close box does, and no other.
    void escapeClosesOnlyTheViewers_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("closes");
        QTest::newRow("about box") << u"AboutBox"_s << true;
        QTest::newRow("information window") << u"fmInf"_s << true;
        QTest::newRow("text viewer") << u"fmShowFile"_s << true;
        QTest::newRow("picture viewer") << u"fmShow"_s << true;
        QTest::newRow("main window") << u"fmMain"_s << false;
        QTest::newRow("options") << u"fmOpt"_s << false;
        QTest::newRow("picker") << u"fmDir"_s << false;
    }

    void escapeClosesOnlyTheViewers()
    {
        QFETCH(QString, window);
        QFETCH(bool, closes);
        // The options window had disabled the main window: a viewer's close gives it back.
        fmMain->Show();
        fmMain->N12Click();
        zefui::TForm* form = windowNamed(window);
        form->Show();

        press(Qt::Key_Escape);

        QCOMPARE(form->isHidden(), closes);
        QVERIFY(!zefui::ProgramEndRequested());
        if (closes)
            QVERIFY(fmMain->Enabled());
    }

    // Tab goes round every button of the window in reading order, and passes through the memos
    // without typing into them.
    void tabReachesEveryButtonInReadingOrder_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("folder window") << u"fmChosCat"_s;
        QTest::newRow("picker") << u"fmDir"_s;
        QTest::newRow("options") << u"fmOpt"_s;
        QTest::newRow("information window") << u"fmInf"_s;
        QTest::newRow("text viewer") << u"fmShowFile"_s;
        QTest::newRow("picture viewer") << u"fmShow"_s;
        QTest::newRow("about box") << u"AboutBox"_s;
    }

    void tabReachesEveryButtonInReadingOrder()
    {
        QFETCH(QString, window);
        zefui::TForm* form = windowNamed(window);
        form->Show();
        if (form == fmOpt)
            fmOpt->tbOpt->setCurrentIndex(1);  // the tab with the description memo
        QList<QPlainTextEdit*> memos = form->findChildren<QPlainTextEdit*>();
        QStringList texts;
        for (QPlainTextEdit* memo : memos)
            texts << memo->toPlainText();
        const QList<QPushButton*> expected = buttonsInReadingOrder(form);
        QVERIFY(!expected.isEmpty());

        QList<QPushButton*> reached;
        for (int i = 0; i < 40; ++i) {
            press(Qt::Key_Tab);
            QVERIFY(focused() != nullptr && focused()->window() == form);
            auto* button = qobject_cast<QPushButton*>(focused());
            if (button != nullptr && !reached.contains(button))
                reached << button;
        }

        QCOMPARE(reached.size(), expected.size());
        // The round may start anywhere; from the first button it goes in reading order.
        std::rotate(reached.begin(), std::find(reached.begin(), reached.end(), expected[0]),
                    reached.end());
        QCOMPARE(reached, expected);
        for (qsizetype i = 0; i < memos.size(); ++i)
            QCOMPARE(memos[i]->toPlainText(), texts[i]);
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_Keyboard.moc"
