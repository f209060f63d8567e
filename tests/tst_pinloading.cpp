/*
 * Tests loading the pin listing through IpfsClient::fetchPins against a local FakeKuboNode. Each
 * test routes /pin/ls to a canned, streamed, held or failing answer, starts a load, and watches
 * pinsReceived, streamEntriesLoaded, connectionStatusChanged, errorOccurred and
 * nodeRefusedRequests through QSignalSpy. init builds a fresh node and client for every test
 * function and data row, and cleanup deletes both, so no route or pending reply carries over.
 * Tests that need a fixed order of answers hold one request open with FakeKuboNode::held and
 * release it later. parsePinLsLine and PinLineCounter are also driven directly, without any
 * network.
 */
#include <QtTest>

#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <algorithm>

#include "appsettings.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "pinlistparser.h"

#include <memory>

// Lets Response be a QTest data column, as badBodies_data uses it; QFETCH of a type unknown to the
// meta-type system would not compile.
Q_DECLARE_METATYPE(FakeKuboNode::Response)

namespace {

// Builds one pin line as a node streams it, with the members in the order Cid, Name, Type and a
// closing line feed. The Name member is left out when name is empty. For example, pinLine("bafyA",
// "recursive", "photos") gives {"Cid":"bafyA","Name":"photos","Type":"recursive"} followed by a
// line feed. Nothing is escaped, so callers that want a JSON escape write it into the argument
// themselves.
QByteArray pinLine(const QByteArray& cid, const QByteArray& type, const QByteArray& name = {})
{
    QByteArray line = "{\"Cid\":\"" + cid + "\",";
    if (!name.isEmpty())
        line += "\"Name\":\"" + name + "\",";
    return line + "\"Type\":\"" + type + "\"}\n";
}

// Collects the CIDs in list order, so that one QCOMPARE checks both the content and the order of a
// delivered list.
QStringList cidsOf(const QList<PinEntry>& pins)
{
    QStringList cids;
    for (const PinEntry& pin : pins)
        cids << pin.cid;
    return cids;
}

// Returns the list carried by the index-th emission of a pinsReceived spy. When that emission
// never came it returns an empty list, so the compare that follows fails instead of reading out of
// range.
QList<PinEntry> pinsOf(const QSignalSpy& spy, int index = 0)
{
    return spy.size() > index ? spy.at(index).first().value<QList<PinEntry>>() : QList<PinEntry>();
}

// Collects the second argument, the count, of each streamEntriesLoaded emission in order; the
// first argument, the source, is dropped.
QList<int> countsOf(const QSignalSpy& progress)
{
    QList<int> counts;
    for (const QList<QVariant>& arguments : progress)
        counts << arguments.at(1).toInt();
    return counts;
}

// A worker hands its result to the GUI thread as a queued call on its thread object, which is then
// deleted. This notes the thread objects that got such a call.
class HandOverWatch : public QObject
{
public:
    // Installed on the application object, it sees events bound for other objects, the worker's
    // thread object among them. The destructor removes it, so no later test passes its events
    // through a dead filter.
    HandOverWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~HandOverWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    // A QPointer becomes null once its thread object is deleted, and handedOver relies on that.
    // Entries are never removed, so size() counts every thread object seen since this watch was
    // built.
    QList<QPointer<QObject>> threads;

    // Some worker handed over, and every one that did is gone: its hand-over has run.
    bool handedOver() const
    {
        // The isEmpty check matters because all_of over an empty range is true, which would report
        // a hand-over before any worker made one.
        return !threads.isEmpty()
            && std::all_of(threads.cbegin(), threads.cend(),
                [](const QPointer<QObject>& thread) { return thread.isNull(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A queued invocation arrives as a MetaCall event. Only receivers that are QThread objects
        // are noted, and each one only once.
        if (event->type() == QEvent::MetaCall && qobject_cast<QThread*>(watched)
            && !threads.contains(watched))
            threads.append(watched);
        // Returning false lets the event reach its receiver; the watch only observes.
        return false;
    }
};

} // namespace

// Loading the pin list: streaming progress, the worker's parse, epochs, cancelling, the composite filter.
class TestPinLoading : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;
    // Recreated in init and deleted in cleanup for every test function and data row.
    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;

    // While a reply is alive it is a child of the client, so an empty child list means every reply
    // of the load, aborted ones included, has been deleted. QTRY_VERIFY keeps the event loop
    // turning until then, up to its default timeout.
    void waitForRepliesReleased(IpfsClient* of = nullptr)
    {
        IpfsClient* target = of ? of : client;
        QTRY_VERIFY(target->findChildren<QNetworkReply*>().isEmpty());
    }

    // One load with the given answer; returns once pinsReceived or errorOccurred came and the reply is gone.
    void load(const FakeKuboNode::Response& response, QSignalSpy& pins, QSignalSpy& errors)
    {
        // Sets the answer the node gives to the listing before the load starts, so the first
        // request already gets it.
        node->route(QStringLiteral("/pin/ls"), response);
        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        // Either terminal signal ends the wait; the caller then checks which of the two came.
        QTRY_VERIFY(!pins.isEmpty() || !errors.isEmpty());
        // The reply must also be gone before the caller asserts, so that nothing of this load can
        // still emit.
        waitForRepliesReleased();
    }

private slots:
    void initTestCase()
    {
        // Switches QStandardPaths to its test locations, so the test never reads or writes the
        // user's real files.
        QStandardPaths::setTestModeEnabled(true);
        // Test executables run in parallel: keep this one's settings store to itself.
        QVERIFY(settingsDir.isValid());
        // Sends user-scope settings files into the temporary directory; the directory is deleted
        // with the test object.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setApplicationVersion(QStringLiteral("1.1.4"));
        // Each run starts from empty settings, whatever an earlier run in the same directory left
        // behind.
        appSettings().clear();
        // Checks that the redirect took effect before any test writes a setting.
        QVERIFY(appSettings().fileName().startsWith(settingsDir.path()));
    }

    void init()
    {
        // start must succeed; otherwise QVERIFY stops the test before the client is pointed at a
        // port that is not listening.
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        client = new IpfsClient(this);
        // The client sends all its requests to the fake node's own host and port.
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        // The client goes first, so the node is still there while the client tears down its
        // replies.
        delete client;
        client = nullptr;
        // node is left dangling here, but init assigns it again before the next test uses it.
        delete node;
    }

    void streamsProgressThenDelivers()
    {
        const QByteArray second = pinLine("bafyB", "direct");
        // The answer comes in three pieces. The first holds a whole entry, a blank line and only
        // the first ten bytes of the second entry, and the second piece finishes that entry. The
        // reader therefore has to join a line split across pieces and must not count the blank
        // line.
        node->route(QStringLiteral("/pin/ls"),
            FakeKuboNode::streamed({ pinLine("bafyA", "recursive", "photos") + "\n  \n" + second.left(10),
                                       second.mid(10), pinLine("QmC", "indirect") },
                30));
        // Progress is recorded as source plus count, for example "pin/ls3", and delivery as
        // "pins". Keeping both in one list lets the test check their relative order.
        QStringList order;
        connect(client, &IpfsClient::streamEntriesLoaded, this,
            [&order](const QString& source, int count) { order << source + QString::number(count); });
        connect(client, &IpfsClient::pinsReceived, this, [&order] { order << QStringLiteral("pins"); });
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);

        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        QVERIFY(pins.wait());
        // However the pieces coalesce on their way (a busy machine reads several at once): blank lines
        // are not counted, a count is reported only when it grew, then once more on delivery.
        QVERIFY2(order.size() >= 3, qPrintable(order.join(u' ')));
        // The last three are the final count, its repeat at delivery, and then the delivery
        // itself.
        QCOMPARE(order.mid(order.size() - 3),
            (QStringList { QStringLiteral("pin/ls3"), QStringLiteral("pin/ls3"), QStringLiteral("pins") }));
        // Any earlier reports must strictly increase. Because the counts here are single digits,
        // string order matches number order: "pin/ls1" sorts before "pin/ls2".
        for (qsizetype i = 1; i <= order.size() - 3; ++i)
            QVERIFY2(order.at(i - 1) < order.at(i), qPrintable(order.join(u' ')));
        // One answered load gives exactly one status change, and it says connected.
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toBool(), true);

        const QList<PinEntry> entries = pinsOf(pins);
        QCOMPARE(cidsOf(entries),
            (QStringList { QStringLiteral("bafyA"), QStringLiteral("bafyB"), QStringLiteral("QmC") }));
        QCOMPARE(entries.at(0).type, QStringLiteral("recursive"));
        QCOMPARE(entries.at(0).name, QStringLiteral("photos"));
        // A line without a Name member yields an empty name, not a missing entry.
        QCOMPARE(entries.at(1).name, QString());
        QCOMPARE(entries.at(2).type, QStringLiteral("indirect"));
        waitForRepliesReleased();
    }

    // Once delivered, a list is the receiver's alone: a value written into it on the next turn of
    // the event loop copies nothing (with a million rows that copy holds the window a good while).
    void aDeliveredListIsTheReceiversAlone_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("one listing") << QStringLiteral("recursive");
        QTest::newRow("two listings joined") << QStringLiteral("recursive+direct");
    }

    void aDeliveredListIsTheReceiversAlone()
    {
        QFETCH(QString, type);
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::streamed({ pinLine("bafyA", "recursive") }));
        QList<PinEntry> kept;
        bool checked = false;
        bool sharedOnNextTurn = true;
        // Assigning pins to kept shares its data. On the next turn of the loop the client must
        // hold no other reference, so kept is detached by then.
        connect(client, &IpfsClient::pinsReceived, this, [&](const QList<PinEntry>& pins) {
            kept = pins;
            // A zero-time single shot runs only after the emitting code has returned to the event
            // loop, which is the point where the client's own copies must be gone.
            QTimer::singleShot(0, this, [&] {
                sharedOnNextTurn = !kept.isDetached();
                checked = true;
            });
        });
        // In the joined row both batches get the same one-entry answer, yet only bafyA comes back
        // once, so the merge keeps one entry per CID.
        client->fetchPins(type, QStringLiteral("base32"), true);
        QTRY_VERIFY(checked);
        QCOMPARE(cidsOf(kept), QStringList { QStringLiteral("bafyA") });
        QVERIFY(!sharedOnNextTurn);
        waitForRepliesReleased();
        // The lambda captures locals by reference, so it has to be disconnected before they go out
        // of scope while the client lives on until cleanup.
        disconnect(client, &IpfsClient::pinsReceived, this, nullptr);
    }

    // A node ends every line. A last line without its line feed is read when it is an entry, and
    // otherwise tells an answer cut off inside an entry: no listing, whatever came before it.
    void lastLineWithoutLineFeed_data()
    {
        QTest::addColumn<QByteArray>("tail");
        // Otherwise the number of entries delivered: the two full lines, plus the tail when the
        // tail is an entry.
        QTest::addColumn<int>("count"); // 0: the load fails
        QTest::newRow("valid entry counts") << pinLine("bafyZ", "direct").trimmed() << 3;
        QTest::newRow("wrapped entry counts")
            << QByteArray(R"({"PinLsObject":{"Cid":"bafyZ","Type":"direct"}})") << 3;
        // Whitespace with no line feed is neither an entry nor a cut entry, so the two earlier
        // lines are delivered alone.
        QTest::newRow("blank") << QByteArray(" \t ") << 2;
        QTest::newRow("cut inside an entry") << QByteArray("{\"Cid\":\"bafyZ\",\"Ty") << 0;
        // A last line that parses as an object but has an empty Cid counts as a cut entry too, and
        // it fails the whole load.
        QTest::newRow("entry without CID") << QByteArray(R"({"Cid":"","Type":"direct"})") << 0;
    }

    void lastLineWithoutLineFeed()
    {
        QFETCH(QByteArray, tail);
        QFETCH(int, count);
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);
        // The first piece holds two complete lines, and the tail arrives alone as a second piece.
        load(FakeKuboNode::streamed(
                 { pinLine("bafyA", "recursive") + pinLine("bafyB", "recursive"), tail }, 20),
            pins, errors);
        if (count == 0) {
            QVERIFY(pins.isEmpty());
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors.first().first().toString(),
                QStringLiteral("The node's answer to the pin listing is malformed: it ends inside an entry"));
            return;
        }
        QVERIFY(errors.isEmpty());
        QCOMPARE(pins.size(), 1);
        QCOMPARE(pinsOf(pins).size(), count);
        // The last progress report equals the number of entries delivered.
        QCOMPARE(progress.last().at(1).toInt(), count);
    }

    void keysObjectForm_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The keys are not in order, so the sorted delivery below shows that the entries follow
        // key order rather than the order in the text.
        const QByteArray keys
            = R"({"bafyC":{"Type":"recursive","Name":"c"},"bafyA":{"Type":"direct"},"QmB":{"Type":"indirect"}})";
        // These rows print the same object four ways: without a final line feed, with one, across
        // many lines, and inside a PinLsList wrapper. All four must give the same three entries.
        QTest::newRow("one line, no line feed") << QByteArray("{\"Keys\":" + keys + "}");
        QTest::newRow("one line") << QByteArray("{\"Keys\":" + keys + "}\n");
        QTest::newRow("pretty printed") << QByteArray(
            "{\n  \"Keys\": {\n    \"bafyC\": {\"Type\": \"recursive\", \"Name\": \"c\"},\n"
            "    \"bafyA\": {\"Type\": \"direct\"},\n    \"QmB\": {\"Type\": \"indirect\"}\n  }\n}\n");
        QTest::newRow("wrapped") << QByteArray("{\"PinLsList\":{\"Keys\":" + keys + "}}\n");
    }

    void keysObjectForm()
    {
        QFETCH(QByteArray, body);
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);
        // A json answer is sent as one body rather than streamed in pieces.
        load(FakeKuboNode::json(body), pins, errors);
        QCOMPARE(pins.size(), 1);
        const QList<PinEntry> entries = pinsOf(pins);
        // In key order.
        QCOMPARE(cidsOf(entries),
            (QStringList { QStringLiteral("QmB"), QStringLiteral("bafyA"), QStringLiteral("bafyC") }));
        QCOMPARE(entries.at(2).type, QStringLiteral("recursive"));
        QCOMPARE(entries.at(2).name, QStringLiteral("c"));
        // The number of keys, whatever lines the object was printed on.
        QCOMPARE(progress.last().at(1).toInt(), 3);
    }

    void wrappedLineForm()
    {
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        // One body mixes a line inside a PinLsObject wrapper with a plain line; each line is read
        // in whichever form it has.
        load(FakeKuboNode::json(R"({"PinLsObject":{"Cid":"bafyA","Type":"recursive","Name":"n"}})"
                                "\n"
                 + pinLine("bafyB", "direct", "m")),
            pins, errors);
        const QList<PinEntry> entries = pinsOf(pins);
        QCOMPARE(cidsOf(entries), (QStringList { QStringLiteral("bafyA"), QStringLiteral("bafyB") }));
        QCOMPARE(entries.at(0).type, QStringLiteral("recursive"));
        QCOMPARE(entries.at(0).name, QStringLiteral("n"));
        QCOMPARE(entries.at(1).name, QStringLiteral("m"));
    }

    void parsePinLsLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QByteArray(R"({"Cid":"bafyA","Type":"recursive","Name":"n"})") << true
                               << QStringLiteral("bafyA") << QStringLiteral("recursive")
                               << QStringLiteral("n");
        QTest::newRow("wrapped") << QByteArray(R"({"PinLsObject":{"Cid":"bafyA","Type":"direct"}})") << true
                                 << QStringLiteral("bafyA") << QStringLiteral("direct") << QString();
        // Values are kept exactly as sent, spaces included, and a missing Type member gives an
        // empty type.
        QTest::newRow("not trimmed") << QByteArray(R"({"Cid":" bafyA ","Name":" n "})") << true
                                     << QStringLiteral(" bafyA ") << QString() << QStringLiteral(" n ");
        // A Type or Name that is not a string becomes an empty string; only the CID decides
        // acceptance.
        QTest::newRow("non-string members") << QByteArray(R"({"Cid":"bafyA","Type":1,"Name":null})") << true
                                            << QStringLiteral("bafyA") << QString() << QString();
        QTest::newRow("CID not a string")
            << QByteArray(R"({"Cid":5})") << false << QString() << QString() << QString();
        QTest::newRow("no CID member")
            << QByteArray(R"({"Type":"recursive"})") << false << QString() << QString() << QString();
        // When a PinLsObject member is present it is the source, even though a top-level Cid
        // exists; a wrapper that is not an object rejects the line.
        QTest::newRow("wrapper not an object") << QByteArray(R"({"PinLsObject":"bafyA","Cid":"bafyB"})")
                                               << false << QString() << QString() << QString();
        QTest::newRow("array") << QByteArray(R"([{"Cid":"bafyA"}])") << false << QString() << QString()
                               << QString();
        QTest::newRow("not JSON") << QByteArray("bafyA") << false << QString() << QString() << QString();
        // Bytes that are not valid UTF-8 reject the line rather than producing a mangled CID.
        QTest::newRow("invalid UTF-8")
            << QByteArray("{\"Cid\":\"\xff\xfe\"}") << false << QString() << QString() << QString();
    }

    void parsePinLsLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(QString, cid);
        QFETCH(QString, type);
        QFETCH(QString, name);
        // The fields are compared only when the line is accepted; the stricter agreement test
        // below also checks what a rejected line leaves behind.
        PinEntry entry;
        QCOMPARE(::parsePinLsLine(line, &entry), accepted);
        if (accepted) {
            QCOMPARE(entry.cid, cid);
            QCOMPARE(entry.type, type);
            QCOMPARE(entry.name, name);
        }
    }

    // The line reader has a quick path for plain lines; whatever the line, it must agree with reading
    // the line as a JSON document.
    void parsePinLsLineAgreesWithJsonReading()
    {
        // This is the reference reading, done with Qt's JSON classes. A PinLsObject member takes
        // precedence over Cid. A wrapper that is not an object becomes an empty object and so has
        // no CID. Missing or non-string values become empty strings. The function writes all three
        // fields before it rejects an empty CID, but leaves them untouched when it returns early,
        // and the parser under test must do the same in both cases.
        const auto reference = [](const QByteArray& line, PinEntry* entry) {
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (!document.isObject())
                return false;
            const QJsonObject object = document.object();
            QJsonObject source;
            if (object.contains(QLatin1String("PinLsObject")))
                source = object.value(QLatin1String("PinLsObject")).toObject();
            else if (object.contains(QLatin1String("Cid")))
                source = object;
            else
                return false;
            entry->cid = source.value(QLatin1String("Cid")).toString();
            entry->type = source.value(QLatin1String("Type")).toString();
            entry->name = source.value(QLatin1String("Name")).toString();
            return !entry->cid.isEmpty();
        };
        // The seeds are starting points for mutation: a plain line, spaced punctuation, a
        // non-ASCII name, escapes, a duplicated Cid (both readers must pick the same one), extra
        // members, a wrapped line, no CID, an empty CID and an empty object.
        const QList<QByteArray> seeds {
            pinLine("bafyA", "recursive", "a name").trimmed(),
            R"( { "Cid" : "bafyA" , "Type":"direct" } )",
            "{\"Cid\":\"bafyA\",\"Name\":\"caf\xc3\xa9\",\"Type\":\"recursive\"}",
            "{\"Cid\":\"ba\\\"fy\",\"Name\":\"\\u00e9\\n\",\"Type\":\"recursive\"}",
            R"({"Cid":"bafyA","Cid":"bafyB"})",
            R"({"Cid":"bafyA","Size":12,"Extra":{"a":[1,2]}})",
            R"({"PinLsObject":{"Cid":"bafyA","Type":"direct","Name":"n"}})",
            R"({"Type":"recursive","Name":"no cid"})",
            R"({"Cid":"","Type":"recursive"})",
            "{}",
        };
        // The size is passed explicitly as 30 bytes. They cover JSON punctuation, several
        // whitespace bytes, a digit, the letters of the member names and non-ASCII bytes, so
        // mutations produce near-misses of real lines.
        const QByteArray alphabet("{}[]\":,\\ \t\r\n\v0aCidTypeName\x7f\xc3\xa9\xff", 30);
        // A fixed seed makes every run try the same lines, so a line that fails once fails again.
        QRandomGenerator random(20261210);
        for (int round = 0; round < 20000; ++round) {
            QByteArray line = seeds.at(random.bounded(int(seeds.size())));
            // Between zero and three mutations per line, so about a quarter of the rounds test a
            // seed unchanged.
            const int mutations = random.bounded(4);
            // The loop stops on an empty line, as there would be no position to choose in it.
            for (int m = 0; m < mutations && !line.isEmpty(); ++m) {
                const int at = random.bounded(int(line.size()));
                const char byte = alphabet.at(random.bounded(int(alphabet.size())));
                // A byte is removed, inserted or overwritten, each with equal chance.
                switch (random.bounded(3)) {
                case 0:
                    line.remove(at, 1);
                    break;
                case 1:
                    line.insert(at, byte);
                    break;
                default:
                    line[at] = byte;
                    break;
                }
            }
            PinEntry expected;
            // The "unset" sentinel shows whether a reader wrote a field. Both entries start out
            // identical, so any field written by only one of the readers makes the compares below
            // fail.
            expected.cid = expected.type = expected.name = QStringLiteral("unset");
            PinEntry actual = expected;
            const bool accepted = reference(line, &expected);
            QCOMPARE(::parsePinLsLine(line, &actual), accepted);
            QCOMPARE(actual.cid, expected.cid);
            QCOMPARE(actual.type, expected.type);
            QCOMPARE(actual.name, expected.name);
        }
    }

    void lineCounterIsIndependentOfChunking()
    {
        // The stream holds entries a, b and c, a blank line, a line of only a space and a carriage
        // return, a junk line "  x", and "tail" with no line feed.
        const QByteArray stream
            = pinLine("a", "r") + "\n \r\n" + pinLine("b", "r") + "  x\n" + pinLine("c", "r") + "tail";
        PinLineCounter whole;
        // The count is 4 because every non-blank line that has its line feed counts, the junk "
        // x" included. Blank and whitespace-only lines do not count, and neither does the
        // unterminated tail.
        QCOMPARE(whole.feed(stream), 4);
        // tailStart is where the unterminated "tail" begins: four bytes before the end.
        QCOMPARE(whole.tailStart(), stream.size() - 4);
        // The stream is fed in pieces of 1 to 8 bytes. Each feed returns only the lines it
        // completed, so the returns must add up to the same 4. tailStart is an offset into the
        // whole stream, not into the last piece.
        for (qsizetype cut = 1; cut < 9; ++cut) {
            PinLineCounter counter;
            int total = 0;
            for (qsizetype at = 0; at < stream.size(); at += cut)
                total += counter.feed(QByteArrayView(stream).sliced(at, qMin(cut, stream.size() - at)));
            QCOMPARE(total, 4);
            QCOMPARE(counter.tailStart(), whole.tailStart());
        }
    }

    void twoLoadsInARow()
    {
        int served = 0;
        // The first request is held open and the second is answered at once, so the two loads are
        // in flight together.
        node->route(QStringLiteral("/pin/ls"), [&served](const FakeKuboNode::Request&) {
            return ++served == 1 ? FakeKuboNode::held()
                                 : FakeKuboNode::json(pinLine("bafySecond", "recursive"));
        });
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);

        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        // The test waits until the first request has reached the node; otherwise the second fetch
        // could be the first one served.
        QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 1);
        // Starting a load while one is pending outdates the pending one.
        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        QVERIFY(pins.wait());
        QCOMPARE(cidsOf(pinsOf(pins)), QStringList { QStringLiteral("bafySecond") });

        // The first load's answer arrives late: chunks and result are ignored.
        node->releaseHeld(QStringLiteral("/pin/ls"),
            FakeKuboNode::streamed({ pinLine("bafyFirst", "recursive"), pinLine("bafyOld", "direct") }, 10));
        waitForRepliesReleased();
        QVERIFY(!pins.wait(300));
        QCOMPARE(pins.size(), 1);
        QCOMPARE(status.size(), 1);
        // Both reports belong to the second load: its single entry once as the count grew, and
        // once more at delivery.
        QCOMPARE(countsOf(progress), (QList<int> { 1, 1 }));
        QVERIFY(errors.isEmpty());
    }

    void cancelWhileStreaming()
    {
        QList<QByteArray> pieces;
        // Twenty pieces of one entry each give the stream many points at which the cancel can
        // land.
        for (int i = 0; i < 20; ++i)
            pieces << pinLine("bafy" + QByteArray::number(i), "recursive");
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::streamed(pieces, 25));
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);

        client->fetchPins(QStringLiteral("all"), QStringLiteral("base32"), true);
        // Waiting for the first progress report puts the cancel in the middle of the stream.
        QVERIFY(progress.wait());
        client->cancelActiveLoading();
        // The number of reports is taken right after the cancel; no report may follow it.
        const qsizetype seen = progress.size();
        waitForRepliesReleased();
        QVERIFY(!pins.wait(600));
        QCOMPARE(progress.size(), seen);
        // A cancelled load reports no connection status at all, neither connected nor not.
        QVERIFY(status.isEmpty());
        QVERIFY(errors.isEmpty());
    }

    // A receiver of the delivery's progress signal that begins a new load outdates the list being
    // delivered: it is not emitted after that.
    void loadBegunByAReceiverOfTheDelivery()
    {
        int served = 0;
        node->route(QStringLiteral("/pin/ls"), [&served](const FakeKuboNode::Request&) {
            // The first request gets bafyOld and every later one bafyNew, so the delivered CID
            // shows which load won.
            return FakeKuboNode::json(pinLine(++served == 1 ? "bafyOld" : "bafyNew", "recursive"));
        });
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        bool replyFinished = false;
        bool reloaded = false;
        // The status signal comes when the reply is done, so a progress report after it is the
        // delivery's repeat of the count, not a streaming one.
        connect(client, &IpfsClient::connectionStatusChanged, this, [&] { replyFinished = true; });
        connect(client, &IpfsClient::streamEntriesLoaded, this, [&] {
            // Reports made during streaming are ignored, and the reload happens only once.
            if (!replyFinished || reloaded)
                return;
            reloaded = true;
            client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        });

        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        QTRY_COMPARE(pins.size(), 1);
        waitForRepliesReleased();
        QTest::qWait(100);
        QVERIFY(reloaded);
        // One delivery, and it carries bafyNew: the old list was dropped after its receiver began
        // the new load.
        QCOMPARE(pins.size(), 1);
        QCOMPARE(cidsOf(pinsOf(pins)), QStringList { QStringLiteral("bafyNew") });
    }

    // A large body is read a slice per turn of the event loop (as much as has come, at most a slice);
    // a load begun or a cancel between two slices leaves the rest of it unread and unreported.
    void newLoadBetweenSlicesOfALargeBody_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("cancel") << true;
        QTest::newRow("new load") << false;
    }

    void newLoadBetweenSlicesOfALargeBody()
    {
        QFETCH(bool, cancel);
        // Shared with the serving thread; on the heap, as no stack frame of this thread may be reused
        // for it while that thread could still be touching it.
        struct Served {
            QByteArray large;
            QAtomicInt requests = 0;
        };
        // The shared pointer is captured by value in the route below, so the data lives as long as
        // any copy of that route does, even after this function has returned.
        const auto served = std::make_shared<Served>();
        // 80000 lines of about 95 bytes each make a body of roughly 7 MB, much more than one
        // slice.
        for (int i = 0; i < 80000; ++i)
            served->large += pinLine(
                "bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi" + QByteArray::number(i),
                "recursive");
        // Served from a thread of its own, so that the body can arrive while this thread is busy.
        QThread serving;
        // The node has no parent because it moves to another thread; it is deleted through
        // deleteLater once that thread finishes.
        auto* remote = new FakeKuboNode;
        connect(&serving, &QThread::finished, remote, &QObject::deleteLater);
        remote->route(QStringLiteral("/pin/ls"), [served](const FakeKuboNode::Request&) {
            // fetchAndAddOrdered returns the value before the increment, so only the very first
            // request gets the large body and every later one gets bafyNext.
            if (served->requests.fetchAndAddOrdered(1) > 0)
                return FakeKuboNode::json(pinLine("bafyNext", "direct"));
            QThread::msleep(300); // lets the test thread see the request before the answer
            return FakeKuboNode::json(served->large);
        });
        // Listening before the move: the thread then only serves.
        QVERIFY(remote->start());
        const quint16 port = remote->port();
        // From here on the serving thread owns the node and its sockets.
        remote->moveToThread(&serving);
        serving.start();
        // The guard stops and joins the serving thread on every exit, a failed QVERIFY included,
        // before served and remote are left behind.
        auto stopServing = qScopeGuard([&] {
            serving.quit();
            serving.wait();
        });
        // The client is pointed away from the per-test node at the threaded one.
        client->setEndpoint(QStringLiteral("127.0.0.1"), port);

        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        QList<int> counts;
        bool leftUnread = false;
        // Only the first report acts. At that moment some of the body must still be unread, either
        // bytes buffered in the reply or a reply not yet finished. The handler then cancels, or
        // starts a direct load that replaces this one.
        connect(client, &IpfsClient::streamEntriesLoaded, this, [&](const QString&, int count) {
            counts << count;
            if (counts.size() > 1)
                return;
            const QList<QNetworkReply*> replies = client->findChildren<QNetworkReply*>();
            leftUnread = replies.size() == 1
                && (replies.first()->bytesAvailable() > 0 || !replies.first()->isFinished());
            if (cancel)
                client->cancelActiveLoading();
            else
                client->fetchPins(QStringLiteral("direct"), QStringLiteral("base32"), true);
        });

        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        // The timeout is in milliseconds, generous because building and serving the body takes a
        // while.
        QTRY_COMPARE_WITH_TIMEOUT(served->requests.loadAcquire(), 1, 10000);
        QThread::msleep(1500); // busy: much of the body comes in meanwhile
        QTRY_VERIFY(!counts.isEmpty());
        QVERIFY2(leftUnread, "nothing of the body was left to read");
        if (!cancel) {
            QTRY_COMPARE(pins.size(), 1);
            QCOMPARE(cidsOf(pinsOf(pins)), QStringList { QStringLiteral("bafyNext") });
            // After the first report come the new load's two: one as its single entry arrived, one
            // at delivery.
            QCOMPARE(counts.mid(1), (QList<int> { 1, 1 }));
        }
        waitForRepliesReleased();
        QTest::qWait(200); // a worker result of the large body would have come by now
        QCOMPARE(pins.size(), cancel ? 0 : 1);
        // With cancel only the first report exists; with a new load, that report plus the new
        // load's two.
        QCOMPARE(counts.size(), cancel ? 1 : 3);
        QVERIFY(errors.isEmpty());
        // A cancelled large body reports no status; the replacing load reports its own answer
        // once.
        QCOMPARE(status.size(), cancel ? 0 : 1);
    }

    void cancelAbortsHeldLoadSilently()
    {
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::held());
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        // recursive+direct sends one request per type, so two requests are held here.
        client->fetchPins(QStringLiteral("recursive+direct"), QStringLiteral("base32"), true);
        // Both requests must be held at the node before the cancel, so it aborts two live
        // requests.
        QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 2);
        client->cancelActiveLoading();
        waitForRepliesReleased();
        QVERIFY(pins.isEmpty());
        QVERIFY(errors.isEmpty());
        QVERIFY(status.isEmpty());

        // The client is ready for the next load at once.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::json(pinLine("bafyA", "recursive")));
        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        QVERIFY(pins.wait());
        QCOMPARE(cidsOf(pinsOf(pins)), QStringList { QStringLiteral("bafyA") });
    }

    void compositeMerge_data()
    {
        QTest::addColumn<QString>("later");
        QTest::newRow("direct delivered later") << QStringLiteral("direct");
        QTest::newRow("recursive delivered later") << QStringLiteral("recursive");
    }

    void compositeMerge()
    {
        QFETCH(QString, later);
        // The batch not delivered later is answered at once.
        const QString earlier
            = later == QLatin1String("direct") ? QStringLiteral("recursive") : QStringLiteral("direct");
        // bafyShared is in both bodies, with a different type in each, to show which batch wins on
        // a duplicate.
        const QHash<QString, QByteArray> bodies {
            { QStringLiteral("recursive"),
                pinLine("bafyShared", "recursive") + pinLine("QmUpper", "recursive")
                    + pinLine("bafyB", "recursive") },
            { QStringLiteral("direct"),
                pinLine("bafyD", "direct") + pinLine("bafyShared", "direct") + pinLine("QmA", "direct") },
        };
        node->route(QStringLiteral("/pin/ls"), [&](const FakeKuboNode::Request& request) {
            const QString type = request.queryValue(QStringLiteral("type"));
            // The type query value picks the body; the later batch is held.
            return type == later ? FakeKuboNode::held() : FakeKuboNode::json(bodies.value(type));
        });
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy progress(client, &IpfsClient::streamEntriesLoaded);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);

        client->fetchPins(QStringLiteral("recursive+direct"), QStringLiteral("base32"), true);
        QTRY_COMPARE(node->requestCount(QStringLiteral("/pin/ls")), 2);
        QStringList types;
        for (const FakeKuboNode::Request& request : node->requests(QStringLiteral("/pin/ls")))
            types << request.queryValue(QStringLiteral("type"));
        // The recursive request is sent before the direct one.
        QCOMPARE(types, (QStringList { QStringLiteral("recursive"), QStringLiteral("direct") }));

        // The streamed count changes once to 3; a second 3 is the earlier batch's delivery.
        QTRY_COMPARE(countsOf(progress).count(3), 2);
        QVERIFY(pins.isEmpty());
        node->releaseHeld(QStringLiteral("/pin/ls"), FakeKuboNode::json(bodies.value(later)));
        // Releasing the held batch completes the combined load, and only then is the merged list
        // delivered.
        QVERIFY(pins.wait());

        const QList<PinEntry> merged = pinsOf(pins);
        // Sorted by code unit: upper-case CIDs first.
        QCOMPARE(cidsOf(merged),
            (QStringList { QStringLiteral("QmA"), QStringLiteral("QmUpper"), QStringLiteral("bafyB"),
                QStringLiteral("bafyD"), QStringLiteral("bafyShared") }));
        // bafyShared sorts last and carries the type of the batch delivered later, so on a
        // duplicate CID the later batch's entry wins.
        QCOMPARE(merged.last().type, later);
        // One status change per answered request, two in all.
        QCOMPARE(status.size(), 2);
        waitForRepliesReleased();
        // The merged list is delivered once only, even after every reply is gone.
        QCOMPARE(pins.size(), 1);
    }

    void compositeBatchFails_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("direct fails") << QStringLiteral("direct");
        QTest::newRow("recursive fails") << QStringLiteral("recursive");
    }

    void compositeBatchFails()
    {
        QFETCH(QString, failing);
        node->route(QStringLiteral("/pin/ls"), [failing](const FakeKuboNode::Request& request) {
            const QString type = request.queryValue(QStringLiteral("type"));
            if (type == failing)
                return FakeKuboNode::kuboError(QStringLiteral("pin listing failed"));
            // The batch that succeeds lists bafyB before bafyA; the delivered list is sorted.
            return FakeKuboNode::json(pinLine("bafyB", type.toUtf8()) + pinLine("bafyA", type.toUtf8()));
        });
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);

        // The entries offered for sharing are let go once the load is over, a batch failed or not.
        const QList<PinEntry> held { PinEntry { QStringLiteral("bafyA"), QStringLiteral("recursive"), QString() } };
        client->fetchPins(QStringLiteral("recursive+direct"), QStringLiteral("base32"), true, held);
        QTRY_VERIFY(!pins.isEmpty() && !errors.isEmpty());
        waitForRepliesReleased();
        // QTRY_VERIFY polls, because the client may drop its reference a turn or more after the
        // last reply is released.
        QTRY_VERIFY(held.isDetached());
        QCOMPARE(pins.size(), 1);
        // The failed batch adds nothing; the other batch's entries come back sorted.
        QCOMPARE(cidsOf(pinsOf(pins)), (QStringList { QStringLiteral("bafyA"), QStringLiteral("bafyB") }));
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().first().toString().startsWith(
            QStringLiteral("The node could not list pins: pin listing failed")));
        // The node answered both halves, one with an error: it is connected.
        QVERIFY(!status.contains(QList<QVariant> { false }));
        QVERIFY(status.contains(QList<QVariant> { true }));
    }

    void workerResultAfterClientDestroyed()
    {
        // Escaped names take the slower JSON reading: the parse outlasts the client by far.
        QByteArray body;
        // 60000 entries, each with an escaped name, which pinLine passes through unchanged into
        // the JSON.
        for (int i = 0; i < 60000; ++i)
            body += pinLine(
                "bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi" + QByteArray::number(i),
                "recursive", "a\\u0020name");
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::json(body));

        HandOverWatch watch;
        // The client has no parent, so the test itself deletes it at the chosen moment.
        auto* doomed = new IpfsClient;
        doomed->setEndpoint(node->host(), node->port());
        // The worker starts right after this signal; a deletion queued from it runs before the
        // worker's result, which is queued behind it, however long the window waits for a core.
        QSignalSpy delivered(doomed, &IpfsClient::pinsReceived);
        int handOversBeforeDelete = -1;
        int deliveredBeforeDelete = -1;
        // Only the first status change schedules the deletion, and nothing is scheduled once the
        // client is gone.
        connect(doomed, &IpfsClient::connectionStatusChanged, this, [&] {
            if (handOversBeforeDelete >= 0 || !doomed)
                return;
            handOversBeforeDelete = 0;
            QMetaObject::invokeMethod(
                this,
                [&] {
                    // The number of hand-overs seen so far is recorded, so that later ones can be
                    // told apart from workers of earlier tests.
                    handOversBeforeDelete = int(watch.threads.size());
                    deliveredBeforeDelete = int(delivered.count());
                    // std::exchange clears doomed in the same step as the delete, which is what
                    // the wait below looks for.
                    delete std::exchange(doomed, nullptr);
                },
                Qt::QueuedConnection);
        });
        doomed->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        // The wait allows 20 seconds while the event loop keeps turning until the queued deletion
        // has run.
        QTRY_VERIFY_WITH_TIMEOUT(!doomed, 20000);
        // No delivery reached the client before it was deleted.
        QCOMPARE(deliveredBeforeDelete, 0);

        // The result comes back with nobody to take it and is dropped. A delivery into the deleted
        // client would be a use after free: the address sanitizer build stops there. (Workers of
        // earlier tests may hand over meanwhile too: ours is one more.)
        QTRY_VERIFY_WITH_TIMEOUT(watch.threads.size() > handOversBeforeDelete && watch.handedOver(), 20000);

        // A live client still gets the same work's result.
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        // The live client is served the same route, so it gets the same large body.
        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        QVERIFY(pins.wait(20000));
        // All 60000 entries arrive, so the slow reading finishes and delivers normally.
        QCOMPARE(pinsOf(pins).size(), 60000);
    }

    void typeQuery_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("cidBase");
        QTest::addColumn<bool>("upgrade");
        QTest::addColumn<QString>("query");
        // An empty type is sent as all. The other parameters always follow in the same order.
        QTest::newRow("empty type")
            << QString() << QStringLiteral("base32") << true
            << QStringLiteral("type=all&names=true&stream=true&cid-base=base32&upgrade-cidv0-in-output=true");
        QTest::newRow("all")
            << QStringLiteral("all") << QStringLiteral("base32") << true
            << QStringLiteral("type=all&names=true&stream=true&cid-base=base32&upgrade-cidv0-in-output=true");
        // An empty base is still sent as an empty cid-base value, and false for upgrade is written
        // out.
        QTest::newRow("indirect, no base")
            << QStringLiteral("indirect") << QString() << false
            << QStringLiteral("type=indirect&names=true&stream=true&cid-base=&upgrade-cidv0-in-output=false");
        // The type is passed through exactly as given, with its case and plus sign.
        QTest::newRow("case matters")
            << QStringLiteral("Recursive+Direct") << QStringLiteral("base58btc") << true
            << QStringLiteral("type=Recursive+Direct&names=true&stream=true&cid-base=base58btc"
                              "&upgrade-cidv0-in-output=true");
    }

    void typeQuery()
    {
        QFETCH(QString, type);
        QFETCH(QString, cidBase);
        QFETCH(bool, upgrade);
        QFETCH(QString, query);
        // An empty body is enough here; only the request is inspected.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::json(QByteArray()));
        client->fetchPins(type, cidBase, upgrade);
        QTRY_COMPARE(node->requestCount(QStringLiteral("/pin/ls")), 1);
        QStringList received;
        const FakeKuboNode::Request request = node->requests(QStringLiteral("/pin/ls")).first();
        // The query pairs are joined in the order the request carried them, so the compare checks
        // order as well as values.
        for (const auto& item : request.query)
            received << item.first + QLatin1Char('=') + item.second;
        QCOMPARE(received.join(QLatin1Char('&')), query);
        waitForRepliesReleased();
    }

    void badBodies_data()
    {
        QTest::addColumn<FakeKuboNode::Response>("response");
        QTest::addColumn<QString>("failure"); // the error's start; empty when the body is a listing
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("connected");

        // Every body that is not a listing ends in this one message.
        const QString noEntry
            = QStringLiteral("The node's answer to the pin listing is malformed: it holds no whole entry");
        QTest::newRow("not JSON") << FakeKuboNode::text("<html><body>oops</body></html>\n") << noEntry << 0
                                  << true;
        QTest::newRow("wrong type") << FakeKuboNode::json("[1,2,3]\n\"text\"\n42\n") << noEntry << 0 << true;
        QTest::newRow("truncated") << FakeKuboNode::json("{\"Cid\":\"bafyA\",\"Type\":\"recur") << noEntry
                                   << 0 << true;
        QTest::newRow("keys object cut off")
            << FakeKuboNode::json("{\"Keys\": {\"bafy") << noEntry << 0 << true;
        QTest::newRow("keys not an object")
            << FakeKuboNode::json(R"({"Keys":[1,2]})") << noEntry << 0 << true;
        QTest::newRow("object of something else")
            << FakeKuboNode::json(R"({"Message":"x"})") << noEntry << 0 << true;
        // 100000 opening brackets followed by as many closing ones must be rejected as no entry,
        // without failing in any other way.
        QTest::newRow("deeply nested")
            << FakeKuboNode::json(QByteArray(100000, '[') + QByteArray(100000, ']')) << noEntry << 0 << true;
        // The size is given as 14 because the literal contains NUL bytes, which would otherwise
        // end it early.
        QTest::newRow("binary") << FakeKuboNode::json(QByteArray("\0\xff\n\x01{\"Cid\":\0}\n", 14)) << noEntry
                                << 0 << true;
        // What a node with no pins sends, streamed or not.
        QTest::newRow("empty") << FakeKuboNode::json(QByteArray()) << QString() << 0 << true;
        QTest::newRow("blank lines") << FakeKuboNode::json("\n  \r\n") << QString() << 0 << true;
        QTest::newRow("keys object without keys")
            << FakeKuboNode::json("{\"Keys\":{}}\n") << QString() << 0 << true;
        // A few lines that are no entries among many that are: skipped.
        QByteArray mostlyEntries = "<oops>\n";
        for (int i = 0; i < 20; ++i)
            mostlyEntries
                += pinLine("bafy" + QByteArray::number(i), "recursive") + (i == 9 ? "[1]\n{\"Cid\n" : "");
        QTest::newRow("bad lines among entries")
            << FakeKuboNode::json(mostlyEntries) << QString() << 20 << true;
        // An error answer whose body the node sent: its message is carried into the error, and the
        // node counts as connected.
        QTest::newRow("HTTP error with body")
            << FakeKuboNode::kuboError(QStringLiteral("context canceled"))
            << QStringLiteral("The node could not list pins: context canceled") << 0 << true;
        FakeKuboNode::Response dropped
            = FakeKuboNode::streamed({ pinLine("bafyA", "recursive"), pinLine("bafyB", "recursive") }, 10);
        // The first entry is 35 bytes with its line feed, so a cut after 60 bytes lands inside the
        // second entry. It is still reported as a network error, not as a malformed answer.
        dropped.cutAfterBytes = 60;
        // A cut connection is the network's failure: the node is not known to be there.
        QTest::newRow("dropped connection") << dropped << QStringLiteral("Network error: ") << 0 << false;
    }

    // A 403 is the node refusing our requests, not the listing failing: said once, as that.
    void forbiddenListingIsARefusal()
    {
        // An HTTP 403 answer whose plain-text body is the reason the node gives.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::text("403 - Forbidden", 403));
        QSignalSpy refused(client, &IpfsClient::nodeRefusedRequests);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        // Exactly one refusal, with the body as its reason; no error and no status change come
        // with it.
        QTRY_COMPARE(refused.size(), 1);
        waitForRepliesReleased();
        QCOMPARE(refused.first().first().toString(), QStringLiteral("403 - Forbidden"));
        QVERIFY(errors.isEmpty());
        QVERIFY(status.isEmpty());
    }

    void badBodies()
    {
        QFETCH(FakeKuboNode::Response, response);
        QFETCH(QString, failure);
        QFETCH(int, entries);
        QFETCH(bool, connected);
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        load(response, pins, errors);
        // Nothing more is delivered during a further 100 ms.
        QVERIFY(!pins.wait(100));
        // One status change per load, connected or not as the row expects.
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toBool(), connected);
        if (!failure.isEmpty()) {
            QVERIFY(pins.isEmpty());
            QCOMPARE(errors.size(), 1);
            const QString error = errors.first().first().toString();
            // Only the start of the error is fixed; what follows it can vary.
            QVERIFY2(error.startsWith(failure), qPrintable(error));
        } else {
            QVERIFY(errors.isEmpty());
            QCOMPARE(pins.size(), 1);
            QCOMPARE(pinsOf(pins).size(), entries);
        }
    }

    // Each batch of "recursive+direct" is a listing of its own: one that is malformed fails as a batch
    // the node could not list does, and what the other brought is shown.
    // A batch that is no listing fails the whole combined load: half a table would show the node
    // without the other half of its pins, so the last good rows stay instead.
    void compositeBatchMalformed_data()
    {
        QTest::addColumn<QString>("malformed"); // the batch, or "both"
        QTest::addColumn<bool>("malformedFirst"); // the other batch is held until the failure came
        QTest::newRow("recursive, answered first") << QStringLiteral("recursive") << true;
        QTest::newRow("recursive, answered last") << QStringLiteral("recursive") << false;
        QTest::newRow("direct, answered first") << QStringLiteral("direct") << true;
        QTest::newRow("direct, answered last") << QStringLiteral("direct") << false;
        QTest::newRow("both") << QStringLiteral("both") << false;
    }

    void compositeBatchMalformed()
    {
        QFETCH(QString, malformed);
        QFETCH(bool, malformedFirst);
        // A good body: two recursive entries, or one direct entry.
        const auto goodBody = [](const QString& type) {
            return FakeKuboNode::streamed(
                { type == u"recursive" ? pinLine("bafyR2", "recursive") + pinLine("bafyR1", "recursive")
                                       : pinLine("bafyD", "direct") });
        };
        // A bad body starts with a valid entry and then ends inside a Keys object. The whole batch
        // still fails, although one entry was readable.
        const auto badBody = [](const QString& type) {
            return FakeKuboNode::streamed({ pinLine("bafyR9", type.toUtf8()), "{\"Keys\": {\"bafy" });
        };
        node->route(QStringLiteral("/pin/ls"), [&](const FakeKuboNode::Request& request) {
            const QString type = request.queryValue(QStringLiteral("type"));
            const bool bad = type == malformed || malformed == u"both";
            // The batch meant to answer second is held: the good one when the malformed batch
            // answers first, the malformed one otherwise. In the "both" row nothing is held.
            if (bad != malformedFirst && malformed != u"both")
                return FakeKuboNode::held();
            return bad ? badBody(type) : goodBody(type);
        });
        QSignalSpy pins(client, &IpfsClient::pinsReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        QSignalSpy answered(client, &IpfsClient::connectionStatusChanged);
        client->fetchPins(QStringLiteral("recursive+direct"), QStringLiteral("base32"), true);
        if (malformed != u"both") {
            // When the malformed batch answers first, the test waits for its error; otherwise it
            // waits for the good batch's status change.
            if (malformedFirst)
                QTRY_COMPARE(errors.size(), 1);
            else
                QTRY_COMPARE(answered.size(), 1);
            const QString other
                = malformed == u"recursive" ? QStringLiteral("direct") : QStringLiteral("recursive");
            // Exactly one request is held, and it is released with the body its row assigns.
            QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 1);
            node->releaseHeld(
                QStringLiteral("/pin/ls"), malformedFirst ? goodBody(other) : badBody(malformed));
        }
        // In the "both" row each batch reports its own error.
        QTRY_COMPARE(errors.size(), malformed == u"both" ? 2 : 1);
        waitForRepliesReleased();
        QTest::qWait(100); // nothing follows
        for (const QList<QVariant>& error : errors)
            QCOMPARE(error.first().toString(),
                QStringLiteral("The node's answer to the pin listing is malformed: it ends inside an entry"));
        // No list is delivered, not even the good half.
        QCOMPARE(pins.size(), 0);
    }
};

// QTEST_MAIN creates the application object and runs the private slots in order. The moc include
// is needed because the class with Q_OBJECT lives in this source file.
QTEST_MAIN(TestPinLoading)
#include "tst_pinloading.moc"
