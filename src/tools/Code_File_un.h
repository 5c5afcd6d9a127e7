#pragma once

#include "toolkit/BackgroundRun.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Forms.h"

#include "core/Progress.h"

#include <exception>
#include <functional>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
namespace zefui {
class TPasswordEdit;
}

namespace zefui {
class TProgressFeed;
}

// The file cipher window: enciphers or deciphers one file on its own with the cipher object.
// The options window pushes its default cipher, password and description into cmbxCode,
// lbledtPass and memAlg when it closes. The cipher runs on a worker thread, shown in brCode and
// stopped by "Отмена".
class TfmCodeFile : public zefui::TForm {
    Q_OBJECT
public:
    TfmCodeFile();
    ~TfmCodeFile() override;

    QGroupBox* bxMode;
    QRadioButton* rbtnCode;
    QRadioButton* rbtnUnCode;
    QGroupBox* bxFile;
    QPushButton* btnOpen;
    QLineEdit* edtOpen;
    QPushButton* btnSave;
    QLineEdit* edtSave;
    QGroupBox* grpbxCode;
    QLineEdit* lbledtPass;
    QPushButton* btnPr;
    QGroupBox* bxCode;
    QComboBox* cmbxCode;
    QGroupBox* bxDescr;
    QPlainTextEdit* memAlg;
    QGroupBox* bxShow;
    QPushButton* btnShowIn;
    QPushButton* btnShowOut;
    QProgressBar* brCode;
    QGroupBox* bxBtn;
    QPushButton* btnBack;
    QPushButton* btnCode;
    QPushButton* btnHlp;
    QPushButton* btnExit;
    QPushButton* btnCancel;
    zefui::TOpenDialog dlgOpen;
    zefui::TSaveDialog dlgSave;

    // The options' default cipher, password and description, pushed when the options window
    // closes; the password only for the four ciphers.
    void TakeDefaults(int cipher, const QString& password, const QString& description);
    // Shown from the main menu: both password edits empty but for the options' default password
    // of the four ciphers, the focus on "&Открыть".
    void StartCiphering();

    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void bxModeEnter();
    void btnOpenClick();
    void btnSaveClick();
    void btnCodeClick();
    void cmbxCodeSelect(int index);
    void btnShowInClick();
    void btnShowOutClick();
    void btnHlpClick();
    void btnBackClick();
    void btnExitClick();
    void btnCancelClick();

    bool Running() const { return run_.Running(); }
    // Before the program ends: asks whether to stop a run that goes on. False keeps it going.
    bool MayEndRun() { return zefui::MayEndRun(run_); }

private:
    QString missingChoice() const;
    void buildModeGroup();
    void buildFileGroup();
    void buildCipherGroup();
    void buildButtons();
    void focusMoved(QWidget* from, QWidget* to);
    void setRunning(bool running);
    void runEnded(std::exception_ptr error);
    std::function<void()> cipherJob(const QString& input, const QString& output,
                                    zef::Progress progress);
    bool protectedChosen() const;
    int passwordLimit() const;
    void followCipher();
    QString othersDefault() const;
    QMetaObject::Connection focusWatch_;
    zefui::TPasswordEdit* password_ = nullptr;
    zefui::TBackgroundRun run_{this};
    std::unique_ptr<zefui::TProgressFeed> feed_;
};

// The output name as the window takes it from the save dialog: a name with ".txt" or ".TXT"
// anywhere in it stays as it is, any other gets ".txt" appended.
QString WithTxtExtension(const QString& name);
