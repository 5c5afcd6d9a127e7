#pragma once

#include "toolkit/Forms.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The cipher and password step of the hiding wizard. Going on, it stores the password, the
// cipher, the level, the deletion choices and the capacity in StegoObj and fills the confirmation.
class TfmCode : public zefui::TForm {
    Q_OBJECT
public:
    TfmCode();

    QGroupBox* grpbxCode;
    QLineEdit* lbledtPass;
    QPushButton* btnPr;
    QGroupBox* bxCode;
    QComboBox* cmbxCode;
    QGroupBox* bxDescr;
    QPlainTextEdit* memAlg;
    QGroupBox* bxBtn;
    QPushButton* btnBack;
    QPushButton* btnForw;
    QPushButton* btnHlp;
    QPushButton* btnExit;

    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void cmbxCodeSelect(int index);
    void lbledtPassChange(const QString& typed);
    void btnForwClick();
    void btnBackClick();
    void btnExitClick();
    void btnHlpClick();

private:
    void fillConfirmation();
    int describedAlg_ = -1;  // the list position that memAlg describes
};
