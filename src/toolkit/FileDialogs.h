#pragma once

// The file, font and colour dialogs as the windows hold them. They are shown through the dialog
// seam (Dialogs.h); a window that only keeps such a dialog needs no more than this header.

#include <QColor>
#include <QFont>
#include <QString>

namespace zefui {

// Converts a filter written as "description|pattern|description|pattern" into Qt's
// "description (pattern);;..." form; "*.*" becomes "*", as every file is meant.
QString QtFilter(const QString& pipeFilter);

// The filter of every open dialog that picks a container or a stego file: each kind the program
// hides in, in the pipe form TOpenDialog takes.
QString ContainerFilter();

// The standard file dialogs as objects that keep their settings between uses, as the windows
// expect of them: a start folder set on activation, a filter set once. Each starts in the folder
// the program's dialogs used last in this run, and in InitialDir until one has been used
// (Settings.h, DialogFolder).
struct TOpenDialog {
    QString Title;
    QString InitialDir;
    QString Filter;  // "description|pattern|..."
    bool PicturePreview = false;
    // Whether the folder of the chosen file is remembered for the next runs too. A dialog that
    // may name a picture holding a protected file leaves no trace of it on the disk.
    bool RememberFolder = true;
    QString FileName;  // the chosen file after Execute() returned true
    bool Execute();
};

struct TSaveDialog {
    QString Title;
    QString InitialDir;
    QString Filter;
    QString DefaultExt;  // added to a name typed without an extension
    bool OverwritePrompt = false;
    bool RememberFolder = true;
    QString FileName;
    bool Execute();
};

struct TFontDialog {
    QFont Font;  // start and result
    bool Execute();
};

struct TColorDialog {
    QColor Color;
    bool Execute();
};

}  // namespace zefui
