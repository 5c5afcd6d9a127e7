// How long the text editor's memo takes to take a large text, and where the time goes: the memo
// is filled in several ways and each step is timed once. Run it offscreen:
//     QT_QPA_PLATFORM=offscreen zef-bench-editor-open [megabytes [words a line [way ...]]]
// Ways: plain (setPlainText as it stands), nowrap (without line wrapping), noundo (undo stack
// off), chunks (appended in pieces of 1 MB), document (filled apart, then given to the memo),
// editor (the editor window's own open), replace (the editor's replace of 100,000 occurrences
// in a text of 10 M characters, apart from the text of the other ways).

#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "tools/Make_file_un.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Lines of `wordsPerLine` Russian and Latin words, about `megabytes` MB as UTF-8.
QString sampleText(int megabytes, unsigned wordsPerLine)
{
    const QString words[] = {QStringLiteral("стеганография"), QStringLiteral("text"),
                             QStringLiteral("контейнер"),     QStringLiteral("и"),
                             QStringLiteral("picture"),       QStringLiteral("шифр")};
    QString text;
    const qsizetype bytes = qsizetype(megabytes) << 20;
    qsizetype size = 0;
    for (unsigned i = 0; size < bytes; ++i) {
        const QString& word = words[(i * 7 + i / 13) % 6];
        text += word;
        size += word.toUtf8().size() + 1;
        text += (i % wordsPerLine == wordsPerLine - 1) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

double seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Shows the memo and lets it paint and scroll to the end, as a user looking at the text would.
double showAndScroll(QPlainTextEdit& memo)
{
    QElapsedTimer timer;
    timer.start();
    memo.show();
    memo.grab();
    memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
    memo.grab();
    return seconds(timer);
}

void report(const char* way, double fill, double shown)
{
    std::printf("%-9s fill %7.2f s   show+scroll %7.2f s   total %7.2f s\n", way, fill, shown,
                fill + shown);
    std::fflush(stdout);
}

void timeMemo(const char* way, const QString& text,
              const std::function<void(QPlainTextEdit&, const QString&)>& fill, bool wrap = true)
{
    QPlainTextEdit memo;
    memo.resize(425, 233);
    memo.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    QElapsedTimer timer;
    timer.start();
    fill(memo, text);
    const double filled = seconds(timer);
    report(way, filled, showAndScroll(memo));
}

void timeEditor(const QString& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return;
    file.close();
    zefui::Dialogs::setTestMode(true);
    TfmMakeFile editor;
    editor.Create();
    editor.show();
    QElapsedTimer timer;
    timer.start();
    zefui::Dialogs::setNextFileName(path);
    editor.btnOpen->click();
    const double filled = seconds(timer);
    report("editor", filled, showAndScroll(*editor.mem));
}

void timeReplace()
{
    QString text;
    for (int i = 0; i < 100'000; ++i)
        text += QString(94, u'x') + QStringLiteral("needle\n");
    zefui::Dialogs::setTestMode(true);
    TfmMakeFile editor;
    editor.Create();
    editor.show();
    editor.mem->setPlainText(text);
    QElapsedTimer timer;
    timer.start();
    zefui::Dialogs::setNextReplace({{QStringLiteral("needle"), QStringLiteral("pin"), true}});
    editor.btnReplace->click();
    const double replaced = seconds(timer);
    timer.restart();
    editor.mem->grab();
    std::printf("replace   100,000 in %lld characters %7.2f s   paint %7.2f s\n",
                static_cast<long long>(text.size()), replaced, seconds(timer));
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 50;
    const int wordsPerLine = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    QStringList ways;
    for (int i = 3; i < argc; ++i)
        ways << QString::fromLocal8Bit(argv[i]);
    if (ways.isEmpty())
        ways = {QStringLiteral("plain"),  QStringLiteral("nowrap"),   QStringLiteral("noundo"),
                QStringLiteral("chunks"), QStringLiteral("document"), QStringLiteral("editor")};

    QElapsedTimer timer;
    timer.start();
    const QString text = sampleText(megabytes, static_cast<unsigned>(wordsPerLine));
    std::printf("%d MB of text: %lld characters, %lld lines (made in %.2f s)\n", megabytes,
                static_cast<long long>(text.size()), static_cast<long long>(text.count(u'\n')),
                seconds(timer));

    const auto plain = [](QPlainTextEdit& memo, const QString& t) { memo.setPlainText(t); };
    for (const QString& way : ways) {
        if (way == QLatin1String("plain")) {
            timeMemo("plain", text, plain);
        } else if (way == QLatin1String("nowrap")) {
            timeMemo("nowrap", text, plain, false);
        } else if (way == QLatin1String("noundo")) {
            timeMemo("noundo", text, [](QPlainTextEdit& memo, const QString& t) {
                memo.setUndoRedoEnabled(false);
                memo.setPlainText(t);
                memo.setUndoRedoEnabled(true);
            });
        } else if (way == QLatin1String("chunks")) {
            timeMemo("chunks", text, [](QPlainTextEdit& memo, const QString& t) {
                memo.setUndoRedoEnabled(false);
                QTextCursor cursor(memo.document());
                for (qsizetype at = 0; at < t.size(); at += 1 << 20)
                    cursor.insertText(t.mid(at, 1 << 20));
                memo.setUndoRedoEnabled(true);
            });
        } else if (way == QLatin1String("document")) {
            timeMemo("document", text, [](QPlainTextEdit& memo, const QString& t) {
                auto* document = new QTextDocument(&memo);
                document->setDocumentLayout(new QPlainTextDocumentLayout(document));
                document->setUndoRedoEnabled(false);
                document->setPlainText(t);
                document->setUndoRedoEnabled(true);
                memo.setDocument(document);
            });
        } else if (way == QLatin1String("editor")) {
            timeEditor(text);
        } else if (way == QLatin1String("replace")) {
            timeReplace();
        }
    }
    return 0;
}
