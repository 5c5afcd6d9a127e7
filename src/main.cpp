// The start-up block: the application object, its title, the fifteen windows, the message loop.

#include "StartOptions.h"
#include "Windows.h"
#include "core/Process.h"
#include "shell/Begin_un.h"
#include "shell/Main_un.h"
#include "toolkit/Application.h"
#include "toolkit/Forms.h"
#include "toolkit/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Without any display Qt stops with a message about platform plugins that tells the user
// nothing; say in plain words what is missing instead.
bool displayAvailable()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Qt meets an unreachable display while it builds the application object, and then aborts with
// a message about platform plugins. While that object is built, its messages are held back: a
// fatal one becomes a plain Russian sentence and exit status 1, as without any display; the rest
// are passed on once the application stands.
class StartupMessages {
public:
    StartupMessages() { previous_ = qInstallMessageHandler(&StartupMessages::hold); }
    ~StartupMessages()
    {
        qInstallMessageHandler(previous_);
        for (const Held& message : held())
            if (previous_ != nullptr)
                previous_(message.type, QMessageLogContext(), message.text);
        held().clear();
    }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

private:
    struct Held {
        QtMsgType type;
        QString text;
    };
    static QList<Held>& held()
    {
        static QList<Held> messages;
        return messages;
    }
    static void hold(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == QtFatalMsg)
            unreachableDisplay();
        held().append({type, text});
    }
    [[noreturn]] static void unreachableDisplay()
    {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0')
            display = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(
            stderr,
            "ЗЭФ: не удаётся подключиться к графическому дисплею «%s».\n"
            "Проверьте, что графический сеанс запущен и переменная DISPLAY называет его.\n",
            display != nullptr ? display : "");
        std::fflush(stderr);
        std::_Exit(1);
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = zefstart::AnswerWithoutWindows(argc, argv))
        return *answered;
    zef::keepMemoryPrivate();
    if (!displayAvailable()) {
        std::fputs("ЗЭФ: не найден графический дисплей (не заданы переменные DISPLAY и "
                   "WAYLAND_DISPLAY).\nЗапустите программу в графическом сеансе рабочего стола "
                   "или через ssh -X.\n",
                   stderr);
        return 1;
    }

    auto startup = std::make_unique<StartupMessages>();
    zefui::TApplication app(argc, argv);
    startup.reset();
    std::optional<int> usage;
    const std::string file = zefstart::FileToOpen(argc, argv, usage);
    if (usage)
        return *usage;
    SetUpProgram();
    QCoreApplication::setApplicationVersion(QStringLiteral(ZEF_VERSION));
    CreateWindows();
    if (!file.empty())
        fmMain->OpenWhenShown(QString::fromLocal8Bit(file.c_str()));
    fmChosCat->Start();
    const int result = QApplication::exec();
    DestroyWindows();
    return result;
}
