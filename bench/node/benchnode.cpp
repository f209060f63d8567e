/*
 * Serves a fake IPFS HTTP API on localhost for the bench, with answers built from a generated pin
 * fixture and a NodeScenario. Each socket has a Connection entry that buffers its input, takes one
 * request at a time, and either writes the whole response at once (sendWhole) or streams a chunked
 * body (startStream, then pumpStream on each bytesWritten). Streamed bodies come from a list of
 * parts, topped up by a generator; a byte limit can cut the stream without its last chunk.
 * finishRequest clears the per-request state and replays any input that is waiting. A count per
 * command (total, in flight, peak, first and last time) is served back on /bench/stats.
 */
#include "benchnode.h"

#include "busynetwork.h"
#include "monotonicclock.h"
#include "networkfixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace {

// A node flushes its stream in pieces; the client sees many reads, as with a real one.
constexpr qsizetype kStreamChunkBytes = 32 * 1024;
// Lines of a garbage collection's answer made at once.
constexpr int kGcLinesPerPart = 1000;
// Bytes allowed to wait in the socket before the next piece is written.
constexpr qint64 kMaxBufferedBytes = 2 * 1024 * 1024;
// A client that opens a connection per request may open hundreds at once.
constexpr int kListenBacklog = 1024;

QByteArray statusLine(int status)
{
    // Only the statuses this node sends get their own reason phrase; any other code is written as
    // 500.
    switch (status) {
    case 200:
        return "HTTP/1.1 200 OK\r\n";
    case 404:
        return "HTTP/1.1 404 Not Found\r\n";
    case 405:
        return "HTTP/1.1 405 Method Not Allowed\r\n";
    default:
        return "HTTP/1.1 500 Internal Server Error\r\n";
    }
}

QByteArray jsonLine(const QJsonObject& object)
{
    // Compact JSON plus a newline: one object per line, like a streamed API answer.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray errorBody(const QString& message)
{
    return jsonLine({ { QStringLiteral("Message"), message }, { QStringLiteral("Code"), 0 },
        { QStringLiteral("Type"), QStringLiteral("error") } });
}

// Skips a chunked request body; returns the bytes it took, or -1 while it is incomplete.
qsizetype chunkedBodyLength(const QByteArray& input, qsizetype from)
{
    // Example: "5\r\nhello\r\n0\r\n\r\n" read from 0. The size line ends at 1 and gives size 5, so
    // at becomes 3 and the input must reach 3 + 5 + 2 = 10; at becomes 10. The next size line
    // gives 0, at becomes 13, and the empty line found at 13 returns 15, the whole body.
    qsizetype at = from;
    for (;;) {
        const qsizetype lineEnd = input.indexOf("\r\n", at);
        if (lineEnd < 0)
            return -1;
        bool ok = false;
        // Chunk extensions after ';' are ignored, and the size is read as hex.
        const qsizetype size = input.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok)
            return input.size() - from; // not chunked after all: take what came
        at = lineEnd + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            const qsizetype end = input.indexOf("\r\n", at);
            if (end < 0)
                return -1;
            // An empty line right after the zero chunk means there are no trailers. Otherwise the
            // body ends after the blank line that follows the trailers.
            if (end == at)
                return end + 2 - from;
            const qsizetype trailersEnd = input.indexOf("\r\n\r\n", at);
            return trailersEnd < 0 ? -1 : trailersEnd + 4 - from;
        }
        if (input.size() < at + size + 2)
            return -1;
        at += size + 2;
    }
}

} // namespace

BenchNode::BenchNode(const NodeScenario& nodeScenario, QObject* parent)
    : QObject(parent)
    , scenario(nodeScenario)
    , fixture(PinFixture::generate(nodeScenario.pins, nodeScenario.indirectPins))
{
    // Any nonzero largeRefs, endless ones included, needs a root. The root is the first recursive
    // pin of the fixture.
    if (scenario.largeRefs != 0) {
        for (int index = 0; index < fixture.pinCount() && largeRefsRoot.isEmpty(); ++index) {
            if (fixturePinIsRecursive(index))
                largeRefsRoot = fixtureCid(index, true);
        }
    }
    if (scenario.busyNetwork) {
        using namespace NetworkFixtures;
        using namespace BusyNetwork;
        // With a busy network, these commands always get the same prebuilt body, and answer looks
        // them up before any other command it handles.
        fixedAnswers.insert(QStringLiteral("/stats/dht"), dhtLinesBody(kDhts, kBuckets, kPeersPerBucket));
        fixedAnswers.insert(QStringLiteral("/swarm/peers"), toJson(swarmPeersReply(kSwarmPeers)));
        fixedAnswers.insert(
            QStringLiteral("/swarm/addrs"), toJson(swarmAddrsReply(kSwarmPeers, kAddrsPerPeer)));
        fixedAnswers.insert(QStringLiteral("/swarm/addrs/listen"),
            toJson(stringsReply({ QStringLiteral("/ip4/0.0.0.0/tcp/4001"), QStringLiteral("/ip6/::/tcp/4001"),
                QStringLiteral("/ip4/0.0.0.0/udp/4001/quic-v1"),
                QStringLiteral("/ip6/::/udp/4001/quic-v1") })));
        QStringList bootstrap;
        for (int i = 0; i < 8; ++i)
            bootstrap.append(QStringLiteral("/dnsaddr/bootstrap.libp2p.io/p2p/QmBootstrap%1").arg(i));
        fixedAnswers.insert(QStringLiteral("/bootstrap/list"), toJson(bootstrapReply(bootstrap)));
        fixedAnswers.insert(QStringLiteral("/bitswap/stat"), toJson(bitswapReply(kSwarmPeers, kWantlist)));
    }
}

BenchNode::~BenchNode()
{
    // Open sockets are aborted so that none outlives the node.
    for (auto it = connections.cbegin(); it != connections.cend(); ++it)
        it.key()->abort();
}

bool BenchNode::start(quint16 port)
{
    server = new QTcpServer(this);
    // The backlog and the pending limit are both raised, so a burst of connections waits to be
    // accepted instead of being refused.
    server->setListenBacklogSize(kListenBacklog);
    server->setMaxPendingConnections(kListenBacklog);
    connect(server, &QTcpServer::newConnection, this, &BenchNode::onNewConnection);
    if (!server->listen(QHostAddress::LocalHost, port))
        return false;
    // With port 0 the system picks a free port, and the chosen one is read back and reported in
    // the banner.
    listenPort = server->serverPort();
    return true;
}

QJsonObject BenchNode::banner() const
{
    // bodyBytes counts only the recursive and direct listings. largeRefsRoot is empty unless the
    // scenario asked for large refs.
    return { { QStringLiteral("port"), int(listenPort) }, { QStringLiteral("pins"), fixture.pinCount() },
        { QStringLiteral("recursive"), fixture.recursiveCount },
        { QStringLiteral("direct"), fixture.directCount },
        { QStringLiteral("indirect"), fixture.indirectCount },
        { QStringLiteral("bodyBytes"), double(fixture.recursiveBody.size() + fixture.directBody.size()) },
        { QStringLiteral("largeRefsRoot"), largeRefsRoot } };
}

void BenchNode::onNewConnection()
{
    // All waiting connections are taken in one pass, since a single newConnection signal can stand
    // for several.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpStream(socket); });
        // A connection that closes with a request still open, such as a cut stream, never reaches
        // finishRequest, so its in-flight count is lowered here instead.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            const auto it = connections.constFind(socket);
            if (it != connections.cend() && it->busy)
                --counts[it->command].inFlight;
            connections.remove(socket);
            socket->deleteLater();
        });
    }
}

bool BenchNode::takeRequest(Connection& connection, QByteArray* method, QByteArray* target)
{
    // Nothing is taken until the whole header and the whole body are in the buffer; false leaves
    // the input untouched for the next read.
    const qsizetype headerEnd = connection.input.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = connection.input.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    qsizetype bodyLength = 0;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed().toLower();
        // Lines are lowercased, so header names match in any case; mid(15) skips
        // "content-length:". The body itself is dropped, and only its length matters.
        if (line.startsWith("content-length:"))
            bodyLength = line.mid(15).trimmed().toLongLong();
        else if (line.startsWith("transfer-encoding:") && line.contains("chunked"))
            chunked = true;
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (chunked) {
        bodyLength = chunkedBodyLength(connection.input, bodyStart);
        if (bodyLength < 0)
            return false;
    }
    if (connection.input.size() < bodyStart + bodyLength)
        return false;
    // Only this request's bytes are removed. A pipelined next request stays in the buffer.
    connection.input.remove(0, bodyStart + bodyLength);
    *method = requestLine.value(0);
    *target = requestLine.value(1);
    return true;
}

void BenchNode::onReadyRead(QTcpSocket* socket)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    it->input += socket->readAll();
    // One request at a time per connection, in order (HTTP/1.1 keep-alive).
    while (!it->busy) {
        QByteArray method;
        QByteArray target;
        if (!takeRequest(*it, &method, &target))
            return;
        answer(socket, method, target);
        // The iterator is looked up again after answer, and the loop stops if the connection is no
        // longer in the hash.
        it = connections.find(socket);
        if (it == connections.end())
            return;
    }
}

void BenchNode::answer(QTcpSocket* socket, const QByteArray& method, const QByteArray& target)
{
    const QUrl url(QString::fromLatin1(target));
    // The "/api/v0" prefix is cut by its length: "/api/v0/pin/ls?type=recursive" gives the command
    // "/pin/ls".
    const QString command = url.path().mid(int(qstrlen("/api/v0")));
    const QUrlQuery query(url);
    const QString arg = query.queryItemValue(QStringLiteral("arg"), QUrl::FullyDecoded);

    Connection& connection = connections[socket];
    connection.busy = true;
    connection.command = command;
    CommandCount& count = counts[command];
    const qint64 now = monotonicMs();
    // Counting happens before the method check, so rejected requests show in the stats too.
    ++count.count;
    count.maxInFlight = qMax(count.maxInFlight, ++count.inFlight);
    if (count.firstMs < 0)
        count.firstMs = now;
    count.lastMs = now;

    if (method != "POST") {
        sendWhole(socket, 405, "405 - Method Not Allowed");
        return;
    }
    if (command == u"/bench/stats") {
        sendWhole(socket, 200, statsBody());
        return;
    }
    if (const auto fixed = fixedAnswers.constFind(command); fixed != fixedAnswers.cend()) {
        sendWhole(socket, 200, *fixed);
        return;
    }
    if (command == u"/pin/ls") {
        const QString type = query.queryItemValue(QStringLiteral("type"));
        // With no type, or an unknown one, all three listings are streamed one after another as
        // one body.
        if (type == u"recursive")
            startStream(socket, { fixture.recursiveBody });
        else if (type == u"direct")
            startStream(socket, { fixture.directBody });
        else if (type == u"indirect")
            startStream(socket, { fixture.indirectBody });
        else
            startStream(socket, { fixture.recursiveBody, fixture.directBody, fixture.indirectBody });
        return;
    }
    if (command == u"/refs/local") {
        startStream(socket, { refsLocalBody() });
        return;
    }
    if (command == u"/repo/gc") {
        // With an endless size, the generator runs without end and only the byte cut ends the
        // answer. Otherwise it stops after gcCids lines and the last chunk is sent.
        startStream(socket, {}, gcParts(),
            scenario.gcEndlessMiB > 0 ? qint64(scenario.gcEndlessMiB) * 1024 * 1024 : -1);
        return;
    }
    if (command == u"/add") {
        startStream(
            socket, { addBody(query.queryItemValue(QStringLiteral("wrap-with-directory")) == u"true") });
        return;
    }
    if (command.startsWith(u"/pin/remote/")) {
        // The node asks the remote service and answers once it has.
        const QPointer<QTcpSocket> guard(socket);
        const QString queryText = url.query(QUrl::FullyEncoded);
        // The connection stays busy during the delay, so later requests on it wait. The guard and
        // the contains check skip the answer if the socket is gone or already removed.
        QTimer::singleShot(scenario.serviceDelayMs, this, [this, guard, command, queryText] {
            if (guard && connections.contains(guard))
                answerRemote(guard, command, queryText);
        });
        return;
    }
    if (command == u"/repo/stat") {
        sendWhole(socket, 200,
            jsonLine(
                { { QStringLiteral("RepoSize"), 52428800.0 * 1024 }, { QStringLiteral("StorageMax"), 1e13 },
                    { QStringLiteral("NumObjects"), fixture.pinCount() + fixture.indirectCount },
                    { QStringLiteral("RepoPath"), QStringLiteral("/var/lib/ipfs") },
                    { QStringLiteral("Version"), QStringLiteral("fs-repo@16") } }));
        return;
    }
    if (command == u"/pin/rm") {
        QJsonArray removed;
        for (const QString& cid : query.allQueryItemValues(QStringLiteral("arg"), QUrl::FullyDecoded))
            removed.append(cid);
        sendWhole(socket, 200, jsonLine({ { QStringLiteral("Pins"), removed } }));
        return;
    }
    if (command == u"/id") {
        sendWhole(socket, 200,
            jsonLine(
                { { QStringLiteral("ID"), QStringLiteral("12D3KooWBenchNodeVaxe1PerfFixture9QmYpKcDxZr") },
                    { QStringLiteral("AgentVersion"), QStringLiteral("kubo/0.43.1/vaxel-bench") } }));
        return;
    }
    if (command == u"/version") {
        sendWhole(socket, 200, jsonLine({ { QStringLiteral("Version"), QStringLiteral("0.43.1") } }));
        return;
    }
    // Only the large root streams; any other arg gets a finite body below.
    if (command == u"/refs" && !largeRefsRoot.isEmpty() && arg == largeRefsRoot) {
        startStream(socket, {}, largeRefsParts(), scenario.largeRefs < 0 ? kEndlessRefsBytes : -1);
        return;
    }
    if (command == u"/refs") {
        const QByteArray line = "{\"Ref\":\"" + arg.toLatin1() + "\",\"Err\":\"\"}\n";
        // The same line repeated fixtureRefsCount(arg) times; a count of zero gives an empty body.
        sendWhole(socket, 200, line.repeated(fixtureRefsCount(arg)));
        return;
    }
    if (command == u"/dag/stat") {
        const qint64 size = fixtureDagSize(arg);
        sendWhole(socket, 200,
            jsonLine({ { QStringLiteral("UniqueBlocks"), 1 }, { QStringLiteral("TotalSize"), double(size) },
                { QStringLiteral("SharedSize"), 0 }, { QStringLiteral("Ratio"), 1 } }));
        return;
    }
    if (command == u"/files/stat") {
        // The arg has the form "/ipfs/<cid>", and the prefix is cut by its length.
        const QString cid = arg.mid(int(qstrlen("/ipfs/")));
        const bool directory = fixtureIsDirectory(cid);
        sendWhole(socket, 200,
            jsonLine({ { QStringLiteral("Hash"), cid }, { QStringLiteral("Size"), directory ? 0 : 1024 },
                { QStringLiteral("CumulativeSize"), double(fixtureDagSize(cid)) },
                { QStringLiteral("Blocks"), 1 },
                { QStringLiteral("Type"),
                    directory ? QStringLiteral("directory") : QStringLiteral("file") } }));
        return;
    }
    sendWhole(socket, 404, "404 page not found");
}

// Remote pins are queued for a while, then pinned; listings show only the statuses asked for
// ("pinned" alone by default), and several "cid" items ask for several pins at once.
void BenchNode::answerRemote(QTcpSocket* socket, const QString& command, const QString& queryText)
{
    const QUrlQuery query(queryText);
    const qint64 now = monotonicMs();
    if (command == u"/pin/remote/service/ls") {
        QJsonObject service { { QStringLiteral("Service"), QStringLiteral("svc") },
            { QStringLiteral("ApiEndpoint"), QStringLiteral("http://127.0.0.1:9/pins") } };
        if (query.queryItemValue(QStringLiteral("stat")) == u"true")
            service.insert(QStringLiteral("Stat"),
                QJsonObject { { QStringLiteral("Status"), QStringLiteral("valid") } });
        sendWhole(socket, 200, jsonLine({ { QStringLiteral("RemoteServices"), QJsonArray { service } } }));
        return;
    }
    if (command == u"/pin/remote/add") {
        const QString cid = query.queryItemValue(QStringLiteral("arg"), QUrl::FullyDecoded);
        const QString name = query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        // Adding a pin again keeps its first name and queue time, so the pinned delay runs from
        // the first add.
        if (!remotePins.contains(cid))
            remotePins.insert(cid, { name, now });
        sendWhole(socket, 200,
            jsonLine({ { QStringLiteral("Cid"), cid }, { QStringLiteral("Name"), name },
                { QStringLiteral("Status"), QStringLiteral("queued") } }));
        return;
    }
    if (command == u"/pin/remote/ls") {
        QStringList statuses = query.allQueryItemValues(QStringLiteral("status"), QUrl::FullyDecoded);
        if (statuses.isEmpty())
            statuses = { QStringLiteral("pinned") };
        QStringList cids = query.allQueryItemValues(QStringLiteral("cid"), QUrl::FullyDecoded);
        if (cids.isEmpty())
            cids = remotePins.keys();
        QByteArray body;
        for (const QString& cid : std::as_const(cids)) {
            const auto pin = remotePins.constFind(cid);
            if (pin == remotePins.cend())
                continue;
            // A pin counts as pinned once remotePinnedAfterMs have passed since it was queued.
            // CIDs that are not known are skipped without an error.
            const QString status = now - pin->queuedMs >= scenario.remotePinnedAfterMs
                ? QStringLiteral("pinned")
                : QStringLiteral("queued");
            if (statuses.contains(status))
                body += jsonLine({ { QStringLiteral("Cid"), cid }, { QStringLiteral("Name"), pin->name },
                    { QStringLiteral("Status"), status } });
        }
        sendWhole(socket, 200, body);
        return;
    }
    sendWhole(socket, 500, errorBody(QStringLiteral("unknown command")));
}

void BenchNode::sendWhole(QTcpSocket* socket, int status, const QByteArray& body)
{
    QByteArray response = statusLine(status);
    // Content-Length lets the client find the end of the body on a keep-alive connection. The 404
    // and 405 bodies are plain text.
    response += status == 404 || status == 405 ? "Content-Type: text/plain\r\n"
                                               : "Content-Type: application/json\r\n";
    response += "Content-Length: ";
    response += QByteArray::number(body.size());
    response += "\r\n\r\n";
    response += body;
    socket->write(response);
    finishRequest(socket);
}

void BenchNode::startStream(QTcpSocket* socket, const QList<QByteArray>& parts,
    std::function<QByteArray()> moreParts, qint64 cutAfterBytes)
{
    auto it = connections.find(socket);
    if (it == connections.end())
        return;
    // The headers are written once. After that the body goes out only as chunks from pumpStream.
    socket->write(statusLine(200)
        + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\nX-Chunked-Output: 1\r\n"
          "Trailer: X-Stream-Error\r\n\r\n");
    it->bodyParts = parts;
    it->offset = 0;
    it->moreParts = std::move(moreParts);
    it->cutAfterBytes = cutAfterBytes;
    it->sentBytes = 0;
    it->streaming = true;
    pumpStream(socket);
}

void BenchNode::pumpStream(QTcpSocket* socket)
{
    auto it = connections.find(socket);
    if (it == connections.end() || !it->streaming)
        return;
    // At most kMaxBufferedBytes wait in the socket at a time. Further writes resume from the
    // bytesWritten signal, which keeps memory flat for endless answers.
    while (socket->bytesToWrite() < kMaxBufferedBytes) {
        // sentBytes counts only payload bytes, and the check runs before each chunk, so the cut
        // can come up to one chunk past cutAfterBytes.
        if (it->cutAfterBytes >= 0 && it->sentBytes >= it->cutAfterBytes) {
            // No last chunk: the connection drops in the middle of the answer, as a dying node's does.
            it->streaming = false;
            socket->disconnectFromHost();
            return;
        }
        // The generator is called only when the list runs dry. An empty return ends the body with
        // the last chunk.
        if (it->bodyParts.isEmpty() && it->moreParts) {
            const QByteArray more = it->moreParts();
            if (!more.isEmpty())
                it->bodyParts.append(more);
        }
        if (it->bodyParts.isEmpty()) {
            socket->write("0\r\n\r\n");
            finishRequest(socket);
            return;
        }
        const QByteArray& part = it->bodyParts.constFirst();
        const qsizetype length = qMin(kStreamChunkBytes, part.size() - it->offset);
        if (length <= 0) {
            it->bodyParts.removeFirst();
            it->offset = 0;
            continue;
        }
        // Each chunk is its hex length, CRLF, at most 32 KiB of the current part, then CRLF.
        socket->write(QByteArray::number(qulonglong(length), 16) + "\r\n");
        socket->write(part.constData() + it->offset, length);
        socket->write("\r\n");
        it->offset += length;
        it->sentBytes += length;
    }
}

void BenchNode::finishRequest(QTcpSocket* socket)
{
    auto it = connections.find(socket);
    // The busy check makes a second call harmless and stops inFlight from being lowered twice.
    if (it == connections.end() || !it->busy)
        return;
    it->busy = false;
    it->streaming = false;
    it->bodyParts.clear();
    it->moreParts = nullptr;
    --counts[it->command].inFlight;
    // A request that arrived meanwhile on this connection is answered now.
    if (!it->input.isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this, guard = QPointer<QTcpSocket>(socket)] {
                // The replay is queued, so the next request is answered after this call returns,
                // not inside the write path. The guard skips it if the socket has been deleted.
                if (guard)
                    onReadyRead(guard);
            },
            Qt::QueuedConnection);
}

QByteArray BenchNode::statsBody() const
{
    QJsonObject commands;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        commands.insert(it.key(),
            QJsonObject { { QStringLiteral("count"), it->count },
                { QStringLiteral("inFlight"), it->inFlight },
                { QStringLiteral("maxInFlight"), it->maxInFlight },
                { QStringLiteral("firstMs"), double(it->firstMs) },
                { QStringLiteral("lastMs"), double(it->lastMs) } });
    }
    // nowMs is on the same monotonic clock as firstMs and lastMs, so a reader can tell how long
    // ago each command was seen.
    return jsonLine(
        { { QStringLiteral("nowMs"), double(monotonicMs()) }, { QStringLiteral("commands"), commands } });
}

QByteArray BenchNode::refsLocalBody()
{
    // The body is built once, then reused as is for later calls.
    if (!refsLocal.isEmpty())
        return refsLocal;
    const int pins = fixture.pinCount();
    // An explicit localBlocks is raised to at least pins plus indirect blocks. Without one, 10 %
    // more than the pins are listed: 10000 pins give 11000 blocks.
    const int blocks = scenario.localBlocks > 0 ? qMax(scenario.localBlocks, pins + fixture.indirectCount)
                                                : pins + pins / 10;
    refsLocal.reserve(qsizetype(blocks) * 80);
    for (int index = 0; index < blocks; ++index)
        refsLocal += "{\"Ref\":\"" + fixtureBlockCid(index) + "\",\"Err\":\"\"}\n";
    return refsLocal;
}

std::function<QByteArray()> BenchNode::gcParts() const
{
    // Blocks past every block the node keeps.
    const qint64 first = fixture.pinCount() + fixture.indirectCount + 1000000;
    // For an endless report the end is INT_MAX, so in practice only the byte cut stops it. next
    // stays within int because fixtureBlockCid takes one.
    const qint64 end = scenario.gcEndlessMiB > 0 ? std::numeric_limits<int>::max() : first + scenario.gcCids;
    return [next = first, end]() mutable {
        QByteArray part;
        part.reserve(kGcLinesPerPart * 80);
        // Each call gives up to 1000 lines and resumes where the last call stopped; an empty part
        // signals the end.
        for (int line = 0; line < kGcLinesPerPart && next < end; ++line, ++next)
            part += "{\"Key\":{\"/\":\"" + fixtureBlockCid(int(next)) + "\"}}\n";
        return part;
    };
}

// "/refs" of the large pin: distinct blocks, a raw CID whose middle spells the block's number, cheap
// enough that the node keeps ahead of the client.
std::function<QByteArray()> BenchNode::largeRefsParts() const
{
    // left < 0 never counts down, so the answer is endless and only pumpStream's cut ends it.
    return [left = scenario.largeRefs, number = quint64(0)]() mutable {
        static const QByteArray model = fixtureBlockCid(0);
        constexpr int kDigits = 12; // 60 bits, inside the text (its last character holds padding bits)
        constexpr qsizetype kDigitsAt = 40;
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
        QByteArray piece;
        piece.reserve(kStreamChunkBytes + 128);
        QByteArray cid = model;
        // One call fills about one stream chunk and may run a line past it, which is what the
        // extra 128 reserved bytes are for.
        while (piece.size() < kStreamChunkBytes && left != 0) {
            // The number is written as 12 base-32 digits, 5 bits each, into positions 40 to 51,
            // lowest digit last. For example, 33 gives "aaaaaaaaaabb", so each block's CID differs
            // from every other.
            quint64 digits = number++;
            for (int digit = kDigits - 1; digit >= 0; --digit, digits >>= 5)
                cid[kDigitsAt + digit] = alphabet[digits & 31];
            piece += "{\"Ref\":\"";
            piece += cid;
            piece += "\",\"Err\":\"\"}\n";
            if (left > 0)
                --left;
        }
        return piece;
    };
}

QByteArray BenchNode::addBody(bool wrapped) const
{
    QByteArray body;
    const int first = 50000000;
    body.reserve(qsizetype(scenario.addEntries + 1) * 110);
    for (int index = 0; index < scenario.addEntries; ++index) {
        // Names are zero-padded to six digits (file-000000.txt). Hashes start at block index
        // 50000000, and sizes cycle through 100 to 999.
        body += "{\"Name\":\"file-" + QByteArray::number(index).rightJustified(6, '0') + ".txt\",\"Hash\":\"";
        body += fixtureBlockCid(first + index);
        body += "\",\"Size\":\"" + QByteArray::number(100 + index % 900) + "\"}\n";
    }
    // With wrap-with-directory, a last entry with an empty name, a recursive-pin CID and size 4096
    // follows the files.
    if (wrapped)
        body += "{\"Name\":\"\",\"Hash\":\"" + fixtureCid(first - 1, true).toLatin1()
            + "\",\"Size\":\"4096\"}\n";
    return body;
}
