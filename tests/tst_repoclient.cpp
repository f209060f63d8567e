/*
 * Drives IpfsClient against a local FakeKuboNode for repository statistics and garbage collection,
 * checking which outcome signals arrive, their order, and what the node received. Each slot starts
 * the node, routes a path to a canned, streamed, held or error answer, points the client at the
 * node's host and port, and calls watch before sending, so that every signal lands in events.
 * Failures are expected as errorOccurred followed by the specific failure signal with the same
 * text. The GC slots cover streams cut inside entries, bounds on kept entries, long silences, and
 * answers that are not entry streams.
 */
#include <QtTest>

#include "fakekubonode.h"
#include "ipfsclient.h"
#include "repoparsers.h"

using namespace Qt::StringLiterals;

// Repository statistics and garbage collection against the fake node.
class TestRepoClient : public QObject
{
    Q_OBJECT

    // Every outcome signal in arrival order, so that "errorOccurred first" is checked too.
    void watch(IpfsClient& client)
    {
        // Cleared so that the sizes QTRY_COMPARE waits for count only this client's signals.
        events.clear();
        connect(&client, &IpfsClient::errorOccurred, this,
            [this](const QString& m) { events << u"error: "_s + m; });
        connect(&client, &IpfsClient::repoStatReceived, this, [this](const QJsonObject& stat) {
            // A QJsonObject keeps its keys sorted, so the compact text lists Extra before RepoSize
            // whatever order the node sent.
            events << u"stat: "_s + QString::fromUtf8(QJsonDocument(stat).toJson(QJsonDocument::Compact));
        });
        connect(&client, &IpfsClient::repoStatFailed, this,
            [this](const QString& m) { events << u"statFailed: "_s + m; });
        connect(&client, &IpfsClient::repoGcCompleted, this,
            [this](const QStringList& cids, const QStringList& errors) {
                // Both lists are joined by commas around " | ", so a collection that removed
                // nothing reads "gc:  | ".
                events << u"gc: "_s + cids.join(u',') + u" | "_s + errors.join(u',');
            });
        connect(&client, &IpfsClient::repoGcFailed, this,
            [this](const QString& m) { events << u"gcFailed: "_s + m; });
    }

    // Appended to by every watched signal, so its size is the number of outcomes so far.
    QStringList events;

private slots:
    // Test mode points QStandardPaths at test locations, so nothing the run writes through it
    // reaches the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void repoStatSendsNoQueryAndPassesTheObjectOn()
    {
        FakeKuboNode node;
        QVERIFY(node.start());
        node.route(
            u"/repo/stat"_s, FakeKuboNode::json(R"({"RepoSize":1536,"StorageMax":"10GB","Extra":[1]})"));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        watch(client);

        client.fetchRepoStat();
        QTRY_COMPARE(events.size(), 1);
        // The object is passed on whole, including the Extra member the client does not use.
        QCOMPARE(events.first(), uR"(stat: {"Extra":[1],"RepoSize":1536,"StorageMax":"10GB"})"_s);
        const auto request = node.requests(u"/repo/stat"_s).first();
        QCOMPARE(request.method, QByteArray("POST"));
        // The stat request is a POST with no query items.
        QVERIFY(request.query.isEmpty());
    }

    void repoStatFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        const QByteArray errorBody = R"({"Message":"repo locked","Code":0,"Type":"error"})";
        // On an HTTP error, the node's Message text follows the fixed prefix.
        QTest::newRow("http error gives the node's message")
            << 500 << errorBody << u"Failed to get repo stat: repo locked"_s;
        // A 200 answer that is not a JSON object fails with a fixed reason.
        QTest::newRow("array body") << 200 << QByteArray("[]")
                                    << u"Failed to get repo stat: invalid JSON response"_s;
        QTest::newRow("not json") << 200 << QByteArray("oops")
                                  << u"Failed to get repo stat: invalid JSON response"_s;
        // A node never answers 200 with an error: it says why in the error answer's "Message".
        QTest::newRow("the node's message, trimmed")
            << 500 << QByteArray(R"({"Message":" busy ","Code":0,"Type":"error"})")
            << u"Failed to get repo stat: busy"_s;
    }

    void repoStatFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        FakeKuboNode node;
        QVERIFY(node.start());
        node.route(u"/repo/stat"_s, FakeKuboNode::json(body, status));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        watch(client);

        client.fetchRepoStat();
        // Comparing the whole list after two events also proves the order and that no stat signal
        // came.
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events, (QStringList { u"error: "_s + message, u"statFailed: "_s + message }));
    }

    void gcReadsTheStreamInLineOrder()
    {
        FakeKuboNode node;
        QVERIFY(node.start());
        // Pieces cut across lines, as a streaming node delivers them.
        node.route(u"/repo/gc"_s,
            FakeKuboNode::streamed({ R"({"Key":{"/":"bafyA"}})"
                                     "\n"
                                     R"({"Err)",
                                       R"(or":"could not remove bafyX"})"
                                       "\n",
                                       R"({"Key":{"/":"bafyB"}})"
                                       "\n" },
                20));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        watch(client);

        client.runRepoGc();
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.first(), u"gc: bafyA,bafyB | could not remove bafyX"_s);
        const auto request = node.requests(u"/repo/gc"_s).first();
        // The only query item sent is stream-errors=true, and the removal error in the expected
        // report arrives as a line of the stream.
        QCOMPARE(request.query, (QList<QPair<QString, QString>> { { u"stream-errors"_s, u"true"_s } }));
    }

    // A collection of any length: every entry is counted and only the first are kept, wherever the
    // pieces of the stream are cut.
    void gcKeepsTheFirstEntriesAndCountsAll()
    {
        QByteArray body;
        // Errors come first and then keys, kKeptErrors + 2 and kKeptCids + 5 of them, so both
        // lists overflow.
        for (qsizetype i = 0; i < RepoGcReader::kKeptErrors + 2; ++i)
            body += "{\"Error\":\"cannot remove bafyX" + QByteArray::number(i) + "\"}\n";
        for (qsizetype i = 0; i < RepoGcReader::kKeptCids + 5; ++i)
            body += "{\"Key\":{\"/\":\"bafy" + QByteArray::number(i) + "\"}}\n";
        FakeKuboNode node;
        QVERIFY(node.start());
        // Cutting three bytes past the middle gives a split that need not fall on a line feed.
        const qsizetype half = body.size() / 2 + 3;
        node.route(u"/repo/gc"_s, FakeKuboNode::streamed({ body.first(half), body.sliced(half) }));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy completed(&client, &IpfsClient::repoGcCompleted);

        client.runRepoGc();
        QVERIFY(completed.wait(30000));
        const QStringList cids = completed.first().at(0).toStringList();
        QCOMPARE(cids.size(), RepoGcReader::kKeptCids);
        QCOMPARE(cids.first(), u"bafy0"_s);
        QCOMPARE(cids.last(), u"bafy%1"_s.arg(RepoGcReader::kKeptCids - 1));
        const QStringList errors = completed.first().at(1).toStringList();
        QCOMPARE(errors.size(), RepoGcReader::kKeptErrors);
        QCOMPARE(errors.last(), u"cannot remove bafyX%1"_s.arg(RepoGcReader::kKeptErrors - 1));
        // The totals travel as the signal's third and fourth arguments, beyond the two kept lists.
        QCOMPARE(completed.first().at(2).toLongLong(), RepoGcReader::kKeptCids + 5);
        QCOMPARE(completed.first().at(3).toLongLong(), RepoGcReader::kKeptErrors + 2);
    }

    void gcMayStaySilentLongerThanTheTransferLimit()
    {
        FakeKuboNode node;
        QVERIFY(node.start());
        node.route(u"/repo/gc"_s, FakeKuboNode::held());
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        // A 100 ms transfer limit lets the wait below exceed it four times over.
        client.setTransferTimeout(100);
        watch(client);

        // Marking a large repository takes long before the first line.
        client.runRepoGc();
        // Waiting until the node holds the request makes the silence start at the node, not on the
        // way there.
        QTRY_COMPARE(node.heldCount(u"/repo/gc"_s), 1);
        QTest::qWait(400);
        // No outcome during the silence shows that the GC request is not ended by the transfer
        // limit.
        QVERIFY(events.isEmpty());
        // A single object without a line feed still reads as one collected key.
        node.releaseHeld(u"/repo/gc"_s, FakeKuboNode::json(R"({"Key":{"/":"bafyA"}})"));
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.first(), u"gc: bafyA | "_s);
    }

    void gcWithNothingCollectedIsASuccess()
    {
        FakeKuboNode node;
        QVERIFY(node.start());
        // One empty piece is an empty body, which is reported as success with empty lists.
        node.route(u"/repo/gc"_s, FakeKuboNode::streamed({ QByteArray() }));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        watch(client);

        client.runRepoGc();
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(events.first(), u"gc:  | "_s);
    }

    // A report made of an answer that is no stream of entries would claim that nothing, or too
    // little, was removed: it is a failure.
    void gcAnswerThatIsNoStreamFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        // An object with neither Key nor Error yields no entry.
        QTest::newRow("an object of something else") << QByteArray(R"({"Message":"gc done","Code":0})");
        QTest::newRow("a page") << QByteArray("<html><body>502 Bad Gateway</body></html>\n");
        QTest::newRow("garbage") << QByteArray("not json at all");
        // bafyA is read first, yet the cut last line rejects the whole report.
        QTest::newRow("last line cut off")
            << QByteArray("{\"Key\":{\"/\":\"bafyA\"}}\n{\"Key\":{\"/\":\"baf");
    }

    void gcAnswerThatIsNoStreamFails()
    {
        QFETCH(QByteArray, body);
        FakeKuboNode node;
        QVERIFY(node.start());
        node.route(u"/repo/gc"_s, FakeKuboNode::streamed({ body }));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        watch(client);

        client.runRepoGc();
        QTRY_COMPARE(events.size(), 2);
        const QString message
            = u"The node's answer to the repo GC is malformed: what it removed is not known"_s;
        QCOMPARE(events, (QStringList { u"error: "_s + message, u"gcFailed: "_s + message }));
    }

    void gcHttpFailureGivesTheNodesMessage()
    {
        FakeKuboNode node;
        QVERIFY(node.start());
        // The node answers with its error form, which carries the given message.
        node.route(u"/repo/gc"_s, FakeKuboNode::kuboError(u"gc already running"_s));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        watch(client);

        client.runRepoGc();
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.at(0), u"error: Failed to run repo GC: gc already running"_s);
        // mid(7) strips "error: ", so gcFailed must carry the same text as errorOccurred.
        QCOMPARE(events.at(1), u"gcFailed: "_s + events.at(0).mid(7));
    }
};

QTEST_GUILESS_MAIN(TestRepoClient)
#include "tst_repoclient.moc"
