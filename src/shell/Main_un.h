#pragma once

#include "carrier/Carrier.h"
#include "toolkit/FileDialogs.h"
#include "toolkit/Forms.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;

// The main window: the menu of every function, the header of the opened stego file, the clock.
// Its creation handler creates the two engine objects.
class TfmMain : public zefui::TForm {
    Q_OBJECT
public:
    TfmMain();

    QMenuBar* mnMain;
    QMenu* N1;  // "&Файл"
    QAction* N2;
    QAction* N3;
    QAction* N4;
    QMenu* mnRecent;  // "Последние файлы": the stego files opened last, the latest first
    QAction* N5;
    QAction* N18;
    QMenu* N6;  // "&Действия"
    QAction* N9;
    QAction* N11;
    QAction* N15;
    QAction* N16;
    QAction* N20;  // "Извлечь защищённый файл…"
    QMenu* N7;     // "&Опции"
    QAction* N12;
    QAction* N13;
    QAction* N14;
    QMenu* N8;  // "Помощь"
    QAction* N10;
    QAction* N17;
    QAction* N19;

    QFrame* Bevel1;
    QLabel* lblProtected;  // shown while a picture or sound without the marker is open
    QLineEdit* edtSt;
    QLineEdit* edtAlg_s;
    QLineEdit* edtAlg_c;
    QLineEdit* edtFile;
    QLineEdit* edtFSize;
    QLineEdit* edtPass;

    QStatusBar* stBar;
    std::array<QLabel*, 5> Panels{};  // the status bar's panels 0 to 4

    zefui::TOpenDialog dlgOpen;
    QTimer* Timer1;

    // "make" while a hiding is under way, "open" while an extraction is.
    QString Mode;

    // The windows of the layers above that the menu opens; the start-up registry connects them,
    // so that the shell knows none of them.
    struct Openers {
        std::function<void()> Wizard;                              // a new hiding
        std::function<void(const QString& stegoPath)> Extraction;  // a new extraction
        // A new extraction of a protected file.
        std::function<void(const QString& stegoPath)> ProtectedExtraction;
        std::function<void()> Editor;
        std::function<void()> FileCipher;
    } Open;

    void FormCreate() override;
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void N2Click();
    void N3Click();
    void N4Click();
    void N9Click();
    void N10Click();
    void N11Click();
    void N12Click();
    void N14Click();
    void N16Click();
    void N20Click();
    void N18Click();
    void N19Click();
    void Timer1Timer();

    // The six edits, in the order the handlers enable and empty them.
    std::array<QLineEdit*, 6> HeaderEdits() const;
    // Shows the header held by StegoObj.
    void ShowStegoHeader();
    // Shows the stego file a hiding has just made, as StegoObj describes it: its password is
    // gone from there by now, so its length comes with it, and the level has the table's word for
    // a finished hiding ("Тяжело" at 'h').
    void PresentHiding(qsizetype passwordLength);

    // Opens a stego file as "&Открыть стегофайл" does once its dialog has named the file; a
    // picture without the marker is refused with the same beep and message.
    void OpenStego(const QString& path);
    // A file named on the command line: opened once the main window is first shown.
    void OpenWhenShown(const QString& path);
    // Shows the window where it stood when the program last ended, then opens the file named on
    // the command line, if any.
    void ShowAtStart();

    // The names of the table, or «неизвестен (код N)» for a code outside it.
    static QString CipherName(char code);
    static QString LevelName(char code);

    // The menu item of the protected extraction.
    static inline const QString ProtectedItemText = QStringLiteral("Извлечь защищённый файл…");
    // What the line under the header (lblProtected) says of a picture or sound without the
    // marker: its kind, and how to take a protected file out of it.
    static QString NoMarkerLine(carrier::Kind kind, const QString& fileName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenu();
    void buildHeaderEdits();
    void buildStatusBar();
    void showInPanel(std::size_t panel, const QString& text);
    void setAutoSize(bool on);
    void clearHeader();
    void showPictureWithoutMarker(carrier::Kind kind);
    static std::optional<carrier::Kind> containerKind(const std::string& path);
    void rememberStegoFile(const QString& path);
    void fillRecentMenu();

    QString pendingFile_;
};
