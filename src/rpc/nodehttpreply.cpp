#include "nodehttpreply.h"

#include "deliverypacer.h"
#include "nodeconnectionpool.h"
#include "replyerrors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTimerEvent>
#include <QUrl>

#include <cstring>
#include <utility>

namespace {

// How much of an upload waits in the socket at once: enough to keep the connection busy, little
// enough that a large file is never held in memory.
constexpr qint64 kUploadWindowBytes = 256 * 1024;
// An error body is a line or a small JSON object; more is not read for the message.
constexpr qint64 kErrorBodyPeekBytes = 64 * 1024;
// What the socket takes from the system per read. Unbounded, a node that outpaces a busy window
// hands over tens of megabytes in one read, copied three times before anyone looks at them; the
// rest waits in the system's buffer, and the node waits for room there.
constexpr qint64 kSocketReadBufferBytes = 1024 * 1024;

constexpr auto kAnswerLimitAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
constexpr auto kLineLimitAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 2);

qint64 limitOf(const QNetworkRequest& request, QNetworkRequest::Attribute attribute)
{
    const QVariant value = request.attribute(attribute);
    return value.isValid() ? value.toLongLong() : -1;
}

QString sizeText(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    if (bytes >= kib * kib && bytes % (kib * kib) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (kib * kib));
    if (bytes >= kib && bytes % kib == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kib);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
}

QNetworkReply::NetworkError errorForSocket(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    default: break;
    }
    return QNetworkReply::UnknownNetworkError;
}

// A host as a URL writes it: a literal IPv6 address in brackets.
QByteArray hostField(const QUrl& url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    return host + ':' + QByteArray::number(url.port(80));
}

} // namespace

NodeHttpReply::NodeHttpReply(const QNetworkRequest& request, const QByteArray& inlineBody, QIODevice* body,
    QObject* parent, NodeConnectionPool* pool, DeliveryPacer* pacer)
    : QNetworkReply(parent)
    , connections(body ? nullptr : pool)
    , pacer(body ? nullptr : pacer)
    , pendingInlineBody(inlineBody)
    , bodyDevice(body)
    , answerLimit(limitOf(request, kAnswerLimitAttribute))
    , lineLimit(limitOf(request, kLineLimitAttribute))
    , lineBound(lineLimit)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    open(QIODevice::ReadOnly);
    if (body) {
        body->setParent(this);
        const QVariant declared = request.header(QNetworkRequest::ContentLengthHeader);
        bodyLength = declared.isValid() ? declared.toLongLong() : body->size();
    } else {
        bodyLength = inlineBody.size();
    }

    // Started from the event loop, as Qt's replies are, so that the caller connects first.
    QMetaObject::invokeMethod(this, &NodeHttpReply::start, Qt::QueuedConnection);
}

NodeHttpReply::~NodeHttpReply()
{
    if (socket)
        socket->abort();
}

void NodeHttpReply::limitAnswer(QNetworkRequest& request, qint64 bytes)
{
    request.setAttribute(kAnswerLimitAttribute, bytes);
}

void NodeHttpReply::limitLines(QNetworkRequest& request, qint64 bytes)
{
    request.setAttribute(kLineLimitAttribute, bytes);
}

void NodeHttpReply::start()
{
    if (done)
        return;
    const QUrl target = url();
    if (!target.isValid() || target.host().isEmpty() || target.scheme() != QLatin1String("http")) {
        finishWith(ProtocolUnknownError, QStringLiteral("Invalid node address: %1").arg(target.toDisplayString()));
        return;
    }
    if (connections) {
        if (QTcpSocket* idle = connections->take(target.host(), quint16(target.port(80)))) {
            onPooledConnection = true;
            adoptSocket(idle);
            restartSilenceTimer();
            onConnected();
            return;
        }
    }
    openConnection();
}

void NodeHttpReply::openConnection()
{
    adoptSocket(new QTcpSocket(this));
    // A reader that keeps its read buffer small is read for in pieces as small.
    const qint64 readerBuffer = readBufferSize();
    socket->setReadBufferSize(
        readerBuffer > 0 ? qMin(readerBuffer, kSocketReadBufferBytes) : kSocketReadBufferBytes);
    restartSilenceTimer();
    socket->connectToHost(url().host(), quint16(url().port(80)));
}

void NodeHttpReply::adoptSocket(QTcpSocket* taken)
{
    socket = taken;
    socket->setParent(this);
    connect(socket, &QTcpSocket::connected, this, &NodeHttpReply::onConnected);
    connect(socket, &QTcpSocket::bytesWritten, this, &NodeHttpReply::onBytesWritten);
    connect(socket, &QTcpSocket::readyRead, this, &NodeHttpReply::onSocketReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &NodeHttpReply::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &NodeHttpReply::onSocketDisconnected);
}

bool NodeHttpReply::retryOnNewConnection()
{
    // The node closed the idle connection as the request went out on it. Nothing of the answer
    // came, so the read-only request is sent again, once, on a connection of its own.
    if (!onPooledConnection || retried || answerBytes > 0 || socket->bytesAvailable() > 0)
        return false;
    retried = true;
    onPooledConnection = false;
    releaseSocket(false);
    bodySent = 0;
    openConnection();
    return true;
}

bool NodeHttpReply::connectionReusable() const
{
    // Another request may follow on this connection only where this one left it clean: the whole
    // request sent, the whole answer read and nothing after it, and the node willing to go on.
    return connections && socket && !inputEnded && reader.isComplete() && reader.statusCode() < 400
        && reader.keepsConnection() && !reader.hasExcessBytes() && bodySent == bodyLength
        && socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0
        && socket->bytesToWrite() == 0;
}

void NodeHttpReply::releaseSocket(bool reusable)
{
    QTcpSocket* released = std::exchange(socket, nullptr);
    if (!released)
        return;
    released->disconnect(this);
    if (reusable) {
        connections->putBack(released);
        return;
    }
    // Possibly inside one of its own signals: it stays a child until the reply goes.
    released->abort();
}

QByteArray NodeHttpReply::requestHead() const
{
    // Written into one buffer: joined as temporaries, the pieces cost an allocation each.
    const QUrl target = url();
    const QNetworkRequest& sent = request();
    QByteArray head;
    head.reserve(512);
    head += "POST ";
    const QByteArray path = target.path(QUrl::FullyEncoded).toUtf8();
    head += path.isEmpty() ? QByteArray("/") : path;
    if (target.hasQuery()) {
        head += '?';
        head += target.query(QUrl::FullyEncoded).toUtf8();
    }
    head += " HTTP/1.1\r\nHost: ";
    head += hostField(target);
    head += "\r\n";
    const auto addField = [&head](QByteArrayView name, const QByteArray& value) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    };
    const QByteArray userAgent = sent.header(QNetworkRequest::UserAgentHeader).toByteArray();
    if (!userAgent.isEmpty())
        addField("User-Agent", userAgent);
    const QByteArray contentType = sent.header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!contentType.isEmpty())
        addField("Content-Type", contentType);
    const QList<QByteArray> names = sent.rawHeaderList();
    for (const QByteArray& name : names) {
        const auto is
            = [&name](QByteArrayView other) { return name.compare(other, Qt::CaseInsensitive) == 0; };
        if (is("user-agent") || is("content-type") || is("content-length") || is("host") || is("connection"))
            continue;
        addField(name, sent.rawHeader(name));
    }
    addField("Content-Length", QByteArray::number(bodyLength));
    // With a pool to go back to, the connection is asked to stay open for the next lookup.
    head += connections ? "Accept-Encoding: identity\r\n\r\n"
                      : "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    return head;
}

void NodeHttpReply::onConnected()
{
    restartSilenceTimer();
    QByteArray head = requestHead();
    if (!bodyDevice) {
        head += pendingInlineBody;
        if (!connections) // kept while it may go out again on a new connection
            pendingInlineBody.clear();
        bodySent = bodyLength;
    }
    socket->write(head);
    sendMoreBody();
}

void NodeHttpReply::onBytesWritten()
{
    restartSilenceTimer();
    sendMoreBody();
}

void NodeHttpReply::sendMoreBody()
{
    if (done || !bodyDevice || bodySent >= bodyLength)
        return;
    while (bodySent < bodyLength && socket->bytesToWrite() < kUploadWindowBytes) {
        QByteArray piece(qMin<qint64>(64 * 1024, bodyLength - bodySent), Qt::Uninitialized);
        const qint64 read = bodyDevice->read(piece.data(), piece.size());
        if (read <= 0) {
            // The body's device names the cause; the handler asks it.
            finishWith(UnknownContentError, bodyDevice->errorString().isEmpty()
                    ? QStringLiteral("The upload could not be read")
                    : bodyDevice->errorString());
            return;
        }
        piece.truncate(read);
        socket->write(piece);
        bodySent += read;
        emit uploadProgress(bodySent, bodyLength);
        if (done)
            return;
    }
}

void NodeHttpReply::onSocketReadyRead()
{
    if (done || !socket)
        return;
    restartSilenceTimer();
    // A reader that keeps its read buffer small is not handed more than that: the rest waits in
    // the socket, and the node waits for room, until the reader has taken some.
    if (readBufferFull()) {
        socketHeldBack = true;
        return;
    }
    readSocket();
    scheduleDelivery();
}

bool NodeHttpReply::readBufferFull() const
{
    return readBufferSize() > 0 && receivedAvailable >= readBufferSize();
}

qint64 NodeHttpReply::announcedLength() const
{
    bool ok = false;
    const qint64 length = reader.header("X-Content-Length").toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

void NodeHttpReply::readSocket()
{
    if (pendingError != NoError)
        return;
    QByteArrayList decoded;
    const QByteArray bytes = socket->readAll();
    answerBytes += bytes.size();
    const bool ok = reader.feed(bytes, decoded);
    if (answerLimit >= 0 && reader.headersComplete() && receivedTotal == 0) {
        // An answer that announces more than it may hold is refused before any of it is read.
        bool known = false;
        const qint64 announced = reader.header("Content-Length").toLongLong(&known);
        if (known && announced > answerLimit) {
            refuseAnswer(QStringLiteral("The node's answer is larger than %1").arg(sizeText(answerLimit)));
            return;
        }
    }
    for (QByteArray& piece : decoded) {
        if (!withinBounds(piece))
            return;
        // An error body is kept for its message even when a handler reads it as it streams in.
        if (reader.statusCode() >= 400 && errorBodyHead.size() < kErrorBodyPeekBytes)
            errorBodyHead += piece.left(kErrorBodyPeekBytes - errorBodyHead.size());
        receivedAvailable += piece.size();
        receivedTotal += piece.size();
        received.append(std::move(piece));
        unsignalledBytes = true;
    }
    if (!ok) {
        pendingError = ProtocolFailure;
        pendingErrorText = reader.failure();
    }
    // More than the announced content fails at once: a body that never ends must not run on.
    const qint64 announced = announcedLength();
    if (pendingError == NoError && announced >= 0 && receivedTotal > announced) {
        pendingError = UnknownContentError;
        pendingErrorText = QStringLiteral("The node sent more than the %1 bytes it announced")
                               .arg(QString::number(announced));
    }
}

bool NodeHttpReply::withinBounds(const QByteArray& piece)
{
    if (answerLimit >= 0 && receivedTotal + piece.size() > answerLimit) {
        refuseAnswer(QStringLiteral("The node's answer is larger than %1").arg(sizeText(answerLimit)));
        return false;
    }
    if (lineLimit >= 0 && !lineBound.feed(piece)) {
        refuseAnswer(
            QStringLiteral("The node's answer holds a line longer than %1").arg(sizeText(lineLimit)));
        return false;
    }
    return true;
}

void NodeHttpReply::refuseAnswer(const QString& why)
{
    // What came is of no use to anyone: it goes at once, and nothing more is read.
    pendingError = UnknownContentError;
    pendingErrorText = why;
    received.clear();
    frontOffset = 0;
    receivedAvailable = 0;
    unsignalledBytes = false;
}

void NodeHttpReply::scheduleDelivery()
{
    // Signals go out from the event loop, never from inside the socket's own: a receiver that
    // spins the event loop (a modal progress dialog does) must still see the data that follows,
    // and a socket does not signal again while its own signal is being handled.
    if (deliveryScheduled)
        return;
    deliveryScheduled = true;
    if (pacer)
        pacer->schedule(this, [this] { deliver(); });
    else
        QMetaObject::invokeMethod(this, &NodeHttpReply::deliver, Qt::QueuedConnection);
}

void NodeHttpReply::deliver()
{
    deliveryScheduled = false;
    if (done)
        return;
    const QPointer<NodeHttpReply> self(this);
    if (reader.headersComplete() && !headersDelivered) {
        deliverHeaders();
        if (!self || done)
            return;
    }
    if (unsignalledBytes) {
        unsignalledBytes = false;
        emit readyRead();
        if (!self || done)
            return;
        const QVariant length = header(QNetworkRequest::ContentLengthHeader);
        emit downloadProgress(receivedTotal, length.isValid() ? length.toLongLong() : -1);
        if (!self || done)
            return;
    }
    if (pendingError != NoError) {
        finishWith(pendingError, pendingErrorText);
        return;
    }
    if (reader.isComplete()) {
        complete();
        return;
    }
    if (inputEnded) {
        reader.endOfInput();
        if (reader.isComplete())
            complete();
        else
            finishWith(RemoteHostClosedError, QStringLiteral("Connection closed"));
    }
}

void NodeHttpReply::deliverHeaders()
{
    headersDelivered = true;
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, reader.statusCode());
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(reader.reasonPhrase()));
    for (const auto& field : reader.headerFields()) {
        const QByteArray earlier = rawHeader(field.first);
        setRawHeader(field.first, earlier.isEmpty() ? field.second : earlier + ", " + field.second);
    }
    emit metaDataChanged();
}

void NodeHttpReply::onSocketDisconnected()
{
    if (done || inputEnded)
        return;
    // What the socket still holds was read before it closed.
    if (socket->bytesAvailable() > 0)
        readSocket();
    if (retryOnNewConnection())
        return;
    inputEnded = true;
    scheduleDelivery();
}

void NodeHttpReply::onSocketError()
{
    if (done)
        return;
    const QAbstractSocket::SocketError error = socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onSocketDisconnected();
        return;
    }
    if (retryOnNewConnection())
        return;
    if (pendingError == NoError) {
        pendingError = errorForSocket(error);
        pendingErrorText = error == QAbstractSocket::HostNotFoundError
            ? QStringLiteral("Host %1 not found").arg(url().host())
            : socket->errorString();
    }
    scheduleDelivery();
}

void NodeHttpReply::onSilenceTimeout()
{
    if (done)
        return;
    // As Qt's transfer timeout does: the handlers tell this from a cancel of the client's own.
    finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

void NodeHttpReply::restartSilenceTimer()
{
    const int timeoutMs = request().transferTimeout();
    if (timeoutMs <= 0)
        return;
    sinceActivity.start();
    if (!silenceTimer.isActive())
        silenceTimer.start(timeoutMs, this);
}

void NodeHttpReply::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != silenceTimer.timerId()) {
        QNetworkReply::timerEvent(event);
        return;
    }
    silenceTimer.stop();
    const qint64 silentForMs = sinceActivity.elapsed();
    const int timeoutMs = request().transferTimeout();
    if (silentForMs < timeoutMs) {
        silenceTimer.start(int(timeoutMs - silentForMs), this);
        return;
    }
    onSilenceTimeout();
}

QString NodeHttpReply::httpFailureText() const
{
    const int status = reader.statusCode();
    QString message = nodeErrorMessage(errorBodyHead);
    if (message.isEmpty()) {
        const QString reasonText = QString::fromLatin1(reader.reasonPhrase());
        message = reasonText.isEmpty() ? QStringLiteral("HTTP status %1").arg(status)
                                       : QStringLiteral("%1 %2").arg(QString::number(status), reasonText);
    }
    const QByteArray origin = request().rawHeader("Origin");
    if (status == 403 && !origin.isEmpty()) {
        return QStringLiteral("The node refused the origin \"%1\" (%2). List it under "
                              "API.HTTPHeaders.Access-Control-Allow-Origin in the node's config, or "
                              "send no Origin header (the node allows http://127.0.0.1:%3 of its own "
                              "API port by default).")
            .arg(QString::fromUtf8(origin), message, QString::number(url().port(80)));
    }
    return message;
}

void NodeHttpReply::complete()
{
    const int status = reader.statusCode();
    if (status >= 400) {
        finishWith(errorForStatus(status), httpFailureText());
        return;
    }
    const QString streamError = QString::fromUtf8(reader.trailer("X-Stream-Error")).trimmed();
    if (!streamError.isEmpty()) {
        finishWith(InternalServerError, streamError);
        return;
    }
    const QByteArray announced = reader.header("X-Content-Length");
    if (!announced.isEmpty()) {
        bool ok = false;
        const qint64 expected = announced.toLongLong(&ok);
        if (ok && expected != receivedTotal) {
            finishWith(UnknownContentError,
                QStringLiteral("The node sent %1 of %2 bytes").arg(QString::number(receivedTotal), QString::number(expected)));
            return;
        }
    }
    finishWith(NoError, QString());
}

void NodeHttpReply::fail(NetworkError code, const QString& message)
{
    setError(code, message);
    emit errorOccurred(code);
}

void NodeHttpReply::finishWith(NetworkError code, const QString& message)
{
    if (done)
        return;
    done = true;
    silenceTimer.stop();
    releaseSocket(code == NoError && connectionReusable());
    const QPointer<NodeHttpReply> self(this);
    if (!headersDelivered && reader.headersComplete()) {
        deliverHeaders();
        if (!self)
            return;
    }
    if (code != NoError) {
        fail(code, message);
        if (!self)
            return;
    }
    setFinished(true);
    emit finished();
}

void NodeHttpReply::abort()
{
    if (done)
        return;
    close();
}

void NodeHttpReply::close()
{
    // As Qt's replies do: what was not read is dropped, and the reply ends as cancelled.
    received.clear();
    receivedAvailable = 0;
    frontOffset = 0;
    QNetworkReply::close();
    finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 NodeHttpReply::bytesAvailable() const
{
    return receivedAvailable + QNetworkReply::bytesAvailable();
}

qint64 NodeHttpReply::readData(char* data, qint64 maxSize)
{
    if (receivedAvailable == 0)
        return done ? -1 : 0;
    qint64 copied = 0;
    while (copied < maxSize && !received.isEmpty()) {
        const QByteArray& front = received.constFirst();
        const qint64 count = qMin(maxSize - copied, qint64(front.size()) - frontOffset);
        std::memcpy(data + copied, front.constData() + frontOffset, size_t(count));
        copied += count;
        frontOffset += count;
        if (frontOffset == front.size()) {
            received.removeFirst();
            frontOffset = 0;
        }
    }
    receivedAvailable -= copied;
    if (socketHeldBack && !readBufferFull()) {
        socketHeldBack = false;
        QMetaObject::invokeMethod(this, &NodeHttpReply::onSocketReadyRead, Qt::QueuedConnection);
    }
    return copied;
}
