// What a screen reader or an automation client is told about every window: each window is a
// window (not a filler) named by its caption; each control announces what it shows (a button
// its caption, a value its value, an edit its text); names follow captions that change while the
// program runs; every top menu has an access key.

#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "support/Wizard.h"
#include "toolkit/Windows.h"
#include "tools/Make_file_un.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <algorithm>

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
