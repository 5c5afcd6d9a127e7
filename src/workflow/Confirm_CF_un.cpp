#include "workflow/Confirm_CF_un.h"

#include "app/Windows.h"

TfmConfirm_CF::TfmConfirm_CF() : TForm(QStringLiteral("Подтверждаете информацию ?"))
{
    setMinimumSize(320, 160);
}

void TfmConfirm_CF::FormClose(CloseAction&)
{
    EnableMainWindow();
}
