#include "shell/Pic_Show_un.h"

#include "core/Errors.h"
#include "toolkit/ElidedLabel.h"
#include "toolkit/Pictures.h"
#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

#include <QFrame>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using zefui::Named;
using zefui::On;

TImage::TImage(QWidget* parent) : QLabel(parent)
{
    // The picture follows the control's size, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
}

void TImage::LoadFromFile(const QString& path)
{
    // A sound container has no picture: what it holds is told instead.
    if (const QString sound = zefui::SoundSummary(path); !sound.isEmpty()) {
        picture_ = QPixmap();
        setText(sound);
        update();
        return;
    }
    // The picture is never drawn larger than the screen, so it is read no larger either: a huge
    // picture then loads quickly and in little memory.
    const QScreen* screen = this->screen();
    const QSize bound =
        screen != nullptr ? screen->size() * screen->devicePixelRatio() : QSize(1920, 1080);
    QString reason;
    QImage image = zefui::ReadPicture(path, bound, &reason);
    if (image.isNull())
        throw zef::Error((QStringLiteral("Файл «") + path +
                          QStringLiteral("» не удаётся показать как картинку: ") + reason +
                          QLatin1Char('.'))
                             .toStdString());
    picture_ = QPixmap::fromImage(std::move(image));
    clear();
    update();
}

void TImage::paintEvent(QPaintEvent* event)
{
    if (picture_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSize fitted = picture_.size();
    fitted.scale(contentsRect().size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), fitted);
    target.moveCenter(contentsRect().center());
    painter.drawPixmap(target, picture_);
}

TfmShow::TfmShow() : TForm(QStringLiteral("Просмотр картинки"))
{
    Panel1 = Named(new QFrame, "Panel1", QStringLiteral("Картинка"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // A long path must not stretch the window: it is shortened in the middle, so that the file
    // name stays in sight, and the whole of it is in the tool tip.
    lblAtten = Named(new ElidedLabel, "lblAtten", QStringLiteral("Имя файла картинки"));
    lblAtten->setAlignment(Qt::AlignCenter);
    img = Named(new TImage, "img", QStringLiteral("Картинка"));
    img->setMinimumSize(209, 185);
    auto* panel = new QVBoxLayout(Panel1);
    panel->addWidget(lblAtten);
    panel->addWidget(img, 1);

    GroupBox1 = zefui::OkButtonRow("GroupBox1", btnOk, "btnOk", QStringLiteral("&Хорошо "));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1, 1);
    layout->addWidget(GroupBox1);
    resize(360, 330);

    SetDefaultButton(btnOk);
    SetEscapeCloses(true);

    On(btnOk, &QPushButton::clicked, this, &TfmShow::btnOkClick);
}

void TfmShow::FormActivate()
{
    btnOk->setFocus();
}

void TfmShow::FormClose(CloseAction&)
{
    EnableMainWindow(false);
}

void TfmShow::btnOkClick()
{
    Close();
}

void ShowPicture(const QString& path)
{
    fmShow->Show();
    QString caption = QStringLiteral("Файл не найден");
    if (zefui::FileExists(path)) {
        fmShow->img->LoadFromFile(path);
        caption = path;
    }
    fmShow->lblAtten->setText(caption);
    fmShow->lblAtten->setToolTip(caption);
}
