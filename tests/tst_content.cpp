/*
 * Tests the ls-response parser and the IpfsClient listing and content-streaming calls against a
 * FakeKuboNode that is started afresh for each test function. parseLsResponse is checked alone
 * from a data table. The other functions route a canned response on the node, make one call
 * through the client, and then wait on its signals with the QTRY macros. They check both what the
 * client emitted and what the node recorded of each request. A ContentStream reports only through
 * signals, so each stream test attaches a StreamRun with record() before any QTRY macro runs the
 * event loop.
 */
#include <QtTest>

#include "appsettings.h"
#include "contentstream.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "lsparser.h"

using namespace Qt::StringLiterals;

namespace {

// One listing entry as "name|parent|hash|size|type", so that tables compare whole lists.
QStringList describe(const QList<LsEntry>& entries)
{
    // Order is kept, so comparing two lists checks the count and the order as well as each field;
    // size and type are printed as numbers, so a missing size shows as -1.
    QStringList lines;
    for (const LsEntry& entry : entries)
        lines
            << u"%1|%2|%3|%4|%5"_s.arg(entry.name, entry.parent, entry.hash).arg(entry.size).arg(entry.type);
    return lines;
}

// What a stream hands on, joined, and how it ended.
struct StreamRun {
    // Every piece in arrival order, so it can be compared byte for byte with the routed content.
    QByteArray data;
    // Counts dataReceived emissions; the pause test relies on it being exactly 1 while paused.
    int pieces = 0;
    // A finished stream raises completed or failed, so tests wait on completed plus the failure
    // count reaching 1 and then check which one it was.
    int completed = 0;
    QStringList failures;
};

// Each connection uses the stream as its context object, so the lambdas are dropped when the
// stream is deleted. The StreamRun must outlive the stream, which holds here because each test
// deletes the stream before its local run goes out of scope.
void record(ContentStream* stream, StreamRun* run)
{
    QObject::connect(stream, &ContentStream::dataReceived, stream, [run](const QByteArray& piece) {
        run->data += piece;
        ++run->pieces;
    });
    QObject::connect(stream, &ContentStream::completed, stream, [run] { ++run->completed; });
    QObject::connect(stream, &ContentStream::failed, stream, [run](const QString& m) { run->failures << m; });
}

// Byte i is (i*131)%251; for example, i=2 gives 262%251 = 11. Values run from 0 to 250 and repeat
// every 251 bytes, so a dropped, repeated or shifted piece changes the bytes at its position.
// Qt::Uninitialized is fine because the loop writes every byte.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131) % 251);
    return bytes;
}

} // namespace

// Directory listings and file content.
class TestContent : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    // Created in init and deleted in cleanup, so no request, route or connection carries over from
    // one test function to the next.
    IpfsClient* client = nullptr;

private slots:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test-only locations, and the settings are then
        // cleared so that values from an earlier run do not reach these tests.
        QStandardPaths::setTestModeEnabled(true);
        appSettings().clear();
    }

    void init()
    {
        node = new FakeKuboNode;
        // If the node cannot start listening, the test function fails here; cleanup still runs and
        // deletes the node.
        QVERIFY(node->start());
        client = new IpfsClient;
        // Every RPC the client makes in this test function goes to the node's host and port.
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        // Deleted in the reverse order of creation, so the client goes before the node it talks
        // to.
        delete client;
        delete node;
    }

    void parseLsResponse_data()
    {
        // Expected entries are given as describe() lines, and an empty error means the parse
        // succeeded.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("error");

        // Links under Objects take their object's Name as the parent. The second object has no
        // Hash, and its size of 5000000000 needs more than 32 bits, yet it comes through intact.
        QTest::newRow("objects, each link under its own object")
            << QByteArray(
                   "{\"Objects\":[{\"Name\":\"one\",\"Hash\":\"bafyone\",\"Links\":["
                   "{\"Name\":\"a.txt\",\"Hash\":\"bafya\",\"Size\":12,\"Type\":2},"
                   "{\"Name\":\"sub\",\"Hash\":\"bafysub\",\"Size\":0,\"Type\":1}]},"
                   "{\"Name\":\"two\",\"Links\":[{\"Name\":\"b\",\"Hash\":\"bafyb\",\"Size\":5000000000,"
                   "\"Type\":2,\"Target\":\"\"}]}]}")
            << QStringList { u"a.txt|one|bafya|12|2"_s, u"sub|one|bafysub|0|1"_s,
                   u"b|two|bafyb|5000000000|2"_s }
            << QString();
        QTest::newRow("entries, no parent")
            << QByteArray("{\"Entries\":[{\"Name\":\"x\",\"Hash\":\"bafyx\",\"Size\":1,\"Type\":2}]}")
            << QStringList { u"x||bafyx|1|2"_s } << QString();
        // When both keys are present, only the Objects links are listed. Missing fields give empty
        // strings, a size of -1 and a type of 0.
        QTest::newRow("objects win over entries")
            << QByteArray("{\"Entries\":[{\"Name\":\"e\"}],\"Objects\":[{\"Links\":[{\"Name\":\"o\"}]}]}")
            << QStringList { u"o|||-1|0"_s } << QString();
        // Names are not trimmed, and a size given as the text "42" counts. A type of 1.5 or "1"
        // becomes 0, and a size of true becomes -1.
        QTest::newRow("loose values")
            << QByteArray("{\"Objects\":[{\"Links\":[{\"Name\":\" spaced \",\"Size\":\"42\",\"Type\":1.5},"
                          "{\"Type\":\"1\",\"Size\":true}]}]}")
            << QStringList { u" spaced |||42|0"_s, u"|||-1|0"_s } << QString();
        // A size the listing does not give as a count of bytes is none (-1); one beyond a qint64,
        // as a node's uint64 sizes may be, is held at the largest.
        QTest::newRow("sizes") << QByteArray(
            "{\"Entries\":[{\"Name\":\"zero\",\"Size\":0},{\"Name\":\"none\"},"
            "{\"Name\":\"null\",\"Size\":null},{\"Name\":\"word\",\"Size\":\"five\"},"
            "{\"Name\":\"fraction\",\"Size\":\"1.5\"},{\"Name\":\"negative\",\"Size\":-5},"
            "{\"Name\":\"largest\",\"Size\":9223372036854775807},"
            "{\"Name\":\"just below\",\"Size\":9223372036854775806},"
            "{\"Name\":\"2^63\",\"Size\":9223372036854775808},"
            "{\"Name\":\"uint64\",\"Size\":18446744073709551615},"
            "{\"Name\":\"uint64 text\",\"Size\":\"18446744073709551615\"},"
            "{\"Name\":\"huge\",\"Size\":1e300}]}")
                               << QStringList { u"zero|||0|0"_s, u"none|||-1|0"_s, u"null|||-1|0"_s,
                                      u"word|||-1|0"_s, u"fraction|||-1|0"_s, u"negative|||-1|0"_s,
                                      u"largest|||9223372036854775807|0"_s,
                                      u"just below|||9223372036854775806|0"_s,
                                      u"2^63|||9223372036854775807|0"_s, u"uint64|||9223372036854775807|0"_s,
                                      u"uint64 text|||9223372036854775807|0"_s,
                                      u"huge|||9223372036854775807|0"_s }
                               << QString();
        // Non-object items in Objects or Links are skipped without an error. The object "e" has no
        // Links, so it adds nothing, and "k" takes "d" as its parent.
        QTest::newRow("non-objects skipped") << QByteArray(
            "{\"Objects\":[7,{\"Name\":\"d\",\"Links\":[\"x\",{\"Name\":\"k\"},null]},{\"Name\":\"e\"}]}")
                                             << QStringList { u"k|d||-1|0"_s } << QString();
        QTest::newRow("empty objects") << QByteArray("{\"Objects\":[]}") << QStringList() << QString();
        // Objects that is not an array gives an empty list and no error, unlike a body that has
        // neither key.
        QTest::newRow("objects not an array") << QByteArray("{\"Objects\":{}}") << QStringList() << QString();
        QTest::newRow("empty entries") << QByteArray("{\"Entries\":[]}") << QStringList() << QString();
        QTest::newRow("neither form")
            << QByteArray("{}") << QStringList() << u"Unexpected ls response format"_s;
        // A top-level array gets the same message as unparseable text, so callers cannot tell the
        // two apart.
        QTest::newRow("array") << QByteArray("[]") << QStringList() << u"Invalid JSON from ls"_s;
        QTest::newRow("not JSON") << QByteArray("{\"Objects\":[") << QStringList()
                                  << u"Invalid JSON from ls"_s;
        QTest::newRow("empty body") << QByteArray() << QStringList() << u"Invalid JSON from ls"_s;
    }

    void parseLsResponse()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, entries);
        QFETCH(QString, error);
        // The error is seeded with text so the test proves the parser overwrites it, setting it to
        // empty on success.
        QString parseError = u"stale"_s;
        QCOMPARE(describe(::parseLsResponse(body, &parseError)), entries);
        QCOMPARE(parseError, error);
        // A null error pointer is accepted and gives the same entries.
        QCOMPARE(describe(::parseLsResponse(body, nullptr)), entries);
    }

    // With an empty CID, fetchLs issues no request and streamCat returns null instead of a stream.
    void emptyCidSendsNothing()
    {
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);
        client->fetchLs(QString());
        QCOMPARE(client->streamCat(QString(), this), nullptr);
        QCOMPARE(issued.count(), 0);
    }

    void listsEveryRequest()
    {
        // The route's object has a Hash but no Name, so the listed entry has an empty parent:
        // "f||bafyf|3|2".
        node->route(u"/ls"_s,
            FakeKuboNode::json("{\"Objects\":[{\"Hash\":\"bafydir\",\"Links\":[{\"Name\":\"f\",\"Hash\":"
                               "\"bafyf\",\"Size\":3,\"Type\":2}]}]}"));
        QSignalSpy listings(client, &IpfsClient::lsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);

        // Listings are not de-duplicated: each call is answered.
        client->fetchLs(u" bafydir"_s);
        client->fetchLs(u" bafydir"_s);
        // Two identical calls get two answers; the leading blank in the CID is echoed unchanged in
        // each one.
        QTRY_COMPARE(listings.count(), 2);
        for (const QList<QVariant>& listing : std::as_const(listings)) {
            QCOMPARE(listing.at(0).toString(), u" bafydir"_s);
            QCOMPARE(describe(listing.at(1).value<QList<LsEntry>>()), QStringList { u"f||bafyf|3|2"_s });
        }
        QCOMPARE(errors.count(), 0);
        // Query items are compared as an ordered list. The CID is sent untrimmed, followed by the
        // cid-base and upgrade-cidv0-in-output options.
        QCOMPARE(node->requests(u"/ls"_s).at(0).query,
            (QList<QPair<QString, QString>> { { u"arg"_s, u" bafydir"_s }, { u"cid-base"_s, u"base32"_s },
                { u"upgrade-cidv0-in-output"_s, u"true"_s } }));
    }

    void listingFailureStillAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason"); // empty: the network's own error text
        // On an HTTP error, the message is the prefix followed by the network's own text; the test
        // only checks that this text is not empty.
        QTest::newRow("node error") << 500 << QByteArray("{\"Message\":\"no link named\",\"Code\":0}")
                                    << QString();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << u"Invalid JSON from ls"_s;
        QTest::newRow("unknown form")
            << 200 << QByteArray("{\"Links\":[]}") << u"Unexpected ls response format"_s;
    }

    // Every failed listing emits errorOccurred first and then lsReceived with no entries, so a
    // listener of lsReceived is answered even on failure.
    void listingFailureStillAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        node->route(u"/ls"_s, FakeKuboNode::json(body, status));
        QStringList events;
        connect(client, &IpfsClient::errorOccurred, this,
            [&events](const QString& message) { events << message; });
        connect(client, &IpfsClient::lsReceived, this,
            [&events](const QString& cid, const QList<LsEntry>& entries) {
                events << u"listed %1 %2"_s.arg(cid).arg(entries.size());
            });

        client->fetchLs(u"bafydir"_s);
        // The order of the two events is checked as well as their count.
        QTRY_COMPARE(events.size(), 2);
        const QString prefix = u"List failed for bafydir: "_s;
        if (reason.isEmpty()) {
            QVERIFY2(events.at(0).startsWith(prefix) && events.at(0).size() > prefix.size(),
                qPrintable(events.at(0)));
        } else {
            QCOMPARE(events.at(0), prefix + reason);
        }
        QCOMPARE(events.at(1), u"listed bafydir 0"_s);
    }

    void streamDeliversExactBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        // Larger than any single read, so the content arrives in several dataReceived pieces.
        const QByteArray binary = pattern(3 * 1024 * 1024 + 17);
        QTest::newRow("binary, several MiB") << QList<QByteArray> { binary };
        // Split at 5 and at 70005. With more than one piece, each chunk is routed with a delay of
        // 20 instead of 0.
        QTest::newRow("in many chunks, some far apart")
            << QList<QByteArray> { binary.left(5), binary.mid(5, 70000), binary.mid(70005) };
        QTest::newRow("empty file") << QList<QByteArray> { QByteArray() };
        // A successful body that looks like a node error object is still handed on as content.
        QTest::newRow("JSON-looking text") << QList<QByteArray> { "{\"Message\":\"not an error\"}\n" };
    }

    void streamDeliversExactBytes()
    {
        QFETCH(QList<QByteArray>, pieces);
        FakeKuboNode::Response response;
        response.headers = { { "Content-Type", "text/plain" } };
        for (const QByteArray& piece : pieces)
            response.chunks.append({ piece, pieces.size() > 1 ? 20 : 0 });
        node->route(u"/cat"_s, response);
        // Joined with no separator, this is exactly the bytes the node sends.
        const QByteArray content = pieces.join();

        StreamRun run;
        ContentStream* stream = client->streamCat(u"bafyfile"_s, this);
        QVERIFY(stream);
        QCOMPARE(stream->cid(), u"bafyfile"_s);
        record(stream, &run);
        // Waits for either ending and then asserts that it was completion and not failure.
        QTRY_COMPARE(run.completed + run.failures.size(), 1);
        QCOMPARE(run.failures, QStringList());
        QCOMPARE(run.data.size(), content.size());
        QVERIFY(run.data == content);
        QCOMPARE(stream->receivedBytes(), content.size());
        // The announced size equals the number of bytes received.
        QCOMPARE(stream->announcedSize(), content.size());
        QCOMPARE(node->requests(u"/cat"_s).at(0).query,
            (QList<QPair<QString, QString>> { { u"arg"_s, u"bafyfile"_s } }));
        // Deleted here so that no stream from one row is left running into the next.
        delete stream;
    }

    void streamFailureOnlyFailsTheStream()
    {
        // A node error on cat fails only the stream, with the node's message. The client's
        // errorOccurred stays silent.
        node->route(u"/cat"_s, FakeKuboNode::kuboError(u"this dag node is a directory"_s));
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        StreamRun run;
        ContentStream* stream = client->streamCat(u"bafydir"_s, this);
        record(stream, &run);
        QTRY_COMPARE(run.failures.size(), 1);
        QCOMPARE(run.failures.first(), u"this dag node is a directory"_s);
        // The node's error body is its message, never content.
        QCOMPARE(run.pieces, 0);
        QCOMPARE(run.completed, 0);
        QCOMPARE(errors.count(), 0);
        delete stream;
    }

    // A body that runs past its announced length, and never ends, fails as soon as it runs over.
    void streamLongerThanAnnouncedFailsAtOnce()
    {
        FakeKuboNode::Response endless = FakeKuboNode::text(QByteArray());
        // 6000 bytes arrive at once against an announced 5000, and the second chunk is held back
        // by 600000. The failure therefore has to come from the first chunk overrunning the
        // announced length, not from the end of the body.
        endless.chunks = { { QByteArray(6000, 'x'), 0 }, { "never", 600000 } };
        endless.header("X-Content-Length", "5000");
        node->route(u"/cat"_s, endless);
        StreamRun run;
        ContentStream* stream = client->streamCat(u"bafyendless"_s, this);
        record(stream, &run);
        QTRY_COMPARE(run.failures.size(), 1);
        QCOMPARE(run.failures.first(), u"The node sent more than the 5000 bytes it announced"_s);
        QCOMPARE(run.completed, 0);
        delete stream;
    }

    // Cancelling, or deleting the stream, stops the transfer at the node: its connection closes.
    void cancelStopsTheTransfer_data()
    {
        QTest::addColumn<bool>("byDeleting");
        QTest::newRow("cancel") << false;
        QTest::newRow("delete") << true;
    }

    void cancelStopsTheTransfer()
    {
        QFETCH(bool, byDeleting);
        FakeKuboNode::Response slow = FakeKuboNode::text(QByteArray());
        slow.chunks = { { "first", 0 }, { "later", 600000 } };
        node->route(u"/cat"_s, slow);
        StreamRun run;
        // A QPointer, because the delete row destroys the stream while the test still needs to
        // know whether it is gone.
        QPointer<ContentStream> stream = client->streamCat(u"bafyslow"_s, this);
        record(stream, &run);
        QTRY_COMPARE(run.data, QByteArray("first"));
        // The node's id for the connection that carried the cat request, used to see when that
        // connection closes.
        const int connection = node->requests(u"/cat"_s).at(0).connection;
        QVERIFY(node->isConnectionOpen(connection));
        if (byDeleting)
            delete stream.data();
        else
            stream->cancel();
        QTRY_VERIFY(!node->isConnectionOpen(connection));
        // Neither cancelling nor deleting emits completed or failed.
        QCOMPARE(run.completed + run.failures.size(), 0);
        // After the delete row the QPointer is null, so this only deletes the cancelled stream.
        delete stream.data();
    }

    // A paused stream hands nothing on, and its reply takes no more from the node than a small
    // buffer's worth, so the transfer cannot end while paused; resumed, it ends whole.
    void pausedStreamHoldsTheNodeBack()
    {
        // 24 MiB, far more than the small buffer a paused reply is allowed to hold.
        const QByteArray content = pattern(24 * 1024 * 1024);
        node->route(u"/cat"_s, FakeKuboNode::text(content));
        StreamRun run;
        ContentStream* stream = client->streamCat(u"bafylarge"_s, this);
        record(stream, &run);
        // Connected after record(), so record's slot runs first on the same emission and counts
        // the first piece before the stream is paused.
        connect(stream, &ContentStream::dataReceived, this, [stream] { stream->setPaused(true); });
        QTRY_VERIFY(run.pieces > 0);
        // Runs the event loop for 300 while expecting no completion.
        QVERIFY(!QSignalSpy(stream, &ContentStream::completed).wait(300));
        QCOMPARE(run.pieces, 1);
        QCOMPARE(run.completed, 0);

        // Removes only the pausing lambda, whose receiver is this; record's connections use the
        // stream as their context and stay connected.
        stream->disconnect(this);
        stream->setPaused(false);
        // A longer timeout than the QTRY default, to allow the rest of the 24 MiB to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(run.completed, 1, 20000);
        QVERIFY(run.data == content);
        delete stream;
    }
};

QTEST_MAIN(TestContent)
#include "tst_content.moc"
