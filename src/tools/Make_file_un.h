#pragma once

#include "app/Toolkit.h"

// The text editor. For now the window exists with its caption, so that the main menu
// can show it; closing it gives the main window back.
class TfmMakeFile : public zefui::TForm {
    Q_OBJECT
public:
    TfmMakeFile();

    void FormClose(CloseAction& action) override;
};
