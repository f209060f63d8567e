/*
 * Serves a scripted imitation of the Kubo RPC API over local HTTP/1.1 so tests control every
 * answer a client sees. Each accepted socket has a byte buffer; onReadyRead parses one complete
 * request from it, dispatch records it, answerFor applies the authorization, POST-only and origin
 * checks before looking up the route for the command, and send writes the reply with
 * Content-Length, chunked or close framing. A route can instead park the connection, hold the
 * request until releaseHeld, or hang up. The socket properties fakeParked, fakeClosing and
 * fakeAnswering, together with held_, decide whether more requests are read from a connection and
 * whether closeIdleConnections may close it.
 */
#include "fakekubonode.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

// Requests under this path are API calls: the prefix is stripped to get the command that routes
// are keyed by, and only these get the authorization, method and origin checks.
const QByteArray kApiPrefix = QByteArrayLiteral("/api/v0");

// First header with the name, compared case-insensitively; an empty array when there is none, so
// an absent header and an empty one look the same here.
QByteArray findHeader(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Go's server ends a connection after the answer when the request or the answer says
// "Connection: close", and keeps it for the next request otherwise.
bool saysClose(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    // Tokens are comma-separated, so "keep-alive, Close" counts as close.
    for (const QByteArray& token : findHeader(headers, "Connection").split(',')) {
        if (token.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The answer as Go sends it to this request: with "Connection: close" when the request asked for it.
FakeKuboNode::Response closingWhenAsked(const FakeKuboNode::Request& request, FakeKuboNode::Response response)
{
    if (saysClose(request.headers) && !saysClose(response.headers))
        response.header("Connection", "close");
    return response;
}

// Statuses outside this list get the generic phrase "Status"; a response's own reason overrides it
// in send.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Splits a multipart body on its boundary: with multipart/form-data; boundary="abc" the delimiter
// is --abc. A Content-Type without a boundary yields no parts.
QList<FakeKuboNode::MultipartPart> parseMultipart(const QByteArray& contentType, const QByteArray& body)
{
    QList<FakeKuboNode::MultipartPart> parts;
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    // 9 is the length of "boundary="; anything after a following semicolon is another parameter.
    QByteArray boundary = contentType.mid(at + 9);
    const int semicolon = boundary.indexOf(';');
    if (semicolon >= 0)
        boundary.truncate(semicolon);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // "--" right after a delimiter marks the closing one.
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        // A part runs up to the CRLF before the next delimiter; a part with no delimiter after it
        // is dropped.
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(pos, next - pos);
        const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
        FakeKuboNode::MultipartPart part;
        const QByteArray headerBlock = headerEnd >= 0 ? raw.left(headerEnd) : QByteArray();
        // Without a blank line the whole part is body and it has no headers.
        part.body = headerEnd >= 0 ? raw.mid(headerEnd + 4) : raw;
        for (const QByteArray& line : headerBlock.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            const int colon = trimmed.indexOf(':');
            if (colon > 0)
                part.headers.append({ trimmed.left(colon).trimmed(), trimmed.mid(colon + 1).trimmed() });
        }
        parts.append(part);
        // Steps past that CRLF so pos lands on the next delimiter for the loop to consume.
        pos = next + 2;
    }
    return parts;
}

} // namespace

QByteArray FakeKuboNode::MultipartPart::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

QByteArray FakeKuboNode::Request::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

// Unlike header(), tells a header sent with an empty value from one not sent at all.
bool FakeKuboNode::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// First value for the key, empty when absent; queryValues keeps every repeat in request order.
QString FakeKuboNode::Request::queryValue(const QString& name) const
{
    for (const auto& item : query) {
        if (item.first == name)
            return item.second;
    }
    return {};
}

QStringList FakeKuboNode::Request::queryValues(const QString& name) const
{
    QStringList values;
    for (const auto& item : query) {
        if (item.first == name)
            values.append(item.second);
    }
    return values;
}

// Keys in request order, repeats included.
QStringList FakeKuboNode::Request::queryKeys() const
{
    QStringList keys;
    for (const auto& item : query)
        keys.append(item.first);
    return keys;
}

// Appends rather than replaces, so the same name can be sent more than once; returns the response
// for chaining.
FakeKuboNode::Response& FakeKuboNode::Response::header(const QByteArray& name, const QByteArray& value)
{
    headers.append({ name, value });
    return *this;
}

FakeKuboNode::FakeKuboNode(QObject* parent)
    : QObject(parent)
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &FakeKuboNode::onNewConnection);
}

FakeKuboNode::~FakeKuboNode() = default;

// Listens on loopback only; with port 0 the system picks a free port, and the actual one is kept
// for port() and the default allowed origins.
bool FakeKuboNode::start(quint16 port)
{
    if (!server->listen(QHostAddress::LocalHost, port))
        return false;
    listeningPort = server->serverPort();
    return true;
}

// Held entries are dropped without an answer and every tracked socket is aborted; the keys are
// copied first because the loop empties buffers.
void FakeKuboNode::stop()
{
    server->close();
    held_.clear();
    const QList<QTcpSocket*> sockets = buffers.keys();
    for (QTcpSocket* socket : sockets) {
        buffers.remove(socket);
        socket->abort();
        socket->deleteLater();
    }
}

quint16 FakeKuboNode::port() const
{
    return listeningPort;
}

// Each request gets a copy of the same fixed response.
void FakeKuboNode::route(const QString& command, const Response& response)
{
    routes.insert(command, [response](const Request&) { return response; });
}

void FakeKuboNode::route(const QString& command, Handler handler)
{
    routes.insert(command, std::move(handler));
}

void FakeKuboNode::clearRoutes()
{
    routes.clear();
}

void FakeKuboNode::setBrowserGuard(bool on)
{
    browserGuard = on;
}

// Once set, this list replaces the default loopback origins, even when it is empty.
void FakeKuboNode::setAllowedOrigins(const QStringList& origins)
{
    allowedOrigins = origins;
    customOrigins = true;
}

// Matches a recorded path with or without the API prefix: "/id" finds both /api/v0/id and /id.
QList<FakeKuboNode::Request> FakeKuboNode::requests(const QString& command) const
{
    QList<Request> matching;
    const QString path = QString::fromLatin1(kApiPrefix) + command;
    for (const Request& request : recorded) {
        if (request.path == path || request.path == command)
            matching.append(request);
    }
    return matching;
}

int FakeKuboNode::requestCount(const QString& command) const
{
    return int(requests(command).size());
}

int FakeKuboNode::heldCount(const QString& command) const
{
    return int(heldRequests(command).size());
}

// Entries whose socket is gone are skipped; an empty command matches every held request.
QList<FakeKuboNode::Request> FakeKuboNode::heldRequests(const QString& command) const
{
    QList<Request> matching;
    for (const Held& entry : held_) {
        if (entry.socket && (command.isEmpty() || entry.command == command))
            matching.append(entry.request);
    }
    return matching;
}

// Answers the first count matching held requests in the order they were held, or all of them when
// count is negative. held_ is rewritten before sending, so the released sockets no longer count as
// held when their next request is read, and entries whose socket vanished are dropped for good.
void FakeKuboNode::releaseHeld(const QString& command, const Response& response, int count)
{
    QList<Held> remaining;
    QList<Held> toAnswer;
    for (const Held& entry : std::as_const(held_)) {
        if (!entry.socket)
            continue;
        if ((command.isEmpty() || entry.command == command) && (count < 0 || toAnswer.size() < count))
            toAnswer.append(entry);
        else
            remaining.append(entry);
    }
    held_ = remaining;
    for (const Held& entry : std::as_const(toAnswer)) {
        send(entry.socket, closingWhenAsked(entry.request, response));
        // A released connection may carry the client's next request already.
        QTimer::singleShot(0, entry.socket, [this, socket = entry.socket] {
            if (socket)
                onReadyRead(socket);
        });
    }
}

// A single undelayed chunk, so send frames it with Content-Length.
FakeKuboNode::Response FakeKuboNode::json(const QByteArray& body, int status)
{
    Response response;
    response.status = status;
    response.header("Content-Type", "application/json");
    response.chunks.append({ body, 0 });
    return response;
}

FakeKuboNode::Response FakeKuboNode::text(const QByteArray& body, int status)
{
    Response response;
    response.status = status;
    response.header("Content-Type", "text/plain; charset=utf-8");
    response.chunks.append({ body, 0 });
    return response;
}

// Builds the error JSON with Message, Code and Type "error", ending in a newline, for example
// {"Message":"no link","Code":0,"Type":"error"}.
FakeKuboNode::Response FakeKuboNode::kuboError(const QString& message, int code, int status)
{
    const QByteArray body = QByteArrayLiteral("{\"Message\":\"") + message.toUtf8().replace('"', "\\\"")
        + QByteArrayLiteral("\",\"Code\":") + QByteArray::number(code) + QByteArrayLiteral(",\"Type\":\"error\"}\n");
    // Kubo frames its errors as it frames its streams.
    Response response = json(body, status);
    response.header("Trailer", "X-Stream-Error");
    response.chunkedEncoding = true;
    return response;
}

// Each piece becomes one chunk with the same delay; send adds delays up, so three pieces at 50 ms
// go out at 50, 100 and 150 ms.
FakeKuboNode::Response FakeKuboNode::streamed(const QList<QByteArray>& pieces, int delayMs)
{
    Response response;
    response.header("Content-Type", "application/json");
    response.header("Trailer", "X-Stream-Error");
    response.header("X-Chunked-Output", "1");
    response.chunkedEncoding = true;
    for (const QByteArray& piece : pieces)
        response.chunks.append({ piece, delayMs });
    return response;
}

// The error goes out as the X-Stream-Error trailer after the last piece.
FakeKuboNode::Response FakeKuboNode::streamFailure(const QList<QByteArray>& pieces, const QByteArray& error)
{
    Response response = streamed(pieces);
    response.streamError = error;
    return response;
}

// Parks the connection: no answer, and no later request on it is read.
FakeKuboNode::Response FakeKuboNode::never()
{
    Response response;
    response.neverAnswer = true;
    return response;
}

// Kept in held_ until releaseHeld answers it; the connection reads no further request meanwhile.
FakeKuboNode::Response FakeKuboNode::held()
{
    Response response;
    response.hold = true;
    return response;
}

// The connection is closed without any answer.
FakeKuboNode::Response FakeKuboNode::hungUp()
{
    Response response;
    response.hangUp = true;
    return response;
}

// Closes only connections with nothing to do: not parked, not in a delayed answer, no bytes left
// to write, no partial request buffered and no held request.
void FakeKuboNode::closeIdleConnections()
{
    const auto isHeld = [this](QTcpSocket* socket) {
        return std::any_of(
            held_.cbegin(), held_.cend(), [socket](const Held& entry) { return entry.socket == socket; });
    };
    const QList<QTcpSocket*> sockets = buffers.keys();
    for (QTcpSocket* socket : sockets) {
        const bool answering = socket->property("fakeParked").toBool()
            || socket->property("fakeAnswering").toBool() || socket->bytesToWrite() > 0;
        if (!answering && buffers.value(socket).isEmpty() && !isHeld(socket))
            socket->disconnectFromHost();
    }
}

// Connection numbers come from the counter bumped for each accepted socket; a number counts as
// open while its socket is still in buffers.
bool FakeKuboNode::isConnectionOpen(int connection) const
{
    for (auto it = buffers.keyBegin(); it != buffers.keyEnd(); ++it) {
        if ((*it)->property("fakeConnection").toInt() == connection)
            return true;
    }
    return false;
}

void FakeKuboNode::onNewConnection()
{
    // Takes every pending connection; the buffers entry is what marks a socket as live for the
    // other methods, and it goes on disconnect.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setProperty("fakeConnection", ++connectionsAccepted);
        buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeKuboNode::onReadyRead(QTcpSocket* socket)
{
    // Reads scheduled by timers can arrive after the socket was dropped.
    if (!buffers.contains(socket))
        return;
    QByteArray& buffer = buffers[socket];
    buffer.append(socket->readAll());
    // A negative requestByteLimit means no limit; past it the connection is aborted with no
    // answer.
    if (requestByteLimit >= 0 && buffer.size() > requestByteLimit) {
        socket->abort();
        return;
    }

    // A connection that is parked (never/held) takes no further request until it is answered.
    for (const Held& entry : std::as_const(held_)) {
        if (entry.socket == socket)
            return;
    }
    // Closing connections are skipped too; in every skipped case the bytes stay buffered, and that
    // is what the read scheduled by releaseHeld picks up.
    if (socket->property("fakeParked").toBool() || socket->property("fakeClosing").toBool())
        return;

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Refuses a head longer than kMaxHeadBytes counting its blank line, or any unfinished head
    // already past that size.
    if ((headerEnd < 0 && buffer.size() > kMaxHeadBytes) || headerEnd + 4 > kMaxHeadBytes) {
        Response refused = text("431 Request Header Fields Too Large", 431);
        refused.header("Connection", "close");
        refused.cutAfterBytes = int(refused.chunks.first().data.size()); // then closes, as Go does
        // Dropping the buffer first means nothing more from this socket is parsed.
        buffers.remove(socket);
        send(socket, refused);
        return;
    }
    // An incomplete head waits for more data.
    if (headerEnd < 0)
        return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    if (lines.isEmpty())
        return;
    // Only the method and target are used; the HTTP version is ignored.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2)
        return;

    Request request;
    request.method = requestLine.at(0);
    request.connection = socket->property("fakeConnection").toInt();
    for (int i = 1; i < lines.size(); ++i) {
        // Lines are split on LF and trimmed, which also drops the CR of each CRLF.
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }

    qsizetype bodyStart = headerEnd + 4;
    qsizetype consumed = 0;
    // Chunked bodies are decoded as hex size line, data and CRLF, repeated until the zero-size
    // chunk; any piece not yet fully buffered makes the whole parse wait for more data and start
    // over on the next read.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        qsizetype pos = bodyStart;
        bool complete = false;
        while (true) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                break;
            bool ok = false;
            const qsizetype size = buffer.mid(pos, lineEnd - pos).trimmed().toLongLong(&ok, 16);
            if (!ok)
                break;
            if (size == 0) {
                // The next CRLF after the zero-size chunk ends the message.
                const qsizetype trailerEnd = buffer.indexOf("\r\n", lineEnd + 2);
                if (trailerEnd < 0)
                    break;
                consumed = trailerEnd + 2;
                complete = true;
                break;
            }
            if (buffer.size() < lineEnd + 2 + size + 2)
                break;
            request.body.append(buffer.mid(lineEnd + 2, size));
            pos = lineEnd + 2 + size + 2;
        }
        if (!complete)
            return;
    } else {
        // A missing Content-Length reads as 0, so the request has no body; with Content-Length 5
        // and only 3 body bytes buffered it waits.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer.size() - bodyStart < length)
            return;
        request.body = buffer.mid(bodyStart, length);
        consumed = bodyStart + length;
    }
    // Only this request's bytes are consumed; a pipelined next request stays in the buffer.
    buffer.remove(0, consumed);

    const QByteArray target = requestLine.at(1);
    const int questionMark = target.indexOf('?');
    // The path is percent-decoded; the undecoded query is kept as rawQuery and its items are fully
    // decoded in order.
    request.path = QUrl::fromPercentEncoding(questionMark >= 0 ? target.left(questionMark) : target);
    if (questionMark >= 0) {
        request.rawQuery = QString::fromLatin1(target.mid(questionMark + 1));
        const QUrlQuery query(request.rawQuery);
        for (const auto& item : query.queryItems(QUrl::FullyDecoded))
            request.query.append(item);
    }
    const QByteArray contentType = request.header("Content-Type");
    if (contentType.startsWith("multipart/"))
        request.parts = parseMultipart(contentType, request.body);

    dispatch(socket, request);

    // A further request already buffered is parsed on a later event loop pass, after this one was
    // answered, parked or held.
    if (!buffer.isEmpty())
        QTimer::singleShot(0, socket, [this, socket] { onReadyRead(socket); });
}

void FakeKuboNode::dispatch(QTcpSocket* socket, const Request& request)
{
    // Every request is recorded and announced before it is answered, including ones refused with
    // 403, 404 or 405.
    recorded.append(request);
    QString command = request.path;
    if (command.startsWith(QString::fromLatin1(kApiPrefix)))
        command = command.mid(kApiPrefix.size());
    emit requestReceived(command);

    // The checks in answerFor come before the route, so a refused request gets its error even when
    // its route would hold, park or hang up.
    Response response = answerFor(request);
    addKuboHeaders(command, &response);
    if (response.hangUp) {
        // Marked closing so buffered bytes are not parsed while the close goes through.
        socket->setProperty("fakeClosing", true);
        socket->disconnectFromHost();
        return;
    }
    if (response.neverAnswer) {
        socket->setProperty("fakeParked", true);
        return;
    }
    if (response.hold) {
        held_.append({ socket, request, command });
        return;
    }
    send(socket, closingWhenAsked(request, response));
}

FakeKuboNode::Response FakeKuboNode::answerFor(const Request& request)
{
    // Paths outside the API prefix skip every check and are routed by their full path.
    const bool isApi = request.path.startsWith(QString::fromLatin1(kApiPrefix));
    QString command = request.path;
    if (isApi)
        command = command.mid(kApiPrefix.size());

    // When an authorization is required, the Authorization header must equal it exactly.
    if (isApi && !requiredAuthorization.isEmpty()
        && request.header("Authorization") != requiredAuthorization) {
        return text("Kubo RPC Access Denied: Please provide a valid authorization token as defined in the "
                    "API.Authorizations configuration.\n",
            403);
    }
    if (isApi) {
        if (request.method != "POST")
            return text("405 - Method Not Allowed", 405);
        const QByteArray origin = request.header("Origin");
        const QByteArray referer = request.header("Referer");
        // With the browser guard on, a Mozilla User-Agent sent with neither Origin nor Referer is
        // refused.
        if (browserGuard && origin.isEmpty() && referer.isEmpty()
            && request.header("User-Agent").startsWith("Mozilla"))
            return text("403 - Forbidden", 403);
        if (!origin.isEmpty() || !referer.isEmpty()) {
            QStringList allowed = allowedOrigins;
            if (!customOrigins) {
                const QString p = QString::number(port());
                for (const QString& scheme : { QStringLiteral("http"), QStringLiteral("https") }) {
                    allowed << scheme + QStringLiteral("://127.0.0.1:") + p
                            << scheme + QStringLiteral("://localhost:") + p
                            << scheme + QStringLiteral("://[::1]:") + p;
                }
            }
            auto permitted = [&allowed](const QByteArray& value) {
                if (allowed.contains(QStringLiteral("*")))
                    return true;
                const QUrl url(QString::fromUtf8(value));
                const QString originOf = url.isValid() && !url.host().isEmpty()
                    ? url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString()
                    : QString::fromUtf8(value);
                return allowed.contains(QString::fromUtf8(value)) || allowed.contains(originOf);
            };
            // Origin and Referer are each checked when present; either one failing refuses the
            // request.
            if ((!origin.isEmpty() && !permitted(origin)) || (!referer.isEmpty() && !permitted(referer)))
                return text("403 - Forbidden", 403);
        }
    }

    const auto it = routes.constFind(command);
    // An unknown command answers 404 with the text Go's default handler uses.
    if (it == routes.constEnd())
        return text("404 page not found", 404);
    return (*it)(request);
}

void FakeKuboNode::addKuboHeaders(const QString& command, Response* response)
{
    // "/cat" announces the file's size, so a reply cut short can be told from a whole one.
    if (command == QLatin1String("/cat") && response->status == 200 && response->announcesLength
        && findHeader(response->headers, "X-Content-Length").isEmpty()) {
        // The size is the sum of all chunks before any cut, so chunks of 3 and 4 bytes announce 7;
        // a header already set, another status or announcesLength off leaves it out.
        qsizetype size = 0;
        for (const Chunk& chunk : std::as_const(response->chunks))
            size += chunk.data.size();
        response->header("X-Content-Length", QByteArray::number(size));
    }
    // A stream error is sent only as a trailer, so the Trailer header is declared when the
    // response lacks one.
    if (!response->streamError.isEmpty() && findHeader(response->headers, "Trailer").isEmpty())
        response->header("Trailer", "X-Stream-Error");
}

void FakeKuboNode::send(QTcpSocket* socket, const Response& response)
{
    // A held entry can carry a socket that is already gone.
    if (!socket)
        return;
    QByteArray body;
    bool delayed = false;
    for (const Chunk& chunk : response.chunks) {
        body.append(chunk.data);
        delayed = delayed || chunk.delayMs > 0;
    }
    // Chunked framing covers every streamed shape: explicit chunked encoding, any delay, more than
    // one chunk or a trailer to send; closeFramed sends neither length nor chunks and ends the
    // body by closing.
    const bool chunked = !response.closeFramed
        && (response.chunkedEncoding || delayed || response.chunks.size() > 1
            || !response.streamError.isEmpty());

    const QByteArray reason = response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    bool hasContentType = false;
    for (const auto& header : response.headers) {
        head += header.first + ": " + header.second + "\r\n";
        hasContentType = hasContentType || header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!hasContentType)
        head += "Content-Type: text/plain\r\n";
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (!response.closeFramed)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "\r\n";
    // No further request is read from a connection that ends after this answer.
    const bool closeAfter = saysClose(response.headers) || response.closeFramed;
    if (closeAfter)
        socket->setProperty("fakeClosing", true);

    const int cutAfter = response.cutAfterBytes;
    if (!chunked && !response.closeFramed) {
        socket->write(head);
        // Content-Length still names the full body while only the first cutAfter bytes go out
        // before the close, so the client sees a short body; the 431 refusal sets the cut at the
        // whole body, which then only adds the close.
        if (cutAfter >= 0) {
            socket->write(body.left(cutAfter));
            socket->flush();
            socket->disconnectFromHost();
        } else {
            socket->write(body);
            if (closeAfter)
                socket->disconnectFromHost();
        }
        return;
    }

    // Chunked or ended by the close: each piece after its delay; pieces are sent in order.
    socket->write(head);
    QPointer<QTcpSocket> guard(socket);
    int elapsed = 0;
    qint64 sent = 0;
    bool cut = false;
    for (int i = 0; i < response.chunks.size() && !cut; ++i) {
        Chunk chunk = response.chunks.at(i);
        // The cut falls in the chunk where the running total reaches cutAfter: chunks of 4 and 4
        // bytes with cutAfter 6 send 4 bytes, then 2 and a close. A cut exactly at a boundary,
        // such as 4 there, still ends the loop, so no terminating chunk is sent.
        if (cutAfter >= 0 && sent + chunk.data.size() >= cutAfter) {
            chunk.data.truncate(int(cutAfter - sent));
            cut = true;
        }
        sent += chunk.data.size();
        elapsed += chunk.delayMs;
        // An empty piece is written as nothing, since a zero-size chunk would end the stream;
        // close-framed pieces go out raw.
        const QByteArray framed = chunk.data.isEmpty() || !chunked
            ? chunk.data
            : QByteArray::number(chunk.data.size(), 16) + "\r\n" + chunk.data + "\r\n";
        // The QPointer guard skips writes to a socket deleted before its timer fires.
        auto writePiece = [guard, framed, cut] {
            if (!guard)
                return;
            guard->write(framed);
            if (cut) {
                guard->flush();
                guard->disconnectFromHost();
            }
        };
        // Each piece is scheduled at the sum of its own and all earlier delays; timers bound to
        // the socket are dropped with it.
        if (elapsed == 0)
            writePiece();
        else
            QTimer::singleShot(elapsed, socket, writePiece);
    }
    if (!cut) {
        // The zero-size chunk carries the X-Stream-Error trailer, with newlines replaced by spaces
        // so it stays a single header line.
        const QByteArray trailer = response.streamError.isEmpty()
            ? QByteArray()
            : "X-Stream-Error: " + QByteArray(response.streamError).replace('\n', ' ') + "\r\n";
        // fakeAnswering keeps closeIdleConnections off this socket until the terminating chunk is
        // written.
        socket->setProperty("fakeAnswering", true);
        const QByteArray ending = chunked ? "0\r\n" + trailer + "\r\n" : QByteArray();
        auto finish = [guard, ending, closeAfter] {
            if (!guard)
                return;
            guard->write(ending);
            guard->setProperty("fakeAnswering", false);
            if (closeAfter)
                guard->disconnectFromHost();
        };
        if (elapsed == 0)
            finish();
        else
            QTimer::singleShot(elapsed, socket, finish);
    }
}
