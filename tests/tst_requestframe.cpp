/*
 * Drives an IpfsClient against a local FakeKuboNode HTTP server and checks what reaches the
 * server: method, path, query encoding, the User-Agent and Origin headers, and the log line the
 * client emits through rpcRequestIssued. It also checks how node info and ping answers turn into
 * signals, that metadata walks queue without delaying interactive requests, how answers are
 * bounded in size, and what parseKuboReplyBody returns for each kind of body. initTestCase points
 * QSettings at a private temporary directory first. After that, init and cleanup give every test
 * function, and every data row, a new node and client and an empty settings store.
 */
#include <QtTest>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "appsettings.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "kuboreplyparser.h"

// QFETCH and QTest::addColumn need a registered metatype, so without this Response could not be a
// data column in nodeInfoFailure_data.
Q_DECLARE_METATYPE(FakeKuboNode::Response)

// What every request of the client looks like on the wire, and the generic reply reader.
class TestRequestFrame : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;
    // Created in init and deleted in cleanup for each test function and each data row, so routes
    // and request counts never carry over between rows.
    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;

    // Writes the two Origin settings and syncs them, so the client sees them on its next request.
    // originChangeTakesEffectOnNextRequest relies on this.
    void setOrigin(bool send, const QString& value)
    {
        QSettings settings = appSettings();
        settings.setValue(QStringLiteral("http/sendOrigin"), send);
        settings.setValue(QStringLiteral("http/originValue"), value);
        settings.sync();
    }

    // Sends /id and returns what the node received.
    FakeKuboNode::Request sendNodeInfoRequest()
    {
        // Counting first picks out the request this call caused, even when the same test has
        // already sent /id before, as originChangeTakesEffectOnNextRequest does.
        const int before = node->requestCount(QStringLiteral("/id"));
        client->fetchNodeInfo();
        (void)QTest::qWaitFor([&] { return node->requestCount(QStringLiteral("/id")) > before; });
        const QList<FakeKuboNode::Request> received = node->requests(QStringLiteral("/id"));
        // If the wait timed out, a default Request comes back with no headers, so the caller's
        // header comparisons fail rather than reading a stale request.
        return received.size() > before ? received.last() : FakeKuboNode::Request();
    }

    // Replies are children of the client. Waiting until none is left means no reply is still open
    // when cleanup deletes the client and node.
    void waitForRepliesReleased() { QTRY_VERIFY(client->findChildren<QNetworkReply*>().isEmpty()); }

private slots:
    void initTestCase()
    {
        // Test mode keeps QStandardPaths away from the user's real directories.
        QStandardPaths::setTestModeEnabled(true);
        // Test executables run in parallel: keep this one's settings store to itself.
        QVERIFY(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        // The expected User-Agent "Vaxel/1.1.4" and the default Origin "Vaxel 1.1.4" both carry
        // this version.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.1.4"));
        appSettings().clear();
        QVERIFY(appSettings().fileName().startsWith(settingsDir.path()));
    }

    void init()
    {
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        // Default /id answer, so that tests which only look at the request frame get a successful
        // reply.
        node->route(QStringLiteral("/id"),
            FakeKuboNode::json(R"({"ID":"12D3KooWPeer","AgentVersion":"kubo/0.41.0"})"));
        client = new IpfsClient(this);
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        delete client;
        delete node;
        appSettings().clear();
    }

    // baseUrl keeps the host exactly as given, so "::1" stays unbracketed here. Only the URL of an
    // actual request is bracketed, as the next test shows.
    void baseUrlKeepsTheHostAsStored()
    {
        IpfsClient fresh;
        QCOMPARE(fresh.baseUrl(), QStringLiteral("http://127.0.0.1:5001/api/v0"));
        fresh.setEndpoint(QStringLiteral("::1"), 8081);
        QCOMPARE(fresh.baseUrl(), QStringLiteral("http://::1:8081/api/v0"));
    }

    void literalIpv6HostIsBracketedInRequests_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("url");
        // A bare "::1" and an already bracketed "[::1]" must both give "[::1]" in the request URL,
        // without doubled brackets. A host name passes unchanged.
        QTest::newRow("bare") << QStringLiteral("::1") << QStringLiteral("http://[::1]:8081/api/v0/version");
        QTest::newRow("bracketed") << QStringLiteral("[::1]")
                                   << QStringLiteral("http://[::1]:8081/api/v0/version");
        QTest::newRow("name") << QStringLiteral("localhost")
                              << QStringLiteral("http://localhost:8081/api/v0/version");
    }

    void literalIpv6HostIsBracketedInRequests()
    {
        QFETCH(QString, host);
        QFETCH(QString, url);
        IpfsClient fresh;
        fresh.setEndpoint(host, 8081);
        QSignalSpy logged(&fresh, &IpfsClient::rpcRequestIssued);
        // ping emits rpcRequestIssued synchronously, so the spy holds exactly one entry without
        // any wait. The entry ends with " POST " and the full URL.
        fresh.ping();
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().first().toString().endsWith(QStringLiteral(" POST ") + url),
            qPrintable(logged.first().first().toString()));
    }

    // Every command goes out as a POST with its parameters in the query string, an empty body and
    // a form content type. Because cleanup cleared the settings, no Origin header is sent.
    void requestFrame()
    {
        client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        QTRY_COMPARE(node->requestCount(QStringLiteral("/pin/ls")), 1);
        const FakeKuboNode::Request request = node->requests(QStringLiteral("/pin/ls")).first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/api/v0/pin/ls"));
        // The parameter order is fixed: type, names, stream, cid-base, upgrade-cidv0-in-output.
        QCOMPARE(request.rawQuery,
            QStringLiteral(
                "type=recursive&names=true&stream=true&cid-base=base32&upgrade-cidv0-in-output=true"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QVERIFY(!request.hasHeader("Origin"));
        QVERIFY(request.body.isEmpty());
    }

    void plusSignArrivesUnchanged()
    {
        // An empty cid-base and false exercise the other branches of the same call as
        // requestFrame.
        client->fetchPins(QStringLiteral("a+b c"), QString(), false);
        QTRY_COMPARE(node->requestCount(QStringLiteral("/pin/ls")), 1);
        const FakeKuboNode::Request request = node->requests(QStringLiteral("/pin/ls")).first();
        // "+" must go out as %2B and the space as %20. If "+" were sent literally, form decoding
        // on the node would read it as a space. queryValue decodes the text back to "a+b c".
        QVERIFY2(
            request.rawQuery.startsWith(QStringLiteral("type=a%2Bb%20c&")), qPrintable(request.rawQuery));
        QCOMPARE(request.queryValue(QStringLiteral("type")), QStringLiteral("a+b c"));
        QCOMPARE(request.queryValue(QStringLiteral("cid-base")), QString());
        QCOMPARE(request.queryValue(QStringLiteral("upgrade-cidv0-in-output")), QStringLiteral("false"));
    }

    void userAgentPassesTheBrowserGuard()
    {
        // With the guard on, the fake node refuses requests that carry Qt's default User-Agent.
        node->setBrowserGuard(true);
        // Qt's own default would be refused: the guard is really on.
        QNetworkAccessManager bare;
        QNetworkReply* browserLike
            = bare.post(QNetworkRequest(QUrl(client->baseUrl() + QStringLiteral("/id"))), QByteArray());
        QSignalSpy browserDone(browserLike, &QNetworkReply::finished);
        QVERIFY(browserDone.wait());
        // The 403 for a plain QNetworkAccessManager post proves the guard is active, so the
        // client's later success is due to its own header.
        QCOMPARE(browserLike->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
        delete browserLike;

        QSignalSpy info(client, &IpfsClient::nodeInfoReceived);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        const FakeKuboNode::Request request = sendNodeInfoRequest();
        QVERIFY(info.wait());
        // The User-Agent is checked both as a literal and against vaxelUserAgent(), tying the
        // helper to the version set in initTestCase.
        QCOMPARE(request.header("User-Agent"), QByteArray("Vaxel/1.1.4"));
        QCOMPARE(request.header("User-Agent"), vaxelUserAgent());
        QVERIFY(errors.isEmpty());
    }

    void originHeader_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected"); // empty: no Origin header at all

        QTest::newRow("off") << false << QStringLiteral("http://127.0.0.1:5001") << QByteArray();
        QTest::newRow("on, empty value: default") << true << QString() << QByteArray("Vaxel 1.1.4");
        QTest::newRow("on, value") << true << QStringLiteral("  http://localhost:5001 ")
                                   << QByteArray("http://localhost:5001");
        QTest::newRow("line break removed")
            << true << QStringLiteral("first\r\nsecond") << QByteArray("firstsecond");
        QTest::newRow("NUL removed") << true << QStringLiteral("a%1b").arg(QChar(u'\0')) << QByteArray("ab");
        // Once blanks, CR, LF, tab and NUL are all removed nothing is left, so the default "Vaxel
        // 1.1.4" is used, as with an empty value.
        QTest::newRow("only removable: default")
            << true << QStringLiteral(" \r\n\t %1 ").arg(QChar(u'\0')) << QByteArray("Vaxel 1.1.4");
        // Only the first 256 characters are sent: 300 'x' arrive as 256 'x'.
        QTest::newRow("300 characters cut to 256")
            << true << QString(300, QLatin1Char('x')) << QByteArray(256, 'x');
        // The value goes out as UTF-8, so é becomes the two bytes C3 A9.
        QTest::newRow("UTF-8") << true << QStringLiteral("Vax\u00e9l") << QByteArray("Vax\xc3\xa9l");
    }

    void originHeader()
    {
        QFETCH(bool, send);
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        setOrigin(send, value);
        const FakeKuboNode::Request request = sendNodeInfoRequest();
        QCOMPARE(request.hasHeader("Origin"), !expected.isEmpty());
        QCOMPARE(request.header("Origin"), expected);
        QCOMPARE(request.header("User-Agent"), QByteArray("Vaxel/1.1.4"));
        // Lets the /id reply finish before cleanup deletes the client, so the next data row starts
        // clean.
        waitForRepliesReleased();
    }

    // The first request runs with the cleared settings and sends no Origin. The second shows that
    // the new setting is read again for each request and not kept from an earlier state.
    void originChangeTakesEffectOnNextRequest()
    {
        QCOMPARE(sendNodeInfoRequest().header("Origin"), QByteArray());
        setOrigin(true, QStringLiteral("http://127.0.0.1:5001"));
        QCOMPARE(sendNodeInfoRequest().header("Origin"), QByteArray("http://127.0.0.1:5001"));
    }

    void logLine_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("query");
        QTest::newRow("plain") << QStringLiteral("all")
                               << QStringLiteral("?type=all&names=true&stream=true&cid-base=base32"
                                                 "&upgrade-cidv0-in-output=true");
        // "%1" in the URL must not be filled a second time.
        QTest::newRow("percent") << QStringLiteral("%1")
                                 << QStringLiteral("?type=%251&names=true&stream=true&cid-base=base32"
                                                   "&upgrade-cidv0-in-output=true");
    }

    void logLine()
    {
        QFETCH(QString, type);
        QFETCH(QString, query);
        QSignalSpy log(client, &IpfsClient::rpcRequestIssued);
        client->fetchPins(type, QStringLiteral("base32"), true);
        // The line is emitted synchronously inside fetchPins, so no wait is needed before reading
        // the spy.
        QCOMPARE(log.size(), 1); // emitted before the request is sent
        const QString line = log.first().first().toString();
        const QString url = client->baseUrl() + QStringLiteral("/pin/ls") + query;
        // A bracketed local timestamp, then " POST ", then the full URL. Capture 1 is the
        // timestamp and capture 2 the URL.
        const QRegularExpression shape(QStringLiteral(R"(^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)\] POST (.*)$)"));
        const QRegularExpressionMatch match = shape.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(2), url);
        const QDateTime stamp
            = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // The timestamp must be the local time within one minute of now.
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    }

    void logLineOfNodeInfoAgainstDefaultEndpoint()
    {
        IpfsClient fresh;
        QSignalSpy log(&fresh, &IpfsClient::rpcRequestIssued);
        fresh.fetchNodeInfo(); // never reaches the event loop: destroyed with the client
        QCOMPARE(log.size(), 1);
        QVERIFY2(
            log.first().first().toString().endsWith(QStringLiteral("] POST http://127.0.0.1:5001/api/v0/id")),
            qPrintable(log.first().first().toString()));
    }

    // An answer counts as node info only if it is a JSON object with an ID. A missing AgentVersion
    // gives an empty agent. Every other body raises nodeInfoFailed instead of nodeInfoReceived,
    // and none of them raises errorOccurred.
    void nodeInfo_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("emits");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("agent");
        QTest::newRow("object") << QByteArray(R"({"ID":"12D3KooWPeer","AgentVersion":"kubo/0.41.0"})") << true
                                << QStringLiteral("12D3KooWPeer") << QStringLiteral("kubo/0.41.0");
        QTest::newRow("agent absent") << QByteArray(R"({"ID":"12D3KooWPeer"})") << true
                                      << QStringLiteral("12D3KooWPeer") << QString();
        // An answer that names no identity is none: the identity is unknown, not empty.
        QTest::newRow("members absent") << QByteArray("{}") << false << QString() << QString();
        QTest::newRow("not an object") << QByteArray("[1]") << false << QString() << QString();
        QTest::newRow("not JSON") << QByteArray("<html>") << false << QString() << QString();
        QTest::newRow("empty") << QByteArray() << false << QString() << QString();
    }

    void nodeInfo()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, emits);
        QFETCH(QString, id);
        QFETCH(QString, agent);
        node->route(QStringLiteral("/id"), FakeKuboNode::json(body));
        QSignalSpy info(client, &IpfsClient::nodeInfoReceived);
        QSignalSpy unknown(client, &IpfsClient::nodeInfoFailed);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        sendNodeInfoRequest();
        // Both signals arrive by the time the reply is released, so the counts below are final.
        waitForRepliesReleased();
        QVERIFY(errors.isEmpty());
        QCOMPARE(info.size(), emits ? 1 : 0);
        QCOMPARE(unknown.size(), emits ? 0 : 1);
        if (emits) {
            QCOMPARE(info.first().at(0).toString(), id);
            QCOMPARE(info.first().at(1).toString(), agent);
        }
    }

    // An HTTP error with a Kubo error body, and a connection dropped after 5 bytes of an otherwise
    // valid answer, must both count as failures.
    void nodeInfoFailure_data()
    {
        QTest::addColumn<FakeKuboNode::Response>("response");
        QTest::newRow("HTTP error with body") << FakeKuboNode::kuboError(QStringLiteral("boom"));
        FakeKuboNode::Response cut = FakeKuboNode::json(R"({"ID":"12D3KooWPeer","AgentVersion":"kubo"})");
        cut.cutAfterBytes = 5;
        QTest::newRow("dropped connection") << cut;
    }

    void nodeInfoFailure()
    {
        QFETCH(FakeKuboNode::Response, response);
        node->route(QStringLiteral("/id"), response);
        QSignalSpy info(client, &IpfsClient::nodeInfoReceived);
        QSignalSpy unknown(client, &IpfsClient::nodeInfoFailed);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        client->fetchNodeInfo();
        // The first error arrives with the reply. The counts are checked only after release, to
        // show that exactly one error is raised.
        QVERIFY(errors.wait());
        QVERIFY2(errors.first().first().toString().startsWith(QStringLiteral("Failed to get node info: ")),
            qPrintable(errors.first().first().toString()));
        waitForRepliesReleased();
        QCOMPARE(errors.size(), 1);
        QVERIFY(info.isEmpty());
        QCOMPARE(unknown.size(), 1);
        // nodeInfoFailed carries the same message as errorOccurred.
        QCOMPARE(unknown.first().first(), errors.first().first());
    }

    void ping()
    {
        // A successful /version answer raises connectionStatusChanged(true) and no error.
        node->route(QStringLiteral("/version"), FakeKuboNode::json(R"({"Version":"0.41.0"})"));
        QSignalSpy status(client, &IpfsClient::connectionStatusChanged);
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        client->ping();
        QVERIFY(status.wait());
        QCOMPARE(status.first().first().toBool(), true);
        QVERIFY(errors.isEmpty());

        // With no routes left the node answers 404. That gives a single status change to false and
        // an error starting with "Cannot connect to Kubo RPC: ".
        node->clearRoutes(); // now answered 404
        status.clear();
        client->ping();
        QVERIFY(errors.wait());
        QCOMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toBool(), false);
        QVERIFY(errors.first().first().toString().startsWith(QStringLiteral("Cannot connect to Kubo RPC: ")));
        waitForRepliesReleased();
    }

    // Slow metadata walks fill their queues; a request the user is waiting for still goes out at once.
    void interactiveRequestsDoNotWaitBehindMetadata()
    {
        // Held routes keep every request open, so the client's queues fill up.
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        node->route(QStringLiteral("/dag/stat"), FakeKuboNode::held());
        // 40 of each kind are issued. The node sees at most 8 /refs and 24 /dag/stat at once, so
        // the rest stay queued in the client.
        for (int i = 0; i < 40; ++i) {
            client->fetchRefs(QStringLiteral("bafyslow%1").arg(i));
            client->fetchObjectStat(QStringLiteral("bafyslow%1").arg(i));
        }
        QTRY_COMPARE(node->heldCount(QStringLiteral("/refs")), 8);
        QTRY_COMPARE(node->heldCount(QStringLiteral("/dag/stat")), 24);
        QSignalSpy info(client, &IpfsClient::nodeInfoReceived);
        // Node info must still be answered while those limits are full. That shows it does not go
        // into the metadata queues.
        client->fetchNodeInfo();
        QVERIFY(info.wait());
        // Releasing the held requests lets them finish before cleanup deletes the client.
        node->releaseHeld(QStringLiteral("/refs"), FakeKuboNode::json(""));
        node->releaseHeld(QStringLiteral("/dag/stat"), FakeKuboNode::json("{}"));
    }

    // An answer read whole is bounded whole; one read line by line, which may rightly be far larger,
    // only in its lines.
    void eachAnswerIsBoundedAsItIsRead_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure"); // empty: no bound ends the request

        const QByteArray overWhole(5 * 1024, 'a'); // one line, within the line bound
        // 9216 bytes in one line exceeds the 8 KiB line bound.
        const QByteArray overLine(9 * 1024, 'a');
        // 200 lines of 100 bytes each. The total of 20,000 bytes is far over 4 KiB, but every line
        // is short, so streamed commands accept it.
        const QByteArray shortLines = QByteArray(99, 'a').append('\n').repeated(200); // 20,000 bytes
        const QString larger = QStringLiteral("The node's answer is larger than 4 KiB");
        const QString longer = QStringLiteral("The node's answer holds a line longer than 8 KiB");
        for (const char* command : { "/id", "/config/show", "/config", "/ls", "/dag/stat", "/repo/stat" })
            QTest::addRow("%s", command) << QString::fromLatin1(command) << overWhole << larger;
        // Commands read line by line fail only on the long line. A 5120-byte single line and the
        // many short lines both pass.
        for (const char* command : { "/pin/ls", "/refs", "/repo/gc" }) {
            QTest::addRow("%s: long line", command) << QString::fromLatin1(command) << overLine << longer;
            QTest::addRow("%s: line within its bound", command)
                << QString::fromLatin1(command) << overWhole << QString();
            QTest::addRow("%s: many lines", command)
                << QString::fromLatin1(command) << shortLines << QString();
        }
    }

    void eachAnswerIsBoundedAsItIsRead()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        node->route(command, FakeKuboNode::text(body));
        client->setAnswerLimits(4 * 1024, 8 * 1024);

        const QString cid = QStringLiteral("bafyA");
        if (command == u"/id")
            client->fetchNodeInfo();
        else if (command == u"/config/show")
            client->fetchConfig();
        else if (command == u"/config")
            client->fetchConfigKey(QStringLiteral("Addresses"), false);
        else if (command == u"/ls")
            client->fetchLs(cid);
        else if (command == u"/dag/stat")
            client->fetchObjectStat(cid);
        else if (command == u"/repo/stat")
            client->fetchRepoStat();
        else if (command == u"/pin/ls")
            client->fetchPins(QStringLiteral("recursive"), QStringLiteral("base32"), true);
        else if (command == u"/refs")
            client->fetchRefs(cid);
        else if (command == u"/repo/gc")
            client->runRepoGc();
        // The call starts its request synchronously, so exactly one reply child exists right after
        // it.
        const QList<QNetworkReply*> replies = client->findChildren<QNetworkReply*>();
        QCOMPARE(replies.size(), 1);
        bool finished = false;
        QString errorString;
        // The error string is captured while the reply still exists. An empty string means the
        // reply finished without error.
        connect(replies.first(), &QNetworkReply::finished, this, [&, reply = replies.first()] {
            finished = true;
            if (reply->error() != QNetworkReply::NoError)
                errorString = reply->errorString();
        });
        QTRY_VERIFY(finished);
        QCOMPARE(errorString, failure);
        waitForRepliesReleased();
    }

    // The columns are the body, whether the HTTP request failed, the expected ok flag and error
    // text, and whether a JSON object is returned.
    void parseKuboReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("hasJson");

        const QString action = QStringLiteral("get repo stat");
        const QByteArray errorBody = R"({"Message":"repo locked","Code":0,"Type":"error"})";
        QTest::newRow("object") << QByteArray(R"({"RepoSize":1})") << false << true << QString() << true;
        // On an HTTP failure, the node's JSON Message becomes the detail. A plain-text body is
        // used with its trailing newline trimmed.
        QTest::newRow("HTTP error gives the node's message")
            << (errorBody + "\n") << true << false << QStringLiteral("Failed to get repo stat: repo locked")
            << false;
        QTest::newRow("HTTP error, plain text") << QByteArray("403 - Forbidden\n") << true << false
                                               << QStringLiteral("Failed to get repo stat: 403 - Forbidden") << false;
        // An HTML page, an empty body or a blank body gives no usable detail. The network error
        // text passed in ("Connection refused") is used instead.
        QTest::newRow("HTTP error, a page") << QByteArray("<html><body>Bad gateway</body></html>") << true << false
                                           << QStringLiteral("Failed to get repo stat: Connection refused") << false;
        QTest::newRow("HTTP error, empty body")
            << QByteArray() << true << false << QStringLiteral("Failed to get repo stat: Connection refused")
            << false;
        QTest::newRow("HTTP error, blank body")
            << QByteArray(" \n") << true << false
            << QStringLiteral("Failed to get repo stat: Connection refused") << false;
        // Without an HTTP failure, anything that is not a complete JSON object is reported as an
        // invalid JSON response, and no JSON is returned.
        QTest::newRow("array") << QByteArray("[]") << false << false
                               << QStringLiteral("Failed to get repo stat: invalid JSON response") << false;
        QTest::newRow("not JSON") << QByteArray("403 - Forbidden") << false << false
                                  << QStringLiteral("Failed to get repo stat: invalid JSON response")
                                  << false;
        QTest::newRow("empty") << QByteArray() << false << false
                               << QStringLiteral("Failed to get repo stat: invalid JSON response") << false;
        QTest::newRow("truncated") << QByteArray("{\"RepoSize\":") << false << false
                                   << QStringLiteral("Failed to get repo stat: invalid JSON response")
                                   << false;
        // A Message that is only blanks is not an error. A non-blank Message makes the reply fail
        // even though it parsed, as the "percent in detail kept" row shows.
        QTest::newRow("blank message is fine")
            << QByteArray(R"({"Message":"   "})") << false << true << QString() << true;
        // A non-blank string Error, trimmed, wins over Message. A blank Error falls back to
        // Message, and a non-string Error is ignored.
        QTest::newRow("error member")
            << QByteArray(R"({"Error":" disk full ","Message":"other"})") << false << false
            << QStringLiteral("Failed to get repo stat: disk full") << true;
        QTest::newRow("message when error blank")
            << QByteArray(R"({"Error":" ","Message":"nope"})") << false << false
            << QStringLiteral("Failed to get repo stat: nope") << true;
        QTest::newRow("non-string error ignored")
            << QByteArray(R"({"Error":5})") << false << true << QString() << true;
        // The detail is inserted literally, so "%1" in it is not treated as a placeholder.
        QTest::newRow("percent in detail kept")
            << QByteArray(R"({"Message":"100%1 bad"})") << false << false
            << QStringLiteral("Failed to get repo stat: 100%1 bad") << true;
    }

    void parseKuboReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, failed);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(bool, hasJson);
        // The third argument is the network error text used when the body gives no detail. The
        // fourth is the action that follows "Failed to ".
        const KuboReplyResult result = parseKuboReplyBody(
            body, failed, QStringLiteral("Connection refused"), QStringLiteral("get repo stat"));
        QCOMPARE(result.ok, ok);
        QCOMPARE(result.error, error);
        // The raw body is always returned unchanged, whatever the outcome.
        QCOMPARE(result.body, body);
        QCOMPARE(!result.json.isEmpty(), hasJson);
    }
};

QTEST_MAIN(TestRequestFrame)
#include "tst_requestframe.moc"
