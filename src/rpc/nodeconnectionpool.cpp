#include "nodeconnectionpool.h"

#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace {

// A burst of lookups is over long before this; then the node need not keep our connections open.
constexpr qint64 kIdleLifetimeMs = 30 * 1000;

} // namespace

NodeConnectionPool::NodeConnectionPool(int capacity, QObject* parent)
    : QObject(parent)
    , capacity(capacity)
    , expiry(new QTimer(this))
{
    clock.start();
    expiry->setSingleShot(true);
    connect(expiry, &QTimer::timeout, this, &NodeConnectionPool::dropExpired);
}

QTcpSocket* NodeConnectionPool::take(const QString& host, quint16 port)
{
    for (qsizetype index = idle.size() - 1; index >= 0; --index) {
        QTcpSocket* socket = idle.at(index).socket;
        if (socket->peerPort() != port || socket->peerName() != host)
            continue;
        idle.removeAt(index);
        socket->disconnect(this);
        // What the node sent unasked, or a close not seen yet, makes it no connection to ask on.
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0) {
            close(socket);
            continue;
        }
        socket->setParent(nullptr);
        return socket;
    }
    return nullptr;
}

void NodeConnectionPool::putBack(QTcpSocket* socket)
{
    if (idle.size() >= capacity || socket->state() != QAbstractSocket::ConnectedState
        || socket->bytesAvailable() > 0) {
        close(socket);
        return;
    }
    socket->setParent(this);
    // The node closes an idle connection when it likes; it never speaks on one unasked.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { drop(socket); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { drop(socket); });
    idle.append({ socket, clock.elapsed() });
    if (!expiry->isActive())
        expiry->start(int(kIdleLifetimeMs));
}

void NodeConnectionPool::clear()
{
    const QList<Idle> all = std::exchange(idle, {});
    for (const Idle& entry : all)
        close(entry.socket);
    expiry->stop();
}

void NodeConnectionPool::drop(QTcpSocket* socket)
{
    for (qsizetype index = 0; index < idle.size(); ++index) {
        if (idle.at(index).socket == socket) {
            idle.removeAt(index);
            close(socket);
            return;
        }
    }
}

void NodeConnectionPool::dropExpired()
{
    const qint64 now = clock.elapsed();
    while (!idle.isEmpty() && now - idle.constFirst().since >= kIdleLifetimeMs)
        close(idle.takeFirst().socket);
    if (!idle.isEmpty())
        expiry->start(int(kIdleLifetimeMs - (now - idle.constFirst().since)));
}

void NodeConnectionPool::close(QTcpSocket* socket)
{
    // Possibly inside one of the socket's own signals: it goes once that is over.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}
