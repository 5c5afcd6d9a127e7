// What a screen reader or an automation client is told about every window: each window is a
// window (not a filler) named by its caption; each control announces what it shows (a button
// its caption, a value its value, an edit its text); names follow captions that change while the
// program runs; every top menu has an access key.

#include "shell/About_un.h"
#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/File_Show_un.h"
#include "shell/Inf_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "shell/Pic_Show_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "support/Wizard.h"
#include "toolkit/Windows.h"
#include "tools/Code_File_un.h"
#include "tools/Make_file_un.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace zeftest;
using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface* accessible(QObject* object)
{
    QAccessibleInterface* found = QAccessible::queryAccessibleInterface(object);
    if (found == nullptr)
        qFatal("No accessible interface for %s", qPrintable(object->objectName()));
    return found;
}

QString nameOf(QObject* object)
{
    return accessible(object)->text(QAccessible::Name);
}

QString where(QWidget* window, QWidget* control)
{
    return window->objectName() + u"."_s + control->objectName() + u" ("_s +
           QString::fromLatin1(control->metaObject()->className()) + u")"_s;
}

// What differs between what `control` shows and what it announces; empty when nothing does.
QString mismatch(QWidget* control)
{
    QAccessibleInterface* a = accessible(control);
    const QString name = a->text(QAccessible::Name);
    const auto differs = [&](const QString& what, const QString& shown, const QString& said) {
        return u"%1 shows «%2», announces «%3»"_s.arg(what, shown, said);
    };
    const auto hasLetters = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
    };
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // Buttons that show a sign ("?", "/", "*") are announced by what they do.
        if (hasLetters(button->text()) &&
            zefui::PlainCaption(name) != zefui::PlainCaption(button->text()))
            return differs(u"caption"_s, button->text(), name);
    } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
        if (!box->title().isEmpty() && name != zefui::PlainCaption(box->title()))
            return differs(u"title"_s, box->title(), name);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // A value may be announced with what it is ("Версия: 1.0"), never without itself.
        if (!label->text().isEmpty() &&
            !zefui::PlainCaption(name).contains(zefui::PlainCaption(label->text())))
            return differs(u"text"_s, label->text(), name);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        if (edit->echoMode() == QLineEdit::Normal && a->text(QAccessible::Value) != edit->text())
            return differs(u"value"_s, edit->text(), a->text(QAccessible::Value));
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
        if (a->text(QAccessible::Value) != list->currentText())
            return differs(u"value"_s, list->currentText(), a->text(QAccessible::Value));
    }
    if (control->focusPolicy() != Qt::NoFocus && name.trimmed().isEmpty())
        return u"takes the focus but has no name"_s;
    return {};
}

// Every fault of `window` and of the controls it shows.
QStringList faults(QWidget* window)
{
    QStringList found;
    const QAccessible::Role role = accessible(window)->role();
    if (role != QAccessible::Window && role != QAccessible::Dialog)
        found << window->objectName() + u": role %1 instead of a window"_s.arg(int(role));
    if (nameOf(window) != window->windowTitle())
        found << window->objectName() +
                     u": caption «%1», announced «%2»"_s.arg(window->windowTitle(), nameOf(window));
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->isWindow() || !control->isVisibleTo(window))
            continue;
        // Only windows are announced as windows (a screen reader's "frame").
        const QAccessible::Role inner = accessible(control)->role();
        if (inner == QAccessible::Window || inner == QAccessible::Border)
            found << where(window, control) + u": announced as a window or border"_s;
        if (const QString fault = mismatch(control); !fault.isEmpty())
            found << where(window, control) + u": "_s + fault;
    }
    return found;
}

QList<QWidget*> forms()
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<zefui::TForm*>(widget) != nullptr)
            found << widget;
    return found;
}

}  // namespace

class TestAccessibility : public WindowTest {
    Q_OBJECT

    using State = std::pair<const char*, std::function<QWidget*(TestAccessibility&)>>;

    // Every window, in the states that change its buttons' captions.
    static const std::vector<State>& accessKeyStates()
    {
        static const std::vector<State> states = [] {
            std::vector<State> all;
            // The global reference itself: each test builds the windows anew.
            const auto shown = [](auto& form) {
                return [&form](TestAccessibility&) {
                    form->Show();
                    return static_cast<QWidget*>(form);
                };
            };
            all.push_back({"program folder", shown(fmChosCat)});
            all.push_back({"main window", shown(fmMain)});
            all.push_back({"main window, a picture without the marker", [](TestAccessibility& t) {
                               fmMain->Show();
                               zefui::Dialogs::setNextFileName(t.cover_);
                               choose(fmMain, "N3");
                               return static_cast<QWidget*>(fmMain);
                           }});
            all.push_back({"options", shown(fmOpt)});
            all.push_back({"hiding, first step", shown(fmMakeStego)});
            all.push_back({"about box", shown(AboutBox)});
            all.push_back({"text editor", shown(fmMakeFile)});
            all.push_back({"picture viewer", shown(fmShow)});
            all.push_back({"confirmation", shown(fmConfirm_CF)});
            all.push_back({"text viewer", shown(fmShowFile)});
            all.push_back({"cipher step, «Надёжный»", [](TestAccessibility& t) {
                               passFirstStep(t.letter_, t.cover_, 0);
                               pickItem(fmCode, "cmbxCode", 4);
                               return static_cast<QWidget*>(fmCode);
                           }});
            all.push_back({"run window, hiding", [](TestAccessibility&) {
                               fmStego->StartHiding();
                               return static_cast<QWidget*>(fmStego);
                           }});
            all.push_back({"run window, extraction", [](TestAccessibility&) {
                               fmStego->StartExtraction();
                               return static_cast<QWidget*>(fmStego);
                           }});
            all.push_back({"extraction dialog", shown(fmOpenStego)});
            all.push_back({"file cipher window, «Надёжный»", [](TestAccessibility&) {
                               fmCodeFile->StartCiphering();
                               pickItem(fmCodeFile, "cmbxCode", 4);
                               typeInto(fmCodeFile, "lbledtPass", u"short"_s);
                               return static_cast<QWidget*>(fmCodeFile);
                           }});
            all.push_back({"information window", shown(fmInf)});
            all.push_back({"folder picker", shown(fmDir)});
            return all;
        }();
        return states;
    }

    QString letter_, cover_;

    void prepare() override
    {
        copyDataFiles(path());
        fmOpt->edtPath->setText(folder());
        fmOpt->edtDir->setText(folder());
        letter_ = file("letter.txt");
        writeText(letter_.toStdString(), "Встреча в пятницу.\n");
        cover_ = file("cover.bmp");
        writeBytes(cover_.toStdString(), makeBmp(40, 30));
    }

    void extractionUpToTheRun()
    {
        const std::string stego = (path() / "stego.bmp").string();
        makeStegoFile(stego, {}, path());
        zefui::Dialogs::setNextFileName(QString::fromStdString(stego));
        fmMain->N3->trigger();
        fmMain->N16->trigger();
        QVERIFY(fmOpenStego->isVisible());
        fmOpenStego->cmbxCode->setCurrentIndex(3);
        click(fmOpenStego, "btnForw");
        QVERIFY(fmStego->isVisible());
    }

private Q_SLOTS:
    void everyWindowAsBuilt()
    {
        const QList<QWidget*> windows = forms();
        QCOMPARE(windows.size(), 15);
        QStringList found;
        for (QWidget* window : windows)
            found << faults(window);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The confirmation's values are announced by the values, not by the captions before them.
    void theHidingAsTheUserGoesThroughIt()
    {
        passFirstStep(letter_, cover_, 0);
        passCipherStep(1, u"ключ"_s);
        QVERIFY(QTest::qWaitForWindowActive(fmConfirm_CF));
        QStringList found = faults(fmConfirm_CF);
        QCOMPARE(nameOf(fmConfirm_CF->lbl_size), u"34 байт"_s);
        QCOMPARE(nameOf(fmConfirm_CF->lbl_code_alg), u"Цезарь"_s);
        QCOMPARE(nameOf(fmConfirm_CF->lbl_pass), u"****"_s);

        click(fmConfirm_CF, "btnYes");
        QVERIFY(fmStego->isVisible());
        QCOMPARE(nameOf(fmStego->btnStego), u"Спрятать"_s);
        found << faults(fmStego);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The run window's button is announced as it now reads, here "Извлечь"; the main window's
    // header fields announce the values they show.
    void theExtractionAsTheUserGoesThroughIt()
    {
        fmMain->Show();
        extractionUpToTheRun();
        QCOMPARE(nameOf(fmStego->btnStego), u"Извлечь"_s);
        QStringList found = faults(fmStego) + faults(fmMain) + faults(fmOpenStego);
        QCOMPARE(accessible(fmMain->edtFile)->text(QAccessible::Value), u"secret.txt"_s);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The editor's window is announced by its caption, and again after the caption changes.
    void theEditorIsAnnouncedByItsCaption()
    {
        fmMain->Show();
        fmMain->N9->trigger();
        QCOMPARE(nameOf(fmMakeFile), u"Текстовый редактор - Новый.txt"_s);
        fmMakeFile->mem->insertPlainText(u"text"_s);
        zefui::Dialogs::setNextFileName(file("note.txt"));
        click(fmMakeFile, "btnSaveAs");
        QCOMPARE(nameOf(fmMakeFile), u"Текстовый редактор - note.txt"_s);
        const QStringList found = faults(fmMakeFile);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // The lines and edits that come and go with a state (the second password, the word on a
    // short one, the line on a protected file) are announced as they read.
    void everyWindowInTheStatesItTakes_data() { everyButtonHasAnAccessKeyOfItsOwn_data(); }

    void everyWindowInTheStatesItTakes()
    {
        QFETCH(int, state);
        QWidget* window = accessKeyStates()[static_cast<std::size_t>(state)].second(*this);
        const QStringList found = faults(window);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // Alt and the underlined letter press a button as a click does: every button with words has
    // such a letter, and no two controls a window shows share one (the main window's menus
    // count too), in every state a window's captions change with.
    void everyButtonHasAnAccessKeyOfItsOwn_data()
    {
        QTest::addColumn<int>("state");
        for (int i = 0; i < static_cast<int>(accessKeyStates().size()); ++i)
            QTest::newRow(accessKeyStates()[static_cast<std::size_t>(i)].first) << i;
    }

    void everyButtonHasAnAccessKeyOfItsOwn()
    {
        QFETCH(int, state);
        QWidget* window = accessKeyStates()[static_cast<std::size_t>(state)].second(*this);
        QMap<QString, QString> taken;  // the key, and the control that has it
        QStringList found;
        const auto take = [&](const QString& text, const QString& who) {
            const QString key = QKeySequence::mnemonic(text).toString().toLower();
            if (key.isEmpty())
                return false;
            if (taken.contains(key))
                found << who + u" has "_s + key + u", as "_s + taken[key] + u" has"_s;
            taken[key] = who;
            return true;
        };
        if (window == fmMain)
            for (QAction* menu : fmMain->mnMain->actions())
                take(menu->text(), u"menu "_s + menu->text());
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!control->isVisibleTo(window))
                continue;
            const QString who = control->objectName() + u" «"_s;
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                const QString text = button->text();
                const bool words =
                    std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
                if (!take(text, who + text + u"»"_s) && words &&
                    qobject_cast<QPushButton*>(button) != nullptr)
                    found << who + text + u"» has no access key"_s;
            } else if (auto* label = qobject_cast<QLabel*>(control);
                       label != nullptr && label->buddy() != nullptr) {
                take(label->text(), who + label->text() + u"»"_s);
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    }

    // Alt and a letter reach every menu of the main window.
    void everyMenuHasAnAccessKey()
    {
        for (QAction* menu : fmMain->mnMain->actions()) {
            if (menu->isSeparator())
                continue;
            QVERIFY2(menu->text().contains(u'&'), qPrintable(menu->text()));
            QVERIFY(!QKeySequence::mnemonic(menu->text()).isEmpty());
        }
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_Accessibility.moc"
