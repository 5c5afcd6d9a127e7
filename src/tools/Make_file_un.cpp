#include "tools/Make_file_un.h"

#include "core/Errors.h"
#include "core/Text.h"
#include "shell/Opt_un.h"
#include "toolkit/Widgets.h"
#include "toolkit/Windows.h"
#include "tools/TextSearch.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <string_view>

using zefui::Captioned;
using zefui::CodePage;
using zefui::Dialogs;
using zefui::LineEnds;
using zefui::Named;
using zefui::On;

namespace {

const QString newFile = QStringLiteral("Новый.txt");
const QString filter = QStringLiteral("Текстовые файлы *.txt|*.txt|Все файлы *.*|*.*");

// The font of the window as it was designed, for the memo and the font dialog.
QFont designFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

QString fileNamePart(const QString& path)
{
    return QFileInfo(path).fileName();
}

// A text file as the editor opens it: UTF-8 when its bytes are valid UTF-8, otherwise
// Windows-1251, and the line ends it has, so that saving it again writes the same bytes.
struct TextFile {
    QString text;  // lines broken by "\n"
    CodePage codePage;
    LineEnds lineEnds;
    bool byteOrderMark;  // the UTF-8 file began with one
};

const QChar byteOrderMark(0xFEFF);

TextFile readTextFile(const QString& path)
{
    const QByteArray bytes = zefui::LoadBytes(path);
    const std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
    TextFile result;
    if (zef::isValidUtf8(view)) {
        result.text = QString::fromUtf8(bytes);
        result.codePage = CodePage::Utf8;
        result.byteOrderMark = bytes.startsWith("\xEF\xBB\xBF");
        if (result.text.startsWith(byteOrderMark))
            result.text.remove(0, 1);
    } else {
        result.text = QString::fromStdString(zef::fromCp1251(view));
        result.codePage = CodePage::Windows1251;
        result.byteOrderMark = false;
    }
    result.lineEnds =
        bytes.contains('\n') && !bytes.contains("\r\n") ? LineEnds::Lf : LineEnds::CrLf;
    result.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// A found string stays highlighted as brightly while the find box has the focus.
void keepSelectionVisible(QPlainTextEdit* memo)
{
    QPalette colours = memo->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    memo->setPalette(colours);
}

// `text` broken into the lines that `font` on `device` fits into `width` (a line wider than the
// page), at word boundaries where there are some; an empty text is one empty line.
QStringList brokenLines(const QString& text, const QFont& font, QPaintDevice* device, qreal width)
{
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The lines of `block` as `memo` shows them: a paragraph that the memo wraps gives several.
QStringList shownLines(QPlainTextEdit* memo, QTextBlock block)
{
    QTextLayout* layout = block.layout();
    const bool laidOut = layout->lineCount() > 0;
    // Lays the block out as the memo does, when the memo has not yet needed it.
    memo->document()->documentLayout()->blockBoundingRect(block);
    QStringList lines;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        lines << block.text().mid(line.textStart(), line.textLength());
    }
    // A long text is printed without keeping every paragraph's layout in memory.
    if (!laidOut)
        block.clearLayout();
    if (lines.isEmpty())
        lines << QString();
    return lines;
}

// The memo's font with its size in points, so that it prints as large as it shows.
QFont fontInPoints(const QPlainTextEdit* memo)
{
    QFont font = memo->font();
    if (font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize() * 72.0 / memo->logicalDpiY());
    return font;
}

zef::FileError printError(const QPrinter& printer)
{
    const QString where =
        printer.outputFileName().isEmpty()
            ? QStringLiteral("принтер «") + printer.printerName() + QStringLiteral("» недоступен.")
            : QStringLiteral("файл «") + printer.outputFileName() +
                  QStringLiteral("» не удаётся записать.");
    return zef::FileError((QStringLiteral("Печать не удалась: ") + where).toStdString());
}

// The number of characters at the start, and then at the end, that `a` and `b` share.
std::pair<qsizetype, qsizetype> sharedEnds(QStringView a, QStringView b)
{
    const qsizetype shorter = std::min(a.size(), b.size());
    const qsizetype head =
        std::mismatch(a.begin(), a.begin() + shorter, b.begin()).first - a.begin();
    const qsizetype tail =
        std::mismatch(a.rbegin(), a.rbegin() + (shorter - head), b.rbegin()).first - a.rbegin();
    return {head, tail};
}

// Qt lays a paragraph out as a whole, in a time that grows with its length: one line of tens of
// millions of characters would stop the memo for half a minute when it is shown and again at
// every edit. A text with a line longer than this is shown with such lines in pieces, one under
// the other, and only for reading, so that no edit can split the pieces from their line.
constexpr qsizetype longLine = 10'000;
// The user state of a block that goes on with the line of the block above it.
constexpr int continuesLine = 1;

bool hasLongLine(QStringView text)
{
    qsizetype lineStart = 0;
    for (qsizetype end = text.indexOf(u'\n'); lineStart < text.size();
         end = text.indexOf(u'\n', lineStart)) {
        if ((end < 0 ? text.size() : end) - lineStart > longLine)
            return true;
        if (end < 0)
            break;
        lineStart = end + 1;
    }
    return false;
}

// Where a piece of a long line starting at `start` ends: after a space near the end of its room
// where there is one, so that words stay whole, and never inside a surrogate pair.
qsizetype pieceEnd(QStringView line, qsizetype start)
{
    qsizetype end = std::min(line.size(), start + longLine);
    if (end == line.size())
        return end;
    const qsizetype near = end - longLine / 10;
    if (const qsizetype space = line.mid(near, end - near).lastIndexOf(u' '); space >= 0)
        return near + space + 1;
    if (line[end - 1].isHighSurrogate())
        --end;
    return end;
}

// The text with its long lines broken into pieces, and the numbers of the blocks that go on with
// the line above them.
std::pair<QString, QList<int>> inPieces(QStringView text)
{
    QString pieces;
    pieces.reserve(text.size() + text.size() / longLine + 1);
    QList<int> continuing;
    int block = 0;
    for (const QStringView line : text.tokenize(u'\n')) {
        if (block > 0 || !pieces.isEmpty())
            pieces += u'\n';
        for (qsizetype start = 0;;) {
            const qsizetype end = pieceEnd(line, start);
            pieces += line.mid(start, end - start);
            if (end == line.size())
                break;
            pieces += u'\n';
            continuing << ++block;
            start = end;
        }
        ++block;
    }
    return {pieces, continuing};
}

}  // namespace

TfmMakeFile::TfmMakeFile() : TForm(QStringLiteral("Создание файла"))
{
    buildMemo();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mem, 1);
    layout->addLayout(buildButtons());

    dlgFind = new zefui::TFindDialog(zefui::TFindDialog::Mode::Find, this);
    dlgReplace = new zefui::TFindDialog(zefui::TFindDialog::Mode::Replace, this);
    dlgFont.Font = designFont();
    dlgColor.Color = mem->palette().color(QPalette::Base);
    connectHandlers();
}

void TfmMakeFile::buildMemo()
{
    mem = Named(new QPlainTextEdit, "mem", QStringLiteral("Текст"));
    mem->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mem->setFont(designFont());
    mem->setMinimumSize(425, 233);
    mem->installEventFilter(this);
}

// The memo keeps Tab for the text; Ctrl+Tab and Ctrl+Shift+Tab move on from it, as in other
// editors, so that the keyboard still reaches the buttons.
bool TfmMakeFile::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mem && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers().testFlag(Qt::ControlModifier) &&
            (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab);
            return true;
        }
    }
    return TForm::eventFilter(watched, event);
}

// Twelve buttons in three rows of four, the third row with an empty place before "Выход".
QGridLayout* TfmMakeFile::buildButtons()
{
    const auto button = [](const char* name, const QString& caption) {
        return Captioned<QPushButton>(name, caption);
    };
    btnNew = button("btnNew", QStringLiteral("&Новый"));
    btnOpen = button("btnOpen", QStringLiteral("&Открыть"));
    btnFont = button("btnFont", QStringLiteral("&Шрифт "));
    btnColor = button("btnColor", QStringLiteral("&Цвет"));
    btnPrint = button("btnPrint", QStringLiteral("&Печать"));
    btnPrinterSetup = button("btnPrinterSetup", QStringLiteral("П&ринтер"));
    btnFind = button("btnFind", QStringLiteral("Н&айти"));
    btnReplace = button("btnReplace", QStringLiteral("&Заменить"));
    btnSaveAs = button("btnSaveAs", QStringLiteral("Сохранить &как"));
    btnSave = button("btnSave", QStringLiteral("&Сохранить "));
    btnClose = button("btnClose", QStringLiteral("&Выход"));

    auto* buttons = new QGridLayout;
    QPushButton* const rows[3][4] = {{btnNew, btnOpen, btnFont, btnColor},
                                     {btnPrint, btnPrinterSetup, btnFind, btnReplace},
                                     {btnSaveAs, btnSave, nullptr, btnClose}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            if (rows[row][column] != nullptr)
                buttons->addWidget(rows[row][column], row, column);
    return buttons;
}

void TfmMakeFile::connectHandlers()
{
    On(btnNew, &QPushButton::clicked, this, &TfmMakeFile::btnNewClick);
    On(btnOpen, &QPushButton::clicked, this, &TfmMakeFile::btnOpenClick);
    On(btnFont, &QPushButton::clicked, this, &TfmMakeFile::btnFontClick);
    On(btnColor, &QPushButton::clicked, this, &TfmMakeFile::btnColorClick);
    On(btnPrint, &QPushButton::clicked, this, &TfmMakeFile::btnPrintClick);
    On(btnPrinterSetup, &QPushButton::clicked, this, &TfmMakeFile::btnPrinterSetupClick);
    On(btnFind, &QPushButton::clicked, this, &TfmMakeFile::btnFindClick);
    On(btnReplace, &QPushButton::clicked, this, &TfmMakeFile::btnReplaceClick);
    On(btnSaveAs, &QPushButton::clicked, this, &TfmMakeFile::btnSaveAsClick);
    On(btnSave, &QPushButton::clicked, this, &TfmMakeFile::btnSaveClick);
    On(btnClose, &QPushButton::clicked, this, &TfmMakeFile::btnCloseClick);
    On(dlgFind, &zefui::TFindDialog::Find, this, &TfmMakeFile::dlgFindFind);
    On(dlgReplace, &zefui::TFindDialog::Find, this, &TfmMakeFile::dlgReplaceFind);
    On(dlgReplace, &zefui::TFindDialog::Replace, this, &TfmMakeFile::dlgReplaceReplace);
}

void TfmMakeFile::FormCreate()
{
    newText();
    keepSelectionVisible(mem);
    dlgOpen.Filter = filter;
    dlgOpen.Title = QStringLiteral("Открыть");
    dlgSave.Filter = filter;
    dlgSave.DefaultExt = QStringLiteral("txt");
    dlgSave.OverwritePrompt = true;
}

void TfmMakeFile::showEvent(QShowEvent* event)
{
    // Each showing starts a new text: an empty text under the last file's name could be saved
    // over that file.
    if (!event->spontaneous())
        zefui::Guard([this] { newText(); });
    TForm::showEvent(event);
}

void TfmMakeFile::FormActivate()
{
    dlgOpen.InitialDir = fmOpt->edtDir->text();
    dlgSave.InitialDir = fmOpt->edtDir->text();
}

void TfmMakeFile::FormClose(CloseAction& action)
{
    if (!mayLeaveText())
        action = CloseAction::Keep;
    // A kept text keeps the main window disabled: its "&Выход" ends the program without asking
    // and would drop the text the user has just chosen to keep.
    if (action == CloseAction::Keep)
        return;
    // The find and replace boxes work on this text only: they go with the editor.
    dlgFind->close();
    dlgReplace->close();
    EnableMainWindow();
}

QString TfmMakeFile::Text() const
{
    if (!inPieces_) {
        QString text = mem->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return text;
    }
    QString text;
    for (QTextBlock block = mem->document()->begin(); block.isValid(); block = block.next()) {
        if (block != mem->document()->begin() && block.userState() != continuesLine)
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text;
}

void TfmMakeFile::showText(const QString& text)
{
    inPieces_ = hasLongLine(text);
    mem->setReadOnly(inPieces_);
    if (!inPieces_) {
        mem->setPlainText(text);
        return;
    }
    const auto [pieces, continuing] = inPieces(text);
    mem->setPlainText(pieces);
    for (const int number : continuing)
        mem->document()->findBlockByNumber(number).setUserState(continuesLine);
}

// Positions in Text() and in the memo differ by the breaks between the pieces of long lines,
// which Text() does not have.
int TfmMakeFile::memoPosition(qsizetype textPosition) const
{
    if (!inPieces_)
        return static_cast<int>(textPosition);
    qsizetype breaks = 0;
    for (QTextBlock block = mem->document()->begin(); block.isValid(); block = block.next()) {
        if (block.userState() == continuesLine)
            ++breaks;
        const qsizetype end = block.position() + block.length() - 1 - breaks;
        if (textPosition <= end)
            return static_cast<int>(textPosition + breaks);
    }
    return mem->document()->characterCount() - 1;
}

qsizetype TfmMakeFile::textPosition(int memoPosition) const
{
    if (!inPieces_)
        return memoPosition;
    qsizetype breaks = 0;
    for (QTextBlock block = mem->document()->begin();
         block.isValid() && block.position() <= memoPosition; block = block.next())
        if (block.userState() == continuesLine)
            ++breaks;
    return memoPosition - breaks;
}

void TfmMakeFile::newText()
{
    inPieces_ = false;
    mem->setReadOnly(false);
    mem->clear();
    mem->document()->setModified(false);
    codePage_ = CodePage::Utf8;
    lineEnds_ = LineEnds::CrLf;
    byteOrderMark_ = false;
    setCurrentFile(newFile);
}

void TfmMakeFile::setCurrentFile(const QString& path)
{
    CurrentFile = path;
    setWindowTitle(QStringLiteral("Текстовый редактор - ") + shortName());
}

QString TfmMakeFile::shortName() const
{
    return fileNamePart(CurrentFile);
}

// A changed text is saved, dropped or kept open as the user answers; Enter saves, so that no
// single key throws the text away.
bool TfmMakeFile::mayLeaveText()
{
    if (!mem->document()->isModified())
        return true;
    switch (Dialogs::saveQuestion(QStringLiteral("Файл ") + shortName() +
                                  QStringLiteral(" изменен!\nСохранить изменения?"))) {
    case QMessageBox::Save:
        btnSaveClick();
        // A save dialog closed without a name saved nothing: the text stays.
        return !mem->document()->isModified();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void TfmMakeFile::btnNewClick()
{
    if (mayLeaveText())
        newText();
}

void TfmMakeFile::btnOpenClick()
{
    if (!mayLeaveText() || !dlgOpen.Execute())
        return;
    // Read first: a file that cannot be read leaves the text and its name as they were.
    const TextFile file = readTextFile(dlgOpen.FileName);
    showText(file.text);
    mem->document()->setModified(false);
    codePage_ = file.codePage;
    lineEnds_ = file.lineEnds;
    byteOrderMark_ = file.byteOrderMark;
    setCurrentFile(dlgOpen.FileName);
    if (inPieces_)
        zefui::ShowMessage(
            QStringLiteral("В файле ") + shortName() +
            QStringLiteral(" есть строки длиннее 10 000 знаков. Он открыт только для чтения: "
                           "такие строки показаны частями, одна под другой, а сохраняется файл "
                           "таким, как был."));
}

void TfmMakeFile::saveTo(const QString& path)
{
    const QString text = Text();
    if (codePage_ == CodePage::Windows1251 && !zef::toCp1251(text.toStdString())) {
        if (Dialogs::question(QStringLiteral("В тексте есть символы, которых нет в кодировке "
                                             "Windows-1251 файла ") +
                              fileNamePart(path) +
                              QStringLiteral(".\nСохранить файл в кодировке UTF-8?")) !=
            QMessageBox::Yes)
            return;
        codePage_ = CodePage::Utf8;
    }
    zefui::SaveText(path,
                    byteOrderMark_ && codePage_ == CodePage::Utf8 ? byteOrderMark + text : text,
                    codePage_, lineEnds_);
    setCurrentFile(path);
    mem->document()->setModified(false);
}

void TfmMakeFile::btnSaveClick()
{
    // A text without a file of its own is saved where the user chooses, never into whatever
    // folder the program happens to run in.
    if (QFileInfo(CurrentFile).isRelative())
        btnSaveAsClick();
    else
        saveTo(CurrentFile);
}

void TfmMakeFile::btnSaveAsClick()
{
    if (dlgSave.Execute())
        saveTo(dlgSave.FileName);
}

void TfmMakeFile::btnFontClick()
{
    if (dlgFont.Execute())
        mem->setFont(dlgFont.Font);
}

void TfmMakeFile::btnColorClick()
{
    if (!dlgColor.Execute())
        return;
    QPalette colours = mem->palette();
    colours.setColor(QPalette::Base, dlgColor.Color);
    // The text stays readable on any background the user picks.
    const QColor text = zefui::ContrastingText(dlgColor.Color);
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        colours.setColor(group, QPalette::Text, text);
    mem->setPalette(colours);
}

void TfmMakeFile::btnPrintClick()
{
    if (Dialogs::print(zefui::Printer()))
        printText(zefui::Printer());
}

void TfmMakeFile::btnPrinterSetupClick()
{
    Dialogs::printerSetup(zefui::Printer());
}

// Every line as the memo shows it, wrapped lines as several, in the memo's font; a line wider
// than the page is broken again, and a full page is followed by a new one.
void TfmMakeFile::printText(QPrinter& printer)
{
    const QFont printFont(fontInPoints(mem), &printer);
    QPainter painter;
    if (!painter.begin(&printer))
        throw printError(printer);
    painter.setFont(printFont);
    const QFontMetricsF metrics(printFont, &printer);
    qreal y = 0;
    for (QTextBlock block = mem->document()->begin(); block.isValid(); block = block.next()) {
        for (const QString& shown : shownLines(mem, block)) {
            for (const QString& line : brokenLines(shown, printFont, &printer, printer.width())) {
                if (y > 0 && y + metrics.height() > printer.height()) {
                    if (!printer.newPage())
                        throw printError(printer);
                    y = 0;
                }
                painter.drawText(QPointF(0, y + metrics.ascent()), line);
                y += metrics.lineSpacing();
            }
        }
    }
    if (!painter.end())
        throw printError(printer);
}

void TfmMakeFile::btnFindClick()
{
    dlgFind->Execute();
}

void TfmMakeFile::btnReplaceClick()
{
    dlgReplace->Execute();
}

// Finds the next occurrence after the selection (or the cursor); past the last one the search
// goes on from the top of the text, and says so.
void TfmMakeFile::find(const QString& text)
{
    const QString all = Text();
    const qsizetype from = textPosition(mem->textCursor().selectionEnd());
    qsizetype at = tools::FindFirst(QStringView(all).mid(from), text);
    if (at >= 0)
        at += from;
    else
        at = tools::FindFirst(all, text);
    if (at < 0) {
        Dialogs::question(QStringLiteral("Строка ") + text + QStringLiteral(" не найдена!"),
                          QMessageBox::Yes, QMessageBox::Yes);
        return;
    }
    if (at < from)
        zefui::ShowMessage(QStringLiteral("Достигнут конец текста: поиск строки ") + text +
                           QStringLiteral(" продолжен с начала."));
    QTextCursor cursor(mem->document());
    cursor.setPosition(memoPosition(at));
    cursor.setPosition(memoPosition(at + text.size()), QTextCursor::KeepAnchor);
    mem->setTextCursor(cursor);
    mem->ensureCursorVisible();
}

void TfmMakeFile::dlgFindFind()
{
    find(dlgFind->FindText());
}

// The replace box's own find button searches as the find box does.
void TfmMakeFile::dlgReplaceFind()
{
    find(dlgReplace->FindText());
}

void TfmMakeFile::dlgReplaceReplace()
{
    if (mem->isReadOnly()) {
        zefui::ShowMessage(
            QStringLiteral("Текст открыт только для чтения: заменять в нём нельзя."));
        return;
    }
    const QString text = Text();
    const QString findText = dlgReplace->FindText();
    const auto result = tools::ReplaceAll(text, findText, dlgReplace->ReplaceText(),
                                          tools::ReplaceLimit(text.size()));
    if (!result) {
        zefui::ShowMessage(QStringLiteral("Замена остановлена: замены «") + findText +
                           QStringLiteral("» растят текст сверх меры или порождают всё новые "
                                          "вхождения без конца. Текст оставлен как был."));
        return;
    }
    if (*result == text)
        return;
    // Only the part between what the two texts share changes, as one edit: the modified flag is
    // set, and one undo takes the whole replace back.
    const auto [head, tail] = sharedEnds(text, *result);
    QTextCursor cursor(mem->document());
    cursor.setPosition(static_cast<int>(head));
    cursor.setPosition(static_cast<int>(text.size() - tail), QTextCursor::KeepAnchor);
    cursor.insertText(result->mid(head, result->size() - head - tail));
    mem->setTextCursor(cursor);
}

void TfmMakeFile::btnCloseClick()
{
    Close();
}
