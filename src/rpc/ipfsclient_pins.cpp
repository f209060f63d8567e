#include "ipfsclient.h"

#include "finishedpinlist.h"
#include "malformedanswer.h"
#include "offguithread.h"
#include "pinlistparser.h"
#include "replyerrors.h"
#include "streamlines.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QPointer>
#include <QVariant>

#include <utility>

namespace {

constexpr QLatin1String kCompositeType("recursive+direct");
constexpr QLatin1String kPinStreamTag("pin/ls");
constexpr qint64 kReadSliceBytes = 2 * 1024 * 1024;

// The node answered with more than a reply may hold (see setAnswerLimits): it is there.
bool answerRefused(const QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status > 0 && status < 400 && reply->error() == QNetworkReply::UnknownContentError;
}

} // namespace

void IpfsClient::fetchPins(
    const QString& type, const QString& cidBase, bool upgradeCidV0, QList<PinEntry> heldPins)
{
    ++pinsEpoch;
    compositeFirstBatch.clear();
    compositeBatchDelivered = false;
    compositeBatchMalformed = false;
    compositeParsesStarted = 0;
    pinsHeldPins = std::move(heldPins);
    if (type == kCompositeType) {
        compositePending = 2;
        startPinsRequest(QStringLiteral("recursive"), cidBase, upgradeCidV0, true);
        startPinsRequest(QStringLiteral("direct"), cidBase, upgradeCidV0, true);
        return;
    }
    compositePending = 0;
    startPinsRequest(type, cidBase, upgradeCidV0, false);
}

void IpfsClient::startPinsRequest(
    const QString& type, const QString& cidBase, bool upgradeCidV0, bool compositeBatch)
{
    const bool all = type.isEmpty() || type == QLatin1String("all");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("type"), all ? QStringLiteral("all") : type);
    query.addQueryItem(QStringLiteral("names"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("stream"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("cid-base"), cidBase);
    query.addQueryItem(QStringLiteral("upgrade-cidv0-in-output"),
        upgradeCidV0 ? QStringLiteral("true") : QStringLiteral("false"));

    QNetworkReply* reply = postRequest(QStringLiteral("/pin/ls"), query);
    registerLoadReply(reply);
    reply->setProperty("streamTag", QString(kPinStreamTag));
    reply->setProperty("streamCount", 0);
    reply->setProperty("streamBuffer", QByteArray());
    reply->setProperty("rawData", QByteArray());
    reply->setProperty("pinsCompositeBatch", compositeBatch);
    reply->setProperty("forUnpinned", false);
    reply->setProperty("pinsEpoch", QVariant::fromValue(pinsEpoch));
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onPinsReplyReadyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onPinsReplyFinished(reply); });
}

void IpfsClient::registerLoadReply(QNetworkReply* reply)
{
    if (!reply)
        return;
    activeLoadReplies.insert(reply);
    connect(reply, &QObject::destroyed, this, [this, reply] { activeLoadReplies.remove(reply); });
}

void IpfsClient::cancelActiveLoading()
{
    dropActiveLoading();
    emit activeLoadingCancelled();
}

void IpfsClient::dropActiveLoading()
{
    resetUnpinnedState();

    ++pinsEpoch;
    compositeFirstBatch.clear();
    compositeBatchDelivered = false;
    compositeBatchMalformed = false;
    compositePending = 0;
    compositeParsesStarted = 0;
    pinsHeldPins.clear();

    refsListsWanted.clear();
    for (RequestQueue* queue : { &dagStatQueue, &kindQueue, &refsQueue }) {
        queue->pending.clear();
        queue->queued.clear();
        queue->active = 0;
        ++queue->generation;
    }

    // A snapshot: aborting runs the finished handlers, which must see the mark.
    const QList<QNetworkReply*> replies = activeLoadReplies.values();
    for (QNetworkReply* reply : replies) {
        reply->setProperty("cancelledByClient", true);
        reply->abort();
    }
}

void IpfsClient::onPinsReplyReadyRead(QNetworkReply* reply)
{
    if (!reply)
        return;
    if (reply->property("pinsEpoch").toULongLong() != pinsEpoch) {
        if (reply->bytesAvailable() > 0)
            reply->skip(reply->bytesAvailable());
        pinStreams.remove(reply);
        return;
    }
    // A fast node can have tens of megabytes waiting by the time we get here. They are taken one
    // slice per turn of the event loop, so that timers and painting run in between; readyRead
    // signals that arrive while a slice is due add nothing to do.
    PinStream& stream = pinStreams[reply];
    if (stream.sliceScheduled)
        return;
    const qint64 available = qMin(reply->bytesAvailable(), kReadSliceBytes);
    if (available <= 0)
        return;
    if (reply->bytesAvailable() > available) {
        stream.sliceScheduled = true;
        QMetaObject::invokeMethod(
            reply,
            [this, reply] {
                // Gone when the reply was finished or outdated meanwhile: nothing is left to read,
                // and reading would leave an empty stream behind under a pointer soon dangling.
                const auto next = pinStreams.find(reply);
                if (next == pinStreams.end())
                    return;
                next->sliceScheduled = false;
                onPinsReplyReadyRead(reply);
            },
            Qt::QueuedConnection);
    }

    // Lines are only counted here; the worker parses the finished body once.
    const QByteArray slice = reply->read(available);
    stream.slices.append(slice);
    const int previous = reply->property("streamCount").toInt();
    const int count = previous + stream.lines.feed(slice);
    if (count == previous)
        return;
    reply->setProperty("streamCount", count);
    emit streamEntriesLoaded(reply->property("streamTag").toString(), count);
}

void IpfsClient::onPinsReplyFinished(QNetworkReply* reply)
{
    if (!reply)
        return;
    // Drains a slice even when one is already due.
    if (const auto stream = pinStreams.find(reply); stream != pinStreams.end())
        stream->sliceScheduled = false;
    onPinsReplyReadyRead(reply);
    if (reply->bytesAvailable() > 0) {
        // Still more than a slice to read: finish on a later turn, after the rest is in.
        QMetaObject::invokeMethod(
            reply, [this, reply] { onPinsReplyFinished(reply); }, Qt::QueuedConnection);
        return;
    }
    const bool compositeBatch = reply->property("pinsCompositeBatch").toBool();
    const bool forUnpinned = reply->property("forUnpinned").toBool();
    const quint64 epoch = reply->property("pinsEpoch").toULongLong();
    reply->deleteLater();
    PinStream stream = pinStreams.take(reply);

    if (reply->error() != QNetworkReply::NoError) {
        if (epoch != pinsEpoch || reply->property("cancelledByClient").toBool())
            return;
        if (reportUnusableNode(reply))
            return;
        const QString error = replyErrorString(reply);
        const bool refused = answerRefused(reply);
        const bool answered = refused || nodeAnswered(reply);
        failPinListing(compositeBatch,
            refused        ? QStringLiteral("Could not read the node's pin listing: %1").arg(error)
                : answered ? QStringLiteral("The node could not list pins: %1").arg(error)
                           : QStringLiteral("Network error: %1").arg(error));
        emit connectionStatusChanged(answered);
        return;
    }
    if (epoch != pinsEpoch)
        return;
    emit connectionStatusChanged(true);
    if (epoch != pinsEpoch) // a receiver began a newer load
        return;

    QByteArrayList slices = std::move(stream.slices);
    const qsizetype tailStart = stream.lines.tailStart();
    const int streamedCount = reply->property("streamCount").toInt();
    const QString tag = reply->property("streamTag").toString();
    // Tested on this thread when the result is handed over: the client may be gone by then.
    const QPointer<IpfsClient> client(this);
    const auto deliver = [client, tag, compositeBatch, forUnpinned, epoch](ParsedPinList& parsed) {
        if (client)
            client->deliverParsedPins(std::move(parsed.payload.pins), parsed.payload.total, tag, parsed.count,
                compositeBatch, forUnpinned, epoch, parsed.fault);
    };
    // The last batch to be parsed takes the held entries along: should the caller have let go of them
    // meanwhile, a worker, not this thread, frees them.
    QList<PinEntry> heldPins;
    if (compositeBatch)
        heldPins = ++compositeParsesStarted >= 2 ? std::exchange(pinsHeldPins, {}) : pinsHeldPins;
    runOffGuiThread(
        [slices = std::move(slices), tailStart, streamedCount, compositeBatch,
            heldPins = std::move(heldPins)]() mutable {
            ParsedPinList parsed = parseFinishedPinList(
                std::exchange(slices, {}), tailStart, streamedCount, compositeBatch, heldPins);
            heldPins = QList<PinEntry>();
            return parsed;
        },
        deliver);
}

// A listing that failed, or that is no listing: the other batch of "recursive+direct" is shown when it
// came, and the failure is reported; an empty list would wipe the table as if the node had no pins.
void IpfsClient::failPinListing(bool compositeBatch, const QString& message)
{
    if (compositeBatch) {
        if (compositePending > 0)
            --compositePending;
        releaseHeldPinsOnceLoaded();
        if (compositePending == 0 && compositeBatchDelivered && !compositeBatchMalformed)
            emit pinsReceived(std::exchange(compositeFirstBatch, {}));
        compositeFirstBatch.clear();
    }
    if (unpinnedActive)
        resetUnpinnedState();
    emit errorOccurred(message);
}

// With a batch failed, the other one was parsed with a copy of the held entries: once both batches
// are over, the client must not keep the caller's previous list alive.
void IpfsClient::releaseHeldPinsOnceLoaded()
{
    if (compositePending == 0)
        pinsHeldPins.clear();
}

void IpfsClient::deliverParsedPins(QList<PinEntry> pins, int total, const QString& tag, int count,
    bool compositeBatch, bool forUnpinned, quint64 epoch, const QString& fault)
{
    Q_UNUSED(total) // already folded into count by the worker
    if (epoch != pinsEpoch)
        return;
    if (!fault.isEmpty()) {
        // Half a table is no better than a wrong one: the rows of the last good load stay.
        compositeBatchMalformed = compositeBatch;
        failPinListing(compositeBatch, malformedAnswerText(QStringLiteral("pin listing"), fault));
        return;
    }
    if (count > 0) {
        emit streamEntriesLoaded(tag, count);
        if (epoch != pinsEpoch) // a receiver began a newer load
            return;
    }

    if (forUnpinned) {
        unpinnedPins = std::move(pins);
        unpinnedPinsDone = true;
        finishUnpinnedFetch();
        return;
    }

    if (compositeBatch) {
        compositeBatchDelivered = true;
        if (compositePending > 0)
            --compositePending;
        releaseHeldPinsOnceLoaded();
        if (compositePending > 0) {
            compositeFirstBatch = std::move(pins);
            return;
        }
        if (compositeBatchMalformed)
            return;
        if (compositeFirstBatch.isEmpty()) {
            emit pinsReceived(pins);
            return;
        }
        // Both batches are in: join them off the GUI thread; for a CID listed by both, the batch
        // delivered later wins.
        const QPointer<IpfsClient> client(this);
        runOffGuiThread(
            [earlier = std::exchange(compositeFirstBatch, {}), later = std::move(pins)]() mutable {
                return mergeSortedByCid(std::move(earlier), std::move(later));
            },
            [client, epoch](QList<PinEntry>& merged) {
                if (client && epoch == client->pinsEpoch)
                    emit client->pinsReceived(merged);
            });
        return;
    }

    emit pinsReceived(pins);
}

// Both listings of one snapshot, read as they arrive: only a digest of each CID is kept.
struct IpfsClient::PinSnapshotJob {
    PinSnapshot pins;
    QList<QPointer<QNetworkReply>> replies;
    QHash<QNetworkReply*, QByteArray> tails;
};

void IpfsClient::fetchPinSnapshot()
{
    cancelPinSnapshot();
    const auto job = QSharedPointer<PinSnapshotJob>::create();
    pinSnapshotJob = job;
    // Not "all": walking every indirect block is far slower, and an indirect pin is no pin of its own.
    for (const QString& type : { QStringLiteral("recursive"), QStringLiteral("direct") }) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("type"), type);
        query.addQueryItem(QStringLiteral("stream"), QStringLiteral("true"));
        QNetworkReply* reply = postRequest(QStringLiteral("/pin/ls"), query);
        job->replies.append(reply);
        connect(reply, &QNetworkReply::readyRead, this, [job, reply] {
            // An error status carries the node's message, read when the reply ends.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400)
                return;
            feedStreamLines(job->tails[reply], reply->readAll(), [&job](const QByteArray& line) {
                PinEntry entry;
                if (parsePinLsLine(line, &entry))
                    job->pins.insert(entry.cid);
            });
        });
        connect(reply, &QNetworkReply::finished, this,
            [this, job, reply] { onPinSnapshotReplyFinished(job, reply); });
    }
}

void IpfsClient::cancelPinSnapshot()
{
    const QSharedPointer<PinSnapshotJob> job = std::exchange(pinSnapshotJob, {});
    if (!job)
        return;
    for (const QPointer<QNetworkReply>& reply : std::as_const(job->replies)) {
        if (reply && reply->isRunning()) {
            reply->setProperty("cancelledByClient", true);
            reply->abort();
        }
    }
}

void IpfsClient::onPinSnapshotReplyFinished(const QSharedPointer<PinSnapshotJob>& job, QNetworkReply* reply)
{
    reply->deleteLater();
    if (job != pinSnapshotJob)
        return;
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError) {
        const QString message = tr("Could not list the node's pins: %1").arg(failureDetail(reply, rest));
        cancelPinSnapshot();
        emit pinSnapshotFailed(message);
        return;
    }
    forEachBodyLine(job->tails.take(reply) + rest, [&job](const QByteArray& line) {
        PinEntry entry;
        if (parsePinLsLine(line, &entry))
            job->pins.insert(entry.cid);
    });
    job->replies.removeAll(reply);
    if (!job->replies.isEmpty())
        return;
    pinSnapshotJob.reset();
    emit pinSnapshotTaken(job->pins);
}
