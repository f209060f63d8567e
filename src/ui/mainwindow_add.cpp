#include "mainwindow.h"
#include "wholefilewrite.h"

#include "addtoipfsdialog.h"
#include "displaytext.h"
#include "ipfsclient.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Failures the result box names one by one; the status log has every one.
constexpr int kResultFailuresShown = 10;

// The root first, then every reported hash once, in the order the node reported them.
QStringList addedCidList(const QString& rootCid, const QList<AddEntry>& entries)
{
    QStringList cids;
    QSet<QString> listed;
    cids.reserve(entries.size() + 1);
    listed.reserve(entries.size() + 1);
    if (!rootCid.isEmpty()) {
        cids.append(rootCid);
        listed.insert(rootCid);
    }
    for (const AddEntry& entry : entries) {
        const QString hash = entry.hash.trimmed();
        if (hash.isEmpty() || listed.contains(hash))
            continue;
        listed.insert(hash);
        cids.append(hash);
    }
    return cids;
}

// Writes one CID per line; returns the error text, empty on success.
QString writeCidList(const QString& path, const QStringList& cids)
{
    QByteArray content;
    for (const QString& cid : cids)
        content += cid.toUtf8() + '\n';
    return writeWholeFile(path, content, QIODevice::Text);
}

// "Added to IPFS", or what an only-hash add did instead, and how much it left out.
QString addOutcome(bool hashedOnly, qsizetype leftOut)
{
    QString outcome = hashedOnly ? QStringLiteral("Hashed only (nothing stored or pinned)")
                                 : QStringLiteral("Added to IPFS");
    if (leftOut > 0)
        outcome += (hashedOnly ? QStringLiteral(", with %1 item(s) left out")
                               : QStringLiteral(" with %1 item(s) left out"))
                       .arg(leftOut);
    return outcome;
}

// The same for an add without a single root, counting what the node reported.
QString addOutcomeOfObjects(bool hashedOnly, qsizetype objects, qsizetype leftOut)
{
    QString outcome = hashedOnly
        ? QStringLiteral("Hashed %1 object(s) only (nothing stored or pinned)").arg(objects)
        : QStringLiteral("Added %1 object(s) to IPFS").arg(objects);
    if (leftOut > 0)
        outcome += QStringLiteral(", with %1 item(s) left out").arg(leftOut);
    return outcome;
}

// Whether the add is followed by pinning its CIDs on a remote service.
bool pinsRemotely(const AddOptions& options)
{
    const QString destination = options.pinDestination.trimmed().toLower();
    return destination == QLatin1String("both") || destination == QLatin1String("remote");
}

// Whether the add's remote-pin follow-up is to remove local pins the add makes.
bool unpinsLocallyAfterRemotePin(const AddOptions& options)
{
    return pinsRemotely(options) && options.unpinLocalAfterRemote && options.pin && !options.onlyHash
        && !options.remoteServiceNickname.trimmed().isEmpty();
}

} // namespace

void MainWindow::onAddToIpfsClicked()
{
    if (addInProgress) {
        setStatusMessage(QStringLiteral("Add is already in progress\u2026"));
        return;
    }

    QList<LocalPathSelection> selections;
    {
        AddToIpfsDialog dialog(client, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        selections = dialog.selections();
        pendingAddOptions = dialog.options();
    }
    if (selections.isEmpty()) {
        showNotification(QStringLiteral("No valid files/folders were selected."), true);
        return;
    }

    addInProgress = true;
    addLeftOut.clear();
    pinsBeforeAdd.reset();
    addBtn->setEnabled(false);
    addToIpfsAction->setEnabled(false);
    if (!addProgressDialog) {
        addProgressDialog = new QProgressDialog(this);
        addProgressDialog->setWindowTitle(QStringLiteral("Add to IPFS"));
        addProgressDialog->setCancelButtonText(QStringLiteral("Cancel"));
        addProgressDialog->setAutoClose(false);
        addProgressDialog->setAutoReset(false);
        addProgressDialog->setMinimumDuration(0);
        addProgressDialog->setWindowModality(Qt::WindowModal);
        // While the files are walked and while they go out.
        connect(addProgressDialog, &QProgressDialog::canceled, this, &MainWindow::onAddCancelClicked);
    }
    addProgressDialog->setLabelText(QStringLiteral("Preparing upload\u2026"));
    addProgressDialog->setRange(0, 0);
    addProgressDialog->setValue(0);
    addProgressDialog->show();

    setStatusMessage(QStringLiteral("Uploading %1 item(s) to IPFS\u2026").arg(selections.size()));
    if (unpinsLocallyAfterRemotePin(pendingAddOptions)) {
        // The node pins each top-level entry right after reporting it, and pins again one it already
        // held, so the pins this add makes are told apart only by the pins held before it: the
        // upload waits for their list.
        addAwaitsPinSnapshot = true;
        addSelectionsAwaitingSnapshot = selections;
        client->fetchPinSnapshot();
        return;
    }
    // Nothing may follow this call: an add refused at once fails inside it, and onAddFailed has
    // then already put the controls back.
    client->addLocalPaths(selections, pendingAddOptions);
}

void MainWindow::onPinSnapshotTaken(const PinSnapshot& pins)
{
    if (!addAwaitsPinSnapshot)
        return;
    addAwaitsPinSnapshot = false;
    pinsBeforeAdd = pins;
    client->addLocalPaths(std::exchange(addSelectionsAwaitingSnapshot, {}), pendingAddOptions);
}

void MainWindow::onPinSnapshotFailed(const QString& message)
{
    if (!addAwaitsPinSnapshot)
        return;
    addAwaitsPinSnapshot = false;
    addSelectionsAwaitingSnapshot.clear();
    onAddFailed(QStringLiteral("Add not started. %1").arg(message));
}

void MainWindow::onAddCancelClicked()
{
    if (!addInProgress)
        return;
    // Nothing of this add reaches the window any more.
    if (addAwaitsPinSnapshot) {
        addAwaitsPinSnapshot = false;
        addSelectionsAwaitingSnapshot.clear();
        client->cancelPinSnapshot();
    }
    pinsBeforeAdd.reset();
    client->cancelAdd();
    endAddInProgress();
    setStatusMessage(QStringLiteral("Add cancelled."));
}

void MainWindow::onAddItemsLeftOut(const QStringList& items)
{
    addLeftOut += items;
    for (const QString& item : items)
        setStatusMessage(QStringLiteral("Left out of the add: ") + item);
}

void MainWindow::onAddProgress(const QString& currentName, int processedEntries, int totalFiles)
{
    QString name = currentName.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("(wrapped root)");

    // The node counts folders and the wrapping folder too, so entries may outnumber files: the count
    // shown against the files stops at their number.
    const int shown = qMin(processedEntries, totalFiles);
    if (totalFiles < 1)
        setStatusMessage(QStringLiteral("Adding to IPFS: %1").arg(name));
    else
        setStatusMessage(QStringLiteral("Adding to IPFS: %1/%2 \u2014 %3")
                             .arg(QString::number(shown), QString::number(totalFiles), name));
    if (!addProgressDialog)
        return;
    addProgressReport.name = name;
    addProgressReport.shown = shown;
    addProgressReport.totalFiles = totalFiles;
    // A node may report tens of thousands of entries in one read; the dialog shows the newest of
    // them once per turn of the event loop instead of once per entry.
    if (addProgressReport.scheduled)
        return;
    addProgressReport.scheduled = true;
    QTimer::singleShot(0, this, [this] { showAddProgress(true); });
}

void MainWindow::showAddProgress(bool withValue)
{
    if (!addProgressReport.scheduled || !addProgressDialog)
        return;
    addProgressReport.scheduled = false;
    const AddProgressReport report = addProgressReport;
    if (report.totalFiles < 1) {
        addProgressDialog->setRange(0, 0);
        addProgressDialog->setLabelText(QStringLiteral("Uploading\n%1").arg(report.name));
        return;
    }
    if (addProgressDialog->maximum() != report.totalFiles)
        addProgressDialog->setRange(0, report.totalFiles);
    addProgressDialog->setLabelText(
        QStringLiteral("Uploading %1 of %2\n%3")
            .arg(QString::number(report.shown), QString::number(report.totalFiles), report.name));
    // Last: a window-modal progress dialog handles events inside setValue, and the upload may
    // end right there.
    if (withValue)
        addProgressDialog->setValue(report.shown);
}

void MainWindow::endAddInProgress()
{
    addInProgress = false;
    // The last report still names what was uploaded last; its value is the caller's to set.
    showAddProgress(false);
    addBtn->setEnabled(true);
    addToIpfsAction->setEnabled(true);
    if (!addProgressDialog)
        return;
    // reset() also stops the dialog's own delayed show, so that a hidden dialog stays hidden.
    addProgressDialog->reset();
    addProgressDialog->hide();
}

void MainWindow::onAddCompleted(const QString& rootCid, const QList<AddEntry>& entries)
{
    // A Cancel pressed while the dialog shows its last value comes too late.
    addInProgress = false;
    showAddProgress(false);
    if (addProgressDialog && addProgressDialog->maximum() > 0)
        addProgressDialog->setValue(addProgressDialog->maximum());
    endAddInProgress();

    const bool hashedOnly = pendingAddOptions.onlyHash;
    const qsizetype leftOut = addLeftOut.size();
    if (hashedOnly)
        addResultHeadline = addOutcome(true, leftOut) + u'.';
    else if (leftOut > 0)
        addResultHeadline = QStringLiteral("Add completed with %1 item(s) left out.").arg(leftOut);
    else
        addResultHeadline = QStringLiteral("Add operation completed successfully.");
    addResultDetail = rootCid.isEmpty() ? QStringLiteral("Returned objects: %1").arg(entries.size())
                                        : QStringLiteral("Root CID:\n%1").arg(rootCid);
    if (leftOut > 0) {
        addResultDetail += QStringLiteral("\n\nLeft out:");
        for (qsizetype i = 0; i < leftOut && i < kResultFailuresShown; ++i)
            addResultDetail += u'\n' + addLeftOut.at(i);
        if (leftOut > kResultFailuresShown)
            addResultDetail += QStringLiteral("\n\u2026and %1 more, each named in the status log.")
                                   .arg(leftOut - kResultFailuresShown);
    }

    if (contentMode == QLatin1String("pinned"))
        triggerRefresh(false);

    if (rootCid.isEmpty()) {
        const QString outcome = addOutcomeOfObjects(hashedOnly, entries.size(), leftOut);
        showNotification(outcome + u'.', leftOut > 0);
        setStatusMessage(outcome);
    } else if (!hashedOnly && leftOut == 0) {
        showNotification(QStringLiteral("Added to IPFS successfully. Root CID: %1").arg(rootCid), false);
        setStatusMessage(QStringLiteral("Added to IPFS: %1").arg(rootCid));
    } else {
        const QString outcome = addOutcome(hashedOnly, leftOut);
        showNotification(QStringLiteral("%1. Root CID: %2").arg(outcome, rootCid), leftOut > 0);
        setStatusMessage(QStringLiteral("%1: %2").arg(outcome, rootCid));
    }

    addResultFollowsRemotePins = false;
    if (pinsRemotely(pendingAddOptions))
        addResultFollowsRemotePins = startRemotePinFlow(rootCid, entries) && remotePinActive;
    pinsBeforeAdd.reset();

    showAddResult(rootCid, entries);
}

QString MainWindow::addResultText() const
{
    QString headline = addResultHeadline;
    QString remote;
    if (addResultFollowsRemotePins) {
        // The local half alone is no success when the remote half failed.
        const qsizetype total = remotePinPinned.size() + remotePinPending.size() + remotePinFailed.size();
        if (!remotePinFailed.isEmpty())
            headline = QStringLiteral("Added to IPFS, but remote pinning failed for %1 of %2 CID(s).")
                           .arg(QString::number(remotePinFailed.size()), QString::number(total));
        else if (!remotePinPending.isEmpty())
            headline = QStringLiteral("Added to IPFS. Remote pinning is in progress.");
        if (headline != addResultHeadline && !addLeftOut.isEmpty())
            headline += QStringLiteral(" %1 item(s) were left out.").arg(addLeftOut.size());
        remote = QStringLiteral("\n\nRemote pinning on '%1': %2 pinned, %3 pending, %4 failed.")
                     .arg(remotePinService, QString::number(remotePinPinned.size()),
                         QString::number(remotePinPending.size()), QString::number(remotePinFailed.size()));
        QStringList failed = remotePinFailed.keys();
        failed.sort();
        for (qsizetype i = 0; i < failed.size() && i < kResultFailuresShown; ++i)
            remote += u'\n' + remotePinFailed.value(failed.at(i));
        if (failed.size() > kResultFailuresShown)
            remote += QStringLiteral("\n\u2026and %1 more, each named in the status log.")
                          .arg(failed.size() - kResultFailuresShown);
    }
    return headline + QStringLiteral("\n\n") + addResultDetail + remote;
}

void MainWindow::updateAddResult()
{
    if (!addResultBox || !addResultFollowsRemotePins)
        return;
    addResultBox->setText(addResultText());
    addResultBox->setIcon(addResultWarns() ? QMessageBox::Warning : QMessageBox::Information);
}

bool MainWindow::addResultWarns() const
{
    return !addLeftOut.isEmpty() || (addResultFollowsRemotePins && !remotePinFailed.isEmpty());
}

void MainWindow::showAddResult(const QString& rootCid, const QList<AddEntry>& entries)
{
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("Add to IPFS"), QString(), QMessageBox::NoButton, this);
    // Names and reasons from the node are text, never markup.
    box.setTextFormat(Qt::PlainText);
    addResultBox = &box;
    updateAddResult();
    if (!addResultFollowsRemotePins) {
        box.setText(addResultText());
        box.setIcon(addResultWarns() ? QMessageBox::Warning : QMessageBox::Information);
    }
    QPushButton* copyButton = nullptr;
    QPushButton* exportButton = nullptr;
    // The list itself is made only when asked for: it costs time with a hundred thousand entries.
    const bool anyCid = !rootCid.isEmpty()
        || std::any_of(entries.cbegin(), entries.cend(),
            [](const AddEntry& entry) { return !entry.hash.trimmed().isEmpty(); });
    if (anyCid) {
        copyButton = box.addButton(QStringLiteral("Copy CIDs"), QMessageBox::ActionRole);
        exportButton = box.addButton(QStringLiteral("Export CIDs"), QMessageBox::ActionRole);
    }
    box.addButton(QMessageBox::Ok);
    box.exec();
    addResultBox = nullptr;

    QAbstractButton* clicked = box.clickedButton();
    if (!clicked || (clicked != copyButton && clicked != exportButton))
        return;
    const QStringList cids = addedCidList(rootCid, entries);
    if (clicked == copyButton) {
        QGuiApplication::clipboard()->setText(cids.join(u'\n'));
        setStatusMessage(QStringLiteral("Copied %1 CID(s) to clipboard").arg(cids.size()));
    } else {
        exportCids(cids);
    }
}

void MainWindow::exportCids(const QStringList& cids)
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export CIDs"),
        QStringLiteral("cids.txt"), QStringLiteral("Text files (*.txt);;CSV files (*.csv);;All files (*)"));
    if (path.isEmpty())
        return;
    const QString error = writeCidList(path, cids);
    if (!error.isEmpty()) {
        showNotification(QStringLiteral("Failed to write file: %1").arg(error), true);
        return;
    }
    setStatusMessage(QStringLiteral("Exported %1 CID(s) to %2").arg(QString::number(cids.size()), path));
}

void MainWindow::onAddFailed(const QString& message)
{
    endAddInProgress();
    pinsBeforeAdd.reset();
    showNotification(message, true);
    setStatusMessage(QStringLiteral("Error: ") + message);
    showPlainMessage(this, QMessageBox::Critical, QStringLiteral("Add to IPFS failed"), message);
}
