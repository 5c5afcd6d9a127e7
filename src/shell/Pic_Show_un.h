#pragma once

#include "toolkit/Forms.h"

#include <QLabel>
#include <QPixmap>

class QFrame;
class QGroupBox;
class QPushButton;

// A picture scaled up or down to fit the control, its proportions kept, centred.
class TImage : public QLabel {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    const QPixmap& Picture() const { return picture_; }
    // Reads the picture from a file, or for a sound shows what it holds as text; a file that is
    // neither throws zef::Error and the previous picture stays.
    void LoadFromFile(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

// The picture viewer: the previews of a container and of a stego file.
class TfmShow : public zefui::TForm {
    Q_OBJECT
public:
    TfmShow();

    QFrame* Panel1;
    QLabel* lblAtten;  // the path of the picture shown, or "Файл не найден"
    TImage* img;
    QGroupBox* GroupBox1;
    QPushButton* btnOk;

    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void btnOkClick();
};

// Shows the picture at `path` in the picture viewer. With no file there, the caption says so and
// the previous picture stays.
void ShowPicture(const QString& path);
