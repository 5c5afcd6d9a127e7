#include "support/GuiFixture.h"

#include "Windows.h"
#include "shell/Begin_un.h"
#include "stego/Stego_un.h"
#include "support/TestFiles.h"
#include "toolkit/BackgroundRun.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTest>

#include <stdexcept>

namespace zeftest {

namespace {
QString kindName(zefui::Dialogs::Kind kind)
{
    using K = zefui::Dialogs::Kind;
    // With no default label, a compiler that checks enum switches can point out a kind without a
    // name; a value outside the list comes out as "?".
    switch (kind) {
    case K::Information:
        return QStringLiteral("Information");
    case K::Question:
        return QStringLiteral("Question");
    case K::Error:
        return QStringLiteral("Error");
    case K::Beep:
        return QStringLiteral("Beep");
    case K::OpenFile:
        return QStringLiteral("OpenFile");
    case K::SaveFile:
        return QStringLiteral("SaveFile");
    case K::Folder:
        return QStringLiteral("Folder");
    case K::Font:
        return QStringLiteral("Font");
    case K::Color:
        return QStringLiteral("Color");
    case K::Print:
        return QStringLiteral("Print");
    case K::PrinterSetup:
        return QStringLiteral("PrinterSetup");
    case K::Find:
        return QStringLiteral("Find");
    case K::Replace:
        return QStringLiteral("Replace");
    }
    return QStringLiteral("?");
}
}  // namespace

namespace {
// The handler that was in place before quietHandler. Null also means that quietHandler is not
// installed yet: installing it twice would store quietHandler here as its own successor, and it
// would call itself without end.
QtMessageHandler qtTestHandler = nullptr;

// The offscreen platform says for every shown window that it cannot raise it or pass size hints
// on; the lines drown what matters in the test output.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only warnings with this opening are dropped; everything else goes on to the former handler,
    // so that the test output still shows it.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (qtTestHandler != nullptr)
        qtTestHandler(type, context, message);
}
// The program remembers its settings in the user's configuration folder and proposes outputs in
// the user's folders; the tests have a configuration folder and a home of their own, so that they
// neither read nor overwrite a person's settings and files. The configuration folder is chosen
// before anything reads a setting, as Qt takes it once per process.
const std::filesystem::path& privateFolders()
{
    // Both statics are initialised on the first call and in this order, as the second reads the
    // first. Later calls only return the path, so the folders stay the same for the whole process
    // and a restart finds the settings of the run before.
    static TempDir root;
    static const bool set = qputenv("XDG_CONFIG_HOME", (root.path() / "config").string().c_str()) &&
                            qputenv("HOME", (root.path() / "home").string().c_str());
    (void)set;
    return root.path();
}

// A first start on a new machine: no settings, an empty home.
void newUser()
{
    // The home folder does not exist on the first call; remove_all takes that as nothing to do,
    // and the folder is then created.
    const std::filesystem::path home = privateFolders() / "home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    zefui::ForgetAll();
}
}  // namespace

QString dataDir()
{
    return QStringLiteral(ZEF_DATA_DIR);
}

QString qs(const std::filesystem::path& path)
{
    // fromStdString reads the bytes as UTF-8, so Cyrillic names survive only where the path's
    // narrow string is UTF-8, as is usual on Linux.
    return QString::fromStdString(path.string());
}

Windows::Windows(Start start)
{
    if (qtTestHandler == nullptr)
        qtTestHandler = qInstallMessageHandler(quietHandler);
    // Needed for a restart too, and before ForgetAll and CreateWindows, since the environment must
    // point to the private folders before a setting is read.
    privateFolders();
    if (start == Start::First)
        newUser();
    zefui::SetApplicationTitle(QStringLiteral("ЗЭФ"));
    zefui::Dialogs::setTestMode(true);
    zefui::Dialogs::reset();
    // A restart follows a requested program end; without this the new run would begin with that
    // request still standing.
    zefui::ResetProgramEnd();
    CreateWindows();
}

Windows::~Windows()
{
    DestroyWindows();
    // Counted before the reset, so that the leftovers are reported here and the next test still
    // starts afresh.
    const int unused = zefui::Dialogs::queued();
    zefui::Dialogs::reset();
    if (unused != 0)
        QTest::qFail("The test queued answers that no dialog asked for.", __FILE__, __LINE__);
}

QString WindowTest::folder() const
{
    return qs(dir_->path());
}

QString WindowTest::file(const char* name) const
{
    return qs(dir_->path() / name);
}

void WindowTest::init()
{
    // The folder and the windows both exist before prepare() runs, because an override may write
    // files and fill in controls.
    dir_ = std::make_unique<TempDir>();
    windows_ = std::make_unique<Windows>();
    prepare();
}

void WindowTest::cleanup()
{
    // The reverse of init(): the windows close while the test's folder is still there.
    windows_.reset();
    dir_.reset();
}

QWidget* control(QWidget* window, const char* name)
{
    auto* found = window->findChild<QWidget*>(QString::fromLatin1(name));
    if (found == nullptr)
        qFatal("The window %s has no control named %s.", qPrintable(window->objectName()), name);
    return found;
}

void press(QWidget* window, const char* name)
{
    QTest::mouseClick(control(window, name), Qt::LeftButton);
}

void waitForRuns()
{
    QElapsedTimer waited;
    waited.start();
    // The windows are listed anew on each pass, since handling events may open or close some.
    // Hidden windows count as well.
    const auto going = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            for (const auto* run : window->findChildren<zefui::TBackgroundRun*>())
                if (run->Running())
                    return true;
        return false;
    };
    while (going()) {
        // The limit is checked between passes only; a handler that blocks inside processEvents is
        // not interrupted by it.
        if (waited.elapsed() > 120000)
            qFatal("A run did not end within two minutes.");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

void click(QWidget* window, const char* name)
{
    // The run has to be going by the time press() returns. If none is, waitForRuns() returns
    // without handling a single event.
    press(window, name);
    waitForRuns();
}

void typeInto(QWidget* window, const char* name, const QString& text)
{
    QWidget* target = control(window, name);
    // The events below are sent straight to the control; the focus is set so that its focus
    // handling runs as it does for a user.
    target->setFocus();
    // QTest::keyClicks takes Latin-1 letters only; a key event that carries its text types any.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

void typeOver(QWidget* window, const char* name, const QString& text)
{
    // The first typed character replaces the selection. With an empty `text` no key follows, and
    // the old contents stay.
    QTest::keyClick(control(window, name), Qt::Key_A, Qt::ControlModifier);
    typeInto(window, name, text);
}

void slideTo(QWidget* window, const char* name, int position)
{
    auto* bar = control<QSlider>(window, name);
    bar->setFocus();
    // Steps are counted from the lower end: for position 3 the keys are Home, Right, Right, Right,
    // which gives the value 3 on a bar that starts at 0 and moves by 1.
    QTest::keyClick(bar, Qt::Key_Home);
    for (int i = 0; i < position; ++i)
        QTest::keyClick(bar, Qt::Key_Right);
}

void pickItem(QWidget* window, const char* name, int index)
{
    if (index < 0)
        return;
    auto* list = control<QComboBox>(window, name);
    list->setFocus();
    // Each key that changes the item is reported as a pick of its own, so going to index 2 passes
    // through items 0 and 1. On a list already at item 0, index 0 reports nothing.
    QTest::keyClick(list, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(list, Qt::Key_Down);
}

void choose(QWidget* window, const char* name)
{
    auto* item = window->findChild<QAction*>(QString::fromLatin1(name));
    if (item == nullptr)
        qFatal("The window %s has no menu item named %s.", qPrintable(window->objectName()), name);
    // A disabled item ignores trigger(), just as it ignores a user.
    item->trigger();
}

void acceptFolder(const QString& folder)
{
    if (!fmChosCat->isVisible())
        fmChosCat->Show();
    // The edit is read-only, so the folder is set directly instead of being typed.
    fmChosCat->edtCat->setText(folder);
    click(fmChosCat, "btnOk");
}

void copyDataFiles(const std::filesystem::path& folder)
{
    const std::filesystem::path source = std::filesystem::path(ZEF_DATA_DIR) / "Файлы";
    // Without an overwrite option the copy throws when it meets a file that is already there, so a
    // folder can be filled once.
    std::filesystem::copy(source, folder / "Файлы", std::filesystem::copy_options::recursive);
}

QString shownLine(const zefui::Dialogs::Shown& entry)
{
    QString line = kindName(entry.kind);
    if (!entry.text.isEmpty() || !entry.filter.isEmpty())
        line += QStringLiteral(": ") + entry.text;
    if (!entry.filter.isEmpty())
        line += QStringLiteral(" | ") + entry.filter;
    return line;
}

QStringList takeShown()
{
    QStringList shown;
    for (const auto& entry : zefui::Dialogs::takeLog())
        shown << shownLine(entry);
    return shown;
}

void makeStegoFile(const std::string& path, const StegoSample& sample,
                   const std::filesystem::path& workFolder)
{
    // Both working files are overwritten here and deleted at the end, so hiddenName must not be
    // the name of a file the test still needs in workFolder.
    const std::string hidden = (workFolder / sample.hiddenName).string();
    const std::string container = (workFolder / "container-for-stego.bmp").string();
    writeText(hidden, sample.text);
    writeBytes(container, makeBmp(sample.width, sample.height));
    TStego stego;
    stego.Hidden.Path = hidden;
    stego.Hidden.Name =
        sample.recordedName.empty() ? TStego::ShortName(hidden) : sample.recordedName;
    stego.Container.Path = container;
    stego.StegoFile.Path = path;
    stego.Level = sample.level;
    stego.Alg = sample.alg;
    stego.Pass = sample.pass;
    stego.PrepareMake();
    // A level outside the table has no layout: such a file carries its header and nothing else,
    // which is all a test of the header display needs.
    const std::uint8_t layout = stego::LayoutOf(sample.level);
    // CheckFiles() returns true when it refuses. It is not called at all for a level without a
    // layout.
    if (layout != 0 && stego.CheckFiles())
        throw std::runtime_error("the engine refused the test's stego file: " + stego.ErrorText);
    stego.CopyContainer();
    stego.WriteHeader();
    if (layout != 0)
        stego.HideFile(layout);
    stego.Finish("make", hidden);
    std::filesystem::remove(container);
    std::filesystem::remove(hidden);
}

}  // namespace zeftest
