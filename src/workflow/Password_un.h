#pragma once

#include "carrier/Carrier.h"
#include "toolkit/Forms.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zefui {
class TPasswordEdit;
}

// The cipher and password step of the hiding wizard. Going on, it makes the hiding's plan from the
// wizard's choices, fills StegoObj from it and has the confirmation present it.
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

    // A new hiding: the options' default cipher, its description and, for the four ciphers
    // (once the options window has been closed), the default password; nothing else of an
    // earlier password. Afterwards both stay as the user leaves them.
    void TakeDefaults();
    // The ciphers the chosen container can carry: a PNG or a WAV takes the protected cipher
    // alone, which is then chosen and says why; a BMP takes all five again.
    void OfferCiphersFor(carrier::Kind container);
    // A run is over or the hiding is left: its password leaves both edits, the plan and the
    // stego object.
    void ForgetPassword();

    void FormClose(CloseAction& action) override;
    void cmbxCodeSelect(int index);
    void lbledtPassChange(const QString& typed);
    void btnForwClick();
    void btnBackClick();
    void btnExitClick();
    void btnHlpClick();

private:
    bool protectedChosen() const;
    int passwordLimit() const;
    void followCipher();
    QString othersDefault() const;

    zefui::TPasswordEdit* password_ = nullptr;
    int describedAlg_ = -1;         // the list position that memAlg describes
    QString onlyProtectedBecause_;  // why the four are not offered; empty when they are
};
