// Saving of a pin's files: one transfer at a time, each file written on its own worker thread as
// its bytes arrive.

#include "pincontentsdialog.h"

#include "bytecounts.h"
#include "contentfilewriter.h"
#include "contentpaths.h"
#include "contentstream.h"
#include "ipfsclient.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QQueue>
#include <QTreeWidget>

#include <algorithm>
#include <limits>

using namespace PinContents;

namespace {

// Steps of the progress bar per file, as many as its range allows.
int progressStepsPerFile(qsizetype files)
{
    const qsizetype fitting = std::numeric_limits<int>::max() / qMax<qsizetype>(files, 1);
    return int(std::clamp<qsizetype>(fitting, 1, 1000));
}

} // namespace

void PinContentsDialog::onSaveAllFiles()
{
    const QList<FileTreeNode> nodes = allFileNodes();
    if (nodes.isEmpty()) {
        QMessageBox::information(
            this, QStringLiteral("Save all files"), QStringLiteral("No files in this pin."));
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Save all files to folder"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        startSave(folder, nodes);
}

void PinContentsDialog::onSaveSelected()
{
    const QList<FileTreeNode> nodes = selectedFileNodes();
    if (nodes.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Save selected"),
            QStringLiteral("Select one or more files in the tree (directories are skipped)."));
        return;
    }
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Save selected files to folder"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        startSave(folder, nodes);
}

QList<FileTreeNode> PinContentsDialog::allFileNodes() const
{
    if (!rootItem)
        return {};
    return fileNodesBelow({ rootItem });
}

QList<FileTreeNode> PinContentsDialog::selectedFileNodes() const
{
    return fileNodesBelow(tree->selectedItems());
}

QList<FileTreeNode> PinContentsDialog::fileNodesBelow(const QList<QTreeWidgetItem*>& start) const
{
    QList<FileTreeNode> nodes;
    QQueue<QTreeWidgetItem*> queue;
    for (QTreeWidgetItem* item : start)
        queue.enqueue(item);
    while (!queue.isEmpty()) {
        QTreeWidgetItem* item = queue.dequeue();
        if (!item->data(0, IsDirectoryRole).toBool()) {
            FileTreeNode node;
            node.relativePath = item->data(0, RelativePathRole).toString();
            node.cid = item->data(0, CidRole).toString();
            node.size = item->data(0, SizeRole).toLongLong();
            node.guessExtension = item->data(0, GuessExtensionRole).toBool();
            nodes.append(node);
        }
        for (int i = 0; i < item->childCount(); ++i)
            queue.enqueue(item->child(i));
    }
    return nodes;
}

void PinContentsDialog::startSave(const QString& folder, const QList<FileTreeNode>& nodes)
{
    // Every target is built on the folder's canonical path, so links above it do not matter and
    // links below it can be recognised.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir()) {
        statusLabel->setText(
            QStringLiteral("Failed to create directory: ") + QFileInfo(folder).absoluteFilePath());
        return;
    }
    saveDirectory = folder;
    saveBase = canonical;
    saveQueue = nodes;
    saveIndex = 0;
    saveFailures = 0;
    lastSaveError.clear();
    saveAllButton->setEnabled(false);
    saveSelectedButton->setEnabled(false);
    progressBar->setRange(0, int(saveQueue.size() * progressStepsPerFile(saveQueue.size())));
    progressBar->setValue(0);
    progressBar->show();
    saveNextSelectedFile();
}

bool PinContentsDialog::saveRunning() const
{
    return saveIndex < saveQueue.size();
}

void PinContentsDialog::saveNextSelectedFile()
{
    while (saveIndex < saveQueue.size()) {
        const FileTreeNode& node = saveQueue.at(saveIndex);
        const QString relativePath = sanitizeRelativePath(node.relativePath);
        QString problem = checkSaveTarget(saveBase, relativePath);
        if (problem.isEmpty()) {
            const QString directory = QFileInfo(saveBase + QLatin1Char('/') + relativePath).absolutePath();
            if (!QDir().mkpath(directory)) {
                statusLabel->setText(
                    QStringLiteral("Failed to create directory: ") + QDir(directory).absolutePath());
                stopSave();
                return;
            }
            problem = checkSaveTarget(saveBase, relativePath);
        }
        if (problem.isEmpty() && node.cid.isEmpty())
            problem = QStringLiteral("Failed to download %1: the node gave no CID").arg(node.relativePath);
        if (problem.isEmpty()) {
            startDownload(node, relativePath);
            return;
        }
        recordSaveFailure(problem);
        ++saveIndex;
        showFileProgress();
    }

    const qsizetype total = saveQueue.size();
    stopSave();
    if (saveFailures == 0) {
        statusLabel->setText(QStringLiteral("Saved %1 file(s) to %2").arg(total).arg(saveDirectory));
    } else {
        // One multi-argument arg(): chained calls would read a "%4" in the folder's name as a placeholder.
        statusLabel->setText(QStringLiteral("Saved %1 of %2 file(s) to %3; %4 failed (last error: %5)")
                                 .arg(QString::number(total - saveFailures), QString::number(total),
                                     saveDirectory, QString::number(saveFailures), lastSaveError));
    }
}

void PinContentsDialog::recordSaveFailure(const QString& message)
{
    ++saveFailures;
    lastSaveError = message;
    statusLabel->setText(message);
}

void PinContentsDialog::stopSave()
{
    // An empty queue also makes late content answers fall through the filter.
    saveQueue.clear();
    saveIndex = 0;
    progressBar->hide();
    saveAllButton->setEnabled(true);
    saveSelectedButton->setEnabled(true);
}

void PinContentsDialog::startDownload(const FileTreeNode& node, const QString& relativePath)
{
    statusLabel->setText(QStringLiteral("Downloading %1…").arg(node.relativePath));
    writer = new ContentFileWriter(saveBase, relativePath, node.guessExtension, this);
    connect(writer, &ContentFileWriter::finished, this, &PinContentsDialog::onAsyncFileWriteFinished);
    connect(writer, &ContentFileWriter::backlogCleared, this, [this] {
        if (download)
            download->setPaused(false);
    });
    download = client->streamCat(node.cid, this);
    // Kubo announces each file's length, but a proxy in front of a node, or another node, may not:
    // then the listing's size is what the file must come to. A size held at the largest count is
    // no true length.
    if (node.size != kLargestByteCount)
        download->expectSize(node.size);
    connect(download, &ContentStream::dataReceived, this, &PinContentsDialog::onContentReceived);
    connect(download, &ContentStream::completed, this, &PinContentsDialog::onContentComplete);
    connect(download, &ContentStream::failed, this, &PinContentsDialog::onContentFailed);
}

void PinContentsDialog::stopDownload()
{
    // Both may be in the middle of signalling: they go from the event loop, but at once stop the
    // transfer and leave the dialog alone (a writer abandoned unfinished drops its file as it goes).
    if (download) {
        download->cancel();
        download->disconnect(this);
        download->deleteLater();
    }
    if (writer) {
        writer->disconnect(this);
        writer->deleteLater();
    }
    download = nullptr;
    writer = nullptr;
}

void PinContentsDialog::onContentReceived(const QByteArray& piece)
{
    if (!writer)
        return;
    writer->append(piece);
    // A disk slower than the node: the node waits rather than the bytes piling up here.
    if (writer->isBacklogged())
        download->setPaused(true);
    showFileProgress();
}

void PinContentsDialog::onContentComplete()
{
    if (!writer || !saveRunning())
        return;
    const qint64 required = download->requiredSize();
    download->deleteLater();
    statusLabel->setText(
        QStringLiteral("Saving %1…").arg(QFileInfo(saveQueue.at(saveIndex).relativePath).fileName()));
    // The worker puts the file in place once it has written everything; its result moves on.
    writer->finish(required);
}

void PinContentsDialog::onContentFailed(const QString& errorMessage)
{
    if (!saveRunning())
        return;
    stopDownload(); // drops what was written so far
    recordSaveFailure(
        QStringLiteral("Failed to download %1: %2").arg(saveQueue.at(saveIndex).relativePath, errorMessage));
    ++saveIndex;
    showFileProgress();
    saveNextSelectedFile();
}

void PinContentsDialog::onAsyncFileWriteFinished(bool ok, const QString& message)
{
    // A write that failed ends the transfer too.
    stopDownload();
    if (!saveRunning())
        return;
    if (!ok)
        recordSaveFailure(message.isEmpty() ? QStringLiteral("Failed to write file") : message);
    ++saveIndex;
    showFileProgress();
    saveNextSelectedFile();
}

void PinContentsDialog::showFileProgress()
{
    // Each file takes the same share of the bar, which a large file's bytes fill as they arrive.
    const int steps = progressStepsPerFile(saveQueue.size());
    qint64 done = qint64(saveIndex) * steps;
    if (download && saveRunning()) {
        const qint64 size
            = download->announcedSize() >= 0 ? download->announcedSize() : saveQueue.at(saveIndex).size;
        if (size > 0)
            done += qMin<qint64>(steps - 1, download->receivedBytes() * steps / size);
    }
    if (progressBar->value() != done)
        progressBar->setValue(int(done));
}
