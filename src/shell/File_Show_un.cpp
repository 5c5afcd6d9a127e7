#include "shell/File_Show_un.h"

#include "toolkit/TextFiles.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using zefui::Named;
using zefui::On;
using zefui::PlainCaption;

TfmShowFile::TfmShowFile() : TForm(QStringLiteral("Просмотр файла"))
{
    Bevel1 = Named(new QFrame, "Bevel1", QStringLiteral("Рамка"));
    Bevel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel1->setLineWidth(2);

    Memo1 = Named(new QPlainTextEdit, "Memo1", QStringLiteral("Содержимое файла"));
    Memo1->setReadOnly(true);
    Memo1->setMinimumSize(593, 249);
    // Plain texts are often laid out in columns; a fixed-pitch font keeps them aligned, and long
    // lines scroll sideways instead of breaking.
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The display's grey from the user's palette, not a fixed light grey: with a dark palette a
    // fixed background would carry the palette's light text.
    zefui::ScrollBarColour(Memo1);
    auto* framed = new QVBoxLayout(Bevel1);
    framed->addWidget(Memo1);

    btnOk = Named(new QPushButton(QStringLiteral("&Хорошо")), "btnOk",
                  PlainCaption(QStringLiteral("&Хорошо")));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Bevel1, 1);
    layout->addLayout(buttons);

    SetDefaultButton(btnOk);
    SetEscapeCloses(true);

    On(btnOk, &QPushButton::clicked, this, &TfmShowFile::btnOkClick);
}

void TfmShowFile::FormActivate()
{
    btnOk->setFocus();
}

void TfmShowFile::FormClose(CloseAction&)
{
    EnableMainWindow(false);
}

void TfmShowFile::btnOkClick()
{
    Close();
}

void ShowTextFile(const QString& path)
{
    fmShowFile->Show();
    if (zefui::FileExists(path))
        fmShowFile->Memo1->setPlainText(zefui::LoadText(path));
    else
        fmShowFile->Memo1->setPlainText(QStringLiteral("Файл не найден"));
}
