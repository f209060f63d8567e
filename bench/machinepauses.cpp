#include "machinepauses.h"

#include "benchsupport.h"
#include "helperthread.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

namespace {

// Arithmetic the compiler cannot drop; its length is fixed by `rounds`, not by a clock, so that a
// pause of the machine lengthens the step instead of being absorbed by it.
quint64 spin(quint64 rounds)
{
    volatile quint64 sum = 0;
    for (quint64 i = 0; i < rounds; ++i)
        sum = sum + i * i;
    return sum;
}

quint64 roundsPerMillisecond()
{
    QElapsedTimer timer;
    timer.start();
    quint64 rounds = 0;
    while (timer.nsecsElapsed() < 20 * 1000 * 1000) {
        spin(10000);
        rounds += 10000;
    }
    return rounds * 1000 * 1000 / quint64(timer.nsecsElapsed());
}

} // namespace

MachinePauses measureMachinePauses(int seconds)
{
    const quint64 stepRounds = roundsPerMillisecond();
    std::atomic<bool> stop { false };
    HelperThread other([&stop] {
        while (!stop.load(std::memory_order_relaxed))
            spin(10000);
    });

    QTimer steps;
    steps.setInterval(0);
    QObject::connect(&steps, &QTimer::timeout, &steps, [stepRounds] { spin(stepRounds); });
    StallMeter stall;
    stall.start();
    steps.start();
    runEventLoopFor(seconds * 1000);
    steps.stop();
    MachinePauses pauses;
    pauses.stallMs = stall.stop();
    pauses.busyMs = stall.longestBusyMs();
    stop.store(true, std::memory_order_relaxed);
    other.join();
    return pauses;
}
