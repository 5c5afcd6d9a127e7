#pragma once

#include "toolkit/Forms.h"

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

// The last step of the hiding wizard: what the hiding will use, for the user to confirm. It
// presents the wizard's plan; "&Да " asks the plan's refusals and hands over to the run window.
class TfmConfirm_CF : public zefui::TForm {
    Q_OBJECT
public:
    TfmConfirm_CF();

    QGroupBox* grbxFile;
    QLabel* lblNam;
    QLabel* lbl_name;
    QLabel* lblSize;
    QLabel* lbl_size;
    QLabel* lblDel;
    QLabel* lbl_del;

    QGroupBox* grbxCont;
    QLabel* lblName;
    QLabel* lbl_Name_C;
    QLabel* lblSize1;
    QLabel* lbl_s_c;
    QLabel* lblPSize;
    QLabel* lbl_d_s;
    QLabel* lblDelC;
    QLabel* lbl_del_c;
    QLabel* lblStAlg;
    QLabel* lbl_st_alg;
    QLabel* lblCodeAlg;
    QLabel* lbl_code_alg;
    QLabel* lblPass;
    QLabel* lbl_pass;
    // Under a short password of the protected cipher: such a password is soon guessed.
    QLabel* lblWeak;

    QGroupBox* GroupBox1;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnHlp;
    QPushButton* btnExit;

    // Writes every value label from the hiding's plan and StegoObj, stores the capacity shown and
    // shows the window with "&Да " focused.
    void Present();
    // "&Да " accepted the plan: the start-up registry connects the run window here.
    std::function<void()> Confirmed;

    void FormClose(CloseAction& action) override;
    void btnYesClick();
    void btnNoClick();
    void btnExitClick();
    void btnHlpClick();
};
