#pragma once

#include "app/Toolkit.h"

// The run window of hiding and extraction. For now the window exists with its caption, so that the
// main menu can show it; closing it gives the main window back.
class TfmStego : public zefui::TForm {
    Q_OBJECT
public:
    TfmStego();

    void FormClose(CloseAction& action) override;
};
