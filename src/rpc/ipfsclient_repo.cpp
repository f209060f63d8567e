#include "ipfsclient.h"

#include "malformedanswer.h"
#include "replyerrors.h"
#include "repoparsers.h"

#include <QNetworkReply>

#include <memory>

namespace {

// What the reply keeps unread, and so what is read in one turn of the event loop: the node waits for
// room while the window reads, so that an answer of any length is held a piece at a time, and a
// piece is read quickly enough to keep the window answering. Below the size from which the
// allocator maps fresh pages for every block.
constexpr qint64 kGcPieceBytes = 128 * 1024;

void readRepoGcPieces(QNetworkReply* reply, RepoGcReader& reader)
{
    while (reply->bytesAvailable() > 0) {
        const QByteArray piece = reply->read(qMin(reply->bytesAvailable(), kGcPieceBytes));
        if (piece.isEmpty())
            return;
        reader.feed(piece);
    }
}

} // namespace

void IpfsClient::fetchRepoStat()
{
    QNetworkReply* reply = postRequest(QStringLiteral("/repo/stat"), QUrlQuery());
    connect(reply, &QNetworkReply::finished, this, [this, reply]() { onRepoStatReplyFinished(reply); });
}

void IpfsClient::runRepoGc()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("stream-errors"), QStringLiteral("true"));
    QNetworkReply* reply = postRequest(QStringLiteral("/repo/gc"), query);
    reply->setReadBufferSize(kGcPieceBytes);
    // Shared by the two handlers; it goes with the reply, which takes its connections with it.
    auto reader = std::make_shared<RepoGcReader>();
    connect(reply, &QNetworkReply::readyRead, this, [reply, reader] { readRepoGcPieces(reply, *reader); });
    connect(reply, &QNetworkReply::finished, this,
        [this, reply, reader]() { onRepoGcReplyFinished(reply, *reader); });
}

void IpfsClient::onRepoStatReplyFinished(QNetworkReply* reply)
{
    const KuboReplyResult result = parseKuboReply(reply, QStringLiteral("get repo stat"));
    if (!result.ok) {
        emit errorOccurred(result.error);
        emit repoStatFailed(result.error);
        return;
    }
    emit repoStatReceived(result.json);
}

void IpfsClient::onRepoGcReplyFinished(QNetworkReply* reply, RepoGcReader& reader)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        const QString message = QStringLiteral("Failed to run repo GC: %1").arg(replyErrorString(reply));
        emit errorOccurred(message);
        emit repoGcFailed(message);
        return;
    }
    readRepoGcPieces(reply, reader);
    // Error lines in the stream are part of the report, not a failure of the collection; but a report
    // made of a garbled answer would claim that nothing, or too little, was removed.
    const RepoGcReport report = reader.finish();
    if (report.malformed) {
        const QString message
            = malformedAnswerText(QStringLiteral("repo GC"), QStringLiteral("what it removed is not known"));
        emit errorOccurred(message);
        emit repoGcFailed(message);
        return;
    }
    emit repoGcCompleted(report.collectedCids, report.errors, report.collectedCount, report.errorCount);
}
