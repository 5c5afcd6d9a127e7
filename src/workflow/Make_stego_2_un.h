#pragma once

#include "toolkit/FileDialogs.h"
#include "toolkit/Forms.h"

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The run window, the last step of a hiding and of an extraction: the main window's Mode says
// which. The run stays on the user-interface thread; the bars are painted while it works, and
// user input waits until it ends.
class TfmStego : public zefui::TForm {
    Q_OBJECT
public:
    TfmStego();

    QGroupBox* bxStego;
    QPushButton* btnSave;
    QLineEdit* edtStego;  // the output chosen for this run
    QGroupBox* bxProcess;
    QLabel* lblCode;
    QProgressBar* brCode;  // the cipher
    QLabel* lblStego;
    QProgressBar* brStego;  // the stego engine
    QLabel* lblGen;
    QProgressBar* brGen;  // the whole run
    QGroupBox* bxBtn;
    QPushButton* btnBack;
    QPushButton* btnStego;  // "Спрятать" or "Извлечь", set by the window that shows this one
    QPushButton* btnHlp;
    QPushButton* btnExit;
    zefui::TSaveDialog dlgSave;

    std::array<QProgressBar*, 3> Bars() const { return {brCode, brStego, brGen}; }

    // Shown for the hiding the wizard planned, or for the extraction the dialog planned: the run
    // button's caption, the bars at 0 and, for an extraction, the proposed output.
    void StartHiding();
    void StartExtraction();

    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnSaveClick();
    void btnStegoClick();
    void btnBackClick();
    void btnHlpClick();
    void btnExitClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSaveGroup();
    void buildProcessGroup();
    void buildButtons();
    void runHiding();
    void runExtraction();
    void runProtectedExtraction();
    void finishExtraction();
    bool mayWrite(const QString& output);
    void presentStegoFile();

    // The output the user agreed to have replaced, asked in the save dialog or before the run.
    QString replaceAgreed_;
    bool running_ = false;
};
