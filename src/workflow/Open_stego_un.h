#pragma once

#include "app/Toolkit.h"

class QLineEdit;

// The extraction dialog. For now the window exists with its caption, so that the main menu
// can show it; closing it gives the main window back.
class TfmOpenStego : public zefui::TForm {
    Q_OBJECT
public:
    TfmOpenStego();

    // The stego file to extract from; the main window's "Извлечь файл" fills it.
    QLineEdit* edtStego;

    void FormClose(CloseAction& action) override;
};
