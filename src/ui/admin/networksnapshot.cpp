/*
 * Gathers the last answers of the swarm peers, DHT and bitswap endpoints from a State into one
 * JSON document and rates the node's health from them. build() calls one builder per section; each
 * receives the endpoint's data only if its last request succeeded, plus a known flag that turns
 * every count into null when it did not. The DHT builder adds its bucket and peer counts into a
 * DhtTotals that build() hands on to the health rating, so the DHT section must be built first.
 * toInt64 reads counters that may arrive as numbers or decimal strings.
 */
#include "networksnapshot.h"

#include <QJsonArray>
#include <QVariant>
#include <QtNumeric>

#include <limits>

using namespace Qt::StringLiterals;

namespace NetworkSnapshot {

namespace {

// Per-endpoint result; error carries the failure message and is empty after a success.
QJsonObject endpointStatus(bool ok, const QString& error)
{
    return { { u"ok"_s, ok }, { u"error"_s, error } };
}

// Case-insensitive substring match, and inbound is tested first, so an entry naming both
// directions counts as inbound.
QString swarmDirection(const QString& entry)
{
    if (entry.contains("inbound"_L1, Qt::CaseInsensitive))
        return u"inbound"_s;
    if (entry.contains("outbound"_L1, Qt::CaseInsensitive))
        return u"outbound"_s;
    return u"unknown"_s;
}

// A number the snapshot could not learn: the endpoint failed or has not answered yet.
constexpr QJsonValue::Type kUnknown = QJsonValue::Null;

// Each peer entry is stored whole as addr; the other per-peer fields (peer_id, latency, muxer,
// streams) are filled as empty or null. With known false the caller passes an empty list, so the
// array is empty and all three counts are null.
QJsonObject buildSwarm(const QStringList& peers, bool known)
{
    QJsonArray peerArray;
    int inbound = 0;
    int outbound = 0;
    for (const QString& entry : peers) {
        const QString direction = swarmDirection(entry);
        if (direction == "inbound"_L1)
            ++inbound;
        else if (direction == "outbound"_L1)
            ++outbound;
        peerArray.append(QJsonObject { { u"peer_id"_s, QString() }, { u"addr"_s, entry },
            { u"latency_ms"_s, QJsonValue::Null }, { u"direction"_s, direction }, { u"muxer"_s, QString() },
            { u"streams"_s, QJsonArray() } });
    }
    // Every latency figure is null.
    const QJsonObject latency { { u"min"_s, QJsonValue::Null }, { u"p50"_s, QJsonValue::Null },
        { u"p95"_s, QJsonValue::Null }, { u"max"_s, QJsonValue::Null } };
    const QJsonObject summary { { u"count"_s, known ? QJsonValue(peers.size()) : kUnknown },
        { u"inbound"_s, known ? QJsonValue(inbound) : kUnknown },
        { u"outbound"_s, known ? QJsonValue(outbound) : kUnknown }, { u"latency_ms"_s, latency } };
    return { { u"summary"_s, summary }, { u"peers"_s, peerArray } };
}

// Accepts a single DHT object or an array of them; non-object elements are dropped, and any other
// value (null before an answer, or after a failure) gives an empty list.
QList<QJsonObject> dhtObjects(const QJsonValue& dhtStats)
{
    QList<QJsonObject> result;
    if (dhtStats.isArray()) {
        const QJsonArray array = dhtStats.toArray();
        for (const QJsonValue& element : array) {
            if (element.isObject())
                result.append(element.toObject());
        }
    } else if (dhtStats.isObject()) {
        result.append(dhtStats.toObject());
    }
    return result;
}

// Running sums over every DHT of a section; buildDhtSection starts from zero, and build() reads
// connectedPeers afterwards for the health rating.
struct DhtTotals {
    qint64 buckets = 0;
    qint64 peers = 0;
    qint64 connectedPeers = 0;
};

// A missing or non-boolean "Connected" counts as not connected.
QJsonObject buildDhtPeer(const QJsonObject& peer)
{
    return { { u"peer_id"_s, peer.value("ID"_L1).toString() },
        { u"connected"_s, peer.value("Connected"_L1).toBool(false) },
        { u"agent_version"_s, peer.value("AgentVersion"_L1).toString() },
        { u"last_queried_at"_s, peer.value("LastQueriedAt"_L1).toString() },
        { u"last_useful_at"_s, peer.value("LastUsefulAt"_L1).toString() } };
}

// Bucket index is its position in the "Buckets" array. A DHT without a string "Name" is labelled
// "wan". For example, two buckets with 3 and 2 peers, one connected in each, give peer_count 5 and
// connected_peer_count 2, and add 2 buckets, 5 peers and 2 connected peers to totals.
QJsonObject buildDht(const QJsonObject& dht, DhtTotals& totals)
{
    const QJsonValue name = dht.value("Name"_L1);
    const QJsonArray buckets = dht.value("Buckets"_L1).toArray();

    QJsonArray bucketArray;
    qint64 peerCount = 0;
    qint64 connectedCount = 0;
    for (qsizetype index = 0; index < buckets.size(); ++index) {
        const QJsonObject bucket = buckets.at(index).toObject();
        const QJsonArray peers = bucket.value("Peers"_L1).toArray();
        QJsonArray peerArray;
        qint64 connected = 0;
        for (const QJsonValue& element : peers) {
            const QJsonObject peer = buildDhtPeer(element.toObject());
            if (peer.value("connected"_L1).toBool())
                ++connected;
            peerArray.append(peer);
        }
        peerCount += peers.size();
        connectedCount += connected;
        bucketArray.append(QJsonObject { { u"index"_s, index },
            { u"last_refresh"_s, bucket.value("LastRefresh"_L1).toString() },
            { u"peer_count"_s, peers.size() }, { u"connected_peer_count"_s, connected },
            { u"peers"_s, peerArray } });
    }

    totals.buckets += buckets.size();
    totals.peers += peerCount;
    totals.connectedPeers += connectedCount;
    return { { u"name"_s, name.isString() ? name.toString() : u"wan"_s },
        { u"bucket_count"_s, buckets.size() }, { u"peer_count"_s, peerCount },
        { u"connected_peer_count"_s, connectedCount }, { u"buckets"_s, bucketArray } };
}

// When known is false every summary figure is null, even total_dhts, which would otherwise be 0
// for an empty list.
QJsonObject buildDhtSection(const QJsonValue& dhtStats, bool known, DhtTotals& totals)
{
    QJsonArray dhts;
    for (const QJsonObject& dht : dhtObjects(dhtStats))
        dhts.append(buildDht(dht, totals));
    const auto count = [known](qint64 value) { return known ? QJsonValue(value) : kUnknown; };
    const QJsonObject summary { { u"total_dhts"_s, count(dhts.size()) },
        { u"total_buckets"_s, count(totals.buckets) }, { u"total_peers"_s, count(totals.peers) },
        { u"connected_peers"_s, count(totals.connectedPeers) } };
    return { { u"dhts"_s, dhts }, { u"summary"_s, summary } };
}

// With known false the caller passes an empty object, so the lists are empty and every count,
// counter and derived value is null.
QJsonObject buildBitswap(const QJsonObject& stat, bool known)
{
    const QJsonValue peersValue = stat.value("Peers"_L1);
    const QJsonArray peers = peersValue.toArray();
    const QJsonArray wantlist = stat.value("Wantlist"_L1).toArray();

    QJsonArray cids;
    for (const QJsonValue& element : wantlist) {
        if (element.isObject())
            cids.append(element.toObject().value("/"_L1).toString());
    }

    // The three byte counters are kept apart because the derived values below reuse them.
    const qint64 dataReceived = toInt64(stat.value("DataReceived"_L1));
    const qint64 dataSent = toInt64(stat.value("DataSent"_L1));
    const qint64 dupDataReceived = toInt64(stat.value("DupDataReceived"_L1));
    const auto number = [known](const QJsonValue& value) { return known ? value : kUnknown; };
    const QJsonObject counters {
        { u"blocks_received"_s, number(toInt64(stat.value("BlocksReceived"_L1))) },
        { u"blocks_sent"_s, number(toInt64(stat.value("BlocksSent"_L1))) },
        { u"data_received_bytes"_s, number(dataReceived) },
        { u"data_sent_bytes"_s, number(dataSent) },
        { u"duplicate_blocks_received"_s, number(toInt64(stat.value("DupBlksReceived"_L1))) },
        { u"duplicate_data_received_bytes"_s, number(dupDataReceived) },
        { u"messages_received"_s, number(toInt64(stat.value("MessagesReceived"_L1))) },
    };
    qint64 trafficTotal = 0;
    // Example: both at 2^62 overflow, and the sum becomes the qint64 maximum rather than a
    // negative number.
    if (qAddOverflow(dataReceived, dataSent, &trafficTotal)) // saturate instead of wrapping
        trafficTotal
            = dataReceived > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    // Less than one byte received gives a ratio of 0 instead of dividing by zero; otherwise 500
    // duplicate bytes of 2000 received give 0.25.
    const double dupRatio = dataReceived < 1 ? 0.0 : double(dupDataReceived) / double(dataReceived);

    return { { u"summary"_s,
                 QJsonObject { { u"peer_count"_s, number(peers.size()) },
                     { u"wantlist_size"_s, number(wantlist.size()) } } },
        { u"counters"_s, counters },
        // Copied as sent; a "Peers" of another type counts as missing.
        { u"peers"_s, QJsonObject { { u"ids"_s, peers } } },
        { u"wantlist"_s, QJsonObject { { u"cids"_s, cids } } },
        { u"derived"_s,
            QJsonObject { { u"traffic_total_bytes"_s, number(trafficTotal) },
                { u"dup_data_ratio"_s, number(dupRatio) } } } };
}

QJsonObject healthSignal(const QString& key, const QString& level, const QString& message)
{
    return { { u"key"_s, key }, { u"level"_s, level }, { u"message"_s, message } };
}

// Reads state directly, not the cleared copies build() passes elsewhere, so each test below checks
// the endpoint's Ok flag itself. With at least one answer, an endpoint that failed rates poor or
// degraded rather than unknown.
QJsonObject buildHealth(const State& state, qint64 dhtConnectedPeers)
{
    const QJsonArray bitswapPeers = state.bitswapStat.value("Peers"_L1).toArray();
    const QJsonArray wantlist = state.bitswapStat.value("Wantlist"_L1).toArray();

    const bool connectivity = state.swarmOk && !state.swarmPeers.isEmpty();
    const bool routing = state.dhtOk && dhtConnectedPeers >= 1;
    const bool countsConnected = exchangeCountsConnectedPeers(state);
    // A node answering bitswap with an empty "Peers" still counts as exchanging when it has
    // connected swarm peers.
    const bool exchange = state.bitswapOk && (!bitswapPeers.isEmpty() || countsConnected);
    // More than 100 wanted blocks keeps the rating below good.
    const bool largeWantlist = state.bitswapOk && wantlist.size() > 100;

    const QString connectivityMessage
        = state.swarmOk ? u"Connected peers: %1"_s.arg(state.swarmPeers.size()) : state.swarmError;
    const QString routingMessage
        = state.dhtOk ? u"Connected DHT peers: %1"_s.arg(dhtConnectedPeers) : state.dhtError;
    // A failed bitswap request leaves its error text as the message.
    QString exchangeMessage = state.bitswapError;
    if (countsConnected) {
        const QString counted
            = u"Bitswap peers: not listed by the node, so its %1 connected peers are counted; wantlist: %2"_s;
        exchangeMessage = counted.arg(state.swarmPeers.size()).arg(wantlist.size());
    } else if (state.bitswapOk) {
        exchangeMessage = u"Bitswap peers: %1, wantlist: %2"_s.arg(bitswapPeers.size()).arg(wantlist.size());
    }

    QString stateText;
    QJsonValue score = kUnknown; // no score without a single answer to rate
    QString connectivityLevel = u"unknown"_s;
    QString routingLevel = u"unknown"_s;
    QString exchangeLevel = u"unknown"_s;
    // Only when all three endpoints failed are the state and every level unknown and the score
    // null.
    if (!state.swarmOk && !state.dhtOk && !state.bitswapOk) {
        stateText = u"unknown"_s;
    } else {
        connectivityLevel = connectivity ? u"good"_s : u"poor"_s;
        routingLevel = routing ? u"good"_s : u"degraded"_s;
        exchangeLevel = exchange ? u"good"_s : u"degraded"_s;
        // Example: 5 swarm peers, DHT failed, bitswap answered with no peers and 150 wanted
        // blocks: exchange holds through the connected peers, but the large wantlist rules out
        // good, and connectivity with exchange gives degraded, 60.
        if (connectivity && exchange && !largeWantlist) {
            stateText = u"good"_s;
            score = 85;
        } else if (connectivity && (exchange || routing)) {
            stateText = u"degraded"_s;
            score = 60;
        } else {
            stateText = u"poor"_s;
            score = 30;
        }
    }

    const QJsonArray signalList { healthSignal(u"connectivity"_s, connectivityLevel, connectivityMessage),
        healthSignal(u"routing"_s, routingLevel, routingMessage),
        healthSignal(u"exchange"_s, exchangeLevel, exchangeMessage) };
    return { { u"state"_s, stateText }, { u"score_0_100"_s, score }, { u"signals"_s, signalList } };
}

} // namespace

// The DHT section goes first because buildHealth needs the connected DHT peer count it adds up.
QJsonObject build(const State& state, const QDateTime& nowUtc)
{
    // An endpoint whose last request failed shows nothing of an earlier answer.
    DhtTotals dhtTotals;
    const QJsonObject dht
        = buildDhtSection(state.dhtOk ? state.dhtStats : QJsonValue(), state.dhtOk, dhtTotals);
    const QJsonObject endpoints { { u"swarm_peers"_s, endpointStatus(state.swarmOk, state.swarmError) },
        { u"dht_stats"_s, endpointStatus(state.dhtOk, state.dhtError) },
        { u"bitswap_stat"_s, endpointStatus(state.bitswapOk, state.bitswapError) } };
    // The timestamp is converted to UTC first, whatever time spec nowUtc carries.
    return { { u"source"_s, u"network_snapshot"_s }, { u"timestamp"_s, nowUtc.toUTC().toString(Qt::ISODate) },
        { u"window_seconds"_s, 0 }, { u"endpoint_status"_s, endpoints },
        { u"swarm"_s, buildSwarm(state.swarmOk ? state.swarmPeers : QStringList(), state.swarmOk) },
        { u"dht"_s, dht },
        { u"bitswap"_s, buildBitswap(state.bitswapOk ? state.bitswapStat : QJsonObject(), state.bitswapOk) },
        { u"health"_s, buildHealth(state, dhtTotals.connectedPeers) } };
}

bool exchangeCountsConnectedPeers(const State& state)
{
    return state.bitswapOk && state.bitswapStat.value("Peers"_L1).toArray().isEmpty() && state.swarmOk
        && !state.swarmPeers.isEmpty();
}

// A string must be a whole base-10 number, or the result is 0; booleans, null, arrays and objects
// also give 0.
qint64 toInt64(const QJsonValue& value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().toLongLong(&ok, 10);
        return ok ? number : 0;
    }
    if (!value.isDouble())
        return 0;
    // Whole numbers that the parser kept as integers stay exact.
    const QVariant variant = value.toVariant();
    // A value held as a 64-bit integer comes back exact, with no trip through a double that would
    // round numbers above 2^53.
    if (variant.typeId() == QMetaType::LongLong)
        return variant.toLongLong();
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // Doubles beyond either end of the qint64 range saturate, and 1.9 gives 1 and -1.9 gives -1.
    if (number >= limit)
        return std::numeric_limits<qint64>::max();
    if (number <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(number); // truncates toward zero
}

} // namespace NetworkSnapshot
