// What the windows' protected runs leave in the program's memory, looked for as an attacker with a
// debugger would: after a hiding through the wizard, and after the extraction of that file through
// the dialog, the process's memory is scanned for the keys the run derived and for the password.
// The test makes the password itself, keeps it masked and types it a character at a time, so that
// what the scan finds is never the test's own copy.
//
// The keys, the start of their key streams, the seal's state and the password as the engine holds
// it (UTF-8) must be nowhere. What Qt keeps of a password typed into a QLineEdit cannot be wiped
// from outside: the edit's text grows in buffers of Qt's own that are freed, not wiped, as it is
// typed and when the edit is cleared. Those copies are UTF-16; the test tells where it found them.

#include "core/Secret.h"
#include "core/SecretBuffer.h"
#include "shell/Main_un.h"
#include "shell/Opt_un.h"
#include "support/GuiFixture.h"
#include "support/MemoryScan.h"
#include "support/ProtectedSecrets.h"
#include "support/TestFiles.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/Windows.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Make_stego_2_un.h"
#include "workflow/Open_stego_un.h"
#include "workflow/Password_un.h"

#include <sodium.h>

#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace zeftest;
using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

constexpr int protectedItem = 4;  // after the four ciphers of every list

// A password of 24 letters, Cyrillic and Latin, made afresh and held masked.
class MaskedPassword {
public:
    MaskedPassword()
    {
        static const char32_t letters[] =
            U"абвгдеёжзийклмнопрстуфхцчшщъыьэюяABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int i = 0; i < 24; ++i) {
            const char32_t letter = letters[randombytes_uniform(std::size(letters) - 1)];
            const char32_t mask = randombytes_random();
            masked_.push_back(letter ^ mask);
            mask_.push_back(mask);
        }
    }
    // Types it into the control, a key at a time.
    void typeInto(QWidget* window, const char* name) const
    {
        for (std::size_t i = 0; i < masked_.size(); ++i)
            zeftest::typeInto(window, name, QString(QChar(masked_[i] ^ mask_[i])));
    }
    // In the clear, as UTF-8, in locked memory.
    zef::Secret utf8() const
    {
        zef::Secret text;
        for (std::size_t i = 0; i < masked_.size(); ++i) {
            const char32_t c = masked_[i] ^ mask_[i];
            if (c < 0x80) {
                text.push_back(static_cast<char>(c));
            } else {
                text.push_back(static_cast<char>(0xC0 | c >> 6));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return text;
    }

private:
    std::vector<char32_t> masked_, mask_;
};

// Where the scan found each secret of `secrets` in this process; on a thread of its own, so that it
// writes over none of the stack the windows left.
std::vector<Finding> scanned(const std::vector<MaskedSecret>& secrets)
{
    std::vector<Finding> found;
    std::thread([&] { found = scanOwnMemory(secrets); }).join();
    return found;
}

bool isQtsCopy(const Finding& f)
{
    return f.secret.find("(UTF-16)") != std::string::npos;
}

}  // namespace

class TestSecretsInMemory : public WindowTest {
    Q_OBJECT

    std::string cover_, secret_, stego_;
    MaskedPassword password_;

    void prepare() override
    {
        fs::create_directories(path() / "program");
        fs::create_directories(path() / "out");
        copyDataFiles(path() / "program");
        acceptFolder(qs(path() / "program"));
        fmOpt->edtDir->setText(qs(path() / "out"));
        cover_ = file("картинка.bmp").toStdString();
        secret_ = (path() / "Отчёт за май.txt").string();
        stego_ = file("со спрятанным.bmp").toStdString();
        writeBytes(cover_, makeBmp(200, 150));
        writeBytes(secret_, randomBytes(700));
        takeShown();
    }

    void hideThroughTheWizard()
    {
        choose(fmMain, "N2");
        zefui::Dialogs::setNextFileName(qs(secret_));
        click(fmMakeStego, "btnOpenFile");
        zefui::Dialogs::setNextFileName(qs(cover_));
        click(fmMakeStego, "btnOpen");
        click(fmMakeStego, "btnForw");
        pickItem(fmCode, "cmbxCode", protectedItem);
        QVERIFY(fmCode->lbledtPass->text().isEmpty());
        password_.typeInto(fmCode, "lbledtPass");
        password_.typeInto(fmCode, "lbledtRepeat");
        QVERIFY(zefui::PasswordOf(fmCode->lbledtPass) == password_.utf8());
        click(fmCode, "btnForw");
        click(fmConfirm_CF, "btnYes");
        zefui::Dialogs::setNextFileName(qs(stego_));
        click(fmStego, "btnSave");
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s));
    }

    void extractThroughTheDialog()
    {
        zefui::Dialogs::setNextFileName(qs(stego_));
        choose(fmMain, "N3");
        choose(fmMain, "N20");
        QVERIFY(fmOpenStego->isVisible());
        QVERIFY(fmOpenStego->lbledtPass->text().isEmpty());
        password_.typeInto(fmOpenStego, "lbledtPass");
        click(fmOpenStego, "btnForw");
        QVERIFY(fmStego->isVisible());
        click(fmStego, "btnStego");
        QVERIFY(takeShown().join(u'\n').contains(u"Операция завершена успешно"_s));
        QCOMPARE(readBytes((path() / "out" / "Отчёт за май.txt").string()), readBytes(secret_));
    }

    // The keys and the engine's password nowhere; what is left is Qt's, and told.
    void checkMemory()
    {
        if (!scanSeesTheHeap)
            QSKIP("the sanitizer keeps the heap where the scan does not look");
        std::vector<MaskedSecret> secrets;
        {
            const zef::Secret password = password_.utf8();
            secrets = versionOneSecrets(stego_, password.view());
        }
        // The test's own key derivation leaves what the program's does; it goes the same way.
        zef::wipeDeadStack();
        const std::vector<Finding> found = scanned(secrets);
        std::vector<Finding> ours, qts;
        std::partition_copy(found.begin(), found.end(), std::back_inserter(qts),
                            std::back_inserter(ours), isQtsCopy);
        QVERIFY2(ours.empty(), describe(ours).c_str());
        if (!qts.empty())
            qInfo("Qt's copies of the typed password:\n%s", describe(qts).c_str());

        // The scan sees a copy that is there, as Qt would hold it.
        const zef::Secret password = password_.utf8();
        const QString held = QString::fromUtf8(password.data(), password.size());
        const std::vector<Finding> control = scanned(secrets);
        QVERIFY(std::any_of(control.begin(), control.end(), isQtsCopy));
    }

private Q_SLOTS:
    void aHidingLeavesNoKeyBehind()
    {
        hideThroughTheWizard();
        checkMemory();
    }

    void anExtractionLeavesNoKeyBehind()
    {
        hideThroughTheWizard();
        extractThroughTheDialog();
        checkMemory();
    }
};

QTEST_MAIN(TestSecretsInMemory)
#include "test_SecretsInMemory.moc"
