/*
 * Tests a swarm diagnostics dialog that talks to an in-process fake Kubo HTTP node through an
 * IpfsClient. init starts a fresh node, points a client at it, builds the dialog with a spy on its
 * status-message signal, and routes default answers for connected peers, known addresses, listen
 * addresses and a three-entry bootstrap list. Tests find widgets by object name, click buttons and
 * wait with QTRY_ macros for replies. Held routes let a test release answers one at a time and
 * check the states in between. The routeBootstrapLikeANode and routePeersLikeANode helpers keep
 * lists that the fake's handlers change, so a test can alter the node's state behind the dialog
 * and compare what it sends and shows.
 */
#include <QtTest>

#include "displaytext.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "modaldialogdriver.h"
#include "networkfixtures.h"
#include "swarmdialog.h"
#include "testsettings.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;
using namespace NetworkFixtures;

namespace {

// What the remove-all question offered, and that it was answered.
struct MessageBoxAnswer {
    QString title;
    QString text;
    // Set by comparing the box's default button with its No button; the remove-all test requires
    // this, so Enter does not confirm the removal.
    bool defaultIsNo = false;
    // Stays false when the next modal is not a QMessageBox, because the callback then returns
    // without touching any field.
    bool answered = false;
};

// Presses `button` on the next message box; NoButton closes it without an answer.
void answerNextMessageBox(QMessageBox::StandardButton button, MessageBoxAnswer* seen)
{
    // The callback captures `seen` by pointer, so the caller's MessageBoxAnswer must outlive the
    // modal that the next click opens.
    ModalDialogDriver::answerNext([button, seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box)
            return;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
        seen->answered = true;
        // NoButton stands for closing the box without choosing; reject() gives the "closed" row of
        // removeAllAsksFirst.
        if (button == QMessageBox::NoButton)
            box->reject();
        else
            box->button(button)->click();
    });
}

// Reads every row, including rows the filter hides, and yields an empty string for a missing item.
// A known-addresses row with no addresses therefore compares as QString().
QStringList column(const QTableWidget* table, int col = 0)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return texts;
}

// Only rows the filter left visible, read from column 0; unlike column(), a hidden row is skipped
// rather than listed.
QStringList visibleRows(const QTableWidget* table)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row) {
        if (!table->isRowHidden(row))
            texts << table->item(row, 0)->text();
    }
    return texts;
}

// selectedRows(0) gives one index per selected row. Sorting makes the comparison independent of
// the order the rows were selected in.
QStringList selectedTexts(const QTableWidget* table)
{
    QStringList texts;
    for (const QModelIndex& index : table->selectionModel()->selectedRows(0))
        texts << table->item(index.row(), 0)->text();
    texts.sort();
    return texts;
}

// The current item may sit in any column; its row is mapped back to column 0, so the result is
// comparable with column() and selectedTexts().
QString currentText(const QTableWidget* table)
{
    const QTableWidgetItem* item = table->currentItem();
    return item ? table->item(item->row(), 0)->text() : QString();
}

// Selects the rows of these texts as Ctrl+click does; the last one becomes the current row.
void selectRows(QTableWidget* table, const QStringList& texts)
{
    // Clearing first means only the listed texts end up selected, whatever an earlier call or
    // click left behind.
    table->clearSelection();
    for (const QString& text : texts) {
        const QList<QTableWidgetItem*> found = table->findItems(text, Qt::MatchExactly);
        // A text with no exact match fails the test and names the missing text in the message.
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        // Select without Clear keeps the earlier rows selected, and Rows widens each row to all
        // its columns. Each call also moves the current index, so the last text becomes current.
        table->selectionModel()->setCurrentIndex(table->model()->index(found.first()->row(), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

} // namespace

// Each test slot runs between init and cleanup, so every test gets its own fake node, client,
// dialog and spy.
class TestSwarmDialog : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;
    SwarmDialog* dialog = nullptr;
    // Records every statusMessageRequested emission from the moment the dialog is built;
    // statusMessages() reads the first argument of each.
    QSignalSpy* status = nullptr;

    // A missing object name ends the whole run with qFatal instead of returning nullptr for a
    // later line to dereference.
    template <typename T> T* child(const char* name) const
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }
    QLabel* statusLabel() const { return child<QLabel>("statusLabel"); }
    QPushButton* button(const char* name) const { return child<QPushButton>(name); }
    QTableWidget* table(const char* name) const { return child<QTableWidget>(name); }
    QStringList statusMessages() const
    {
        QStringList list;
        // Iterates the spy's recorded argument lists in emission order, so last() is the most
        // recent message.
        for (const auto& args : *status)
            list << args.first().toString();
        return list;
    }

    // These defaults give the counts most tests expect after openLoaded. There are 2 connected
    // peers, 1 listen address, 3 known peers (pz, pa and Pm, where Pm has no address) and 3
    // bootstrap peers.
    void routeDefaults()
    {
        node->route(u"/swarm/peers"_s,
            FakeKuboNode::json(R"({"Peers":[{"Addr":"/ip4/1.1.1.1/tcp/1","Peer":"pa"},)"
                               R"({"Addr":"/ip4/2.2.2.2/tcp/2","Peer":"pb"}]})"));
        node->route(
            u"/swarm/addrs"_s, FakeKuboNode::json(R"({"Addrs":{"pz":["/z1","/z2"],"pa":["/a1"],"Pm":[]}})"));
        node->route(u"/swarm/addrs/listen"_s,
            FakeKuboNode::json(toJson(stringsReply({ u"/ip4/0.0.0.0/tcp/4001"_s }))));
        // Bootstrap is served from nodeBootstrap rather than a fixed reply, so later adds and
        // removes change what the next list request returns.
        routeBootstrapLikeANode({ u"/dnsaddr/one"_s, u"/dnsaddr/two"_s, u"/dnsaddr/three"_s });
    }

    // The bootstrap commands as a node answers them: add and rm report only the peers they added
    // or removed; the list command alone reports the list.
    QStringList nodeBootstrap;
    void routeBootstrapLikeANode(const QStringList& initial)
    {
        nodeBootstrap = initial;
        // Every bootstrap command answers in the same reply shape; only the peers listed differ
        // between commands.
        const auto answer
            = [](const QStringList& peers) { return FakeKuboNode::json(toJson(bootstrapReply(peers))); };
        node->route(u"/bootstrap/list"_s,
            [this, answer](const FakeKuboNode::Request&) { return answer(nodeBootstrap); });
        // Duplicates are dropped. For example, adding "/new" to the three defaults makes the list
        // four long, but the reply lists only "/new"; adding an existing peer replies with an
        // empty list.
        node->route(u"/bootstrap/add"_s, [this, answer](const FakeKuboNode::Request& request) {
            QStringList added;
            // All "arg" values of one request are handled, so a single rm can carry several peers,
            // as removeSelectedSendsRowsOrField checks.
            for (const QString& peer : request.queryValues(u"arg"_s)) {
                if (!nodeBootstrap.contains(peer)) {
                    nodeBootstrap.append(peer);
                    added.append(peer);
                }
            }
            return answer(added);
        });
        node->route(u"/bootstrap/rm"_s, [this, answer](const FakeKuboNode::Request& request) {
            QStringList removed;
            for (const QString& peer : request.queryValues(u"arg"_s)) {
                // A peer not on the list is not reported. This is how
                // removalCountsWhatTheNodeRemoved gets a count below the number selected.
                if (nodeBootstrap.removeAll(peer) > 0)
                    removed.append(peer);
            }
            return answer(removed);
        });
        // This is a separate path from "/bootstrap/rm". It reports the whole previous list as
        // removed and leaves the list empty for the next read.
        node->route(u"/bootstrap/rm/all"_s, [this, answer](const FakeKuboNode::Request&) {
            const QStringList removed = nodeBootstrap;
            nodeBootstrap.clear();
            return answer(removed);
        });
    }

    // The swarm commands as a node answers them: connect and disconnect change the peers listed.
    QStringList nodePeers; // as the window lists them: address, then "/p2p/" and the id
    // Replaces the default peers route, so a test must call this before openLoaded for the first
    // load to use nodePeers.
    void routePeersLikeANode(const QStringList& initial)
    {
        nodePeers = initial;
        node->route(u"/swarm/peers"_s, [this](const FakeKuboNode::Request&) {
            QJsonArray list;
            for (const QString& peer : std::as_const(nodePeers))
                list.append(QJsonObject { { u"Addr"_s, peer.section(u"/p2p/"_s, 0, 0) },
                    { u"Peer"_s, peer.section(u"/p2p/"_s, 1) } });
            return FakeKuboNode::json(toJson(QJsonObject { { u"Peers"_s, list } }));
        });
        node->route(u"/swarm/connect"_s, [this](const FakeKuboNode::Request& request) {
            const QString peer = request.queryValue(u"arg"_s);
            // Connecting to a listed peer leaves the list as it is, so in selectionSurvivesReloads
            // a connect to p0, which is already listed, only triggers the reload.
            if (!nodePeers.contains(peer))
                nodePeers.append(peer);
            return FakeKuboNode::json(toJson(stringsReply({ u"connect %1 success"_s.arg(peer) })));
        });
        node->route(u"/swarm/disconnect"_s, [this](const FakeKuboNode::Request& request) {
            const QString peer = request.queryValue(u"arg"_s);
            // Disconnecting an unlisted peer answers an error. In the double-click test, the
            // second request for pa therefore changes nothing on the node.
            if (nodePeers.removeAll(peer) == 0)
                return FakeKuboNode::kuboError(u"failed to disconnect: not connected"_s);
            return FakeKuboNode::json(toJson(stringsReply({ u"disconnect %1 success"_s.arg(peer) })));
        });
    }

    // Shows the window and waits until its first refresh has finished.
    void openLoaded()
    {
        dialog->show();
        // The refresh button is disabled until every part of a refresh has answered, so its
        // re-enabling marks the end of the first load.
        QTRY_VERIFY(button("refreshButton")->isEnabled());
        // Confirms the default three-entry bootstrap list was read; a test that reroutes bootstrap
        // before calling this must still serve three entries.
        QCOMPARE(table("bootstrapTable")->rowCount(), 3);
    }

private slots:
    // Runs once, before the first init builds a dialog.
    void initTestCase() { useIsolatedTestSettings(); }

    void init()
    {
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        client = new IpfsClient(this);
        client->setEndpoint(node->host(), node->port());
        // Built without a parent, so cleanup must delete it explicitly.
        dialog = new SwarmDialog(client, nullptr);
        // The spy is attached before show(), so it also catches the messages of the first refresh.
        status = new QSignalSpy(dialog, &SwarmDialog::statusMessageRequested);
        // Routed after the dialog is built but before it is shown. A test can override any route
        // before its first request, since a later route() call replaces these.
        routeDefaults();
    }

    void cleanup()
    {
        // Deleted in reverse order of creation: the spy before the dialog it watches, and the
        // dialog before the client it was built with.
        delete status;
        delete dialog;
        delete client;
        delete node;
    }

    void firstShowRefreshesEverything()
    {
        // Holding all four routes keeps every part of the first refresh pending, so the loading
        // state can be checked.
        for (const QString& command :
            { u"/swarm/peers"_s, u"/swarm/addrs"_s, u"/swarm/addrs/listen"_s, u"/bootstrap/list"_s })
            node->route(command, FakeKuboNode::held());
        // Remove-all stays disabled while no bootstrap list is known.
        QVERIFY(!button("bootstrapRemoveAllButton")->isEnabled());
        // Nothing has loaded: no count is known yet.
        QCOMPARE(child<QLabel>("summaryLabel")->text(),
            u"Connected peers: unknown | Listen addrs: unknown | Known peers: unknown | Bootstrap peers: "
            "unknown"_s);
        dialog->show();
        // The status label changes as soon as the dialog is shown, before any reply.
        QCOMPARE(statusLabel()->text(), u"Loading swarm diagnostics..."_s);
        QCOMPARE(statusMessages(), QStringList { u"Fetching swarm and bootstrap diagnostics..."_s });
        // Four held requests at once show that the four fetches run in parallel rather than one
        // after another.
        QTRY_COMPARE(node->heldCount(), 4);
        QVERIFY(!button("refreshButton")->isEnabled());
        QVERIFY(!button("refreshBootstrapButton")->isEnabled());

        // A peer entry without "Addr" shows only its id in the peers table, as the comparison
        // below with "p1" shows.
        node->releaseHeld(u"/swarm/peers"_s, FakeKuboNode::json(R"({"Peers":[{"Peer":"p1"}]})"));
        node->releaseHeld(
            u"/swarm/addrs"_s, FakeKuboNode::json(R"({"Addrs":{"pz":["/z1","/z2"],"pa":["/a1"],"Pm":[]}})"));
        node->releaseHeld(u"/swarm/addrs/listen"_s, FakeKuboNode::json(R"({"Strings":["/l1","/l2"]})"));
        QTRY_COMPARE(table("knownAddrsTable")->rowCount(), 3);
        // Three of four parts answered still keep the refresh unfinished.
        QVERIFY(!button("refreshButton")->isEnabled()); // three of four parts in
        node->releaseHeld(u"/bootstrap/list"_s, FakeKuboNode::json(R"({"Peers":["/b"]})"));
        QTRY_VERIFY(button("refreshButton")->isEnabled());
        QVERIFY(button("refreshBootstrapButton")->isEnabled());

        QCOMPARE(column(table("peersTable")), QStringList { u"p1"_s });
        QCOMPARE(column(table("listenTable")), (QStringList { u"/l1"_s, u"/l2"_s }));
        // Sorted by id, case-sensitively; addresses one per line in one cell.
        QCOMPARE(column(table("knownAddrsTable")), (QStringList { u"Pm"_s, u"pa"_s, u"pz"_s }));
        // Pm's empty address list gives an empty cell, and pz's two addresses are joined with a
        // newline.
        QCOMPARE(column(table("knownAddrsTable"), 1), (QStringList { QString(), u"/a1"_s, u"/z1\n/z2"_s }));
        // Row 2 is pz, whose two-line cell makes its row taller than pa's single line.
        QVERIFY(table("knownAddrsTable")->rowHeight(2) > table("knownAddrsTable")->rowHeight(1)); // two lines
        QCOMPARE(child<QLabel>("summaryLabel")->text(),
            u"Connected peers: 1 | Listen addrs: 2 | Known peers: 3 | Bootstrap peers: 1"_s);
        QVERIFY(button("bootstrapRemoveAllButton")->isEnabled());
        // The success status ends with a wall-clock time as hh:mm:ss, so a pattern is used instead
        // of an exact text.
        QVERIFY(QRegularExpression(u"^Swarm diagnostics loaded at \\d\\d:\\d\\d:\\d\\d$"_s)
                    .match(statusLabel()->text())
                    .hasMatch());
        // An empty style sheet means the success status has no error styling.
        QCOMPARE(statusLabel()->styleSheet(), QString());
        QCOMPARE(statusMessages().last(), u"Swarm diagnostics loaded"_s);

        // Shown again with data: no reload.
        dialog->hide();
        // Showing again after a hide starts no new load once data is present, so the request count
        // stays at 1.
        dialog->show();
        QTest::qWait(20);
        QCOMPARE(node->requestCount(u"/swarm/peers"_s), 1);
    }

    void failedPartStillCompletesRefresh_data()
    {
        // Each command listed answers a Kubo error; every other command keeps its default answer.
        QTest::addColumn<QStringList>("failing"); // commands that answer an error
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("finalStatus");
        // Only the listen part fails, so its count alone is "unknown" while the others load
        // normally.
        QTest::newRow("listen addresses")
            << QStringList { u"/swarm/addrs/listen"_s }
            << u"Connected peers: 2 | Listen addrs: unknown | Known peers: 3 | Bootstrap peers: 3"_s
            << u"Swarm diagnostics loaded with errors"_s;
        // An offline daemon keeps its bootstrap list but has no swarm.
        QTest::newRow("offline node")
            << QStringList { u"/swarm/peers"_s, u"/swarm/addrs"_s, u"/swarm/addrs/listen"_s }
            << u"Connected peers: unknown | Listen addrs: unknown | Known peers: unknown | Bootstrap peers: 3"_s
            << u"Swarm diagnostics loaded with errors"_s;
        // With all four parts failing, the final message is "failed to load" rather than "loaded
        // with errors".
        QTest::newRow("everything")
            << QStringList { u"/swarm/peers"_s, u"/swarm/addrs"_s, u"/swarm/addrs/listen"_s,
                   u"/bootstrap/list"_s }
            << u"Connected peers: unknown | Listen addrs: unknown | Known peers: unknown | Bootstrap peers: "
               "unknown"_s
            << u"Swarm diagnostics failed to load"_s;
    }

    void failedPartStillCompletesRefresh()
    {
        QFETCH(QStringList, failing);
        // Each error message names its command, as in "/swarm/addrs/listen broke".
        for (const QString& command : std::as_const(failing))
            node->route(command, FakeKuboNode::kuboError(u"%1 broke"_s.arg(command)));
        dialog->show();
        QTRY_VERIFY(button("refreshButton")->isEnabled());
        QVERIFY(button("refreshBootstrapButton")->isEnabled());
        // Any failing part leaves a "Failed to ..." status with error styling even though the
        // refresh completes.
        QVERIFY(statusLabel()->text().startsWith("Failed to "_L1));
        QCOMPARE(statusLabel()->styleSheet(), errorTextStyle());
        QCOMPARE(table("peersTable")->rowCount(), failing.contains(u"/swarm/peers"_s) ? 0 : 2);
        // Every data row makes the listen command fail, so the listen table is empty in all of
        // them.
        QCOMPARE(table("listenTable")->rowCount(), 0);
        // Only the listen-only row checks the part's own status message, whose text repeats the
        // label.
        if (failing == QStringList { u"/swarm/addrs/listen"_s })
            QVERIFY(statusMessages().contains(u"Swarm listen error: "_s + statusLabel()->text()));
        QTEST(child<QLabel>("summaryLabel")->text(), "summary");
        QTEST(statusMessages().last(), "finalStatus");
        // A refresh with any failed part never emits the plain success message.
        QVERIFY(!statusMessages().contains(u"Swarm diagnostics loaded"_s));
    }

    void failedListAfterALoadMakesItsCountUnknown()
    {
        openLoaded();
        node->route(u"/swarm/peers"_s, FakeKuboNode::kuboError(u"peers broke"_s));
        // A fetch started on the client outside the dialog still updates the dialog's counts, and
        // a failed fetch turns an earlier count into "unknown".
        client->fetchSwarmPeers(); // as the network window's refresh does
        QTRY_COMPARE(child<QLabel>("summaryLabel")->text(),
            u"Connected peers: unknown | Listen addrs: 1 | Known peers: 3 | Bootstrap peers: 3"_s);
    }

    void refreshBootstrapWhileIdleTouchesNoButton()
    {
        openLoaded();
        // Clearing the spy makes the next comparison cover only this click's messages.
        status->clear();
        node->route(u"/bootstrap/list"_s, FakeKuboNode::json(R"({"Peers":["/only"]})"));
        button("refreshBootstrapButton")->click();
        // A bootstrap-only refresh disables neither button while it runs.
        QVERIFY(button("refreshButton")->isEnabled());
        QVERIFY(button("refreshBootstrapButton")->isEnabled());
        QCOMPARE(statusLabel()->text(), u"Loading bootstrap peers..."_s);
        QTRY_COMPARE(table("bootstrapTable")->rowCount(), 1);
        QVERIFY(button("refreshButton")->isEnabled());
        // Unlike a full refresh, it emits no completion message.
        QCOMPARE(statusMessages(), QStringList { u"Fetching bootstrap peers..."_s }); // no "loaded"
    }

    void connectFailureAndSuccess()
    {
        openLoaded();
        // An empty peer field is rejected locally: the status is set synchronously and no connect
        // request is sent.
        button("connectButton")->click();
        QCOMPARE(statusLabel()->text(), u"Peer multiaddr is required."_s);
        QCOMPARE(statusLabel()->styleSheet(), errorTextStyle());
        QCOMPARE(statusMessages().last(), u"Swarm connect failed: peer multiaddr is required"_s);
        QCOMPARE(node->requestCount(u"/swarm/connect"_s), 0);

        node->route(u"/swarm/connect"_s, FakeKuboNode::kuboError(u"dial refused"_s));
        // The surrounding spaces are trimmed in the status text, while the field itself keeps what
        // was typed.
        child<QLineEdit>("peerEdit")->setText(u"  /ip4/9.9.9.9/tcp/1  "_s);
        button("connectButton")->click();
        QCOMPARE(statusLabel()->text(), u"Connecting to /ip4/9.9.9.9/tcp/1..."_s);
        QTRY_COMPARE(statusLabel()->styleSheet(), errorTextStyle());
        QVERIFY(statusLabel()->text().contains("dial refused"_L1));
        // The wait gives a wrongly sent peers request time to arrive before the count is checked.
        QTest::qWait(50);
        QCOMPARE(node->requestCount(u"/swarm/peers"_s), 1); // a failure does not reload
        // Kept to be corrected and tried again.
        QCOMPARE(child<QLineEdit>("peerEdit")->text(), u"  /ip4/9.9.9.9/tcp/1  "_s);

        // All reply strings are shown, joined with " | ".
        node->route(u"/swarm/connect"_s, FakeKuboNode::json(R"({"Strings":["connect p success","extra"]})"));
        button("connectButton")->click();
        QTRY_COMPARE(statusLabel()->text(), u"Connect: connect p success | extra"_s);
        QCOMPARE(statusMessages().last(), u"Swarm connect success: /ip4/9.9.9.9/tcp/1"_s);
        QCOMPARE(child<QLineEdit>("peerEdit")->text(), QString()); // used once
        // A successful connect reads the peers list again.
        QTRY_COMPARE(node->requestCount(u"/swarm/peers"_s), 2);
    }

    void disconnectTakesSelectedRowOverField()
    {
        openLoaded();
        // As a node does: a disconnect needs the peer's id in the address.
        node->route(u"/swarm/disconnect"_s, [](const FakeKuboNode::Request& request) {
            // The fake accepts only arguments that contain "/p2p/" and answers an error for the
            // others.
            return request.queryValue(u"arg"_s).contains("/p2p/"_L1)
                ? FakeKuboNode::json("{}")
                : FakeKuboNode::kuboError(u"invalid p2p multiaddr"_s);
        });
        // The field holds a different peer than the selected row; the request must carry the row's
        // full address.
        child<QLineEdit>("peerEdit")->setText(u"/ip4/3.3.3.3/tcp/3/p2p/pc"_s);
        // Row 1 is pb, since the default peers list pa first.
        table("peersTable")->selectRow(1);
        button("disconnectButton")->click();
        QTRY_COMPARE(statusLabel()->text(), u"Disconnect: Disconnected."_s);
        QCOMPARE(node->requests(u"/swarm/disconnect"_s).first().queryValue(u"arg"_s),
            u"/ip4/2.2.2.2/tcp/2/p2p/pb"_s);

        // A selected row the filter hides is not the target: the field is.
        QTRY_COMPARE(node->requestCount(u"/swarm/peers"_s), 2); // the reload after the disconnect
        QTRY_COMPARE(table("peersTable")->rowCount(), 2);
        table("peersTable")->selectRow(1);
        // The filter hides pb's row while it stays selected, so the field's address becomes the
        // target.
        child<QLineEdit>("filterEdit")->setText(u"1.1.1.1"_s);
        button("disconnectButton")->click();
        QTRY_COMPARE(node->requestCount(u"/swarm/disconnect"_s), 2);
        QCOMPARE(node->requests(u"/swarm/disconnect"_s).last().queryValue(u"arg"_s),
            u"/ip4/3.3.3.3/tcp/3/p2p/pc"_s);

        child<QLineEdit>("filterEdit")->clear();
        table("peersTable")->clearSelection();
        child<QLineEdit>("peerEdit")->clear();
        // With no visible selected row and an empty field, the dialog refuses locally and sends
        // nothing.
        button("disconnectButton")->click();
        QCOMPARE(statusLabel()->text(), u"Select a connected peer row or enter a multiaddr."_s);
        QCOMPARE(statusMessages().last(), u"Swarm disconnect failed: no target selected"_s);
    }

    void removeSelectedSendsRowsOrField()
    {
        openLoaded();
        QTableWidget* bootstrap = table("bootstrapTable");
        // Rows 0 and 2 are "/dnsaddr/one" and "/dnsaddr/three".
        bootstrap->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
        bootstrap->setRangeSelected(QTableWidgetSelectionRange(2, 0, 2, 0), true);
        button("bootstrapRemoveSelectedButton")->click();
        // The pending message counts the peers selected; the finished message counts the peers the
        // node reported removed.
        QCOMPARE(statusLabel()->text(), u"Removing 2 bootstrap peer(s)..."_s);
        QTRY_COMPARE(statusLabel()->text(), u"Removed 2 bootstrap peer(s)."_s);
        // Both peers go in a single request as repeated "arg" values.
        QCOMPARE(node->requests(u"/bootstrap/rm"_s).first().queryValues(u"arg"_s),
            (QStringList { u"/dnsaddr/one"_s, u"/dnsaddr/three"_s }));
        QCOMPARE(statusMessages().last(), u"Bootstrap peers removed: 2"_s);
        // The node answered with the removed peers; the table shows what is left on the node.
        QTRY_COMPARE(column(bootstrap), QStringList { u"/dnsaddr/two"_s });
        QCOMPARE(child<QLabel>("summaryLabel")->text(),
            u"Connected peers: 2 | Listen addrs: 1 | Known peers: 3 | Bootstrap peers: 1"_s);
        // The bootstrap list is read again after the removal, and that reload does not overwrite
        // the removal status.
        QCOMPARE(statusLabel()->text(), u"Removed 2 bootstrap peer(s)."_s); // the re-read keeps it

        bootstrap->clearSelection();
        // The field's surrounding spaces are trimmed before sending, as the request below shows.
        child<QLineEdit>("bootstrapEdit")->setText(u" /dnsaddr/two "_s);
        button("bootstrapRemoveSelectedButton")->click();
        QTRY_COMPARE(node->requestCount(u"/bootstrap/rm"_s), 2);
        QCOMPARE(node->requests(u"/bootstrap/rm"_s).last().queryValues(u"arg"_s),
            QStringList { u"/dnsaddr/two"_s });
        QTRY_COMPARE(bootstrap->rowCount(), 0);
        // An empty bootstrap list disables remove-all again.
        QVERIFY(!button("bootstrapRemoveAllButton")->isEnabled());

        child<QLineEdit>("bootstrapEdit")->clear();
        // Editing the field leaves the last status in place.
        QCOMPARE(statusLabel()->text(), u"Removed 1 bootstrap peer(s)."_s);
        button("bootstrapRemoveSelectedButton")->click();
        QCOMPARE(statusLabel()->text(), u"Select bootstrap peers to remove or enter one in the field."_s);
        QCOMPARE(statusMessages().last(), u"Bootstrap remove failed: no peer selected"_s);
    }

    // Rows hidden by the filter are not removed even when still selected.
    void removeSelectedSkipsFilteredOutRows()
    {
        // Every row is selected first, then the filter hides some of them.
        openLoaded();
        table("bootstrapTable")->selectAll();
        // The filter ignores case, so "T" matches "two" and "three" but not "one".
        child<QLineEdit>("filterEdit")->setText(u"T"_s); // "two", "three"
        button("bootstrapRemoveSelectedButton")->click();
        QTRY_COMPARE(node->requestCount(u"/bootstrap/rm"_s), 1);
        QCOMPARE(node->requests(u"/bootstrap/rm"_s).first().queryValues(u"arg"_s),
            (QStringList { u"/dnsaddr/two"_s, u"/dnsaddr/three"_s }));
    }

    void removeAllAsksFirst_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("sent");
        // The answer is stored as an int and cast back to QMessageBox::StandardButton in the test.
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("closed") << int(QMessageBox::NoButton) << false;
    }
    void removeAllAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(bool, sent);
        openLoaded();
        MessageBoxAnswer seen;
        // Armed before the click, since the question opens modally inside the click.
        answerNextMessageBox(QMessageBox::StandardButton(answer), &seen);
        button("bootstrapRemoveAllButton")->click();
        QVERIFY(seen.answered);
        QCOMPARE(seen.title, u"Remove all bootstrap peers"_s);
        QCOMPARE(
            seen.text, u"This will remove all bootstrap peers from your local Kubo node.\n\nContinue?"_s);
        QVERIFY(seen.defaultIsNo);
        // For No or a closed box, the wait gives a wrongly sent request time to arrive; the node
        // and the table must be untouched.
        if (!sent) {
            QTest::qWait(50);
            QCOMPARE(node->requestCount(u"/bootstrap/rm/all"_s), 0);
            QCOMPARE(table("bootstrapTable")->rowCount(), 3);
            return;
        }
        // The pending status is set synchronously once Yes is pressed.
        QCOMPARE(statusLabel()->text(), u"Removing all bootstrap peers..."_s);
        // The node reports the three removed peers; the list read again is empty.
        QTRY_COMPARE(table("bootstrapTable")->rowCount(), 0);
        // The count summary shows 0 bootstrap peers once the empty list is read again.
        QCOMPARE(statusLabel()->text(), u"Removed all bootstrap peers."_s);
        QVERIFY(!button("bootstrapRemoveAllButton")->isEnabled());
        QCOMPARE(child<QLabel>("summaryLabel")->text(),
            u"Connected peers: 2 | Listen addrs: 1 | Known peers: 3 | Bootstrap peers: 0"_s);
    }

    void bootstrapAdd()
    {
        openLoaded();
        // An empty field is rejected locally with both a status and a message.
        button("bootstrapAddButton")->click();
        QCOMPARE(statusLabel()->text(), u"Bootstrap peer address is required."_s);
        QCOMPARE(statusMessages().last(), u"Bootstrap add failed: peer address is required"_s);

        child<QLineEdit>("bootstrapEdit")->setText(u"/new"_s);
        button("bootstrapAddButton")->click();
        QCOMPARE(statusLabel()->text(), u"Adding bootstrap peer /new..."_s);
        QTRY_COMPARE(statusLabel()->text(), u"Added bootstrap peer: /new"_s);
        QCOMPARE(statusMessages().last(), u"Bootstrap peer added: /new"_s);
        // The node answered with the added peer only; the table shows the whole list.
        const QStringList all { u"/dnsaddr/one"_s, u"/dnsaddr/two"_s, u"/dnsaddr/three"_s, u"/new"_s };
        QTRY_COMPARE(column(table("bootstrapTable")), all);
        // The list is read twice: once by the first load and once after the successful add.
        QCOMPARE(node->requestCount(u"/bootstrap/list"_s), 2);
        // A successful add clears the field, so the same click cannot add it twice.
        QCOMPARE(child<QLineEdit>("bootstrapEdit")->text(), QString()); // used once

        node->route(u"/bootstrap/add"_s, FakeKuboNode::kuboError(u"bad multiaddr"_s, 1));
        child<QLineEdit>("bootstrapEdit")->setText(u"/bad"_s);
        button("bootstrapAddButton")->click();
        // An add error is shown with error styling and a status message that names the peer.
        QTRY_COMPARE(statusLabel()->styleSheet(), errorTextStyle());
        QVERIFY(
            statusMessages().last().startsWith("Bootstrap error: Failed to add bootstrap peer /bad: "_L1));
        // The wait leaves room for a wrongly sent list request before the count is checked.
        QTest::qWait(50);
        QCOMPARE(column(table("bootstrapTable")), all); // kept, and not read again
        QCOMPARE(node->requestCount(u"/bootstrap/list"_s), 2);
        // A failed add keeps the typed address so it can be corrected.
        QCOMPARE(child<QLineEdit>("bootstrapEdit")->text(), u"/bad"_s); // kept to be corrected
    }

    void filterMatchesAnyCellIgnoringCase()
    {
        openLoaded();
        auto* filter = child<QLineEdit>("filterEdit");
        // The filter applies to every table at once; "TWO" matches one bootstrap row and no peer
        // row.
        filter->setText(u"TWO"_s);
        QCOMPARE(visibleRows(table("bootstrapTable")), QStringList { u"/dnsaddr/two"_s });
        QCOMPARE(visibleRows(table("peersTable")), QStringList());
        // A match in any cell shows the row, including the second cell that holds the joined
        // addresses.
        filter->setText(u"/Z2"_s); // second cell of a known-addresses row
        QCOMPARE(visibleRows(table("knownAddrsTable")), QStringList { u"pz"_s });
        // Whitespace alone counts as no filter and shows every row.
        filter->setText(u"   "_s);
        QCOMPARE(visibleRows(table("bootstrapTable")).size(), 3);
        QCOMPARE(visibleRows(table("knownAddrsTable")).size(), 3);

        // New data is filtered as it arrives.
        filter->setText(u"2.2.2.2"_s);
        // The filter set before the refresh hides the incoming rows that do not match.
        button("refreshButton")->click();
        QTRY_VERIFY(button("refreshButton")->isEnabled());
        QCOMPARE(visibleRows(table("peersTable")), QStringList { u"/ip4/2.2.2.2/tcp/2/p2p/pb"_s });

        // A null table is accepted and returns without effect.
        SwarmDialog::applyTableFilter(nullptr, u"x"_s); // harmless
    }

    // A double click on "Disconnect selected" after a connect through the field: the second click,
    // before or after the list is read again, never reaches the peer just connected.
    void disconnectTwiceAfterConnectReachesOnlyTheSelectedPeer()
    {
        // Full peer addresses as the peers table shows them, matching the strings kept in
        // nodePeers.
        const QString pa = u"/ip4/1.1.1.1/tcp/1/p2p/pa"_s;
        const QString pb = u"/ip4/2.2.2.2/tcp/2/p2p/pb"_s;
        const QString pc = u"/ip4/3.3.3.3/tcp/3/p2p/pc"_s;
        routePeersLikeANode({ pa, pb });
        openLoaded();
        child<QLineEdit>("peerEdit")->setText(pc);
        button("connectButton")->click();
        QTRY_COMPARE(column(table("peersTable")), (QStringList { pa, pb, pc }));
        // The successful connect cleared the field, so the field cannot later serve as a fallback
        // target.
        QCOMPARE(child<QLineEdit>("peerEdit")->text(), QString());

        selectRows(table("peersTable"), { pa });
        button("disconnectButton")->click();
        // The reload has not replaced the table yet, so the still-selected pa row is the target
        // again; the fake answers this second request with an error.
        button("disconnectButton")->click(); // before the list is read again: the same row
        QTRY_COMPARE(node->requestCount(u"/swarm/disconnect"_s), 2);
        QTRY_COMPARE(column(table("peersTable")), (QStringList { pb, pc }));
        // The reload removed pa's row and with it the selection, and the field is empty, so no
        // request is sent.
        button("disconnectButton")->click(); // after it: the row has gone, and so has the field's address
        QCOMPARE(statusLabel()->text(), u"Select a connected peer row or enter a multiaddr."_s);

        QCOMPARE(node->requestCount(u"/swarm/disconnect"_s), 2);
        for (const FakeKuboNode::Request& request : node->requests(u"/swarm/disconnect"_s))
            QCOMPARE(request.queryValue(u"arg"_s), pa);
        // pc, connected through the field, is never disconnected.
        QCOMPARE(nodePeers, (QStringList { pb, pc }));
    }

    // Two clicks on "Remove selected" after an add through the field remove only the chosen row.
    void removeTwiceAfterAddRemovesOnlyTheSelectedPeer()
    {
        openLoaded();
        child<QLineEdit>("bootstrapEdit")->setText(u"/dnsaddr/four"_s);
        button("bootstrapAddButton")->click();
        QTRY_COMPARE(table("bootstrapTable")->rowCount(), 4);
        // The successful add cleared the field, leaving the selection as the only target.
        QCOMPARE(child<QLineEdit>("bootstrapEdit")->text(), QString());

        selectRows(table("bootstrapTable"), { u"/dnsaddr/two"_s });
        button("bootstrapRemoveSelectedButton")->click();
        // The second click comes before the reload, so it sends "/dnsaddr/two" again; the fake
        // reports nothing removed.
        button("bootstrapRemoveSelectedButton")->click();
        // Four list reads: the first load, one after the add and one after each remove.
        QTRY_COMPARE(node->requestCount(u"/bootstrap/list"_s), 4); // after add, and after each remove
        QTRY_COMPARE(column(table("bootstrapTable")),
            (QStringList { u"/dnsaddr/one"_s, u"/dnsaddr/three"_s, u"/dnsaddr/four"_s }));
        // After the reload, the removed row and its selection are gone, and the field is empty, so
        // nothing is sent.
        button("bootstrapRemoveSelectedButton")->click();
        QCOMPARE(statusLabel()->text(), u"Select bootstrap peers to remove or enter one in the field."_s);

        QCOMPARE(node->requestCount(u"/bootstrap/rm"_s), 2);
        for (const FakeKuboNode::Request& request : node->requests(u"/bootstrap/rm"_s))
            QCOMPARE(request.queryValues(u"arg"_s), QStringList { u"/dnsaddr/two"_s });
        QCOMPARE(nodeBootstrap, (QStringList { u"/dnsaddr/one"_s, u"/dnsaddr/three"_s, u"/dnsaddr/four"_s }));
    }

    // Rows move and leave between two loads; the selection and the current row follow their text.
    void selectionSurvivesReloads_data()
    {
        QTest::addColumn<QString>("reload");
        QTest::addColumn<bool>("peersReloaded");
        QTest::addColumn<bool>("bootstrapReloaded");
        // Each row names what reloads the tables and which of the two tables that reload reads
        // again.
        QTest::newRow("Refresh") << u"refresh"_s << true << true;
        QTest::newRow("Refresh bootstrap") << u"refresh bootstrap"_s << false << true;
        // The network window is reproduced by calling the client directly.
        QTest::newRow("network window") << u"network window"_s << true << false;
        QTest::newRow("after a connect") << u"connect"_s << true << false;
        QTest::newRow("after an add") << u"add"_s << false << true;
    }
    // Both tables get a selection before the reload. The peers table's current row is pb, and the
    // bootstrap table's is "/dnsaddr/three", the last one selected.
    void selectionSurvivesReloads()
    {
        QFETCH(QString, reload);
        QFETCH(bool, peersReloaded);
        QFETCH(bool, bootstrapReloaded);
        const QString pa = u"/ip4/1.1.1.1/tcp/1/p2p/pa"_s;
        const QString pb = u"/ip4/2.2.2.2/tcp/2/p2p/pb"_s;
        const QString p0 = u"/ip4/9.9.9.9/tcp/9/p2p/p0"_s;
        routePeersLikeANode({ pa, pb });
        openLoaded();
        QTableWidget* peersTable = table("peersTable");
        QTableWidget* bootstrapTable = table("bootstrapTable");
        selectRows(peersTable, { pb });
        selectRows(bootstrapTable, { u"/dnsaddr/one"_s, u"/dnsaddr/three"_s });

        // Elsewhere: a peer comes first, one bootstrap address goes and another comes first.
        nodePeers.prepend(p0);
        // These edits change only the fake node's state, without telling the dialog.
        nodeBootstrap.removeAll(u"/dnsaddr/one"_s);
        nodeBootstrap.prepend(u"/dnsaddr/zero"_s);
        if (reload == "refresh"_L1) {
            button("refreshButton")->click();
        } else if (reload == "refresh bootstrap"_L1) {
            button("refreshBootstrapButton")->click();
        } else if (reload == "network window"_L1) {
            client->fetchSwarmPeers();
        } else if (reload == "connect"_L1) {
            child<QLineEdit>("peerEdit")->setText(p0);
            button("connectButton")->click();
        } else {
            // "/dnsaddr/zero" is already on the node, so the add reports nothing added, yet the
            // list is still read again.
            child<QLineEdit>("bootstrapEdit")->setText(u"/dnsaddr/zero"_s);
            button("bootstrapAddButton")->click();
        }
        if (peersReloaded)
            QTRY_COMPARE(column(peersTable), (QStringList { p0, pa, pb }));
        if (bootstrapReloaded)
            QTRY_COMPARE(column(bootstrapTable),
                (QStringList { u"/dnsaddr/zero"_s, u"/dnsaddr/two"_s, u"/dnsaddr/three"_s }));

        // pb now sits on row 2 instead of row 1, yet it stays selected and current, because
        // selection follows the row text.
        QCOMPARE(selectedTexts(peersTable), QStringList { pb });
        QCOMPARE(currentText(peersTable), pb);
        // When the bootstrap list was read again, "/dnsaddr/one" is gone, and only
        // "/dnsaddr/three" can stay selected; otherwise both stay selected.
        const QStringList stillListed = bootstrapReloaded
            ? QStringList { u"/dnsaddr/three"_s }
            : QStringList { u"/dnsaddr/one"_s, u"/dnsaddr/three"_s };
        QCOMPARE(selectedTexts(bootstrapTable), stillListed);
        QCOMPARE(currentText(bootstrapTable), u"/dnsaddr/three"_s);
    }

    // The count is what the node says it removed: an address it no longer holds is not counted.
    void removalCountsWhatTheNodeRemoved_data()
    {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<int>("removed");
        QTest::addColumn<QStringList>("left");
        // "/dnsaddr/two" is removed from the node before the click. Selecting one and two
        // therefore removes only one, so the count is 1 and "/dnsaddr/three" is left.
        QTest::newRow("one of two gone") << QStringList { u"/dnsaddr/one"_s, u"/dnsaddr/two"_s } << 1
                                         << QStringList { u"/dnsaddr/three"_s };
        // Selecting only the peer already gone removes nothing, so the count is 0 and one and
        // three are left.
        QTest::newRow("the only one gone") << QStringList { u"/dnsaddr/two"_s } << 0
                                           << QStringList { u"/dnsaddr/one"_s, u"/dnsaddr/three"_s };
    }
    void removalCountsWhatTheNodeRemoved()
    {
        QFETCH(QStringList, selected);
        QFETCH(int, removed);
        QFETCH(QStringList, left);
        openLoaded();
        selectRows(table("bootstrapTable"), selected);
        nodeBootstrap.removeAll(u"/dnsaddr/two"_s); // removed elsewhere
        button("bootstrapRemoveSelectedButton")->click();
        // The pending status counts the selected peers, which can be more than the count the node
        // reports below.
        QCOMPARE(statusLabel()->text(), u"Removing %1 bootstrap peer(s)..."_s.arg(selected.size()));
        QTRY_COMPARE(statusLabel()->text(), u"Removed %1 bootstrap peer(s)."_s.arg(removed));
        QCOMPARE(statusMessages().last(), u"Bootstrap peers removed: %1"_s.arg(removed));
        QTRY_COMPARE(column(table("bootstrapTable")), left);
    }

    // Another node in the settings: nothing of the previous node stays listed, counted or
    // removable, and its late answer is not shown as the new node's.
    void followsTheNodeAfterASwitch()
    {
        openLoaded();
        // This selection on the first node's list must not survive the switch.
        selectRows(table("bootstrapTable"), { u"/dnsaddr/two"_s });
        node->route(u"/bootstrap/list"_s, FakeKuboNode::held());
        // The first node's list request is held, so its late answer can be released after the
        // switch.
        button("refreshBootstrapButton")->click();
        QTRY_COMPARE(node->heldCount(u"/bootstrap/list"_s), 1);

        // Lives on the stack and is destroyed at the end of this test, before cleanup.
        FakeKuboNode other;
        QVERIFY(other.start());
        const QStringList lists { u"/swarm/peers"_s, u"/swarm/addrs"_s, u"/swarm/addrs/listen"_s,
            u"/bootstrap/list"_s };
        for (const QString& command : lists)
            other.route(command, FakeKuboNode::held());
        // Remove-all on the new node reports its single peer as removed.
        other.route(u"/bootstrap/rm/all"_s, FakeKuboNode::json(toJson(bootstrapReply({ u"/other/b"_s }))));
        // Changing the endpoint is enough: the dialog clears all four tables and the counts at
        // once and starts a full load from the new node.
        client->setEndpoint(other.host(), other.port());
        for (const char* name : { "peersTable", "listenTable", "knownAddrsTable", "bootstrapTable" })
            QCOMPARE(table(name)->rowCount(), 0);
        QCOMPARE(child<QLabel>("summaryLabel")->text(),
            u"Connected peers: unknown | Listen addrs: unknown | Known peers: unknown | Bootstrap peers: "
            "unknown"_s);
        // Remove-all is disabled until the new node's bootstrap list has been read.
        QVERIFY(!button("bootstrapRemoveAllButton")->isEnabled());
        QCOMPARE(statusLabel()->text(), u"Loading swarm diagnostics..."_s);
        // All four parts of the new load are held on the new node, none on the old one.
        QTRY_COMPARE(other.heldCount(), 4);

        other.releaseHeld(u"/swarm/peers"_s, FakeKuboNode::json(R"({"Peers":[{"Peer":"other-peer"}]})"));
        other.releaseHeld(u"/swarm/addrs"_s, FakeKuboNode::json(R"({"Addrs":{"other-peer":["/o1"]}})"));
        other.releaseHeld(u"/swarm/addrs/listen"_s, FakeKuboNode::json(R"({"Strings":["/other/listen"]})"));
        other.releaseHeld(
            u"/bootstrap/list"_s, FakeKuboNode::json(toJson(bootstrapReply({ u"/other/b"_s }))));
        QTRY_VERIFY(button("refreshButton")->isEnabled());
        QCOMPARE(column(table("peersTable")), QStringList { u"other-peer"_s });
        QCOMPARE(column(table("knownAddrsTable")), QStringList { u"other-peer"_s });
        QCOMPARE(column(table("listenTable")), QStringList { u"/other/listen"_s });
        QCOMPARE(column(table("bootstrapTable")), QStringList { u"/other/b"_s });
        QCOMPARE(child<QLabel>("summaryLabel")->text(),
            u"Connected peers: 1 | Listen addrs: 1 | Known peers: 1 | Bootstrap peers: 1"_s);
        QVERIFY(button("bootstrapRemoveAllButton")->isEnabled());

        // The previous node's list answered late is not shown.
        node->releaseHeld(u"/bootstrap/list"_s, FakeKuboNode::json(toJson(bootstrapReply(nodeBootstrap))));
        // The old node's reply has been sent; the wait gives the dialog time to handle it if it
        // were going to.
        QTRY_COMPARE(node->heldCount(), 0);
        QTest::qWait(50);
        QCOMPARE(column(table("bootstrapTable")), QStringList { u"/other/b"_s });

        MessageBoxAnswer seen;
        answerNextMessageBox(QMessageBox::Yes, &seen);
        // After remove-all, the new node's list reads back empty.
        other.route(u"/bootstrap/list"_s, FakeKuboNode::json(toJson(bootstrapReply({}))));
        button("bootstrapRemoveAllButton")->click();
        QTRY_COMPARE(table("bootstrapTable")->rowCount(), 0);
        QCOMPARE(other.requestCount(u"/bootstrap/rm/all"_s), 1);
        // The confirmed remove-all reaches only the current node, and the first node keeps its
        // three peers.
        QCOMPARE(node->requestCount(u"/bootstrap/rm/all"_s), 0);
        QCOMPARE(nodeBootstrap.size(), 3);
        client->setEndpoint(node->host(), node->port()); // before the other node goes
    }

    // A busy node: thousands of peers, each with several addresses.
    void busyNodeFillsEveryTab()
    {
        // 5000 peers, and 5000 known-address entries with 4 addresses each.
        node->route(u"/swarm/peers"_s, FakeKuboNode::json(toJson(swarmPeersReply(5000))));
        node->route(u"/swarm/addrs"_s, FakeKuboNode::json(toJson(swarmAddrsReply(5000, 4))));
        openLoaded();
        QCOMPARE(table("peersTable")->rowCount(), 5000);
        QCOMPARE(table("knownAddrsTable")->rowCount(), 5000);
        // The filter narrows the 5000 known-address rows to a single visible row.
        child<QLineEdit>("filterEdit")->setText(u"peer4999"_s);
        QCOMPARE(visibleRows(table("knownAddrsTable")), QStringList { u"12D3KooWpeer4999"_s });
    }
};

// Creates the application object before the tests run, which the widget-based dialog needs.
QTEST_MAIN(TestSwarmDialog)
#include "tst_swarmdialog.moc"
