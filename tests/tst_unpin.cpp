/*
 * Drives IpfsClient's unpin path against a FakeKuboNode HTTP server whose pin and block handlers
 * come from a FakePinStore. Each test gets a fresh node, store and client from init, and cleanup
 * drops all three, so routes, held requests and pins never carry over between tests. A test starts
 * an unpin through unpin (raw CID texts) or unpinPins (listing entries) and waits for
 * unpinFinished with its UnpinReport. It then checks the report against what the store still pins
 * and against the requests the node recorded. Per-path routes replace the store's answers to
 * inject refusals, held replies or a node that changes between lookup and removal.
 */
#include <QtTest>

#include <QNetworkReply>

#include "cidtext.h"
#include "fakekubonode.h"
#include "fakepinstore.h"
#include "ipfsclient.h"
#include "testsettings.h"
#include "unpinplan.h"

using namespace Qt::StringLiterals;

// Lets a Response travel in a QFETCH column, as aRefusedRequestEndsTheUnpin_data needs.
Q_DECLARE_METATYPE(FakeKuboNode::Response)

namespace {

// Keeps listing order and duplicates, because reports are compared as ordered lists.
QStringList cidsOf(const QList<PinEntry>& pins)
{
    QStringList cids;
    for (const PinEntry& pin : pins)
        cids.append(pin.cid);
    return cids;
}

// Builds an entry with only cid and type set, like a listing row without a name; the type is what
// decides whether unpinPins leaves the entry out as indirect.
PinEntry listedPin(const QString& cid, const QString& type)
{
    PinEntry pin;
    pin.cid = cid;
    pin.type = type;
    return pin;
}

} // namespace

// Removing pins as the node keys them: by exact CID, whatever form a listing printed.
class TestUnpin : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    FakePinStore* store = nullptr;
    IpfsClient* client = nullptr;

    // Replies are children of the client until deleted, so a count of zero shows no reply outlived
    // the report.
    int repliesInFlight() const { return int(client->findChildren<QNetworkReply*>().size()); }

    // Unpins and waits for the report; every reply is handled by then.
    UnpinReport unpinAndWait(const std::function<void()>& start)
    {
        // The spy connects before start() runs, so an emission triggered by start's work is
        // recorded.
        QSignalSpy finished(client, &IpfsClient::unpinFinished);
        start();
        // On a 20-second timeout a default report comes back, whose empty lists then fail the
        // caller's comparisons.
        if (!finished.wait(20000))
            return {};
        // First emission, first argument: the report.
        return finished.first().first().value<UnpinReport>();
    }

    // A pin of every kind the add dialog and the node make, as the main window's listing shows them.
    QList<PinEntry> pinOfEveryKind()
    {
        // One raw leaf is shared by both file nodes below, so it lies under two different pins.
        const QString leaf = store->addRaw(u"leaf"_s);
        store->pin(store->addNode(u"empty folder"_s, 0)); // every new repository pins one
        // A version-0 node pinned recursively under the name "old".
        store->pin(store->addNode(u"file v0"_s, 0, { leaf }), u"recursive"_s, u"old"_s);
        // Only the outer CIDv1 wrapper is pinned; the inner v1 file is covered through it.
        store->pin(store->addNode(u"wrapped v1"_s, 1, { store->addNode(u"file v1"_s, 1, { leaf }) }));
        store->pin(store->addRaw(u"raw file"_s));
        store->pin(store->addNode(u"direct v0"_s, 0), u"direct"_s);
        // The tests use this order as the expected order of report.removed.
        return store->listedPins();
    }

private slots:
    void initTestCase()
    {
        useIsolatedTestSettings();
        QCoreApplication::setApplicationVersion(QStringLiteral("1.1.4"));
    }

    void init()
    {
        // The node is parented to the test object but is still deleted explicitly in cleanup, so
        // each test starts with no routes.
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        // The store has no parent, so cleanup must delete it.
        store = new FakePinStore;
        // Installs the store's handlers; a later node->route for the same path replaces that
        // handler for the rest of the test.
        store->serve(*node);
        client = new IpfsClient(this);
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        // The client goes first, taking its pending replies with it before the server they talk to
        // is destroyed.
        delete client;
        client = nullptr;
        delete node;
        node = nullptr;
        delete store;
        store = nullptr;
    }

    void everyListedPinGoes()
    {
        const QList<PinEntry> listed = pinOfEveryKind();
        QSignalSpy unpinned(client, &IpfsClient::unpinned);
        // The second argument asks for both CID versions to be tried.
        const UnpinReport report = unpinAndWait([&] { client->unpinPins(listed, true); });
        QCOMPARE(report.removed, cidsOf(listed));
        QVERIFY(report.notPinned.isEmpty() && report.failed.isEmpty());
        QCOMPARE(store->pinnedCids(), QStringList());
        // One unpinned signal for the whole unpin, carrying every removed CID in listing order.
        QCOMPARE(unpinned.size(), 1);
        QCOMPARE(unpinned.first().first().toStringList(), cidsOf(listed));
        // No request asks the node to convert a CID's form, so the versions are worked out on the
        // client side.
        QCOMPARE(node->requestCount(u"/cid/format"_s), 0);
        QTRY_COMPARE(repliesInFlight(), 0);
    }

    // bothVersions true lets the client reach a CIDv1 pin from its version-0 text; false tries
    // only the text as given.
    void theCallersCidsAreCleanedAndTried_data()
    {
        QTest::addColumn<bool>("bothVersions");
        QTest::addColumn<bool>("removed");
        QTest::newRow("both versions tried") << true << true;
        QTest::newRow("only the text given") << false << false;
    }

    void theCallersCidsAreCleanedAndTried()
    {
        QFETCH(bool, bothVersions);
        QFETCH(bool, removed);
        // The pin exists only in its CIDv1 form.
        const QString pinned = store->addNode(u"file"_s, 1);
        store->pin(pinned);
        const QString v0Text = otherCidVersionText(pinned);
        // Padding is trimmed, the empty and blank texts are dropped and the repeated text is kept
        // once, so exactly one CID is asked about.
        const UnpinReport report = unpinAndWait(
            [&] { client->unpin({ u"  "_s + v0Text + u" \t"_s, QString(), u"   "_s, v0Text }, bothVersions); });
        QCOMPARE(report.removed.isEmpty(), !removed);
        // The report names the CID in the caller's text, not in the form the node keys it by.
        QCOMPARE(report.removed + report.notPinned, QStringList { v0Text });
        QCOMPARE(store->isPinned(pinned), !bothVersions);
        // Any removal sent names the pinned CIDv1 text; with bothVersions false the loop may see
        // no request at all.
        for (const FakeKuboNode::Request& request : node->requests(u"/pin/rm"_s))
            QCOMPARE(request.queryValues(u"arg"_s), QStringList { pinned });
    }

    // Empty or blank-only input sends nothing and emits neither signal, not even a finished
    // report.
    void nothingToRemoveSendsNothing()
    {
        QSignalSpy unpinned(client, &IpfsClient::unpinned);
        QSignalSpy finished(client, &IpfsClient::unpinFinished);
        client->unpin({}, false);
        client->unpin({ QString(), QStringLiteral("  ") }, true);
        client->unpinPins({}, true);
        // Gives any queued work 50 ms to show up before asserting that nothing happened.
        QTest::qWait(50);
        QCOMPARE(node->requests().size(), 0);
        QCOMPARE(unpinned.size(), 0);
        QCOMPARE(finished.size(), 0);
    }

    void indirectPinsAreLeftOutAndCounted()
    {
        const QString child = store->addRaw(u"child"_s);
        const QString parent = store->addNode(u"parent"_s, 1, { child });
        store->pin(parent);
        const UnpinReport report = unpinAndWait([&] {
            // The child appears twice, with two different indirect type texts, and both are
            // counted as left out.
            client->unpinPins({ listedPin(child, u"indirect"_s), listedPin(parent, u"recursive"_s),
                                  listedPin(child, u"indirect through "_s + parent) },
                true);
        });
        QCOMPARE(report.removed, QStringList { parent });
        // Indirect entries are counted per entry: two child rows give 2.
        QCOMPARE(report.indirectLeftOut, 2);
        // The indirect child never appears as an argument in any request.
        for (const FakeKuboNode::Request& request : node->requests())
            QVERIFY(!request.queryValues(u"arg"_s).contains(child));

        // Only indirect pins: nothing is sent, and the report says why.
        node->clearRequests();
        const UnpinReport onlyIndirect
            = unpinAndWait([&] { client->unpinPins({ listedPin(child, u"indirect"_s) }, true); });
        QCOMPARE(onlyIndirect.indirectLeftOut, 1);
        // asked() includes left-out entries, so it is 1 although no request was sent.
        QCOMPARE(onlyIndirect.asked(), 1);
        QCOMPARE(node->requests().size(), 0);
    }

    // What the report says when the node refuses or holds no pin, for one CID and inside a batch.
    void reportsExactlyWhatWent()
    {
        const QList<PinEntry> listed = pinOfEveryKind();
        const QString neverPinned = store->addNode(u"loose"_s, 1);
        QList<PinEntry> asked = listed;
        // A never-pinned CID, inserted at index 2, lands in the middle of the batch.
        asked.insert(2, listedPin(neverPinned, QString()));
        const UnpinReport report = unpinAndWait([&] { client->unpinPins(asked, true); });
        // The never-pinned CID does not stop the pinned ones before or after it from being
        // removed.
        QCOMPARE(report.removed, cidsOf(listed));
        QCOMPARE(report.notPinned, QStringList { neverPinned });
        // asked() counts every entry passed in, the unpinned one included.
        QCOMPARE(report.asked(), int(asked.size()));
    }

    // An empty refusal makes the node lose the third pin to someone else; a text makes it remove
    // the first two and refuse with that text.
    void aPinGoneMeanwhileIsFoundInTheBatch_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("notPinned");
        QTest::newRow("removed by someone else") << QString() << true;
        QTest::newRow("refused for another reason") << u"repo is read-only"_s << false;
    }

    // Between lookup and removal the node changes: "/pin/rm" stops in the middle of a batch and
    // says only why. Which pins went is asked again; the rest are removed after.
    void aPinGoneMeanwhileIsFoundInTheBatch()
    {
        QFETCH(QString, refusal);
        QFETCH(bool, notPinned);
        QStringList cids;
        for (int i = 0; i < 6; ++i) {
            cids << store->addNode(u"pin %1"_s.arg(i), 1);
            store->pin(cids.last());
        }
        bool changed = false;
        // Only the first /pin/rm call is altered; later calls, the client's follow-up removals, go
        // straight to the store.
        node->route(u"/pin/rm"_s, [&](const FakeKuboNode::Request& request) {
            if (changed)
                return store->pinRm(request);
            changed = true;
            if (!refusal.isEmpty()) {
                // The node removes the first two, then refuses the third.
                FakeKuboNode::Request firstTwo = request;
                firstTwo.query = { { u"arg"_s, cids.at(0) }, { u"arg"_s, cids.at(1) } };
                store->pinRm(firstTwo);
                return FakeKuboNode::kuboError(refusal);
            }
            // The third pin is removed out of band before the batch reaches it.
            FakeKuboNode::Request third = request;
            third.query = { { u"arg"_s, cids.at(2) } };
            store->pinRm(third);
            // The unchanged batch is then answered by a store that no longer holds cids[2].
            return store->pinRm(request);
        });
        const UnpinReport report = unpinAndWait([&] { client->unpin(cids, true); });
        QStringList expectedRemoved = cids;
        // Every CID but the third is expected removed, whichever case ran.
        expectedRemoved.removeAt(2);
        QCOMPARE(report.removed, expectedRemoved);
        QCOMPARE(report.notPinned, notPinned ? QStringList { cids.at(2) } : QStringList());
        QCOMPARE(report.failed, notPinned ? QStringList() : QStringList { cids.at(2) });
        // A refused third pin stays on the node; a pin lost meanwhile is gone.
        QCOMPARE(store->isPinned(cids.at(2)), !notPinned);
        if (!notPinned)
            QCOMPARE(report.failure, refusal);
    }

    // Thousands of pins: batches whose request line every node accepts, and a failed batch
    // does not end the unpin.
    void largeUnpinsGoInBatches()
    {
        QList<PinEntry> listed;
        // 2000 pins, every third one CIDv1 (i % 3 == 0, so 667) and the other 1333 version 0, so
        // batches mix versions.
        for (int i = 0; i < 2000; ++i)
            store->pin(store->addNode(u"file %1"_s.arg(i), i % 3 == 0 ? 1 : 0));
        listed = store->listedPins();
        int removals = 0;
        QString refusedBatchFirst;
        node->route(u"/pin/rm"_s, [&](const FakeKuboNode::Request& request) {
            // Only the second /pin/rm request is refused; its first argument is recorded to find
            // the pin that should remain.
            if (++removals == 2) {
                refusedBatchFirst = request.queryValues(u"arg"_s).first();
                return FakeKuboNode::kuboError(u"repo is busy"_s);
            }
            return store->pinRm(request);
        });
        const UnpinReport report = unpinAndWait([&] { client->unpinPins(listed, true); });

        // Every listed entry ends either removed or failed; none is dropped from the report.
        QCOMPARE(report.removed.size() + report.failed.size(), listed.size());
        // The refused batch costs one CID: the rest of that batch are removed after, so exactly
        // one pin remains on the node.
        QCOMPARE(report.failed.size(), 1);
        QCOMPARE(report.failure, u"repo is busy"_s);
        QCOMPARE(store->pinnedCids().size(), 1);
        // Compared by multihash, because the store may list the remaining pin in another CID
        // version than the request text.
        QCOMPARE(cidMultihash(store->pinnedCids().first()), cidMultihash(refusedBatchFirst));
        for (const FakeKuboNode::Request& request : node->requests()) {
            // Each request line stays under the batch byte limit plus a 100-byte margin for the
            // other parameters.
            QVERIFY2(request.rawQuery.size() < UnpinPlan::kMaxArgumentBytes + 100,
                qPrintable(u"%1 bytes"_s.arg(request.rawQuery.size())));
        }
        // A lower bound on the number of /pin/rm requests, so batches cannot grow past what the
        // byte limit allows.
        QVERIFY(removals >= 2000 * 64 / UnpinPlan::kMaxArgumentBytes);
        // Mixed versions in any order cost one lookup per miss at most, then one listing.
        QVERIFY(node->requestCount(u"/pin/ls"_s) <= UnpinPlan::kMissesBeforeListing + 12);
    }

    // Pins are the node's own: once the endpoint names another node, whatever an unpin still had
    // to send is never sent there, where the same CIDs may be pinned too.
    void anUnpinStopsWhenTheEndpointChanges()
    {
        // A second node holding the same content, so the same CIDs are pinned there too.
        FakeKuboNode other;
        QVERIFY(other.start());
        FakePinStore otherStore;
        otherStore.serve(other);
        for (int i = 0; i < 2000; ++i) {
            const QString name = u"file %1"_s.arg(i);
            store->pin(store->addNode(name, 0));
            otherStore.pin(otherStore.addNode(name, 0));
        }
        const QList<PinEntry> listed = store->listedPins();
        const QString queued = store->addNode(u"queued"_s, 1);
        store->pin(queued);
        otherStore.pin(otherStore.addNode(u"queued"_s, 1));
        // Every /pin/rm on the first node waits until the test releases it.
        node->route(u"/pin/rm"_s, FakeKuboNode::held());

        QSignalSpy finished(client, &IpfsClient::unpinFinished);
        client->unpinPins(listed, true);
        // Queued behind the first unpin; it must not start before that one finishes.
        client->unpin({ queued }, true);
        // Once the first batch is held, the endpoint is switched while the unpin is mid-way.
        QTRY_COMPARE(node->heldCount(u"/pin/rm"_s), 1);
        client->setEndpoint(other.host(), other.port());
        const FakeKuboNode::Request held = node->heldRequests(u"/pin/rm"_s).first();
        // The held batch is answered with the store's real result, so those removals count.
        node->releaseHeld(u"/pin/rm"_s, store->pinRm(held));

        QTRY_COMPARE(finished.size(), 2);
        const auto report = finished.at(0).first().value<UnpinReport>();
        const int sent = int(held.queryValues(u"arg"_s).size());
        // The first batch held some but not all CIDs, so part of the unpin was still unsent when
        // the address changed.
        QVERIFY(sent > 0 && sent < listed.size());
        QCOMPARE(report.removed.size(), sent);
        QCOMPARE(report.failed.size(), listed.size() - sent);
        QCOMPARE(report.failure, u"The node's address changed before these pins were removed"_s);
        // The queued unpin fails whole, without reaching either node.
        QCOMPARE(finished.at(1).first().value<UnpinReport>().failed, QStringList { queued });
        QCOMPARE(other.requests().size(), 0);
        // The other node keeps all 2000 files plus its queued pin.
        QCOMPARE(otherStore.pinnedCids().size(), 2001);
        QCOMPARE(store->pinnedCids().size(), 2001 - sent);
    }

    // Three ways a request fails; an empty failure column means only a non-empty message is
    // required.
    void aRefusedRequestEndsTheUnpin_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<FakeKuboNode::Response>("answer");
        QTest::addColumn<QString>("failure");
        // The lookup is refused, so the unpin ends before any removal.
        QTest::newRow("lookup forbidden") << u"/pin/ls"_s << FakeKuboNode::text("403 - Forbidden", 403) << QString();
        QTest::newRow("removal answers no JSON") << u"/pin/rm"_s << FakeKuboNode::text("ok") << u"invalid response from node"_s;
        // A reply that never arrives; the 300 ms transfer timeout set below ends it.
        QTest::newRow("removal cut off") << u"/pin/rm"_s << FakeKuboNode::never() << QString();
    }

    void aRefusedRequestEndsTheUnpin()
    {
        QFETCH(QString, command);
        QFETCH(FakeKuboNode::Response, answer);
        QFETCH(QString, failure);
        const QList<PinEntry> listed = pinOfEveryKind();
        node->route(command, answer);
        // Keeps the never-answered case well inside unpinAndWait's 20-second limit.
        client->setTransferTimeout(300);
        QSignalSpy unpinned(client, &IpfsClient::unpinned);
        const UnpinReport report = unpinAndWait([&] { client->unpinPins(listed, true); });
        // Every listed CID is reported failed and no unpinned signal is emitted.
        QCOMPARE(report.failed, cidsOf(listed));
        QVERIFY(!report.failure.isEmpty());
        if (!failure.isEmpty())
            QCOMPARE(report.failure, failure);
        QCOMPARE(unpinned.size(), 0);
        // The timed-out or refused reply is released too.
        QTRY_COMPARE(repliesInFlight(), 0);
    }

    void unpinsRunOneAfterAnother()
    {
        // first is version 0, so otherCidVersionText gives its CIDv1 text.
        const QString first = store->addNode(u"first"_s, 0);
        const QString second = store->addNode(u"second"_s, 1);
        store->pin(first);
        store->pin(second);
        node->route(u"/pin/rm"_s, FakeKuboNode::held());
        QSignalSpy finished(client, &IpfsClient::unpinFinished);
        client->unpin({ otherCidVersionText(first) }, true);
        // The second unpin repeats first's text; by the time it runs that pin is gone, so it ends
        // in notPinned.
        client->unpin({ second, otherCidVersionText(first) }, true);
        QTRY_COMPARE(node->heldCount(u"/pin/rm"_s), 1);
        // Leaves the second unpin time to send a lookup if it did not wait.
        QTest::qWait(50);
        // The second waits for the first: no lookup of its own yet.
        for (const FakeKuboNode::Request& request : node->requests(u"/pin/ls"_s))
            QVERIFY(!request.queryValues(u"arg"_s).contains(second));
        const FakeKuboNode::Request held = node->heldRequests(u"/pin/rm"_s).first();
        node->releaseHeld(u"/pin/rm"_s, store->pinRm(held));
        // After the first removal is answered, the second unpin's removal is the next held
        // request.
        QTRY_COMPARE(node->heldCount(u"/pin/rm"_s), 1);
        node->releaseHeld(u"/pin/rm"_s, store->pinRm(node->heldRequests(u"/pin/rm"_s).first()));
        QTRY_COMPARE(finished.size(), 2);
        const auto firstReport = finished.at(0).first().value<UnpinReport>();
        const auto secondReport = finished.at(1).first().value<UnpinReport>();
        // Reported in the caller's CIDv1 text, though the store pinned the version-0 form.
        QCOMPARE(firstReport.removed, QStringList { otherCidVersionText(first) });
        QCOMPARE(secondReport.removed, QStringList { second });
        QCOMPARE(secondReport.notPinned, QStringList { otherCidVersionText(first) });
    }
};

QTEST_MAIN(TestUnpin)
#include "tst_unpin.moc"
