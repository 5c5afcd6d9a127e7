#pragma once

// Engine progress shown in progress bars while a run holds the one user-interface thread.

#include "core/Progress.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QProgressBar>

#include <cstdint>
#include <initializer_list>

namespace zefui {

// Advances one or more bars together by what an engine reports, from the values they hold when
// this object is made. The bars take their new values and the window is repainted at most once
// per `intervalMs` (about 30 times a second by default), by letting Qt handle its pending events
// except the user's input: a run keeps painting, and the user cannot start anything else
// meanwhile. Finish() shows the final values, whenever the last paint was.
class TProgressBars {
public:
    explicit TProgressBars(std::initializer_list<QProgressBar*> bars, int intervalMs = 33);

    // The engine's callback; it must not outlive this object.
    zef::Progress Sink();
    void Advance(std::int64_t units);
    void Finish();

private:
    void paint();
    struct Bar {
        QPointer<QProgressBar> bar;
        std::int64_t value;
    };
    QList<Bar> bars_;
    int intervalMs_;
    QElapsedTimer sincePaint_;
};

}  // namespace zefui
