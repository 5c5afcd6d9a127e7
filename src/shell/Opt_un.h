#pragma once

#include "toolkit/Forms.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QTabBar;

// The options window. It holds every setting of the program for one run: a setting is the state
// of one of its controls, and the other windows read those controls when they need the value.
// The choices are remembered between runs (RestoreSettings).
class TfmOpt : public zefui::TForm {
    Q_OBJECT
public:
    TfmOpt();

    // The tab bar has no pages: the window shows the groups of the selected tab itself.
    QTabBar* tbOpt;

    // Tab "Стегокодирование".
    QGroupBox* bxAlg;
    QRadioButton* rbtnEasy;
    QRadioButton* rbtnMed;
    QRadioButton* rbtnHard;
    QGroupBox* bxFile;
    QCheckBox* chkDel_f;
    QCheckBox* chkDel_c;
    QCheckBox* chkDel_st;

    // Tab "Кодирование".
    QGroupBox* bxCodeAlg;
    QComboBox* cmbxAlg;
    QGroupBox* bxPass;
    QLineEdit* edtPass;
    QPushButton* btnPr;
    QLabel* lblAlg;
    QPlainTextEdit* memAlg;

    QLabel* lblPassNote;  // whose default the password is

    // Tab "Директории".
    QGroupBox* bxDir;
    QLabel* lblPath;
    QLineEdit* edtPath;  // the program folder
    QLabel* lblDir;
    QLineEdit* edtDir;  // the files folder
    QPushButton* btnDir;
    QGroupBox* bxRecent;  // the main window's list of recent stego files
    QCheckBox* chkRecent;
    QPushButton* btnClearRecent;

    QGroupBox* GroupBox2;
    QPushButton* btnOk;
    QPushButton* btnHlp;
    QPushButton* btnRem;

    // False until the window has closed once: only then does the cipher step take the default
    // password from here.
    bool Visited = false;
    // Told when the window closes, so that the file cipher window takes the defaults; the
    // start-up registry connects it.
    std::function<void()> Closed;

    // The level, deletion choices and cipher as they stood when the window last closed, in an
    // earlier run too. The default password is not kept: the file would hold it in clear.
    void RestoreSettings();
    // The program folder and the files folder, as the program-folder window takes them, and the
    // files folder alone, as the folder picker changes it.
    void SetFolders(const QString& program, const QString& files);
    void SetFilesFolder(const QString& files);

    void FormCreate() override;
    void FormClose(CloseAction& action) override;
    void tbOptChange(int index);
    void cmbxAlgSelect(int index);
    void btnDirClick();
    void btnHlpClick();
    void btnOkClick();
    void btnRemClick();
    void chkRecentClick(bool on);
    void btnClearRecentClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The cipher whose description memAlg shows.
    int describedAlg_ = -1;
    // The files folder as the program started with it: remembered only once the user changes it,
    // so that it does not overwrite the folder the file dialogs used last.
    QString startFilesFolder_;

    void buildStegoTab();
    void buildCodeTab();
    void buildDirTab();
    void buildButtons();
    void fitToTab();
    void rememberSettings() const;
};
