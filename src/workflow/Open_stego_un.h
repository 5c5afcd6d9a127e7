#pragma once

#include "toolkit/Forms.h"

#include <functional>

#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSlider;

namespace zefui {
class TPasswordEdit;
}

// The extraction dialog: the level, cipher and password the file was hidden with, and whether the
// stego file goes afterwards. Nothing is checked here: the run window compares the choices with
// the header when it runs.
class TfmOpenStego : public zefui::TForm {
    Q_OBJECT
public:
    TfmOpenStego();

    QGroupBox* bxCont;
    QLabel* lblCont;
    QLineEdit* edtStego;  // the stego file; the main window's "Извлечь файл" fills it
    QGroupBox* GroupBox5;
    QPushButton* btnShow;
    QCheckBox* chkbxDelSt;
    QGroupBox* bxAlg;
    QSlider* brAlg;  // level: 0, 1, 2 for 'e', 'm', 'h'
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QGroupBox* bxPassw;
    QLineEdit* lbledtPass;  // with its "*" button, cut to ten characters as it changes
    QPushButton* btnBr;
    QGroupBox* bxCode;
    QComboBox* cmbxCode;  // cipher: item index 0 to 3, -1 for none
    QGroupBox* bxBut;
    QPushButton* btnBack;
    QPushButton* btnForw;
    QPushButton* btnHlp;
    QPushButton* btnExit;

    // A new extraction from the stego file at `stegoPath`: the options' default password and
    // deletion choice, then the dialog. Afterwards every choice stays as the user leaves it.
    void StartExtraction(const QString& stegoPath);
    // A new extraction of a protected file from `stegoPath`: the cipher list shows "Надёжный"
    // alone, the level is not asked, the password takes up to 1024 characters and starts empty.
    void StartProtectedExtraction(const QString& stegoPath);
    // Back after the run window refused what was named: the choices as they were, the password
    // selected, so that typing replaces it.
    void TryAgain();
    // A run is over: its password leaves the edit.
    void ForgetPassword();
    // "&Вперед >>" planned the extraction: the start-up registry connects the run window here.
    std::function<void()> Forward;

    void FormClose(CloseAction& action) override;
    void btnShowClick();
    void btnForwClick();
    void btnBackClick();
    void btnExitClick();
    void btnHlpClick();

    // Where the file hidden under `hiddenName` is proposed to go: the files folder, then the
    // name made safe for a path, then ".txt".
    static QString ProposedOutput(const QString& filesFolder, const std::string& hiddenName);
    // Where a protected file is proposed to go: the files folder, then its stored name made safe.
    static QString ProposedProtectedOutput(const QString& filesFolder,
                                           const std::string& storedName);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildStegoGroup();
    void buildChoices();
    void buildButtons();
    void setProtected(bool on);
    void planProtectedExtraction();

    zefui::TPasswordEdit* password_ = nullptr;
    bool protected_ = false;
    int plainCipher_ = -1;  // the ordinary extraction's choice, kept while the protected one runs
};
