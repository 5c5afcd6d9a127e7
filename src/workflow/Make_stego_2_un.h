#pragma once

#include "stego/StegoRun.h"
#include "toolkit/BackgroundRun.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Forms.h"

#include <array>
#include <exception>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zefui {
class TProgressFeed;
}

// The run window, the last step of a hiding and of an extraction: the main window's Mode says
// which. The run goes on a worker thread: the window stays responsive, shows its progress and
// can stop it with "Отмена", which leaves no output and every input as it was.
class TfmStego : public zefui::TForm {
    Q_OBJECT
public:
    TfmStego();
    ~TfmStego() override;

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
    QPushButton* btnCancel;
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
    void btnCancelClick();

    bool Running() const { return run_.Running(); }
    // Before the program ends: asks whether to stop a run that goes on. False keeps it going.
    bool MayEndRun() { return zefui::MayEndRun(run_); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildSaveGroup();
    void buildProcessGroup();
    void buildButtons();
    void runHiding();
    stego::RunProgress hidingProgress(const stego::HidePlan& plan);
    void hidingEnded(std::exception_ptr error, bool plain, qsizetype passwordLength);
    void runExtraction();
    stego::RunProgress extractionProgress(const stego::ExtractPlan& plan);
    void extractionEnded(std::exception_ptr error, bool isProtected);
    bool refusedByTheFile(std::exception_ptr error);
    stego::NamedOutput storedFileOutput(const QString& folder, const std::string& stored);
    void forgetPasswords();
    bool mayWrite(const QString& output);
    void proposeFormatOf(carrier::Kind container);
    void startRun(std::function<void()> job, zefui::TBackgroundRun::Ended ended);
    void setRunning(bool running);

    // The output the user agreed to have replaced, asked in the save dialog or before the run.
    QString replaceAgreed_;
    zefui::TBackgroundRun run_{this};
    std::unique_ptr<zefui::TProgressFeed> feed_;
};
