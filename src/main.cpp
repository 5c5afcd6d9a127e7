// The start-up block: the application object, its title, the fifteen windows, the message loop.

#include "app/About_un.h"
#include "app/Begin_un.h"
#include "app/Toolkit.h"
#include "app/Windows.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

int main(int argc, char** argv)
{
    if (!displayAvailable()) {
        std::fputs("ЗЭФ: не найден графический дисплей (не заданы переменные DISPLAY и "
                   "WAYLAND_DISPLAY).\nЗапустите программу в графическом сеансе рабочего стола "
                   "или через ssh -X.\n",
                   stderr);
        return 1;
    }

    zefui::TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zef"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zef"));
    QGuiApplication::setWindowIcon(zefui::ProgramIcon());
    zefui::SetApplicationTitle(QStringLiteral("ЗЭФ"));
    // The program ends when the program-folder window closes, not when the last window hides.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts (standard buttons, file dialogs) in Russian, like the rest of the program.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    CreateWindows();
    fmChosCat->Show();
    const int result = QApplication::exec();
    DestroyWindows();
    return result;
}
