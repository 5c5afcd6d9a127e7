#pragma once

#include "toolkit/Forms.h"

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

    // The viewer keeps its text until it is asked to show another file: a user who looks at
    // another window and comes back expects to find the text where it was.
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnOkClick();
};

// Shows the text file at `path` in the text viewer, or the line "Файл не найден" when there is
// no file there. A file that exists but cannot be read throws zef::FileError.
void ShowTextFile(const QString& path);
