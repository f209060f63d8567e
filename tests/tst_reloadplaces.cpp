/*
 * Drives a MainWindow against a fake node seeded with 21 recursive and 4 direct pins, reloads the
 * pin list and checks what the table shows. init builds a fresh FakePinStore and FakeKuboNode for
 * each test, seeds them and adds routes for DAG size and file kind. openWindow must run after
 * init, since it points the settings at that node. settled is the shared wait: each test calls it
 * after the first load and again after the reload, before reading any row. shownOrder,
 * selectedCids and select all work in the proxy's row order and identify a row by the CID it holds
 * under Qt::UserRole.
 */
#include <QtTest>

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "appsettings.h"
#include "fakekubonode.h"
#include "fakepinstore.h"
#include "ipfsclient.h"
#include "mainwindow.h"
#include "pinmodel.h"
#include "testsettings.h"

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// What a reload of the pin table does to what a person sees and points at: every pin that stays
// keeps its row (its values are known from the load before), and the pins chosen stay chosen.
class TestReloadPlaces : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    // Recreated in init; it holds the blocks and pins the node serves, so a test can change the
    // node's state through it without going through the client.
    std::unique_ptr<FakePinStore> store;
    // Reset first in cleanup, so the window and its client are gone before the node and store they
    // use.
    std::unique_ptr<MainWindow> window;
    // Found inside the window by openWindow and owned by it; they point at nothing once window is
    // reset.
    IpfsClient* client = nullptr;
    PinModel* model = nullptr;
    PinFilterProxyModel* proxy = nullptr;
    QTableView* table = nullptr;
    QLabel* countLabel = nullptr;
    // The /dag/stat answer for each CID; a CID not in the map answers 1.
    QHash<QString, qint64> sizes;
    // Every recursively pinned CID; /files/stat calls these directories, and the tests expect one
    // /refs request for each per load.
    QStringList recursiveCids;
    QStringList directCids;

    // Recursive pins with 0 to 6 blocks below them and sizes in no relation to that or to the
    // order the node lists them in, a few direct pins, and a folder and a file kind.
    void seedNode()
    {
        for (int pin = 0; pin < 21; ++pin) {
            QStringList links;
            // The block count is (pin * 5) % 7: pin 1 gets 5 blocks, the count
            // aFailedCountIsNoLongerShown reads back, and pin 2 gets 3.
            for (int block = 0; block < (pin * 5) % 7; ++block)
                links << store->addRaw(u"block %1 of %2"_s.arg(block).arg(pin));
            const QString cid = store->addNode(u"pin %1"_s.arg(pin), 1, links);
            // Only every third pin gets a name: pins 0, 3, ..., 18 make 7, the row count the
            // search for "named" expects.
            store->pin(cid, u"recursive"_s, pin % 3 == 0 ? u"named %1"_s.arg(pin) : QString());
            recursiveCids << cid;
            // The remainder is taken before the multiply: pin 1 gives 37 % 11 = 4, so 1400; pin 2
            // gives 74 % 11 = 8, so 1800; pin 3 gives 1100.
            sizes.insert(cid, 1000 + (pin * 37) % 11 * 100);
        }
        for (int pin = 0; pin < 4; ++pin) {
            const QString cid = store->addRaw(u"direct %1"_s.arg(pin));
            store->pin(cid, u"direct"_s);
            directCids << cid;
            // Direct pins get 10 to 13, below every recursive size, which is at least 1000.
            sizes.insert(cid, 10 + pin);
        }
    }

    // Removes the pin in the store itself, bypassing the client and window, so the app learns of
    // it only from the next listing.
    void unpinOnTheNode(const QString& cid)
    {
        FakeKuboNode::Request request;
        request.query = { { u"arg"_s, cid } };
        store->pinRm(request);
    }

    void openWindow()
    {
        // Cleared, pointed at this test's node and synced before MainWindow is built, so nothing
        // from an earlier test carries over.
        QSettings settings = appSettings();
        settings.clear();
        settings.setValue(u"host"_s, node->host());
        settings.setValue(u"port"_s, int(node->port()));
        settings.sync();
        window = std::make_unique<MainWindow>();
        // findChild takes a single match; the tests rely on the window holding one client and one
        // table, with the table over the filter proxy over the PinModel.
        client = window->findChild<IpfsClient*>();
        table = window->findChild<QTableView*>();
        proxy = qobject_cast<PinFilterProxyModel*>(table->model());
        model = qobject_cast<PinModel*>(proxy->sourceModel());
        countLabel = window->findChild<QLabel*>(u"countLabel"_s);
        window->show();
    }

    // Every answer of the load is in and every row is where its values put it.
    bool settled(int rows, int refs)
    {
        // All four must hold at once: the label reports every row loaded, at least refs /refs
        // requests reached the node, no sort is pending and refresh is enabled again. refs is a
        // minimum, so extra requests do not hold the wait up.
        const auto done = [&] {
            return countLabel->text().contains(u"Metadata loaded: %1/%1 CIDs"_s.arg(rows))
                && node->requestCount(u"/refs"_s) >= refs && !model->hasPendingSort()
                && window->findChild<QPushButton*>(u"refreshBtn"_s)->isEnabled();
        };
        if (!QTest::qWaitFor(done, 10000))
            return false;
        // The last answers may still be on their way, and rows wait a moment before they move.
        QTest::qWait(400);
        return QTest::qWaitFor(done, 10000);
    }

    QStringList shownOrder() const
    {
        QStringList cids;
        for (int row = 0; row < proxy->rowCount(); ++row)
            cids << proxy->index(row, PinModel::CidColumn).data(Qt::UserRole).toString();
        return cids;
    }

    QStringList selectedCids() const
    {
        QStringList cids;
        const QModelIndexList rows = table->selectionModel()->selectedRows(PinModel::CidColumn);
        for (const QModelIndex& row : rows)
            cids << row.data(Qt::UserRole).toString();
        // Sorted so a comparison ignores the order rows were selected in.
        cids.sort();
        return cids;
    }

    void select(const QStringList& cids)
    {
        const QStringList order = shownOrder();
        for (const QString& cid : cids) {
            // Each CID must be shown, or indexOf gives -1 and the index is invalid. The Rows flag
            // selects whole rows, which selectedRows needs in order to report them.
            table->selectionModel()->select(proxy->index(int(order.indexOf(cid)), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

private slots:
    void initTestCase() { useIsolatedTestSettings(); }

    void init()
    {
        store = std::make_unique<FakePinStore>();
        // Parented to the test object but deleted in cleanup, so every test gets its own node.
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        sizes.clear();
        recursiveCids.clear();
        directCids.clear();
        seedNode();
        store->serve(*node);
        node->route(u"/id"_s, FakeKuboNode::json("{\"ID\":\"12D3KooWTest\",\"AgentVersion\":\"kubo/0.43.1\"}"));
        node->route(u"/dag/stat"_s, [this](const FakeKuboNode::Request& request) {
            const QString cid = request.queryValue(u"arg"_s);
            return FakeKuboNode::json("{\"TotalSize\":" + QByteArray::number(sizes.value(cid, 1)) + "}");
        });
        node->route(u"/files/stat"_s, [this](const FakeKuboNode::Request& request) {
            // The arg comes with /ipfs/ in front; it is stripped before the lookup, so every
            // recursive pin is a directory and every other CID a file.
            const bool folder = recursiveCids.contains(request.queryValue(u"arg"_s).remove(u"/ipfs/"_s));
            return FakeKuboNode::json(folder ? "{\"Type\":\"directory\"}" : "{\"Type\":\"file\"}");
        });
    }

    void cleanup()
    {
        // Window first, then node, then store: the client never outlives the node it talks to.
        window.reset();
        delete node;
        node = nullptr;
        store.reset();
    }

    // Sampled at every change of the rows, the order of the pins that stay never differs from the
    // order before the reload: no row moves while its answers come back.
    void aReloadMovesNoRow_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("unpin");
        QTest::newRow("refs, refresh") << int(PinModel::RefsColumn) << false;
        QTest::newRow("refs, reload after an unpin") << int(PinModel::RefsColumn) << true;
        QTest::newRow("size, refresh") << int(PinModel::DagSizeColumn) << false;
        QTest::newRow("size, reload after an unpin") << int(PinModel::DagSizeColumn) << true;
        QTest::newRow("kind, refresh") << int(PinModel::KindColumn) << false;
    }

    void aReloadMovesNoRow()
    {
        QFETCH(int, column);
        QFETCH(bool, unpin);
        openWindow();
        const int rows = int(recursiveCids.size() + directCids.size());
        // The sort is set before the first load settles, so the order snapshotted below is the
        // sorted one.
        table->sortByColumn(column, Qt::AscendingOrder);
        QVERIFY(settled(rows, int(recursiveCids.size())));
        // Every sample taken during and after the reload must equal this snapshot.
        QStringList expected = shownOrder();
        QCOMPARE(expected.size(), rows);

        // Two pins chosen, and the current row on a third.
        const QStringList chosen { expected.at(3), expected.at(10) };
        select(chosen);
        // NoUpdate moves the current row to 7 without touching the selection of rows 3 and 10.
        table->selectionModel()->setCurrentIndex(proxy->index(7, 0), QItemSelectionModel::NoUpdate);
        const QString current = expected.at(7);

        QList<QStringList> samples;
        const auto sample = [&] { samples.append(shownOrder()); };
        // Context object for the connections below: they end when it leaves scope, before the test
        // returns.
        QObject sampling;
        connect(proxy, &QAbstractItemModel::modelReset, &sampling, sample);
        connect(proxy, &QAbstractItemModel::layoutChanged, &sampling, sample);
        connect(proxy, &QAbstractItemModel::rowsInserted, &sampling, sample);
        connect(proxy, &QAbstractItemModel::rowsRemoved, &sampling, sample);
        connect(proxy, &QAbstractItemModel::dataChanged, &sampling, sample);

        // Cleared so requestCount below counts only the reload's requests.
        node->clearRequests();
        QSignalSpy loaded(client, &IpfsClient::pinsReceived);
        if (unpin) {
            // The top row is unpinned through the client; the other pins keep their relative
            // order, so expected just drops it.
            const QString gone = expected.at(0);
            client->unpin({ gone }, true);
            expected.removeAll(gone);
        } else {
            window->findChild<QPushButton*>(u"refreshBtn"_s)->click();
        }
        QVERIFY(loaded.wait(10000));
        // Only recursive pins are asked for refs, so the reload must send one /refs per recursive
        // pin still listed: 21 on a refresh, one less after the unpin if the top row was
        // recursive.
        const int refsAsked = int(std::count_if(expected.cbegin(), expected.cend(),
            [&](const QString& cid) { return recursiveCids.contains(cid); }));
        QVERIFY(settled(int(expected.size()), refsAsked));
        sample();
        // At least one change signal fired besides the final sample, so the order was checked
        // while the reload was under way.
        QVERIFY(samples.size() >= 2);
        for (const QStringList& shown : std::as_const(samples))
            QCOMPARE(shown, expected);
        // The counts were asked for again all the same.
        QCOMPARE(node->requestCount(u"/refs"_s), refsAsked);
        // A sorted copy of chosen, to match selectedCids, which sorts.
        QCOMPARE(selectedCids(), [&] { QStringList sorted = chosen; sorted.sort(); return sorted; }());
        QCOMPARE(table->selectionModel()->currentIndex().data(Qt::UserRole).toString(), current);
    }

    // A count the node cannot give again is unknown, not the last load's.
    void aFailedCountIsNoLongerShown()
    {
        openWindow();
        QVERIFY(settled(int(recursiveCids.size() + directCids.size()), int(recursiveCids.size())));
        // Pin 1 is found by CID, since its row depends on the default sort.
        const int row = int(shownOrder().indexOf(recursiveCids.at(1)));
        QCOMPARE(proxy->index(row, PinModel::RefsColumn).data().toString(), u"5"_s);
        // From here every refs request fails, so the reload gets no count for any recursive pin.
        node->route(u"/refs"_s, FakeKuboNode::kuboError(u"merkledag: not found"_s));
        QSignalSpy loaded(client, &IpfsClient::pinsReceived);
        window->findChild<QPushButton*>(u"refreshBtn"_s)->click();
        QVERIFY(loaded.wait(10000));
        QTRY_VERIFY(countLabel->text().contains(u"%1 failed"_s.arg(recursiveCids.size())));
        for (const QString& cid : std::as_const(recursiveCids)) {
            const int shown = int(shownOrder().indexOf(cid));
            // Shows the placeholder text, not the 5 or other count the first load gave.
            QCOMPARE(proxy->index(shown, PinModel::RefsColumn).data().toString(), u"\u2026"_s);
        }
    }

    // The pins chosen stay chosen when the reload still lists them; those that left drop out.
    void aSelectionSurvivesAReload_data()
    {
        QTest::addColumn<bool>("everyRow");
        QTest::addColumn<bool>("searching");
        QTest::newRow("some rows") << false << false;
        QTest::newRow("every row (select all)") << true << false;
        QTest::newRow("some rows, a search hides others") << false << true;
    }

    void aSelectionSurvivesAReload()
    {
        QFETCH(bool, everyRow);
        QFETCH(bool, searching);
        openWindow();
        const int rows = int(recursiveCids.size() + directCids.size());
        QVERIFY(settled(rows, int(recursiveCids.size())));
        if (searching) {
            // Clicks the radio button labelled Name so the search text is matched against pin
            // names.
            for (QRadioButton* mode : window->findChildren<QRadioButton*>()) {
                if (mode->text() == u"Name")
                    mode->click();
            }
            window->findChild<QLineEdit*>()->setText(u"named"_s);
            QTRY_COMPARE(proxy->rowCount(), 7);
        }
        QStringList order = shownOrder();
        // With the search on, order holds only the seven named rows, so the picks at 1, 2 and 5
        // are all named pins.
        QStringList chosen = everyRow ? order : QStringList { order.at(1), order.at(2), order.at(5) };
        if (everyRow)
            table->selectAll();
        else
            select(chosen);
        chosen.sort();
        QCOMPARE(selectedCids(), chosen);

        // One chosen pin is unpinned elsewhere; a new pin comes.
        const QString gone = order.at(2);
        unpinOnTheNode(gone);
        chosen.removeAll(gone);
        // Its name contains "named", so it also shows under the search.
        const QString added = store->addNode(u"named newcomer"_s, 1);
        store->pin(added, u"recursive"_s, u"named newcomer"_s);
        recursiveCids << added;
        node->clearRequests();

        QSignalSpy loaded(client, &IpfsClient::pinsReceived);
        window->findChild<QPushButton*>(u"refreshBtn"_s)->click();
        QVERIFY(loaded.wait(10000));
        // Still 25 rows: one pin left and one came. The refs minimum is one below the recursive
        // count, which holds whether the removed pin was recursive or direct.
        QVERIFY(settled(rows, int(recursiveCids.size()) - 1));
        QVERIFY(shownOrder().contains(added));
        // The newcomer is listed but not selected, and the removed pin no longer counts.
        QCOMPARE(selectedCids(), chosen);
    }
};

QTEST_MAIN(TestReloadPlaces)
#include "tst_reloadplaces.moc"
