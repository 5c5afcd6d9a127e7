#pragma once

#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/TextFiles.h"

class QGridLayout;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

// The text editor: a plain text written, opened, searched, changed, saved and printed, most often
// the text that is then hidden in a picture.
class TfmMakeFile : public zefui::TForm {
    Q_OBJECT
public:
    TfmMakeFile();

    // The file being edited: the bare "Новый.txt" until the text is opened or saved somewhere.
    QString CurrentFile;

    QPlainTextEdit* mem;
    QPushButton* btnNew;
    QPushButton* btnOpen;
    QPushButton* btnFont;
    QPushButton* btnColor;
    QPushButton* btnPrint;
    QPushButton* btnPrinterSetup;
    QPushButton* btnFind;
    QPushButton* btnReplace;
    QPushButton* btnSaveAs;
    QPushButton* btnSave;
    QPushButton* btnClose;
    zefui::TOpenDialog dlgOpen;
    zefui::TSaveDialog dlgSave;
    zefui::TFontDialog dlgFont;
    zefui::TColorDialog dlgColor;
    zefui::TFindDialog* dlgFind;
    zefui::TFindDialog* dlgReplace;

    void FormCreate() override;
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnNewClick();
    void btnOpenClick();
    void btnFontClick();
    void btnColorClick();
    void btnPrintClick();
    void btnPrinterSetupClick();
    void btnFindClick();
    void btnReplaceClick();
    void btnSaveAsClick();
    void btnSaveClick();
    void btnCloseClick();
    void dlgFindFind();
    void dlgReplaceFind();
    void dlgReplaceReplace();

    // The memo's text as it is saved: lines broken by "\n".
    QString Text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMemo();
    QGridLayout* buildButtons();
    void connectHandlers();
    void newText();
    void showText(const QString& text);
    int memoPosition(qsizetype textPosition) const;
    qsizetype textPosition(int memoPosition) const;
    void setCurrentFile(const QString& path);
    QString shortName() const;
    bool mayLeaveText();
    void saveTo(const QString& path);
    void find(const QString& text);
    void printText(QPrinter& printer);

    // How the file was written, kept when it is saved again.
    zefui::CodePage codePage_ = zefui::CodePage::Utf8;
    zefui::LineEnds lineEnds_ = zefui::LineEnds::CrLf;
    bool byteOrderMark_ = false;
    // The text has long lines, shown in pieces (and only for reading).
    bool inPieces_ = false;
};
