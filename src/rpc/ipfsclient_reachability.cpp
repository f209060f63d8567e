#include "ipfsclient.h"

#include "nodeconnectionpool.h"
#include "replyerrors.h"

#include <QNetworkReply>

using namespace Qt::StringLiterals;

// A node that cannot be reached, or that refuses our requests, fails every request alike: told
// request by request, a table of thousands of pins would send thousands of doomed requests and
// count each as a failure of its own. The first request of a load that finds it out ends the load.

bool IpfsClient::reportUnusableNode(QNetworkReply* reply)
{
    const bool refused = requestsRefused(reply);
    if (unusableNodeEpoch == pinsEpoch || (!refused && !nodeNotReached(reply)))
        return false;

    // The node's own words say what to do about a refusal.
    const QString where = host.contains(u':') ? u"[%1]:%2"_s : u"%1:%2"_s;
    const QString reason = refused ? replyErrorString(reply)
                                   : u"Cannot reach the node at %1: %2"_s.arg(
                                       where.arg(host, QString::number(port)), replyErrorString(reply));
    // Whoever asked for a lookup still waiting or in flight hears that it failed; none is sent.
    const QList<QString> refs = refsQueue.queued.values();
    const QList<QString> sizes = dagStatQueue.queued.values();
    const QList<QString> kinds = kindQueue.queued.values();
    dropActiveLoading();
    unusableNodeEpoch = pinsEpoch;
    lookupConnections->clear();

    if (refused)
        emit nodeRefusedRequests(reason);
    else
        emit nodeUnreachable(reason);
    for (const QString& cid : refs)
        emit refsFailed(cid, reason);
    for (const QString& cid : sizes)
        emit dagStatReceived(cid, -1);
    for (const QString& cid : kinds)
        emit kindFailed(cid, reason);
    return true;
}
