/*
 * Sends the node's swarm and bootstrap requests and turns each answer into a signal. Each request
 * is a POST whose reply is wired on finished to one handler, which reads it through parseKuboReply
 * and emits either a received or result signal, or a failure tagged with an operation name such as
 * "connect" or "bootstrap-rm". The user's targets travel on the reply as properties, so each
 * handler can name them without keeping state in the client. The address and bootstrap listings
 * are marked with their endpoint, and their handlers drop answers that an earlier node gave.
 */
#include "ipfsclient.h"
#include "swarmparsers.h"

#include <QNetworkReply>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// Addresses are typed or pasted by the user: a '%' in them must reach the node as itself, not
// as the start of an escape ("%41" would arrive as "A").
QUrlQuery argQuery(const QStringList& args)
{
    QUrlQuery query;
    // Each entry becomes its own arg item, in the order given, so several addresses go out in one
    // request.
    for (const QString& arg : args)
        query.addQueryItem(u"arg"_s, QString(arg).replace(u'%', "%25"_L1));
    return query;
}

} // namespace

void IpfsClient::fetchSwarmPeers()
{
    // Not marked with markEndpoint: its handler passes on every answer, whichever node gave it.
    QNetworkReply* reply = postRequest(u"/swarm/peers"_s, {});
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSwarmPeersReplyFinished(reply); });
}

void IpfsClient::fetchSwarmAddrs()
{
    QNetworkReply* reply = postRequest(u"/swarm/addrs"_s, {});
    // Marked so that its handler can tell, through answeredByPreviousNode, an answer from a node
    // that is no longer the one asked.
    markEndpoint(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSwarmAddrsReplyFinished(reply); });
}

void IpfsClient::fetchSwarmListenAddrs()
{
    QNetworkReply* reply = postRequest(u"/swarm/addrs/listen"_s, {});
    markEndpoint(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSwarmListenAddrsReplyFinished(reply); });
}

void IpfsClient::swarmConnect(const QString& multiaddr)
{
    const QString target = multiaddr.trimmed();
    // A blank or whitespace-only address is never sent; the failure carries the same "connect" tag
    // the handler uses, so a listener treats both alike.
    if (target.isEmpty()) {
        emit swarmRequestFailed(u"connect"_s, u"Peer multiaddr is required."_s);
        return;
    }
    QNetworkReply* reply = postRequest(u"/swarm/connect"_s, argQuery({ target }));
    // The trimmed address goes with the reply: the handler names it in the error text and hands it
    // back in swarmConnectResult.
    reply->setProperty("swarmTarget", target);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSwarmConnectReplyFinished(reply); });
}

void IpfsClient::swarmDisconnect(const QString& multiaddr)
{
    const QString target = multiaddr.trimmed();
    if (target.isEmpty()) {
        emit swarmRequestFailed(u"disconnect"_s, u"Peer multiaddr is required."_s);
        return;
    }
    QNetworkReply* reply = postRequest(u"/swarm/disconnect"_s, argQuery({ target }));
    reply->setProperty("swarmTarget", target);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSwarmDisconnectReplyFinished(reply); });
}

void IpfsClient::fetchBootstrapPeers(bool expandAuto)
{
    QUrlQuery query;
    // Without the flag no option is sent at all, and the node uses its own default.
    if (expandAuto)
        query.addQueryItem(u"expand-auto"_s, u"true"_s);
    QNetworkReply* reply = postRequest(u"/bootstrap/list"_s, query);
    markEndpoint(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onBootstrapListReplyFinished(reply); });
}

void IpfsClient::bootstrapAddPeer(const QString& address)
{
    const QString target = address.trimmed();
    if (target.isEmpty()) {
        emit bootstrapRequestFailed(u"bootstrap-add"_s, u"Bootstrap peer address is required."_s);
        return;
    }
    QNetworkReply* reply = postRequest(u"/bootstrap/add"_s, argQuery({ target }));
    reply->setProperty("bootstrapTarget", target);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onBootstrapAddReplyFinished(reply); });
}

void IpfsClient::bootstrapRemovePeers(const QStringList& addresses)
{
    QStringList targets;
    targets.reserve(addresses.size());
    // Blank entries are dropped rather than failing the call: two addresses, one of them blank,
    // send one arg.
    for (const QString& address : addresses) {
        const QString target = address.trimmed();
        if (!target.isEmpty())
            targets.append(target);
    }
    // Only when every entry was blank, or the list was empty, is nothing sent.
    if (targets.isEmpty()) {
        emit bootstrapRequestFailed(u"bootstrap-rm"_s, u"At least one bootstrap peer is required."_s);
        return;
    }
    QNetworkReply* reply = postRequest(u"/bootstrap/rm"_s, argQuery(targets));
    // The trimmed and filtered list, not the caller's, comes back in bootstrapRemoveResult.
    reply->setProperty("bootstrapTargets", targets);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onBootstrapRmReplyFinished(reply); });
}

void IpfsClient::bootstrapRemoveAllPeers()
{
    // Takes no arguments; its result is reported with an empty target list.
    QNetworkReply* reply = postRequest(u"/bootstrap/rm/all"_s, {});
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onBootstrapRmAllReplyFinished(reply); });
}

void IpfsClient::onSwarmPeersReplyFinished(QNetworkReply* reply)
{
    const KuboReplyResult result = parseKuboReply(reply, u"fetch swarm peers"_s);
    if (!result.ok) {
        emit swarmRequestFailed(u"peers"_s, result.error);
        return;
    }
    emit swarmPeersReceived(parseSwarmPeers(result.json));
}

// The lists that only the swarm window shows are dropped when another node is asked by now: that
// window has emptied itself and asked the new node. The peer list is not: the network window waits
// for every answer to it.
void IpfsClient::onSwarmAddrsReplyFinished(QNetworkReply* reply)
{
    // A dropped answer is neither parsed nor reported, but the reply is still freed.
    if (answeredByPreviousNode(reply)) {
        reply->deleteLater();
        return;
    }
    const KuboReplyResult result = parseKuboReply(reply, u"fetch swarm addresses"_s);
    if (!result.ok) {
        emit swarmRequestFailed(u"addrs"_s, result.error);
        return;
    }
    emit swarmAddrsReceived(parseSwarmAddrs(result.json));
}

void IpfsClient::onSwarmListenAddrsReplyFinished(QNetworkReply* reply)
{
    if (answeredByPreviousNode(reply)) {
        reply->deleteLater();
        return;
    }
    const KuboReplyResult result = parseKuboReply(reply, u"fetch listen addresses"_s);
    if (!result.ok) {
        emit swarmRequestFailed(u"listen"_s, result.error);
        return;
    }
    // Only the "Strings" array is read; entries are trimmed and blank ones left out.
    emit swarmListenAddrsReceived(trimmedNonEmptyStrings(result.json.value("Strings"_L1)));
}

void IpfsClient::onSwarmConnectReplyFinished(QNetworkReply* reply)
{
    const QString target = reply->property("swarmTarget").toString();
    const KuboReplyResult result = parseKuboReply(reply, u"connect to %1"_s.arg(target));
    if (!result.ok) {
        // Failure is told twice: the error goes to swarmRequestFailed, and swarmConnectResult
        // gives the target with false and no lines, so a listener waiting on that address also
        // hears the end.
        emit swarmRequestFailed(u"connect"_s, result.error);
        emit swarmConnectResult(target, false, {});
        return;
    }
    emit swarmConnectResult(target, true, trimmedNonEmptyStrings(result.json.value("Strings"_L1)));
}

void IpfsClient::onSwarmDisconnectReplyFinished(QNetworkReply* reply)
{
    const QString target = reply->property("swarmTarget").toString();
    const KuboReplyResult result = parseKuboReply(reply, u"disconnect from %1"_s.arg(target));
    if (!result.ok) {
        emit swarmRequestFailed(u"disconnect"_s, result.error);
        emit swarmDisconnectResult(target, false, {});
        return;
    }
    emit swarmDisconnectResult(target, true, trimmedNonEmptyStrings(result.json.value("Strings"_L1)));
}

void IpfsClient::onBootstrapListReplyFinished(QNetworkReply* reply)
{
    if (answeredByPreviousNode(reply)) {
        reply->deleteLater();
        return;
    }
    const KuboReplyResult result = parseKuboReply(reply, u"fetch bootstrap peers"_s);
    if (!result.ok) {
        emit bootstrapRequestFailed(u"bootstrap-list"_s, result.error);
        return;
    }
    emit bootstrapPeersReceived(parseBootstrapPeers(result.json));
}

void IpfsClient::onBootstrapAddReplyFinished(QNetworkReply* reply)
{
    const QString target = reply->property("bootstrapTarget").toString();
    const KuboReplyResult result = parseKuboReply(reply, u"add bootstrap peer %1"_s.arg(target));
    if (!result.ok) {
        emit bootstrapRequestFailed(u"bootstrap-add"_s, result.error);
        emit bootstrapAddResult(target, false, {});
        return;
    }
    // On success the node's answer is parsed as a bootstrap list and handed back with the target.
    emit bootstrapAddResult(target, true, parseBootstrapPeers(result.json));
}

void IpfsClient::onBootstrapRmReplyFinished(QNetworkReply* reply)
{
    const QStringList targets = reply->property("bootstrapTargets").toStringList();
    const KuboReplyResult result = parseKuboReply(reply, u"remove bootstrap peers"_s);
    if (!result.ok) {
        emit bootstrapRequestFailed(u"bootstrap-rm"_s, result.error);
        // The targets come back on failure too, so a listener can match the result to what it
        // asked to remove.
        emit bootstrapRemoveResult(targets, false, {});
        return;
    }
    emit bootstrapRemoveResult(targets, true, parseBootstrapPeers(result.json));
}

void IpfsClient::onBootstrapRmAllReplyFinished(QNetworkReply* reply)
{
    const KuboReplyResult result = parseKuboReply(reply, u"remove all bootstrap peers"_s);
    if (!result.ok) {
        emit bootstrapRequestFailed(u"bootstrap-rm-all"_s, result.error);
        // An empty target list is what marks a result as coming from removing every peer, in
        // failure as in success.
        emit bootstrapRemoveResult({}, false, {});
        return;
    }
    emit bootstrapRemoveResult({}, true, parseBootstrapPeers(result.json));
}
