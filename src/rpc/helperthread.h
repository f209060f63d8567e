#pragma once

#include "threadhandover.h"

#include <QThread>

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
