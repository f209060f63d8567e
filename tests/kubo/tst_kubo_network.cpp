/*
 * Runs a Qt Test suite against two local Kubo nodes, with an IpfsClient and the swarm, DHT and
 * network-statistics windows pointed at the first node. Each case compares what the client emits
 * or a window shows with the node's own RPC answer. initTestCase starts both nodes and records the
 * second node's id and first address, which every case shares. init makes a fresh client per case.
 * cleanup destroys it, waits for DHT lookups to settle while the nodes are still connected, and
 * then disconnects both sides until they stay apart, so each case starts unconnected.
 */
#include <QtTest>

#include "dhtstatsdialog.h"
#include "ipfsclient.h"
#include "kubonode.h"
#include "kubowindow.h"
#include "modaldialogdriver.h"
#include "networkstatsdialog.h"
#include "swarmdialog.h"
#include "testhome.h"

#include <QInputDialog>
#include <QJsonArray>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTextEdit>

using namespace Qt::StringLiterals;

// Two Kubo nodes online on loopback: the program talks to "node", which peers with "other".
// Swarm, bootstrap list, DHT and bitswap statistics, the network snapshot and IPNS, through the
// client and the windows, each compared with what the node itself answers.
class TestKuboNetwork : public QObject
{
    Q_OBJECT

    KuboNode node { true };
    KuboNode other { true };
    // Peer id from the other node's /id answer, searched for in the node's swarm peers and DHT
    // tables.
    QString otherId;
    QString otherAddress; // with its /p2p/ part, as a user pastes it
    // Recreated for each case in init and destroyed first thing in cleanup, so signal spies only
    // see answers to the current case.
    std::unique_ptr<IpfsClient> client;

    // Asks the node directly rather than through the client and keeps each entry's "Peer" id. When
    // the node answers "Peers": null, toArray() gives an empty array, so the list is empty.
    QStringList nodePeers()
    {
        QStringList peers;
        for (const QJsonValue& peer : node.post(u"/swarm/peers"_s).json().value(u"Peers"_s).toArray())
            peers.append(peer[u"Peer"_s].toString());
        return peers;
    }

    // Bootstrap entries are plain address strings in the node's answer, so each one is taken as it
    // stands.
    QStringList nodeBootstrap()
    {
        QStringList peers;
        for (const QJsonValue& peer : node.post(u"/bootstrap/list"_s).json().value(u"Peers"_s).toArray())
            peers.append(peer.toString());
        return peers;
    }

    // A connection is settled once both nodes hold each other in their DHT routing tables and the
    // lookups that a new routing table entry starts are over: a disconnect before that is undone by
    // a lookup dialling back. The lookups query the other node, so the entries' query times stand
    // still once they are over.
    bool settled()
    {
        // The node's own id is needed to look for it in the other node's DHT table.
        const QString ownId = node.post(u"/id"_s).json().value(u"ID"_s).toString();
        // Searches each raw answer for the id's bytes rather than parsing it, so a match anywhere
        // in either routing table counts.
        const auto entries = [&] {
            return node.post(u"/stats/dht"_s).body.contains(otherId.toUtf8())
                && other.post(u"/stats/dht"_s).body.contains(ownId.toUtf8());
        };
        // Phase one: both nodes must list each other within 30 s. Otherwise the connection is
        // reported as not settled.
        if (!QTest::qWaitFor(entries, 30000))
            return false;
        // Starts empty, so the first poll never counts as still and at least two polls are needed.
        // For example, a poll at 0 s differs from the empty start, a poll at about 1 s differs
        // again, and a poll at about 2 s equals the previous one, so the wait ends.
        QByteArray before;
        return QTest::qWaitFor(
            [&] {
                const QByteArray now = node.post(u"/stats/dht"_s).body + other.post(u"/stats/dht"_s).body;
                const bool still = now == before;
                before = now;
                if (!still)
                    QTest::qWait(1000);
                return still;
            },
            30000);
    }

    // Succeeds only if the node answers 200 and then also lists the other node among its peers.
    bool connectToOther()
    {
        const auto answer = node.post(u"/swarm/connect"_s, { { u"arg"_s, otherAddress } });
        return answer.status == 200 && nodePeers().contains(otherId);
    }

    // Lets the node fetch a block from the other one, so that bitswap has something to count.
    bool fetchFromOther()
    {
        // Content is added only to the other node, so the node's /cat can only produce these exact
        // bytes by fetching the block over bitswap.
        const QString cid = other.addOne({ { u"shared.txt"_s, "fetched over bitswap\n" } }, { { u"cid-version"_s, u"1"_s } });
        return node.post(u"/cat"_s, { { u"arg"_s, cid } }).body == "fetched over bitswap\n";
    }

    // A missing item yields an empty string, so the list keeps one entry per row.
    static QStringList column(QTableWidget* table, int column)
    {
        QStringList cells;
        for (int row = 0; row < table->rowCount(); ++row)
            cells.append(table->item(row, column) ? table->item(row, column)->text() : QString());
        return cells;
    }

    // Answers the next text or item prompt with this text, then records the text of the
    // message box that follows it and closes the box.
    static void answerPromptThenReadBox(const QString& text, QString* box)
    {
        // Any modal that is not an input dialog is left alone by this handler.
        ModalDialogDriver::answerNext([text, box](QWidget* modal) {
            auto* prompt = qobject_cast<QInputDialog*>(modal);
            if (!prompt)
                return;
            // The box handler is registered before the prompt is accepted, so it is already
            // waiting when the message box opens after the prompt closes.
            ModalDialogDriver::answerNext(
                [box](QWidget* next) {
                    if (auto* result = qobject_cast<QMessageBox*>(next)) {
                        *box = result->text();
                        // Clicking Ok closes the box so that the code that opened it can go on.
                        result->button(QMessageBox::Ok)->click();
                    }
                },
                prompt, 60000);
            prompt->setTextValue(text);
            prompt->accept();
        });
    }

private slots:
    void initTestCase()
    {
        useFreshTestHome();
        KUBO_START_NODE(node);
        KUBO_START_NODE(other);
        const QJsonObject id = other.post(u"/id"_s).json();
        otherId = id.value(u"ID"_s).toString();
        // The first listed address is used. The check below requires it to be loopback IPv4, which
        // the node can dial.
        otherAddress = id.value(u"Addresses"_s).toArray().first().toString();
        QVERIFY(otherAddress.startsWith(u"/ip4/127.0.0.1/"_s));
    }

    void cleanupTestCase()
    {
        node.stop();
        other.stop();
    }

    void init()
    {
        // Each case's client talks to "node" only, never to "other".
        client = std::make_unique<IpfsClient>();
        client->setEndpoint(node.host(), node.port());
    }

    // Every case starts with the two nodes apart. Nodes that know each other (from a bootstrap
    // list, or their routing tables) may dial again right after a disconnect, so each side is
    // disconnected until they stay apart. A case that parted them from one side only may see the
    // other side dial back a moment later, so this runs after every case.
    void cleanup()
    {
        client.reset();
        // Waiting for the DHT to settle is needed only while connected. Disconnecting before that
        // lets a pending lookup dial back.
        if (nodePeers().contains(otherId))
            QVERIFY(settled());
        const QString ownId = node.post(u"/id"_s).json().value(u"ID"_s).toString();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Both sides are disconnected by /p2p/ id on every poll. The answers are ignored,
                // since a side that is already apart refuses.
                node.post(u"/swarm/disconnect"_s, { { u"arg"_s, u"/p2p/"_s + otherId } });
                other.post(u"/swarm/disconnect"_s, { { u"arg"_s, u"/p2p/"_s + ownId } });
                if (nodePeers().contains(otherId))
                    return false;
                // Apart, and still apart a while later.
                QTest::qWait(2000);
                return !nodePeers().contains(otherId);
            },
            60000));
    }

    void connectsListsAndDisconnectsAPeer()
    {
        QSignalSpy connected(client.get(), &IpfsClient::swarmConnectResult);
        client->swarmConnect(otherAddress);
        QVERIFY(connected.wait(30000));
        // The second signal argument is read as the success flag.
        QCOMPARE(connected.first().at(1).toBool(), true);
        QVERIFY(nodePeers().contains(otherId));

        QSignalSpy peers(client.get(), &IpfsClient::swarmPeersReceived);
        client->fetchSwarmPeers();
        QVERIFY(peers.wait(30000));
        // Each peer as an address a user can dial again: the node's address of it and its id.
        QStringList expected;
        // Expected entries are built in the node's order, and the comparison is of whole lists, so
        // the client must keep that order.
        for (const QJsonValue& peer : node.post(u"/swarm/peers"_s).json().value(u"Peers"_s).toArray())
            expected.append(peer[u"Addr"_s].toString() + u"/p2p/"_s + peer[u"Peer"_s].toString());
        QCOMPARE(peers.first().first().toStringList(), expected);

        using PeerAddrs = QHash<QString, QStringList>;
        QSignalSpy addrs(client.get(), &IpfsClient::swarmAddrsReceived);
        client->fetchSwarmAddrs();
        QVERIFY(addrs.wait(30000));
        const QJsonObject known = node.post(u"/swarm/addrs"_s).json().value(u"Addrs"_s).toObject();
        const PeerAddrs table = addrs.first().first().value<PeerAddrs>();
        // Same number of peers in the table, and the other node's addresses equal the node's list
        // for it.
        QCOMPARE(table.size(), known.size());
        QCOMPARE(table.value(otherId), known.value(otherId).toVariant().toStringList());

        // Settling first keeps the disconnect from being undone by a lookup dialling back before
        // the check below.
        QVERIFY(settled());
        QSignalSpy disconnected(client.get(), &IpfsClient::swarmDisconnectResult);
        client->swarmDisconnect(otherAddress);
        QVERIFY(disconnected.wait(30000));
        QCOMPARE(disconnected.first().at(1).toBool(), true);
        QVERIFY(!nodePeers().contains(otherId));
        peers.clear();
        client->fetchSwarmPeers(); // the node answers "Peers": null now
        QVERIFY(peers.wait(30000));
        QCOMPARE(peers.first().first().toStringList(), QStringList());
    }

    void theSwarmWindowConnectsAndDisconnects()
    {
        SwarmDialog dialog(client.get(), nullptr);
        dialog.show();
        auto* refresh = dialog.findChild<QPushButton*>(u"refreshButton"_s);
        auto* peersTable = dialog.findChild<QTableWidget*>(u"peersTable"_s);
        // The peer id may appear in either of the first two columns, so both are searched.
        const auto listsOther = [&] { return column(peersTable, 0).join(u' ').contains(otherId)
                                          || column(peersTable, 1).join(u' ').contains(otherId); };
        // The refresh button being enabled is taken as the sign that the first load has finished.
        QTRY_VERIFY_WITH_TIMEOUT(refresh->isEnabled(), 30000);
        QVERIFY(!listsOther());

        dialog.findChild<QLineEdit*>(u"peerEdit"_s)->setText(otherAddress);
        dialog.findChild<QPushButton*>(u"connectButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(listsOther(), 30000);
        QVERIFY(nodePeers().contains(otherId));

        QVERIFY(settled());
        // The address is set again before disconnecting, so the field holds it whatever connecting
        // left there.
        dialog.findChild<QLineEdit*>(u"peerEdit"_s)->setText(otherAddress);
        dialog.findChild<QPushButton*>(u"disconnectButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!listsOther(), 30000);
        QVERIFY(!nodePeers().contains(otherId));
    }

    void editsTheBootstrapList()
    {
        QSignalSpy added(client.get(), &IpfsClient::bootstrapAddResult);
        client->bootstrapAddPeer(otherAddress);
        QVERIFY(added.wait(30000));
        QCOMPARE(added.first().at(1).toBool(), true);
        // Expects otherAddress alone, so the node's bootstrap list must be empty before the case.
        QCOMPARE(nodeBootstrap(), QStringList { otherAddress });

        QSignalSpy listed(client.get(), &IpfsClient::bootstrapPeersReceived);
        client->fetchBootstrapPeers(false);
        QVERIFY(listed.wait(30000));
        QCOMPARE(listed.first().first().toStringList(), nodeBootstrap());

        QSignalSpy removed(client.get(), &IpfsClient::bootstrapRemoveResult);
        client->bootstrapRemovePeers({ otherAddress });
        QVERIFY(removed.wait(30000));
        QCOMPARE(removed.first().at(1).toBool(), true);
        // Removing the one added entry leaves the node's list empty again.
        QCOMPARE(nodeBootstrap(), QStringList());
    }

    void theSwarmWindowEditsTheBootstrapList()
    {
        SwarmDialog dialog(client.get(), nullptr);
        dialog.show();
        auto* table = dialog.findChild<QTableWidget*>(u"bootstrapTable"_s);
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QPushButton*>(u"refreshButton"_s)->isEnabled(), 30000);
        // Before any edit, the table's first column is exactly the node's list.
        QCOMPARE(column(table, 0), nodeBootstrap());

        dialog.findChild<QLineEdit*>(u"bootstrapEdit"_s)->setText(otherAddress);
        dialog.findChild<QPushButton*>(u"bootstrapAddButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(column(table, 0), QStringList { otherAddress }, 30000);
        QCOMPARE(nodeBootstrap(), QStringList { otherAddress });

        // The remove-all button asks for confirmation, which is answered Yes.
        ModalDialogDriver::answerNext([](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Yes)->click();
        });
        dialog.findChild<QPushButton*>(u"bootstrapRemoveAllButton"_s)->click();
        // An empty table and an empty node list together show the removal reached the node.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 0, 30000);
        QCOMPARE(nodeBootstrap(), QStringList());
    }

    void dhtAndBitswapStatisticsAreTheNodes()
    {
        QVERIFY(connectToOther());
        QVERIFY(fetchFromOther());

        QJsonArray expectedDht;
        // Each line of the streamed answer is one routing table object.
        for (const QJsonObject& table : node.post(u"/stats/dht"_s).lines())
            expectedDht.append(table);
        QSignalSpy dht(client.get(), &IpfsClient::dhtStatsReceived);
        client->fetchDhtStats(QString());
        QVERIFY(dht.wait(30000));
        const QJsonArray tables = dht.first().first().value<QJsonValue>().toArray();
        QCOMPARE(tables.size(), expectedDht.size());
        QStringList names;
        for (const QJsonValue& table : tables)
            names.append(table[u"Name"_s].toString());
        // The node reports the wan table before the lan table, and the client must keep that
        // order.
        QCOMPARE(names, (QStringList { u"wan"_s, u"lan"_s }));
        // The other node's id appears somewhere in the serialized tables.
        QVERIFY(QJsonDocument(tables).toJson().contains(otherId.toUtf8()));

        const QJsonObject expectedBitswap
            = node.post(u"/bitswap/stat"_s, { { u"verbose"_s, u"false"_s }, { u"human"_s, u"false"_s } }).json();
        // At least one block came in through fetchFromOther, so the counters are not all zero.
        QVERIFY(expectedBitswap.value(u"BlocksReceived"_s).toInteger() >= 1);
        QSignalSpy bitswap(client.get(), &IpfsClient::bitswapStatReceived);
        client->fetchBitswapStat(false, false);
        QVERIFY(bitswap.wait(30000));
        // The client's object must equal the node's answer field for field, with the same verbose
        // and human flags.
        QCOMPARE(bitswap.first().first().toJsonObject(), expectedBitswap);
    }

    void theDhtWindowListsThePeer()
    {
        QVERIFY(connectToOther());
        // Waiting until the node's own table holds the peer means the dialog's refresh can list
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(node.post(u"/stats/dht"_s).body.contains(otherId.toUtf8()), 30000);
        DhtStatsDialog dialog(client.get(), nullptr);
        dialog.show();
        dialog.findChild<QPushButton*>(u"refreshButton"_s)->click();
        const auto listed = [&dialog, this] {
            // Every table in the dialog is searched, since the peer may sit in either table.
            for (QTableWidget* table : dialog.findChildren<QTableWidget*>()) {
                if (column(table, 0).join(u' ').contains(otherId))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 30000);
    }

    void theNetworkSnapshotIsTheNodes()
    {
        QVERIFY(connectToOther());
        QVERIFY(fetchFromOther());
        // Bitswap counters are read after the fetch, for comparison with the snapshot's counters.
        const QJsonObject bitswap
            = node.post(u"/bitswap/stat"_s, { { u"verbose"_s, u"false"_s }, { u"human"_s, u"false"_s } }).json();
        NetworkStatsDialog dialog(client.get(), nullptr);
        dialog.show();
        auto* status = dialog.findChild<QLabel*>(u"statusLabel"_s);
        // The status label's text marks when the snapshot has loaded. An "error" in it fails the
        // case with the text shown.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith(u"Network diagnostics loaded"_s), 30000);
        QVERIFY2(!status->text().contains(u"error"_s), qPrintable(status->text()));

        const QJsonObject snapshot
            = QJsonDocument::fromJson(dialog.findChild<QTextEdit*>(u"jsonEdit"_s)->toPlainText().toUtf8()).object();
        const QJsonObject endpoints = snapshot[u"endpoint_status"_s].toObject();
        // Each listed endpoint must report ok in the snapshot's endpoint_status.
        for (const char* endpoint : { "swarm_peers", "dht_stats", "bitswap_stat" })
            QVERIFY2(endpoints[QLatin1String(endpoint)][u"ok"_s].toBool(), endpoint);
        // The swarm count in the snapshot is the node's current peer count.
        QCOMPARE(snapshot[u"swarm"_s][u"summary"_s][u"count"_s].toInt(), int(nodePeers().size()));
        const QJsonObject counters = snapshot[u"bitswap"_s][u"counters"_s].toObject();
        QCOMPARE(counters[u"blocks_received"_s].toInteger(), bitswap.value(u"BlocksReceived"_s).toInteger());
        QCOMPARE(counters[u"data_received_bytes"_s].toInteger(), bitswap.value(u"DataReceived"_s).toInteger());

        // Connected, with a block just fetched from the peer: healthy, whether or not the node still
        // lists its bitswap partners (Kubo leaves "Peers" empty).
        const QJsonObject health = snapshot[u"health"_s].toObject();
        QCOMPARE(health[u"state"_s].toString(), u"good"_s);
        QCOMPARE(health[u"score_0_100"_s].toInt(), 85);
        // The third health signal holds the data-exchange message checked below.
        const QString exchange = health[u"signals"_s][2][u"message"_s].toString();
        if (bitswap.value(u"Peers"_s).toArray().isEmpty()) {
            QVERIFY2(exchange.startsWith(u"Bitswap peers: not listed by the node, so its "_s),
                qPrintable(exchange));
            QVERIFY2(dialog.findChild<QLabel*>(u"exchangeLabel"_s)->text().contains(u"not listed ("_s),
                qPrintable(dialog.findChild<QLabel*>(u"exchangeLabel"_s)->text()));
        }
        QVERIFY(dialog.findChild<QLabel*>(u"exchangeLabel"_s)->text().endsWith(u"health = good (85)"_s));
    }

    void publishesAndResolvesIpns()
    {
        const QString cid = node.addOne({ { u"published.txt"_s, "published under the node's name\n" } },
            { { u"cid-version"_s, u"1"_s } });
        QSignalSpy published(client.get(), &IpfsClient::ipnsPublished);
        QSignalSpy publishFailed(client.get(), &IpfsClient::ipnsPublishFailed);
        client->publishIpns(cid, QString());
        // Publishing can take long, so the wait ends on either signal within 60 s. A failure shows
        // its message.
        QTRY_VERIFY_WITH_TIMEOUT(published.count() + publishFailed.count() > 0, 60000);
        QVERIFY2(publishFailed.isEmpty(), qPrintable(publishFailed.value(0).value(0).toString()));
        const IpnsPublishResult result = published.first().first().value<IpnsPublishResult>();
        QCOMPARE(result.value, u"/ipfs/"_s + cid);
        // An empty key argument publishes under the key named "self".
        QCOMPARE(result.key, u"self"_s);
        QString selfId;
        // The self key's Id from /key/ls is the IPNS name that the result must carry.
        for (const QJsonValue& key : node.post(u"/key/ls"_s).json().value(u"Keys"_s).toArray()) {
            if (key[u"Name"_s].toString() == u"self")
                selfId = key[u"Id"_s].toString();
        }
        QCOMPARE(result.name, selfId);
        // The node itself resolves the name to the published path before the client is asked to.
        QCOMPARE(node.post(u"/name/resolve"_s, { { u"arg"_s, result.name } }).json().value(u"Path"_s).toString(),
            u"/ipfs/"_s + cid);

        QSignalSpy resolved(client.get(), &IpfsClient::ipnsResolved);
        client->resolveIpns(result.name);
        QVERIFY(resolved.wait(30000));
        QCOMPARE(resolved.first().first().value<IpnsResolveResult>().path, u"/ipfs/"_s + cid);
    }

    // Under a key of its own: the node keeps answering a resolve from its cache for a while after a
    // name was published anew.
    void theWindowPublishesAndResolves()
    {
        // A separate key keeps this publish from meeting a cached resolve of the self name.
        QCOMPARE(node.post(u"/key/gen"_s, { { u"arg"_s, u"window-key"_s } }).status, 200);
        const QString cid = node.addOne({ { u"window.txt"_s, "published from the window\n" } },
            { { u"cid-version"_s, u"1"_s } });
        KuboWindow window(node);
        // Waits until the window has loaded and lists the added CID, so it can be selected.
        QTRY_VERIFY_WITH_TIMEOUT(window.idle() && window.rows().contains(cid), 30000);
        QVERIFY(window.select({ cid }));
        QString box;
        // The key prompt is answered with the new key's name, and the result box's text is
        // captured.
        answerPromptThenReadBox(u"window-key"_s, &box);
        window.action(u"Publish to &IPNS..."_s)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!box.isEmpty(), 60000);
        QVERIFY2(box.contains(u"Value: /ipfs/"_s + cid), qPrintable(box));

        // The node's name resolves to what was published.
        const QString published = box.section(u"Name: "_s, 1).section(u'\n', 0, 0).trimmed();
        QCOMPARE(node.post(u"/name/resolve"_s, { { u"arg"_s, published } }).json().value(u"Path"_s).toString(),
            u"/ipfs/"_s + cid);
        box.clear();
        // The resolve prompt is answered with the published name, and its result box must show the
        // path.
        answerPromptThenReadBox(published, &box);
        window.action(u"&Resolve IPNS..."_s)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!box.isEmpty(), 60000);
        QVERIFY2(box.contains(u"/ipfs/"_s + cid), qPrintable(box));
    }
};

QTEST_MAIN(TestKuboNetwork)
#include "tst_kubo_network.moc"
