#pragma once

#include "app/Toolkit.h"

class QFrame;
class QPlainTextEdit;
class QPushButton;

// The text viewer: the general reference and the previews of text files.
class TfmShowFile : public zefui::TForm {
    Q_OBJECT
public:
    TfmShowFile();

    QFrame* Bevel1;
    QPlainTextEdit* Memo1;
    QPushButton* btnOk;

    // Empties the viewer each time the user comes back to it: what it showed may have changed.
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnOkClick();
};

// Shows the text file at `path` in the text viewer, or the line "Файл не найден" when there is
// no file there. A file that exists but cannot be read throws zef::FileError.
void ShowTextFile(const QString& path);
