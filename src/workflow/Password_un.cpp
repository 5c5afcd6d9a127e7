#include "workflow/Password_un.h"

#include "carrier/Containers.h"
#include "protect/Keys.h"
#include "shell/Inf_un.h"
#include "shell/Opt_un.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"
#include "workflow/Plans.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

using zefui::Captioned;
using zefui::On;

namespace {

// The hiding as the wizard's two steps stand: the one place where the windows fill a plan. The
// output is chosen later, in the run window.
stego::HidePlan wizardPlan(const TfmCode& step)
{
    stego::HidePlan plan;
    plan.file = fmMakeStego->edtFile->text().toStdString();
    plan.container = fmMakeStego->edtCont->text().toStdString();
    plan.level = stego::LevelCode(fmMakeStego->brAlg->value());
    plan.deleteFile = fmMakeStego->chkbxFileDel->isChecked();
    plan.deleteContainer = fmMakeStego->chkbxDelCont->isChecked();
    plan.cipher = stego::CipherCode(step.cmbxCode->currentIndex());
    plan.password = zefui::PasswordOf(step.lbledtPass);
    return plan;
}

// Why a container other than a BMP offers the protected cipher alone, told before its
// description; empty for a BMP, which takes all five.
QString onlyProtectedPreface(carrier::Kind container)
{
    if (container == carrier::Kind::Bmp)
        return {};
    return QStringLiteral("Контейнер — ") + QString::fromStdString(carrier::KindText(container)) +
           QStringLiteral(". Четыре других алгоритма записывают стегофайл прямо в байты картинки "
                          "BMP (метка, заголовок и данные на известных местах), и в другом "
                          "контейнере им места нет. Поэтому здесь есть только «Надёжный»: он "
                          "прячет файл в младших битах отсчётов картинки BMP или PNG и звука "
                          "WAV, а в картинке JPEG — в её сжатых коэффициентах.");
}

}  // namespace

TfmCode::TfmCode() : TForm(QStringLiteral("Шифрование"))
{
    const zefui::CipherGroup group = zefui::MakeCipherGroup();
    grpbxCode = group.grpbxCode;
    lbledtPass = group.password->Edit;
    btnPr = group.password->Button;
    bxCode = group.bxCode;
    cmbxCode = group.cmbxCode;
    bxDescr = group.bxDescr;
    memAlg = group.memAlg;
    password_ = group.password;
    cmbxCode->addItem(zefui::ProtectedCipherName);
    // A description to read: typing into it would change nothing but what is shown, and Tab goes
    // on to the buttons instead of into the text.
    memAlg->setReadOnly(true);
    memAlg->setTabChangesFocus(true);
    // A few lines at least; the window gives it the rest of its height, and on a small screen
    // the description scrolls in its own box.
    memAlg->setMinimumHeight(memAlg->fontMetrics().lineSpacing() * 5);

    const auto buttons = zefui::MakeStepButtons("bxBtn", "btnForw");
    bxBtn = buttons.row;
    btnBack = buttons.btnBack;
    btnForw = buttons.action;
    SetDefaultButton(btnForw);
    btnHlp = buttons.btnHlp;
    btnExit = buttons.btnExit;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(zefui::ScrollingContent(grpbxCode), 1);
    layout->addWidget(bxBtn);

    // After the edit's own cut: the handler sees the text as it was typed and the edit as cut.
    On(lbledtPass, &QLineEdit::textChanged, this, &TfmCode::lbledtPassChange);
    // Only a pick by the user loads a description; an index set by the program does not.
    On(cmbxCode, &QComboBox::activated, this, &TfmCode::cmbxCodeSelect);
    On(btnForw, &QPushButton::clicked, this, &TfmCode::btnForwClick);
    On(btnBack, &QPushButton::clicked, this, &TfmCode::btnBackClick);
    On(btnExit, &QPushButton::clicked, this, &TfmCode::btnExitClick);
    On(btnHlp, &QPushButton::clicked, this, &TfmCode::btnHlpClick);
}

void TfmCode::TakeDefaults()
{
    // Nothing of an earlier hiding's password is offered to the next one: the edits start empty
    // but for the options' default password, which belongs to the four ciphers.
    ForgetPassword();
    cmbxCode->setCurrentIndex(fmOpt->cmbxAlg->currentIndex());
    memAlg->setPlainText(fmOpt->memAlg->toPlainText());
    describedAlg_ = cmbxCode->currentIndex();
    followCipher();
    if (!protectedChosen())
        lbledtPass->setText(othersDefault());
}

void TfmCode::OfferCiphersFor(carrier::Kind container)
{
    onlyProtectedBecause_ = onlyProtectedPreface(container);
    const bool onlyProtected = !onlyProtectedBecause_.isEmpty();
    auto* items = qobject_cast<QStandardItemModel*>(cmbxCode->model());
    for (int i = 0; i < cmbxCode->count(); ++i)
        if (cmbxCode->itemText(i) != zefui::ProtectedCipherName)
            items->item(i)->setEnabled(!onlyProtected);
    if (onlyProtected || protectedChosen())
        cmbxCodeSelect(cmbxCode->findText(zefui::ProtectedCipherName));
}

void TfmCode::cmbxCodeSelect(int index)
{
    // The list and the description name the same cipher: when the description cannot be read,
    // the list goes back to the cipher the memo still describes, and the code stays.
    cmbxCode->setCurrentIndex(index);
    try {
        if (protectedChosen())
            zefui::LoadProtectedDescription(memAlg, fmOpt->edtPath->text(), onlyProtectedBecause_);
        else
            zefui::LoadCipherDescription(memAlg, fmOpt->edtPath->text(), index,
                                         zefui::NoMessageCipher);
    } catch (...) {
        cmbxCode->setCurrentIndex(describedAlg_);
        throw;
    }
    describedAlg_ = index;
    StegoObj->Alg = stego::CipherCode(index);
    followCipher();
}

void TfmCode::followCipher()
{
    password_->FollowCipher(protectedChosen(), true, false, othersDefault());
}

QString TfmCode::othersDefault() const
{
    return fmOpt->Visited ? fmOpt->edtPass->text() : QString();
}

bool TfmCode::protectedChosen() const
{
    return cmbxCode->currentText() == zefui::ProtectedCipherName;
}

int TfmCode::passwordLimit() const
{
    return protectedChosen() ? static_cast<int>(protect::MaxPasswordCharacters)
                             : zefui::MaxPasswordLength;
}

void TfmCode::lbledtPassChange(const QString& typed)
{
    // A cut password is stored at once, the rest when the step goes on.
    if (typed.toUcs4().size() > passwordLimit())
        StegoObj->Pass = lbledtPass->text().toStdString();
}

void TfmCode::btnForwClick()
{
    StegoObj->Pass = lbledtPass->text().toStdString();
    stego::HidePlan plan = wizardPlan(*this);
    for (const stego::PlanRefusal& refusal : stego::HideRefusals(plan)) {
        if (refusal.check != stego::Check::Password)
            continue;
        zefui::ShowMessage(QString::fromStdString(refusal.message));
        return;
    }
    if (cmbxCode->currentIndex() < 0) {
        zefui::ShowMessage(QStringLiteral("Выберите алгоритм шифрования."));
        cmbxCode->setFocus();
        return;
    }
    // One typo in a password that nothing records would lose the file, deleted or not.
    if (!password_->Repeated()) {
        password_->TellNotRepeated();
        return;
    }
    HidingPlan() = std::move(plan);
    stego::FillFromPlan(*StegoObj, HidingPlan());
    Close();
    fmConfirm_CF->Present();
}

void TfmCode::ForgetPassword()
{
    password_->Clear();
    HidingPlan().password.wipe();
    StegoObj->Pass.wipe();
}

void TfmCode::btnBackClick()
{
    Close();
    fmMakeStego->SetEnabled(true);
    fmMakeStego->Show();
}

void TfmCode::btnExitClick()
{
    ExitProgram({this, fmMakeStego});
}

void TfmCode::btnHlpClick()
{
    ShowHelp(zefui::data::HelpCipherStep());
}

void TfmCode::FormClose(CloseAction&)
{
    // Closed from its frame, the hiding is left: its password goes with it.
    if (ClosingFromFrame())
        ForgetPassword();
    EnableMainWindow();
}
