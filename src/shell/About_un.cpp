#include "shell/About_un.h"

#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using zefui::Named;
using zefui::On;

// The icon lives in a static library, whose resources are linked in only when named. The macro
// must stand outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(zef);
}

namespace zefui {
QIcon ProgramIcon()
{
    static const bool ready = (initResources(), true);
    (void)ready;
    return QIcon::fromTheme(QStringLiteral("zef"), QIcon(QStringLiteral(":/zef.svg")));
}
}  // namespace zefui

TAboutBox::TAboutBox() : TForm(QStringLiteral("ЗЭФ"))
{
    setWindowFlags(Qt::Dialog);

    Panel1 = Named(new QFrame, "Panel1", QStringLiteral("О программе"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ProgramIcon = Named(new QLabel, "ProgramIcon", QStringLiteral("Значок программы"));
    ProgramIcon->setFixedSize(33, 33);
    lblProductName = Named(new QLabel(QStringLiteral("Имя продукта:")), "lblProductName",
                           QStringLiteral("Имя продукта:"));
    lblVersion =
        Named(new QLabel(QStringLiteral("Версия:")), "lblVersion", QStringLiteral("Версия:"));
    // A value is announced with its caption, as a sighted user reads the two off the box.
    const auto value = [](const char* name, QLabel* caption, const QString& text) {
        return Named(new QLabel(text), name, caption->text() + QLatin1Char(' ') + text.trimmed());
    };
    ProductName = value("ProductName", lblProductName, QStringLiteral("ЗЭФ "));
    Version = value("Version", lblVersion, QStringLiteral("1.0 "));
    auto* panel = new QGridLayout(Panel1);
    panel->addWidget(ProgramIcon, 0, 0, 2, 1, Qt::AlignTop);
    panel->addWidget(lblProductName, 0, 1);
    panel->addWidget(ProductName, 0, 2);
    panel->addWidget(lblVersion, 1, 1);
    panel->addWidget(Version, 1, 2);
    panel->setColumnMinimumWidth(2, 80);

    GroupBox1 = zefui::OkButtonRow("GroupBox1", OkButton, "OkButton", QStringLiteral("&Хорошо "));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Panel1);
    layout->addWidget(GroupBox1);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SetDefaultButton(OkButton);
    SetEscapeCloses(true);

    On(OkButton, &QPushButton::clicked, this, &TAboutBox::OkButtonClick);
}

void TAboutBox::FormCreate()
{
    // Run from the build tree, the theme has no icon for the program; the built-in copy then
    // serves every window.
    if (QApplication::windowIcon().isNull())
        QApplication::setWindowIcon(zefui::ProgramIcon());
    ProgramIcon->setPixmap(zefui::ProgramIcon().pixmap(33, 33));

    adjustSize();
    if (const QScreen* screen = QApplication::primaryScreen()) {
        QRect frame = rect();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TAboutBox::FormActivate()
{
    OkButton->setFocus();
}

void TAboutBox::FormClose(CloseAction&)
{
    EnableMainWindow(true);
}

void TAboutBox::OkButtonClick()
{
    Close();
}
