#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

// One file read from the node as it arrives, handed on piece by piece so that no file is ever held
// whole. It ends with exactly one of completed() and failed(), unless it is cancelled first; the
// reply itself fails a body shorter or longer than the node's "X-Content-Length", and the stream
// one shorter or longer than the size it was told to expect when the node announced none.
// Deleting the stream stops its transfer.
class ContentStream : public QObject
{
    Q_OBJECT

public:
    // Takes the reply over: it is released when the stream ends or goes.
    ContentStream(QNetworkReply* reply, const QString& cid, QObject* parent);
    ~ContentStream() override;

    QString cid() const { return contentCid; }
    // The size the node announced; -1 before its headers came, or when it announced none.
    qint64 announcedSize() const { return announced; }
    qint64 receivedBytes() const { return received; }
    // The size the file is known to have from elsewhere (its listing): when the node announces
    // none, fewer or more bytes fail the stream, more as soon as they come. -1: any size.
    void expectSize(qint64 bytes) { expected = bytes; }
    // What the whole file must come to: the node's announced size, else the expected one; -1: any.
    qint64 requiredSize() const { return announced >= 0 ? announced : expected; }

    // While paused nothing more is handed on, and the node waits once the reply's small buffer is
    // full: a caller that writes slower than the node sends holds no more than that.
    void setPaused(bool paused);
    // Stops the transfer; nothing is signalled after it.
    void cancel();

signals:
    void dataReceived(const QByteArray& piece);
    void completed();
    void failed(const QString& errorMessage);

private:
    void onMetaDataChanged();
    void handOnAvailable(bool evenWhenPaused);
    void onFinished();
    void failWith(const QString& message);
    void release();

    QPointer<QNetworkReply> reply;
    QString contentCid;
    qint64 announced = -1;
    qint64 expected = -1;
    qint64 received = 0;
    bool paused = false;
};
