#include <QtTest>

#include "fakekubonode.h"
#include "ipfsclient.h"
#include "logmasking.h"

using namespace Qt::StringLiterals;

// What the RPC log shows of a request URL: everything as sent, secrets masked.
class TestLogMasking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void masks_data();
    void masks();
    void serviceAddLogLineHidesTheToken();
    void masksFailureTexts_data();
    void masksFailureTexts();
    void serviceAddFailureHidesTheToken_data();
    void serviceAddFailureHidesTheToken();
    void configSetFailureHidesTheValue();
    void remoteFailuresHideUserAndPassword_data();
    void remoteFailuresHideUserAndPassword();
    void configSetHidesTheValue_data();
    void configSetHidesTheValue();
};

void TestLogMasking::masks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("logged");

    const QString base = u"http://127.0.0.1:5001/api/v0"_s;
    QTest::newRow("service add masks the third arg")
        << base
            + u"/pin/remote/service/add?arg=pinata&arg=https%3A%2F%2Fapi.example%2Fpsa&arg=s3cr3t%2Btoken"_s
        << base + u"/pin/remote/service/add?arg=pinata&arg=https%3A%2F%2Fapi.example%2Fpsa&arg=***"_s;
    QTest::newRow("service add with only two args masks nothing")
        << base + u"/pin/remote/service/add?arg=pinata&arg=https%3A%2F%2Fapi.example"_s
        << base + u"/pin/remote/service/add?arg=pinata&arg=https%3A%2F%2Fapi.example"_s;
    QTest::newRow("service add with other items between the args")
        << base + u"/pin/remote/service/add?arg=n&x=1&arg=e&arg=tok&y=2"_s
        << base + u"/pin/remote/service/add?arg=n&x=1&arg=e&arg=***&y=2"_s;
    QTest::newRow("third arg of another command stays")
        << base + u"/bootstrap/add?arg=a&arg=b&arg=c"_s << base + u"/bootstrap/add?arg=a&arg=b&arg=c"_s;
    QTest::newRow("service ls stays") << base + u"/pin/remote/service/ls?stat=true&name=pinata"_s
                                      << base + u"/pin/remote/service/ls?stat=true&name=pinata"_s;
    QTest::newRow("config value of a remote service key")
        << base + u"/config?arg=Pinning.RemoteServices.p.API.Key&arg=tok&json=false"_s
        << base + u"/config?arg=Pinning.RemoteServices.p.API.Key&arg=***&json=false"_s;
    QTest::newRow("config value of a private key") << base + u"/config?arg=Identity.PrivKey&arg=CAESQ"_s
                                                   << base + u"/config?arg=Identity.PrivKey&arg=***"_s;
    QTest::newRow("config value holding the services")
        << base + u"/config?arg=Pinning.RemoteServices&arg=%7B%22p%22%3A%7B%7D%7D&json=true"_s
        << base + u"/config?arg=Pinning.RemoteServices&arg=***&json=true"_s;
    QTest::newRow("config value under the identity")
        << base + u"/config?arg=identity&arg=x"_s << base + u"/config?arg=identity&arg=***"_s;
    QTest::newRow("config token leaf")
        << base + u"/config?arg=Some.AuthToken&arg=x"_s << base + u"/config?arg=Some.AuthToken&arg=***"_s;
    QTest::newRow("config read of a key name stays")
        << base + u"/config?arg=Pinning.RemoteServices.p.API.Key"_s
        << base + u"/config?arg=Pinning.RemoteServices.p.API.Key"_s;
    QTest::newRow("ordinary config value stays")
        << base + u"/config?arg=Gateway.NoFetch&arg=true&bool=true"_s
        << base + u"/config?arg=Gateway.NoFetch&arg=true&bool=true"_s;
    QTest::newRow("credential-named item anywhere") << base + u"/anything?Token=abc&api-key=def&arg=x"_s
                                                    << base + u"/anything?Token=***&api-key=***&arg=x"_s;
    QTest::newRow("credential name written with escapes")
        << base + u"/anything?arg=x&to%6Ben=abc"_s << base + u"/anything?arg=x&token=***"_s;
    QTest::newRow("credential item without a value stays")
        << base + u"/anything?arg=x&token"_s << base + u"/anything?arg=x&token"_s;
    QTest::newRow("ipns key name is no secret") << base + u"/name/publish?arg=%2Fipfs%2Fbafy&key=self"_s
                                                << base + u"/name/publish?arg=%2Fipfs%2Fbafy&key=self"_s;
    QTest::newRow("no query") << base + u"/id"_s << base + u"/id"_s;
    // The RPC API's access rules, whatever the shape of the value set.
    QTest::newRow("config authorizations as a whole")
        << base
            + u"/config?arg=API.Authorizations&arg=%7B%22ci%22%3A%7B%22AuthSecret%22%3A%22bearer%3At0k%22%7D%7D&json=true"_s
        << base + u"/config?arg=API.Authorizations&arg=***&json=true"_s;
    QTest::newRow("config one authorization")
        << base + u"/config?arg=API.Authorizations.ci&arg=%7B%22AllowedPaths%22%3A%5B%5D%7D&json=true"_s
        << base + u"/config?arg=API.Authorizations.ci&arg=***&json=true"_s;
    QTest::newRow("config leaf under an authorization")
        << base + u"/config?arg=api.authorizations.ci.AllowedPaths&arg=%5B%22%2Fapi%2Fv0%22%5D&json=true"_s
        << base + u"/config?arg=api.authorizations.ci.AllowedPaths&arg=***&json=true"_s;
    QTest::newRow("config API header Authorization")
        << base + u"/config?arg=API.HTTPHeaders.Authorization&arg=%5B%22Bearer%20x%22%5D&json=true"_s
        << base + u"/config?arg=API.HTTPHeaders.Authorization&arg=***&json=true"_s;
    QTest::newRow("config gateway header authorization in any case")
        << base + u"/config?arg=Gateway.HTTPHeaders.authorization&arg=Basic%20dTpw"_s
        << base + u"/config?arg=Gateway.HTTPHeaders.authorization&arg=***"_s;
    QTest::newRow("config Proxy-Authorization header")
        << base + u"/config?arg=Gateway.HTTPHeaders.Proxy-Authorization&arg=Basic%20dTpw"_s
        << base + u"/config?arg=Gateway.HTTPHeaders.Proxy-Authorization&arg=***"_s;
    QTest::newRow("config headers object holding Authorization")
        << base
            + u"/config?arg=API.HTTPHeaders&arg=%7B%22Authorization%22%3A%5B%22Bearer%20x%22%5D%7D&json=true"_s
        << base + u"/config?arg=API.HTTPHeaders&arg=***&json=true"_s;
    QTest::newRow("config API object holding authorizations")
        << base + u"/config?arg=API&arg=%7B%22Authorizations%22%3A%7B%7D%7D&json=true"_s
        << base + u"/config?arg=API&arg=***&json=true"_s;
    const QString plainHeaders = base
        + u"/config?arg=API.HTTPHeaders&arg=%7B%22Access-Control-Allow-Origin%22%3A%5B%22*%22%5D%7D&json=true"_s;
    QTest::newRow("config headers object without secrets stays") << plainHeaders << plainHeaders;
    QTest::newRow("config key only named like authorizations stays")
        << base + u"/config?arg=API.AuthorizationsOld&arg=x"_s
        << base + u"/config?arg=API.AuthorizationsOld&arg=x"_s;
    // The user name and password of a URL, wherever it is.
    QTest::newRow("service endpoint with user and password")
        << base
            + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fuser%3Apa55%40pins.example%2Fpsa&arg=tok"_s
        << base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2F***%40pins.example%2Fpsa&arg=***"_s;
    QTest::newRow("service endpoint with a user only")
        << base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fuser%40pins.example&arg=tok"_s
        << base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2F***%40pins.example&arg=***"_s;
    QTest::newRow("password holding an at sign")
        << base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fu%3Ap%40ss%40pins.example%2Fpsa&arg=tok"_s
        << base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2F***%40pins.example%2Fpsa&arg=***"_s;
    QTest::newRow("at sign in the path stays")
        << base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fpins.example%2Fa%40b&arg=tok"_s
        << base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fpins.example%2Fa%40b&arg=***"_s;
    QTest::newRow("config endpoint with user and password")
        << base
            + u"/config?arg=Routing.Routers.r.Parameters.Endpoint&arg=http%3A%2F%2Fu%3Ap%40127.0.0.1%3A9"_s
        << base + u"/config?arg=Routing.Routers.r.Parameters.Endpoint&arg=http%3A%2F%2F***%40127.0.0.1%3A9"_s;
    QTest::newRow("config object holding such an endpoint")
        << base + u"/config?arg=Routing&arg=%7B%22E%22%3A%22https%3A%2F%2Fu%3Ap%40h%22%7D&json=true"_s
        << base + u"/config?arg=Routing&arg=%7B%22E%22%3A%22https%3A%2F%2F***%40h%22%7D&json=true"_s;
    QTest::newRow("unencoded URL in an item")
        << base + u"/anything?arg=https://u:p@h/x&n=1"_s << base + u"/anything?arg=https://***@h/x&n=1"_s;
    QTest::newRow("the request's own user and password")
        << u"http://u:p@127.0.0.1:5001/api/v0/id"_s << u"http://***@127.0.0.1:5001/api/v0/id"_s;
    QTest::newRow("visible items keep their encoding")
        << base + u"/pin/remote/service/add?arg=a%26b&arg=%2B%20x&arg=t"_s
        << base + u"/pin/remote/service/add?arg=a%26b&arg=%2B%20x&arg=***"_s;
}

void TestLogMasking::masks()
{
    QFETCH(QString, url);
    QFETCH(QString, logged);
    const QUrl parsed(url, QUrl::StrictMode);
    QVERIFY(parsed.isValid());
    QCOMPARE(maskSecretsForLog(parsed), logged);
}

void TestLogMasking::serviceAddLogLineHidesTheToken()
{
    FakeKuboNode node;
    QVERIFY(node.start());
    node.route(u"/pin/remote/service/add"_s, FakeKuboNode::json("{}"));
    IpfsClient client;
    client.setEndpoint(node.host(), node.port());
    QSignalSpy logged(&client, &IpfsClient::rpcRequestIssued);
    QSignalSpy added(&client, &IpfsClient::remoteServiceAdded);

    client.addRemoteService(u"pinata"_s, u"https://api.example/psa"_s, u"s3cr3t-token"_s);
    QVERIFY(added.wait());
    // The node still gets the real token.
    QCOMPARE(node.requests(u"/pin/remote/service/add"_s).first().queryValues(u"arg"_s).value(2),
        u"s3cr3t-token"_s);

    QCOMPARE(logged.size(), 1);
    const QString line = logged.first().first().toString();
    const QString url
        = u"http://127.0.0.1:%1/api/v0/pin/remote/service/add?arg=pinata&arg=https%3A%2F%2Fapi.example%2Fpsa&arg=***"_s
              .arg(node.port());
    const QRegularExpression shape(u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] POST (.*)$"_s);
    const QRegularExpressionMatch match = shape.match(line);
    QVERIFY2(match.hasMatch(), qPrintable(line));
    QCOMPARE(match.captured(1), url);
    QVERIFY(!line.contains(u"s3cr3t"_s));
}

void TestLogMasking::masksFailureTexts_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("masked");

    const QString base = u"http://127.0.0.1:5001/api/v0"_s;
    const QString add = base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fe&arg=s3cr%2Bt%26x"_s;
    const QString addMasked = base + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fe&arg=***"_s;
    QTest::newRow("the URL as the network layer quotes it")
        << add << u"Error transferring %1 - server replied: Bad Gateway"_s.arg(QUrl(add).toString())
        << u"Error transferring %1 - server replied: Bad Gateway"_s.arg(QUrl(addMasked).toString());
    QTest::newRow("the fully encoded URL") << add << u"at "_s + add << u"at "_s + addMasked;
    QTest::newRow("the token quoted back") << add << u"token s3cr+t&x refused"_s << u"token *** refused"_s;
    QTest::newRow("the token quoted back encoded")
        << add << u"token s3cr%2Bt%26x refused"_s << u"token *** refused"_s;
    QTest::newRow("a short token is left in free text")
        << base + u"/pin/remote/service/add?arg=p&arg=e&arg=abc"_s << u"abc: denied"_s << u"abc: denied"_s;
    const QString header = base + u"/config?arg=API.HTTPHeaders.Authorization&arg=Bearer%20s3cr3t"_s;
    QTest::newRow("an Authorization header quoted back")
        << header << u"bad value Bearer s3cr3t"_s << u"bad value ***"_s;
    // The node quotes a value back inside JSON, its quotes and backslashes escaped.
    const QString quoted = base
        + u"/config?arg=API.HTTPHeaders.Authorization&arg=%5B%22Bearer%20QUOTED%5C%22SEC%5C%5CRET%22%5D&json=true"_s;
    QTest::newRow("a header quoted back JSON-escaped")
        << quoted << uR"(invalid header "Bearer QUOTED\"SEC\\RET")"_s << u"invalid header \"***\""_s;
    QTest::newRow("a header quoted back as it was sent")
        << quoted << uR"(invalid header Bearer QUOTED"SEC\RET)"_s << u"invalid header ***"_s;
    const QString htmlish = base + u"/config?arg=API.HTTPHeaders.Authorization&arg=Bearer%20a%3Cb%3E%26c"_s;
    QTest::newRow("a header quoted back as Go escapes it")
        << htmlish << uR"(bad "Bearer a\u003cb\u003e\u0026c")"_s << u"bad \"***\""_s;
    const QString rules = base
        + u"/config?arg=API.Authorizations&arg=%7B%22ci%22%3A%7B%22AuthSecret%22%3A%22bearer%3At0ken%22%7D%7D&json=true"_s;
    QTest::newRow("an authorization's secret quoted alone")
        << rules << u"cannot use \"bearer:t0ken\""_s << u"cannot use \"***\""_s;
    const QString endpoint = base
        + u"/pin/remote/service/add?arg=p&arg=https%3A%2F%2Fuser%3Apa55%40pins.example%2Fpsa&arg=tok"_s;
    QTest::newRow("an endpoint quoted back")
        << endpoint << u"Post \"https://user:pa55@pins.example/psa/pins\": refused"_s
        << u"Post \"https://***@pins.example/psa/pins\": refused"_s;
    QTest::newRow("an endpoint's user and password quoted alone")
        << endpoint << u"user:pa55 refused"_s << u"*** refused"_s;
    QTest::newRow("a URL the request did not carry")
        << base + u"/config/replace"_s << u"bad endpoint http://a:b@127.0.0.1:9/x"_s
        << u"bad endpoint http://***@127.0.0.1:9/x"_s;
    QTest::newRow("a URL without user stays")
        << base + u"/config/replace"_s << u"bad endpoint http://127.0.0.1:9/x, mail a@b"_s
        << u"bad endpoint http://127.0.0.1:9/x, mail a@b"_s;
    QTest::newRow("nothing secret in the request")
        << base + u"/pin/remote/service/rm?arg=s3cr3t"_s << u"s3cr3t missing"_s << u"s3cr3t missing"_s;
}

void TestLogMasking::masksFailureTexts()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    QFETCH(QString, masked);
    const QUrl parsed(url, QUrl::StrictMode);
    QVERIFY(parsed.isValid());
    QCOMPARE(maskSecretsInText(text, parsed), masked);
}

void TestLogMasking::serviceAddFailureHidesTheToken_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // A blank body leaves the status text: never the request URL, which carries the token.
    QTest::newRow("http error, blank body") << 502 << QByteArray();
    QTest::newRow("http error quoting the token")
        << 500 << QByteArray(R"({"Message":"key s3cr3t+t&k=n#x rejected","Code":0,"Type":"error"})");
    QTest::newRow("error member quoting the token")
        << 200 << QByteArray(R"({"Error":"key s3cr3t+t&k=n#x rejected"})");
}

void TestLogMasking::serviceAddFailureHidesTheToken()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    FakeKuboNode node;
    QVERIFY(node.start());
    node.route(u"/pin/remote/service/add"_s, FakeKuboNode::text(body, status));
    IpfsClient client;
    client.setEndpoint(node.host(), node.port());
    QSignalSpy failed(&client, &IpfsClient::remoteServiceAddFailed);

    const QString token = u"s3cr3t+t&k=n#x"_s;
    client.addRemoteService(u"pinata"_s, u"https://api.example/psa"_s, token);
    QVERIFY(failed.wait());
    const QString message = failed.first().first().toString();
    QVERIFY2(message.startsWith(u"Failed to add remote service 'pinata': "_s), qPrintable(message));
    // Where the node quotes the token, it is masked; the request URL never appears.
    if (body.contains("s3cr3t"))
        QVERIFY2(message.contains(u"***"_s), qPrintable(message));
    QVERIFY2(!message.contains(u"s3cr3t"_s), qPrintable(message));
    QVERIFY2(!message.contains(u"/api/v0"_s), qPrintable(message));
}

void TestLogMasking::configSetHidesTheValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("secret");

    QTest::newRow("remote service token")
        << u"Pinning.RemoteServices.p.API.Key"_s << u"s3cr3tvalue"_s << false << u"s3cr3tvalue"_s;
    QTest::newRow("authorizations")
        << u"API.Authorizations"_s
        << uR"({"ci":{"AuthSecret":"bearer:s3cr3tvalue","AllowedPaths":["/api/v0"]}})"_s << true
        << u"s3cr3tvalue"_s;
    QTest::newRow("one authorization's secret")
        << u"API.Authorizations.ci.AuthSecret"_s << u"bearer:s3cr3tvalue"_s << false << u"s3cr3tvalue"_s;
    QTest::newRow("API Authorization header")
        << u"API.HTTPHeaders.Authorization"_s << u"[\"Bearer s3cr3tvalue\"]"_s << true << u"s3cr3tvalue"_s;
    QTest::newRow("endpoint with a password")
        << u"Routing.Routers.r.Parameters.Endpoint"_s << u"http://user:s3cr3tvalue@127.0.0.1:9"_s << false
        << u"s3cr3tvalue"_s;
}

// Set through the config editor, a secret shows neither in the RPC log nor in the failure text
// that the status bar, the banner and the status log show, even where the node quotes it.
void TestLogMasking::configSetHidesTheValue()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, json);
    QFETCH(QString, secret);

    FakeKuboNode node;
    QVERIFY(node.start());
    node.route(u"/config"_s, FakeKuboNode::kuboError(u"failed to set config value: %1"_s.arg(value)));
    IpfsClient client;
    client.setEndpoint(node.host(), node.port());
    QSignalSpy logged(&client, &IpfsClient::rpcRequestIssued);
    QSignalSpy failed(&client, &IpfsClient::configKeySetFailed);
    QSignalSpy errors(&client, &IpfsClient::errorOccurred);

    client.setConfigKey(key, value, false, json);
    QVERIFY(failed.wait());
    // The node gets the real value.
    QCOMPARE(node.requests(u"/config"_s).first().queryValues(u"arg"_s).value(1), value);
    const QString line = logged.first().first().toString();
    QVERIFY2(!line.contains(secret), qPrintable(line));
    QVERIFY2(line.contains(u"***"_s), qPrintable(line));
    const QString message = failed.first().first().toString();
    QVERIFY2(message.startsWith(u"Failed to set config key: "_s), qPrintable(message));
    QVERIFY2(!message.contains(secret), qPrintable(message));
    QCOMPARE(errors.first().first().toString(), message);
}

void TestLogMasking::configSetFailureHidesTheValue()
{
    FakeKuboNode node;
    QVERIFY(node.start());
    // A blank error body leaves the network layer's error string, which quotes the request URL.
    node.route(u"/config"_s, FakeKuboNode::text(QByteArray(), 502));
    IpfsClient client;
    client.setEndpoint(node.host(), node.port());
    QSignalSpy failed(&client, &IpfsClient::configKeySetFailed);
    QSignalSpy errors(&client, &IpfsClient::errorOccurred);

    client.setConfigKey(u"Pinning.RemoteServices.p.API.Key"_s, u"s3cr3tvalue"_s, false, false);
    QVERIFY(failed.wait());
    const QString message = failed.first().first().toString();
    QVERIFY2(message.startsWith(u"Failed to set config key: "_s), qPrintable(message));
    QVERIFY2(!message.contains(u"s3cr3tvalue"_s), qPrintable(message));
    QCOMPARE(errors.first().first().toString(), message);
}

void TestLogMasking::remoteFailuresHideUserAndPassword_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("operation");

    QTest::newRow("service add") << u"/pin/remote/service/add"_s << u"add"_s;
    QTest::newRow("service remove") << u"/pin/remote/service/rm"_s << u"remove"_s;
    QTest::newRow("service listing") << u"/pin/remote/service/ls"_s << u"list"_s;
    QTest::newRow("service test") << u"/pin/remote/service/ls"_s << u"test"_s;
    QTest::newRow("remote pin") << u"/pin/remote/add"_s << u"pin"_s;
    QTest::newRow("remote pin status") << u"/pin/remote/ls"_s << u"status"_s;
}

// A node's failure may quote a service's endpoint with its user name and password.
void TestLogMasking::remoteFailuresHideUserAndPassword()
{
    QFETCH(QString, command);
    QFETCH(QString, operation);

    FakeKuboNode node;
    QVERIFY(node.start());
    node.route(command,
        FakeKuboNode::kuboError(
            u"Post \"https://user:pa55w0rd@pins.example/psa/pins\": connection refused"_s));
    IpfsClient client;
    client.setEndpoint(node.host(), node.port());
    QStringList failures;
    const auto note = [&failures](const QString& message) { failures.append(message); };
    connect(&client, &IpfsClient::remoteServiceAddFailed, &client, note);
    connect(&client, &IpfsClient::remoteServiceRemoveFailed, &client, note);
    connect(&client, &IpfsClient::remoteServicesFailed, &client, note);
    connect(&client, &IpfsClient::remoteServiceTested, &client,
        [&note](const QString&, bool, const QString& message) { note(message); });
    connect(&client, &IpfsClient::remotePinQueueFailed, &client,
        [&note](const QString&, const QString&, const QString& message) { note(message); });
    connect(&client, &IpfsClient::remotePinStatusFailed, &client,
        [&note](const QString&, const QString&, const QString& message) { note(message); });

    const QString cid = u"bafkqaaa"_s;
    if (operation == u"add"_s)
        client.addRemoteService(u"p"_s, u"https://user:pa55w0rd@pins.example/psa"_s, u"token"_s);
    else if (operation == u"remove"_s)
        client.removeRemoteService(u"p"_s);
    else if (operation == u"list"_s)
        client.fetchRemoteServices(false, QString());
    else if (operation == u"test"_s)
        client.testRemoteService(u"p"_s);
    else if (operation == u"pin"_s)
        client.remotePinAdd(cid, u"p"_s, QString(), false);
    else
        client.fetchRemotePinStatus(QStringList { cid }, u"p"_s);
    QTRY_COMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(u"https://***@pins.example/psa/pins"_s), qPrintable(failures.first()));
    QVERIFY2(!failures.first().contains(u"pa55w0rd"_s), qPrintable(failures.first()));
}

QTEST_GUILESS_MAIN(TestLogMasking)
#include "tst_logmasking.moc"
