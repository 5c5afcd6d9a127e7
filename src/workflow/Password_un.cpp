#include "workflow/Password_un.h"

#include "toolkit/CipherText.h"
#include "toolkit/DataFiles.h"
#include "toolkit/Dialogs.h"
#include "shell/Inf_un.h"
#include "shell/Opt_un.h"
#include "toolkit/PasswordEdit.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "stego/StegoRun.h"
#include "stego/Stego_un.h"
#include "workflow/Confirm_CF_un.h"
#include "workflow/Make_stego_1_un.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

using zefui::Captioned;
using zefui::On;

namespace {

// "1 875 000 054 байт": digits in groups of three, so that a size is read at a glance.
QString bytes(std::int64_t size)
{
    QString digits = QString::number(size);
    for (qsizetype at = digits.size() - 3; at > (size < 0 ? 1 : 0); at -= 3)
        digits.insert(at, QLatin1Char(' '));
    return digits + QStringLiteral(" байт");
}

QString deletion(bool del)
{
    return del ? QStringLiteral("Удалить после процесса")
               : QStringLiteral("Не удалять после процесса");
}

// What the chosen level really carries in the container for the chosen cipher: the layout's own
// limit, less the key the wave cipher puts in front of the file.
// A container too small for even the wave cipher's key carries nothing, not less than nothing.
std::int64_t capacity(const TStego& s)
{
    const std::int64_t limit = stego::LayoutCapacity(stego::LayoutOf(s.Level), s.Container.Size);
    return std::max<std::int64_t>(0, limit - TCode::EncodedSize(*stego::CipherOf(s.Alg), 0));
}

// The capacity as shown, with the reason when the cipher's own key leaves no room.
QString capacityText(const TStego& s)
{
    const std::int64_t limit = stego::LayoutCapacity(stego::LayoutOf(s.Level), s.Container.Size);
    const std::int64_t key = TCode::EncodedSize(*stego::CipherOf(s.Alg), 0);
    if (key > 0 && limit <= key)
        return bytes(0) + QStringLiteral(": ключ волнового шифра (") + bytes(key) +
               QStringLiteral(") занимает всё место в контейнере");
    return bytes(capacity(s));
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
    // Editable, but there to be read: Tab goes on to the buttons instead of into the text.
    memAlg->setTabChangesFocus(true);
    memAlg->setMinimumHeight(memAlg->fontMetrics().lineSpacing() * 12);

    const auto buttons = zefui::MakeStepButtons("bxBtn", "btnForw");
    bxBtn = buttons.row;
    btnBack = buttons.btnBack;
    btnForw = buttons.action;
    SetDefaultButton(btnForw);
    btnHlp = buttons.btnHlp;
    btnExit = buttons.btnExit;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grpbxCode, 1);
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

void TfmCode::FormActivate()
{
    if (fmOpt->Visited)
        lbledtPass->setText(fmOpt->edtPass->text());
    cmbxCode->setCurrentIndex(fmOpt->cmbxAlg->currentIndex());
    memAlg->setPlainText(fmOpt->memAlg->toPlainText());
    describedAlg_ = cmbxCode->currentIndex();
}

void TfmCode::cmbxCodeSelect(int index)
{
    // The list and the description name the same cipher: when the description cannot be read,
    // the list goes back to the cipher the memo still describes, and the code stays.
    try {
        zefui::LoadCipherDescription(memAlg, fmOpt->edtPath->text(), index, zefui::NoMessageCipher);
    } catch (...) {
        cmbxCode->setCurrentIndex(describedAlg_);
        throw;
    }
    describedAlg_ = index;
    StegoObj->Alg = stego::CipherCode(index);
}

void TfmCode::lbledtPassChange(const QString& typed)
{
    // A cut password is stored at once, the rest when the step goes on.
    if (typed.toUcs4().size() > zefui::MaxPasswordLength)
        StegoObj->Pass = lbledtPass->text().toStdString();
}

void TfmCode::btnForwClick()
{
    StegoObj->Pass = lbledtPass->text().toStdString();
    if (const auto refusal = stego::PasswordRefusal(StegoObj->Pass)) {
        zefui::ShowMessage(QString::fromStdString(*refusal));
        return;
    }
    if (cmbxCode->currentIndex() < 0) {
        zefui::ShowMessage(QStringLiteral("Выберите алгоритм шифрования."));
        cmbxCode->setFocus();
        return;
    }
    StegoObj->Alg = stego::CipherCode(cmbxCode->currentIndex());
    Close();
    // Filled before it is shown, so that it is centred with the size its values give it.
    fillConfirmation();
    fmConfirm_CF->Show();
    fmConfirm_CF->btnYes->setFocus();
}

void TfmCode::fillConfirmation()
{
    TStego& s = *StegoObj;
    TfmConfirm_CF& c = *fmConfirm_CF;
    c.lbl_name->setText(QString::fromStdString(s.Hidden.Path));
    c.lbl_name->setToolTip(c.lbl_name->text());
    c.lbl_size->setText(bytes(s.Hidden.Size));
    s.Hidden.Del = fmMakeStego->chkbxFileDel->isChecked();
    c.lbl_del->setText(deletion(s.Hidden.Del));
    c.lbl_Name_C->setText(QString::fromStdString(s.Container.Path));
    c.lbl_Name_C->setToolTip(c.lbl_Name_C->text());
    c.lbl_s_c->setText(bytes(s.Container.Size));
    s.Level = stego::LevelCode(fmMakeStego->brAlg->value());
    s.Capacity = capacity(s);
    c.lbl_d_s->setText(capacityText(s));
    s.Container.Del = fmMakeStego->chkbxDelCont->isChecked();
    c.lbl_del_c->setText(deletion(s.Container.Del));
    c.lbl_st_alg->setText(QString::fromStdString(stego::LevelText(s.Level)));
    c.lbl_pass->setText(QString(QString::fromStdString(s.Pass).toUcs4().size(), u'*'));
    c.lbl_code_alg->setText(cmbxCode->currentText());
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
    EnableMainWindow();
}
