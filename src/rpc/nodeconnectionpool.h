#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

// Idle keep-alive connections to the node, for the read-only metadata lookups only. Opening and
// closing a connection per lookup cost more on the GUI thread than handling the answer; a lookup
// that finds an idle connection here sends its request at once.
//
// Only a connection whose last answer ended cleanly comes back, and one the node closes or speaks on
// while it waits here is dropped at once. Interactive requests never come here: each keeps a
// connection of its own, so none waits behind a slow walk.
class NodeConnectionPool : public QObject
{
    Q_OBJECT

public:
    // `capacity`: idle connections kept at most, no more than there are lookups in flight.
    explicit NodeConnectionPool(int capacity, QObject* parent = nullptr);

    // An idle connection to host:port, handed over without a parent, or null when there is none.
    QTcpSocket* take(const QString& host, quint16 port);
    // Keeps a connected socket whose answer was read whole; closes it when the pool is full.
    void putBack(QTcpSocket* socket);
    // Closes every idle connection.
    void clear();
    int idleCount() const { return int(idle.size()); }

private:
    struct Idle {
        QTcpSocket* socket = nullptr;
        qint64 since = 0; // on `clock`
    };

    void drop(QTcpSocket* socket);
    void dropExpired();
    static void close(QTcpSocket* socket);

    const int capacity;
    QList<Idle> idle; // the most recently used last
    QElapsedTimer clock;
    QTimer* expiry = nullptr;
};
