// The directory picker: a folder opened in it is the choice at once, in both windows that use it.

#include "shell/Begin_un.h"
#include "shell/Dir_un.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "support/GuiFixture.h"
#include "support/TestFiles.h"
#include "toolkit/Windows.h"

#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

class TestDirectoryPicker : public WindowTest {
    Q_OBJECT

    void prepare() override
    {
        fs::create_directory(path() / "выбранная папка");
        fmChosCat->Show();
    }

    // The tree's item for `folder`, once the tree has read the folder's parent.
    QModelIndex itemOf(const QString& folder)
    {
        // QFileSystemModel reads folders in the background, so the index can be invalid at first
        // and callers have to poll. Scrolling on each call keeps the row in view while other rows
        // are still arriving.
        auto* model = qobject_cast<QFileSystemModel*>(fmDir->DirectoryListBox1->model());
        const QModelIndex index = model->index(folder);
        fmDir->DirectoryListBox1->scrollTo(index);
        return index;
    }

private Q_SLOTS:
    void startsInTheProcessFolderWithoutWritingAnything()
    {
        QCOMPARE(fmDir->bxDir->title(), QDir::toNativeSeparators(QDir::currentPath()));
        QVERIFY(fmChosCat->edtCat->text().isEmpty());
        QVERIFY(fmOpt->edtDir->text().isEmpty());
    }

    void anOpenedFolderIsWrittenAtOnce_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("Enter") << true;
        QTest::newRow("double click") << false;
    }

    void anOpenedFolderIsWrittenAtOnce()
    {
        QFETCH(bool, byKeyboard);
        fmChosCat->btnOp->click();
        QVERIFY(QTest::qWaitForWindowExposed(fmDir));
        const QString chosen = qs(path() / "выбранная папка");
        fmDir->DirectoryListBox1->SetDirectory(qs(path()));
        QModelIndex item;
        // The assignment inside the condition runs again at each retry, so item ends up as the
        // index of the last, successful look. A non-empty rectangle is needed as well, because the
        // double click aims at its centre.
        QTRY_VERIFY((item = itemOf(chosen)).isValid() &&
                    !fmDir->DirectoryListBox1->visualRect(item).isEmpty());

        if (byKeyboard) {
            fmDir->DirectoryListBox1->setCurrentIndex(item);
            QTest::keyClick(fmDir->DirectoryListBox1, Qt::Key_Return);
        } else {
            const QPoint centre = fmDir->DirectoryListBox1->visualRect(item).center();
            // A double click arrives as a click followed by the double-click event.
            QTest::mouseClick(fmDir->DirectoryListBox1->viewport(), Qt::LeftButton, {}, centre);
            QTest::mouseDClick(fmDir->DirectoryListBox1->viewport(), Qt::LeftButton, {}, centre);
        }

        // Opening a folder writes the choice but leaves the picker open: no OK has been pressed
        // when the texts are compared.
        QVERIFY(fmDir->isVisible());
        QCOMPARE(fmDir->DirectoryListBox1->Directory(), chosen);
        QCOMPARE(fmDir->bxDir->title(), chosen);
        QCOMPARE(fmChosCat->edtCat->text(), chosen);
        QCOMPARE(fmOpt->edtDir->text(), chosen);
    }

    void theNextUseStartsWhereTheLastEnded()
    {
        const QString chosen = qs(path());
        fmDir->DirectoryListBox1->SetDirectory(chosen);
        fmDir->btnOk->click();
        QVERIFY(fmDir->isHidden());
        fmChosCat->btnOp->click();
        QCOMPARE(fmChosCat->edtCat->text(), chosen);
        QCOMPARE(fmDir->DirectoryListBox1->Directory(), chosen);
    }

    // A volume chosen for the first time starts at its root; its folder text ends with the
    // separator, and the data names are appended to it as they are. The root folder is offered
    // even where it is no mount point of its own (a chroot, a container).
    void aChosenVolumeStartsAtItsRoot()
    {
        const int index = fmDir->DriveComboBox1->findData(QDir::rootPath());
        QVERIFY(index >= 0);
        Q_EMIT fmDir->DriveComboBox1->activated(index);
        QCOMPARE(fmChosCat->edtCat->text(), QDir::rootPath());
        fmChosCat->btnOk->click();
        QCOMPARE(fmOpt->edtPath->text(), QDir::rootPath());
        QCOMPARE(
            takeShown(),
            (QStringList{u"Beep"_s, u"Information: Неверный путь! Файлы программы не найдены."_s}));
    }

    void closingThePickerEnablesTheMainWindow()
    {
        acceptFolder(dataDir());
        choose(fmMain, "N12");
        QVERIFY(!fmMain->Enabled());
        fmOpt->btnDir->click();
        QVERIFY(fmDir->isVisible());
        QVERIFY(fmOpt->Enabled());
        // N12 had disabled the main window; closing the picker gives it back although the options
        // window is still open.
        fmDir->btnOk->click();
        QVERIFY(fmMain->Enabled());
        QVERIFY(fmOpt->isVisible());
        QVERIFY(!zefui::ProgramEndRequested());
    }
};

QTEST_MAIN(TestDirectoryPicker)
#include "test_Dir_un.moc"
