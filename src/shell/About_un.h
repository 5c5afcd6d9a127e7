#pragma once

#include "toolkit/Forms.h"

#include <QIcon>

class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

namespace zefui {
// The program's icon: the one the desktop's icon theme knows, or the copy built into the program
// when it runs uninstalled.
QIcon ProgramIcon();
}  // namespace zefui

// The about box: the program's name and version.
class TAboutBox : public zefui::TForm {
    Q_OBJECT
public:
    TAboutBox();

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* lblProductName;
    QLabel* ProductName;
    QLabel* lblVersion;
    QLabel* Version;
    QGroupBox* GroupBox1;
    QPushButton* OkButton;

    void FormCreate() override;
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void OkButtonClick();
};
