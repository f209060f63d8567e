#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// Runs small steps (handing an answer to its receiver) a few milliseconds' worth per pass of the
// event loop, in the order they were scheduled.
//
// Dozens of metadata lookups answer at once. Delivered each from an event of its own, their
// answers all ran in one pass, together with the deletions and new requests they cause, and
// the window stood still for up to a few hundred milliseconds at a million rows. Between two
// passes the window paints, reads input and runs its timers.
class DeliveryPacer : public QObject
{
    Q_OBJECT

public:
    explicit DeliveryPacer(QObject* parent = nullptr);

    // Runs `step` in a later pass, after the steps scheduled before it; never when `context` has
    // been destroyed by then.
    void schedule(QObject* context, std::function<void()> step);
    // Time one pass spends on steps: at least one step runs in each.
    static constexpr qint64 PassBudgetNs = 8 * 1000 * 1000;

private:
    struct Step {
        QPointer<QObject> context;
        std::function<void()> run;
    };

    void runSteps();
    void postRun();

    QList<Step> waiting;
    bool runPosted = false;
};
