#include <QtTest>

#include "deliverypacer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

// The pacer runs its steps in order and a few milliseconds' worth per pass of the event loop, so
// that what else waits (painting, input, timers) gets its turn between passes.
class TestDeliveryPacer : public QObject
{
    Q_OBJECT

    static void busyFor(int milliseconds)
    {
        QElapsedTimer spent;
        spent.start();
        while (spent.elapsed() < milliseconds) { }
    }

private slots:
    void stepsRunInOrderAFewPerPass()
    {
        constexpr int kSteps = 20;
        constexpr int kStepMs = 3;
        DeliveryPacer pacer;
        // A zero timer fires once between passes: its count tells the passes apart.
        int ticks = 0;
        QTimer between;
        between.setInterval(0);
        connect(&between, &QTimer::timeout, this, [&ticks] { ++ticks; });
        between.start();

        QList<int> order;
        QList<int> ticksAtStep;
        for (int step = 0; step < kSteps; ++step) {
            pacer.schedule(this, [&, step] {
                order.append(step);
                ticksAtStep.append(ticks);
                busyFor(kStepMs);
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), kSteps, 10000);

        for (int step = 0; step < kSteps; ++step)
            QCOMPARE(order.at(step), step);
        QVERIFY(ticksAtStep.last() > ticksAtStep.first());
        // No pass ran more steps than fit in its budget, plus the one that crossed it.
        const int mostPerPass = int(DeliveryPacer::PassBudgetNs / (kStepMs * 1000 * 1000)) + 1;
        int inThisPass = 0;
        for (int step = 0; step < kSteps; ++step) {
            inThisPass = step > 0 && ticksAtStep.at(step) == ticksAtStep.at(step - 1) ? inThisPass + 1 : 1;
            QVERIFY2(inThisPass <= mostPerPass, qPrintable(QStringLiteral("step %1").arg(step)));
        }
    }

    void aStepWhoseContextIsGoneDoesNotRun()
    {
        DeliveryPacer pacer;
        auto gone = std::make_unique<QObject>();
        QObject kept;
        QStringList ran;
        pacer.schedule(gone.get(), [&ran] { ran.append(QStringLiteral("gone")); });
        pacer.schedule(&kept, [&ran] { ran.append(QStringLiteral("kept")); });
        gone.reset();
        QTRY_COMPARE(ran, QStringList { QStringLiteral("kept") });
    }

    void aStepScheduledByAStepRunsAfterTheOthers()
    {
        DeliveryPacer pacer;
        QStringList ran;
        pacer.schedule(this, [&] {
            ran.append(QStringLiteral("first"));
            pacer.schedule(this, [&ran] { ran.append(QStringLiteral("later")); });
        });
        pacer.schedule(this, [&ran] { ran.append(QStringLiteral("second")); });
        QTRY_COMPARE(ran.size(), 3);
        QCOMPARE(ran,
            (QStringList { QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("later") }));
    }
};

QTEST_GUILESS_MAIN(TestDeliveryPacer)
#include "tst_deliverypacer.moc"
