#pragma once

#include "app/Toolkit.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The file cipher window. For now the window exists with its caption and the controls that other
// windows already fill: the main menu focuses btnOpen, the options window pushes its default
// cipher, password and description into cmbxCode, lbledtPass and memAlg when it closes. Closing
// it gives the main window back.
class TfmCodeFile : public zefui::TForm {
    Q_OBJECT
public:
    TfmCodeFile();

    QPushButton* btnOpen;
    QComboBox* cmbxCode;
    QLineEdit* lbledtPass;
    QPlainTextEdit* memAlg;

    void FormClose(CloseAction& action) override;
};
