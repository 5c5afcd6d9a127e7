#include "workflow/Password_un.h"

#include "app/Windows.h"

TfmCode::TfmCode() : TForm(QStringLiteral("Шифрование"))
{
    setMinimumSize(320, 160);
}

void TfmCode::FormClose(CloseAction&)
{
    EnableMainWindow();
}
