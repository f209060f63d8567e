/*
 * Queues steps and runs them from queued calls. runPosted keeps at most one call pending at a
 * time, and each call takes steps in order until the budget is spent, then posts another call for
 * whatever is left.
 */
#include "deliverypacer.h"

#include <QElapsedTimer>

#include <utility>

DeliveryPacer::DeliveryPacer(QObject* parent)
    : QObject(parent)
{ }

void DeliveryPacer::schedule(QObject* context, std::function<void()> step)
{
    waiting.append({ context, std::move(step) });
    postRun();
}

void DeliveryPacer::postRun()
{
    if (runPosted)
        return;
    runPosted = true;
    QMetaObject::invokeMethod(this, &DeliveryPacer::runSteps, Qt::QueuedConnection);
}

void DeliveryPacer::runSteps()
{
    runPosted = false;
    QElapsedTimer spent;
    spent.start();
    const QPointer<DeliveryPacer> self(this);
    while (!waiting.isEmpty()) {
        const Step step = waiting.takeFirst();
        if (step.context)
            step.run();
        // A step may delete the pacer; in that case `waiting` no longer exists and nothing more
        // may be touched.
        if (!self)
            return;
        if (spent.nsecsElapsed() >= PassBudgetNs)
            break;
    }
    if (!waiting.isEmpty())
        postRun();
}
