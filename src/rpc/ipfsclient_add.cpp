#include "addmultipartbody.h"
#include "addstreamparser.h"
#include "addwalk.h"
#include "ipfsclient.h"
#include "offguithread.h"
#include "replyerrors.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <atomic>

namespace {

// Lines read and reported in one turn of the event loop: a node may send tens of thousands at once.
constexpr int kAddLinesPerTurn = 2000;

// Takes up to kAddLinesPerTurn complete lines off the front of buffer and parses them.
QList<AddStreamLine> takeAddStreamSlice(QByteArray& buffer)
{
    qsizetype end = -1;
    for (int i = 0; i < kAddLinesPerTurn; ++i) {
        const qsizetype next = buffer.indexOf('\n', end + 1);
        if (next < 0)
            break;
        end = next;
    }
    if (end < 0)
        return {};
    QByteArray slice = buffer.left(end + 1);
    buffer.remove(0, end + 1);
    return takeAddStreamLines(slice);
}

QString boolWord(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A node percent-decodes file names and reads '+' as a blank, so '%' and '+' are escaped, as
// are the quote and backslash that would end or escape the quoted name (escapeNodeSpecials);
// control characters would end the header line. Everything else, UTF-8 included, goes as it is.
QByteArray escapeHeaderValue(const QString& value, bool escapeNodeSpecials)
{
    const QByteArray utf8 = value.toUtf8();
    QByteArray escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7f;
        const bool special = c == '%' || c == '+' || c == '"' || c == '\\';
        if (control || (escapeNodeSpecials && special)) {
            escaped += '%';
            escaped += QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        } else {
            escaped += c;
        }
    }
    return escaped;
}

QByteArray contentDisposition(const QString& relativeName)
{
    return QByteArrayLiteral("Content-Disposition: form-data; name=\"file\"; filename=\"")
        + escapeHeaderValue(relativeName, true) + '"';
}

// A failure that leaves everything out names the first few of them; the rest are in addItemsLeftOut.
constexpr int kLeftOutNamedInFailure = 3;

// One upload's body as the folder walk laid it out, on a worker thread.
struct AddBodyPlan {
    AddMultipartLayout layout;
    int fileCount = 0;
    QStringList leftOut;
    bool cancelled = false;
};

// One part per folder and per file, depth-first, each folder's own part before its contents.
AddBodyPlan planAddBody(const QList<LocalPathSelection>& selections, const std::atomic_bool& cancelled)
{
    AddBodyPlan plan;
    AddFolderWalk walk(cancelled, [&plan](const QString& name, const QString& filePath, qint64 size) {
        if (filePath.isEmpty()) {
            plan.layout.appendPart(
                { contentDisposition(name), QByteArrayLiteral("Content-Type: application/x-directory") });
            return;
        }
        plan.layout.appendFilePart(
            { contentDisposition(name), "Abspath: " + escapeHeaderValue(filePath, false),
                QByteArrayLiteral("Content-Type: application/octet-stream") },
            filePath, size);
    });
    plan.cancelled = !walk.run(selections);
    plan.fileCount = walk.fileCount();
    for (const AddLeftOutItem& item : walk.leftOut())
        plan.leftOut.append(leftOutText(item));
    return plan;
}

} // namespace

void IpfsClient::addLocalPaths(const QList<LocalPathSelection>& selections, const AddOptions& options)
{
    if (selections.isEmpty()) {
        emit addFailed(tr("Nothing selected to add."));
        return;
    }

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("recursive"), QStringLiteral("true"));
    query.addQueryItem(QStringLiteral("wrap-with-directory"), boolWord(options.wrapWithDirectory));
    query.addQueryItem(QStringLiteral("pin"), boolWord(options.pin));
    query.addQueryItem(QStringLiteral("only-hash"), boolWord(options.onlyHash));
    query.addQueryItem(QStringLiteral("cid-version"), QString::number(options.cidVersion));

    // The frame logs the call, before the body is looked for.
    const QNetworkRequest request = buildRequest(QStringLiteral("/add"), query);

    // A large tree takes a while to walk: a worker walks it, and cancelAdd stops it between entries.
    auto* ticket = new AddWalkTicket(this);
    const QPointer<AddWalkTicket> walk(ticket);
    runOffGuiThread([selections, cancelled = ticket->flag()] { return planAddBody(selections, *cancelled); },
        [this, walk, request, options](AddBodyPlan& plan) {
            // A cancelled walk, or one whose client is gone (the ticket went with it), ends here.
            if (!walk || plan.cancelled)
                return;
            delete walk.data();
            sendAddBody(request, options, std::move(plan.layout), plan.fileCount, plan.leftOut);
        });
}

void IpfsClient::sendAddBody(QNetworkRequest request, const AddOptions& options, AddMultipartLayout&& layout,
    int fileCount, const QStringList& leftOut)
{
    if (layout.partCount() == 0) {
        QString message = tr("No readable files or folders found in the selected input.");
        if (!leftOut.isEmpty()) {
            QString named = leftOut.mid(0, kLeftOutNamedInFailure).join(QStringLiteral("; "));
            if (leftOut.size() > kLeftOutNamedInFailure)
                named += tr("; and %1 more").arg(leftOut.size() - kLeftOutNamedInFailure);
            message += u' ' + tr("Left out: %1.").arg(named);
            emit addItemsLeftOut(leftOut);
        }
        emit addFailed(message);
        return;
    }

    auto* body = new AddMultipartBody(std::move(layout));
    body->open(QIODevice::ReadOnly);
    request.setHeader(QNetworkRequest::ContentTypeHeader, body->contentType());
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());

    QNetworkReply* reply = send(request, body);
    addLineBuffers.insert(reply, QByteArray());
    addEntriesByReply.insert(reply, {});
    addFileCounts.insert(reply, fileCount);
    addOptionsByReply.insert(reply, options);
    addStreamErrors.insert(reply, QString());
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onAddReplyReadyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onAddReplyFinished(reply); });
    // After the upload is under way, so that a receiver that cancels stops it too.
    if (!leftOut.isEmpty())
        emit addItemsLeftOut(leftOut);
}

void IpfsClient::cancelAdd()
{
    // A walk stops at its next entry once its ticket is gone, and nothing of it is sent.
    const QList<AddWalkTicket*> walks = findChildren<AddWalkTicket*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(walks);
    const QList<QNetworkReply*> uploads = addLineBuffers.keys();
    for (QNetworkReply* reply : uploads) {
        addLineBuffers.remove(reply);
        addEntriesByReply.remove(reply);
        addFileCounts.remove(reply);
        addOptionsByReply.remove(reply);
        addStreamErrors.remove(reply);
        // Closes the connection; a reply already over (its last lines still being reported) has
        // nothing left to close.
        reply->abort();
        reply->deleteLater();
    }
}

void IpfsClient::onAddReplyReadyRead(QNetworkReply* reply)
{
    const auto buffer = addLineBuffers.find(reply);
    if (buffer == addLineBuffers.end())
        return;
    buffer->append(reply->readAll());
    const QList<AddStreamLine> lines = takeAddStreamSlice(*buffer);
    if (buffer->contains('\n') && !reply->property("addSliceScheduled").toBool()) {
        // The rest on a later turn, so that the window stays responsive meanwhile.
        reply->setProperty("addSliceScheduled", true);
        QTimer::singleShot(0, reply, [this, reply] {
            reply->setProperty("addSliceScheduled", false);
            if (reply->isFinished())
                onAddReplyFinished(reply);
            else
                onAddReplyReadyRead(reply);
        });
    }
    if (lines.isEmpty())
        return;

    // All state first, signals after: a progress receiver may spin the event loop (a modal
    // progress dialog does), which can bring this reply's next data or its end right here.
    QList<AddEntry>& entries = addEntriesByReply[reply];
    QString& streamError = addStreamErrors[reply];
    QList<QPair<QString, int>> reports;
    for (const AddStreamLine& line : lines) {
        if (line.kind == AddStreamLine::Error) {
            if (streamError.isEmpty())
                streamError = line.error;
            continue;
        }
        entries.append(line.entry);
        reports.append({ line.entry.name, int(entries.size()) });
    }
    const int fileCount = addFileCounts.value(reply);
    for (const auto& report : std::as_const(reports)) {
        if (!addLineBuffers.contains(reply))
            break; // the upload ended meanwhile; nothing may follow its outcome
        emit addProgress(report.first, report.second, fileCount);
    }
}

void IpfsClient::onAddReplyFinished(QNetworkReply* reply)
{
    if (!addLineBuffers.contains(reply)) {
        reply->deleteLater();
        return;
    }
    onAddReplyReadyRead(reply);
    // Lines still waiting are reported first, on later turns; the last of those turns ends here.
    if (addLineBuffers.value(reply).contains('\n'))
        return;

    const QByteArray lastLine = addLineBuffers.take(reply);
    QList<AddEntry> entries = addEntriesByReply.take(reply);
    const AddOptions options = addOptionsByReply.take(reply);
    QString streamError = addStreamErrors.take(reply);
    addFileCounts.remove(reply);

    // A last line without its newline still counts, errors included: a node that fails in
    // its final words has not added what was asked.
    const AddStreamLine last = parseAddStreamLine(lastLine);
    if (last.kind == AddStreamLine::Entry)
        entries.append(last.entry);
    else if (last.kind == AddStreamLine::Error && streamError.isEmpty())
        streamError = last.error;

    const bool transferFailed = reply->error() != QNetworkReply::NoError;
    // The network layer only says "Unknown error" when a file let the body down; name the file.
    const auto* body = reply->findChild<AddMultipartBody*>(QString(), Qt::FindDirectChildrenOnly);
    const QString bodyFailure = body ? body->readFailure() : QString();
    const QString transferError = bodyFailure.isEmpty() ? replyErrorString(reply) : bodyFailure;
    reply->deleteLater(); // frees the body and closes its file

    if (transferFailed) {
        emit addFailed(tr("Add failed: %1").arg(transferError));
        return;
    }
    if (!streamError.isEmpty()) {
        emit addFailed(tr("Add failed: %1").arg(streamError));
        return;
    }

    QString rootCid;
    if (options.wrapWithDirectory) {
        if (!entries.isEmpty())
            rootCid = entries.constLast().hash;
    } else if (entries.size() == 1) {
        rootCid = entries.constFirst().hash;
    }
    emit addCompleted(rootCid, entries);
}
