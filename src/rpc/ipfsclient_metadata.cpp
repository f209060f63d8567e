#include "ipfsclient.h"

#include "cidtext.h"
#include "deliverypacer.h"
#include "jsonnumber.h"
#include "lsparser.h"
#include "refsparser.h"
#include "replyerrors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Requests in flight per queue: enough to keep the node busy without flooding it.
constexpr int kMaxRefsInFlight = 8;
constexpr int kMaxDagStatsInFlight = 24;
constexpr int kMaxKindsInFlight = 24;

// Sends waiting CIDs, oldest first, while the queue has room. A sent CID stays in `queued`
// until its request finishes, so asking again meanwhile is free.
template <typename Send> void pumpQueue(IpfsClient::RequestQueue& queue, int limit, Send&& send)
{
    while (queue.active < limit && !queue.pending.isEmpty()) {
        const QString cid = queue.pending.takeFirst();
        ++queue.active;
        send(cid);
    }
}

void finishQueued(IpfsClient::RequestQueue& queue, const QString& cid)
{
    queue.queued.remove(cid);
    if (queue.active > 0)
        --queue.active;
}

bool isCancelled(const QNetworkReply* reply)
{
    return reply->property("cancelledByClient").toBool();
}

// Total size from a "/dag/stat" body: newer nodes send "TotalSize", older ones "Size".
qint64 dagSizeFromBody(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return -1;
    const QJsonObject stat = document.object();
    for (const QLatin1String key : { "TotalSize"_L1, "CumulativeSize"_L1, "Size"_L1 }) {
        if (stat.contains(key))
            return jsonToInt64(stat.value(key));
    }
    return -1;
}

// The kind named by a "/files/stat" body, or empty when it names none we know.
QString kindFromFilesStat(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return {};
    const QString type = document.object().value("Type"_L1).toString();
    if (type == "directory"_L1 || type == "Directory"_L1)
        return u"Directory"_s;
    if (type == "file"_L1 || type == "File"_L1)
        return u"File"_s;
    if (type == "symbolic-link"_L1 || type == "SymbolicLink"_L1 || type == "symlink"_L1
        || type == "Symlink"_L1)
        return u"Symlink"_s;
    return {};
}

bool isDecimalNumber(const QString& name)
{
    if (name.isEmpty())
        return false;
    const QList<uint> codePoints = name.toUcs4();
    return std::all_of(codePoints.cbegin(), codePoints.cend(),
        [](uint codePoint) { return QChar::isDigit(char32_t(codePoint)); });
}

// Links named only by numbers are the parts of one file; any other name means a directory.
QString kindFromLinks(const QList<LsEntry>& links)
{
    if (links.isEmpty())
        return u"Other"_s;
    const bool numbered = std::all_of(
        links.cbegin(), links.cend(), [](const LsEntry& link) { return isDecimalNumber(link.name); });
    return numbered ? u"File"_s : u"Directory"_s;
}

} // namespace

int IpfsClient::lookupsInFlightLimit()
{
    return kMaxRefsInFlight + kMaxDagStatsInFlight + kMaxKindsInFlight;
}

bool IpfsClient::RequestQueue::enqueue(const QString& cid)
{
    // One lookup: a million CIDs are queued in a few slices.
    const qsizetype before = queued.size();
    queued.insert(cid);
    if (queued.size() == before)
        return false;
    pending.append(cid);
    return true;
}

void IpfsClient::fetchRefs(const QString& cid)
{
    if (cid.isEmpty() || !refsQueue.enqueue(cid))
        return;
    pumpRefsQueue();
}

void IpfsClient::fetchRefsList(const QString& cid)
{
    if (cid.isEmpty())
        return;
    refsListsWanted.insert(cid);
    if (refsQueue.enqueue(cid)) {
        pumpRefsQueue();
        return;
    }
    // Waiting, it goes out as a list; in flight as a count, the refs it passed are gone: it starts
    // over in its slot.
    for (auto stream = refsStreams.begin(); stream != refsStreams.end(); ++stream) {
        QNetworkReply* reply = stream.key();
        if (stream->listWanted || reply->property("rootCid").toString() != cid)
            continue;
        refsStreams.erase(stream);
        reply->abort(); // its handler finds its stream gone and leaves the queue alone
        sendRefsRequest(cid);
        return;
    }
}

void IpfsClient::fetchObjectStat(const QString& cid)
{
    if (cid.isEmpty() || !dagStatQueue.enqueue(cid))
        return;
    pumpDagStatQueue();
}

void IpfsClient::fetchKind(const QString& cid)
{
    if (cid.isEmpty() || !kindQueue.enqueue(cid))
        return;
    pumpKindQueue();
}

void IpfsClient::pumpRefsQueue()
{
    pumpQueue(refsQueue, kMaxRefsInFlight, [this](const QString& cid) { sendRefsRequest(cid); });
}

void IpfsClient::sendRefsRequest(const QString& cid)
{
    QUrlQuery query;
    query.addQueryItem(u"arg"_s, cid);
    query.addQueryItem(u"recursive"_s, u"true"_s);
    // Each block once: without it a block is listed once per link that reaches it, and the count
    // is no count of blocks.
    query.addQueryItem(u"unique"_s, u"true"_s);
    QNetworkReply* reply = postLookup(u"/refs"_s, query);
    registerLoadReply(reply);
    reply->setProperty("rootCid", cid);
    const bool listWanted = refsListsWanted.contains(cid);
    refsStreams.insert(reply, { RefsStreamReader(listWanted ? refsListLimit : 0), listWanted });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onRefsReplyReadyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onRefsReplyFinished(reply); });
}

void IpfsClient::pumpDagStatQueue()
{
    pumpQueue(dagStatQueue, kMaxDagStatsInFlight, [this](const QString& cid) {
        QUrlQuery query;
        query.addQueryItem(u"arg"_s, cid);
        query.addQueryItem(u"progress"_s, u"false"_s);
        // Without it the node fetches every missing block from the network to size a DAG (a direct
        // pin's children, typically): gigabytes nobody asked for, and a queue slot held for hours.
        query.addQueryItem(u"offline"_s, u"true"_s);
        QNetworkReply* reply = postLookup(u"/dag/stat"_s, query);
        registerLoadReply(reply);
        reply->setProperty("cid", cid);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onObjectStatReplyFinished(reply); });
    });
}

void IpfsClient::pumpKindQueue()
{
    pumpQueue(kindQueue, kMaxKindsInFlight, [this](const QString& cid) {
        const QString codecKind = codecKindFromCid(cid);
        if (!codecKind.isEmpty()) {
            // Answered in a later pass, as the node's answers are: a receiver that asks for more
            // kinds on each answer must not recurse through a table of such CIDs.
            const quint64 generation = kindQueue.generation;
            lookupDeliveries->schedule(this, [this, cid, codecKind, generation] {
                if (kindQueue.generation != generation)
                    return; // a cancel dropped it
                emit kindReceived(cid, codecKind);
                finishKindRequest(cid);
            });
            return;
        }
        QUrlQuery query;
        query.addQueryItem(u"arg"_s, u"/ipfs/%1"_s.arg(cid));
        QNetworkReply* reply = postLookup(u"/files/stat"_s, query);
        registerLoadReply(reply);
        reply->setProperty("cid", cid);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onFilesStatReplyFinished(reply); });
    });
}

void IpfsClient::finishRefsRequest(const QString& cid)
{
    finishQueued(refsQueue, cid);
    refsListsWanted.remove(cid);
    pumpRefsQueue();
}

void IpfsClient::finishDagStatRequest(const QString& cid)
{
    finishQueued(dagStatQueue, cid);
    pumpDagStatQueue();
}

void IpfsClient::finishKindRequest(const QString& cid)
{
    finishQueued(kindQueue, cid);
    pumpKindQueue();
}

// A reply aborted by cancelActiveLoading was already dropped from its queue by the cancel,
// so its handler leaves the queue alone: requests sent since then keep their slots and CIDs.

// A DAG may list millions of refs, or a node may never stop listing them: each piece is read as it
// comes and dropped, and only the count and a bounded list are kept.
void IpfsClient::onRefsReplyReadyRead(QNetworkReply* reply)
{
    const auto stream = refsStreams.find(reply);
    const QByteArray piece = reply->readAll();
    // An error status's body is no listing: the failure is told once the reply has ended.
    if (stream == refsStreams.end()
        || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
        return;
    stream->reader.feed(piece);
    if (stream->reader.walkError().isEmpty())
        return;
    // The walk stopped: nothing that follows makes this a count.
    RefsStream stopped = std::move(*stream);
    refsStreams.erase(stream);
    reply->abort();
    deliverRefs(reply->property("rootCid").toString(), stopped.reader, stopped.listWanted,
        stopped.reader.walkError());
}

void IpfsClient::onRefsReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    const auto stream = refsStreams.find(reply);
    // Answered already (its walk failed part-way), or sent again as a list.
    if (stream == refsStreams.end())
        return;
    RefsStream answer = std::move(*stream);
    refsStreams.erase(stream);
    const QString rootCid = reply->property("rootCid").toString();
    if (isCancelled(reply))
        return;
    if (reply->error() != QNetworkReply::NoError) {
        if (!reportUnusableNode(reply))
            deliverRefs(rootCid, answer.reader, answer.listWanted, replyErrorString(reply));
        return;
    }
    answer.reader.feed(reply->readAll());
    answer.reader.finish();
    deliverRefs(rootCid, answer.reader, answer.listWanted, answer.reader.failure());
}

// A walk that stopped part-way lists only some refs: that is a failure, not a count; a failure
// leaves the refs unknown, never an empty list.
void IpfsClient::deliverRefs(
    const QString& rootCid, RefsStreamReader& reader, bool listWanted, const QString& error)
{
    if (!error.isEmpty()) {
        emit errorOccurred(u"Failed to get refs for %1: %2"_s.arg(rootCid, error));
        emit refsFailed(rootCid, error);
    } else {
        emit refsReceived(rootCid, reader.count());
        if (listWanted)
            emit refsListed(rootCid, reader.takeListed(), reader.count());
    }
    finishRefsRequest(rootCid);
}

void IpfsClient::onObjectStatReplyFinished(QNetworkReply* reply)
{
    const QString cid = reply->property("cid").toString();
    reply->deleteLater();
    if (isCancelled(reply))
        return;
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        if (reportUnusableNode(reply))
            return;
        emit errorOccurred(u"DAG stat failed for %1: %2"_s.arg(cid, replyErrorString(reply)));
        emit dagStatReceived(cid, -1);
    } else {
        emit dagStatReceived(cid, dagSizeFromBody(body));
    }
    finishDagStatRequest(cid);
}

void IpfsClient::onFilesStatReplyFinished(QNetworkReply* reply)
{
    const QString cid = reply->property("cid").toString();
    reply->deleteLater();
    if (isCancelled(reply))
        return;
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError && reportUnusableNode(reply))
        return;

    const QString kind = reply->error() == QNetworkReply::NoError ? kindFromFilesStat(body) : QString();
    if (!kind.isEmpty()) {
        emit kindReceived(cid, kind);
        finishKindRequest(cid);
        return;
    }

    // Not a file system node the node could name: decide from its links. The lookup keeps its
    // slot in the queue until the listing answers.
    QUrlQuery query;
    query.addQueryItem(u"arg"_s, cid);
    query.addQueryItem(u"cid-base"_s, u"base32"_s);
    query.addQueryItem(u"upgrade-cidv0-in-output"_s, u"true"_s);
    QNetworkReply* listing = postLookup(u"/ls"_s, query);
    registerLoadReply(listing);
    listing->setProperty("cid", cid);
    connect(listing, &QNetworkReply::finished, this, [this, listing] { onKindLsReplyFinished(listing); });
}

void IpfsClient::onKindLsReplyFinished(QNetworkReply* reply)
{
    const QString cid = reply->property("cid").toString();
    reply->deleteLater();
    if (isCancelled(reply))
        return;
    const QByteArray body = reply->readAll();

    // A listing the node did not give tells nothing: the kind stays unknown, to be asked again.
    if (reply->error() == QNetworkReply::NoError)
        emit kindReceived(cid, kindFromLinks(parseLsResponse(body, nullptr)));
    else if (reportUnusableNode(reply))
        return;
    else
        emit kindFailed(cid, replyErrorString(reply));
    finishKindRequest(cid);
}

// The kind a CID's codec alone tells, or empty when only the node can tell. Only dag-pb and raw
// blocks are files or folders; the node's file status refuses any other, and its listing would show
// that block's links as nameless entries of a folder.
QString IpfsClient::codecKindFromCid(const QString& cid) const
{
    return hasNonUnixFsCodec(cid) ? u"Other"_s : QString();
}
