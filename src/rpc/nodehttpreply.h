#pragma once

#include "httpresponsereader.h"
#include "streamlines.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QByteArrayList>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

class DeliveryPacer;
class NodeConnectionPool;
class QIODevice;
class QTcpSocket;

// One request to the node's RPC API, read by our own HTTP/1.1 reader.
//
// Qt's network stack drops the trailers of a chunked answer, and the node reports a failure that
// comes after its answer began only in the trailer "X-Stream-Error"; this reply turns that trailer,
// and a "/cat" body shorter or longer than its "X-Content-Length", into the failure it is (a longer
// one as soon as it runs over). An answer with an error status fails with the node's own message
// as its error string. Everything else behaves as a QNetworkReply of Qt's: signals, attributes,
// headers, abort, the request's transfer timeout, a read buffer size that bounds what a slow
// reader leaves unread.
//
// What a reply holds is bounded where its request says so (see limitAnswer and limitLines): an
// answer beyond its bound fails as soon as the bound is crossed, and what came is dropped.
//
// A request has a connection of its own, so that an interactive one never waits behind slow
// metadata walks, as it would behind the few connections per host that a shared manager allows. A
// read-only lookup given a pool takes an idle connection from it and gives the connection back once
// its answer ended cleanly; when a taken connection turns out closed before any byte of the answer
// came, the lookup is sent once more on a new one. A lookup given a pacer signals through it, so
// that many lookups answering at once are handed over across several passes of the event loop.
class NodeHttpReply : public QNetworkReply
{
    Q_OBJECT

public:
    // `body` (may be null) is read while the request goes out and becomes the reply's child;
    // otherwise `inlineBody` is sent. `pool` and `pacer`: for a read-only request without `body`
    // only.
    NodeHttpReply(const QNetworkRequest& request, const QByteArray& inlineBody, QIODevice* body,
        QObject* parent = nullptr, NodeConnectionPool* pool = nullptr, DeliveryPacer* pacer = nullptr);
    ~NodeHttpReply() override;

    // Bounds carried by the request, as its transfer timeout is. A whole body of more than `bytes`
    // fails the reply; so does a line of more than `bytes` (line feed excluded) in a body read line
    // by line.
    static void limitAnswer(QNetworkRequest& request, qint64 bytes);
    static void limitLines(QNetworkRequest& request, qint64 bytes);

    void abort() override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void timerEvent(QTimerEvent* event) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void start();
    void openConnection();
    void adoptSocket(QTcpSocket* taken);
    bool retryOnNewConnection();
    bool connectionReusable() const;
    void releaseSocket(bool reusable);
    void onConnected();
    void onBytesWritten();
    void onSocketReadyRead();
    bool readBufferFull() const;
    qint64 announcedLength() const; // "X-Content-Length", -1 when none
    void onSocketError();
    void onSocketDisconnected();
    void onSilenceTimeout();
    void readSocket();
    void scheduleDelivery();
    void deliver();
    void sendMoreBody();
    void restartSilenceTimer();
    void deliverHeaders();
    void complete();
    void fail(NetworkError code, const QString& message);
    void finishWith(NetworkError code, const QString& message);
    QByteArray requestHead() const;
    QString httpFailureText() const;
    bool withinBounds(const QByteArray& piece);
    void refuseAnswer(const QString& why);

    QTcpSocket* socket = nullptr;
    QPointer<NodeConnectionPool> connections;
    QPointer<DeliveryPacer> pacer;
    bool onPooledConnection = false; // the connection came from `connections`
    bool retried = false;
    qint64 answerBytes = 0; // as they came from the node, framing included
    // The request's transfer timeout: armed once, and moved on only when it runs out rather than
    // at every read and write, each of which would register the timer anew.
    QBasicTimer silenceTimer;
    QElapsedTimer sinceActivity;
    QByteArray pendingInlineBody;
    QPointer<QIODevice> bodyDevice;
    qint64 bodyLength = 0;
    qint64 bodySent = 0;
    HttpResponseReader reader;
    bool headersDelivered = false;
    bool done = false;
    bool deliveryScheduled = false;
    bool unsignalledBytes = false; // body bytes that no readyRead has announced yet
    bool inputEnded = false;       // the node closed the connection
    // The socket's bytes wait until the reader takes some.
    bool socketHeldBack = false;
    NetworkError pendingError = NoError;
    QString pendingErrorText;
    // Body bytes not read yet, as they came; the first is read from `frontOffset` on.
    QByteArrayList received;
    qint64 frontOffset = 0;
    qint64 receivedAvailable = 0;
    qint64 receivedTotal = 0;
    QByteArray errorBodyHead; // the first bytes of an error status's body
    qint64 answerLimit = -1; // -1: no bound
    qint64 lineLimit = -1;
    LineLengthBound lineBound;
};
