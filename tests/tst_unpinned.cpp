/*
 * Checks how IpfsClient::fetchUnpinned finds local blocks that no pin covers: it sends a streamed
 * /pin/ls and a /refs/local and delivers one list through pinsReceived once both answers are in.
 * Held routes let each test release the two replies in either order, feed them in small delayed
 * pieces, break or refuse one, start a newer load or cancel. Repository builds a fixed store whose
 * uncovered blocks are known, and init recreates it, the node and the client for each test.
 * Progress is watched through streamEntriesLoaded, tagged by source, and failures through
 * errorOccurred; a failed, superseded or cancelled load must not deliver a list. The line helpers
 * parseRefsLocalLine and feedStreamLines are tested directly as well.
 */
#include <QtTest>

#include "appsettings.h"
#include "cidtext.h"
#include "fakekubonode.h"
#include "fakepinstore.h"
#include "ipfsclient.h"
#include "refsparser.h"
#include "streamlines.h"

using namespace Qt::StringLiterals;

namespace {

// A node with pins of both CID versions, an indirect dag-pb block and raw leaf under one of them,
// and two blocks no pin covers. The node lists every block as a raw CIDv1 and the pins, asked
// with "upgrade-cidv0-in-output", in their CIDv1 forms: no text is the same in both listings.
struct Repository {
    FakePinStore store;
    // The two loose blocks as raw CIDv1 texts; the version-0 loose node is rewritten with the raw
    // codec from its multihash to match.
    QSet<QString> unpinned; // as "/refs/local" names them
    Repository()
    {
        const QString leaf = store.addRaw(u"leaf"_s);
        const QString child = store.addNode(u"child"_s, 0, { leaf });
        // The recursive pin "photos" covers child and leaf as well, so the store holds six blocks
        // under four listed pin entries.
        store.pin(store.addNode(u"folder"_s, 0, { child }), u"recursive"_s, u"photos"_s);
        store.pin(store.addNode(u"direct"_s, 1), u"direct"_s);
        unpinned = { store.addRaw(u"loose leaf"_s), cidV1Text(kRawCodec, cidMultihash(store.addNode(u"loose node"_s, 0))) };
    }
};

// The answer cut into pieces of a few bytes, mid-line, each after a delay.
FakeKuboNode::Response inPieces(const FakeKuboNode::Response& whole, int size, int delayMs)
{
    // Joins every chunk of the answer, then cuts the body again at size bytes; for a 120-byte body
    // and size 50 the pieces are 50, 50 and 20 bytes.
    QByteArray body;
    for (const FakeKuboNode::Chunk& chunk : whole.chunks)
        body += chunk.data;
    // Copying the whole response keeps its other fields; only the chunks are replaced.
    FakeKuboNode::Response pieces = whole;
    pieces.chunks.clear();
    for (qsizetype at = 0; at < body.size(); at += size)
        pieces.chunks.append({ body.mid(at, size), delayMs });
    return pieces;
}

// A request with only a query, so the store's handlers can be called directly to build answers.
FakeKuboNode::Request request(const QList<QPair<QString, QString>>& query)
{
    FakeKuboNode::Request request;
    request.query = query;
    return request;
}

// A set, because the order of the unpinned list is not checked.
QSet<QString> cidsOf(const QList<PinEntry>& entries)
{
    QSet<QString> cids;
    for (const PinEntry& entry : entries)
        cids.insert(entry.cid);
    return cids;
}

} // namespace

Q_DECLARE_METATYPE(FakeKuboNode::Response)

// The unpinned computation: local blocks minus pinned CIDs, from two streams that finish in
// either order.
class TestUnpinned : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;

    // Reset in init, since some tests add pins to it.
    Repository repository;

    // What the node answers to the computation's two requests.
    FakeKuboNode::Response pinListing() const
    {
        // The answer the store gives for these parameters, which the tests release to a held
        // /pin/ls.
        return repository.store.pinLs(request({ { u"type"_s, u"all"_s }, { u"stream"_s, u"true"_s },
            { u"cid-base"_s, u"base32"_s }, { u"upgrade-cidv0-in-output"_s, u"true"_s } }));
    }
    FakeKuboNode::Response localBlocks(bool lastLineEnded = true) const
    {
        // 50-byte pieces 10 ms apart, so lines end in the middle of chunks.
        FakeKuboNode::Response pieces = inPieces(repository.store.refsLocal(request({})), 50, 10);
        if (!lastLineEnded)
            pieces.chunks.last().data.chop(1);
        return pieces;
    }

    // Every handler releases its reply, so no reply left means every answer has been handled.
    void waitUntilAllRepliesHandled() { QTRY_COMPARE(client->findChildren<QNetworkReply*>().size(), 0); }

    // The counts a single source reported, in emission order.
    static QList<int> countsFor(const QSignalSpy& progress, const QString& source)
    {
        QList<int> counts;
        for (const QList<QVariant>& emission : progress) {
            if (emission.at(0).toString() == source)
                counts << emission.at(1).toInt();
        }
        return counts;
    }

private slots:
    void initTestCase()
    {
        // Keeps appSettings away from the user's real settings before clearing them.
        QStandardPaths::setTestModeEnabled(true);
        appSettings().clear();
    }

    void init()
    {
        repository = Repository();
        // Node and client have no parent; cleanup deletes them.
        node = new FakeKuboNode;
        QVERIFY(node->start());
        client = new IpfsClient;
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        delete client;
        delete node;
    }

    // Inside a JSON object the Ref string is returned untrimmed; a bare line is trimmed and
    // accepted only with a case-sensitive "ba" or "Qm" start; anything else gives an empty string.
    void parseRefsLocalLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("cid");
        QTest::newRow("ref object") << QByteArray("{\"Ref\":\"bafya\",\"Err\":\"\"}") << u"bafya"_s;
        QTest::newRow("ref among others")
            << QByteArray("{\"Err\":\"\",\"Ref\":\"bafya\",\"Size\":3}") << u"bafya"_s;
        QTest::newRow("ref value untrimmed") << QByteArray(" {\"Ref\":\" bafya\"}\r") << u" bafya"_s;
        QTest::newRow("ref not starting like a cid") << QByteArray("{\"Ref\":\"zdj7\"}") << u"zdj7"_s;
        QTest::newRow("empty ref") << QByteArray("{\"Ref\":\"\"}") << QString();
        QTest::newRow("ref not text") << QByteArray("{\"Ref\":12}") << QString();
        QTest::newRow("object without ref") << QByteArray("{\"Cid\":\"bafya\"}") << QString();
        QTest::newRow("base32 text, blanks around") << QByteArray("\t bafyplain  ") << u"bafyplain"_s;
        QTest::newRow("version 0 text") << QByteArray("QmPlain") << u"QmPlain"_s;
        QTest::newRow("prefix is case-sensitive") << QByteArray("BAfy") << QString();
        QTest::newRow("other text") << QByteArray("zdj7Plain") << QString();
        QTest::newRow("broken object") << QByteArray("{\"Ref\":\"bafya\"") << QString();
        QTest::newRow("array") << QByteArray("[\"bafya\"]") << QString();
        QTest::newRow("blank") << QByteArray(" \r") << QString();
        QTest::newRow("UTF-8 text") << u"ba\u00e9"_s.toUtf8() << u"ba\u00e9"_s;
        // A byte-order mark reads as a blank wherever it stands, first in the line or after one.
        QTest::newRow("byte-order mark first") << QByteArray("\xef\xbb\xbf\nba") << u"ba"_s;
        QTest::newRow("byte-order mark after a blank") << QByteArray(" \xef\xbb\xbf\nba") << u"ba"_s;
        QTest::newRow("byte-order mark last") << QByteArray("bafya\xef\xbb\xbf") << u"bafya"_s;
    }

    void parseRefsLocalLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, cid);
        // The leading :: calls the free function rather than this slot of the same name.
        QCOMPARE(::parseRefsLocalLine(line), cid);
    }

    void streamLinesAtEveryChunkSize()
    {
        const QByteArray body = "a\nbb\n\nccc\r\nlast";
        // Every chunk size from 1 byte up to the whole body, so each line boundary falls inside
        // and at the edge of a chunk.
        for (int chunkSize = 1; chunkSize <= body.size(); ++chunkSize) {
            QByteArray tail;
            QList<QByteArray> lines;
            for (int at = 0; at < body.size(); at += chunkSize) {
                // The lines may share the chunk's bytes: keep deep copies.
                feedStreamLines(tail, body.mid(at, chunkSize),
                    [&lines](const QByteArray& line) { lines << QByteArray(line.constData(), line.size()); });
            }
            // The empty line and the carriage return are kept; the unended "last" is not emitted
            // as a line.
            QCOMPARE(lines, (QList<QByteArray> { "a", "bb", "", "ccc\r" }));
            // The unfinished line stays in the tail for the next call.
            QCOMPARE(tail, QByteArray("last"));
        }
    }

    void deliversOnceAfterBothHalves_data()
    {
        QTest::addColumn<bool>("pinsFirst");
        QTest::addColumn<bool>("lastLineEnded");
        QTest::newRow("pins first") << true << true;
        QTest::newRow("local blocks first") << false << true;
        // Kubo ends every line; the last one still counts when a node does not.
        QTest::newRow("last local block without a line feed") << false << false;
    }

    void deliversOnceAfterBothHalves()
    {
        QFETCH(bool, pinsFirst);
        QFETCH(bool, lastLineEnded);
        // Both halves are held so the test decides which answer arrives first.
        node->route(u"/pin/ls"_s, FakeKuboNode::held());
        node->route(u"/refs/local"_s, FakeKuboNode::held());
        QSignalSpy delivered(client, &IpfsClient::pinsReceived);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);

        client->fetchUnpinned();
        QTRY_COMPARE(node->heldCount(u"/pin/ls"_s), 1);
        QTRY_COMPARE(node->heldCount(u"/refs/local"_s), 1);
        // The client's exact /pin/ls query, names included.
        QCOMPARE(node->heldRequests(u"/pin/ls"_s).at(0).query,
            (QList<QPair<QString, QString>> { { u"type"_s, u"all"_s }, { u"names"_s, u"true"_s },
                { u"stream"_s, u"true"_s }, { u"cid-base"_s, u"base32"_s },
                { u"upgrade-cidv0-in-output"_s, u"true"_s } }));
        QVERIFY(node->heldRequests(u"/refs/local"_s).at(0).query.isEmpty());

        // The first half in: nothing is delivered yet.
        if (pinsFirst) {
            node->releaseHeld(u"/pin/ls"_s, pinListing());
            // Four pin entries: folder, child, leaf and direct.
            QTRY_VERIFY(countsFor(progress, u"pin/ls"_s).contains(4));
        } else {
            node->releaseHeld(u"/refs/local"_s, localBlocks(lastLineEnded));
            // Without the final line feed the last block is only counted at the end of the stream,
            // so 5 instead of 6.
            QTRY_VERIFY(countsFor(progress, u"refs/local"_s).contains(lastLineEnded ? 6 : 5));
        }
        // One half alone delivers nothing.
        QCOMPARE(delivered.count(), 0);

        node->releaseHeld(
            pinsFirst ? u"/refs/local"_s : u"/pin/ls"_s, pinsFirst ? localBlocks(lastLineEnded) : pinListing());
        QTRY_COMPARE(delivered.count(), 1);
        waitUntilAllRepliesHandled();
        // Still one list after every reply is gone: no late second delivery.
        QCOMPARE(delivered.count(), 1);
        QCOMPARE(errors.count(), 0);

        // Blocks and pins are told apart by multihash, whatever form each listing prints.
        const auto unpinned = delivered.at(0).at(0).value<QList<PinEntry>>();
        QCOMPARE(cidsOf(unpinned), repository.unpinned);
        for (const PinEntry& entry : unpinned) {
            // Unpinned entries carry only a CID.
            QVERIFY(entry.type.isEmpty() && entry.name.isEmpty());
        }

        const QList<int> localCounts = countsFor(progress, u"refs/local"_s);
        QCOMPARE(localCounts.last(), 6);
        QVERIFY(std::is_sorted(localCounts.cbegin(), localCounts.cend()));
        // The final count of 6 is reported once, after counts that never go down.
        QCOMPARE(localCounts.count(6), 1);
    }

    void allBlocksPinnedGivesEmptyList()
    {
        // One more pin covers each loose block: a recursive CIDv0 one and a direct raw one.
        repository.store.pin(FakePinStore::nodeCid(u"loose node"_s, 0));
        // A throwaway store yields the same raw CID without adding a block to the repository.
        repository.store.pin(FakePinStore().addRaw(u"loose leaf"_s), u"direct"_s);
        node->route(u"/pin/ls"_s, pinListing());
        node->route(u"/refs/local"_s, localBlocks());
        QSignalSpy delivered(client, &IpfsClient::pinsReceived);
        client->fetchUnpinned();
        QTRY_COMPARE(delivered.count(), 1);
        QVERIFY(delivered.at(0).at(0).value<QList<PinEntry>>().isEmpty());
    }

    void localBlocksFailureEmptiesTheList()
    {
        node->route(u"/pin/ls"_s, FakeKuboNode::held());
        node->route(u"/refs/local"_s, FakeKuboNode::kuboError(u"repo locked"_s));
        QStringList events;
        // Errors and lists go into one ordered log so their order can be checked.
        connect(client, &IpfsClient::errorOccurred, this,
            [&events](const QString& message) { events << message; });
        connect(client, &IpfsClient::pinsReceived, this,
            [&events](const QList<PinEntry>& pins) { events << u"pins %1"_s.arg(pins.size()); });
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);

        client->fetchUnpinned();
        QTRY_COMPARE(events.size(), 2);
        // The message names the failed source.
        QVERIFY2(events.at(0).startsWith("Network error (refs/local): "_L1), qPrintable(events.at(0)));
        // The failure is followed by an empty list.
        QCOMPARE(events.at(1), u"pins 0"_s);

        // The pin half still arrives in the same load, but no second list follows.
        QTRY_COMPARE(node->heldCount(u"/pin/ls"_s), 1);
        // The pin half is still sent and answered, and its progress reported.
        node->releaseHeld(u"/pin/ls"_s, pinListing());
        waitUntilAllRepliesHandled();
        QTRY_VERIFY(countsFor(progress, u"pin/ls"_s).contains(4));
        // No second list and no further error follow.
        QCOMPARE(events.size(), 2);
    }

    // A local blocks answer that is no listing would call every pin's block unpinned, or none: it
    // fails as a refused one does.
    void localBlocksThatAreNoListingFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("why");
        // One well-formed entry, used as the start of the cut-off body.
        const QByteArray block = "{\"Ref\":\"bafkreiaaaa\",\"Err\":\"\"}\n";
        QTest::newRow("an object") << QByteArray("{\"Keys\": {\"bafy") << u"it names no block"_s;
        QTest::newRow("html") << QByteArray("<html>busy</html>\n") << u"it names no block"_s;
        QTest::newRow("cut inside an entry") << block + "{\"Ref\":\"bafkreib" << u"it ends inside an entry"_s;
    }

    void localBlocksThatAreNoListingFail()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, why);
        node->route(u"/pin/ls"_s, pinListing());
        // The whole body in one chunk.
        node->route(u"/refs/local"_s, FakeKuboNode::streamed({ body }));
        QStringList events;
        connect(client, &IpfsClient::errorOccurred, this,
            [&events](const QString& message) { events << message; });
        connect(client, &IpfsClient::pinsReceived, this,
            [&events](const QList<PinEntry>& pins) { events << u"pins %1"_s.arg(pins.size()); });
        client->fetchUnpinned();
        QTRY_COMPARE(events.size(), 2);
        // The malformed answer is reported with its reason, then an empty list follows, as for a
        // refused request.
        QCOMPARE(events.at(0), u"The node's answer to the local blocks listing is malformed: "_s + why);
        QCOMPARE(events.at(1), u"pins 0"_s);
        waitUntilAllRepliesHandled();
        QCOMPARE(events.size(), 2);
    }

    // A pin half that fails, or that is no listing (every block would be called unpinned), ends the
    // computation: no list follows.
    void pinsFailureSilencesLocalBlocks_data()
    {
        QTest::addColumn<FakeKuboNode::Response>("pinListing");
        QTest::addColumn<QString>("error");
        QTest::newRow("node error") << FakeKuboNode::kuboError(u"pin listing failed"_s)
                                    << u"The node could not list pins: pin listing failed"_s;
        QTest::newRow("malformed")
            << FakeKuboNode::json("{\"Keys\": {\"bafy")
            << u"The node's answer to the pin listing is malformed: it holds no whole entry"_s;
    }

    void pinsFailureSilencesLocalBlocks()
    {
        QFETCH(FakeKuboNode::Response, pinListing);
        QFETCH(QString, error);
        node->route(u"/pin/ls"_s, pinListing);
        node->route(u"/refs/local"_s, FakeKuboNode::held());
        QSignalSpy delivered(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);

        client->fetchUnpinned();
        // The pin half's error comes once, with the text given in the data row.
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), error);

        QTRY_COMPARE(node->heldCount(u"/refs/local"_s), 1);
        node->releaseHeld(u"/refs/local"_s, localBlocks());
        waitUntilAllRepliesHandled();
        // The block stream still runs to its end.
        QCOMPARE(countsFor(progress, u"refs/local"_s).last(), 6);
        QCOMPARE(delivered.count(), 0);
        // No list and no second error follow the pin failure.
        QCOMPARE(errors.count(), 1);
    }

    void newerLoadSilencesTheOlder()
    {
        node->route(u"/pin/ls"_s, FakeKuboNode::held());
        node->route(u"/refs/local"_s, FakeKuboNode::held());
        QSignalSpy delivered(client, &IpfsClient::pinsReceived);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);

        client->fetchUnpinned();
        // The second load supersedes the first.
        client->fetchUnpinned();
        QTRY_COMPARE(node->heldCount(u"/refs/local"_s), 2);
        QTRY_COMPARE(node->heldCount(u"/pin/ls"_s), 2);
        node->releaseHeld(u"/refs/local"_s, localBlocks());
        node->releaseHeld(u"/pin/ls"_s, pinListing());
        // Only one list arrives, although both loads' requests were sent.
        QTRY_COMPARE(delivered.count(), 1);
        waitUntilAllRepliesHandled();

        QCOMPARE(delivered.count(), 1);
        // It holds the two loose blocks.
        QCOMPARE(delivered.at(0).at(0).value<QList<PinEntry>>().size(), 2);
        // Only one load reaches the final count of 6; the older one reports no end.
        QCOMPARE(countsFor(progress, u"refs/local"_s).count(6), 1);
    }

    void cancelSilencesBothHalves()
    {
        node->route(u"/pin/ls"_s, FakeKuboNode::held());
        FakeKuboNode::Response slowStream = repository.store.refsLocal(request({})); // a chunk a line
        slowStream.chunks[1].delayMs = 60000; // still streaming when the cancel comes, however busy the machine
        node->route(u"/refs/local"_s, slowStream);
        QSignalSpy delivered(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);

        client->fetchUnpinned();
        // Waits until the pin half is held and the block stream has reported progress, so both
        // halves are in flight.
        QTRY_COMPARE_WITH_TIMEOUT(node->heldCount(u"/pin/ls"_s), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 30000);
        const int progressBefore = int(progress.count());

        // Cancelling mid-stream yields no list, no error and no further progress.
        client->cancelActiveLoading();
        waitUntilAllRepliesHandled();
        QCOMPARE(delivered.count(), 0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(progress.count(), progressBefore);
    }
};

QTEST_MAIN(TestUnpinned)
#include "tst_unpinned.moc"
