#pragma once

#include <QApplication>

namespace zefui {

// An application whose event delivery cannot let an exception escape into Qt: the last net under
// the per-handler guard.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace zefui
