#pragma once

#include "app/Toolkit.h"

// The confirmation of a hiding. For now the window exists with its caption, so that the main menu
// can show it; closing it gives the main window back.
class TfmConfirm_CF : public zefui::TForm {
    Q_OBJECT
public:
    TfmConfirm_CF();

    void FormClose(CloseAction& action) override;
};
