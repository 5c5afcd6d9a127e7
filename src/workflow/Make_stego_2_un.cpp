#include "workflow/Make_stego_2_un.h"

#include "app/Windows.h"

TfmStego::TfmStego() : TForm(QStringLiteral("Стего-кодирование"))
{
    setMinimumSize(320, 160);
}

void TfmStego::FormClose(CloseAction&)
{
    EnableMainWindow();
}
