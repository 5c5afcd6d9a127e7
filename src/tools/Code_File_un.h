#pragma once

#include "toolkit/FileDialogs.h"
#include "toolkit/Forms.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
namespace zefui {
class TPasswordEdit;
}

// The file cipher window: enciphers or deciphers one file on its own with the cipher object.
// The options window pushes its default cipher, password and description into cmbxCode,
// lbledtPass and memAlg when it closes.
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
    QGroupBox* bxBtn;
    QPushButton* btnBack;
    QPushButton* btnCode;
    QPushButton* btnHlp;
    QPushButton* btnExit;
    zefui::TOpenDialog dlgOpen;
    zefui::TSaveDialog dlgSave;

    // The options' default cipher, password and description, pushed when the options window
    // closes.
    void TakeDefaults(int cipher, const QString& password, const QString& description);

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

private:
    QString missingChoice() const;
    void buildModeGroup();
    void buildFileGroup();
    void buildCipherGroup();
    void buildButtons();
    void focusMoved(QWidget* from, QWidget* to);
    bool outputRefused(const QString& input, const QString& output);
    bool protectedChosen() const;
    int passwordLimit() const;
    void runProtected(const QString& input, const QString& output);
    QMetaObject::Connection focusWatch_;
    zefui::TPasswordEdit* password_ = nullptr;
};

// The output name as the window takes it from the save dialog: a name with ".txt" or ".TXT"
// anywhere in it stays as it is, any other gets ".txt" appended.
QString WithTxtExtension(const QString& name);
