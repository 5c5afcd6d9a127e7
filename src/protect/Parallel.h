#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace protect {

// The threads to use when the caller leaves it to the machine (0).
inline unsigned ThreadsFor(unsigned requested)
{
    if (requested != 0)
        return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

// Runs work(task, worker) for every task in [0, tasks) on up to `threads` workers, each worker
// numbered so that it can keep scratch of its own. Tasks are taken in order from a shared counter;
// what a task computes must not depend on which worker runs it, so that one thread and many give
// the same result. The first exception a task throws is thrown again here once all have stopped.
template <class Work> void ForEachTask(std::size_t tasks, unsigned threads, Work&& work)
{
    const std::size_t workers = std::min<std::size_t>(ThreadsFor(threads), tasks);
    if (workers <= 1) {
        for (std::size_t task = 0; task < tasks; ++task)
            work(task, std::size_t{0});
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&](std::size_t worker) {
        try {
            for (std::size_t task; (task = next.fetch_add(1)) < tasks;)
                work(task, worker);
        } catch (...) {
            next = tasks;
            const std::lock_guard lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    for (std::size_t worker = 1; worker < workers; ++worker)
        pool.emplace_back(run, worker);
    run(0);
    for (auto& thread : pool)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace protect
