/*
 * Drives MainWindow through its refresh cycle against a FakeKuboNode listening on a local port,
 * with stored settings pointing the window at it. init rebuilds that node and a five-pin fixture
 * before each test, and routes its commands to lambdas that read the shared `pins`, `refsCounts`
 * and `failRefs` fields when a request arrives, so a test can change them after routing. Each test
 * opens windows through openWindow, then waits on client signals or polls with QTRY_* until the
 * table, count lines, status dot, peer label and banner show the expected text. The namespace
 * helpers build listing lines and deterministic sizes, so expected values are computed apart from
 * the window. cleanup deletes windows before the node.
 */
#include <QtTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "appsettings.h"
#include "connectionstatusdot.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "mainwindow.h"
#include "pinmodel.h"
#include "settingschange.h"
#include "testsettings.h"

// Lets a Response travel through a QTest data column, as the identity test's QFETCH needs.
Q_DECLARE_METATYPE(FakeKuboNode::Response)

namespace {

// One listing entry as the fake node sends it; an empty name leaves the Name key out of the line.
struct TestPin {
    QString cid;
    QString type;
    QString name;
};

// Returns one compact JSON object followed by a newline, so that concatenated calls form a
// newline-delimited listing stream.
QByteArray pinLine(const TestPin& pin)
{
    // An unnamed direct pin renders as {"Cid":"bafydir1","Type":"direct"}.
    QJsonObject object { { QStringLiteral("Cid"), pin.cid }, { QStringLiteral("Type"), pin.type } };
    if (!pin.name.isEmpty())
        object.insert(QStringLiteral("Name"), pin.name);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// `count` pins named cid prefix + zero-padded number, so that CID order is number order.
QList<TestPin> numberedPins(const QString& prefix, int count, const QString& type)
{
    QList<TestPin> pins;
    for (int i = 0; i < count; ++i)
        pins.append({ prefix + QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0')), type, QString() });
    return pins;
}

// Deterministic size for a CID, used both by the /dag/stat route and by the expected values, so
// tests need no table of sizes; the CID must be nonempty, since back() reads its last character.
qint64 sizeFor(const QString& cid)
{
    // For "bafyrec1": 1000 + 8 * 10 = 1080, plus 49 % 10 = 9 for '1', gives 1089.
    return 1000 + cid.size() * 10 + cid.back().unicode() % 10;
}

// Drops the timestamp in front of a status log line: the pattern has 21 characters and each field
// in it has a fixed width, so a timestamp written with it has the same length.
QString logMessage(const QString& line)
{
    return line.mid(QStringLiteral("yyyy-MM-dd hh:mm:ss  ").size());
}

// The window's status log in order, with timestamps removed, so tests can match whole messages or
// their starts.
QStringList statusMessages(const MainWindow& window)
{
    QStringList messages;
    for (const QString& line : window.statusLog())
        messages.append(logMessage(line));
    return messages;
}

} // namespace

// The main window's refresh cycle against a fake node: loading the table, the metadata that fills
// it, the count lines, the search, and what a failure leaves behind.
class TestRefreshCycle : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    // QPointer turns into null if a window is deleted earlier, so cleanup's delete stays harmless
    // for it.
    QList<QPointer<MainWindow>> windows;
    // The /pin/ls route reads this list at each request, so edits made by a test reach the next
    // listing without rerouting.
    QList<TestPin> pins; // what the node lists
    // Refs lines /refs returns per CID; a CID missing here gets two.
    QHash<QString, int> refsCounts;
    // While set, every /refs request is answered with a node error.
    bool failRefs = false;

    // Handles to one window's client, models and widgets, found by findChild; the window owns them
    // all, and they stay valid until cleanup deletes it.
    struct Window {
        MainWindow* window = nullptr;
        IpfsClient* client = nullptr;
        PinModel* model = nullptr;
        PinFilterProxyModel* proxy = nullptr;
        QTableView* table = nullptr;
        QPushButton* refreshButton = nullptr;
        QLabel* statsLine1 = nullptr;
        QLabel* countLabel = nullptr;
        QLineEdit* search = nullptr;
    };

    // A window as the user starts it; its first refresh runs 200 ms later.
    Window openWindow(const QString& contentMode = QStringLiteral("pinned"), bool loadMetadata = true)
    {
        // Written and synced before the window is built, so that the new window starts against
        // this node with the chosen mode and metadata option.
        QSettings stored = appSettings();
        stored.setValue(QStringLiteral("host"), node->host());
        stored.setValue(QStringLiteral("port"), node->port());
        stored.setValue(QStringLiteral("contentMode"), contentMode);
        stored.setValue(QStringLiteral("loadMetadata"), loadMetadata);
        stored.sync();
        Window w;
        w.window = new MainWindow;
        // Recorded before any check can fail, so cleanup deletes the window even when the test
        // stops early.
        windows.append(w.window);
        w.client = w.window->findChild<IpfsClient*>();
        w.table = w.window->findChild<QTableView*>();
        // The table shows the filter proxy, whose source is the PinModel; a different chain would
        // make these casts null and every later access crash.
        w.proxy = qobject_cast<PinFilterProxyModel*>(w.table->model());
        w.model = qobject_cast<PinModel*>(w.proxy->sourceModel());
        w.refreshButton = w.window->findChild<QPushButton*>(QStringLiteral("refreshBtn"));
        w.statsLine1 = w.window->findChild<QLabel*>(QStringLiteral("statsLine1"));
        w.countLabel = w.window->findChild<QLabel*>(QStringLiteral("countLabel"));
        // The first QLineEdit found is taken as the search field.
        w.search = w.window->findChild<QLineEdit*>();
        return w;
    }

    // Opens a window and waits for its first load to reach the table.
    Window openLoadedWindow(const QString& contentMode = QStringLiteral("pinned"), bool loadMetadata = true)
    {
        Window w = openWindow(contentMode, loadMetadata);
        // The spy made right after construction still sees the first load, since nothing runs
        // before the event loop turns.
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        // A timeout only warns; the caller's own checks then report what is missing.
        if (!loaded.wait(10000))
            qWarning("the first load did not arrive");
        return w;
    }

    // Reads display text from the source model, so row numbers are model rows in the model's own
    // sort, not rows of the proxy.
    static QString cell(const Window& w, int row, int column)
    {
        return w.model->index(row, column).data().toString();
    }

    // The table is sorted, and rows move as values arrive: find a pin's row by its CID.
    static QString cellOf(const Window& w, const QString& cid, int column)
    {
        // Linear scan over the model; the sentinel lets a QCOMPARE print the missing CID instead
        // of reading a null entry.
        for (int row = 0; row < w.model->rowCount(); ++row) {
            if (w.model->pinAt(row)->cid == cid)
                return cell(w, row, column);
        }
        return QStringLiteral("(no row)");
    }

    // The arg of every recorded request of a command, with "/ipfs/" removed, so path arguments
    // compare as bare CIDs.
    QStringList askedCids(const QString& command) const
    {
        QStringList cids;
        for (const FakeKuboNode::Request& request : node->requests(command))
            cids.append(request.queryValue(QStringLiteral("arg")).remove(QStringLiteral("/ipfs/")));
        return cids;
    }

private slots:
    // Settings isolation is set up once for the whole run; init clears their contents per test.
    void initTestCase() { useIsolatedTestSettings(); }

    void init()
    {
        // Removes options a previous test stored, such as typeFilter or http/sendOrigin;
        // openWindow writes host and port again.
        appSettings().clear();
        // Three recursive and two direct pins, three of them named.
        pins = {
            { QStringLiteral("bafyrec1"), QStringLiteral("recursive"), QStringLiteral("photos") },
            { QStringLiteral("bafyrec2"), QStringLiteral("recursive"), QString() },
            { QStringLiteral("bafyrec3"), QStringLiteral("recursive"), QStringLiteral("site") },
            { QStringLiteral("bafydir1"), QStringLiteral("direct"), QString() },
            { QStringLiteral("bafydir2"), QStringLiteral("direct"), QStringLiteral("notes") },
        };
        refsCounts.clear();
        failRefs = false;
        // A fresh node per test; start fails when it cannot listen.
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        // Lists the pins of the requested type, or all of them for "all", as a single streamed
        // chunk; tests expect two held listings for the default "pinned" load, one per type.
        node->route(QStringLiteral("/pin/ls"), [this](const FakeKuboNode::Request& request) {
            const QString type = request.queryValue(QStringLiteral("type"));
            QByteArray body;
            // std::as_const keeps the range-for from detaching the shared list.
            for (const TestPin& pin : std::as_const(pins)) {
                if (type == u"all" || pin.type == type)
                    body += pinLine(pin);
            }
            return FakeKuboNode::streamed({ body });
        });
        // A fixed identity that tests expect as "PeerID: 12D3KooWTest  |  kubo/0.40".
        node->route(QStringLiteral("/id"),
            FakeKuboNode::json("{\"ID\":\"12D3KooWTest\",\"AgentVersion\":\"kubo/0.40\"}"));
        // Answers a refs request with refsCounts[cid] lines, two by default; a count of zero sends
        // an empty body, which the table shows as "0".
        node->route(QStringLiteral("/refs"), [this](const FakeKuboNode::Request& request) {
            if (failRefs)
                return FakeKuboNode::kuboError(QStringLiteral("merkledag: not found"));
            const QString cid = request.queryValue(QStringLiteral("arg"));
            QByteArray body;
            // Each line names a child such as "bafychild0" with an empty Err field.
            for (int i = 0; i < refsCounts.value(cid, 2); ++i)
                body += "{\"Ref\":\"bafychild" + QByteArray::number(i) + "\",\"Err\":\"\"}\n";
            return FakeKuboNode::text(body);
        });
        // Sizes follow sizeFor, so expected totals can be summed without the window.
        node->route(QStringLiteral("/dag/stat"), [](const FakeKuboNode::Request& request) {
            const QString cid = request.queryValue(QStringLiteral("arg"));
            return FakeKuboNode::json("{\"TotalSize\":" + QByteArray::number(sizeFor(cid)) + "}");
        });
        // CIDs containing "rec" are directories and the rest files, so the fixture's recursive
        // pins show as Directory and its direct pins as File.
        node->route(QStringLiteral("/files/stat"), [](const FakeKuboNode::Request& request) {
            // Pins made by numberedPins with prefixes "bafyr" or "bafyd" contain no "rec" and so
            // are files.
            const bool directory = request.queryValue(QStringLiteral("arg")).contains(QStringLiteral("rec"));
            return FakeKuboNode::json(directory ? "{\"Type\":\"directory\"}" : "{\"Type\":\"file\"}");
        });
    }

    void cleanup()
    {
        // Windows first: their clients' replies point at the node's sockets.
        for (const QPointer<MainWindow>& window : std::as_const(windows))
            delete window.data();
        // Emptied so the next test's windows start a fresh list.
        windows.clear();
        // Deleted only after the windows, as the comment above explains.
        delete node;
        node = nullptr;
    }

    void firstLoadFillsTableAndMetadata()
    {
        // A node may list an indirect pin even under the combined filter: the table never shows it.
        pins.append({ QStringLiteral("bafyind1"), QStringLiteral("indirect"), QString() });
        node->route(QStringLiteral("/pin/ls"), [this](const FakeKuboNode::Request& request) {
            const QString type = request.queryValue(QStringLiteral("type"));
            QByteArray body;
            for (const TestPin& pin : std::as_const(pins)) {
                // Matches the type exactly, and also sends indirect pins to the direct request.
                if (pin.type == type || (type == u"direct" && pin.type == u"indirect"))
                    body += pinLine(pin);
            }
            return FakeKuboNode::streamed({ body });
        });
        // One recursive pin gets no refs, to tell "0" apart from the default "2".
        refsCounts.insert(QStringLiteral("bafyrec2"), 0);
        Window w = openLoadedWindow();
        // Six lines arrived, but the indirect one is not a row.
        QCOMPARE(w.model->rowCount(), 5);
        QVERIFY(w.refreshButton->isEnabled());
        QCOMPARE(w.refreshButton->text(), QStringLiteral("\u27F3  Refresh"));
        const QStringList messages = statusMessages(*w.window);
        QVERIFY(messages.contains(QStringLiteral("Fetching pins from %1\u2026").arg(w.client->baseUrl())));
        // Each batch here holds three entries: three recursive, and two direct plus the indirect
        // one.
        QVERIFY(messages.contains(QStringLiteral("Entries loaded: 3")));
        // The summary counts all six lines read, 3 + 3, although only five rows are shown.
        QVERIFY(std::any_of(messages.cbegin(), messages.cend(),
            [](const QString& m) { return m.startsWith(QStringLiteral("Loaded 6 pin(s) \u2014 ")); }));

        // Refs for the recursive pins only; sizes and kinds for every row.
        QTRY_VERIFY(w.countLabel->text().contains(QStringLiteral("Metadata loaded: 5/5 CIDs")));
        // Three refs requests, one per recursive pin; sizes and kinds are asked for all five rows.
        QTRY_COMPARE(node->requestCount(QStringLiteral("/refs")), 3);
        QCOMPARE(node->requestCount(QStringLiteral("/dag/stat")), 5);
        QCOMPARE(node->requestCount(QStringLiteral("/files/stat")), 5);
        for (int row = 0; row < w.model->rowCount(); ++row) {
            const PinEntry pin = *w.model->pinAt(row);
            const bool recursive = pin.type == u"recursive";
            // QTRY because refs answers can still be arriving while sizes and kinds are already
            // in.
            QTRY_COMPARE(cellOf(w, pin.cid, PinModel::RefsColumn),
                recursive ? (pin.cid == u"bafyrec2" ? QStringLiteral("0") : QStringLiteral("2"))
                          : QStringLiteral("\u2014"));
            QCOMPARE(cellOf(w, pin.cid, PinModel::KindColumn),
                recursive ? QStringLiteral("Directory") : QStringLiteral("File"));
            // Each size is formatted from sizeFor, the same value the route sent.
            QCOMPARE(cellOf(w, pin.cid, PinModel::DagSizeColumn), PinModel::formatSize(sizeFor(pin.cid)));
        }

        // The expected total skips the indirect pin: 1089 + 1080 + 1081 + 1089 + 1080 = 5419 bytes
        // for the five fixture pins.
        qint64 total = 0;
        for (const TestPin& pin : std::as_const(pins))
            total += pin.type == u"indirect" ? 0 : sizeFor(pin.cid);
        // With no search the first stats line stays hidden and the count line carries the totals.
        QVERIFY(w.statsLine1->isHidden());
        QCOMPARE(w.countLabel->text(),
            QStringLiteral(
                "Total: 5  |  Recursive: 3  |  Direct: 2  |  Indirect: 0  |  Total DAG size of all "
                "displayed CIDs: %1  |  Metadata loaded: 5/5 CIDs")
                .arg(PinModel::formatSize(total)));

        auto* peer = w.window->findChild<QLabel*>(QStringLiteral("peerIdLabel"));
        // QTRY because /id is answered separately from the listing.
        QTRY_COMPARE(peer->text(), QStringLiteral("PeerID: 12D3KooWTest  |  kubo/0.40"));
        QCOMPARE(peer->cursor().shape(), Qt::PointingHandCursor);
        auto* dot = w.window->findChild<ConnectionStatusDot*>(QStringLiteral("statusIcon"));
        QCOMPARE(dot->currentState(), ConnectionStatusDot::Connected);
        QVERIFY(dot->toolTip().startsWith(
            QStringLiteral("Connection: Connected\nConnected to %1").arg(w.client->baseUrl())));
    }

    void clickWhileLoadingIsIgnored()
    {
        // A held route keeps every listing request open until the test releases it.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::held());
        Window w = openWindow();
        // Two open listings: one per type of the combined load.
        QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 2);
        QVERIFY(!w.refreshButton->isEnabled());
        QCOMPARE(w.refreshButton->text(), QStringLiteral("\u27F3  Loading\u2026"));

        // Neither the button (were it enabled), nor F5, nor the auto-refresh tick starts another load.
        QMetaObject::invokeMethod(w.window, "onRefreshClicked");
        // invokeMethod reaches the slots by name even though the button is disabled, which is the
        // case under test.
        QMetaObject::invokeMethod(w.window, "onAutoRefreshTick");
        // Gives any extra listing request time to reach the node before counting.
        QTest::qWait(100);
        QCOMPARE(node->requestCount(QStringLiteral("/pin/ls")), 2);

        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        // Answers the open listings with the first fixture pin, after which the table holds one
        // row.
        node->releaseHeld(QStringLiteral("/pin/ls"), FakeKuboNode::streamed({ pinLine(pins.first()) }));
        QVERIFY(loaded.wait());
        QCOMPARE(w.model->rowCount(), 1);
        QVERIFY(w.refreshButton->isEnabled());
    }

    void filterChangeForcesRefresh()
    {
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::held());
        Window w = openWindow();
        QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 2);
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        // The node's request log is cleared next so that only requests sent after the filter
        // change are counted.
        QSignalSpy errors(w.client, &IpfsClient::errorOccurred);

        // Choosing another filter while loading abandons the load and starts the chosen one.
        node->clearRequests();
        // The type filter is found as the combo box that offers "all" among its item data.
        QComboBox* filter = nullptr;
        for (QComboBox* combo : w.window->findChildren<QComboBox*>()) {
            if (combo->findData(QStringLiteral("all")) >= 0)
                filter = combo;
        }
        QVERIFY(filter);
        filter->setCurrentIndex(filter->findData(QStringLiteral("all")));
        // The abandoned requests are aborted: only the new one is still open.
        QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 1);
        QCOMPARE(node->requests(QStringLiteral("/pin/ls")).size(), 1);
        QCOMPARE(node->requests(QStringLiteral("/pin/ls")).first().queryValue(QStringLiteral("type")),
            QStringLiteral("all"));
        QCOMPARE(w.proxy->currentTypeFilter(), QStringLiteral("all"));

        // Only the new load's answer reaches the table; the abandoned ones end silently.
        QByteArray all;
        // Five fixture pins plus one indirect pin, all in one answer.
        for (const TestPin& pin : std::as_const(pins))
            all += pinLine(pin);
        all += pinLine({ QStringLiteral("bafyind9"), QStringLiteral("indirect"), QString() });
        node->releaseHeld(QStringLiteral("/pin/ls"), FakeKuboNode::streamed({ all }));
        QVERIFY(loaded.wait());
        // Lets any late signal from the aborted listings arrive before the counts are checked.
        QTest::qWait(100);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(errors.size(), 0);
        // Under "all" an indirect pin is a row like any other.
        QCOMPARE(w.model->rowCount(), 6);
        // The proxy shows all six rows, the indirect one included, while no search is set.
        QCOMPARE(w.proxy->rowCount(), 6);
        QVERIFY(w.countLabel->text().startsWith(
            QStringLiteral("Total: 6  |  Recursive: 3  |  Direct: 2  |  Indirect: 1")));
    }

    void refsAskedForTheFirst500RecursivePins()
    {
        // Metadata loading off: only refs are asked for, and the size part reads "—".
        pins = numberedPins(QStringLiteral("bafyr"), 700, QStringLiteral("recursive"))
            + numberedPins(QStringLiteral("bafyd"), 20, QStringLiteral("direct"));
        // 700 recursive pins and 20 direct ones, with metadata loading switched off by the second
        // argument.
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QCOMPARE(w.model->rowCount(), 720);
        // Stops at 500 although 700 recursive pins are listed.
        QTRY_COMPARE(node->requestCount(QStringLiteral("/refs")), 500);

        // The composite list is sorted by CID: the direct pins ("bafyd…") come first, then the
        // recursive ones in number order; the first 500 of those are asked for.
        QStringList expected;
        // The first 500 entries of `pins` are bafyr00000 to bafyr00499, which are also the first
        // 500 recursive CIDs in sorted order.
        for (int i = 0; i < 500; ++i)
            expected.append(pins.at(i).cid);
        QStringList asked = askedCids(QStringLiteral("/refs"));
        // Sorted here because the order in which requests were sent is not under test.
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, expected);
        // Waits so that a 501st refs request would have time to show up.
        QTest::qWait(200);
        QCOMPARE(node->requestCount(QStringLiteral("/refs")), 500);
        QCOMPARE(node->requestCount(QStringLiteral("/dag/stat")), 0);
        QCOMPARE(node->requestCount(QStringLiteral("/files/stat")), 0);

        QTRY_COMPARE(cellOf(w, QStringLiteral("bafyr00499"), PinModel::RefsColumn), QStringLiteral("2"));
        // Rows beyond the first 500 recursive pins keep the "…" placeholder in the refs cell.
        QCOMPARE(cellOf(w, QStringLiteral("bafyr00500"), PinModel::RefsColumn), QStringLiteral("\u2026"));
        QCOMPARE(cellOf(w, QStringLiteral("bafyr00699"), PinModel::RefsColumn), QStringLiteral("\u2026"));
        QCOMPARE(cellOf(w, QStringLiteral("bafyr00699"), PinModel::DagSizeColumn), QStringLiteral("\u2026"));
        // With metadata off the count line has no loaded counter, and its size part reads "—".
        QVERIFY(!w.countLabel->text().contains(QStringLiteral("Metadata loaded")));
        QVERIFY(
            w.countLabel->text().endsWith(QStringLiteral("Total DAG size of all displayed CIDs: \u2014")));
    }

    void secondLoadUsesCachedMetadata()
    {
        Window w = openLoadedWindow();
        QTRY_VERIFY(w.countLabel->text().contains(QStringLiteral("Metadata loaded: 5/5 CIDs")));
        // From here only the second load's requests are counted.
        node->clearRequests();

        // The refresh after it asks for refs again, but takes sizes and kinds from the caches:
        // they are in the table, and counted as complete, when the load is shown.
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        // Filled by the lambda below during the pinsReceived emission, that is, before any later
        // event loop turn could update the line.
        QString countLineAtLoad;
        QString sizeAtLoad;
        // Connected after the spy, so it runs after the spy has recorded the emission but still
        // inside the same emit.
        connect(w.client, &IpfsClient::pinsReceived, this, [&] {
            countLineAtLoad = w.countLabel->text();
            sizeAtLoad = cell(w, 0, PinModel::DagSizeColumn);
        });
        w.refreshButton->click();
        QVERIFY(loaded.wait());
        QVERIFY2(countLineAtLoad.contains(QStringLiteral("Metadata loaded: 5/5 CIDs")),
            qPrintable(countLineAtLoad));
        // Row 0's size compared with sizeFor of whatever CID sits in row 0, so the check holds
        // however the table is sorted.
        QCOMPARE(sizeAtLoad, PinModel::formatSize(sizeFor(w.model->pinAt(0)->cid)));
        // Refs are asked for again: three, one per recursive pin.
        QTRY_COMPARE(node->requestCount(QStringLiteral("/refs")), 3);
        QTest::qWait(200);
        // No size or kind request at all: both came from the caches.
        QCOMPARE(node->requestCount(QStringLiteral("/dag/stat")), 0);
        QCOMPARE(node->requestCount(QStringLiteral("/files/stat")), 0);
    }

    // A node may answer the largest size a qint64 holds for several pins: the total holds at it and
    // says it is a lower bound, over all rows as over the rows a search shows.
    void countLineHoldsAtTheLargestTotal_data()
    {
        QTest::addColumn<QString>("search");
        // An empty search shows all three rows; "rec" shows the two recursive ones.
        QTest::newRow("every row shown") << QString();
        QTest::newRow("some rows shown") << QStringLiteral("rec");
    }

    void countLineHoldsAtTheLargestTotal()
    {
        QFETCH(QString, search);
        pins = { { QStringLiteral("bafyrec1"), QStringLiteral("recursive"), QString() },
            { QStringLiteral("bafyrec2"), QStringLiteral("recursive"), QString() },
            { QStringLiteral("bafydir1"), QStringLiteral("direct"), QString() } };
        // Both recursive pins report the largest qint64, so their sum overflows a qint64 whether
        // or not the direct pin is shown.
        node->route(QStringLiteral("/dag/stat"), [](const FakeKuboNode::Request& request) {
            const bool largest = request.queryValue(QStringLiteral("arg")).contains(QStringLiteral("rec"));
            return FakeKuboNode::json(largest ? "{\"TotalSize\":9223372036854775807}" : "{\"TotalSize\":10}");
        });
        Window w = openLoadedWindow();
        w.search->setText(search);
        // 3 rows for the empty search, 2 for "rec".
        QTRY_COMPARE(w.proxy->rowCount(), search.isEmpty() ? 3 : 2);
        QTRY_VERIFY2(w.countLabel->text().contains(QStringLiteral("Metadata loaded: 3/3 CIDs")),
            qPrintable(w.countLabel->text()));
        // 9223372036854775807 bytes divided by 1024^3 is 8589934591.99…, which one decimal rounds
        // to 8589934592.0 GB, and "≥" marks it as a lower bound.
        QTRY_VERIFY2(w.countLabel->text().contains(
                         QStringLiteral("Total DAG size of all displayed CIDs: \u2265 8589934592.0 GB  |")),
            qPrintable(w.countLabel->text()));
    }

    void countLines_data()
    {
        // byName selects the name search, search is the typed text, firstLine the expected first
        // stats line (empty when hidden), shown the expected proxy row count.
        QTest::addColumn<bool>("byName");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<int>("shown");

        // No search: the first line stays empty and all ten rows are shown.
        QTest::newRow("no search") << false << QString() << QString() << 10;
        // "REC" matches the five "bafyrec…" CIDs regardless of case; the R/D/I part counts every
        // row, not only the shown ones.
        QTest::newRow("CID, any case")
            << false << QStringLiteral("REC") << QStringLiteral("5 / 10 shown  |  R:5  D:5  I:0") << 5;
        // "site" matches "site one" and "Site two" regardless of case.
        QTest::newRow("name") << true << QStringLiteral("site")
                              << QStringLiteral("2 / 10 shown  |  R:5  D:5  I:0") << 2;
        // Searching names for "—" finds the six rows without a name, 10 minus the four named ones.
        QTest::newRow("unnamed rows")
            << true << QStringLiteral("\u2014") << QStringLiteral("6 / 10 shown  |  R:5  D:5  I:0") << 6;
        // No match: zero rows, and the size part of the count line becomes "—".
        QTest::newRow("nothing") << false << QStringLiteral("zzz")
                                 << QStringLiteral("0 / 10 shown  |  R:5  D:5  I:0") << 0;
    }

    void countLines()
    {
        QFETCH(bool, byName);
        QFETCH(QString, search);
        QFETCH(QString, firstLine);
        QFETCH(int, shown);
        // bafyrec00000 to bafyrec00004 are recursive, bafydir00000 to bafydir00004 direct.
        pins = numberedPins(QStringLiteral("bafyrec"), 5, QStringLiteral("recursive"))
            + numberedPins(QStringLiteral("bafydir"), 5, QStringLiteral("direct"));
        // Indexes 6, 7 and 8 are bafydir00001 to bafydir00003.
        pins[0].name = QStringLiteral("site one");
        pins[6].name = QStringLiteral("Site two");
        pins[7].name = QStringLiteral("photos");
        pins[8].name = QStringLiteral("notes");
        Window w = openLoadedWindow();
        QTRY_VERIFY(w.countLabel->text().contains(QStringLiteral("Metadata loaded: 10/10 CIDs")));

        // The second radio button found is taken as the name search option.
        if (byName)
            w.window->findChildren<QRadioButton*>().at(1)->setChecked(true);
        w.search->setText(search);
        QTRY_COMPARE(w.proxy->rowCount(), shown);

        // Sums the sizes of the rows the proxy still shows, mapped back to model rows, so the
        // expected total follows whatever the search left.
        qint64 visibleTotal = 0;
        for (int row = 0; row < w.proxy->rowCount(); ++row)
            visibleTotal += w.model->rowKeysAt(w.proxy->mapToSource(w.proxy->index(row, 0)).row()).dagSize;
        // A zero total, as in the "nothing" row, reads "—" instead of a size.
        const QString sizeText
            = visibleTotal > 0 ? PinModel::formatSize(visibleTotal) : QStringLiteral("\u2014");
        const QString totals
            = QStringLiteral("Total DAG size of all displayed CIDs: %1  |  Metadata loaded: 10/10 CIDs")
                  .arg(sizeText);
        QTRY_COMPARE(w.statsLine1->text(), firstLine);
        QCOMPARE(w.statsLine1->isHidden(), firstLine.isEmpty());
        // With a search the count line loses its Total/Recursive/Direct/Indirect part, which the
        // first stats line then covers.
        if (search.isEmpty())
            QCOMPARE(w.countLabel->text(),
                QStringLiteral("Total: 10  |  Recursive: 5  |  Direct: 5  |  Indirect: 0  |  ") + totals);
        else
            QCOMPARE(w.countLabel->text(), totals);
    }

    void countLinesKeepPaceWithTableSize_data()
    {
        // rows is the table size, interval the expected count timer interval in milliseconds,
        // immediate whether one size answer shows in the line at once.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("immediate");
        // The interval grows with the table: 100 ms for 1999 rows, 350 from 2000.
        QTest::newRow("1999 rows") << 1999 << 100 << false;
        QTest::newRow("2000 rows") << 2000 << 350 << false;
        // At 2501 rows the line also follows an answer at once; at 2000 it does not.
        QTest::newRow("2501 rows: also at once") << 2501 << 350 << true;
        QTest::newRow("5000 rows") << 5000 << 600 << true;
        QTest::newRow("10000 rows") << 10000 << 900 << true;
    }

    void countLinesKeepPaceWithTableSize()
    {
        QFETCH(int, rows);
        QFETCH(int, interval);
        QFETCH(bool, immediate);
        // Direct pins only, so that no refs answer moves anything; sizes and kinds are held.
        pins = numberedPins(QStringLiteral("bafyd"), rows, QStringLiteral("direct"));
        // Held sizes and kinds keep the loaded counter at zero until the test answers one of them.
        node->route(QStringLiteral("/dag/stat"), FakeKuboNode::held());
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::held());
        Window w = openLoadedWindow();
        const QString waiting = QStringLiteral("Metadata loaded: 0/%1 CIDs").arg(rows);
        // Up to 10 s for the largest table to be queued.
        QTRY_VERIFY_WITH_TIMEOUT(w.countLabel->text().endsWith(waiting), 10000);
        QVERIFY(w.countLabel->text().contains(QStringLiteral("displayed CIDs: \u2014")));
        auto* countTimer = w.window->findChild<QTimer*>(QStringLiteral("countUpdateTimer"));
        // An inactive timer means no delayed update is pending before the test's answer.
        QTRY_VERIFY(!countTimer->isActive());
        // Queuing the rows brought the line up to date at once too; the next immediate update
        // comes a second after that at the earliest.
        QTest::qWait(1000);

        // What the count line reads right after the window has taken the first size answer.
        QString lineAfterAnswer;
        // SingleShotConnection records the line only for the first size answer, during that
        // emission and before any timer can fire.
        connect(
            w.client, &IpfsClient::dagStatReceived, this, [&] { lineAfterAnswer = w.countLabel->text(); },
            Qt::SingleShotConnection);
        QTRY_VERIFY(node->heldCount(QStringLiteral("/dag/stat")) > 0);
        // The last argument releases a single held request; 2048 bytes formats as "2.0 KB".
        node->releaseHeld(QStringLiteral("/dag/stat"), FakeKuboNode::json("{\"TotalSize\":2048}"), 1);
        QTRY_VERIFY(!lineAfterAnswer.isEmpty());
        // The interval matches the row's expected value for this table size.
        QCOMPARE(countTimer->interval(), interval);
        QVERIFY(countTimer->isActive());
        // Above 2500 CIDs the line follows at once; below, only when the timer runs out.
        QCOMPARE(lineAfterAnswer.contains(QStringLiteral("displayed CIDs: 2.0 KB")), immediate);
        // Whatever the table size, the line catches up once the timer fires.
        QTRY_VERIFY(w.countLabel->text().contains(QStringLiteral("displayed CIDs: 2.0 KB")));
    }

    void searchWaitsForAPauseInTyping()
    {
        // Three "bafyab…" CIDs and two "bafyabc…" ones, so "ab" matches all five and "abc" only
        // two.
        pins = numberedPins(QStringLiteral("bafyab"), 3, QStringLiteral("recursive"))
            + numberedPins(QStringLiteral("bafyabc"), 2, QStringLiteral("recursive"));
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        // Refs answers move rows in the sorted table too; let them all arrive first.
        for (int row = 0; row < 5; ++row)
            QTRY_COMPARE(cell(w, row, PinModel::RefsColumn), QStringLiteral("2"));
        // layoutChanged on the proxy counts how many times the filter is applied.
        QSignalSpy filtered(w.proxy, &QAbstractItemModel::layoutChanged);
        auto* debounce = w.window->findChild<QTimer*>(QStringLiteral("searchDebounceTimer"));
        // Two edits with no event loop turn between them: the debounce timer starts over and the
        // filter is not yet applied.
        w.search->setText(QStringLiteral("ab"));
        w.search->setText(QStringLiteral("abc"));
        QVERIFY(debounce->isActive());
        QCOMPARE(w.proxy->rowCount(), 5);
        // Falls to two only after the pause the timer waits for.
        QTRY_COMPARE(w.proxy->rowCount(), 2);
        QTest::qWait(200);
        // Both edits produced one filter pass.
        QCOMPARE(filtered.size(), 1);
        QVERIFY(!w.statsLine1->isHidden());
        // The R/D/I part still counts all five rows.
        QCOMPARE(w.statsLine1->text(), QStringLiteral("2 / 5 shown  |  R:5  D:0  I:0"));

        // A new load applies the search at once, without waiting.
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        w.refreshButton->click();
        QVERIFY(loaded.wait());
        // Two rows right after pinsReceived: the new load applied the search without waiting on
        // the debounce timer.
        QCOMPARE(w.proxy->rowCount(), 2);
        QVERIFY(!debounce->isActive());
    }

    void unpinnedMode()
    {
        // Three refs in two chunks; bafyrec1 is also a fixture pin, so only the two "bafyloose"
        // refs become rows.
        node->route(QStringLiteral("/refs/local"),
            FakeKuboNode::streamed(
                { "{\"Ref\":\"bafyrec1\",\"Err\":\"\"}\n{\"Ref\":\"bafyloose1\",\"Err\":\"\"}\n",
                    "{\"Ref\":\"bafyloose2\",\"Err\":\"\"}\n" }));
        Window w = openLoadedWindow(QStringLiteral("unpinned"));
        QCOMPARE(w.model->rowCount(), 2);
        // Sorted before comparing, since the table's order is not under test here.
        QStringList cids { w.model->pinAt(0)->cid, w.model->pinAt(1)->cid };
        cids.sort();
        QCOMPARE(cids, QStringList({ QStringLiteral("bafyloose1"), QStringLiteral("bafyloose2") }));
        // Unpinned rows have no type and no refs count, both shown as "—".
        QCOMPARE(cell(w, 0, PinModel::TypeColumn), QStringLiteral("\u2014"));
        QCOMPARE(cell(w, 0, PinModel::RefsColumn), QStringLiteral("\u2014"));

        const QStringList messages = statusMessages(*w.window);
        QVERIFY(messages.contains(
            QStringLiteral("Fetching unpinned refs from %1\u2026").arg(w.client->baseUrl())));
        // The three refs read, including the pinned one that is then left out.
        QVERIFY(messages.contains(QStringLiteral("Entries loaded: 3")));
        QVERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const QString& m) {
            return m.startsWith(QStringLiteral("Loaded 2 unpinned CID(s) \u2014 "));
        }));
        QCOMPARE(w.countLabel->text(),
            QStringLiteral("Total: 2 (unpinned)  |  Total DAG size of all displayed CIDs: \u2014"));
        // keyClicks types one character at a time, so the filter waits on the debounce timer and
        // QTRY is needed.
        QTest::keyClicks(w.search, QStringLiteral("loose2"));
        QTRY_COMPARE(w.statsLine1->text(), QStringLiteral("1 / 2 shown (unpinned)"));
        QCOMPARE(w.countLabel->text(), QStringLiteral("Total DAG size of all displayed CIDs: \u2014"));

        // No metadata is asked for unpinned blocks, and nothing can be unpinned.
        QTest::qWait(100);
        // Counted after a short wait so that a late metadata request would be seen.
        QCOMPARE(node->requestCount(QStringLiteral("/refs")), 0);
        QCOMPARE(node->requestCount(QStringLiteral("/dag/stat")), 0);
        QCOMPARE(node->requestCount(QStringLiteral("/files/stat")), 0);
        // The unpin-all action is found by its text and must be disabled while unpinned content is
        // shown.
        for (QAction* action : w.window->findChildren<QAction*>()) {
            if (action->text() == u"Unpin all listed CIDs")
                QVERIFY(!action->isEnabled());
        }
    }

    void failedLoadKeepsTheTable()
    {
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QCOMPARE(w.model->rowCount(), 5);
        // In pinned mode with rows listed, the same action is enabled.
        for (QAction* action : w.window->findChildren<QAction*>()) {
            if (action->text() == u"Unpin all listed CIDs")
                QVERIFY(action->isEnabled());
        }

        // From now on the listing fails with a node error.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::kuboError(QStringLiteral("repo locked")));
        // The identity stays unanswered, so that only the failure speaks.
        node->route(QStringLiteral("/id"), FakeKuboNode::held());
        QSignalSpy errors(w.client, &IpfsClient::errorOccurred);
        w.refreshButton->click();
        // Waits for the first error; the banner is checked after it.
        QVERIFY(errors.wait());
        auto* banner = w.window->findChild<QLabel*>(QStringLiteral("notification"));
        QVERIFY(!banner->isHidden());
        QCOMPARE(banner->text(), QStringLiteral("\u26A0  The node could not list pins: repo locked"));
        QVERIFY(statusMessages(*w.window).last().startsWith(QStringLiteral("Error: The node could not list pins: ")));
        QVERIFY(w.refreshButton->isEnabled());
        // The five rows of the last good load stay.
        QCOMPARE(w.model->rowCount(), 5);
        // The node answered, with an error: it is still connected, and its identity stays shown.
        auto* dot = w.window->findChild<ConnectionStatusDot*>(QStringLiteral("statusIcon"));
        // QTRY because the dot's state can change after the error signal.
        QTRY_COMPARE(dot->currentState(), ConnectionStatusDot::Connected);
        auto* peer = w.window->findChild<QLabel*>(QStringLiteral("peerIdLabel"));
        QVERIFY2(peer->text().startsWith(QStringLiteral("PeerID: ")), qPrintable(peer->text()));

        // The next refresh hides the banner again.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::held());
        // The held listing keeps this refresh in flight, so the checks below see the state right
        // after the click.
        w.refreshButton->click();
        QVERIFY(banner->isHidden());
        // The dot turns to Checking as soon as the refresh starts.
        QCOMPARE(dot->currentState(), ConnectionStatusDot::Checking);
    }

    void bothCombinedBatchesFail()
    {
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QCOMPARE(w.model->rowCount(), 5);
        // Both halves of "recursive+direct" fail: no list follows the errors, so the table keeps
        // the rows of the last load that worked.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::kuboError(QStringLiteral("repo locked")));
        // No pinsReceived may follow the errors below.
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        QSignalSpy errors(w.client, &IpfsClient::errorOccurred);
        w.refreshButton->click();
        // One error per batch of the combined load.
        QTRY_COMPARE(errors.size(), 2);
        // Leaves time for a late list that would replace the table.
        QTest::qWait(100);
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(w.model->rowCount(), 5);
        QVERIFY(statusMessages(*w.window).last().startsWith(QStringLiteral("Error: ")));
    }

    // Helpers for the three widgets the connection tests check repeatedly.
    static ConnectionStatusDot* dotOf(const Window& w)
    {
        return w.window->findChild<ConnectionStatusDot*>(QStringLiteral("statusIcon"));
    }
    static QLabel* peerOf(const Window& w)
    {
        return w.window->findChild<QLabel*>(QStringLiteral("peerIdLabel"));
    }
    static QLabel* bannerOf(const Window& w)
    {
        return w.window->findChild<QLabel*>(QStringLiteral("notification"));
    }
    // Error messages logged from index logStart on, timestamps removed, to count the errors one
    // event produced.
    static QStringList errorsSince(const MainWindow& window, qsizetype logStart)
    {
        QStringList errors;
        const QStringList messages = statusMessages(window);
        for (qsizetype i = logStart; i < messages.size(); ++i) {
            if (messages.at(i).startsWith(QStringLiteral("Error: ")))
                errors.append(messages.at(i));
        }
        return errors;
    }

    // The node dies while the metadata of a large table loads: that is said once, no request is
    // sent to the dead port any more, nothing is counted as failed, and the next refresh asks again.
    void aNodeGoneDuringMetadataIsToldOnce()
    {
        // A table of 2000 rows, whose metadata is still outstanding when the node stops.
        constexpr int rows = 2000;
        pins = numberedPins(QStringLiteral("bafyd"), rows, QStringLiteral("direct"));
        // Held answers keep the size and kind requests open at the moment the node goes away.
        node->route(QStringLiteral("/dag/stat"), FakeKuboNode::held());
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::held());
        Window w = openLoadedWindow();
        QTRY_VERIFY(node->heldCount(QStringLiteral("/dag/stat")) > 0);
        QTRY_VERIFY(node->heldCount(QStringLiteral("/files/stat")) > 0);
        QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: 12D3KooWTest")));
        QCOMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
        // Snapshots of the RPC and status logs; growth after the stop is measured against them.
        const qsizetype sent = w.window->rpcLog().size();
        const qsizetype logStart = w.window->statusLog().size();

        // Stopping closes the port while the held requests are still open.
        node->stop();
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Disconnected);
        // The failure text names the node's address and port.
        const QString reason = QStringLiteral("Cannot reach the node at 127.0.0.1:%1: ").arg(node->port());
        QVERIFY2(dotOf(w)->toolTip().contains(reason), qPrintable(dotOf(w)->toolTip()));
        QCOMPARE(peerOf(w)->text(), QStringLiteral("Not connected"));
        QVERIFY2(bannerOf(w)->text().startsWith(QStringLiteral("\u26A0  ") + reason),
            qPrintable(bannerOf(w)->text()));
        QTRY_VERIFY2(
            w.countLabel->text().endsWith(
                QStringLiteral("Metadata loaded: 0/%1 CIDs, stopped: the node cannot be reached").arg(rows)),
            qPrintable(w.countLabel->text()));
        // Lets queued handlers of the failure run before the logs are counted.
        QTest::qWait(100); // whatever else of the failure is still queued runs now
        // No RPC request was logged after the stop.
        QCOMPARE(w.window->rpcLog().size(), sent);
        // The many failed requests add up to one error message.
        QCOMPARE(errorsSince(*w.window, logStart).size(), 1);
        QVERIFY(!w.countLabel->text().contains(QStringLiteral("failed")));
        QVERIFY(w.refreshButton->isEnabled());
        QCOMPARE(w.model->rowCount(), rows);

        // The node is back: the next refresh asks it again, and everything loads.
        QVERIFY(node->start(node->port()));
        // Restarted on the same port the window's settings already name, so the next refresh
        // reaches it; sizes and kinds are now answered at once.
        node->route(QStringLiteral("/dag/stat"), FakeKuboNode::json("{\"TotalSize\":2048}"));
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::json("{\"Type\":\"file\"}"));
        w.refreshButton->click();
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
        QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: 12D3KooWTest")));
        // Up to 20 s for 2000 sizes and 2000 kinds.
        QTRY_VERIFY_WITH_TIMEOUT(
            w.countLabel->text().endsWith(QStringLiteral("Metadata loaded: %1/%1 CIDs").arg(rows)), 20000);
    }

    void anIdentityThatCannotBeReadLeavesTheNodeConnected_data()
    {
        // Each row gives the /id route a different unreadable or failing answer.
        QTest::addColumn<FakeKuboNode::Response>("identity");
        FakeKuboNode::Response cut
            = FakeKuboNode::json("{\"ID\":\"12D3KooWTest\",\"AgentVersion\":\"kubo/0.40\"}");
        // The body is cut after 10 bytes, leaving incomplete JSON.
        cut.cutAfterBytes = 10;
        QTest::newRow("an answer cut short") << cut;
        // 0xFF and 0xFE cannot occur in UTF-8.
        QTest::newRow("an answer not in UTF-8") << FakeKuboNode::json("{\"ID\":\"12D3\xff\xfe\"}");
        QTest::newRow("an answer naming no identity") << FakeKuboNode::json("{\"AgentVersion\":\"kubo/0.40\"}");
        QTest::newRow("a failure") << FakeKuboNode::kuboError(QStringLiteral("identity unavailable"));
    }

    // The pins load but the node's identity cannot be read: the dot is green, and the line beside
    // it says connected, not "Not connected".
    void anIdentityThatCannotBeReadLeavesTheNodeConnected()
    {
        // The listing keeps its default route; only the identity answer varies.
        QFETCH(FakeKuboNode::Response, identity);
        node->route(QStringLiteral("/id"), identity);
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QCOMPARE(w.model->rowCount(), 5);
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
        QTRY_COMPARE(peerOf(w)->text(), QStringLiteral("Connected, node identity unknown"));
        // A non-empty tooltip carries the reason the identity is unknown.
        QTRY_VERIFY(!peerOf(w)->toolTip().isEmpty());
        QTest::qWait(100); // the identity's answer, whenever it comes, changes nothing
        QCOMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
        QCOMPARE(peerOf(w)->text(), QStringLiteral("Connected, node identity unknown"));

        // Once the identity can be read, it is shown again.
        node->route(QStringLiteral("/id"),
            FakeKuboNode::json("{\"ID\":\"12D3KooWTest\",\"AgentVersion\":\"kubo/0.40\"}"));
        w.refreshButton->click();
        QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: 12D3KooWTest")));
    }

    void theIdentityLineKeepsItsReason_data()
    {
        QTest::addColumn<bool>("identityFirst");
        QTest::newRow("the identity fails before the pins load") << true;
        QTest::newRow("the pins load before the identity fails") << false;
    }

    // Whichever answer comes first, the line beside the green dot says why the identity is not
    // known, until the node goes away; a node that comes back says nothing of the old reason.
    void theIdentityLineKeepsItsReason()
    {
        // Chooses which answer, the identity failure or the pin listing, reaches the window first.
        QFETCH(bool, identityFirst);
        const auto failure = FakeKuboNode::kuboError(QStringLiteral("identity unavailable"));
        // The routes below are set before the first refresh, which runs only after the event loop
        // turns.
        Window w = openWindow(QStringLiteral("pinned"), false);
        QSignalSpy identityFailed(w.client, &IpfsClient::nodeInfoFailed);
        if (identityFirst) {
            // Fails the identity and holds the listing, so the failure arrives first.
            node->route(QStringLiteral("/id"), failure);
            node->route(QStringLiteral("/pin/ls"), FakeKuboNode::held());
            QVERIFY(identityFailed.wait());
            // Before the pins load, a failed identity alone reads as not connected.
            QCOMPARE(peerOf(w)->text(), QStringLiteral("Not connected"));
            QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 2);
            // An empty listing is still a successful load, which makes the node connected.
            node->releaseHeld(QStringLiteral("/pin/ls"), FakeKuboNode::streamed({}));
        } else {
            // Holds the identity so the pins load first, then fails it.
            node->route(QStringLiteral("/id"), FakeKuboNode::held());
            QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
            QCOMPARE(peerOf(w)->text(), QStringLiteral("Connected, node identity unknown"));
            node->releaseHeld(QStringLiteral("/id"), failure);
            QVERIFY(identityFailed.wait());
        }
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
        QVERIFY(w.refreshButton->isEnabled());
        QCOMPARE(peerOf(w)->text(), QStringLiteral("Connected, node identity unknown"));
        // The tooltip is exactly the reason carried by nodeInfoFailed's first argument.
        QCOMPARE(peerOf(w)->toolTip(), identityFailed.first().first().toString());
        QVERIFY2(peerOf(w)->toolTip().contains(QStringLiteral("identity unavailable")),
            qPrintable(peerOf(w)->toolTip()));

        // With the node gone, the refresh fails to connect, which clears the reason.
        node->stop();
        w.refreshButton->click();
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Disconnected);
        QCOMPARE(peerOf(w)->text(), QStringLiteral("Not connected"));
        QCOMPARE(peerOf(w)->toolTip(), QString());

        // Back on the same port with an identity that never answers: the old reason must not
        // return.
        QVERIFY(node->start(node->port()));
        node->route(QStringLiteral("/id"), FakeKuboNode::held());
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::streamed({}));
        w.refreshButton->click();
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
        QCOMPARE(peerOf(w)->text(), QStringLiteral("Connected, node identity unknown"));
        QCOMPARE(peerOf(w)->toolTip(), QString());
    }

    void aNodeRefusingEveryRequestIsToldOnceAndEmptiesTheTable_data()
    {
        // byOrigin picks how the node refuses; reason is the expected start of the banner after
        // its sign, advice the node setting the banner must name.
        QTest::addColumn<bool>("byOrigin");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice");
        QTest::newRow("an Origin it does not allow")
            << true << QStringLiteral("The node refused the origin \"Vaxel")
            << QStringLiteral("API.HTTPHeaders.Access-Control-Allow-Origin");
        QTest::newRow("authorization it requires")
            << false << QStringLiteral("Kubo RPC Access Denied: ") << QStringLiteral("API.Authorizations");
    }

    // A node that refuses every request (an Origin it does not allow, an authorization token it
    // requires): the window says why and what to do, does not call the node connected, and keeps no
    // rows it can no longer vouch for.
    void aNodeRefusingEveryRequestIsToldOnceAndEmptiesTheTable()
    {
        // Each row checks the banner, the dot's tooltip, the emptied table and a single error.
        QFETCH(bool, byOrigin);
        QFETCH(QString, reason);
        QFETCH(QString, advice);
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QCOMPARE(w.model->rowCount(), 5);
        QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: ")));
        QSettings stored = appSettings();
        if (byOrigin) {
            // Makes the client send an Origin header, which the expected refusal answers.
            stored.setValue(QStringLiteral("http/sendOrigin"), true);
            stored.sync();
        } else {
            // The node now requires an authorization header that the window does not send.
            node->setRequiredAuthorization("Bearer node-secret");
        }
        const qsizetype logStart = w.window->statusLog().size();

        w.refreshButton->click();
        // The refresh has ended once the button is enabled again.
        QTRY_VERIFY(w.refreshButton->isEnabled());
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Disconnected);
        const QString banner = bannerOf(w)->text();
        QVERIFY2(banner.startsWith(QStringLiteral("\u26A0  ") + reason), qPrintable(banner));
        QVERIFY2(banner.contains(advice), qPrintable(banner));
        QVERIFY2(dotOf(w)->toolTip().contains(reason), qPrintable(dotOf(w)->toolTip()));
        // Unlike a failed listing, a refusal empties the table.
        QCOMPARE(w.model->rowCount(), 0);
        QCOMPARE(w.countLabel->text(), QStringLiteral("No pins loaded"));
        QCOMPARE(peerOf(w)->text(), QStringLiteral("Not connected"));
        QTest::qWait(100);
        const QStringList errors = errorsSince(*w.window, logStart);
        QCOMPARE(errors.size(), 1);
        // The banner's first three characters are the warning sign and two spaces; the rest equals
        // the logged error after "Error: ".
        QCOMPARE(errors.first(), QStringLiteral("Error: ") + banner.mid(3));
        QCOMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Disconnected);

        // Without the refusal the node answers again.
        stored.setValue(QStringLiteral("http/sendOrigin"), false);
        // Both refusals are undone, whichever was set for this row.
        stored.sync();
        node->setRequiredAuthorization(QByteArray());
        w.refreshButton->click();
        QTRY_COMPARE(w.model->rowCount(), 5);
        QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
        QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: ")));
    }

    void switchingNodesEmptiesTheTable_data()
    {
        QTest::addColumn<bool>("newNodeAnswers");
        QTest::newRow("the new node answers") << true;
        QTest::newRow("the new node cannot be reached") << false;
    }

    // A table never shows pins of an endpoint other than the current one: pointing the settings at
    // another node empties it at once, and what the previous node still does changes nothing.
    void switchingNodesEmptiesTheTable()
    {
        QFETCH(bool, newNodeAnswers);
        // Held metadata leaves requests to the first node open when the settings switch away from
        // it.
        node->route(QStringLiteral("/dag/stat"), FakeKuboNode::held());
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::held());
        Window w = openLoadedWindow();
        QCOMPARE(w.model->rowCount(), 5);
        QTRY_VERIFY(node->heldCount(QStringLiteral("/dag/stat")) > 0);
        QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: 12D3KooWTest")));

        // A second fake node on another port; for the unreachable row it is stopped before the
        // switch.
        FakeKuboNode other;
        QVERIFY(other.start());
        other.route(QStringLiteral("/pin/ls"), FakeKuboNode::held());
        other.route(QStringLiteral("/id"),
            FakeKuboNode::json("{\"ID\":\"12D3KooWOther\",\"AgentVersion\":\"kubo\"}"));
        if (!newNodeAnswers)
            other.stop();
        const quint16 port = other.port();
        // changeSettings applies a new port through the settings dialog.
        changeSettings(w.window, [port](SettingsDialog* dialog) { dialog->setPort(port); });
        // At once, before the new node answers anything.
        QCOMPARE(w.model->rowCount(), 0);
        // The table is emptied before the new node has answered anything.
        QCOMPARE(w.countLabel->text(), QStringLiteral("No pins loaded"));
        QCOMPARE(peerOf(w)->text(), QStringLiteral("Not connected"));

        // The previous node dies with lookups of ours in flight: that is no news of the new one.
        node->stop();
        if (newNodeAnswers) {
            // The combined listing's two requests wait at the new node.
            QTRY_COMPARE(other.heldCount(QStringLiteral("/pin/ls")), 2);
            QTest::qWait(100);
            // The old node's failures neither mark the new node disconnected nor raise a banner.
            QCOMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Checking);
            QVERIFY(bannerOf(w)->isHidden());
            QCOMPARE(w.model->rowCount(), 0);
            other.releaseHeld(QStringLiteral("/pin/ls"),
                FakeKuboNode::streamed(
                    { pinLine({ QStringLiteral("bafyother"), QStringLiteral("direct"), QString() }) }));
            // Only the new node's pin is shown.
            QTRY_COMPARE(w.model->rowCount(), 1);
            QCOMPARE(w.model->pinAt(0)->cid, QStringLiteral("bafyother"));
            QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Connected);
            QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: 12D3KooWOther")));
        } else {
            QTRY_COMPARE(dotOf(w)->currentState(), ConnectionStatusDot::Disconnected);
            // The banner names the new port, not the old one.
            QVERIFY2(bannerOf(w)->text().contains(QStringLiteral(":%1: ").arg(port)),
                qPrintable(bannerOf(w)->text()));
            QTest::qWait(100);
            // Nothing from the old node refills the table afterwards.
            QCOMPARE(w.model->rowCount(), 0);
            QCOMPARE(w.countLabel->text(), QStringLiteral("No pins loaded"));
        }
    }

    void otherSettingsKeepTheTable()
    {
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QTRY_VERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: ")));
        // Only the refresh interval changes; endpoint-bound state must survive.
        changeSettings(w.window, [](SettingsDialog* dialog) { dialog->setRefreshIntervalSeconds(45); });
        QCOMPARE(w.model->rowCount(), 5);
        QVERIFY(peerOf(w)->text().startsWith(QStringLiteral("PeerID: ")));
        QVERIFY(w.countLabel->text().startsWith(QStringLiteral("Total: 5")));
    }

    // An answer that is no listing is a failed load: the table keeps the rows of the last load that
    // worked, and nothing says that the node has no pins.
    void malformedListingKeepsTheTable_data()
    {
        // typeFilter is the stored filter, body the listing answer, why the expected end of the
        // failure text.
        QTest::addColumn<QString>("typeFilter");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("why");
        const QString noEntry = QStringLiteral("it holds no whole entry");
        // Opens an object and breaks off inside the first key, so no entry is whole.
        QTest::newRow("keys object cut off")
            << QStringLiteral("all") << QByteArray("{\"Keys\": {\"bafy") << noEntry;
        // One whole line followed by a line cut off inside its Type key.
        QTest::newRow("last entry cut off")
            << QStringLiteral("all")
            << QByteArray(pinLine({ QStringLiteral("bafyrec1"), QStringLiteral("recursive"), QString() })
                   + "{\"Cid\":\"bafyrec9\",\"Ty")
            << QStringLiteral("it ends inside an entry");
        // An HTML page instead of JSON lines.
        QTest::newRow("page of a proxy")
            << QStringLiteral("all") << QByteArray("<html>Bad Gateway</html>\n") << noEntry;
        // Under the combined filter both type requests get the same garbage.
        QTest::newRow("both combined batches")
            << QStringLiteral("recursive+direct") << QByteArray("garbage\n") << noEntry;
    }

    void malformedListingKeepsTheTable()
    {
        QFETCH(QString, typeFilter);
        QFETCH(QByteArray, body);
        QFETCH(QString, why);
        // openWindow writes its own keys on the same settings and syncs them, which stores this
        // one too.
        appSettings().setValue(QStringLiteral("typeFilter"), typeFilter);
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QCOMPARE(w.model->rowCount(), 5);

        // Every listing request now gets the malformed body.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::streamed({ body }));
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        const qsizetype logBefore = w.window->statusLog().size();
        w.refreshButton->click();
        QTRY_VERIFY(w.refreshButton->isEnabled());
        QTest::qWait(100); // the other batch of a combined load
        // No list reached the window, so the table keeps its five rows.
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(w.model->rowCount(), 5);
        const QString failure = QStringLiteral("The node's answer to the pin listing is malformed: ") + why;
        auto* banner = w.window->findChild<QLabel*>(QStringLiteral("notification"));
        QCOMPARE(banner->text(), QStringLiteral("\u26A0  ") + failure);
        // Only messages logged since the refresh began.
        const QStringList messages = statusMessages(*w.window).mid(logBefore);
        QCOMPARE(messages.last(), QStringLiteral("Error: ") + failure);
        QVERIFY(std::none_of(messages.cbegin(), messages.cend(),
            [](const QString& message) { return message.startsWith(QStringLiteral("Loaded ")); }));
        // The node answered: it is there.
        auto* dot = w.window->findChild<ConnectionStatusDot*>(QStringLiteral("statusIcon"));
        QTRY_COMPARE(dot->currentState(), ConnectionStatusDot::Connected);
    }

    void failedMetadataStaysUnknown_data()
    {
        // command is the failing request, column its cell, countLine the expected ending of the
        // count line, asked the requests the next load sends for it, loadMetadata the stored
        // option.
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("loadMetadata");
        // Refs fail for the three recursive pins; the two direct pins need no refs, and with their
        // sizes and kinds loaded they count as loaded.
        QTest::newRow("refs") << QStringLiteral("/refs") << int(PinModel::RefsColumn)
                              << QStringLiteral("Metadata loaded: 2/5 CIDs, 3 failed") << 3 << true;
        // With sizes and kinds off, only the three refs failures are reported.
        QTest::newRow("refs, no sizes or kinds")
            << QStringLiteral("/refs") << int(PinModel::RefsColumn)
            << QStringLiteral("Metadata failed for 3 CIDs") << 3 << false;
        // A size failure affects every row, so all five count as failed.
        QTest::newRow("size") << QStringLiteral("/dag/stat") << int(PinModel::DagSizeColumn)
                              << QStringLiteral("Metadata loaded: 0/5 CIDs, 5 failed") << 5 << true;
        // The kind answer is cut short, so none of the five loads.
        QTest::newRow("kind, node gone")
            << QStringLiteral("/files/stat") << int(PinModel::KindColumn)
            << QStringLiteral("Metadata loaded: 0/5 CIDs, 5 failed") << 5 << true;
    }

    // A request that fails leaves its cell unknown, counts as failed rather than loaded, and is
    // asked again by the next load: nothing of it is cached.
    void failedMetadataStaysUnknown()
    {
        QFETCH(QString, command);
        QFETCH(int, column);
        QFETCH(QString, countLine);
        QFETCH(int, asked);
        QFETCH(bool, loadMetadata);
        const bool kind = command == u"/files/stat";
        // A kind answer cut after its first byte, as from a node that went away mid-answer.
        FakeKuboNode::Response gone = FakeKuboNode::json("{\"Type\":\"file\"}");
        gone.cutAfterBytes = 1;
        // Refs fail through the flag; /files/stat and /ls both get the cut answer.
        if (command == u"/refs")
            failRefs = true;
        else if (kind)
            node->route(QStringLiteral("/ls"), gone);
        // Size and kind failures are routed on the command itself.
        if (command != u"/refs")
            node->route(
                command, kind ? gone : FakeKuboNode::kuboError(QStringLiteral("merkledag: not found")));
        Window w = openLoadedWindow(QStringLiteral("pinned"), loadMetadata);
        QTRY_VERIFY2(w.countLabel->text().endsWith(countLine), qPrintable(w.countLabel->text()));
        QTest::qWait(100);
        for (int row = 0; row < w.model->rowCount(); ++row) {
            const bool direct = w.model->pinAt(row)->type == u"direct";
            // Failed cells keep the "…" placeholder; direct pins' refs cells read "—" as no refs
            // are asked for them.
            QCOMPARE(cell(w, row, column),
                direct && column == PinModel::RefsColumn ? QStringLiteral("\u2014")
                                                         : QStringLiteral("\u2026"));
        }
        // With no sizes known, the size part reads "—".
        if (column == PinModel::DagSizeColumn)
            QVERIFY(w.countLabel->text().contains(QStringLiteral("displayed CIDs: \u2014")));

        // The node is back: the next load asks again, and everything loads.
        failRefs = false;
        // Routes that answer normally replace the failing ones.
        if (command != u"/refs")
            node->route(command, FakeKuboNode::json(kind ? "{\"Type\":\"file\"}" : "{\"TotalSize\":1234}"));
        node->clearRequests();
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        w.refreshButton->click();
        QVERIFY(loaded.wait());
        // The failed requests are sent again: nothing of them was cached.
        QTRY_COMPARE(node->requestCount(command), asked);
        // With metadata off, the line ends with the size part instead of a counter.
        const QString ending = loadMetadata ? QStringLiteral("Metadata loaded: 5/5 CIDs")
                                            : QStringLiteral("displayed CIDs: \u2014");
        QTRY_VERIFY2(w.countLabel->text().endsWith(ending), qPrintable(w.countLabel->text()));
        for (int row = 0; row < w.model->rowCount(); ++row)
            QTRY_VERIFY(cell(w, row, column) != QStringLiteral("\u2026"));
    }

    void largeListMode_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("largeList");
        // 1200 rows is the most for which columns are fitted; one more switches to large list
        // mode.
        QTest::newRow("1200 rows: columns fitted") << 1200 << false;
        QTest::newRow("1201 rows: large list mode") << 1201 << true;
    }

    void largeListMode()
    {
        QFETCH(int, rows);
        QFETCH(bool, largeList);
        // Every CID is this long prefix plus five digits, longer than the column's starting width
        // allows.
        pins = numberedPins(QStringLiteral("bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbz"), rows,
            QStringLiteral("direct"));
        Window w = openWindow(QStringLiteral("pinned"), false);
        QHeaderView* header = w.table->horizontalHeader();
        // Widths of the columns before NameColumn, as built before any rows exist.
        QList<int> builtWidths;
        for (int column = 0; column < PinModel::NameColumn; ++column)
            builtWidths.append(header->sectionSize(column));
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        QVERIFY(loaded.wait());
        QCOMPARE(w.model->rowCount(), rows);
        // The CID column ends up Interactive in both cases.
        QTRY_COMPARE(header->sectionResizeMode(PinModel::CidColumn), QHeaderView::Interactive);
        QTest::qWait(50);
        const QString largeText
            = QStringLiteral("Loaded %1 pin(s) \u2014 large list mode (auto-resize skipped)").arg(rows);
        // The large list message is logged only for the 1201-row case.
        QCOMPARE(statusMessages(*w.window).contains(largeText), largeList);
        if (largeList) {
            for (int column = 0; column < PinModel::NameColumn; ++column)
                QCOMPARE(header->sectionSize(column), builtWidths.at(column));
        } else {
            // Fitted to CIDs longer than a CIDv1, which the column starts wide enough for.
            QTRY_VERIFY(header->sectionSize(PinModel::CidColumn) > builtWidths.at(PinModel::CidColumn));
        }
        // The name column stretches in both modes.
        QCOMPARE(header->sectionResizeMode(PinModel::NameColumn), QHeaderView::Stretch);
        // The summary replaces the large list text at once.
        QVERIFY(statusMessages(*w.window).last().startsWith(
            QStringLiteral("Loaded %1 pin(s) \u2014 ").arg(rows)));
    }

    void aRefreshSharesTheTextsTheTableHolds_data()
    {
        QTest::addColumn<int>("rows");
        // A small table, and one at the size from which rows are prepared on a worker.
        QTest::newRow("small table") << 20;
        QTest::newRow("made ready on a worker") << PinModel::BackgroundPrepareRows;
    }

    void aRefreshSharesTheTextsTheTableHolds()
    {
        // The combined listing of a refresh takes the CID and name texts of the pins the table
        // already shows, so that a full table is not held twice while the new list is read; a new
        // pin and a new name have texts of their own.
        QFETCH(int, rows);
        // Every pin has a name, so both CID and name sharing can be measured.
        pins = numberedPins(QStringLiteral("bafyr"), rows, QStringLiteral("recursive"));
        for (TestPin& pin : pins)
            pin.name = QStringLiteral("name of ") + pin.cid;
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        QTRY_COMPARE_WITH_TIMEOUT(w.model->rowCount(), rows, 30000);
        // Records each CID's and name's character data address, which stays the same when a later
        // string shares the same data.
        QHash<QString, const QChar*> cidText;
        QHash<QString, const QChar*> nameText;
        for (int index = 0; index < w.model->pinCount(); ++index) {
            const PinEntry& pin = w.model->pinAtIndex(index);
            cidText.insert(pin.cid, pin.cid.constData());
            nameText.insert(pin.cid, pin.name.constData());
        }
        // A pin new to the table, whose CID must have text of its own.
        pins.append(numberedPins(QStringLiteral("bafyn"), 1, QStringLiteral("direct")));
        const QString renamed = pins.first().cid;
        // A renamed pin, whose name must not share the old text.
        pins.first().name = QStringLiteral("renamed");

        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        // A large table may still be finishing its first load; the refresh starts only once the
        // button is enabled.
        QTRY_VERIFY(w.refreshButton->isEnabled());
        w.refreshButton->click();
        QVERIFY(loaded.wait(30000));
        QTRY_COMPARE_WITH_TIMEOUT(w.model->rowCount(), rows + 1, 30000);
        int sharedCids = 0;
        int sharedNames = 0;
        for (int index = 0; index < w.model->pinCount(); ++index) {
            const PinEntry& pin = w.model->pinAtIndex(index);
            // The new pin's CID is not in cidText, so its lookup yields a null pointer and never
            // counts as shared.
            sharedCids += cidText.value(pin.cid) == pin.cid.constData();
            sharedNames += nameText.value(pin.cid) == pin.name.constData();
            if (pin.cid == renamed)
                QCOMPARE(pin.name, QStringLiteral("renamed"));
        }
        // Every old row shares its CID text; the new pin does not.
        QCOMPARE(sharedCids, rows);
        // All names but the renamed one are shared.
        QCOMPARE(sharedNames, rows - 1);
    }

    void aLargeListIsMadeReadyOnAWorker()
    {
        // A list this large reaches the table from a worker: until it is there the table keeps
        // what it showed and the window says it is loading; then the load goes on as for any list.
        const int rows = PinModel::BackgroundPrepareRows;
        // Exactly the row count at which the worker is used.
        pins = numberedPins(QStringLiteral("bafyr"), rows, QStringLiteral("recursive"));
        // Held refs keep metadata requests open, so their count can be checked at each stage.
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        Window w = openWindow(QStringLiteral("pinned"), false);
        QSignalSpy loaded(w.client, &IpfsClient::pinsReceived);
        QVERIFY(loaded.wait(30000));
        // Right after pinsReceived the table is still empty and the model reports it is preparing.
        QCOMPARE(w.model->rowCount(), 0);
        QVERIFY(w.model->isPreparingPins());
        QVERIFY(!w.refreshButton->isEnabled());
        // No metadata is asked for before the rows are in the table.
        QCOMPARE(node->requestCount(QStringLiteral("/refs")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(w.model->rowCount(), rows, 30000);
        // The window's part follows in a later turn of the event loop.
        QTRY_VERIFY(w.refreshButton->isEnabled());
        QCOMPARE(w.proxy->rowCount(), rows);
        QVERIFY(statusMessages(*w.window).last().startsWith(QStringLiteral("Loaded %1 pin(s) \u2014 ").arg(rows)));
        QTRY_VERIFY(node->requestCount(QStringLiteral("/refs")) > 0);
        // The rows that arrived from the worker are asked about like any others.
        QVERIFY(askedCids(QStringLiteral("/refs")).contains(pins.first().cid));
    }

    void largeTableAsksForAllMetadata()
    {
        // A table too large to queue in one go is worked through over several turns of the event
        // loop; every row is asked for in the end, and the window answers meanwhile.
        pins = numberedPins(QStringLiteral("bafyr"), 40000, QStringLiteral("recursive"));
        // Held answers keep the loaded count at zero, so the line below shows how many CIDs were
        // queued.
        node->route(QStringLiteral("/dag/stat"), FakeKuboNode::held());
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::held());
        Window w = openLoadedWindow();
        QCOMPARE(w.model->rowCount(), 40000);
        // Reaching 0/40000 means every row has been queued; up to 20 s allowed.
        QTRY_VERIFY_WITH_TIMEOUT(
            w.countLabel->text().contains(QStringLiteral("Metadata loaded: 0/40000 CIDs")), 20000);
    }

    void metadataRequestsFollowTheAnswers()
    {
        // The client is given a few requests beyond its slots, never the whole table: the rest
        // follow the answers, and every row is asked about once.
        constexpr int rows = 500;
        // 500 direct pins, so only sizes and kinds are asked for.
        pins = numberedPins(QStringLiteral("bafyd"), rows, QStringLiteral("direct"));
        node->route(QStringLiteral("/dag/stat"), FakeKuboNode::held());
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::held());
        Window w = openLoadedWindow();
        QTRY_VERIFY(node->heldCount(QStringLiteral("/dag/stat")) > 0);
        QTRY_VERIFY(node->heldCount(QStringLiteral("/files/stat")) > 0);
        // Requests waiting in the client per kind of metadata, between 1 and 64 while the first
        // answers are held.
        for (const int waiting : { w.client->waitingSizeRequests(), w.client->waitingKindRequests() }) {
            QVERIFY2(waiting > 0 && waiting <= 64, qPrintable(QString::number(waiting)));
        }

        // Each QTRY poll answers whatever is held at that moment, so requests sent in reply to
        // earlier answers are served on the next poll.
        const auto answerWhatIsHeld = [&] {
            node->releaseHeld(QStringLiteral("/dag/stat"), FakeKuboNode::json("{\"TotalSize\":2048}"));
            node->releaseHeld(QStringLiteral("/files/stat"), FakeKuboNode::json("{\"Type\":\"file\"}"));
            return w.countLabel->text().contains(QStringLiteral("Metadata loaded: %1/%1 CIDs").arg(rows));
        };
        QTRY_VERIFY_WITH_TIMEOUT(answerWhatIsHeld(), 20000);
        // Exactly one size and one kind request per row.
        QCOMPARE(node->requestCount(QStringLiteral("/dag/stat")), rows);
        QCOMPARE(node->requestCount(QStringLiteral("/files/stat")), rows);
        // Nothing remains waiting once all answers are in.
        QCOMPARE(w.client->waitingSizeRequests(), 0);
    }

    void largeTableIsReplacedWhileTheOldOneIsFreed()
    {
        // The rows of a large table are released on a thread of their own when the next load
        // replaces them; the new rows are there at once.
        PinModel model;
        // 60000 rows, enough for the model to free them on a thread of their own.
        QList<PinEntry> rows;
        for (int i = 0; i < 60000; ++i) {
            PinEntry entry;
            entry.cid = QStringLiteral("bafy%1").arg(i);
            entry.type = QStringLiteral("recursive");
            rows.append(entry);
        }
        model.setPins(rows);
        // One known size makes the known total 10.
        model.setDagSize(QStringLiteral("bafy7"), 10);
        QCOMPARE(model.knownDagSizeTotal(), 10);
        // Drops the test's copy, so only the model and the witness below hold the rows' data.
        rows = {};
        // Shares its text with a row: once the rows are freed, the text is this copy's alone.
        const QString witness = model.pinAt(0)->cid;
        // Not detached: the witness still shares its data with a row.
        QVERIFY(!witness.isDetached());
        PinEntry single;
        single.cid = QStringLiteral("bafynext");
        model.setPins({ single });
        // The new rows are in place at once, and the known size total starts over at zero.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.pinAt(0)->cid, QStringLiteral("bafynext"));
        QCOMPARE(model.knownDagSizeTotal(), 0);
        // The old rows go without this thread's event loop ever running.
        const QDeadlineTimer deadline(20000);
        while (!witness.isDetached() && !deadline.hasExpired())
            QThread::msleep(1);
        QVERIFY(witness.isDetached());
        // `rows` is empty here, which clears the table.
        model.setPins(rows); // an empty table
        QCOMPARE(model.rowCount(), 0);
    }

    void applicationInBackgroundStopsRepaints()
    {
        Window w = openLoadedWindow(QStringLiteral("pinned"), false);
        // Emitting the signal directly stands for the application losing focus: the table stops
        // repainting, and a return to active turns repaints back on.
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        QVERIFY(!w.table->updatesEnabled());
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(w.table->updatesEnabled());
    }
};

// The test class is declared in this .cpp, so its moc output is included here for Q_OBJECT and the
// private slots.
QTEST_MAIN(TestRefreshCycle)
#include "tst_refreshcycle.moc"
