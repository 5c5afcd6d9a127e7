#include "support/Wizard.h"

#include "shell/Main_un.h"
#include "support/GuiFixture.h"
#include "toolkit/Windows.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Password_un.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

namespace zeftest {

void passFirstStep(const QString& file, const QString& container, int level)
{
    fmMain->Show();
    choose(fmMain, "N2");
    QVERIFY(QTest::qWaitForWindowActive(fmMakeStego));
    // Each name is queued right before the click that asks for it; an unused one fails the test
    // when the windows are destroyed.
    zefui::Dialogs::setNextFileName(file);
    click(fmMakeStego, "btnOpenFile");
    zefui::Dialogs::setNextFileName(container);
    click(fmMakeStego, "btnOpen");
    fmMakeStego->brAlg->setValue(level);
    click(fmMakeStego, "btnForw");
    QVERIFY(QTest::qWaitForWindowActive(fmCode));
}

void passCipherStep(int cipher, const QString& password)
{
    // As a pick with the mouse: the list moves to the item and reports the pick.
    fmCode->cmbxCode->setCurrentIndex(cipher);
    if (cipher >= 0)
        Q_EMIT fmCode->cmbxCode->activated(cipher);
    fmCode->lbledtPass->clear();
    typeInto(fmCode, "lbledtPass", password);
    // The protected cipher asks for its password twice; the user types the same again.
    if (fmCode->findChild<QLineEdit*>(QStringLiteral("lbledtRepeat"))->isVisibleTo(fmCode))
        typeOver(fmCode, "lbledtRepeat", password);
    click(fmCode, "btnForw");
}

}  // namespace zeftest
