#pragma once

#include "app/Toolkit.h"

// The first step of the hiding wizard. For now the window exists with its caption, so that the main
// menu can show it; closing it gives the main window back.
class TfmMakeStego : public zefui::TForm {
    Q_OBJECT
public:
    TfmMakeStego();

    void FormClose(CloseAction& action) override;
};
