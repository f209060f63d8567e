#pragma once

#include "threadhandover.h"

#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>

// A piece of work done on a thread of its own while the thread that started it does another, then
// waits for it: join() returns once the work is done (done here when no thread could be started),
// with everything it wrote visible to the caller.
class HelperThread
{
public:
    explicit HelperThread(std::function<void()> work)
        : work(std::move(work))
        , thread(QThread::create([this] {
            this->work();
            markHandOverSent(this);
        }))
    {
        thread->start();
        started = thread->isRunning() || thread->isFinished();
    }

    // How many parts `amount` is cut into, at least `perPart` each: one at least, and no more than
    // the cores or four (each further part adds a join of the parts' results).
    static int partsFor(qsizetype amount, qsizetype perPart)
    {
        constexpr int kMostParts = 4;
        const qsizetype most = std::min(QThread::idealThreadCount(), kMostParts);
        return int(std::clamp<qsizetype>(amount / perPart, 1, most));
    }

    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread() { join(); }

    void join()
    {
        if (joined)
            return;
        joined = true;
        if (started)
            thread->wait();
        else
            work();
        markHandOverReceived(this);
    }

private:
    std::function<void()> work;
    std::unique_ptr<QThread> thread;
    bool started = false;
    bool joined = false;
};
