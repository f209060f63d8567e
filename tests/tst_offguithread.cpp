#include <QtTest>

#include "offguithread.h"

#include <atomic>

// A worker's result reaches the GUI thread; what the work captured goes only after that.
class TestOffGuiThread : public QObject
{
    Q_OBJECT

private slots:
    // The GUI thread shares a list with the work. Once the worker has read it and ended, the list
    // must still be shared until the hand-over: were the worker's copy gone before, the GUI thread
    // would write into the very buffer the worker read, with nothing ordering the reads before it.
    void theWorksCapturesGoAfterTheHandOver()
    {
        QList<int> rows(100000, 1);
        std::atomic_bool read { false };
        bool handedOver = false;
        qint64 handedSum = 0;
        runOffGuiThread(
            [shared = rows, &read] {
                qint64 sum = 0;
                for (const int row : shared)
                    sum += row;
                read = true;
                return sum;
            },
            [&](qint64& sum) {
                handedOver = true;
                handedSum = sum;
            });
        // No events are processed meanwhile: the worker ends, its result waits for this thread.
        QDeadlineTimer deadline(20000);
        while (!read.load() && !deadline.hasExpired())
            QThread::msleep(5);
        QVERIFY(read.load());
        QThread::msleep(200);
        QVERIFY(!handedOver);
        QVERIFY(!rows.isDetached());
        rows[0] = 2; // a copy of its own: the worker's buffer is left alone

        QTRY_VERIFY(handedOver);
        QCOMPARE(handedSum, qint64(100000));
        QVERIFY(rows.isDetached());
    }
};

QTEST_GUILESS_MAIN(TestOffGuiThread)
#include "tst_offguithread.moc"
