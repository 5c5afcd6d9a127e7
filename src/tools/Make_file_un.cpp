#include "tools/Make_file_un.h"

#include "app/Windows.h"

TfmMakeFile::TfmMakeFile() : TForm(QStringLiteral("Создание файла"))
{
    setMinimumSize(320, 160);
}

void TfmMakeFile::FormClose(CloseAction&)
{
    EnableMainWindow();
}
