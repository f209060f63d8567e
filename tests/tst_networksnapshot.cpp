/*
 * Checks NetworkSnapshot::build, which turns a State holding the last answers, ok flags and error
 * texts for the swarm peers, DHT stats and bitswap stat into one JSON snapshot. It also checks
 * NetworkSnapshot::toInt64, which reads loosely typed JSON numbers. Each test fills a State by
 * hand, often with the helpers in the anonymous namespace, and builds it at the fixed instant
 * kNow. The result is then compared against JSON written inline and read through parse. The cases
 * cover the state before any answer, failed endpoints, tolerance of malformed fields, the derived
 * bitswap numbers and the table that maps endpoint states to health levels and scores.
 */
#include <QtTest>

#include "networksnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

using namespace Qt::StringLiterals;
using NetworkSnapshot::State;

namespace {

// The fixed instant carries 789 ms, while every expected timestamp ends in whole seconds, so the
// comparisons also check that milliseconds are dropped.
const QDateTime kNow = QDateTime(QDate(2026, 1, 31), QTime(12, 34, 56, 789), Qt::UTC);

// Fixtures are literal text in this file, so a syntax error is a broken test rather than a case to
// handle.
QJsonObject parse(const QByteArray& json)
{
    QJsonParseError error;
    // A well-formed top-level array or scalar gives no parse error but yields an empty object
    // here.
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    // qFatal aborts the whole test run instead of failing one case.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", qPrintable(error.errorString()));
    return object;
}

// A DHT with one bucket of `peers` peers of which `connected` are connected.
QJsonObject dhtWith(int peers, int connected)
{
    QJsonArray list;
    // When `connected` exceeds `peers`, every peer is marked connected, because only i < connected
    // is tested.
    for (int i = 0; i < peers; ++i)
        list.append(QJsonObject { { u"ID"_s, u"p%1"_s.arg(i) }, { u"Connected"_s, i < connected } });
    // The name "wan" matches the default that build gives an unnamed DHT, so either path reads the
    // same in the output.
    return { { u"Name"_s, u"wan"_s }, { u"Buckets"_s, QJsonArray { QJsonObject { { u"Peers"_s, list } } } } };
}

// Builds a bitswap answer whose Peers list holds `peers` plain IDs and whose Wantlist holds
// `wantlist` entries shaped as {"/": cid}.
QJsonObject bitswapWith(int peers, int wantlist)
{
    QJsonArray peerList;
    for (int i = 0; i < peers; ++i)
        peerList.append(u"p%1"_s.arg(i));
    QJsonArray wants;
    for (int i = 0; i < wantlist; ++i)
        wants.append(QJsonObject { { u"/"_s, u"c%1"_s.arg(i) } });
    return { { u"Peers"_s, peerList }, { u"Wantlist"_s, wants } };
}

} // namespace

class TestNetworkSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void beforeAnyAnswer()
    {
        // A default State has every ok flag false and no data, as the expected "ok": false entries
        // show.
        const QJsonObject snapshot = NetworkSnapshot::build(State(), kNow);
        const QJsonObject expected = parse(R"({
            "source": "network_snapshot", "timestamp": "2026-01-31T12:34:56Z", "window_seconds": 0,
            "endpoint_status": {"swarm_peers": {"ok": false, "error": ""},
                                "dht_stats": {"ok": false, "error": ""},
                                "bitswap_stat": {"ok": false, "error": ""}},
            "swarm": {"summary": {"count": null, "inbound": null, "outbound": null,
                                  "latency_ms": {"min": null, "p50": null, "p95": null, "max": null}},
                      "peers": []},
            "dht": {"dhts": [], "summary": {"total_dhts": null, "total_buckets": null, "total_peers": null,
                                            "connected_peers": null}},
            "bitswap": {"summary": {"peer_count": null, "wantlist_size": null},
                        "counters": {"blocks_received": null, "blocks_sent": null, "data_received_bytes": null,
                                     "data_sent_bytes": null, "duplicate_blocks_received": null,
                                     "duplicate_data_received_bytes": null, "messages_received": null},
                        "peers": {"ids": []}, "wantlist": {"cids": []},
                        "derived": {"traffic_total_bytes": null, "dup_data_ratio": null}},
            "health": {"state": "unknown", "score_0_100": null, "signals": [
                {"key": "connectivity", "level": "unknown", "message": ""},
                {"key": "routing", "level": "unknown", "message": ""},
                {"key": "exchange", "level": "unknown", "message": ""}]}
        })");
        // Comparing the whole object, not key by key, also proves that no extra keys are emitted.
        QCOMPARE(snapshot, expected);
    }

    // A request that failed after an earlier answer: nothing of that answer is shown as current.
    void failedEndpointsShowNoNumbers()
    {
        State state;
        state.swarmPeers = { u"/ip4/1.2.3.4/tcp/4001"_s };
        state.swarmError = u"swarm down"_s;
        state.dhtStats = dhtWith(3, 2);
        state.dhtError = u"dht down"_s;
        state.bitswapStat = bitswapWith(2, 1);
        state.bitswapStat.insert(u"DataReceived"_s, 1000);
        state.bitswapError = u"bitswap down"_s;
        // The ok flags stay at their default false, so the stored answers must be ignored even
        // though they hold data.
        const QJsonObject snapshot = NetworkSnapshot::build(state, kNow);

        const QJsonObject expected = parse(R"({
            "swarm": {"summary": {"count": null, "inbound": null, "outbound": null,
                                  "latency_ms": {"min": null, "p50": null, "p95": null, "max": null}},
                      "peers": []},
            "dht": {"dhts": [], "summary": {"total_dhts": null, "total_buckets": null, "total_peers": null,
                                            "connected_peers": null}},
            "bitswap": {"summary": {"peer_count": null, "wantlist_size": null},
                        "counters": {"blocks_received": null, "blocks_sent": null, "data_received_bytes": null,
                                     "data_sent_bytes": null, "duplicate_blocks_received": null,
                                     "duplicate_data_received_bytes": null, "messages_received": null},
                        "peers": {"ids": []}, "wantlist": {"cids": []},
                        "derived": {"traffic_total_bytes": null, "dup_data_ratio": null}},
            "endpoint_status": {"swarm_peers": {"ok": false, "error": "swarm down"},
                                "dht_stats": {"ok": false, "error": "dht down"},
                                "bitswap_stat": {"ok": false, "error": "bitswap down"}}
        })");
        // Only the listed top-level keys are compared. The health signals carry the error texts,
        // so for health only the missing score is checked.
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QCOMPARE(snapshot.value(it.key()), it.value());
        QVERIFY(snapshot[u"health"_s][u"score_0_100"_s].isNull());

        // One endpoint answering is enough for its numbers, even zeros.
        state.swarmOk = true;
        // With swarmOk true and an empty peer list, the counts become 0 rather than null, so null
        // means "no answer" and never "zero".
        state.swarmPeers.clear();
        state.swarmError.clear();
        const QJsonObject swarm = NetworkSnapshot::build(state, kNow)[u"swarm"_s][u"summary"_s].toObject();
        QCOMPARE(swarm[u"count"_s], QJsonValue(0));
        QCOMPARE(swarm[u"inbound"_s], QJsonValue(0));
    }

    // Every key of a filled snapshot, as the saved file holds it.
    void fileFormatKeyByKey()
    {
        State state;
        state.swarmOk = true;
        state.swarmPeers = { u"/ip4/1.2.3.4/tcp/4001"_s, u"/ip4/5.6.7.8/INBOUND"_s, u"outbound/x"_s };
        state.dhtOk = true;
        // dhtStats may be an array of DHTs; the non-object entry "skipped" is dropped, which
        // leaves total_dhts at 2.
        state.dhtStats = QJsonArray { parse(R"({"Buckets": [
                {"LastRefresh": "t0", "Peers": [
                    {"ID": "p1", "Connected": true, "AgentVersion": "kubo/0.40", "LastQueriedAt": "q1", "LastUsefulAt": "u1"},
                    {"ID": 7, "Connected": "yes"}, "not an object"]},
                42,
                {"LastRefresh": 5, "Peers": null}]})"),
            u"skipped"_s, parse(R"({"Name": "", "Buckets": null})") };
        state.bitswapOk = true;
        // Counters arrive as strings, fractions, booleans and junk. The expected values below show
        // how toInt64 reads each one: "42" gives 42, 12.9 gives 12, and both true and "x1" give 0.
        state.bitswapStat = parse(R"({"BlocksReceived": "42", "BlocksSent": 12.9, "DataReceived": 1000,
            "DataSent": 500, "DupBlksReceived": true, "DupDataReceived": 250, "MessagesReceived": "x1",
            "Peers": ["a", 1], "Wantlist": [{"/": "c1"}, {"/": 5}, "plain"]})");
        state.swarmError = QString();

        // Traced from the fixture: non-object buckets and peers are kept as empty entries, so
        // bucket 42 becomes index 1 and "not an object" becomes a third blank peer. Non-string or
        // non-bool fields become "" or false. Direction words match case-insensitively, and an
        // address with neither word is "unknown". wantlist_size counts all 3 raw entries, while
        // cids drops "plain" and maps {"/": 5} to "". traffic_total_bytes is 1000 + 500 = 1500,
        // and dup_data_ratio is 250 / 1000 = 0.25.
        const QJsonObject expected = parse(R"({
            "source": "network_snapshot", "timestamp": "2026-01-31T12:34:56Z", "window_seconds": 0,
            "endpoint_status": {"swarm_peers": {"ok": true, "error": ""},
                                "dht_stats": {"ok": true, "error": ""},
                                "bitswap_stat": {"ok": true, "error": ""}},
            "swarm": {"summary": {"count": 3, "inbound": 1, "outbound": 1,
                                  "latency_ms": {"min": null, "p50": null, "p95": null, "max": null}},
                      "peers": [
                {"peer_id": "", "addr": "/ip4/1.2.3.4/tcp/4001", "latency_ms": null, "direction": "unknown", "muxer": "", "streams": []},
                {"peer_id": "", "addr": "/ip4/5.6.7.8/INBOUND", "latency_ms": null, "direction": "inbound", "muxer": "", "streams": []},
                {"peer_id": "", "addr": "outbound/x", "latency_ms": null, "direction": "outbound", "muxer": "", "streams": []}]},
            "dht": {"dhts": [
                {"name": "wan", "bucket_count": 3, "peer_count": 3, "connected_peer_count": 1, "buckets": [
                    {"index": 0, "last_refresh": "t0", "peer_count": 3, "connected_peer_count": 1, "peers": [
                        {"peer_id": "p1", "connected": true, "agent_version": "kubo/0.40", "last_queried_at": "q1", "last_useful_at": "u1"},
                        {"peer_id": "", "connected": false, "agent_version": "", "last_queried_at": "", "last_useful_at": ""},
                        {"peer_id": "", "connected": false, "agent_version": "", "last_queried_at": "", "last_useful_at": ""}]},
                    {"index": 1, "last_refresh": "", "peer_count": 0, "connected_peer_count": 0, "peers": []},
                    {"index": 2, "last_refresh": "", "peer_count": 0, "connected_peer_count": 0, "peers": []}]},
                {"name": "", "bucket_count": 0, "peer_count": 0, "connected_peer_count": 0, "buckets": []}],
                "summary": {"total_dhts": 2, "total_buckets": 3, "total_peers": 3, "connected_peers": 1}},
            "bitswap": {"summary": {"peer_count": 2, "wantlist_size": 3},
                        "counters": {"blocks_received": 42, "blocks_sent": 12, "data_received_bytes": 1000,
                                     "data_sent_bytes": 500, "duplicate_blocks_received": 0,
                                     "duplicate_data_received_bytes": 250, "messages_received": 0},
                        "peers": {"ids": ["a", 1]}, "wantlist": {"cids": ["c1", ""]},
                        "derived": {"traffic_total_bytes": 1500, "dup_data_ratio": 0.25}},
            "health": {"state": "good", "score_0_100": 85, "signals": [
                {"key": "connectivity", "level": "good", "message": "Connected peers: 3"},
                {"key": "routing", "level": "good", "message": "Connected DHT peers: 1"},
                {"key": "exchange", "level": "good", "message": "Bitswap peers: 2, wantlist: 3"}]}
        })");
        const QJsonObject snapshot = NetworkSnapshot::build(state, kNow);
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            QCOMPARE(snapshot.value(it.key()), it.value());
        // The key-by-key loop cannot see extra keys in the snapshot; comparing the key lists
        // catches them.
        QCOMPARE(snapshot.keys(), expected.keys());

        // The file is the writer's indented form, keys in code order.
        const QByteArray text = QJsonDocument(snapshot).toJson(QJsonDocument::Indented);
        // QJsonObject keeps its keys sorted, so the indented text lists top-level keys
        // alphabetically, which these position checks confirm.
        QVERIFY(text.indexOf("\"bitswap\"") < text.indexOf("\"dht\""));
        QVERIFY(text.indexOf("\"dht\"") < text.indexOf("\"endpoint_status\""));
        // Indented output opens with a newline and four spaces before the first key.
        QVERIFY(text.startsWith("{\n    \""));
    }

    void dhtNames_data()
    {
        // Each row gives the DHT object as raw JSON and the name expected in the output.
        QTest::addColumn<QByteArray>("dht");
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QByteArray("{}") << u"wan"_s;
        QTest::newRow("not a string") << QByteArray(R"({"Name": 3})") << u"wan"_s;
        // Only a missing or non-string Name falls back to "wan". An empty string is kept, and the
        // null QString compares equal to it.
        QTest::newRow("empty stays empty") << QByteArray(R"({"Name": ""})") << QString();
        QTest::newRow("kept") << QByteArray(R"({"Name": "lan"})") << u"lan"_s;
    }
    void dhtNames()
    {
        QFETCH(QByteArray, dht);
        QFETCH(QString, name);
        State state;
        state.dhtOk = true;
        // dhtStats here is a single object, not an array, and it is still reported as the first
        // DHT.
        state.dhtStats = parse(dht);
        const QJsonObject snapshot = NetworkSnapshot::build(state, kNow);
        QCOMPARE(snapshot[u"dht"_s][u"dhts"_s][0][u"name"_s].toString(), name);
    }

    void directionOfEntryWithBothWords()
    {
        State state;
        state.swarmOk = true;
        state.swarmPeers = { u"/outbound/inbound"_s };
        const QJsonObject snapshot = NetworkSnapshot::build(state, kNow);
        // When both words appear, inbound wins and the entry is counted once, so the outbound
        // total stays 0.
        QCOMPARE(snapshot[u"swarm"_s][u"peers"_s][0][u"direction"_s].toString(), u"inbound"_s);
        QCOMPARE(snapshot[u"swarm"_s][u"summary"_s][u"outbound"_s].toInt(), 0);
    }

    void ratioWithoutReceivedData()
    {
        State state;
        state.bitswapOk = true;
        state.bitswapStat = parse(R"({"DataReceived": 0, "DupDataReceived": 250})");
        // With no received data, the ratio is 0.0 rather than null or a division by zero.
        QCOMPARE(NetworkSnapshot::build(state, kNow)[u"bitswap"_s][u"derived"_s][u"dup_data_ratio"_s],
            QJsonValue(0.0));
    }

    void trafficTotalSaturates()
    {
        State state;
        state.bitswapOk = true;
        // The received count is the largest qint64 given as a string; adding 10 would overflow, so
        // the total must clamp at the maximum.
        state.bitswapStat = parse(R"({"DataReceived": "9223372036854775807", "DataSent": 10})");
        const QJsonValue total
            = NetworkSnapshot::build(state, kNow)[u"bitswap"_s][u"derived"_s][u"traffic_total_bytes"_s];
        QCOMPARE(total.toInteger(), std::numeric_limits<qint64>::max());
    }

    void toInt64_data()
    {
        // fromJson only accepts a container, so each value sits as the first element of an array.
        QTest::addColumn<QByteArray>("json"); // the value, inside an array
        QTest::addColumn<qint64>("expected");
        QTest::newRow("string 42") << QByteArray(R"(["42"])") << qint64(42);
        QTest::newRow("negative string") << QByteArray(R"(["-7"])") << qint64(-7);
        // Strings count only when they hold a whole number; anything else gives 0.
        QTest::newRow("not a whole number") << QByteArray(R"(["4.5"])") << qint64(0);
        QTest::newRow("junk string") << QByteArray(R"(["12abc"])") << qint64(0);
        // JSON doubles are truncated toward zero, as the negative row below shows.
        QTest::newRow("12.9 truncated") << QByteArray("[12.9]") << qint64(12);
        QTest::newRow("-12.9 toward zero") << QByteArray("[-12.9]") << qint64(-12);
        // This is 2^53 + 1, which a double cannot hold, so the exact result shows the integer is
        // never routed through double.
        QTest::newRow("big exact integer") << QByteArray("[9007199254740993]") << qint64(9007199254740993LL);
        // Doubles outside the qint64 range clamp to its maximum or minimum.
        QTest::newRow("beyond range") << QByteArray("[1e30]") << std::numeric_limits<qint64>::max();
        QTest::newRow("below range") << QByteArray("[-1e30]") << std::numeric_limits<qint64>::min();
        // Booleans, null, arrays and objects all read as 0, as does an undefined value, which the
        // test function adds to every row.
        QTest::newRow("true") << QByteArray("[true]") << qint64(0);
        QTest::newRow("null") << QByteArray("[null]") << qint64(0);
        QTest::newRow("array") << QByteArray("[[1]]") << qint64(0);
        QTest::newRow("object") << QByteArray(R"([{"a":1}])") << qint64(0);
    }
    void toInt64()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        QCOMPARE(NetworkSnapshot::toInt64(QJsonDocument::fromJson(json).array().at(0)), expected);
        QCOMPARE(NetworkSnapshot::toInt64(QJsonValue(QJsonValue::Undefined)), qint64(0));
    }

    // Endpoint states -> health. -1 peers means the endpoint failed.
    void health_data()
    {
        // A count of -1 marks a failed endpoint for swarmPeers, dhtConnected and bitswapPeers.
        QTest::addColumn<int>("swarmPeers");
        QTest::addColumn<int>("dhtConnected");
        QTest::addColumn<int>("bitswapPeers");
        QTest::addColumn<int>("wantlist");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("score"); // -1: no score
        QTest::addColumn<QStringList>("levels");
        QTest::addColumn<QStringList>("messages");

        // With no endpoint answering, the state is "unknown", there is no score, and each message
        // is that endpoint's error text.
        QTest::newRow("all failed") << -1 << -1 << -1 << 0 << u"unknown"_s << -1
                                    << QStringList { u"unknown"_s, u"unknown"_s, u"unknown"_s }
                                    << QStringList { u"swarm down"_s, u"dht down"_s, u"bitswap down"_s };
        // Scores seen in this table: 85 for good, 60 for degraded and 30 for poor.
        QTest::newRow("healthy, wantlist 100")
            << 3 << 1 << 2 << 100 << u"good"_s << 85 << QStringList { u"good"_s, u"good"_s, u"good"_s }
            << QStringList { u"Connected peers: 3"_s, u"Connected DHT peers: 1"_s,
                   u"Bitswap peers: 2, wantlist: 100"_s };
        // A wantlist of 100 keeps exchange good and the state good, while 101 lowers the overall
        // state to degraded with score 60 even though all three signals stay good.
        QTest::newRow("wantlist 101")
            << 3 << 1 << 2 << 101 << u"degraded"_s << 60 << QStringList { u"good"_s, u"good"_s, u"good"_s }
            << QStringList { u"Connected peers: 3"_s, u"Connected DHT peers: 1"_s,
                   u"Bitswap peers: 2, wantlist: 101"_s };
        // Kubo no longer fills bitswap's "Peers"; every peer it is connected to speaks bitswap.
        const QString counted
            = u"Bitswap peers: not listed by the node, so its 3 connected peers are counted; "
              "wantlist: %1"_s;
        // An empty bitswap peer list with connected swarm peers keeps exchange good and reports
        // the swarm peer count in its message.
        QTest::newRow("partners not listed, connected peers counted")
            << 3 << 5 << 0 << 0 << u"good"_s << 85 << QStringList { u"good"_s, u"good"_s, u"good"_s }
            << QStringList { u"Connected peers: 3"_s, u"Connected DHT peers: 5"_s, counted.arg(0) };
        QTest::newRow("partners not listed, wantlist 101")
            << 3 << 1 << 0 << 101 << u"degraded"_s << 60 << QStringList { u"good"_s, u"good"_s, u"good"_s }
            << QStringList { u"Connected peers: 3"_s, u"Connected DHT peers: 1"_s, counted.arg(101) };
        // With no connected swarm peers there is nothing to count, so exchange drops to degraded
        // with the plain message, and connectivity is poor.
        QTest::newRow("partners not listed, no peer connected")
            << 0 << 1 << 0 << 0 << u"poor"_s << 30 << QStringList { u"poor"_s, u"good"_s, u"degraded"_s }
            << QStringList { u"Connected peers: 0"_s, u"Connected DHT peers: 1"_s,
                   u"Bitswap peers: 0, wantlist: 0"_s };
        // A failed swarm gives the same degraded exchange result as an empty one when bitswap
        // lists no peers.
        QTest::newRow("partners not listed, swarm failed")
            << -1 << 1 << 0 << 0 << u"poor"_s << 30 << QStringList { u"poor"_s, u"good"_s, u"degraded"_s }
            << QStringList { u"swarm down"_s, u"Connected DHT peers: 1"_s,
                   u"Bitswap peers: 0, wantlist: 0"_s };
        // Losing one of exchange and routing while connectivity is good gives degraded at 60;
        // losing both gives poor at 30.
        QTest::newRow("bitswap failed, dht ok")
            << 3 << 1 << -1 << 0 << u"degraded"_s << 60 << QStringList { u"good"_s, u"good"_s, u"degraded"_s }
            << QStringList { u"Connected peers: 3"_s, u"Connected DHT peers: 1"_s, u"bitswap down"_s };
        QTest::newRow("bitswap and dht failed")
            << 3 << -1 << -1 << 0 << u"poor"_s << 30
            << QStringList { u"good"_s, u"degraded"_s, u"degraded"_s }
            << QStringList { u"Connected peers: 3"_s, u"dht down"_s, u"bitswap down"_s };
        // Routing degraded alone still leaves the overall state good at 85 when exchange is good.
        QTest::newRow("dht without connected peers")
            << 3 << 0 << 2 << 0 << u"good"_s << 85 << QStringList { u"good"_s, u"degraded"_s, u"good"_s }
            << QStringList { u"Connected peers: 3"_s, u"Connected DHT peers: 0"_s,
                   u"Bitswap peers: 2, wantlist: 0"_s };
        QTest::newRow("neither exchange nor routing")
            << 3 << 0 << -1 << 0 << u"poor"_s << 30 << QStringList { u"good"_s, u"degraded"_s, u"degraded"_s }
            << QStringList { u"Connected peers: 3"_s, u"Connected DHT peers: 0"_s, u"bitswap down"_s };
        // Poor connectivity, from either failure or zero peers, makes the state poor at 30 even
        // when routing and exchange are good.
        QTest::newRow("swarm failed")
            << -1 << 1 << 2 << 0 << u"poor"_s << 30 << QStringList { u"poor"_s, u"good"_s, u"good"_s }
            << QStringList { u"swarm down"_s, u"Connected DHT peers: 1"_s,
                   u"Bitswap peers: 2, wantlist: 0"_s };
        QTest::newRow("swarm ok but empty")
            << 0 << 1 << 2 << 0 << u"poor"_s << 30 << QStringList { u"poor"_s, u"good"_s, u"good"_s }
            << QStringList { u"Connected peers: 0"_s, u"Connected DHT peers: 1"_s,
                   u"Bitswap peers: 2, wantlist: 0"_s };
        QTest::newRow("only dht answered")
            << -1 << 0 << -1 << 0 << u"poor"_s << 30
            << QStringList { u"poor"_s, u"degraded"_s, u"degraded"_s }
            << QStringList { u"swarm down"_s, u"Connected DHT peers: 0"_s, u"bitswap down"_s };
    }
    void health()
    {
        QFETCH(int, swarmPeers);
        QFETCH(int, dhtConnected);
        QFETCH(int, bitswapPeers);
        QFETCH(int, wantlist);
        QFETCH(QString, state);
        QFETCH(int, score);
        QFETCH(QStringList, levels);
        QFETCH(QStringList, messages);

        State input;
        input.swarmOk = swarmPeers >= 0;
        input.swarmError = input.swarmOk ? QString() : u"swarm down"_s;
        for (int i = 0; i < swarmPeers; ++i)
            input.swarmPeers.append(u"/ip4/10.0.0.%1"_s.arg(i));
        input.dhtOk = dhtConnected >= 0;
        input.dhtError = input.dhtOk ? QString() : u"dht down"_s;
        if (input.dhtOk)
            input.dhtStats = dhtWith(qMax(dhtConnected, 2), dhtConnected);
        input.bitswapOk = bitswapPeers >= 0;
        input.bitswapError = input.bitswapOk ? QString() : u"bitswap down"_s;
        // The wantlist column only matters when bitswap answered; failed rows pass 0 for it.
        if (input.bitswapOk)
            input.bitswapStat = bitswapWith(bitswapPeers, wantlist);

        const QJsonObject health = NetworkSnapshot::build(input, kNow).value("health"_L1).toObject();
        QCOMPARE(health[u"state"_s].toString(), state);
        // A negative score column stands for a JSON null score.
        QCOMPARE(health[u"score_0_100"_s], score < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(score));
        const QJsonArray signalList = health[u"signals"_s].toArray();
        QCOMPARE(signalList.size(), 3);
        const QStringList keys { u"connectivity"_s, u"routing"_s, u"exchange"_s };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(signalList[i][u"key"_s].toString(), keys[i]);
            QCOMPARE(signalList[i][u"level"_s].toString(), levels[i]);
            QCOMPARE(signalList[i][u"message"_s].toString(), messages[i]);
        }
    }
};

// Runs the tests without a GUI application object. The moc include is needed because a Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestNetworkSnapshot)
#include "tst_networksnapshot.moc"
