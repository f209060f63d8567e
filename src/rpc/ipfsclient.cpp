#include "ipfsclient.h"

#include "appsettings.h"
#include "deliverypacer.h"
#include "kuboreplyparser.h"
#include "logmasking.h"
#include "malformedanswer.h"
#include "nodeconnectionpool.h"
#include "nodehttpreply.h"
#include "replyerrors.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMetaType>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <algorithm>

namespace {

// Receivers may connect across threads or with Qt::QueuedConnection; the records must be known then.
void registerRecordTypes()
{
    qRegisterMetaType<PinEntry>();
    qRegisterMetaType<QList<PinEntry>>();
    qRegisterMetaType<LsEntry>();
    qRegisterMetaType<QList<LsEntry>>();
    qRegisterMetaType<AddEntry>();
    qRegisterMetaType<QList<AddEntry>>();
    qRegisterMetaType<RemoteServiceEntry>();
    qRegisterMetaType<QList<RemoteServiceEntry>>();
    qRegisterMetaType<IpnsKeyEntry>();
    qRegisterMetaType<QList<IpnsKeyEntry>>();
    qRegisterMetaType<IpnsPublishResult>();
    qRegisterMetaType<IpnsResolveResult>();
    qRegisterMetaType<QHash<QString, QStringList>>();
}

// Go's query decoder (and so the node) reads a literal '+' as a blank; send it escaped so
// that a value such as "a+b" arrives unchanged.
QString queryForNode(const QUrlQuery& query)
{
    QString encoded = query.query(QUrl::FullyEncoded);
    encoded.replace(QLatin1Char('+'), QLatin1String("%2B"));
    return encoded;
}

// Answers read line by line, as they stream in or once they are in. They may rightly be large (a
// million pins are listed in 95 MiB), so only a line of theirs is bounded; every other answer but a
// file's content is read whole and is bounded whole.
bool isLineStream(const QString& path)
{
    const QLatin1StringView streams[] { QLatin1StringView("/pin/ls"), QLatin1StringView("/refs"),
        QLatin1StringView("/refs/local"), QLatin1StringView("/repo/gc"), QLatin1StringView("/add") };
    return std::any_of(std::cbegin(streams), std::cend(streams),
        [&path](QLatin1StringView stream) { return path == stream; });
}

bool isFileContent(const QString& path)
{
    return path == QLatin1String("/cat");
}

} // namespace

IpfsClient::IpfsClient(QObject* parent)
    : QObject(parent)
    , lookupConnections(new NodeConnectionPool(lookupsInFlightLimit(), this))
    , lookupDeliveries(new DeliveryPacer(this))
{
    registerRecordTypes();
    // A cancel starts over, often towards another node: nothing of the old loading is kept.
    connect(this, &IpfsClient::activeLoadingCancelled, lookupConnections, &NodeConnectionPool::clear);
}

void IpfsClient::setEndpoint(const QString& host, quint16 port)
{
    const bool otherNode = host != this->host || port != this->port;
    this->host = host;
    this->port = port;
    if (!otherNode)
        return;
    ++endpointEpoch;
    lookupConnections->clear();
    dropWaitingRemotePinTraffic();
    emit endpointChanged();
}

void IpfsClient::markEndpoint(QNetworkReply* reply) const
{
    reply->setProperty("endpointEpoch", QVariant::fromValue(endpointEpoch));
}

bool IpfsClient::answeredByPreviousNode(const QNetworkReply* reply) const
{
    return reply->property("endpointEpoch").toULongLong() != endpointEpoch;
}

QString IpfsClient::baseUrl() const
{
    return QStringLiteral("http://%1:%2/api/v0").arg(host, QString::number(port));
}

QNetworkRequest IpfsClient::buildRequest(const QString& path, const QUrlQuery& query)
{
    // A literal IPv6 host ("::1") needs brackets in a URL; without them every request would fail.
    const bool bareIpv6Host = host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['));
    const QString base
        = bareIpv6Host ? QStringLiteral("http://[%1]:%2/api/v0").arg(host, QString::number(port)) : baseUrl();
    QUrl url(base + path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(queryForNode(query), QUrl::StrictMode);

    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Without it Qt sends "Mozilla/5.0", which the node refuses as a browser unless an Origin is set.
    request.setHeader(QNetworkRequest::UserAgentHeader, vaxelUserAgent());
    applyConfiguredOriginHeader(request, settings);
    // A garbage collection sends nothing while it marks what is pinned, which on a large node can
    // outlast any silence limit; ending the request would end the collection on the node too.
    const bool maySendNothingForLong = path == QLatin1String("/repo/gc");
    request.setTransferTimeout(maySendNothingForLong ? 0 : transferTimeoutMs);
    // A node that answers without end must not fill the memory: an answer beyond its bound fails.
    if (isLineStream(path))
        NodeHttpReply::limitLines(request, lineLimitBytes);
    else if (!isFileContent(path))
        NodeHttpReply::limitAnswer(request, answerLimitBytes);

    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != logStampSecond) {
        logStampSecond = second;
        logStamp = QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    // Secrets (a remote service's access token) travel in the query; the log shows them masked.
    emit rpcRequestIssued(QStringLiteral("[%1] POST %2").arg(logStamp, maskSecretsForLog(url)));
    return request;
}

QNetworkReply* IpfsClient::postRequest(const QString& path, const QUrlQuery& query)
{
    return send(buildRequest(path, query), QByteArray());
}

QNetworkReply* IpfsClient::postLookup(const QString& path, const QUrlQuery& query)
{
    return new NodeHttpReply(
        buildRequest(path, query), QByteArray(), nullptr, this, lookupConnections, lookupDeliveries);
}

QNetworkReply* IpfsClient::send(const QNetworkRequest& request, const QByteArray& body)
{
    return new NodeHttpReply(request, body, nullptr, this);
}

QNetworkReply* IpfsClient::send(const QNetworkRequest& request, QIODevice* body)
{
    return new NodeHttpReply(request, QByteArray(), body, this);
}

KuboReplyResult IpfsClient::parseKuboReply(QNetworkReply* reply, const QString& action)
{
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError)
        return parseKuboReplyBody(body, false, QString(), action);
    return parseKuboReplyBody(nodeErrorBody(reply, body), true, replyErrorString(reply), action);
}

void IpfsClient::fetchNodeInfo()
{
    QNetworkReply* reply = postRequest(QStringLiteral("/id"), QUrlQuery());
    // Part of the load it is asked with: a cancel drops it, and its failure counts for that load only.
    registerLoadReply(reply);
    reply->setProperty("pinsEpoch", QVariant::fromValue(pinsEpoch));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onNodeInfoReplyFinished(reply); });
}

void IpfsClient::onNodeInfoReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        const bool stale = reply->property("pinsEpoch").toULongLong() != pinsEpoch;
        if (stale || reply->property("cancelledByClient").toBool() || reportUnusableNode(reply))
            return;
        const QString message = QStringLiteral("Failed to get node info: %1").arg(replyErrorString(reply));
        emit errorOccurred(message);
        emit nodeInfoFailed(message);
        return;
    }
    const QJsonObject info = QJsonDocument::fromJson(reply->readAll()).object();
    const QString nodeId = info.value(QLatin1String("ID")).toString();
    if (nodeId.isEmpty()) {
        emit nodeInfoFailed(
            malformedAnswerText(QStringLiteral("node info request"), QStringLiteral("it names no ID")));
        return;
    }
    emit nodeInfoReceived(nodeId, info.value(QLatin1String("AgentVersion")).toString());
}

void IpfsClient::ping()
{
    QNetworkReply* reply = postRequest(QStringLiteral("/version"), QUrlQuery());
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError) {
            emit connectionStatusChanged(true);
            return;
        }
        emit connectionStatusChanged(false);
        emit errorOccurred(QStringLiteral("Cannot connect to Kubo RPC: %1").arg(replyErrorString(reply)));
    });
}
