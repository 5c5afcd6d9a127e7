#include "toolkit/BackgroundRun.h"

#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"

#include <utility>

namespace zefui {

TBackgroundRun::TBackgroundRun(QObject* parent) : QObject(parent)
{
    connect(this, &TBackgroundRun::advanced, this, &TBackgroundRun::deliver, Qt::QueuedConnection);
    connect(this, &TBackgroundRun::jobEnded, this, &TBackgroundRun::finish, Qt::QueuedConnection);
}

// A run still going when the program ends is stopped, not left writing into a closing process.
TBackgroundRun::~TBackgroundRun()
{
    if (!Running())
        return;
    cancel_.store(true);
    worker_.join();
}

namespace {
// A bar moves at most about 30 times a second; units are sent on about three times as often.
constexpr std::chrono::milliseconds sendEvery{10};
}  // namespace

zef::Progress TBackgroundRun::Relay(zef::Progress shown)
{
    const int index = static_cast<int>(shown_.size());
    shown_.push_back(std::move(shown));
    auto gathered = std::make_shared<Gathered>();
    gathered_.push_back(gathered);
    return zef::Cancellable(
        [this, job = job_, index, gathered](std::int64_t units) {
            gathered->units += units;
            const auto now = std::chrono::steady_clock::now();
            if (now - gathered->sent < sendEvery)
                return;
            gathered->sent = now;
            Q_EMIT advanced(job, index, std::exchange(gathered->units, 0));
        },
        cancel_);
}

// On the worker, before its end is told: the queued units arrive first, so the bars stand at
// what the job did when its end is handled.
void TBackgroundRun::sendGathered(int job)
{
    for (std::size_t index = 0; index < gathered_.size(); ++index)
        if (const std::int64_t units = std::exchange(gathered_[index]->units, 0); units != 0)
            Q_EMIT advanced(job, static_cast<int>(index), units);
}

void TBackgroundRun::Start(std::function<void()> job, Ended ended)
{
    cancel_.store(false);
    error_ = nullptr;
    ended_ = std::move(ended);
    worker_ = std::thread([this, job = std::move(job), number = job_] {
        try {
            job();
        } catch (...) {
            error_ = std::current_exception();
        }
        sendGathered(number);
        Q_EMIT jobEnded(number);
    });
}

void TBackgroundRun::CancelAndWait()
{
    if (!Running())
        return;
    cancel_.store(true);
    finish(job_);
}

void TBackgroundRun::deliver(int job, int sink, qint64 units)
{
    if (job == job_ && sink >= 0 && sink < static_cast<int>(shown_.size()) && shown_[sink])
        shown_[sink](units);
}

// Runs once per job: from the queued signal, or earlier from CancelAndWait (the signal then finds
// nothing left to do).
void TBackgroundRun::finish(int job)
{
    if (job != job_ || !Running())
        return;
    worker_.join();
    ++job_;
    shown_.clear();
    gathered_.clear();
    const Ended ended = std::exchange(ended_, nullptr);
    const std::exception_ptr error = std::exchange(error_, nullptr);
    if (ended)
        Guard([&] { ended(error); });
}

bool MayEndRun(TBackgroundRun& run)
{
    if (!run.Running())
        return true;
    // Enter alone must not throw away a long run.
    const auto answer = Dialogs::question(QStringLiteral("Операция ещё не завершена. Отменить её?"),
                                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    run.CancelAndWait();
    return true;
}

}  // namespace zefui
