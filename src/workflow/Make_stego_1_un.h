#pragma once

#include "carrier/Carrier.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Forms.h"

#include <QStringList>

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

    // A new hiding: the options' level and deletion choices, then the window. A file or container
    // that is gone since (deleted by the last hiding, say) is no longer offered. Afterwards the
    // choices stay as the user leaves them, whatever window comes and goes, until the next one.
    void StartHiding();
    // A protected hiding has used the container: it is not offered again, and chosen again in this
    // run it is asked about first, since two stego files of one cover show where they differ.
    void ForgetContainer();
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
    // False when the user, told that a protected hiding has used this cover, keeps it unused.
    bool mayUseAgain(const QString& path) const;
    void enableFileChoices(bool on);
    void clearFile();
    void clearContainer();

    // A PNG or a WAV container carries the protected format only: the cipher step is told so.
    carrier::Kind containerKind_ = carrier::Kind::Bmp;
    // The covers of this run's protected hidings, as their canonical paths; kept in memory only.
    QStringList usedCovers_;
};
