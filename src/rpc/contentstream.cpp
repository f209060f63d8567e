#include "contentstream.h"

#include "replyerrors.h"

#include <QNetworkReply>

namespace {

// The largest piece read from the node and handed on at once, and what the reply keeps unread
// while the stream is paused. Below the size from which the allocator maps fresh pages for every
// block (the application keeps that at 256 KiB): pieces of a megabyte cost a page fault for every
// 4 KiB they carry, a third more of the processor than the whole transfer otherwise takes.
constexpr qint64 kPieceBytes = 128 * 1024;

} // namespace

ContentStream::ContentStream(QNetworkReply* reply, const QString& cid, QObject* parent)
    : QObject(parent)
    , reply(reply)
    , contentCid(cid)
{
    reply->setReadBufferSize(kPieceBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &ContentStream::onMetaDataChanged);
    connect(reply, &QNetworkReply::readyRead, this, [this] { handOnAvailable(false); });
    connect(reply, &QNetworkReply::finished, this, &ContentStream::onFinished);
}

ContentStream::~ContentStream()
{
    cancel();
}

void ContentStream::setPaused(bool pause)
{
    if (paused == pause)
        return;
    paused = pause;
    // What arrived meanwhile is announced by no further readyRead. Handed on from the event loop,
    // not from inside the caller, which may be in the middle of taking a piece.
    if (!paused && reply)
        QMetaObject::invokeMethod(
            this, [this] { handOnAvailable(false); }, Qt::QueuedConnection);
}

void ContentStream::cancel()
{
    if (!reply)
        return;
    reply->disconnect(this);
    reply->abort();
    release();
}

void ContentStream::release()
{
    if (QNetworkReply* done = reply.data()) {
        reply = nullptr;
        done->deleteLater();
    }
}

void ContentStream::onMetaDataChanged()
{
    bool ok = false;
    const qint64 size = reply->rawHeader("X-Content-Length").toLongLong(&ok);
    announced = ok && size >= 0 ? size : -1;
}

void ContentStream::handOnAvailable(bool evenWhenPaused)
{
    // An error answer's body is the node's message, not content; the reply reads it for its error.
    if (!reply || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
        return;
    const QPointer<ContentStream> self(this);
    while (reply && (evenWhenPaused || !paused) && reply->bytesAvailable() > 0) {
        const QByteArray piece = reply->read(qMin(reply->bytesAvailable(), kPieceBytes));
        if (piece.isEmpty())
            return;
        // Past the expected length the file is wrong however the answer goes on: it fails at once,
        // so that one that never ends does not run on (the reply does the same for the node's
        // own length).
        if (announced < 0 && expected >= 0 && piece.size() > expected - received) {
            failWith(QStringLiteral("The node sent more than the %1 bytes the listing gave")
                         .arg(QString::number(expected)));
            return;
        }
        received += piece.size();
        emit dataReceived(piece);
        if (!self)
            return;
    }
}

void ContentStream::onFinished()
{
    if (reply->error() != QNetworkReply::NoError) {
        const QString message = replyErrorString(reply);
        release();
        emit failed(message);
        return;
    }
    // The reply checked the length; whatever is still unread belongs to the file.
    const QPointer<ContentStream> self(this);
    handOnAvailable(true);
    if (!self || !reply)
        return;
    if (announced < 0 && expected >= 0 && received != expected) {
        failWith(QStringLiteral("The node sent %1 of the %2 bytes the listing gave")
                     .arg(QString::number(received), QString::number(expected)));
        return;
    }
    release();
    emit completed();
}

void ContentStream::failWith(const QString& message)
{
    cancel();
    emit failed(message);
}
