#pragma once

// What the window tests share: the fifteen windows built afresh for each test, the dialog seam in
// test mode, the source tree's data folder, and stego files made by the engine.

#include "support/TestFiles.h"
#include "toolkit/Toolkit.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <string>

class QAction;

namespace zeftest {

// The data folder of the source tree: the program folder the tests accept.
QString dataDir();

// Builds every window as start-up does, with the dialog seam answering instead of a person.
// Destroying it destroys the windows and fails loudly when queued answers were left unused.
// The first start finds no settings, as on a new machine; a restart finds those the run before
// it left (in a configuration folder private to the test program).
class Windows {
public:
    enum class Start { First, Restart };
    explicit Windows(Start start = Start::First);
    ~Windows();
    Windows(const Windows&) = delete;
    Windows& operator=(const Windows&) = delete;
};

// The base of a window test: before every test function a new empty folder and the fifteen windows
// as start-up builds them, both gone after it. A test class that needs more before each test
// overrides prepare().
class WindowTest : public QObject {
    Q_OBJECT
protected:
    const std::filesystem::path& path() const { return dir_->path(); }
    QString folder() const;
    QString file(const char* name) const;
    virtual void prepare() {}

private Q_SLOTS:
    void init();
    void cleanup();

private:
    std::unique_ptr<TempDir> dir_;
    std::unique_ptr<Windows> windows_;
};

// Controls found by object name, driven as a user drives them: through the mouse and keyboard,
// so that the signal wiring and the guard run as well. A name that `window` lacks stops the test
// program with a message naming it: the test itself is wrong then.
QWidget* control(QWidget* window, const char* name);
template <typename T> T* control(QWidget* window, const char* name)
{
    auto* found = qobject_cast<T*>(control(window, name));
    if (found == nullptr)
        qFatal("The control %s is not of the type the test expects.", name);
    return found;
}
// Left click in the middle of the control; a run the click starts has ended (its result shown)
// when this returns, as a user waits for it.
void click(QWidget* window, const char* name);
// The click alone: a run it starts goes on.
void press(QWidget* window, const char* name);
// Waits until no window has a run going.
void waitForRuns();
// Focuses the control and types `text` key by key.
void typeInto(QWidget* window, const char* name, const QString& text);
// Selects what the edit holds and types `text` over it.
void typeOver(QWidget* window, const char* name, const QString& text);
// The keys a user presses to move a track bar to `position` or a list to its item `index`: to
// the first end, then step by step. A negative index leaves the list alone.
void slideTo(QWidget* window, const char* name, int position);
void pickItem(QWidget* window, const char* name, int index);
// Chooses a menu item, as a click on it or its shortcut does.
void choose(QWidget* window, const char* name);

// Presses "&Хорошо " of the program-folder window with `folder` in its edit, as after a choice
// in the picker.
void acceptFolder(const QString& folder);

// Copies the data files of the source tree into `folder` (as its "Файлы" subfolder).
void copyDataFiles(const std::filesystem::path& folder);

// The log of the dialog seam in short form: "Beep", "Information: text", "Error: text",
// "OpenFile: start folder | filter", ...
QStringList takeShown();
// One entry of the seam's log in that form; a test that also looks at a question's default
// button takes the log itself (zefui::Dialogs::takeLog()).
QString shownLine(const zefui::Dialogs::Shown& entry);

// A stego file made by the engine: `text` hidden as `hiddenName` in a generated picture. A level
// code outside the table gives a file with the header only.
struct StegoSample {
    std::string hiddenName = "secret.txt";
    std::string recordedName;  // the name the header records, when not hiddenName's short name
    std::string text = "hidden text";
    std::string pass;
    char alg = 'n';
    char level = 'e';
    int width = 64;
    int height = 64;
};
void makeStegoFile(const std::string& path, const StegoSample& sample,
                   const std::filesystem::path& workFolder);

QString qs(const std::filesystem::path& path);

}  // namespace zeftest
