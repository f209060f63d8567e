#include <QtTest>

#include "kubonode.h"
#include "kubowindow.h"
#include "testhome.h"

#include <QHeaderView>
#include <QLabel>

using namespace Qt::StringLiterals;

// A reload of the pin table against a real Kubo, watched as a person sees it: sampled every few
// milliseconds and at every change of the rows, the pins that stay never leave their places, and
// the pins chosen stay chosen.
class TestKuboReload : public QObject
{
    Q_OBJECT

    KuboNode node;
    QStringList seeded; // recursive pins, besides the empty folder every new repository pins

    static KuboNode::Query addOptions(bool pin)
    {
        return { { u"cid-version"_s, u"1"_s }, { u"pin"_s, pin ? u"true"_s : u"false"_s } };
    }

    // Every answer of the load is in, and no row waits to move.
    static bool settled(KuboWindow& window)
    {
        const auto done = [&] {
            auto* count = window.get()->findChild<QLabel*>(u"countLabel"_s);
            const int rows = window.model()->rowCount();
            for (int row = 0; row < rows; ++row) {
                if (window.model()->pinTypeAt(row) == PinModel::PinType::Recursive
                    && window.model()->rowKeysAt(row).refsCount < 0)
                    return false;
            }
            return window.idle() && rows > 0
                && count->text().contains(u"Metadata loaded: %1/%1 CIDs"_s.arg(rows))
                && !window.model()->hasPendingSort();
        };
        if (!QTest::qWaitFor(done, 60000))
            return false;
        QTest::qWait(400);
        return QTest::qWaitFor(done, 60000);
    }

    static QStringList shownOrder(KuboWindow& window)
    {
        QStringList cids;
        for (int row = 0; row < window.proxy()->rowCount(); ++row)
            cids << window.proxy()->index(row, 0).data(Qt::UserRole).toString();
        return cids;
    }

    static QStringList selectedCids(KuboWindow& window)
    {
        QStringList cids;
        const QModelIndexList rows = window.table()->selectionModel()->selectedRows();
        for (const QModelIndex& row : rows)
            cids << row.data(Qt::UserRole).toString();
        cids.sort();
        return cids;
    }

    // Records the table's order every 5 ms and at every change of its rows until `until` holds.
    static QList<QStringList> sampleUntil(KuboWindow& window, const std::function<void()>& start,
        const std::function<bool()>& until)
    {
        QList<QStringList> samples;
        const auto sample = [&] { samples.append(shownOrder(window)); };
        QObject sampling;
        QAbstractItemModel* proxy = window.proxy();
        QObject::connect(proxy, &QAbstractItemModel::modelReset, &sampling, sample);
        QObject::connect(proxy, &QAbstractItemModel::layoutChanged, &sampling, sample);
        QObject::connect(proxy, &QAbstractItemModel::rowsRemoved, &sampling, sample);
        QObject::connect(proxy, &QAbstractItemModel::rowsInserted, &sampling, sample);
        QTimer every;
        every.setInterval(5);
        QObject::connect(&every, &QTimer::timeout, &sampling, sample);
        every.start();
        start();
        QTest::qWaitFor(until, 60000);
        sample();
        return samples;
    }

private slots:
    void initTestCase()
    {
        useFreshTestHome();
        KUBO_START_NODE(node);
        // Files of many sizes, and folders with from 1 to 6 files (2 to 7 blocks each), each its own
        // pin: the Refs and size columns order them otherwise than the node lists them.
        for (int pin = 0; pin < 24; ++pin) {
            QList<KuboNode::File> files;
            const bool folder = pin % 2 == 0;
            const int fileCount = folder ? 1 + (pin * 5) % 6 : 1;
            for (int file = 0; file < fileCount; ++file) {
                const QString path = folder ? u"folder%1/file%2.txt"_s.arg(pin).arg(file) : u"file%1.txt"_s.arg(pin);
                files.append({ path, QByteArray((pin * 37) % 23 * 100 + file + 1, char('a' + pin % 26)) });
            }
            const QString root = node.addOne(files, addOptions(true));
            QVERIFY2(!root.isEmpty(), "seeding failed");
            seeded << root;
        }
    }

    void cleanupTestCase() { node.stop(); }

    void aReloadMovesNoRowAndKeepsTheSelection_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("unpin");
        QTest::newRow("refs, refresh") << int(PinModel::RefsColumn) << false;
        QTest::newRow("refs, unpin") << int(PinModel::RefsColumn) << true;
        QTest::newRow("size, refresh") << int(PinModel::DagSizeColumn) << false;
        QTest::newRow("size, unpin") << int(PinModel::DagSizeColumn) << true;
    }

    void aReloadMovesNoRowAndKeepsTheSelection()
    {
        QFETCH(int, column);
        QFETCH(bool, unpin);
        KuboWindow window(node);
        window.table()->sortByColumn(column, Qt::AscendingOrder);
        QVERIFY(settled(window));
        QStringList expected = shownOrder(window);
        QVERIFY(expected.size() >= 20);

        QStringList chosen { expected.at(2), expected.at(expected.size() / 2) };
        QVERIFY(window.select(chosen));
        chosen.sort();
        QString gone;
        if (unpin) {
            // A pin of the table's middle goes, from elsewhere in the program (the add flow unpins so
            // too), while two others are selected.
            gone = expected.at(expected.size() / 2 + 2);
            expected.removeAll(gone);
        }

        QSignalSpy loaded(window.client(), &IpfsClient::pinsReceived);
        const QList<QStringList> samples = sampleUntil(
            window,
            [&] {
                if (unpin)
                    window.client()->unpin({ gone }, true);
                else
                    window.refreshButton()->click();
            },
            [&] { return !loaded.isEmpty() && settled(window); });
        QVERIFY(!loaded.isEmpty());
        QVERIFY(samples.size() >= 10);
        int outOfPlace = 0;
        for (QStringList shown : samples) {
            // The unpinned row is shown until the reload comes.
            shown.removeAll(gone);
            if (shown != expected)
                ++outOfPlace;
        }
        QCOMPARE(outOfPlace, 0);
        QCOMPARE(shownOrder(window), expected);
        QCOMPARE(selectedCids(window), chosen);
        if (unpin)
            QVERIFY(!node.pins(u"recursive"_s).contains(gone));
    }
};

QTEST_MAIN(TestKuboReload)
#include "tst_kubo_reload.moc"
