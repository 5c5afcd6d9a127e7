#pragma once

#include "toolkit/Forms.h"

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The program-folder window: the first window the user sees and the application's main window.
// It accepts a folder only when the eleven data files lie under it; closing it ends the program.
class TfmChosCat : public zefui::TForm {
    Q_OBJECT
public:
    TfmChosCat();

    QGroupBox* bxGreet;
    QPlainTextEdit* mem;
    QGroupBox* bxChoose;
    QPushButton* btnOp;
    QLineEdit* edtCat;
    QGroupBox* bxBut;
    QPushButton* btnOk;
    QPushButton* btnClose;

    // Shows the window, unless the program folder remembered from an earlier run still holds the
    // data files: then it is taken at once, as the user chose it then.
    void Start();
    // The folder the picker shows, in the edit.
    void ShowFolder(const QString& folder);

    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnOpClick();
    void btnOkClick();
    void btnCloseClick();

private:
    void takeFolder(const QString& folder);
    void openMainWindow();
};
