#include "workflow/Open_stego_un.h"

#include "app/Windows.h"

#include <QLineEdit>
#include <QVBoxLayout>

TfmOpenStego::TfmOpenStego() : TForm(QStringLiteral("Извлечение  файла"))
{
    setMinimumSize(320, 160);
    edtStego = zefui::Named(new QLineEdit, "edtStego", QStringLiteral("Стегофайл"));
    edtStego->setReadOnly(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edtStego);
    layout->addStretch();
}

void TfmOpenStego::FormClose(CloseAction&)
{
    EnableMainWindow();
}
