#pragma once

#include "toolkit/DataFiles.h"
#include "toolkit/Forms.h"

class QGroupBox;
class QPlainTextEdit;
class QPushButton;

// The information window, in which every "?" button shows its help text.
class TfmInf : public zefui::TForm {
    Q_OBJECT
public:
    TfmInf();

    // Editable on purpose: the user may mark up the text; the next help text replaces it.
    QPlainTextEdit* memInf;
    QGroupBox* GroupBox1;
    QPushButton* btnOk;

    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnOkClick();
};

// Shows the help text `name` of the program folder in the information window. A help file that
// cannot be read throws zef::FileError; the window is then neither shown nor changed.
void ShowHelp(const zefui::DataName& name);
