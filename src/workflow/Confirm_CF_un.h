#pragma once

#include "toolkit/Forms.h"

class QGroupBox;
class QLabel;
class QPushButton;

// The last step of the hiding wizard: what the hiding will use, for the user to confirm. The
// cipher step writes every value label; "&Да " checks that the file fits and opens the run window.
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

    QGroupBox* GroupBox1;
    QPushButton* btnYes;
    QPushButton* btnNo;
    QPushButton* btnHlp;
    QPushButton* btnExit;

    void FormClose(CloseAction& action) override;
    void btnYesClick();
    void btnNoClick();
    void btnExitClick();
    void btnHlpClick();
};
