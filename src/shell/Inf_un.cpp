#include "shell/Inf_un.h"

#include "shell/Opt_un.h"
#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using zefui::Named;
using zefui::On;

TfmInf::TfmInf() : TForm(QStringLiteral("Информация"))
{
    memInf = Named(new QPlainTextEdit, "memInf", QStringLiteral("Текст справки"));
    memInf->setMinimumSize(217, 217);
    memInf->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll-bar grey sets the help apart from the edits of the windows it explains.
    zefui::ScrollBarColour(memInf);

    GroupBox1 = zefui::OkButtonRow("GroupBox1", btnOk, "btnOk", QStringLiteral("&Хорошо"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memInf, 1);
    layout->addWidget(GroupBox1);
    // The help texts are written in lines of about seventy characters.
    resize(memInf->fontMetrics().horizontalAdvance(QString(72, u'о')) + 60, 480);

    // The help may be marked up, but Tab leaves it as in any window that only shows a text.
    memInf->setTabChangesFocus(true);
    SetDefaultButton(btnOk);
    SetEscapeCloses(true);

    On(btnOk, &QPushButton::clicked, this, &TfmInf::btnOkClick);
}

void TfmInf::FormActivate()
{
    btnOk->setFocus();
}

void TfmInf::FormClose(CloseAction&)
{
    EnableMainWindow(false);
}

void TfmInf::btnOkClick()
{
    Close();
}

void ShowHelp(const zefui::DataName& name)
{
    const QString text = zefui::LoadText(zefui::DataPath(fmOpt->edtPath->text(), name));
    fmInf->memInf->setPlainText(text);
    fmInf->Show();
}
