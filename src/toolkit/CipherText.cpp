#include "toolkit/CipherText.h"

#include "stego/StegoCodes.h"
#include "toolkit/DataFiles.h"
#include "toolkit/TextFiles.h"

#include <QComboBox>
#include <QPlainTextEdit>

namespace zefui {

QStringList CipherNames()
{
    QStringList names;
    for (int index = 0; index < stego::PlainCipherCount; ++index)
        names << QString::fromStdString(stego::CipherText(stego::CipherCode(index)));
    return names;
}

void FillCipherList(QComboBox* list)
{
    list->clear();
    list->addItems(CipherNames());
    // Adding items to an empty combo box selects the first one, so the choice is cleared
    // afterwards.
    list->setCurrentIndex(-1);
}

void LoadCipherDescription(QPlainTextEdit* memo, const QString& programFolder, int index,
                           const QString& noCipherLine)
{
    QString text;
    switch (stego::CipherCode(index)) {
    case 'w':
        text = LoadText(DataPath(programFolder, data::WaveText()));
        break;
    case 'c':
        text = LoadText(DataPath(programFolder, data::CaesarText()));
        break;
    case 'v':
        text = LoadText(DataPath(programFolder, data::VigenereText()));
        break;
    case 'n':
        text = noCipherLine;
        break;
    case stego::ProtectedCipher:
        LoadProtectedDescription(memo, programFolder);
        return;
    default:
        return;
    }
    memo->setPlainText(text);
}

void LoadProtectedDescription(QPlainTextEdit* memo, const QString& programFolder,
                              const QString& preface)
{
    const QString description = LoadText(DataPath(programFolder, data::ProtectedText()));
    // With an empty preface no blank line precedes the description.
    memo->setPlainText(preface.isEmpty() ? description
                                         : preface + QStringLiteral("\n\n") + description);
}

}  // namespace zefui
