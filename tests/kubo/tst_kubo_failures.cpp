/*
 * Drives a live Kubo node into refusals and failures and checks what IpfsClient and the program's
 * windows then tell the user. initTestCase stores an unpinned file, computes a CID it never
 * stores, and adds a folder whose large random file then loses one block, so reads and walks of it
 * fail partway. FailureRecorder attaches to one client's failure signals and keeps every message
 * in arrival order. Each test makes its own client through newClient, and sends the node the same
 * request itself through KuboNode to learn its words. The client's text must contain those words,
 * and quotedRequest checks that no recorded text echoes an API path or a raw JSON error.
 */
#include <QtTest>

#include "appsettings.h"
#include "connectionstatusdot.h"
#include "contentstream.h"
#include "ipfsclient.h"
#include "kubodialogs.h"
#include "kubonode.h"
#include "kubowindow.h"
#include "pincontentsdialog.h"
#include "pinmodel.h"
#include "testhome.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Every failure text the client gives, by the signal that carried it.
class FailureRecorder : public QObject
{
public:
    // Pairs of signal name and message, in the order they arrived; several signals may add to it
    // for one request.
    QList<QPair<QString, QString>> failures;

    explicit FailureRecorder(IpfsClient* client)
    {
        // Builds one slot per signal name. The name is a string literal, so the captured pointer
        // stays valid.
        const auto record = [this](const char* signal) {
            return [this, signal](const QString& message) { failures.append({ QString::fromLatin1(signal), message }); };
        };
        connect(client, &IpfsClient::errorOccurred, this, record("errorOccurred"));
        connect(client, &IpfsClient::nodeUnreachable, this, record("nodeUnreachable"));
        connect(client, &IpfsClient::nodeRefusedRequests, this, record("nodeRefusedRequests"));
        connect(client, &IpfsClient::configKeyRequestFailed, this, record("configKeyRequestFailed"));
        connect(client, &IpfsClient::configReplaceFailed, this, record("configReplaceFailed"));
        connect(client, &IpfsClient::dhtStatsFailed, this, record("dhtStatsFailed"));
        connect(client, &IpfsClient::bitswapStatFailed, this, record("bitswapStatFailed"));
        connect(client, &IpfsClient::ipnsPublishFailed, this, record("ipnsPublishFailed"));
        connect(client, &IpfsClient::ipnsResolveFailed, this, record("ipnsResolveFailed"));
        connect(client, &IpfsClient::remoteServiceAddFailed, this, record("remoteServiceAddFailed"));
        // These three signals carry another string before the message; only the message is kept.
        connect(client, &IpfsClient::swarmRequestFailed, this,
            [this](const QString&, const QString& message) { failures.append({ u"swarmRequestFailed"_s, message }); });
        connect(client, &IpfsClient::bootstrapRequestFailed, this,
            [this](const QString&, const QString& message) {
                failures.append({ u"bootstrapRequestFailed"_s, message });
            });
        connect(client, &IpfsClient::refsFailed, this,
            [this](const QString&, const QString& message) { failures.append({ u"refsFailed"_s, message }); });
    }

    // Returns the earliest message of that signal, or an empty string while none has come, which
    // the QTRY loops poll on.
    QString first(const QString& signal) const
    {
        for (const auto& [name, message] : failures) {
            if (name == signal)
                return message;
        }
        return {};
    }
};

// Seed 5 gives the same bytes on every run, and bounded(256) makes each byte any value from 0 to
// 255.
QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(5);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

// What the user reads when a real Kubo refuses or fails a request: the node's own words, never
// the request's URL, and a failure that comes after the answer began is a failure.
class TestKuboFailures : public QObject
{
    Q_OBJECT

    KuboNode node;
    QString looseCid;   // stored, not pinned
    QString missingCid; // never stored
    QString damagedFolder; // holds ok.txt and damaged.bin, whose second block is gone
    // Hash of broken/damaged.bin, taken from the add answer; it is the file that loses a block.
    QString damagedFile;
    // Built once per test object. It is both what was added and the length that a truncated read
    // must fall short of.
    const QByteArray damagedContent = noise(700000);

    // Each test builds its own client, so one test's failures and spies never mix with another's.
    std::unique_ptr<IpfsClient> newClient()
    {
        auto client = std::make_unique<IpfsClient>();
        client->setEndpoint(node.host(), node.port());
        return client;
    }

    // No failure text quotes a request of ours (URLs can carry tokens and be megabytes long) or
    // the node's raw JSON error body.
    static QString quotedRequest(const FailureRecorder& recorder)
    {
        for (const auto& [signal, message] : recorder.failures) {
            // The message is cut to 300 characters so the test output stays readable.
            if (message.contains(u"/api/v0"_s) || message.contains(u"\"Message\""_s))
                return message.left(300);
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        useFreshTestHome();
        KUBO_START_NODE(node);
        // pin=false leaves this stored but unpinned, for the unpin test.
        looseCid = node.addOne({ { u"loose.txt"_s, "stored, not pinned\n" } }, { { u"pin"_s, u"false"_s } });
        // only-hash computes the CID without storing anything, so the node lacks its blocks.
        missingCid = node.addOne({ { u"never.txt"_s, "never stored\n" } }, { { u"only-hash"_s, u"true"_s } });
        // Added with cid-version 1 and no pin. The answer has one entry per file and one for the
        // broken folder, matched by Name below.
        const QList<QJsonObject> damaged = node.add(
            { { u"broken/ok.txt"_s, "intact\n" }, { u"broken/damaged.bin"_s, damagedContent } },
            { { u"cid-version"_s, u"1"_s }, { u"pin"_s, u"false"_s } });
        for (const QJsonObject& entry : damaged) {
            if (entry.value(u"Name"_s).toString() == u"broken/damaged.bin")
                damagedFile = entry.value(u"Hash"_s).toString();
            if (entry.value(u"Name"_s).toString() == u"broken")
                damagedFolder = entry.value(u"Hash"_s).toString();
        }
        // Lists the child blocks of the file. With at least three of them, removing the one at
        // index 1 still leaves blocks before and after it in this list.
        const QList<QJsonObject> leaves = node.post(u"/refs"_s, { { u"arg"_s, damagedFile } }).lines();
        QVERIFY(leaves.size() >= 3);
        QCOMPARE(node.post(u"/block/rm"_s, { { u"arg"_s, leaves.at(1).value(u"Ref"_s).toString() } }).status, 200);
        QVERIFY(!looseCid.isEmpty() && !missingCid.isEmpty() && !damagedFolder.isEmpty());
    }

    void cleanupTestCase() { node.stop(); }

    // Each row pairs a request the node refuses with the client signal that must carry the node's
    // message.
    void theNodesMessageIsTold_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("signal");
        for (const auto& [operation, signal] : QList<QPair<const char*, const char*>> {
                 { "config key that does not exist", "configKeyRequestFailed" },
                 { "config replace the node refuses", "configReplaceFailed" },
                 { "DHT statistics offline", "dhtStatsFailed" },
                 { "bitswap statistics offline", "bitswapStatFailed" },
                 { "swarm peers offline", "swarmRequestFailed" },
                 { "bootstrap peer that is no address", "bootstrapRequestFailed" },
                 { "IPNS publish offline", "ipnsPublishFailed" },
                 { "IPNS resolve of an unknown name", "ipnsResolveFailed" },
                 { "remote service without an HTTP endpoint", "remoteServiceAddFailed" },
                 { "listing of a block the node lacks", "errorOccurred" } })
            QTest::newRow(operation) << QString::fromLatin1(operation) << QString::fromLatin1(signal);
    }

    void theNodesMessageIsTold()
    {
        QFETCH(QString, operation);
        QFETCH(QString, signal);
        auto client = newClient();
        FailureRecorder recorder(client.get());
        // The same request the client makes, answered by the node to the test.
        KuboNode::Answer answer;
        // Used only as the name in the IPNS resolve row.
        const QString peer = u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s;
        if (operation.startsWith(u"config key")) {
            // Each branch first sends the request to the node directly to get its answer, then has
            // the client make the same request.
            answer = node.post(u"/config"_s, { { u"arg"_s, u"No.Such.Key"_s } });
            client->fetchConfigKey(u"No.Such.Key"_s, false);
        } else if (operation.startsWith(u"config replace")) {
            // "[]" is a JSON array, not a config object.
            answer = node.postFiles(u"/config/replace"_s, { { u"config.json"_s, "[]" } }, {});
            client->replaceConfig("[]");
        } else if (operation.startsWith(u"DHT")) {
            answer = node.post(u"/stats/dht"_s);
            client->fetchDhtStats(QString());
        } else if (operation.startsWith(u"bitswap")) {
            answer = node.post(u"/bitswap/stat"_s, { { u"verbose"_s, u"false"_s }, { u"human"_s, u"false"_s } });
            client->fetchBitswapStat(false, false);
        } else if (operation.startsWith(u"swarm")) {
            answer = node.post(u"/swarm/peers"_s);
            client->fetchSwarmPeers();
        } else if (operation.startsWith(u"bootstrap")) {
            answer = node.post(u"/bootstrap/add"_s, { { u"arg"_s, u"not-an-address"_s } });
            client->bootstrapAddPeer(u"not-an-address"_s);
        } else if (operation.startsWith(u"IPNS publish")) {
            answer = node.post(u"/name/publish"_s, { { u"arg"_s, u"/ipfs/"_s + looseCid }, { u"key"_s, u"self"_s } });
            client->publishIpns(looseCid, QString());
        } else if (operation.startsWith(u"IPNS resolve")) {
            answer = node.post(u"/name/resolve"_s, { { u"arg"_s, u"/ipns/"_s + peer } });
            client->resolveIpns(peer);
        } else if (operation.startsWith(u"remote service")) {
            answer = node.post(u"/pin/remote/service/add"_s,
                { { u"arg"_s, u"bad"_s }, { u"arg"_s, u"ftp://127.0.0.1/"_s }, { u"arg"_s, u"secret"_s } });
            client->addRemoteService(u"bad"_s, u"ftp://127.0.0.1/"_s, u"secret"_s);
        } else {
            answer = node.post(u"/ls"_s, { { u"arg"_s, missingCid } });
            client->fetchLs(missingCid);
        }
        // The row means something only if the node itself failed with a message; otherwise its
        // body is printed.
        QVERIFY2(answer.status >= 400 && !answer.message().isEmpty(), answer.body.constData());

        QTRY_VERIFY_WITH_TIMEOUT(!recorder.first(signal).isEmpty(), 30000);
        // The client's text may add words of its own but must contain the node's message.
        QVERIFY2(recorder.first(signal).contains(answer.message()),
            qPrintable(recorder.first(signal) + u" / node: "_s + answer.message()));
        QVERIFY2(quotedRequest(recorder).isEmpty(), qPrintable(quotedRequest(recorder)));
    }

    // The node refuses to remove what it does not pin; the client finds that out first and says so,
    // in no words of a failure.
    void unpinOfWhatIsNotPinnedSaysSo()
    {
        // Asked of the node directly, it answers 500 with "not pinned".
        const KuboNode::Answer answer = node.post(u"/pin/rm"_s, { { u"arg"_s, looseCid } });
        QCOMPARE(answer.status, 500);
        QVERIFY2(answer.message().contains(u"not pinned"_s), answer.body.constData());

        auto client = newClient();
        FailureRecorder recorder(client.get());
        QSignalSpy finished(client.get(), &IpfsClient::unpinFinished);
        client->unpin({ looseCid }, true);
        QVERIFY(finished.wait(30000));
        // The report sorts the CID into notPinned, with removed and failed left empty.
        const UnpinReport report = finished.first().first().value<UnpinReport>();
        QCOMPARE(report.notPinned, QStringList { looseCid });
        QVERIFY(report.removed.isEmpty() && report.failed.isEmpty());
        // No failure signal fired: not being pinned is reported, not treated as an error.
        QVERIFY2(recorder.failures.isEmpty(), qPrintable(recorder.failures.value(0).second));
    }

    // A file whose block is gone: the node starts the answer, then fails in its trailer.
    void aReadThatFailsMidwayIsAFailure()
    {
        // The node answers 200 and starts the body, then puts its error in the X-Stream-Error
        // trailer, so the body is shorter than the content.
        const KuboNode::Answer answer = node.post(u"/cat"_s, { { u"arg"_s, damagedFile } });
        const QString nodeMessage = QString::fromUtf8(answer.trailer("X-Stream-Error"));
        QCOMPARE(answer.status, 200);
        QVERIFY(!nodeMessage.isEmpty());
        QVERIFY(answer.body.size() < damagedContent.size());

        auto client = newClient();
        FailureRecorder recorder(client.get());
        // Parented to the test object and deleted at the end of the test.
        ContentStream* stream = client->streamCat(damagedFile, this);
        QSignalSpy completed(stream, &ContentStream::completed);
        QSignalSpy failed(stream, &ContentStream::failed);
        // Waits for either outcome, so a wrong completed signal fails the test instead of timing
        // out.
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 30000);
        QCOMPARE(completed.count(), 0);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.contains(nodeMessage), qPrintable(message));
        // The failure comes through the stream alone, not through the client's failure signals.
        QVERIFY2(recorder.failures.isEmpty(), qPrintable(recorder.failures.value(0).second));
        delete stream;
    }

    // Walking the damaged DAG: "/refs" reports the walk error as a line, "/dag/stat" as its error.
    void aWalkThatFailsIsAFailure()
    {
        QString walkError;
        // With the DAG damaged, at least one /refs line carries an Err text; the last such text is
        // kept.
        for (const QJsonObject& line :
            node.post(u"/refs"_s, { { u"arg"_s, damagedFolder }, { u"recursive"_s, u"true"_s }, { u"unique"_s, u"true"_s } })
                .lines()) {
            if (!line.value(u"Err"_s).toString().isEmpty())
                walkError = line.value(u"Err"_s).toString();
        }
        QVERIFY(!walkError.isEmpty());
        const QString statError
            = node.post(u"/dag/stat"_s, { { u"arg"_s, damagedFolder }, { u"progress"_s, u"false"_s } }).message();
        QVERIFY(!statError.isEmpty());

        auto client = newClient();
        FailureRecorder recorder(client.get());
        QSignalSpy refs(client.get(), &IpfsClient::refsReceived);
        QSignalSpy refsFailed(client.get(), &IpfsClient::refsFailed);
        QSignalSpy sizes(client.get(), &IpfsClient::dagStatReceived);
        // Both requests go out together. The wait ends when refsFailed and dagStatReceived have
        // each fired once.
        client->fetchRefs(damagedFolder);
        client->fetchObjectStat(damagedFolder);
        QTRY_VERIFY_WITH_TIMEOUT(refsFailed.count() == 1 && sizes.count() == 1, 30000);
        QCOMPARE(refs.count(), 0); // no partial list passed off as the block count
        // For the damaged folder, the second argument of dagStatReceived is -1 rather than a
        // partial size.
        QCOMPARE(sizes.first().at(1).value<qint64>(), qint64(-1));
        // True when any recorded failure text contains the given node message.
        const auto told = [&recorder](const QString& text) {
            return std::any_of(recorder.failures.cbegin(), recorder.failures.cend(),
                [&text](const auto& failure) { return failure.second.contains(text); });
        };
        QVERIFY2(told(walkError), qPrintable(walkError));
        QVERIFY2(told(statError), qPrintable(statError));
        QVERIFY2(quotedRequest(recorder).isEmpty(), qPrintable(quotedRequest(recorder)));
    }

    void aDamagedFileIsNotSavedAsWhole()
    {
        QTemporaryDir target;
        QVERIFY(target.isValid());
        auto client = newClient();
        PinContentsDialog dialog(damagedFolder, client.get(), nullptr);
        dialog.show();
        auto* saveAll = childWithText<QPushButton>(&dialog, u"Save all files to disk\u2026"_s);
        QTRY_VERIFY_WITH_TIMEOUT(saveAll->isEnabled(), 30000);
        chooseFolderNext(target.path());
        saveAll->click();
        // First waits for a file to appear, then for the button to come back enabled, so the whole
        // save has ended before the files are counted.
        QTRY_VERIFY_WITH_TIMEOUT(filesBelow(target.path()).size() > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(saveAll->isEnabled(), 30000);

        const QHash<QString, QByteArray> written = filesBelow(target.path());
        // Only ok.txt is written; the damaged file is left out rather than saved short.
        QCOMPARE(written.size(), 1);
        QVERIFY2(written.keys().first().endsWith(u"ok.txt"_s), qPrintable(written.keys().first()));
    }

    // The default Origin is refused by Kubo, which allows only its own API origin unless told.
    void aRefusedOriginIsExplained()
    {
        QSettings settings = appSettings();
        // Makes the client send an Origin header, which the node rejects. The setting is removed
        // again after the count is checked.
        settings.setValue(u"http/sendOrigin"_s, true);
        settings.sync();
        auto client = newClient();
        FailureRecorder recorder(client.get());
        client->fetchNodeInfo();
        // Said of the node, once: it refuses every request that carries the header.
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.first(u"nodeRefusedRequests"_s).isEmpty(), 30000);
        const QString told = recorder.first(u"nodeRefusedRequests"_s);
        // Exactly one failure is recorded for the whole attempt.
        QCOMPARE(recorder.failures.size(), 1);
        settings.remove(u"http/sendOrigin"_s);
        settings.sync();
        // The text names the node config key that would allow the origin.
        QVERIFY2(told.contains(u"API.HTTPHeaders.Access-Control-Allow-Origin"_s), qPrintable(told));
        QVERIFY2(quotedRequest(recorder).isEmpty(), qPrintable(quotedRequest(recorder)));
    }

    // The node dies while the window loads the metadata of a few thousand pins: the window says so
    // once, sends nothing more to the dead port, and the next refresh asks again.
    void aNodeGoneDuringMetadataIsToldOnce()
    {
        // A node of its own, so stopping it leaves the shared node running for the other tests.
        KuboNode doomed;
        KUBO_START_NODE(doomed);
        constexpr int kPins = 3000;
        QList<KuboNode::File> files;
        for (int i = 0; i < kPins; ++i)
            files.append({ u"gone-%1.txt"_s.arg(i), "soon gone " + QByteArray::number(i) + '\n' });
        // With default pinning, add returns one entry per file here, each with distinct content
        // and so its own CID.
        QCOMPARE(doomed.add(files, { { u"cid-version"_s, u"1"_s } }).size(), kPins);
        const QString reason = u"Cannot reach the node at 127.0.0.1:%1: "_s.arg(doomed.port());

        KuboWindow window(doomed);
        auto* dot = window.get()->findChild<ConnectionStatusDot*>(u"statusIcon"_s);
        auto* peer = window.get()->findChild<QLabel*>(u"peerIdLabel"_s);
        auto* count = window.get()->findChild<QLabel*>(u"countLabel"_s);
        // Killed as soon as the table has its rows: their lookups have only just been asked for.
        QSignalSpy applied(window.model(), &PinModel::pinsApplied);
        QVERIFY(applied.wait(60000));
        QCOMPARE(window.model()->rowCount(), kPins + 1); // and the empty folder every repository pins
        QVERIFY(peer->text().startsWith(u"PeerID: "_s));
        // Stopped right after the rows appear, while the metadata requests for each pin are still
        // pending.
        doomed.stop();

        QTRY_COMPARE_WITH_TIMEOUT(dot->currentState(), ConnectionStatusDot::Disconnected, 30000);
        QVERIFY2(dot->toolTip().contains(reason), qPrintable(dot->toolTip()));
        QVERIFY2(window.notification().startsWith(u"\u26A0  "_s + reason), qPrintable(window.notification()));
        QCOMPARE(peer->text(), u"Not connected"_s);
        QVERIFY2(count->text().contains(u"stopped: the node cannot be reached"_s), qPrintable(count->text()));
        QVERIFY2(!count->text().contains(u"failed"_s), qPrintable(count->text()));
        // Counts the requests sent so far. After half a second of queued events the log must not
        // grow, so nothing more goes to the dead port.
        const qsizetype sent = window.get()->rpcLog().size();
        QTest::qWait(500); // whatever else of the failure is still queued runs now
        QCOMPARE(window.get()->rpcLog().size(), sent);
        const QStringList log = window.get()->rpcLog();
        const auto asked = std::count_if(log.cbegin(), log.cend(),
            [](const QString& line) { return line.contains(u"/api/v0/dag/stat?"_s); });
        // Fewer than 1500 dag/stat lookups went out, so the window stopped asking once the node
        // was gone instead of trying every pin.
        QVERIFY2(asked < kPins / 2, qPrintable(QString::number(asked)));
        QVERIFY(window.idle());

        // The next refresh asks again, and is told the same once more.
        window.refreshButton()->click();
        // The click sets Checking at once, before any answer arrives.
        QCOMPARE(dot->currentState(), ConnectionStatusDot::Checking);
        QTRY_VERIFY_WITH_TIMEOUT(window.idle(), 30000);
        QCOMPARE(dot->currentState(), ConnectionStatusDot::Disconnected);
        // Only the requests the refresh sent; it must ask again for the pins and the node's id.
        const QStringList again = window.get()->rpcLog().mid(sent);
        QVERIFY(std::any_of(again.cbegin(), again.cend(),
            [](const QString& line) { return line.contains(u"/api/v0/pin/ls?"_s); }));
        QVERIFY(std::any_of(again.cbegin(), again.cend(),
            [](const QString& line) { return line.endsWith(u"/api/v0/id"_s); }));
        // The refresh is told the same reason as before.
        QVERIFY2(window.notification().startsWith(u"\u26A0  "_s + reason), qPrintable(window.notification()));
    }
};

QTEST_MAIN(TestKuboFailures)
#include "tst_kubo_failures.moc"
