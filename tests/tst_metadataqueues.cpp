/*
 * Tests the client's per-CID metadata lookups against a FakeKuboNode created fresh for each test
 * function: refs counts and lists, DAG sizes and kinds. It also tests the refs stream reader and
 * line parser that read refs answers. Lookups beyond the per-operation limit wait in an
 * IpfsClient::RequestQueue, which refuses a CID already waiting or in flight. The tests check that
 * a CID asked twice is sent once, that a cancel drops waiting and in-flight lookups without
 * answering them, and that an unreachable node is told once while every lookup fails. They also
 * cover how kinds, sizes and refs are read from answers, including fallbacks and malformed bodies.
 * Requests are counted through rpcRequestIssued, whose log line carries the request URL.
 */
#include <QtTest>

#include "appsettings.h"
#include "cidtext.h"
#include "fakekubonode.h"
#include "fakepinstore.h"
#include "ipfsclient.h"
#include "refsparser.h"
#include "samplecids.h"

#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

// The per-CID metadata requests: bounded queues, de-duplication, cancelling, and the answers.
class TestMetadataQueues : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;

    // Pads the index to three digits, so cidAt(7) is "bafyqueued007", and every CID in a test of
    // up to a few hundred lookups is distinct.
    static QString cidAt(int index) { return u"bafyqueued%1"_s.arg(index, 3, 10, QLatin1Char('0')); }

    // Any operation other than refs or dagstat is a kind lookup, whose first request is the file
    // status.
    static QString commandOf(const QString& operation)
    {
        if (operation == "refs"_L1)
            return u"/refs"_s;
        if (operation == "dagstat"_L1)
            return u"/dag/stat"_s;
        return u"/files/stat"_s;
    }

    // Success answers: one ref line, which counts as 1; a size of 7; or the type file, which makes
    // the kind File.
    static FakeKuboNode::Response successOf(const QString& operation)
    {
        if (operation == "refs"_L1)
            return FakeKuboNode::text("{\"Ref\":\"bafychild\",\"Err\":\"\"}\n");
        if (operation == "dagstat"_L1)
            return FakeKuboNode::json("{\"TotalSize\":7}");
        return FakeKuboNode::json("{\"Type\":\"file\"}");
    }

    void send(const QString& operation, const QString& cid)
    {
        if (operation == "refs"_L1)
            client->fetchRefs(cid);
        else if (operation == "dagstat"_L1)
            client->fetchObjectStat(cid);
        else
            client->fetchKind(cid);
    }

    // For kind lookups only kindReceived is watched; a failed kind goes to kindFailed and is not
    // counted here.
    std::unique_ptr<QSignalSpy> answersOf(const QString& operation)
    {
        if (operation == "refs"_L1)
            return std::make_unique<QSignalSpy>(client, &IpfsClient::refsReceived);
        if (operation == "dagstat"_L1)
            return std::make_unique<QSignalSpy>(client, &IpfsClient::dagStatReceived);
        return std::make_unique<QSignalSpy>(client, &IpfsClient::kindReceived);
    }

    // The "arg" of a logged request ("[time] POST url"), without the "/ipfs/" of a file status.
    static QString argOfLogLine(const QString& line)
    {
        const QUrl url(line.mid(line.indexOf(" POST "_L1) + 6));
        QString arg = QUrlQuery(url).queryItemValue(u"arg"_s, QUrl::FullyDecoded);
        if (arg.startsWith("/ipfs/"_L1))
            arg.remove(0, 6);
        return arg;
    }

    // Waits for the spy to reach a count; faster than polling when answers come one by one.
    static bool waitForCount(QSignalSpy& spy, int count)
    {
        while (spy.count() < count) {
            if (!spy.wait(10000))
                return false;
        }
        return true;
    }

    // The limit column is how many requests of that operation the client has in flight at once: 8
    // for refs, 24 for sizes and kinds.
    static void addOperationRows()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("limit");
        QTest::newRow("refs") << u"refs"_s << 8;
        QTest::newRow("dag stat") << u"dagstat"_s << 24;
        QTest::newRow("kind") << u"kind"_s << 24;
    }

private slots:
    void initTestCase()
    {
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
        delete client;
        delete node;
    }

    // pending holds the CIDs still to be sent, in order, and queued holds every CID waiting or in
    // flight. enqueue refuses whatever is in queued.
    void enqueueRefusesWhatIsQueued()
    {
        IpfsClient::RequestQueue queue;
        QVERIFY(queue.enqueue(u"a"_s));
        QVERIFY(queue.enqueue(u"b"_s));
        QVERIFY(!queue.enqueue(u"a"_s));
        QCOMPARE(queue.pending, (QStringList { u"a"_s, u"b"_s }));

        // Leaving pending alone does not free a CID; only its removal from queued does. It then
        // goes in again after "b".
        queue.pending.removeFirst(); // "a" in flight: still refused
        QVERIFY(!queue.enqueue(u"a"_s));
        queue.queued.remove(u"a"_s); // "a" finished: welcome again
        QVERIFY(queue.enqueue(u"a"_s));
        QCOMPARE(queue.pending, (QStringList { u"b"_s, u"a"_s }));
    }

    // An empty CID is dropped before any request is made, for all three lookups.
    void emptyCidSendsNothing()
    {
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);
        client->fetchRefs(QString());
        client->fetchObjectStat(QString());
        client->fetchKind(QString());
        QCOMPARE(issued.count(), 0);
    }

    void limitsRequestsInFlight_data() { addOperationRows(); }

    void limitsRequestsInFlight()
    {
        QFETCH(QString, operation);
        QFETCH(int, limit);
        const QString command = commandOf(operation);
        node->route(command, FakeKuboNode::held());
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);
        const auto answers = answersOf(operation);

        constexpr int total = 30;
        for (int i = 0; i < total; ++i)
            send(operation, cidAt(i));
        // The count is checked right after the sends with no waiting, so the first limit requests
        // go out within the calls themselves.
        QCOMPARE(issued.count(), limit);

        // Answer one request at a time: each answer sends exactly the next waiting CID.
        QSignalSpy arrived(node, &FakeKuboNode::requestReceived);
        while (answers->count() < total) {
            // An issued request may not yet have reached the node, so the loop waits for it to
            // arrive before releasing.
            while (node->heldCount(command) == 0)
                QVERIFY(arrived.wait(10000));
            const int answered = int(answers->count());
            // Releasing exactly one held request frees one slot. In flight must then be the
            // smaller of the limit and what is left: for refs, after 23 of 30 are answered, 7
            // remain and 7 are in flight.
            node->releaseHeld(command, successOf(operation), 1);
            QVERIFY(waitForCount(*answers, answered + 1));
            QCOMPARE(issued.count() - answers->count(), qMin(limit, total - int(answers->count())));
        }
        QCOMPARE(issued.count(), total);
        // The log order matches the send order, so waiting CIDs go out first in, first out.
        for (int i = 0; i < total; ++i)
            QCOMPARE(argOfLogLine(issued.at(i).at(0).toString()), cidAt(i));
    }

    void askingAgainWhileInFlightIsFree_data() { addOperationRows(); }

    void askingAgainWhileInFlightIsFree()
    {
        QFETCH(QString, operation);
        const QString command = commandOf(operation);
        node->route(command, FakeKuboNode::held());
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);
        const auto answers = answersOf(operation);

        send(operation, u"bafytwice"_s);
        // The second ask finds the CID in flight and sends nothing.
        send(operation, u"bafytwice"_s);
        QCOMPARE(issued.count(), 1);
        QTRY_COMPARE(node->heldCount(command), 1);
        node->releaseHeld(command, successOf(operation));
        QTRY_COMPARE(answers->count(), 1);

        // Once answered, the CID may be asked for again.
        node->route(command, successOf(operation));
        send(operation, u"bafytwice"_s);
        QCOMPARE(issued.count(), 2);
        QTRY_COMPARE(answers->count(), 2);
        QCOMPARE(node->requestCount(command), 2);
    }

    void cancelSilencesRequestsInFlight_data() { addOperationRows(); }

    void cancelSilencesRequestsInFlight()
    {
        QFETCH(QString, operation);
        QFETCH(int, limit);
        const QString command = commandOf(operation);
        node->route(command, FakeKuboNode::held());
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy unreachable(client, &IpfsClient::nodeUnreachable);
        const auto answers = answersOf(operation);

        // 100 CIDs beyond the limit are left waiting behind the full slots.
        for (int i = 0; i < limit + 100; ++i)
            send(operation, cidAt(i));
        QCOMPARE(issued.count(), limit);
        QTRY_VERIFY(node->heldCount(command) > 0);

        // Checked at once after the cancel: it emits no answer, error or unreachable signal for
        // the dropped lookups.
        client->cancelActiveLoading();
        QCOMPARE(answers->count(), 0);
        QCOMPARE(errors.count(), 0);
        // A cancel of our own is no silence of the node's.
        QCOMPARE(unreachable.count(), 0);

        // The waiting CIDs are gone and the slots are free: a new CID goes out at once, and
        // one that was in flight may be asked for again.
        node->route(command, successOf(operation));
        send(operation, u"bafyafter"_s);
        send(operation, cidAt(0));
        // Exactly two more requests: had any of the 100 waiting CIDs survived the cancel, freed
        // slots would have sent it too. cidAt(0) was in flight, yet it is accepted again.
        QCOMPARE(issued.count(), limit + 2);
        QTRY_COMPARE(answers->count(), 2);
        const QSet<QString> answered { answers->at(0).at(0).toString(), answers->at(1).at(0).toString() };
        QCOMPARE(answered, (QSet<QString> { u"bafyafter"_s, cidAt(0) }));
        QCOMPARE(errors.count(), 0);
        // Checked again after the answers, so no dropped CID went out late.
        QCOMPARE(issued.count(), limit + 2);
    }

    void cancelSilencesKindFallback()
    {
        // The file status fails with this error, so the kind lookup falls back to a listing, which
        // is held.
        node->route(u"/files/stat"_s, FakeKuboNode::kuboError(u"not unixfs node (proto or raw)"_s));
        node->route(u"/ls"_s, FakeKuboNode::held());
        QSignalSpy kinds(client, &IpfsClient::kindReceived);
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);

        client->fetchKind(u"bafyraw"_s);
        QTRY_COMPARE(node->heldCount(u"/ls"_s), 1);
        client->cancelActiveLoading();

        node->route(u"/ls"_s, FakeKuboNode::json("{\"Objects\":[{\"Hash\":\"x\",\"Links\":[]}]}"));
        client->fetchKind(u"bafyraw"_s);
        // Counted right after the second ask, before any answer: the first lookup's stat and
        // listing, plus the new stat, which went out at once.
        QCOMPARE(issued.count(), 3);
        // One kind only, from the second lookup's empty listing; the cancelled fallback gave none.
        QTRY_COMPARE(kinds.count(), 1);
        QCOMPARE(kinds.at(0).at(1).toString(), u"Other"_s);
    }

    // The reason is the text expected after the node's address in the message; "Connection " is a
    // prefix only, since the text that follows depends on the connection error.
    void anUnreachableNodeIsToldOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("stops listening") << u"stops"_s << u"Connection "_s;
        QTest::newRow("closes before answering") << u"hangs up"_s << u"Connection closed"_s;
        QTest::newRow("silent past the limit") << u"silent"_s << u"The node sent nothing for 0.3 s"_s;
    }

    // A node that cannot be reached fails every lookup alike: the first failure is told once,
    // every lookup still waiting or in flight is answered as failed, and nothing more is sent.
    void anUnreachableNodeIsToldOnce()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // The node stops only after the held requests reach it. The hang-up and silent faults need
        // a route that never answers normally.
        const FakeKuboNode::Response unanswered = fault == "hangs up"_L1 ? FakeKuboNode::hungUp()
            : fault == "silent"_L1                                       ? FakeKuboNode::never()
                                                                         : FakeKuboNode::held();
        for (const QString& operation : { u"refs"_s, u"dagstat"_s, u"kind"_s })
            node->route(commandOf(operation), unanswered);
        if (fault == "silent"_L1)
            client->setTransferTimeout(300);
        QSignalSpy told(client, &IpfsClient::nodeUnreachable);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);
        QSignalSpy refsFailed(client, &IpfsClient::refsFailed);
        QSignalSpy sizes(client, &IpfsClient::dagStatReceived);
        QSignalSpy kindsFailed(client, &IpfsClient::kindFailed);

        constexpr int kLookups = 100;
        // The three limits added: 56 of the 300 lookups go out, and the rest wait.
        constexpr int kInFlight = 8 + 24 + 24;
        for (int i = 0; i < kLookups; ++i) {
            for (const QString& operation : { u"refs"_s, u"dagstat"_s, u"kind"_s })
                send(operation, cidAt(i));
        }
        QCOMPARE(issued.count(), kInFlight);
        if (fault == "stops"_L1) {
            // Every request in flight must reach the node before it stops, so each fails on a
            // connection that was open.
            QTRY_COMPARE(node->heldCount(), kInFlight);
            node->stop();
        }

        QVERIFY(told.wait(10000));
        const QString message = told.first().first().toString();
        // The message names the address and port of the node, then the reason, and the refs
        // failures carry the same text.
        QVERIFY2(message.startsWith(u"Cannot reach the node at 127.0.0.1:%1: "_s.arg(node->port()) + reason),
            qPrintable(message));
        QCOMPARE(refsFailed.count(), kLookups);
        QCOMPARE(sizes.count(), kLookups);
        QCOMPARE(kindsFailed.count(), kLookups);
        // A failed size lookup is answered through dagStatReceived with -1 rather than a failure
        // signal.
        for (const QList<QVariant>& size : std::as_const(sizes))
            QCOMPARE(size.at(1).value<qint64>(), qint64(-1));
        QCOMPARE(refsFailed.first().at(1).toString(), message);
        QCOMPARE(client->waitingSizeRequests(), 0);
        QCOMPARE(client->waitingKindRequests(), 0);
        // Further failures already queued run during the wait. After it there is still only one
        // notice, no error, and no request beyond the first 56.
        QTest::qWait(100); // whatever else of the failure is still queued runs now
        QCOMPARE(told.count(), 1);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(issued.count(), kInFlight);

        // The node is back: lookups go out and are answered again.
        if (fault == "stops"_L1)
            QVERIFY(node->start(node->port()));
        node->route(u"/dag/stat"_s, successOf(u"dagstat"_s));
        client->fetchObjectStat(u"bafyback"_s);
        QTRY_COMPARE(sizes.count(), kLookups + 1);
        QCOMPARE(sizes.last().at(1).value<qint64>(), qint64(7));
    }

    void kindWithFallback_data()
    {
        QTest::addColumn<int>("statStatus");
        QTest::addColumn<QByteArray>("statBody");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QByteArray>("listBody");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("listed");

        // Listing bodies that stay unread when the file status already settles the kind.
        const QByteArray unused;
        // Builds a listing with one link per comma-separated name. links("") still gives one link
        // with an empty name, since splitting an empty array yields one empty element.
        const auto links = [](const QByteArray& names) {
            QByteArray list;
            for (const QByteArray& name : names.split(',')) {
                if (!list.isEmpty())
                    list += ',';
                list += "{\"Name\":\"" + name + "\",\"Hash\":\"bafylink\",\"Size\":1,\"Type\":2}";
            }
            return "{\"Objects\":[{\"Hash\":\"bafyroot\",\"Links\":[" + list + "]}]}";
        };

        // Known types answer from the file status alone, in any of the spellings listed here.
        // "FILE" is not one of them, so it falls back to the listing.
        QTest::newRow("file") << 200 << QByteArray("{\"Type\":\"file\"}") << 0 << unused << u"File"_s
                              << false;
        QTest::newRow("File") << 200 << QByteArray("{\"Type\":\"File\"}") << 0 << unused << u"File"_s
                              << false;
        QTest::newRow("directory") << 200 << QByteArray("{\"Type\":\"directory\",\"Size\":0}") << 0 << unused
                                   << u"Directory"_s << false;
        QTest::newRow("Directory") << 200 << QByteArray("{\"Type\":\"Directory\"}") << 0 << unused
                                   << u"Directory"_s << false;
        QTest::newRow("symlink") << 200 << QByteArray("{\"Type\":\"symlink\"}") << 0 << unused << u"Symlink"_s
                                 << false;
        QTest::newRow("symbolic-link")
            << 200 << QByteArray("{\"Type\":\"symbolic-link\"}") << 0 << unused << u"Symlink"_s << false;
        QTest::newRow("SymbolicLink")
            << 200 << QByteArray("{\"Type\":\"SymbolicLink\"}") << 0 << unused << u"Symlink"_s << false;

        // In the listing fallback, links whose names are all decimal digits, in any script, make a
        // File. Any other name, an empty one or "-1" makes a Directory. No links make Other, and a
        // body that is not JSON is also Other.
        QTest::newRow("unknown type, numbered links")
            << 200 << QByteArray("{\"Type\":\"dir\"}") << 200 << links("0,1,2") << u"File"_s << true;
        QTest::newRow("type is case-sensitive")
            << 200 << QByteArray("{\"Type\":\"FILE\"}") << 200 << links("0") << u"File"_s << true;
        QTest::newRow("stat fails, a named link") << 500 << QByteArray("{\"Message\":\"not unixfs\"}") << 200
                                                  << links("0,a") << u"Directory"_s << true;
        QTest::newRow("stat not an object, empty name")
            << 200 << QByteArray("[]") << 200 << links("") << u"Directory"_s << true;
        QTest::newRow("other decimal digits")
            << 200 << QByteArray("{}") << 200 << links(u"\u0663\u0660"_s.toUtf8()) << u"File"_s << true;
        QTest::newRow("digits outside the BMP")
            << 200 << QByteArray("{}") << 200 << links(u"\U0001D7CE"_s.toUtf8()) << u"File"_s << true;
        QTest::newRow("digit and sign")
            << 200 << QByteArray("{}") << 200 << links("-1") << u"Directory"_s << true;
        QTest::newRow("no links") << 200 << QByteArray("{}") << 200
                                  << QByteArray("{\"Objects\":[{\"Hash\":\"bafyroot\",\"Links\":[]}]}")
                                  << u"Other"_s << true;
        // No kind at all: the lookup failed (an empty kind below).
        QTest::newRow("listing fails")
            << 500 << QByteArray("{}") << 500 << QByteArray("{\"Message\":\"no\"}") << QString() << true;
        QTest::newRow("listing not JSON")
            << 200 << QByteArray("{}") << 200 << QByteArray("nonsense") << u"Other"_s << true;
    }

    void kindWithFallback()
    {
        QFETCH(int, statStatus);
        QFETCH(QByteArray, statBody);
        QFETCH(int, listStatus);
        QFETCH(QByteArray, listBody);
        QFETCH(QString, kind);
        QFETCH(bool, listed);
        node->route(u"/files/stat"_s, FakeKuboNode::json(statBody, statStatus));
        node->route(u"/ls"_s, FakeKuboNode::json(listBody, listStatus));
        QSignalSpy found(client, &IpfsClient::kindReceived);
        QSignalSpy failed(client, &IpfsClient::kindFailed);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        // kinds points at the spy the row expects, found or failed. The sum check below confirms
        // that only one of them fired.
        QSignalSpy& kinds = kind.isEmpty() ? failed : found;

        client->fetchKind(u"bafykind"_s);
        QVERIFY(waitForCount(kinds, 1));
        QCOMPARE(found.count() + failed.count(), 1);
        QCOMPARE(kinds.at(0).at(0).toString(), u"bafykind"_s);
        if (kind.isEmpty())
            QCOMPARE(failed.at(0).at(1).toString(), u"no"_s);
        else
            QCOMPARE(kinds.at(0).at(1).toString(), kind);
        QCOMPARE(errors.count(), 0);

        const auto stat = node->requests(u"/files/stat"_s);
        QCOMPARE(stat.size(), 1);
        // The file status carries only arg, as /ipfs/<cid>. The listing query must match exactly,
        // in this order.
        QCOMPARE(stat.at(0).queryKeys(), QStringList { u"arg"_s });
        QCOMPARE(stat.at(0).queryValue(u"arg"_s), u"/ipfs/bafykind"_s);

        const auto listings = node->requests(u"/ls"_s);
        QCOMPARE(listings.size(), listed ? 1 : 0);
        if (listed) {
            QCOMPARE(listings.at(0).query,
                (QList<QPair<QString, QString>> { { u"arg"_s, u"bafykind"_s }, { u"cid-base"_s, u"base32"_s },
                    { u"upgrade-cidv0-in-output"_s, u"true"_s } }));
        }

        // The lookup is over once answered: the CID may be asked for again.
        client->fetchKind(u"bafykind"_s);
        // A second answer shows the first lookup released its CID from the queue.
        QVERIFY(waitForCount(kinds, 2));
    }

    // Only dag-pb and raw blocks are files or folders. Any other codec is "Other" without asking the
    // node, whose file status refuses such a block and whose listing shows its links without names.
    void kindOfOtherCodecsNeedsNoRequest_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("asked");
        // Other CIDs reuse the same multihash with another codec or version, so only the codec
        // differs between rows.
        const QString cbor = SampleCids::kCborObject;
        const QByteArray digest = cidMultihash(cbor);
        QTest::newRow("dag-cbor") << cbor << u"Other"_s << false;
        QTest::newRow("dag-cbor in base58btc")
            << u"zdpuAofWnq6k2huGnyp4iCuWyhwC1E8mm9pLTV4eo2n4RRsUo"_s << u"Other"_s << false;
        QTest::newRow("dag-json") << cidV1Text(0x0129, digest) << u"Other"_s << false;
        QTest::newRow("dag-pb") << cidV1Text(kDagPbCodec, digest) << u"Directory"_s << true;
        QTest::newRow("CIDv0") << cidV0Text(digest) << u"Directory"_s << true;
        QTest::newRow("raw") << cidV1Text(kRawCodec, digest) << u"File"_s << true;
        // A text the client cannot decode is not treated as another codec, so it is asked like a
        // file system block.
        QTest::newRow("no CID the client can read") << u"bafykind"_s << u"Directory"_s << true;
    }

    void kindOfOtherCodecsNeedsNoRequest()
    {
        QFETCH(QString, cid);
        QFETCH(QString, kind);
        QFETCH(bool, asked);
        // What Kubo answers: a file status for file system blocks only, and a listing of any block.
        node->route(u"/files/stat"_s, [](const FakeKuboNode::Request& request) {
            // mid(6) drops the "/ipfs/" the client puts before the CID.
            const QString arg = request.queryValue(u"arg"_s).mid(6);
            if (hasNonUnixFsCodec(arg))
                return FakeKuboNode::kuboError(u"not unixfs node (proto or raw)"_s);
            return FakeKuboNode::json(
                decodeCid(arg).codec == kRawCodec ? "{\"Type\":\"file\"}" : "{\"Type\":\"directory\"}");
        });
        // The listing is routed but must stay unasked: a file status that succeeds settles the
        // kind.
        node->route(u"/ls"_s,
            FakeKuboNode::json("{\"Objects\":[{\"Hash\":\"x\",\"Links\":[{\"Name\":\"\",\"Hash\":"
                               "\"bafkreih5yzgqtduo3gvl7qhafvs7whlkdmhxhhu5abfm4mrdj6hi2uoaya\",\"Size\":0,"
                               "\"Type\":2}]}]}"));
        QSignalSpy kinds(client, &IpfsClient::kindReceived);

        client->fetchKind(cid);
        // Never while asking: a receiver that asks for the next kind on each answer would recurse.
        QCOMPARE(kinds.count(), 0);
        // The answer is delivered later from the event loop, so waiting on the spy picks it up.
        QVERIFY(kinds.wait(10000));
        QCOMPARE(kinds.count(), 1);
        QCOMPARE(kinds.at(0).at(0).toString(), cid);
        QCOMPARE(kinds.at(0).at(1).toString(), kind);
        QCOMPARE(node->requestCount(u"/files/stat"_s), asked ? 1 : 0);
        QCOMPARE(node->requestCount(u"/ls"_s), 0);
    }

    // Kinds known from the codec take their turn in the queue without holding it up.
    void kindsOfOtherCodecsPassTheQueue()
    {
        // bafyheld cannot be decoded, so it is asked, and it stays held in a slot for the whole
        // test.
        node->route(u"/files/stat"_s, FakeKuboNode::held());
        QSignalSpy kinds(client, &IpfsClient::kindReceived);
        QSignalSpy issued(client, &IpfsClient::rpcRequestIssued);
        // Distinct CIDs built from the number 1000 + i, which the client reads as a codec it
        // answers without asking.
        const auto cborCid
            = [](int i) { return cidV1Text(0x71, QByteArray("\x00\x04", 2) + QByteArray::number(1000 + i)); };
        client->fetchKind(u"bafyheld"_s);
        constexpr int total = 100;
        for (int i = 0; i < total; ++i)
            client->fetchKind(cborCid(i));
        QVERIFY(waitForCount(kinds, total));
        // All 100 are answered in ask order while bafyheld still holds its request, and only one
        // request was issued.
        for (int i = 0; i < total; ++i) {
            QCOMPARE(kinds.at(i).at(0).toString(), cborCid(i));
            QCOMPARE(kinds.at(i).at(1).toString(), u"Other"_s);
        }
        QCOMPARE(issued.count(), 1);

        // A cancel drops an answer not yet given, as it drops a request in flight.
        client->fetchKind(cborCid(total));
        // The cancel comes before the pending answer is delivered, so only the next CID is
        // answered, as the last kind shows.
        client->cancelActiveLoading();
        client->fetchKind(cborCid(total + 1));
        QVERIFY(waitForCount(kinds, total + 1));
        QCOMPARE(kinds.count(), total + 1);
        QCOMPARE(kinds.last().at(0).toString(), cborCid(total + 1));
        QCOMPARE(issued.count(), 1);
    }

    void dagStatSize_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("size");
        // The node's TotalSize decides, and other members are ignored. Without it, CumulativeSize
        // comes before Size. A TotalSize present as null reads as 0 rather than falling through to
        // Size.
        QTest::newRow("current node")
            << QByteArray("{\"UniqueBlocks\":3,\"TotalSize\":5000000000,\"SharedSize\":0,"
                          "\"DagStats\":[{\"Cid\":\"x\",\"Size\":12,\"NumBlocks\":3}]}")
            << qint64(5000000000);
        QTest::newRow("older node") << QByteArray("{\"Size\":321,\"NumBlocks\":2}") << qint64(321);
        QTest::newRow("cumulative before size")
            << QByteArray("{\"CumulativeSize\":2048,\"Size\":10}") << qint64(2048);
        QTest::newRow("zero is a size") << QByteArray("{\"TotalSize\":0}") << qint64(0);
        QTest::newRow("first present wins") << QByteArray("{\"TotalSize\":null,\"Size\":5}") << qint64(0);
        // A size given as numeric text is read as a number, and a value past the qint64 range, as
        // number or text, is clamped to its maximum.
        QTest::newRow("numeric text") << QByteArray("{\"Size\":\"77\"}") << qint64(77);
        // A node's uint64 size beyond a qint64 is held at the largest, never negative.
        QTest::newRow("beyond a qint64")
            << QByteArray("{\"TotalSize\":18446744073709551615}") << std::numeric_limits<qint64>::max();
        QTest::newRow("beyond a qint64 as text")
            << QByteArray("{\"TotalSize\":\"9223372036854775808\"}") << std::numeric_limits<qint64>::max();
        // No size member, a body that is not an object, or one that is not JSON gives -1 with no
        // error signal.
        QTest::newRow("no size member") << QByteArray("{\"NumBlocks\":2}") << qint64(-1);
        QTest::newRow("not an object") << QByteArray("[1]") << qint64(-1);
        QTest::newRow("not JSON") << QByteArray("{\"TotalSize\":") << qint64(-1);
    }

    void dagStatSize()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, size);
        node->route(u"/dag/stat"_s, FakeKuboNode::json(body));
        QSignalSpy sizes(client, &IpfsClient::dagStatReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);

        client->fetchObjectStat(u"bafysize"_s);
        QVERIFY(waitForCount(sizes, 1));
        QCOMPARE(sizes.at(0).at(0).toString(), u"bafysize"_s);
        QCOMPARE(sizes.at(0).at(1).value<qint64>(), size);
        QCOMPARE(errors.count(), 0);
        // The size request's query must be exactly arg, progress=false and offline=true, in that
        // order.
        QCOMPARE(node->requests(u"/dag/stat"_s).at(0).query,
            (QList<QPair<QString, QString>> {
                { u"arg"_s, u"bafysize"_s }, { u"progress"_s, u"false"_s }, { u"offline"_s, u"true"_s } }));
    }

    void failureReportsErrorThenUnknownAnswer_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("errorPrefix");
        QTest::addColumn<QString>("answer");
        QTest::newRow("refs") << u"refs"_s << u"Failed to get refs for bafybroken: "_s
                              << u"refs failed: merkledag: not found"_s;
        QTest::newRow("dag stat") << u"dagstat"_s << u"DAG stat failed for bafybroken: "_s << u"size -1"_s;
    }

    void failureReportsErrorThenUnknownAnswer()
    {
        QFETCH(QString, operation);
        QFETCH(QString, errorPrefix);
        QFETCH(QString, answer);
        node->route(commandOf(operation), FakeKuboNode::kuboError(u"merkledag: not found"_s));
        // Errors and answers are logged into one list so their order can be checked.
        QStringList events;
        connect(client, &IpfsClient::errorOccurred, this,
            [&events](const QString& message) { events << u"error "_s + message; });
        connect(client, &IpfsClient::refsReceived, this,
            [&events](const QString& cid, qint64 count) { events << u"refs %1 %2"_s.arg(count).arg(cid); });
        connect(client, &IpfsClient::refsFailed, this, [&events](const QString& cid, const QString& message) {
            events << u"refs failed: "_s + message + u" "_s + cid;
        });
        connect(client, &IpfsClient::dagStatReceived, this,
            [&events](const QString& cid, qint64 size) { events << u"size %1 %2"_s.arg(size).arg(cid); });

        send(operation, u"bafybroken"_s);
        QTRY_COMPARE(events.size(), 2);
        QVERIFY2(events.at(0).startsWith(u"error "_s + errorPrefix), qPrintable(events.at(0)));
        // "error " is six characters, so the message must carry text beyond the prefix.
        QVERIFY(events.at(0).size() > errorPrefix.size() + 6);
        QCOMPARE(events.at(1), answer + u" bafybroken"_s);

        // A failed request frees its slot like any other.
        send(operation, u"bafybroken"_s);
        QTRY_COMPARE(events.size(), 4);
    }

    // Each block once, in the node's order, and a walk that stopped part-way is a failure.
    void refsListEachBlockOnce()
    {
        // shared is linked from both folders and folder b is linked from root, so a walk with
        // unique set lists three blocks, with shared only once.
        FakePinStore store;
        const QString shared = store.addRaw(u"shared file"_s);
        const QString folderA = store.addNode(u"folder a"_s, 1, { shared });
        const QString folderB = store.addNode(u"folder b"_s, 0, { shared });
        const QString root = store.addNode(u"root"_s, 1, { folderA, folderB });
        store.serve(*node);
        QSignalSpy counts(client, &IpfsClient::refsReceived);
        QSignalSpy lists(client, &IpfsClient::refsListed);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);

        client->fetchRefsList(root);
        QTRY_COMPARE(lists.count(), 1);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(counts.count(), 1);
        QCOMPARE(counts.at(0).at(0).toString(), root);
        QCOMPARE(counts.at(0).at(1).value<qint64>(), qint64(3));
        QCOMPARE(lists.at(0).at(0).toString(), root);
        // The list follows the node's walk order, and the count arrives as well, through
        // refsReceived.
        QCOMPARE(lists.at(0).at(1).toStringList(), (QStringList { folderA, shared, folderB }));
        QCOMPARE(lists.at(0).at(2).value<qint64>(), qint64(3));
        QCOMPARE(node->requests(u"/refs"_s).at(0).query,
            (QList<QPair<QString, QString>> {
                { u"arg"_s, root }, { u"recursive"_s, u"true"_s }, { u"unique"_s, u"true"_s } }));

        // A count alone lists nothing.
        client->fetchRefs(root);
        QTRY_COMPARE(counts.count(), 2);
        QCOMPARE(counts.at(1).at(1).value<qint64>(), qint64(3));
        // The wait gives a stray list time to arrive; there must be none for a count-only lookup.
        QTest::qWait(20);
        QCOMPARE(lists.count(), 1);

        // A failure leaves the refs unknown: no count, a failure of its own.
        store.dropBlock(folderB);
        QSignalSpy failed(client, &IpfsClient::refsFailed);
        client->fetchRefsList(root);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(counts.count(), 2);
        QCOMPARE(lists.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), root);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
            u"Failed to get refs for %1: block was not found locally (offline): ipld: could not find %2"_s
                .arg(root, folderB));
    }

    // A DAG of many blocks streams in many pieces: the refs are counted as they come, a walk error
    // at the end still fails the answer, and the request's slot comes free once it is over.
    void longRefsAnswersAreCountedAsTheyCome_data()
    {
        QTest::addColumn<QByteArray>("tail"); // what follows the refs
        QTest::addColumn<QString>("failure"); // empty: the refs are the count
        QTest::newRow("complete") << QByteArray() << QString();
        QTest::newRow("stopped part-way")
            << QByteArray("{\"Ref\":\"\",\"Err\":\"block was not found locally\"}\n")
            << u"block was not found locally"_s;
        QTest::newRow("cut inside an entry")
            << QByteArray("{\"Ref\":\"bafkreicut")
            << u"The node's answer to the refs listing is malformed: it ends inside an entry"_s;
    }

    void longRefsAnswersAreCountedAsTheyCome()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QString, failure);
        constexpr int kBlocks = 20000;
        QList<QByteArray> pieces;
        // 20,000 ref lines grouped into 20 pieces, a new piece every 1000 lines. The tail goes
        // last as a piece of its own, possibly empty.
        for (int i = 0; i < kBlocks; ++i) {
            if (i % 1000 == 0)
                pieces.append(QByteArray());
            pieces.last() += "{\"Ref\":\"bafkreiblock" + QByteArray::number(i) + "\",\"Err\":\"\"}\n";
        }
        pieces.append(tail);
        node->route(u"/refs"_s, FakeKuboNode::streamed(pieces));
        QSignalSpy refs(client, &IpfsClient::refsReceived);
        QSignalSpy failed(client, &IpfsClient::refsFailed);

        // Ten requests exceed the eight refs slots, so two must wait for slots freed by finished
        // answers.
        for (int request = 0; request < 10; ++request) // more than the queue sends at once
            client->fetchRefs(u"bafyroot%1"_s.arg(request));
        QTRY_COMPARE_WITH_TIMEOUT(refs.count() + failed.count(), 10, 30000);
        // With a failing tail no count is reported for any of the ten, even though 20,000 refs
        // came first.
        QCOMPARE(refs.count(), failure.isEmpty() ? 10 : 0);
        if (!failure.isEmpty())
            QCOMPARE(failed.first().at(1).toString(), failure);
        else
            QCOMPARE(refs.first().at(1).value<qint64>(), qint64(kBlocks));
        QCOMPARE(node->requestCount(u"/refs"_s), 10);
    }

    // A walk that stopped is no count, whatever follows: the request ends there, without waiting
    // for a node that goes on sending, and its slot is free for the next.
    void aWalkErrorEndsTheRequestAtOnce()
    {
        FakeKuboNode::Response answer
            = FakeKuboNode::streamed({ "{\"Ref\":\"bafkreione\",\"Err\":\"\"}\n"
                                       "{\"Ref\":\"\",\"Err\":\"block was not found\"}\n" });
        // A further ref follows the walk error as another chunk. The request must fail at the
        // error, without waiting for it.
        answer.chunks.append({ "{\"Ref\":\"bafkreitwo\",\"Err\":\"\"}\n", 600000 });
        node->route(u"/refs"_s, answer);
        QSignalSpy refs(client, &IpfsClient::refsReceived);
        QSignalSpy failed(client, &IpfsClient::refsFailed);

        client->fetchRefs(u"bafyroot"_s);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(1).toString(), u"block was not found"_s);
        QCOMPARE(refs.count(), 0);
        // The client closes the request's connection once the error is read.
        QTRY_VERIFY(!node->isConnectionOpen(node->requests(u"/refs"_s).first().connection));

        node->route(u"/refs"_s, successOf(u"refs"_s));
        client->fetchRefs(u"bafyroot"_s);
        QTRY_COMPARE(refs.count(), 1);
        QCOMPARE(failed.count(), 1);
    }

    // The indirect pins window asks for the list while the table's count of the same pin waits
    // for a slot or is under way: one answer serves both, and it holds the list.
    void aListIsServedWhereACountWasAsked_data()
    {
        QTest::addColumn<bool>("countSent");
        QTest::newRow("count under way") << true;
        QTest::newRow("count waiting for a slot") << false;
    }

    void aListIsServedWhereACountWasAsked()
    {
        QFETCH(bool, countSent);
        // Refs requests are held, so counts stay in their slots until released.
        node->route(u"/refs"_s, FakeKuboNode::held());
        QSignalSpy counts(client, &IpfsClient::refsReceived);
        QSignalSpy lists(client, &IpfsClient::refsListed);
        if (!countSent) {
            for (int i = 0; i < 8; ++i) // every slot taken
                client->fetchRefs(cidAt(i));
        }
        client->fetchRefs(u"bafyroot"_s);
        // With the slots full, bafyroot's count waits in the queue; otherwise it is the one held
        // request.
        QTRY_COMPARE(node->heldCount(u"/refs"_s), countSent ? 1 : 8);

        client->fetchRefsList(u"bafyroot"_s);
        // Further lists and a count of the same CID join the first list, so there is one more
        // request at most.
        client->fetchRefsList(u"bafyroot"_s); // a second window: nothing more
        client->fetchRefs(u"bafyroot"_s);
        QTRY_COMPARE(node->requestCount(u"/refs"_s), countSent ? 2 : 8);
        // The count under way is dropped: the refs it passed are gone, and a list needs them.
        if (countSent)
            QTRY_VERIFY(!node->isConnectionOpen(node->requests(u"/refs"_s).first().connection));
        // When the count was waiting, releasing the eight counts frees a slot, and the list then
        // goes out as the ninth request.
        node->releaseHeld(u"/refs"_s, successOf(u"refs"_s));
        if (!countSent)
            QTRY_COMPARE(node->heldCount(u"/refs"_s), 1);
        node->releaseHeld(u"/refs"_s, successOf(u"refs"_s));

        QTRY_COMPARE(lists.count(), 1);
        QCOMPARE(lists.first().at(1).toStringList(), QStringList { u"bafychild"_s });
        QTest::qWait(20);
        QCOMPARE(lists.count(), 1);
        const auto answersFor = [&counts](const QString& cid) {
            return std::count_if(counts.cbegin(), counts.cend(),
                [&cid](const QList<QVariant>& answer) { return answer.at(0).toString() == cid; });
        };
        // Both the count and the list are served by one answer: one list and one count for
        // bafyroot.
        QCOMPARE(answersFor(u"bafyroot"_s), 1);
        QCOMPARE(node->requestCount(u"/refs"_s), countSent ? 2 : 9);
    }

    // Read as they stream in, in pieces cut anywhere: the same count, list and outcome.
    void refsReaderReadsAnyPieces_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("failure"); // empty: the count is one
        const QString malformed = u"The node's answer to the refs listing is malformed: "_s;
        const QByteArray ref = "{\"Ref\":\"bafya\",\"Err\":\"\"}\n";
        // A bad line among refs is skipped. Only a body naming no ref at all is malformed, and a
        // walk failure is reported trimmed, with the first of several kept.
        QTest::newRow("refs") << ref + ref << qint64(2) << QString();
        QTest::newRow("no refs at all") << QByteArray() << qint64(0) << QString();
        QTest::newRow("blank") << QByteArray(" \n\r\n") << qint64(0) << QString();
        QTest::newRow("last ref without line feed") << ref + ref.trimmed() << qint64(2) << QString();
        QTest::newRow("a bad line among refs") << ref + "garbage\n" + ref << qint64(2) << QString();
        QTest::newRow("walk failed") << ref + "{\"Ref\":\"\",\"Err\":\" gone \"}\n" << qint64(1) << u"gone"_s;
        QTest::newRow("the first of two failures")
            << QByteArray("{\"Ref\":\"\",\"Err\":\"one\"}\n{\"Ref\":\"\",\"Err\":\"two\"}") << qint64(0)
            << u"one"_s;
        QTest::newRow("a ref that reports a failure")
            << QByteArray("{\"Ref\":\"bafya\",\"Err\":\"boom\"}\n") << qint64(1) << u"boom"_s;
        QTest::newRow("an object that is no listing")
            << QByteArray("{\"Keys\": {\"bafy") << qint64(0) << malformed + u"it names no ref"_s;
        QTest::newRow("html") << QByteArray("<html>busy</html>\n") << qint64(0)
                              << malformed + u"it names no ref"_s;
        QTest::newRow("an error that is no object")
            << QByteArray("\"Err\": no object") << qint64(0) << malformed + u"it names no ref"_s;
        // A body that stops inside an entry is malformed at finish, while the refs before it are
        // still counted.
        QTest::newRow("cut inside an entry")
            << ref + "{\"Ref\":\"bafyb" << qint64(1) << malformed + u"it ends inside an entry"_s;
    }

    void refsReaderReadsAnyPieces()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, count);
        QFETCH(QString, failure);
        // The same body is read in 1-byte, 7-byte and whole pieces. qMax keeps the step above zero
        // for an empty body, which then reaches finish without any feed.
        for (const qsizetype pieceSize : { qsizetype(1), qsizetype(7), qMax(body.size(), qsizetype(1)) }) {
            RefsStreamReader reader;
            for (qsizetype at = 0; at < body.size(); at += pieceSize)
                reader.feed(body.mid(at, pieceSize));
            reader.finish();
            QCOMPARE(reader.count(), count);
            QCOMPARE(reader.failure(), failure);
        }
    }

    // The node's own lines are read without a JSON parser; any other shape the parser reads.
    void refsReaderListsTheFirstRefs_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<qint64>("count");
        QTest::newRow("the node's lines")
            << QByteArray("{\"Ref\":\"bafya\",\"Err\":\"\"}\n{\"Ref\":\"bafyb\",\"Err\":\"\"}\n")
            << QStringList { u"bafya"_s, u"bafyb"_s } << qint64(2);
        // A reader built with 3 lists at most three refs but counts all four.
        QTest::newRow("beyond the bound") << QByteArray(
            "{\"Ref\":\"a\",\"Err\":\"\"}\n{\"Ref\":\"b\",\"Err\":\"\"}\n{\"Ref\":\"c\",\"Err\":\"\"}\n"
            "{\"Ref\":\"d\",\"Err\":\"\"}\n")
                                          << QStringList { u"a"_s, u"b"_s, u"c"_s } << qint64(4);
        // Escapes, a quote inside the value and UTF-8 text are decoded, and a line ending in \r\n
        // is read like one ending in \n.
        QTest::newRow("escaped") << QByteArray("{\"Ref\":\"bafy\\u0041\\/x\",\"Err\":\"\"}\n")
                                 << QStringList { u"bafyA/x"_s } << qint64(1);
        QTest::newRow("escaped quote")
            << QByteArray("{\"Ref\":\"a\\\"b\",\"Err\":\"\"}\n") << QStringList { u"a\"b"_s } << qint64(1);
        QTest::newRow("not ASCII") << QByteArray("{\"Ref\":\"caf\xc3\xa9\",\"Err\":\"\"}\r\n")
                                   << QStringList { u"caf\u00e9"_s } << qint64(1);
        // Lines in another shape go to the JSON parser: members in another order, or a Cid given
        // as a link object.
        QTest::newRow("other members")
            << QByteArray("{\"Err\":\"\",\"Ref\":\"bafya\"}\n{\"Cid\":{\"/\":\"bafyc\"}}\n")
            << QStringList { u"bafya"_s, u"bafyc"_s } << qint64(2);
        // An empty Ref is neither listed nor counted, while repeated refs are both listed and
        // counted.
        QTest::newRow("an empty ref skipped")
            << QByteArray("{\"Ref\":\"\",\"Err\":\"\"}\n{\"Ref\":\"a\",\"Err\":\"\"}\n")
            << QStringList { u"a"_s } << qint64(1);
        QTest::newRow("duplicates kept")
            << QByteArray("{\"Ref\":\"a\",\"Err\":\"\"}\n{\"Ref\":\"a\",\"Err\":\"\"}\n")
            << QStringList { u"a"_s, u"a"_s } << qint64(2);
    }

    void refsReaderListsTheFirstRefs()
    {
        QFETCH(QByteArray, body);
        RefsStreamReader reader(3);
        reader.feed(body);
        reader.finish();
        QTEST(reader.takeListed(), "listed");
        QTEST(reader.count(), "count");
        QCOMPARE(reader.failure(), QString());

        // A reader built without a bound only counts, and takeListed gives an empty list.
        RefsStreamReader counter; // a count alone keeps no list
        counter.feed(body);
        counter.finish();
        QTEST(counter.count(), "count");
        QCOMPARE(counter.takeListed(), QStringList());
    }

    void parseRefsLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("ref");
        QTest::newRow("ref") << QByteArray("{\"Ref\":\"bafya\",\"Err\":\"\"}") << u"bafya"_s;
        // Blanks around the line are ignored, but the Ref value is kept as written.
        QTest::newRow("blanks around") << QByteArray(" \t{\"Ref\":\"bafya\"}\r") << u"bafya"_s;
        QTest::newRow("value untrimmed") << QByteArray("{\"Ref\":\" bafya \"}") << u" bafya "_s;
        // A Ref member, even an empty one, decides before Cid. A Cid counts only as text or as a
        // link object.
        QTest::newRow("empty ref wins over cid")
            << QByteArray("{\"Ref\":\"\",\"Cid\":\"bafyb\"}") << QString();
        QTest::newRow("cid text") << QByteArray("{\"Cid\":\"bafyb\"}") << u"bafyb"_s;
        QTest::newRow("cid link") << QByteArray("{\"Cid\":{\"/\":\"bafyc\"}}") << u"bafyc"_s;
        QTest::newRow("cid number") << QByteArray("{\"Cid\":5}") << QString();
        QTest::newRow("neither") << QByteArray("{\"Err\":\"boom\"}") << QString();
        QTest::newRow("plain text") << QByteArray("bafyplain") << QString();
        QTest::newRow("array") << QByteArray("[\"bafya\"]") << QString();
        QTest::newRow("blank") << QByteArray("   ") << QString();
    }

    void parseRefsLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, ref);
        // The leading :: reaches the free function, which this test slot's own name would
        // otherwise hide.
        QCOMPARE(::parseRefsLine(line), ref);
    }
};

QTEST_MAIN(TestMetadataQueues)
#include "tst_metadataqueues.moc"
