#pragma once

// A long engine run on a worker thread, so that its window stays responsive and can stop it.

#include "core/Errors.h"
#include "core/Progress.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace zefui {

// Runs one job at a time on a worker thread. The job reports through sinks made by Relay(): on the
// worker each first checks the cancel flag (throwing zef::Cancelled once it is set) and then
// passes the units by a queued signal to the sink it relays, which runs on this object's thread.
// When the job ends, `ended` runs on this object's thread with what the job threw (null on
// success), under the handlers' guard. The job must not touch a widget.
class TBackgroundRun : public QObject {
    Q_OBJECT
public:
    using Ended = std::function<void(std::exception_ptr error)>;

    explicit TBackgroundRun(QObject* parent = nullptr);
    ~TBackgroundRun() override;

    // A sink for the job that advances `shown` here. Call before Start().
    zef::Progress Relay(zef::Progress shown);
    void Start(std::function<void()> job, Ended ended);
    bool Running() const { return worker_.joinable(); }
    // Asks the job to stop at its next report.
    void Cancel() { cancel_.store(true); }
    // Called by the job for what only the user can answer midway through it (where a file whose
    // name the run has just read should go): runs `ask` on this object's thread while the job
    // waits, and gives back what it returned or throws what it threw. A cancel meanwhile stops
    // the job with zef::Cancelled.
    template <typename T> T Ask(std::function<T()> ask);
    // Cancels the job and waits for it to end; its `ended` has run when this returns.
    void CancelAndWait();

Q_SIGNALS:
    void advanced(int job, int sink, qint64 units);
    void jobEnded(int job);

private:
    void deliver(int job, int sink, qint64 units);
    void finish(int job);

    // Signals of a job ended early may still be queued when the next starts: they carry their
    // job's number, and only the current job's are taken.
    int job_ = 0;
    std::vector<zef::Progress> shown_;
    // What each relay has gathered on the worker and not yet sent: the engines report every few
    // kilobytes, and a signal for each would keep this thread busy beside the run. Touched by
    // the worker only, once the job has started.
    struct Gathered {
        std::int64_t units = 0;
        std::chrono::steady_clock::time_point sent;
    };
    std::vector<std::shared_ptr<Gathered>> gathered_;
    void sendGathered(int job);
    std::atomic<bool> cancel_{false};
    std::exception_ptr error_;
    Ended ended_;
    std::thread worker_;
};

template <typename T> T TBackgroundRun::Ask(std::function<T()> ask)
{
    auto answer = std::make_shared<std::promise<T>>();
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    std::future<T> told = answer->get_future();
    QMetaObject::invokeMethod(
        this,
        [answer, abandoned, ask = std::move(ask)] {
            // A run stopped while the question waited asks nothing any more.
            if (abandoned->load())
                return;
            try {
                answer->set_value(ask());
            } catch (...) {
                answer->set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    while (told.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (cancel_.load()) {
            abandoned->store(true);
            throw zef::Cancelled();
        }
    return told.get();
}

// Asked before a window with a run going closes: the run is stopped (and has ended when this
// returns) if the user agrees. True when no run is left going.
bool MayEndRun(TBackgroundRun& run);

}  // namespace zefui
