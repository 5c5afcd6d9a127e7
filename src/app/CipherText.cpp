/*
 * Supplies the windows with cipher names and descriptions. The names are fetched once, at program
 * start, and the same strings fill the lists and select the description, so an item's text is the
 * key between the two.
 */
#include "app/CipherText.h"

#include "app/DataFiles.h"
#include "app/Toolkit.h"
#include "stego/StegoRun.h"

#include <QComboBox>
#include <QPlainTextEdit>

namespace zefui {

namespace {
QString Name(int index)
{
    return QString::fromStdString(stego::CipherText(stego::CipherCode(index)));
}
const QString wave = Name(0);
const QString caesar = Name(1);
const QString vigenere = Name(2);
const QString none = Name(3);
}  // namespace

QStringList CipherNames()
{
    return {wave, caesar, vigenere, none};
}

void FillCipherList(QComboBox* list)
{
    list->clear();
    list->addItems(CipherNames());
    // Qt selects the first item when items are added to an empty list, hence the reset after
    // filling.
    list->setCurrentIndex(-1);
}

void LoadCipherDescription(QPlainTextEdit* memo, const QString& programFolder, const QString& name)
{
    // The text of item -1 is empty and matches no name, so a list without a choice leaves the memo
    // alone.
    QString text;
    if (name == wave)
        text = LoadText(DataPath(programFolder, data::WaveText()));
    else if (name == caesar)
        text = LoadText(DataPath(programFolder, data::CaesarText()));
    else if (name == vigenere)
        text = LoadText(DataPath(programFolder, data::VigenereText()));
    else if (name == none)
        text = QStringLiteral("Файл шифроваться не будет.");
    else
        return;
    memo->setPlainText(text);
}

}  // namespace zefui
