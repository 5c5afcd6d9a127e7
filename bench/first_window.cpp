// How long the program takes to put its first window up: the application object, the fifteen
// windows built as at start-up, the first window shown (the program-folder window, or the main
// window when the folder is remembered), and the end as soon as that window has been exposed.
// Timed from outside as a whole process (zef-bench-time), so the figure holds loading the program
// and the toolkit as a user waits for them, and the end, which the user does not wait for.
//
//   zef-bench-first-window            (the platform is whatever QT_QPA_PLATFORM or DISPLAY says)

#include "Windows.h"
#include "shell/Begin_un.h"
#include "toolkit/Application.h"
#include "toolkit/Windows.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindow>

namespace {

// Ends the program once any window is on the screen, after the event that exposed it.
class FirstExposure : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && !seen_) {
            if (auto* window = qobject_cast<QWindow*>(watched); window && window->isExposed()) {
                seen_ = true;
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            }
        }
        return false;
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    zefui::TApplication app(argc, argv);
    SetUpProgram();
    FirstExposure exposure;
    app.installEventFilter(&exposure);
    CreateWindows();
    fmChosCat->Start();
    const int result = QApplication::exec();
    DestroyWindows();
    return result;
}
