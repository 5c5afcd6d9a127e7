#include "tools/Code_File_un.h"

#include "app/CipherText.h"
#include "app/PasswordEdit.h"
#include "app/Windows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using zefui::Named;

TfmCodeFile::TfmCodeFile() : TForm(QStringLiteral("Кодирование"))
{
    btnOpen =
        Named(new QPushButton(QStringLiteral("&Открыть")), "btnOpen", QStringLiteral("Открыть"));
    cmbxCode = Named(new QComboBox, "cmbxCode", QStringLiteral("Алгоритм"));
    zefui::FillCipherList(cmbxCode);
    lbledtPass = Named(new QLineEdit, "lbledtPass", QStringLiteral("Пароль"));
    zefui::MaskPassword(lbledtPass);
    memAlg = Named(new QPlainTextEdit, "memAlg", QStringLiteral("Описание алгоритма"));
    memAlg->setReadOnly(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(btnOpen);
    layout->addWidget(cmbxCode);
    layout->addWidget(lbledtPass);
    layout->addWidget(memAlg, 1);
}

void TfmCodeFile::FormClose(CloseAction&)
{
    EnableMainWindow();
}
