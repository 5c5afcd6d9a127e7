#pragma once

#include "carrier/Carrier.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Forms.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The first step of the hiding wizard: the file to hide, the container, the level and what to
// delete afterwards. The paths and sizes go into StegoObj when they are chosen and again on
// "&Вперед >>"; the level and the deletion choices stay in the controls, from which the cipher
// step takes them.
class TfmMakeStego : public zefui::TForm {
    Q_OBJECT
public:
    TfmMakeStego();

    QGroupBox* bxFile;
    QPushButton* btnOpenFile;
    QLineEdit* edtFile;
    QGroupBox* GroupBox1;
    QPushButton* btnShowFile;
    QCheckBox* chkbxFileDel;
    QGroupBox* bxCont;
    QPushButton* btnOpen;
    QLineEdit* edtCont;
    QGroupBox* GroupBox5;
    QPushButton* btnShow;
    QCheckBox* chkbxDelCont;
    QGroupBox* bxAlg;
    QSlider* brAlg;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QGroupBox* bxBtn;
    QPushButton* btnBack;
    QPushButton* btnForw;
    QPushButton* btnHlp;
    QPushButton* btnExit;

    zefui::TOpenDialog dlgOpen;
    zefui::TOpenDialog dlgPicOpen;

    // A new hiding: the options' level and deletion choices, then the window. Afterwards the
    // choices stay as the user leaves them, whatever window comes and goes, until the next one.
    void StartHiding();
    // What the chosen container is, by its content, as it was when it was chosen.
    carrier::Kind ContainerKind() const { return containerKind_; }

    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnOpenFileClick();
    void btnOpenClick();
    void btnShowFileClick();
    void btnShowClick();
    void btnForwClick();
    void btnBackClick();
    void btnExitClick();
    void btnHlpClick();

private:
    void buildFileGroup();
    void buildContainerGroup();
    void buildButtons();
    // False, after telling the user why, when the container cannot take a hidden file.
    bool takeContainer(const QString& path);

    // A PNG or a WAV container carries the protected format only: the cipher step is told so.
    carrier::Kind containerKind_ = carrier::Kind::Bmp;
};
