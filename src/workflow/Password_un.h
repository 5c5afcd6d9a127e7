#pragma once

#include "app/Toolkit.h"

// The cipher and password step of the hiding wizard. For now the window exists with its caption, so
// that the main menu can show it; closing it gives the main window back.
class TfmCode : public zefui::TForm {
    Q_OBJECT
public:
    TfmCode();

    void FormClose(CloseAction& action) override;
};
