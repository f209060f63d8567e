/*
 * Sends "/ls" and "/cat" requests for a CID to the node. fetchLs tags the listing reply with its
 * CID, and onLsReplyFinished answers it with lsReceived, carrying either the parsed entries or an
 * empty list after errorOccurred. streamCat hands the "/cat" reply to a ContentStream created with
 * the caller's owner.
 */
#include "ipfsclient.h"

#include "contentstream.h"
#include "lsparser.h"
#include "replyerrors.h"

#include <QNetworkReply>

using namespace Qt::StringLiterals;

void IpfsClient::fetchLs(const QString& cid)
{
    // An empty CID sends nothing, and no lsReceived follows for it.
    if (cid.isEmpty())
        return;
    QUrlQuery query;
    query.addQueryItem(u"arg"_s, cid);
    query.addQueryItem(u"cid-base"_s, u"base32"_s);
    query.addQueryItem(u"upgrade-cidv0-in-output"_s, u"true"_s);
    QNetworkReply* reply = postRequest(u"/ls"_s, query);
    // The finished handler reads the CID back from this property to name the listing it answers.
    reply->setProperty("cid", cid);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onLsReplyFinished(reply); });
}

ContentStream* IpfsClient::streamCat(const QString& cid, QObject* owner)
{
    if (cid.isEmpty())
        return nullptr;
    QUrlQuery query;
    query.addQueryItem(u"arg"_s, cid);
    return new ContentStream(postRequest(u"/cat"_s, query), cid, owner);
}

void IpfsClient::onLsReplyFinished(QNetworkReply* reply)
{
    const QString cid = reply->property("cid").toString();
    // Deferred, because the reply is still read below.
    reply->deleteLater();

    QString failure;
    QList<LsEntry> entries;
    const bool failed = reply->error() != QNetworkReply::NoError;
    if (failed)
        failure = replyErrorString(reply);
    else
        entries = parseLsResponse(reply->readAll(), &failure);
    // A well-formed HTTP reply whose body the parser rejects fails the same way as a network
    // error.
    if (failed || !failure.isEmpty()) {
        emit errorOccurred(u"List failed for %1: %2"_s.arg(cid, failure));
        // Every listing gets exactly one answer, so callers counting them never stall.
        emit lsReceived(cid, {});
        return;
    }
    emit lsReceived(cid, entries);
}
