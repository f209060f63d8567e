/*
 * Checks the free readers of node replies against tables of raw bodies. It covers the repository
 * GC line stream through both parseRepoGcBody and the incremental RepoGcReader, as well as the
 * remote service listing, one CID's remote pin status and a reply's error text. Each test slot
 * pairs with a _data slot whose rows give a body and the expected fields, and QtTest runs the slot
 * once per row, with QFETCH taking that row's values. The GC test also feeds each body to
 * RepoGcReader one byte at a time and expects the same lists and malformed flag from finish(), so
 * a result may not depend on where the network splits the stream.
 */
#include <QtTest>

#include "remoteparsers.h"
#include "repoparsers.h"

using namespace Qt::StringLiterals;

// The free readers of the repository GC stream and the remote pinning replies.
class TestReplyReaders : public QObject
{
    Q_OBJECT

private slots:
    void gcBody_data();
    void gcBody();
    void gcBodyKeepsTheFirstEntries_data();
    void gcBodyKeepsTheFirstEntries();
    void serviceList_data();
    void serviceList();
    void unusableServices_data();
    void unusableServices();
    void pinStatus_data();
    void pinStatus();
    void replyErrorText_data();
    void replyErrorText();
};

void TestReplyReaders::gcBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("cids");
    QTest::addColumn<QStringList>("errors");
    // By the rows below, malformed is expected when a non-blank body yields no entry at all, or
    // when the unterminated last piece cuts an entry off. Lines that are not objects but sit among
    // read entries leave it false.
    QTest::addColumn<bool>("malformed");

    // Keys and errors go to separate lists, each in body order, so bafyA and bafyB stay in order
    // around the error line between them.
    QTest::newRow("two keys and an error, in line order")
        << QByteArray(
               "{\"Key\":{\"/\":\"bafyA\"}}\n{\"Error\":\"block gone\"}\n{\"Key\":{\"/\":\"bafyB\"}}\n")
        << QStringList { u"bafyA"_s, u"bafyB"_s } << QStringList { u"block gone"_s } << false;
    // Whitespace is trimmed twice: around each line, including the CR before the LF, and inside
    // the CID and error strings themselves.
    QTest::newRow("blanks and carriage returns are trimmed")
        << QByteArray("  {\"Key\":{\"/\":\" bafyA \"}}\r\n\t{\"Error\":\"  bad  \"}  \r\n")
        << QStringList { u"bafyA"_s } << QStringList { u"bad"_s } << false;
    // One object carrying both members counts once in each list.
    QTest::newRow("one line with both members adds to both lists")
        << QByteArray("{\"Key\":{\"/\":\"bafyA\"},\"Error\":\"partial\"}") << QStringList { u"bafyA"_s }
        << QStringList { u"partial"_s } << false;
    // Key must be the link form holding a "/" member, so a bare string gives no entry, and the
    // body, having no entry, is malformed.
    QTest::newRow("a plain string key adds nothing")
        << QByteArray("{\"Key\":\"bafyA\"}\n") << QStringList() << QStringList() << true;
    // An unclosed brace that is followed by a line feed is skipped like the other non-objects and
    // does not set malformed here.
    QTest::newRow("non-object lines among entries are skipped")
        << QByteArray("not json\n[1,2]\n\"text\"\n{\"Key\":{\"/\":\"bafyA\"}}\n{broken\n")
        << QStringList { u"bafyA"_s } << QStringList() << false;
    // An object spread over several lines is gathered until it closes, instead of each line being
    // read alone.
    QTest::newRow("pretty-printed object is read whole")
        << QByteArray("{\n  \"Key\": {\n    \"/\": \"bafyA\"\n  }\n}\n") << QStringList { u"bafyA"_s }
        << QStringList() << false;
    QTest::newRow("pretty-printed error is read whole")
        << QByteArray("{\n  \"Error\": \"gc failed\"\n}") << QStringList() << QStringList { u"gc failed"_s }
        << false;
    // An empty body is a collection that removed nothing, not a malformed answer.
    QTest::newRow("empty body") << QByteArray() << QStringList() << QStringList() << false;
    QTest::newRow("blank body") << QByteArray(" \n\r\n") << QStringList() << QStringList() << false;
    // Unlike the blank body, this one has content but no entry, so it is malformed.
    QTest::newRow("not json at all") << QByteArray("<html>oops</html>") << QStringList() << QStringList()
                                     << true;
    // A whitespace-only error and an empty CID count as no entry, which leaves the body without
    // entries and so malformed.
    QTest::newRow("empty error and key are ignored")
        << QByteArray("{\"Error\":\"  \",\"Key\":{\"/\":\"\"}}\n") << QStringList() << QStringList() << true;
    // The first entry is still kept, but the trailing piece without a line feed never closes its
    // object, which marks the report malformed.
    QTest::newRow("last line cut inside an entry")
        << QByteArray("{\"Key\":{\"/\":\"bafyA\"}}\n{\"Key\":{\"/\":\"baf") << QStringList { u"bafyA"_s }
        << QStringList() << true;
    // A complete object at the end needs no line feed: finishing the body reads it as a normal
    // entry.
    QTest::newRow("last line an entry without its line feed")
        << QByteArray("{\"Key\":{\"/\":\"bafyA\"}}\n{\"Error\":\"e\"}") << QStringList { u"bafyA"_s }
        << QStringList { u"e"_s } << false;
    // The node's own line shape is read without a parser; anything else in it reads as JSON says.
    QTest::newRow("escapes and more members in the node's line shape")
        << QByteArray("{\"Key\":{\"/\":\"ba\\u0066yA\"}}\n{\"Key\":{\"/\":\"bafyB\",\"x\":\"y\"}}\n"
                      "{\"Key\":{\"/\":\"bafy\tC\"}}\n{\"Key\":{\"/\":\"\"}}\n")
        << QStringList { u"bafyA"_s, u"bafyB"_s, u"bafy\tC"_s } << QStringList() << false;
    // Such an object is a few lines: a longer beginning without an entry is not kept to read it.
    QTest::newRow("one object longer than 64 KiB is not read whole")
        << QByteArray("{\n" + QByteArray(65536, ' ') + "\n\"Key\": {\"/\": \"bafyA\"}\n}\n") << QStringList()
        << QStringList() << true;
}

// Compares each count with its list's size, which holds for these rows since none of them reaches
// the keeping bounds tested further on.
void TestReplyReaders::gcBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, cids);
    QFETCH(QStringList, errors);
    QFETCH(bool, malformed);
    const RepoGcReport report = parseRepoGcBody(body);
    QCOMPARE(report.collectedCids, cids);
    QCOMPARE(report.errors, errors);
    QCOMPARE(report.collectedCount, cids.size());
    QCOMPARE(report.errorCount, errors.size());
    QCOMPARE(report.malformed, malformed);

    // The same, however the network cuts the stream.
    RepoGcReader reader;
    // Single bytes put a chunk boundary at every position, inside keys, JSON escapes and CR LF
    // pairs alike.
    for (const char byte : body)
        reader.feed(QByteArray(1, byte));
    // finish() reads the unterminated last piece, which is what the cut-entry rows depend on for
    // their malformed flag.
    const RepoGcReport streamed = reader.finish();
    QCOMPARE(streamed.collectedCids, cids);
    QCOMPARE(streamed.errors, errors);
    QCOMPARE(streamed.malformed, malformed);
}

// Every entry is counted; the lists keep their first entries, as many as fit in both bounds.
void TestReplyReaders::gcBodyKeepsTheFirstEntries_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qsizetype>("keptCids");
    QTest::addColumn<qint64>("collectedCount");
    QTest::addColumn<qsizetype>("keptErrors");
    QTest::addColumn<qint64>("errorCount");

    // Each helper builds one complete entry line ending in a line feed.
    const auto key = [](const QByteArray& cid) { return "{\"Key\":{\"/\":\"" + cid + "\"}}\n"; };
    const auto error = [](const QByteArray& text) { return "{\"Error\":\"" + text + "\"}\n"; };
    QByteArray beyondCounts;
    // Each key is followed by an error while i < kKeptErrors + 3, so the body holds kKeptCids + 2
    // keys and kKeptErrors + 3 errors. Both lists overflow, by 2 and by 3 entries.
    for (qsizetype i = 0; i < RepoGcReader::kKeptCids + 2; ++i) {
        beyondCounts += key("bafy" + QByteArray::number(i));
        if (i < RepoGcReader::kKeptErrors + 3)
            beyondCounts += error("e" + QByteArray::number(i));
    }
    QTest::newRow("beyond the counts")
        << beyondCounts << RepoGcReader::kKeptCids << qint64(RepoGcReader::kKeptCids + 2)
        << RepoGcReader::kKeptErrors << qint64(RepoGcReader::kKeptErrors + 3);
    // Not even a shorter one after it: the kept ones are the first.
    QTest::newRow("a CID beyond the characters left")
        << key("bafyA") + key(QByteArray(RepoGcReader::kKeptCidChars - 4, 'b')) + key("bafyC") << qsizetype(1)
        << qint64(3) << qsizetype(0) << qint64(0);
    // After e1 has used two characters, an error of kKeptErrorChars characters no longer fits, so
    // it is dropped. The short e3 after it is dropped too, which leaves 1 of 3 errors kept. The
    // key at the end is still kept, so CIDs have their own bound.
    QTest::newRow("an error beyond the characters left")
        << error("e1") + error(QByteArray(RepoGcReader::kKeptErrorChars, 'e')) + error("e3") + key("bafyA")
        << qsizetype(1) << qint64(1) << qsizetype(1) << qint64(3);
}

// Checks the totals against the full counts and the kept lists against prefixes of the full lists.
void TestReplyReaders::gcBodyKeepsTheFirstEntries()
{
    QFETCH(QByteArray, body);
    QFETCH(qsizetype, keptCids);
    QFETCH(qint64, collectedCount);
    QFETCH(qsizetype, keptErrors);
    QFETCH(qint64, errorCount);
    const RepoGcReport report = parseRepoGcBody(body);
    QCOMPARE(report.collectedCount, collectedCount);
    QCOMPARE(report.errorCount, errorCount);
    // Overflowing a bound only drops entries. It never makes the report malformed.
    QCOMPARE(report.malformed, false);

    // The whole lists, for comparing their first entries.
    QStringList cids;
    QStringList errors;
    // Reading each line alone rebuilds the full lists, because every entry here is one line. The
    // empty piece after the final line feed adds nothing.
    for (const QByteArray& line : body.split('\n')) {
        const RepoGcReport entry = parseRepoGcBody(line);
        cids += entry.collectedCids;
        errors += entry.errors;
    }
    // first(n) needs n to be no more than the list's size, and each row's kept count stays within
    // the entries it built.
    QCOMPARE(report.collectedCids, cids.first(keptCids));
    QCOMPARE(report.errors, errors.first(keptErrors));
}

void TestReplyReaders::serviceList_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("entries"); // "name|endpoint"
    QTest::addColumn<QString>("error");

    // Fixed text that the rows expect for every body that is not a JSON object, whether an array,
    // a cut body or an empty one.
    const QString invalid = QStringLiteral("Remote service request failed: invalid JSON response.");
    // An empty array is a successful listing with no services, not an error.
    QTest::newRow("empty RemoteServices")
        << QByteArray("{\"RemoteServices\":[]}") << true << QStringList() << QString();
    // An entry needs only a name. A missing ApiEndpoint yields an empty endpoint, and the entry is
    // kept.
    QTest::newRow("kubo form") << QByteArray(
        "{\"RemoteServices\":[{\"Service\":\"pinata\",\"ApiEndpoint\":\"https://api.example/psa\"},"
        "{\"Service\":\"bare\"}]}")
                               << true << QStringList { u"pinata|https://api.example/psa"_s, u"bare|"_s }
                               << QString();
    // Services is accepted as the array's name, with lower-case service and endpoint keys, and the
    // name is trimmed from " a " to "a".
    QTest::newRow("Services with lower-case keys are trimmed")
        << QByteArray("{\"Services\":[{\"service\":\" a \",\"endpoint\":\"e\"}]}") << true
        << QStringList { u"a|e"_s } << QString();
    // When both arrays are present, only RemoteServices is read.
    QTest::newRow("RemoteServices wins over Services") << QByteArray(
        "{\"RemoteServices\":[{\"Service\":\"first\"}],\"Services\":[{\"Service\":\"second\"}]}")
                                                       << true << QStringList { u"first|"_s } << QString();
    // Services is used when RemoteServices is present but is not an array.
    QTest::newRow("RemoteServices not an array falls through")
        << QByteArray("{\"RemoteServices\":{},\"Services\":[{\"Name\":\"second\",\"Endpoint\":\"x\"}]}")
        << true << QStringList { u"second|x"_s } << QString();
    // The RemoteServiceLsOutput wrapper is looked into, and lower-case name and apiEndpoint keys
    // are read there.
    QTest::newRow("wrapped output") << QByteArray(
        "{\"RemoteServiceLsOutput\":{\"RemoteServices\":[{\"name\":\"w\",\"apiEndpoint\":\"y\"}]}}")
                                    << true << QStringList { u"w|y"_s } << QString();
    // Once the wrapper is present, its content decides. A non-array inside it gives an empty but
    // successful listing, and the top-level Services is not consulted.
    QTest::newRow("wrapped output without array gives none")
        << QByteArray("{\"RemoteServiceLsOutput\":{\"RemoteServices\":5},\"Services\":[{\"Name\":\"n\"}]}")
        << true << QStringList() << QString();
    // A blank Service value does not count as a name, and Name is taken ahead of lower-case
    // service.
    QTest::newRow("first non-empty name key wins")
        << QByteArray("{\"RemoteServices\":[{\"Service\":\"  \",\"Name\":\"second\",\"service\":\"third\"}]}")
        << true << QStringList { u"second|"_s } << QString();
    // Non-objects, entries without a name and entries whose name is not a string are dropped
    // silently, and the listing stays ok.
    QTest::newRow("entries without a name and non-objects are skipped")
        << QByteArray(
               "{\"RemoteServices\":[1,\"x\",{\"ApiEndpoint\":\"e\"},{\"Service\":7},{\"Service\":\"ok\"}]}")
        << true << QStringList { u"ok|"_s } << QString();
    // Any object without a known member reads as an empty success.
    QTest::newRow("no known member") << QByteArray("{\"Other\":[]}") << true << QStringList() << QString();
    // An Error member fails the reading, and its trimmed text becomes the error without the fixed
    // prefix.
    QTest::newRow("node error") << QByteArray("{\"Error\":\"  no such service  \"}") << false << QStringList()
                                << QStringLiteral("no such service");
    QTest::newRow("array body") << QByteArray("[]") << false << QStringList() << invalid;
    QTest::newRow("broken body") << QByteArray("{\"RemoteServices\":") << false << QStringList() << invalid;
    QTest::newRow("empty body") << QByteArray() << false << QStringList() << invalid;
}

void TestReplyReaders::serviceList()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QStringList, entries);
    QFETCH(QString, error);
    const RemoteServicesReading reading = readRemoteServicesBody(body);
    QCOMPARE(reading.ok, ok);
    QCOMPARE(reading.error, error);
    // Joining each entry into the table's name|endpoint form lets one comparison cover order and
    // both fields.
    QStringList got;
    for (const RemoteServiceEntry& entry : reading.services)
        got << entry.name + QLatin1Char('|') + entry.endpoint;
    QCOMPARE(got, entries);
}

void TestReplyReaders::unusableServices_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("unusable");
    // Only a Stat whose Status is "invalid" marks a service unusable. "valid" and a missing Stat
    // do not.
    QTest::newRow("listing with stat") << QByteArray(
        R"({"RemoteServices":[{"Service":"good","Stat":{"Status":"valid","PinCount":{"Pinned":3}}},)"
        R"({"Service":"bad","Stat":{"Status":"invalid"}},{"Service":"plain"}]})")
                                       << QStringList { u"bad"_s };
    QTest::newRow("listing without stat")
        << QByteArray(R"({"RemoteServices":[{"Service":"a"}]})") << QStringList();
}

void TestReplyReaders::unusableServices()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, unusable);
    const RemoteServicesReading reading = readRemoteServicesBody(body);
    // These bodies must parse, so that unusable is compared on a successful reading.
    QVERIFY(reading.ok);
    QCOMPARE(reading.unusable, unusable);
}

void TestReplyReaders::pinStatus_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    // On success the status is lower-cased and trimmed. It is "unknown" for a matching entry
    // without a status and "not-found" when nothing matches. On failure it stays empty.
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");

    // The position in Pins does not matter, since the entry whose Cid equals the requested one
    // decides.
    QTest::newRow("requested entry among others, last") << QByteArray(
        "{\"Pins\":[{\"Cid\":\"bafyX\",\"Status\":\"failed\"},{\"Cid\":\"bafyY\",\"Status\":\"queued\"},"
        "{\"Cid\":\"bafyA\",\"Status\":\"pinning\"}]}") << true
                                                        << QStringLiteral("pinning") << QString();
    QTest::newRow("requested entry among others, middle") << QByteArray(
        "{\"Pins\":[{\"Cid\":\"bafyX\",\"Status\":\"failed\"},{\"Cid\":\"bafyA\",\"Status\":\"queued\"},"
        "{\"Cid\":\"bafyY\",\"Status\":\"pinned\"}]}") << true
                                                          << QStringLiteral("queued") << QString();
    QTest::newRow("status is lowered") << QByteArray("{\"Pins\":[{\"Cid\":\"bafyA\",\"Status\":\"Pinned\"}]}")
                                       << true << QStringLiteral("pinned") << QString();
    // Either Status or status is read, and " QUEUED " becomes "queued".
    QTest::newRow("lower-case status key")
        << QByteArray("{\"Pins\":[{\"Cid\":\"bafyA\",\"status\":\" QUEUED \"}]}") << true
        << QStringLiteral("queued") << QString();
    QTest::newRow("no status is unknown")
        << QByteArray("{\"Pins\":[{\"Cid\":\"bafyA\"}]}") << true << QStringLiteral("unknown") << QString();
    // With duplicate entries, the first match wins even though a later one says pinned.
    QTest::newRow("first matching entry decides") << QByteArray(
        "{\"Pins\":[{\"Cid\":\"bafyA\",\"Status\":\"failed\"},{\"Cid\":\"bafyA\",\"Status\":\"pinned\"}]}")
                                                  << true << QStringLiteral("failed") << QString();
    // A Cid in link form is unwrapped and trimmed before comparing.
    QTest::newRow("link form cid") << QByteArray(
        "{\"Pins\":[{\"Cid\":{\"/\":\" bafyA \"},\"Status\":\"pinned\"}]}")
                                   << true << QStringLiteral("pinned") << QString();
    // CIDs are compared exactly, so an upper-cased CID is not a match.
    QTest::newRow("comparison is case-sensitive")
        << QByteArray("{\"Pins\":[{\"Cid\":\"BAFYA\",\"Status\":\"pinned\"}]}") << true
        << QStringLiteral("not-found") << QString();
    QTest::newRow("wrapped output") << QByteArray(
        "{\"RemotePinLsOutput\":{\"Pins\":[{\"Cid\":\"bafyA\",\"Status\":\"pinned\"}]}}")
                                    << true << QStringLiteral("pinned") << QString();
    // Non-object members of Pins are skipped, even a bare string equal to the CID.
    QTest::newRow("non-object entries are skipped")
        << QByteArray("{\"Pins\":[\"bafyA\",3,{\"Cid\":\"bafyA\",\"Status\":\"pinned\"}]}") << true
        << QStringLiteral("pinned") << QString();
    // An object without Pins is a successful reading that finds nothing.
    QTest::newRow("object without pins")
        << QByteArray("{\"Something\":1}") << true << QStringLiteral("not-found") << QString();
    // What a node streams: one pin object per line, only the pins that match the filters.
    QTest::newRow("streamed pin") << QByteArray(
        "{\"Status\":\"pinned\",\"Cid\":\"bafyA\",\"Name\":\"invoices\"}\n")
                                  << true << QStringLiteral("pinned") << QString();
    // The blank line is skipped, and the first match, "Queued", decides over the later pinned line
    // before being lowered.
    QTest::newRow("streamed pins, the requested one second") << QByteArray(
        "{\"Status\":\"failed\",\"Cid\":\"bafyX\"}\n\n{\"Status\":\"Queued\",\"Cid\":\"bafyA\"}\n"
        "{\"Status\":\"pinned\",\"Cid\":\"bafyA\"}") << true << QStringLiteral("queued")
                                                             << QString();
    QTest::newRow("streamed pin of another CID") << QByteArray("{\"Status\":\"pinned\",\"Cid\":\"bafyX\"}\n")
                                                 << true << QStringLiteral("not-found") << QString();
    // An empty or blank stream means that no pin matched, which is a success.
    QTest::newRow("nothing streamed") << QByteArray() << true << QStringLiteral("not-found") << QString();
    QTest::newRow("blank stream") << QByteArray(" \n") << true << QStringLiteral("not-found") << QString();
    // One non-JSON line fails the whole reading, even after a match. The error lacks the "Remote
    // service request failed:" prefix that the service listing uses.
    QTest::newRow("streamed line not json") << QByteArray("{\"Status\":\"pinned\",\"Cid\":\"bafyA\"}\noops\n")
                                            << false << QString() << QStringLiteral("invalid JSON response.");
    // An error line anywhere in the stream fails the reading, even after a matching pin.
    QTest::newRow("streamed error line")
        << QByteArray("{\"Status\":\"pinned\",\"Cid\":\"bafyA\"}\n{\"Error\":\"cut off\"}\n") << false
        << QString() << QStringLiteral("cut off");
    QTest::newRow("node error") << QByteArray("{\"Error\":\" service unreachable \"}") << false << QString()
                                << QStringLiteral("service unreachable");
    QTest::newRow("array body") << QByteArray("[]") << false << QString()
                                << QStringLiteral("invalid JSON response.");
    QTest::newRow("not json") << QByteArray("oops") << false << QString()
                              << QStringLiteral("invalid JSON response.");
}

// Every row is read for the CID bafyA, which the tables place among other CIDs.
void TestReplyReaders::pinStatus()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    QFETCH(QString, status);
    QFETCH(QString, error);
    const RemotePinStatusReading reading = readRemotePinStatusBody(body, QStringLiteral("bafyA"));
    QCOMPARE(reading.ok, ok);
    QCOMPARE(reading.status, status);
    QCOMPARE(reading.error, error);
}

void TestReplyReaders::replyErrorText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // Only a string Error member gives text, and it is trimmed.
    QTest::newRow("error member") << QByteArray("{\"Error\":\" denied \"}") << QStringLiteral("denied");
    QTest::newRow("no error member") << QByteArray("{\"Message\":\"m\"}") << QString();
    // A non-string Error, an array containing an error, and an empty body all give an empty
    // string.
    QTest::newRow("non-string error") << QByteArray("{\"Error\":42}") << QString();
    QTest::newRow("array") << QByteArray("[{\"Error\":\"x\"}]") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestReplyReaders::replyErrorText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QCOMPARE(remoteReplyErrorText(body), error);
}

QTEST_GUILESS_MAIN(TestReplyReaders)
#include "tst_replyreaders.moc"
