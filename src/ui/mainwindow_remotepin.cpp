#include "mainwindow.h"

#include "ipfsclient.h"

#include <QTimer>

#include <algorithm>

namespace {

// Polls of one flow; with the 2500 ms period the last comes about five minutes after the start.
constexpr int kRemotePinMaxPolls = 120;

// The CIDs an add pins: the node pins the wrapping folder, or else each entry at the top level of
// the add (a name without a folder in it), and nothing inside a folder.
QSet<QString> cidsPinnedByAdd(const QString& rootCid, const QList<AddEntry>& entries, bool wrapped)
{
    QSet<QString> cids;
    if (wrapped) {
        if (!rootCid.isEmpty())
            cids.insert(rootCid);
        return cids;
    }
    for (const AddEntry& entry : entries) {
        const QString hash = entry.hash.trimmed();
        if (!hash.isEmpty() && !entry.name.contains(u'/'))
            cids.insert(hash);
    }
    return cids;
}

} // namespace

void MainWindow::setRemotePinPollInterval(int ms)
{
    remotePinPollTimer->setInterval(ms);
}

bool MainWindow::startRemotePinFlow(const QString& rootCid, const QList<AddEntry>& entries)
{
    // The add dialog refuses the combination; a CID whose blocks were never stored cannot be pinned.
    if (pendingAddOptions.onlyHash) {
        showNotification(
            QStringLiteral("Remote pin skipped: the content was hashed only, not stored."), true);
        return false;
    }
    const QString service = pendingAddOptions.remoteServiceNickname.trimmed();
    if (service.isEmpty()) {
        showNotification(QStringLiteral("Remote pin skipped: no remote service was provided."), true);
        return false;
    }

    QSet<QString> cids;
    if (!rootCid.isEmpty()) {
        cids.insert(rootCid);
    } else {
        for (const AddEntry& entry : entries) {
            const QString hash = entry.hash.trimmed();
            if (!hash.isEmpty())
                cids.insert(hash);
        }
    }
    if (cids.isEmpty()) {
        showNotification(QStringLiteral("Remote pin skipped: no CID returned from add."), true);
        return false;
    }

    // A flow still polling for an earlier add is replaced.
    remotePinPollCount = 0;
    remotePinActive = true;
    remotePinService = service;
    remotePinName = pendingAddOptions.remoteLabel.trimmed();
    remotePinUnpinLocal = pendingAddOptions.unpinLocalAfterRemote;
    remotePinPending = cids;
    remotePinPinned.clear();
    remotePinFailed.clear();
    remotePinAwaiting.clear();
    remotePinLastAnswer.clear();
    // Only pins this add made are removed locally: a CID pinned before it, at the top level of the
    // add or inside a folder, keeps its pin. Without the list of the pins held before, none goes.
    remotePinLocalUnpins.clear();
    remotePinKeptLocally.clear();
    if (remotePinUnpinLocal && pinsBeforeAdd) {
        for (const QString& cid : cidsPinnedByAdd(rootCid, entries, pendingAddOptions.wrapWithDirectory)) {
            if (!pinsBeforeAdd->contains(cid))
                remotePinLocalUnpins.insert(cid);
        }
        for (const QString& cid : std::as_const(cids)) {
            if (pinsBeforeAdd->contains(cid))
                remotePinKeptLocally.insert(cid);
        }
    }
    for (const QString& cid : std::as_const(cids))
        client->remotePinAdd(cid, remotePinService, remotePinName, true);
    if (!remotePinActive)
        return true; // every request was refused inside the call and the flow is over
    remotePinPollTimer->start();
    onRemotePinPollTick();
    return true;
}

bool MainWindow::belongsToRemotePinFlow(const QString& cid, const QString& service) const
{
    // Answers to a flow that a newer add replaced arrive late; they must neither count in the
    // running flow nor cover its summary.
    return remotePinActive && service == remotePinService && remotePinPending.contains(cid);
}

bool MainWindow::settleRemotePinAnswer(const QString& cid, const QString& service)
{
    // True when this answer was the last one the running poll waited for.
    if (!remotePinActive || service != remotePinService || !remotePinAwaiting.remove(cid))
        return false;
    return remotePinAwaiting.isEmpty();
}

void MainWindow::failRemotePin(const QString& cid, const QString& reason)
{
    remotePinPending.remove(cid);
    remotePinFailed.insert(cid, reason);
    setStatusMessage(reason);
}

void MainWindow::setRemotePinStatusLine()
{
    setStatusMessage(
        QStringLiteral("Remote pin status (%1): %2 pinned, %3 pending, %4 failed.")
            .arg(remotePinService, QString::number(remotePinPinned.size()),
                QString::number(remotePinPending.size()), QString::number(remotePinFailed.size())));
}

void MainWindow::onRemotePinQueued(const QString& cid, const QString& service)
{
    if (!belongsToRemotePinFlow(cid, service))
        return;
    setStatusMessage(QStringLiteral("Remote pin queued for %1 via service '%2'.").arg(cid, service));
}

void MainWindow::onRemotePinQueueFailed(const QString& cid, const QString& service, const QString& message)
{
    if (!belongsToRemotePinFlow(cid, service))
        return;
    failRemotePin(cid, message);
    showNotification(QStringLiteral("Remote pin queue failed (%1): %2").arg(service, message), true);
    updateAddResult();
    if (remotePinPending.isEmpty())
        finalizeRemotePinFlow();
}

void MainWindow::onRemotePinStatusReceived(const QString& cid, const QString& service, const QString& status)
{
    const bool pollOver = settleRemotePinAnswer(cid, service);
    const QString normalized = status.trimmed().toLower();
    bool changed = false;
    if (belongsToRemotePinFlow(cid, service)) {
        remotePinLastAnswer.insert(cid, normalized);
        if (normalized == QLatin1String("pinned")) {
            remotePinPending.remove(cid);
            remotePinPinned.insert(cid);
            changed = true;
        } else if (normalized == QLatin1String("failed")) {
            // The node passes on no reason the service may have had.
            failRemotePin(
                cid, QStringLiteral("Remote pin failed for %1: the service reports it as failed.").arg(cid));
            changed = true;
        }
    }
    // One line per change and per poll, not per answer: a poll may ask for hundreds of CIDs.
    if (changed || pollOver)
        setRemotePinStatusLine();
    if (changed)
        updateAddResult();
    if (remotePinActive && remotePinPending.isEmpty())
        finalizeRemotePinFlow();
    else if (pollOver)
        endRemotePinPoll();
}

void MainWindow::onRemotePinStatusFailed(const QString& cid, const QString& service, const QString& message)
{
    const bool pollOver = settleRemotePinAnswer(cid, service);
    if (belongsToRemotePinFlow(cid, service)) {
        // The CID stays pending and is asked again at the next poll.
        const QString lead = QStringLiteral("Remote pin status failed for %1: ").arg(cid);
        remotePinLastAnswer.insert(cid, message.startsWith(lead) ? message.mid(lead.size()) : message);
        showNotification(QStringLiteral("Remote status check failed (%1): %2").arg(service, message), true);
    }
    if (pollOver)
        endRemotePinPoll();
}

void MainWindow::onRemotePinPollTick()
{
    if (!remotePinActive)
        return;
    if (remotePinPending.isEmpty()) {
        finalizeRemotePinFlow();
        return;
    }
    // A service slower than the period is not asked again before it has answered the last poll.
    if (!remotePinAwaiting.isEmpty())
        return;

    ++remotePinPollCount;
    remotePinAwaiting = remotePinPending;
    QStringList cids(remotePinPending.cbegin(), remotePinPending.cend());
    cids.sort();
    client->fetchRemotePinStatus(cids, remotePinService);
}

void MainWindow::endRemotePinPoll()
{
    // The last poll has been answered in full: what is still pending has had its chances.
    if (!remotePinActive || remotePinPollCount < kRemotePinMaxPolls)
        return;
    QStringList stuck(remotePinPending.cbegin(), remotePinPending.cend());
    stuck.sort();
    for (const QString& cid : std::as_const(stuck)) {
        failRemotePin(cid,
            QStringLiteral("Remote pin failed for %1: no final status after %2 polls (last answer: %3).")
                .arg(cid, QString::number(kRemotePinMaxPolls),
                    remotePinLastAnswer.value(cid, QStringLiteral("none"))));
    }
    finalizeRemotePinFlow();
}

// The flow's pins are the previous node's: the new node is neither asked about them nor made to
// unpin its own pins of the same CIDs.
void MainWindow::endRemotePinFlowForOtherNode()
{
    if (!remotePinActive)
        return;
    QStringList unconfirmed(remotePinPending.cbegin(), remotePinPending.cend());
    unconfirmed.sort();
    for (const QString& cid : std::as_const(unconfirmed)) {
        failRemotePin(cid,
            QStringLiteral("Remote pin failed for %1: the node's address changed before the service "
                           "reported it pinned.")
                .arg(cid));
    }
    const qsizetype due = remotePinUnpinLocal ? localUnpinsDue().size() : 0;
    if (due > 0) {
        setStatusMessage(QStringLiteral("Local pins kept for %1 remotely pinned CID(s): the node's "
                                        "address changed before they were removed.")
                             .arg(due));
    }
    remotePinUnpinLocal = false;
    finalizeRemotePinFlow();
}

void MainWindow::finalizeRemotePinFlow()
{
    if (!remotePinActive)
        return;
    updateAddResult();
    remotePinActive = false;
    remotePinPollTimer->stop();

    QString kept;
    if (remotePinUnpinLocal) {
        // The CIDs as the add printed them are the pins it made: no other form of them is looked for.
        const QStringList unpins = localUnpinsDue();
        if (!unpins.isEmpty())
            client->unpin(unpins, false);
        const auto keptCount = std::count_if(remotePinPinned.cbegin(), remotePinPinned.cend(),
            [this](const QString& cid) { return remotePinKeptLocally.contains(cid); });
        if (keptCount > 0)
            kept = QStringLiteral(", %1 kept pinned locally").arg(keptCount);
    }

    const qsizetype pinned = remotePinPinned.size();
    const qsizetype failed = remotePinFailed.size();
    showNotification(QStringLiteral("Remote pin flow finished: %1 pinned, %2 failed%3.")
                         .arg(QString::number(pinned), QString::number(failed), kept),
        failed > 0);
    setStatusMessage(QStringLiteral("Remote pin complete on '%1': %2 pinned, %3 failed%4.")
                         .arg(remotePinService, QString::number(pinned), QString::number(failed), kept));

    // The open result box keeps the outcome it shows now.
    addResultFollowsRemotePins = false;
    remotePinService.clear();
    remotePinName.clear();
    remotePinUnpinLocal = false;
    remotePinPollCount = 0;
    remotePinPending.clear();
    remotePinPinned.clear();
    remotePinFailed.clear();
    remotePinAwaiting.clear();
    remotePinLastAnswer.clear();
    remotePinLocalUnpins.clear();
    remotePinKeptLocally.clear();
}

// The remotely pinned CIDs whose local pins the add made, in a stable order.
QStringList MainWindow::localUnpinsDue() const
{
    QStringList cids;
    for (const QString& cid : remotePinPinned) {
        if (remotePinLocalUnpins.contains(cid))
            cids.append(cid);
    }
    cids.sort();
    return cids;
}
