/*
 * Tests the network stats dialog against a fake Kubo node by routing its swarm peers, DHT stats
 * and bitswap stats endpoints to fixed, held, failing or unanswered replies. Each test then shows
 * the dialog and checks the summary labels, the JSON snapshot in the text view, the status label
 * and the statusMessageRequested signal, plus copying and saving. init builds a fresh node,
 * client, dialog and signal spy for each test, and cleanup deletes them. The save tests arm a
 * modal-dialog answerer before clicking Save, because the file dialog blocks inside the click.
 */
#include <QtTest>

#include "displaytext.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "modaldialogdriver.h"
#include "networkfixtures.h"
#include "networkstatsdialog.h"
#include "testsettings.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace Qt::StringLiterals;
using namespace NetworkFixtures;

namespace {

// Answers the save dialog that the next action opens: types `choose` into its name field
// (or cancels when empty) and says yes to a question about replacing the file.
struct SaveDialogDriver {
    // Path typed into the file name field; empty makes the handler cancel instead.
    QString choose;
    // Caption, proposed file name and filters are read from the dialog so the test can check them
    // after the click returns.
    QString caption;
    QString proposed;
    QStringList filters;
    // Set only when a QFileDialog actually appeared; copyNeedsASnapshot relies on it staying
    // false.
    bool seen = false;
};

// Must be called before the click that opens the dialog, since that click does not return until
// the dialog closes. Callers that expect no dialog pass a short timeout.
void driveSaveDialog(SaveDialogDriver* driver, int timeoutMs = 20000)
{
    ModalDialogDriver::answerNext(
        [driver](QWidget* modal) {
            // Any other modal window is left alone.
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog)
                return;
            driver->seen = true;
            driver->caption = dialog->windowTitle();
            // Keeps only the file name of the preselected file, so the check does not depend on
            // the starting folder.
            driver->proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            driver->filters = dialog->nameFilters();
            if (driver->choose.isEmpty()) {
                dialog->reject();
                return;
            }
            // The widget-based Qt file dialog names its name field this way; it exists only
            // because initTestCase turns native dialogs off.
            auto* nameEdit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s);
            QVERIFY(nameEdit);
            nameEdit->setText(driver->choose); // typed, as a user would
            // A second answer, scoped to the file dialog for 500 ms, clicks Yes if accepting asks
            // to replace an existing file, as it does for /dev/full.
            ModalDialogDriver::answerNext(
                [](QWidget* question) {
                    if (auto* box = qobject_cast<QMessageBox*>(question))
                        box->button(QMessageBox::Yes)->click();
                },
                dialog, 500);
            static_cast<QDialog*>(dialog)->accept(); // runs the file dialog's own checks
        },
        nullptr, timeoutMs);
}

} // namespace

// One dialog per test; tests share only the working folder and the isolated settings.
class TestNetworkStatsDialog : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;
    NetworkStatsDialog* dialog = nullptr;
    QSignalSpy* status = nullptr;
    QTemporaryDir workFolder; // the save dialog starts in the current folder

    // Looks widgets up by object name and aborts the whole run if one is missing, so renaming a
    // widget in the dialog stops the tests at once.
    template <typename T> T* child(const char* name) const
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    QLabel* statusLabel() const { return child<QLabel>("statusLabel"); }
    QPushButton* refresh() const { return child<QPushButton>("refreshButton"); }
    QString jsonText() const { return child<QTextEdit>("jsonEdit")->toPlainText(); }
    // Text that is not a JSON object yields an empty object, so later lookups give null values.
    QJsonObject shownSnapshot() const { return QJsonDocument::fromJson(jsonText().toUtf8()).object(); }
    // First argument of each emission of statusMessageRequested, in emission order.
    QStringList statusMessages() const
    {
        QStringList list;
        for (const auto& args : *status)
            list << args.first().toString();
        return list;
    }

    // All three endpoints answer at once: 3 swarm peers, DHT lines built from 1, 2, 3, and 2
    // bitswap peers with a wantlist of 5.
    void routeHealthy()
    {
        node->route(u"/swarm/peers"_s, FakeKuboNode::json(toJson(swarmPeersReply(3))));
        node->route(u"/stats/dht"_s, FakeKuboNode::json(dhtLinesBody(1, 2, 3)));
        node->route(u"/bitswap/stat"_s, FakeKuboNode::json(toJson(bitswapReply(2, 5))));
    }

    // Refresh stays disabled while any request is pending, so an enabled button means all three
    // answers have been handled.
    void openLoaded()
    {
        dialog->show();
        QTRY_VERIFY(refresh()->isEnabled());
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestSettings();
        // Non-native dialogs let driveSaveDialog find and fill the file dialog's own widgets.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(workFolder.isValid());
        // The save dialog starts in the current folder, so moving into a temporary one keeps saves
        // out of the source tree.
        QVERIFY(QDir::setCurrent(workFolder.path()));
    }

    void init()
    {
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        client = new IpfsClient(this);
        client->setEndpoint(node->host(), node->port());
        // No parent, so the dialog is a top-level window and is deleted explicitly in cleanup.
        dialog = new NetworkStatsDialog(client, nullptr);
        // Created before the dialog is shown so the first "Fetching" message is recorded.
        status = new QSignalSpy(dialog, &NetworkStatsDialog::statusMessageRequested);
    }

    // The spy goes first because it watches the dialog, and the dialog goes before the client it
    // was given.
    void cleanup()
    {
        delete status;
        delete dialog;
        delete client;
        delete node;
    }

    void partialAnswersShowAtOnce()
    {
        for (const QString& command : { u"/swarm/peers"_s, u"/stats/dht"_s, u"/bitswap/stat"_s })
            node->route(command, FakeKuboNode::held());
        // Before any answer the routing label shows a dash placeholder.
        QCOMPARE(child<QLabel>("routingLabel")->text(), u"Routing: \u2014"_s);
        dialog->show();
        QVERIFY(!refresh()->isEnabled());
        QCOMPARE(statusLabel()->text(), u"Loading swarm, DHT, and bitswap stats..."_s);
        QCOMPARE(statusMessages(), QStringList { u"Fetching network diagnostics..."_s });
        // All three requests must be held before any is released, so each answer arrives on its
        // own.
        QTRY_COMPARE(node->heldCount(), 3);
        QCOMPARE(node->heldRequests(u"/stats/dht"_s).first().rawQuery, QString()); // both DHTs
        // Bitswap is asked for plain numbers rather than verbose or human-readable output.
        QCOMPARE(node->heldRequests(u"/bitswap/stat"_s).first().rawQuery, u"verbose=false&human=false"_s);

        // 20 peers of which 7 connected.
        node->releaseHeld(u"/stats/dht"_s, FakeKuboNode::json(toJson(dhtObject(u"wan"_s, 1, 20))));
        // One answer alone already fills the view, while loading goes on.
        QTRY_VERIFY(!jsonText().isEmpty());
        QJsonObject snapshot = shownSnapshot();
        QCOMPARE(snapshot[u"dht"_s][u"summary"_s][u"total_peers"_s].toInt(), 20);
        // What has not answered yet is unknown, not zero.
        QVERIFY(snapshot[u"swarm"_s][u"summary"_s][u"count"_s].isNull());
        QVERIFY(snapshot[u"bitswap"_s][u"counters"_s][u"data_received_bytes"_s].isNull());
        // The DHT peer count in the label is the 7 connected peers, not the 20 in the snapshot.
        QCOMPARE(child<QLabel>("routingLabel")->text(), u"Routing: DHT peers = 7, DHT views = 1"_s);
        QCOMPARE(child<QLabel>("connectivityLabel")->text(), u"Connectivity: swarm peers = unknown"_s);
        QCOMPARE(statusLabel()->text(), u"Loading swarm, DHT, and bitswap stats..."_s);
        // Still loading: two answers are outstanding.
        QVERIFY(!refresh()->isEnabled());

        node->releaseHeld(u"/swarm/peers"_s, FakeKuboNode::json(toJson(swarmPeersReply(3))));
        node->releaseHeld(u"/bitswap/stat"_s, FakeKuboNode::json(toJson(bitswapReply(2, 5))));
        QTRY_VERIFY(refresh()->isEnabled());
        QVERIFY(QRegularExpression(u"^Network diagnostics loaded at \\d\\d:\\d\\d:\\d\\d$"_s)
                    .match(statusLabel()->text())
                    .hasMatch());
        // An empty style sheet means the label is not shown in error style.
        QCOMPARE(statusLabel()->styleSheet(), QString());
        QCOMPARE(statusMessages().last(), u"Network diagnostics loaded"_s);
        QCOMPARE(child<QLabel>("connectivityLabel")->text(), u"Connectivity: swarm peers = 3"_s);
        QCOMPARE(child<QLabel>("exchangeLabel")->text(),
            u"Exchange: bitswap peers = 2, wantlist = 5, health = good (85)"_s);

        // Shown again with a snapshot: no reload.
        dialog->hide();
        dialog->show();
        // The short wait gives a reload request time to arrive; the swarm count staying at 1 shows
        // none was made.
        QTest::qWait(30);
        QCOMPARE(node->requestCount(u"/swarm/peers"_s), 1);
    }

    // Tens of thousands of lines go into the view over several turns of the event loop: the window
    // says it is loaded only once all of them are in, and answers that come meanwhile replace the
    // text rather than add to it.
    void aBusyNodesSnapshotIsShownWhole()
    {
        // 5000 peers make the JSON long enough to need several event loop turns to render.
        node->route(u"/swarm/peers"_s, FakeKuboNode::json(toJson(swarmPeersReply(5000))));
        node->route(u"/stats/dht"_s, FakeKuboNode::held());
        node->route(u"/bitswap/stat"_s, FakeKuboNode::held());
        dialog->show();
        QTRY_VERIFY(!jsonText().isEmpty());
        node->releaseHeld(u"/stats/dht"_s, FakeKuboNode::json(dhtLinesBody(2, 8, 20)));
        node->releaseHeld(u"/bitswap/stat"_s, FakeKuboNode::json(toJson(bitswapReply(2, 150))));
        // The long timeout covers rendering the large snapshot.
        QTRY_VERIFY_WITH_TIMEOUT(refresh()->isEnabled(), 30000);

        const QJsonObject snapshot = shownSnapshot();
        QCOMPARE(snapshot[u"swarm"_s][u"summary"_s][u"count"_s].toInt(), 5000);
        const QJsonArray peers = snapshot[u"swarm"_s][u"peers"_s].toArray();
        QCOMPARE(peers.size(), 5000);
        QVERIFY(peers.last()[u"addr"_s].toString().contains("12D3KooWpeer4999"_L1));
        // The DHT total is the product of the fixture's three numbers: 2 * 8 * 20 = 320.
        QCOMPARE(snapshot[u"dht"_s][u"summary"_s][u"total_peers"_s].toInt(), 2 * 8 * 20);
        QCOMPARE(snapshot[u"bitswap"_s][u"summary"_s][u"wantlist_size"_s].toInt(), 150);
        // With a wantlist of 150 instead of 5 and the same 2 peers, health drops from good (85) to
        // degraded (60).
        QCOMPARE(child<QLabel>("exchangeLabel")->text(),
            u"Exchange: bitswap peers = 2, wantlist = 150, health = degraded (60)"_s);
        QVERIFY(statusLabel()->text().startsWith("Network diagnostics loaded at "_L1));
        child<QPushButton>("copyButton")->click();
        // Copy must take the whole rendered text, including all 5000 peers.
        QCOMPARE(QGuiApplication::clipboard()->text(), jsonText());
    }

    // Kubo answers bitswap with an empty "Peers" even while it exchanges blocks: a node with
    // connected peers, every one of which speaks bitswap, is healthy all the same.
    void aNodeThatNoLongerListsBitswapPartnersIsHealthy()
    {
        routeHealthy();
        // Replaces the bitswap route set just above with zero peers and an empty wantlist.
        node->route(u"/bitswap/stat"_s, FakeKuboNode::json(toJson(bitswapReply(0, 0))));
        openLoaded();
        QCOMPARE(child<QLabel>("exchangeLabel")->text(),
            u"Exchange: bitswap peers = not listed (3 connected), wantlist = 0, health = good (85)"_s);
        const QJsonObject snapshot = shownSnapshot();
        // The third health signal carries the bitswap message, which names the 3 swarm peers
        // counted in place of the empty list.
        QCOMPARE(snapshot[u"health"_s][u"signals"_s][2][u"message"_s].toString(),
            u"Bitswap peers: not listed by the node, so its 3 connected peers are counted; wantlist: 0"_s);
        // The raw summary still records 0; the swarm count is used only in the label and the
        // health message.
        QCOMPARE(snapshot[u"bitswap"_s][u"summary"_s][u"peer_count"_s].toInt(), 0);
    }

    void oneFailureLeavesPartialErrors()
    {
        routeHealthy();
        node->route(u"/bitswap/stat"_s, FakeKuboNode::kuboError(u"bitswap offline"_s));
        openLoaded();
        QCOMPARE(statusLabel()->text(), u"Network diagnostics loaded with partial errors."_s);
        QCOMPARE(statusLabel()->styleSheet(), errorTextStyle());
        QCOMPARE(statusMessages().last(), u"Network diagnostics loaded with errors"_s);
        const QJsonObject snapshot = shownSnapshot();
        // The per-endpoint error text and the bitswap health signal must match word for word.
        const QString error = snapshot[u"endpoint_status"_s][u"bitswap_stat"_s][u"error"_s].toString();
        QVERIFY2(error.startsWith("Failed to get bitswap stats: "_L1), qPrintable(error));
        QCOMPARE(snapshot[u"health"_s][u"signals"_s][2][u"message"_s].toString(), error);
        // The other endpoints still report success, which is why the status says partial rather
        // than failed.
        QVERIFY(snapshot[u"endpoint_status"_s][u"swarm_peers"_s][u"ok"_s].toBool());
        QVERIFY(child<QLabel>("exchangeLabel")
                    ->text()
                    .startsWith("Exchange: bitswap peers = unknown, wantlist = unknown, health = "_L1));

        // A new refresh forgets the old failure.
        routeHealthy();
        refresh()->click();
        QTRY_VERIFY(refresh()->isEnabled());
        QCOMPARE(statusMessages().last(), u"Network diagnostics loaded"_s);
        // The bitswap error entry is empty again after the clean reload.
        QCOMPARE(shownSnapshot()[u"endpoint_status"_s][u"bitswap_stat"_s][u"error"_s].toString(), QString());
    }

    void everyFailureSaysTheWindowFailed()
    {
        // With all three failing, nothing is known, so each label falls back to "unknown".
        for (const QString& command : { u"/swarm/peers"_s, u"/stats/dht"_s, u"/bitswap/stat"_s })
            node->route(command, FakeKuboNode::kuboError(u"this action must be run in online mode"_s));
        openLoaded();
        QCOMPARE(statusLabel()->text(), u"Network diagnostics failed to load."_s);
        QCOMPARE(statusLabel()->styleSheet(), errorTextStyle());
        QCOMPARE(statusMessages().last(), u"Network diagnostics failed to load"_s);
        QCOMPARE(child<QLabel>("connectivityLabel")->text(), u"Connectivity: swarm peers = unknown"_s);
        QCOMPARE(
            child<QLabel>("routingLabel")->text(), u"Routing: DHT peers = unknown, DHT views = unknown"_s);
        QCOMPARE(child<QLabel>("exchangeLabel")->text(),
            u"Exchange: bitswap peers = unknown, wantlist = unknown, health = unknown"_s);
    }

    void copyNeedsASnapshot()
    {
        QGuiApplication::clipboard()->setText(u"before"_s);
        // No endpoint ever answers, so the dialog never has a snapshot.
        node->route(u"/swarm/peers"_s, FakeKuboNode::never());
        node->route(u"/stats/dht"_s, FakeKuboNode::never());
        node->route(u"/bitswap/stat"_s, FakeKuboNode::never());
        dialog->show();
        // Drops the "Fetching" message so the check below sees only what Copy would emit.
        status->clear();
        child<QPushButton>("copyButton")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);
        QVERIFY(status->isEmpty());
        SaveDialogDriver driver;
        driveSaveDialog(&driver, 100);
        child<QPushButton>("saveButton")->click();
        // Waits past the 100 ms the driver was given, so a late dialog would still be recorded.
        QTest::qWait(150);
        QVERIFY(!driver.seen); // no text, no dialog
    }

    void copyPutsTextOnClipboard()
    {
        routeHealthy();
        openLoaded();
        child<QPushButton>("copyButton")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), jsonText());
        QCOMPARE(statusLabel()->text(), u"Copied network snapshot JSON to clipboard."_s);
        QCOMPARE(statusMessages().last(), u"Network snapshot JSON copied"_s);
    }

    void saveWritesTheSnapshot()
    {
        routeHealthy();
        openLoaded();
        // A folder apart from workFolder, so the saved file does not linger in the current folder.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString path = folder.filePath(u"snap.json"_s);
        SaveDialogDriver driver;
        driver.choose = path;
        driveSaveDialog(&driver);
        child<QPushButton>("saveButton")->click();
        QVERIFY(driver.seen);
        QCOMPARE(driver.caption, u"Save network snapshot"_s);
        // Proposed name: eight date digits, a dash and a valid 24-hour time of six digits, then
        // .json.
        QVERIFY2(QRegularExpression(u"^network-snapshot-\\d{8}-(?:[01]\\d|2[0-3])[0-5]\\d[0-5]\\d\\.json$"_s)
                     .match(driver.proposed)
                     .hasMatch(),
            qPrintable(driver.proposed));
        QCOMPARE(driver.filters, (QStringList { u"JSON files (*.json)"_s, u"All files (*)"_s }));
        QCOMPARE(statusLabel()->text(), u"Saved network snapshot: %1"_s.arg(path));
        QCOMPARE(statusMessages().last(), u"Network snapshot saved"_s);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QByteArray bytes = file.readAll();
        // The file holds exactly the text shown in the view.
        QCOMPARE(QString::fromUtf8(bytes), jsonText());
        QJsonParseError error;
        const QJsonObject saved = QJsonDocument::fromJson(bytes, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(saved[u"source"_s].toString(), u"network_snapshot"_s);
        QCOMPARE(saved[u"swarm"_s][u"summary"_s][u"count"_s].toInt(), 3);
        // The timestamp is in UTC ISO form, marked by the trailing Z.
        QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s)
                    .match(saved[u"timestamp"_s].toString())
                    .hasMatch());
    }

    // Rows with an empty path cancel; the others point at a path that cannot be written.
    void saveCancelledOrFailing_data()
    {
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QString>("label"); // start of the label afterwards
        QTest::newRow("cancelled") << QString() << u"Network diagnostics loaded at"_s;
        QTest::newRow("missing folder")
            << u"/nonexistent-folder-of-vaxel-tests/snap.json"_s << u"Failed to save snapshot: "_s;
        // A full disk is only seen when the bytes are written.
        if (QFileInfo::exists(u"/dev/full"_s))
            QTest::newRow("disk full") << u"/dev/full"_s << u"Failed to save snapshot: "_s;
    }
    // Cancelling leaves the loaded label alone and emits nothing; a failed write shows an error
    // label and emits exactly one message.
    void saveCancelledOrFailing()
    {
        QFETCH(QString, choose);
        QFETCH(QString, label);
        routeHealthy();
        openLoaded();
        // Clears the loading messages so only what Save emits is counted.
        status->clear();
        SaveDialogDriver driver;
        driver.choose = choose;
        driveSaveDialog(&driver);
        child<QPushButton>("saveButton")->click();
        QVERIFY(driver.seen);
        QVERIFY2(statusLabel()->text().startsWith(label), qPrintable(statusLabel()->text()));
        if (choose.isEmpty()) {
            QVERIFY(status->isEmpty());
            return;
        }
        QCOMPARE(statusLabel()->styleSheet(), errorTextStyle());
        QCOMPARE(statusMessages(), QStringList { u"Failed to save network snapshot"_s });
    }
};

// QTEST_MAIN creates a QApplication here because QtWidgets is included, which the dialogs and the
// clipboard need.
QTEST_MAIN(TestNetworkStatsDialog)
#include "tst_networkstatsdialog.moc"
