/*
 * Runs an IpfsClient against a FakeKuboNode, both created fresh for each test function, and checks
 * how the client reuses TCP connections to the node. Consecutive metadata lookups should travel
 * over one kept connection held by the client's NodeConnectionPool child. A kept connection the
 * node closes is retried only while no byte of the answer has come. Interactive requests take a
 * connection of their own, answers released together are spread over event-loop passes, and
 * cancelling or changing the endpoint ends every kept connection. The helpers read back the node's
 * request log, where each entry carries the number of the connection it arrived on.
 */
#include <QtTest>

#include "appsettings.h"
#include "deliverypacer.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "nodeconnectionpool.h"

#include <QTcpSocket>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

// Metadata lookups keep their connections to the node for the next lookup; interactive requests
// never share them. The node is the fake one, which keeps and closes connections as Kubo's does.
class TestLookupConnections : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;

    // findChild returns the first NodeConnectionPool among the client's children, so the tests
    // reach the pool without any accessor on IpfsClient.
    NodeConnectionPool* pool() const { return client->findChild<NodeConnectionPool*>(); }

    // A one-line streamed /dag/stat answer: sizeAnswer(7) sends {"TotalSize":7} followed by a line
    // feed, which the client reports as size 7.
    static FakeKuboNode::Response sizeAnswer(int size)
    {
        return FakeKuboNode::streamed({ "{\"TotalSize\":" + QByteArray::number(size) + "}\n" });
    }

    // The connections the node saw these requests on, in order.
    static QList<int> connectionsOf(const QList<FakeKuboNode::Request>& requests)
    {
        QList<int> connections;
        for (const FakeKuboNode::Request& request : requests)
            connections.append(request.connection);
        return connections;
    }

    // The header value is lowercased before the search, so "Close" and "keep-alive, close" both
    // count as a request to close.
    static bool asksToClose(const FakeKuboNode::Request& request)
    {
        return request.header("Connection").toLower().contains("close");
    }

    // Counts the requests of one command whose arg matches. A lookup that was sent again on a new
    // connection shows up here as 2.
    int attemptsFor(const QString& command, const QString& arg) const
    {
        int attempts = 0;
        for (const FakeKuboNode::Request& request : node->requests(command))
            attempts += request.queryValue(u"arg"_s) == arg ? 1 : 0;
        return attempts;
    }

    // Sizes one CID and waits for its answer: the size, -1 for a failed lookup, -2 for no answer.
    qint64 sizeOf(const QString& cid)
    {
        // The spy exists before the fetch, so an answer emitted at any point after the call is
        // still caught.
        QSignalSpy sizes(client, &IpfsClient::dagStatReceived);
        client->fetchObjectStat(cid);
        // -2 is kept apart from -1: -1 is a failure the client reported through the size signal,
        // while -2 means no signal came within 10 s.
        if (!sizes.wait(10000))
            return -2;
        // The second argument of dagStatReceived is the size; the first is the CID.
        return sizes.first().at(1).toLongLong();
    }

private slots:
    void initTestCase()
    {
        // Test mode moves QStandardPaths to test locations before the settings are cleared, so
        // each run starts from empty settings.
        QStandardPaths::setTestModeEnabled(true);
        appSettings().clear();
    }

    void init()
    {
        node = new FakeKuboNode;
        QVERIFY(node->start());
        client = new IpfsClient;
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        // The client goes first, so its kept connections are closed while the node still exists.
        delete client;
        delete node;
    }

    // In the "links" row the file status gives an unknown type, so each kind lookup falls back to
    // a listing and makes two requests.
    void consecutiveLookupsShareOneConnection_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("size") << u"size"_s;
        QTest::newRow("kind") << u"kind"_s;
        QTest::newRow("kind from the links") << u"links"_s;
        QTest::newRow("refs") << u"refs"_s;
    }

    void consecutiveLookupsShareOneConnection()
    {
        QFETCH(QString, operation);
        // Every route is set in every row; only those the row's lookup uses are asked.
        node->route(u"/dag/stat"_s, sizeAnswer(7));
        node->route(u"/files/stat"_s,
            FakeKuboNode::json(operation == u"links" ? "{\"Type\":\"unknown\"}" : "{\"Type\":\"file\"}"));
        node->route(u"/ls"_s,
            FakeKuboNode::streamed(
                { "{\"Objects\":[{\"Hash\":\"bafy\",\"Links\":[{\"Name\":\"a\",\"Hash\":\"bafya\","
                  "\"Size\":1,\"Type\":2}]}]}\n" }));
        node->route(u"/refs"_s, FakeKuboNode::streamed({ "{\"Ref\":\"bafychild\",\"Err\":\"\"}\n" }));

        // Both "kind" and "links" rows use fetchKind and wait on kindReceived; only the node's
        // answer differs between them.
        std::unique_ptr<QSignalSpy> answers;
        std::function<void(const QString&)> lookUp;
        if (operation == u"size") {
            answers = std::make_unique<QSignalSpy>(client, &IpfsClient::dagStatReceived);
            lookUp = [this](const QString& cid) { client->fetchObjectStat(cid); };
        } else if (operation == u"refs") {
            answers = std::make_unique<QSignalSpy>(client, &IpfsClient::refsReceived);
            lookUp = [this](const QString& cid) { client->fetchRefs(cid); };
        } else {
            answers = std::make_unique<QSignalSpy>(client, &IpfsClient::kindReceived);
            lookUp = [this](const QString& cid) { client->fetchKind(cid); };
        }
        // Each lookup waits for its answer before the next goes out, so every later request finds
        // the kept connection idle.
        for (int index = 1; index <= 3; ++index) {
            lookUp(u"bafylookup%1"_s.arg(index));
            QVERIFY(answers->wait(10000));
        }

        const QList<FakeKuboNode::Request> requests = node->requests();
        // Three lookups give 3 requests, or 6 for "links": each of the three sends /files/stat and
        // then /ls.
        QCOMPARE(requests.size(), operation == u"links" ? 6 : 3);
        for (const FakeKuboNode::Request& request : requests) {
            QCOMPARE(request.connection, requests.first().connection);
            QVERIFY(!asksToClose(request));
        }
        // After the last answer exactly one connection is kept, both in the pool and as seen by
        // the node.
        QCOMPARE(pool()->idleCount(), 1);
        QCOMPARE(node->openConnectionCount(), 1);
    }

    // A connection closed by the node costs a lookup nothing as long as no byte of its answer came:
    // it is sent once more on a new connection. Once the answer began, a failure is the lookup's;
    // closed again before any answer on the new connection, the node is not there to be asked.
    void nodeClosingAKeptConnectionCostsNoLookup_data()
    {
        // Each row gives how the node behaves, how many times bafysecond must reach it, and the
        // size sizeOf must return. For example, in "hangs up on reuse" the kept connection was
        // used by bafyfirst and is hung up on. The retry arrives on a new connection, so it is
        // answered 9 after 2 attempts.
        QTest::addColumn<QString>("node");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<qint64>("size");
        QTest::newRow("closed while idle") << u"closes idle"_s << 1 << qint64(9);
        QTest::newRow("closed as the request arrives") << u"hangs up on reuse"_s << 2 << qint64(9);
        QTest::newRow("closed on the new connection too") << u"hangs up"_s << 2 << qint64(-1);
        QTest::newRow("closed after the answer began") << u"cuts the answer"_s << 1 << qint64(-1);
    }

    void nodeClosingAKeptConnectionCostsNoLookup()
    {
        QFETCH(QString, node);
        QFETCH(int, attempts);
        QFETCH(qint64, size);
        // The set of connections the route has seen is shared with the handler through a
        // shared_ptr, so it lives as long as the node keeps the handler. The captured QString node
        // shadows the member, which is why the member is reached as this->node.
        const auto used = std::make_shared<QSet<int>>();
        this->node->route(u"/dag/stat"_s, [used, node](const FakeKuboNode::Request& request) {
            const bool reused = used->contains(request.connection);
            used->insert(request.connection);
            // bafyfirst is always answered, so the first lookup ends with one connection kept in
            // the pool.
            if (request.queryValue(u"arg"_s) == u"bafyfirst")
                return sizeAnswer(7);
            if (node == u"hangs up" || (node == u"hangs up on reuse" && reused))
                return FakeKuboNode::hungUp();
            FakeKuboNode::Response answer = sizeAnswer(9);
            if (node == u"cuts the answer")
                answer.cutAfterBytes = 4;
            return answer;
        });
        QCOMPARE(sizeOf(u"bafyfirst"_s), qint64(7));
        QCOMPARE(pool()->idleCount(), 1);
        // The pool must notice the node's close on its own while idle, so the second lookup opens
        // a new connection and needs only one attempt.
        if (node == u"closes idle") {
            this->node->closeIdleConnections();
            QTRY_COMPARE(pool()->idleCount(), 0);
        }

        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy unreachable(client, &IpfsClient::nodeUnreachable);
        // Expected errors: a cut answer reports an error and size -1. A node that hangs up on both
        // attempts is reported once as unreachable. A hang-up only on reuse costs nothing.
        QCOMPARE(sizeOf(u"bafysecond"_s), size);
        QCOMPARE(attemptsFor(u"/dag/stat"_s, u"bafysecond"_s), attempts);
        QCOMPARE(errors.count(), node == u"cuts the answer" ? 1 : 0);
        QCOMPARE(unreachable.count(), node == u"hangs up" ? 1 : 0);
    }

    // With every kept connection but one busy on a lookup, an interactive request still goes out at
    // once, on a connection of its own that ends with its answer.
    void interactiveRequestNeverWaitsBehindLookups()
    {
        node->route(u"/dag/stat"_s, sizeAnswer(7));
        node->route(u"/version"_s, FakeKuboNode::json("{\"Version\":\"0.43.0\"}"));
        QSignalSpy sizes(client, &IpfsClient::dagStatReceived);
        // Three lookups sent at once take three connections, and all three are kept once answered.
        for (const QString& cid : { u"bafya"_s, u"bafyb"_s, u"bafyc"_s })
            client->fetchObjectStat(cid);
        QTRY_COMPARE(sizes.count(), 3);
        QCOMPARE(pool()->idleCount(), 3);

        // Two of the three kept connections now wait on held lookups, leaving one idle for the
        // ping to take if it shared the pool.
        node->route(u"/dag/stat"_s, FakeKuboNode::held());
        client->fetchObjectStat(u"bafyd"_s);
        client->fetchObjectStat(u"bafye"_s);
        QTRY_COMPARE(node->heldCount(u"/dag/stat"_s), 2);

        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        client->ping();
        QVERIFY(status.wait(10000));
        // The first status change reports the node as reachable, and the two held lookups are
        // still held, so the ping did not wait for them.
        QCOMPARE(status.first().first().toBool(), true);
        QCOMPARE(node->heldCount(u"/dag/stat"_s), 2);

        const FakeKuboNode::Request ping = node->requests(u"/version"_s).constFirst();
        // The ping arrived on a connection no /dag/stat request used, and it asked the node to
        // close it.
        QVERIFY(!connectionsOf(node->requests(u"/dag/stat"_s)).contains(ping.connection));
        QVERIFY(asksToClose(ping));
    }

    // Answers that arrive together reach their receivers over several passes of the event loop,
    // with the window's own events between them.
    void answersArrivingTogetherAreHandedOverInPasses()
    {
        constexpr int kLookups = 24;
        node->route(u"/dag/stat"_s, FakeKuboNode::held());
        for (int index = 0; index < kLookups; ++index)
            client->fetchObjectStat(u"bafytogether%1"_s.arg(index));
        QTRY_COMPARE(node->heldCount(u"/dag/stat"_s), kLookups);

        // A zero-interval timer fires once between passes of the event loop. Each answer records
        // the tick count it saw, so answers with equal counts came in one pass.
        int ticks = 0;
        QTimer between;
        between.setInterval(0);
        connect(&between, &QTimer::timeout, this, [&ticks] { ++ticks; });
        QList<int> ticksAtAnswer;
        connect(client, &IpfsClient::dagStatReceived, this, [&] {
            ticksAtAnswer.append(ticks);
            // Each receiver busy-waits 3 ms, so a pass that hands over many answers runs past its
            // budget.
            QElapsedTimer handling; // a receiver with work to do for each answer
            handling.start();
            while (handling.elapsed() < 3) { }
        });
        between.start();
        node->releaseHeld(u"/dag/stat"_s, sizeAnswer(7));
        QTRY_COMPARE_WITH_TIMEOUT(int(ticksAtAnswer.size()), kLookups, 10000);
        // A zero timer fires between two passes: answers seen at one count came in one pass.
        int mostInOnePass = 0;
        for (const int tick : std::as_const(ticksAtAnswer))
            mostInOnePass = std::max(mostInOnePass, int(ticksAtAnswer.count(tick)));
        // Whole 3 ms handlers fitting in the pass budget, plus one that may start just before the
        // budget runs out. A budget of 10,000,000 ns would allow 10/3 = 3, plus 1 = 4 answers in
        // one pass.
        const int fitInAPass = int(DeliveryPacer::PassBudgetNs / (3 * 1000 * 1000)) + 1;
        QVERIFY2(mostInOnePass <= fitInAPass,
            qPrintable(QStringLiteral("%1 answers in one pass").arg(mostInOnePass)));
    }

    void keptConnectionsEndWithTheLoading_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("loading cancelled") << true;
        QTest::newRow("node changed") << false;
    }

    void keptConnectionsEndWithTheLoading()
    {
        QFETCH(bool, cancel);
        node->route(u"/dag/stat"_s, sizeAnswer(7));
        QSignalSpy sizes(client, &IpfsClient::dagStatReceived);
        client->fetchObjectStat(u"bafya"_s);
        client->fetchObjectStat(u"bafyb"_s);
        QTRY_COMPARE(sizes.count(), 2);
        // Two lookups sent at once leave two kept connections open at the node.
        QCOMPARE(node->openConnectionCount(), 2);

        if (cancel)
            client->cancelActiveLoading();
        else
            client->setEndpoint(u"::1"_s, node->port());
        QTRY_COMPARE(node->openConnectionCount(), 0);
        QCOMPARE(pool()->idleCount(), 0);
    }

    // No more connections wait than the pool holds, and each only for lookups to its own node.
    void poolKeepsWhatItHoldsForItsNode()
    {
        // A pool with room for two idle connections; the three sockets connect to the node
        // directly, outside any client.
        NodeConnectionPool kept(2);
        QList<QTcpSocket*> sockets;
        for (int index = 0; index < 3; ++index) {
            auto* socket = new QTcpSocket;
            socket->connectToHost(node->host(), node->port());
            QVERIFY(socket->waitForConnected(5000));
            sockets.append(socket);
        }
        QTRY_COMPARE(node->openConnectionCount(), 3);
        // Putting back a third socket beyond the capacity closes it, so the node's open count
        // drops from 3 to 2.
        for (QTcpSocket* socket : std::as_const(sockets))
            kept.putBack(socket);
        QCOMPARE(kept.idleCount(), 2);
        QTRY_COMPARE(node->openConnectionCount(), 2);

        // take matches host and port; a different port finds nothing even though two connections
        // are idle.
        QVERIFY(!kept.take(node->host(), quint16(node->port() + 1)));
        // The socket taken out is connected and has no parent, so the caller owns it; unique_ptr
        // deletes it at the end.
        std::unique_ptr<QTcpSocket> taken(kept.take(node->host(), node->port()));
        QVERIFY(taken);
        QCOMPARE(taken->state(), QAbstractSocket::ConnectedState);
        QVERIFY(!taken->parent());
        QCOMPARE(kept.idleCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLookupConnections)
#include "tst_lookupconnections.moc"
