#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;

// One file read from the node as it arrives, handed on piece by piece so that no file is ever held
// whole. It ends with exactly one of completed() and failed(), unless it is cancelled first; the
// reply itself fails a body shorter or longer than the node's "X-Content-Length". Deleting the
// stream stops its transfer.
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
    void release();

    QPointer<QNetworkReply> reply;
    QString contentCid;
    qint64 announced = -1;
    qint64 received = 0;
    bool paused = false;
};
