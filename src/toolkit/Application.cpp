/*
 * Runs Qt's event delivery inside Guard; when a handler throws, the assignment is skipped and
 * notify returns false.
 */
#include "toolkit/Application.h"

#include "toolkit/Forms.h"

namespace zefui {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    bool result = false;
    Guard([&] { result = QApplication::notify(receiver, event); });
    return result;
}

}  // namespace zefui
