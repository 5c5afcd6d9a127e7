#include "workflow/Make_stego_1_un.h"

#include "app/Windows.h"

TfmMakeStego::TfmMakeStego() : TForm(QStringLiteral("Выбор файла и контейнера"))
{
    setMinimumSize(320, 160);
}

void TfmMakeStego::FormClose(CloseAction&)
{
    EnableMainWindow();
}
