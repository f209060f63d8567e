/*
 * Turns the table's selection into pins and carries out the row actions: copy, open via the public
 * or local gateway, unpin, IPNS publish, and the indirect pins and contents dialogs, reached from
 * the context menu and double click. The selection is read range by range over the proxy, and each
 * row is mapped to the model's PinEntry. firstSelectedRow and otherRowSelected stop at the first
 * match. Unpinning sends PinEntry lists to the client; onUnpinned reports the UnpinReport and
 * reloads the list the table shows. Pin-changing actions are limited to the pinned mode. Status
 * messages are reset after a delay by a predicate matching their own text.
 */
#include "mainwindow.h"

#include "gateway.h"
#include "indirectpinsdialog.h"
#include "ipfsclient.h"
#include "pincontentsdialog.h"
#include "pinmodel.h"

#include <QAction>
#include <QBitArray>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTableView>

namespace {

// Compared with contentMode and with the type column's shown text.
const QString kPinnedMode = QStringLiteral("pinned");
const QString kRecursiveType = QStringLiteral("recursive");

// The selected rows in the order selectedRows() gives them, without its per-row set: a
// select-all of a million rows is one range and costs one pass.
template <typename Visit>
void forEachSelectedPin(const QTableView* tableView, const PinFilterProxyModel* proxy, const PinModel* model, Visit visit)
{
    // Without a view or a selection model, nothing is visited.
    if (!tableView || !tableView->selectionModel())
        return;
    const QItemSelectionModel* selection = tableView->selectionModel();
    const QItemSelection ranges = selection->selection();
    const int rowCount = proxy->rowCount();
    const int lastColumn = proxy->columnCount() - 1;
    // One bit per proxy row, so a row covered by several ranges is visited once.
    QBitArray seen(rowCount);
    for (const QItemSelectionRange& range : ranges) {
        // A range over every column selects its rows whole; any other needs the row test.
        const bool wholeRows = range.left() == 0 && range.right() == lastColumn;
        // Rows beyond the proxy's current row count are skipped.
        for (int row = range.top(); row <= range.bottom() && row < rowCount; ++row) {
            if (seen.testBit(row))
                continue;
            // The bit is set before the row test. isRowSelected looks at the whole selection, so
            // its answer is the same from any range, and one test per row is enough.
            seen.setBit(row);
            if (!wholeRows && !selection->isRowSelected(row, range.parent()))
                continue;
            // A missing entry or an empty CID is skipped.
            const PinEntry* pin = model->pinAt(proxy->mapToSource(proxy->index(row, 0)).row());
            if (pin && !pin->cid.isEmpty())
                visit(*pin);
        }
    }
}

// What a finished unpin did, in a sentence or a few.
QString unpinSummary(const UnpinReport& report)
{
    QStringList parts;
    const qsizetype removed = report.removed.size();
    const bool complete = report.notPinned.isEmpty() && report.failed.isEmpty();
    // The headline is picked in this order. With nothing removed, failures name the failure;
    // otherwise the not-pinned count is shown. With nothing left over, it is a plain count;
    // anything else gives "of". With 5 removed, 3 failed, 10 asked and 2 indirect left out, it
    // reads "Unpinned 5 of 8 CID(s)." Then come "3 failed: …", the indirect note and "Refreshing
    // list…".
    if (removed == 0 && !report.failed.isEmpty())
        parts << QStringLiteral("Unpin failed: %1.").arg(report.failure);
    else if (removed == 0 && !report.notPinned.isEmpty())
        parts << QStringLiteral("Unpin failed: the node holds no pin for %1 CID(s).").arg(report.notPinned.size());
    else if (complete)
        parts << QStringLiteral("Unpinned %1 CID(s).").arg(removed);
    else
        parts << QStringLiteral("Unpinned %1 of %2 CID(s).").arg(removed).arg(report.asked() - report.indirectLeftOut);
    if (removed > 0 && !report.notPinned.isEmpty())
        parts << QStringLiteral("%1 not pinned on the node.").arg(report.notPinned.size());
    if (removed > 0 && !report.failed.isEmpty())
        parts << QStringLiteral("%1 failed: %2.").arg(report.failed.size()).arg(report.failure);
    if (report.indirectLeftOut > 0) {
        parts << QStringLiteral("%1 indirect pin(s) left out: they go only with the pin that holds them.")
                     .arg(report.indirectLeftOut);
    }
    // Only when something went, which is when onUnpinned reloads the list.
    if (removed > 0)
        parts << QStringLiteral("Refreshing list\u2026");
    return parts.join(QLatin1Char(' '));
}

} // namespace

QStringList MainWindow::selectedCids() const
{
    QStringList cids;
    forEachSelectedPin(tableView, proxy, model, [&cids](const PinEntry& pin) { cids.append(pin.cid); });
    return cids;
}

QList<PinEntry> MainWindow::selectedPins() const
{
    QList<PinEntry> pins;
    // Entries are copied, so callers can hold them while the table reloads or re-sorts.
    forEachSelectedPin(tableView, proxy, model, [&pins](const PinEntry& pin) { pins.append(pin); });
    return pins;
}

QString MainWindow::firstSelectedCid() const
{
    const int row = firstSelectedRow();
    if (row < 0)
        return {};
    // The CID is read from the CID column's Qt::UserRole.
    return proxy->data(proxy->index(row, PinModel::CidColumn), Qt::UserRole).toString();
}

// The row selectedRows() would list first, found without building the list: a select-all of a
// million rows is one range.
int MainWindow::firstSelectedRow() const
{
    if (!tableView || !tableView->selectionModel())
        return -1;
    const QItemSelectionModel* selection = tableView->selectionModel();
    const QItemSelection ranges = selection->selection();
    for (const QItemSelectionRange& range : ranges) {
        // Ranges covering only some columns are in the selection too; isRowSelected passes only
        // rows whose every column is selected.
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (selection->isRowSelected(row, range.parent()))
                return row;
        }
    }
    return -1;
}

// True when a whole row other than `row` is selected; stops at the first one found.
bool MainWindow::otherRowSelected(int row) const
{
    const QItemSelectionModel* selection = tableView->selectionModel();
    const QItemSelection ranges = selection->selection();
    for (const QItemSelectionRange& range : ranges) {
        for (int other = range.top(); other <= range.bottom(); ++other) {
            if (other != row && selection->isRowSelected(other, range.parent()))
                return true;
        }
    }
    return false;
}

void MainWindow::onCopySelectedCID()
{
    copyCids(selectedCids());
}

void MainWindow::copyCids(const QStringList& cids)
{
    if (cids.isEmpty())
        return;
    // One CID per line.
    QGuiApplication::clipboard()->setText(cids.join(QLatin1Char('\n')));
    setStatusMessage(QStringLiteral("%1 CID(s) copied to clipboard").arg(cids.size()));
    // The predicate matches only this message, so a newer status within the 3 s is left standing.
    scheduleStatusReset(
        3000, [](const QString& status) { return status.contains(QLatin1String("copied to clipboard")); });
}

void MainWindow::onOpenInGateway()
{
    openInGateway(firstSelectedCid());
}

void MainWindow::openInGateway(const QString& cid)
{
    if (cid.isEmpty())
        return;
    // The public gateway; openFromLocal below builds the URL from the client's endpoint host
    // instead.
    QDesktopServices::openUrl(publicIpfsUrl(cid));
    setStatusMessage(QStringLiteral("Opening %1 in browser\u2026").arg(cid));
    scheduleStatusReset(
        3000, [](const QString& status) { return status.startsWith(QLatin1String("Opening ")); });
}

void MainWindow::onOpenFromLocal()
{
    openFromLocal(firstSelectedCid());
}

void MainWindow::openFromLocal(const QString& cid)
{
    if (cid.isEmpty())
        return;
    QDesktopServices::openUrl(localGatewayUrl(client->endpointHost(), cid));
    setStatusMessage(QStringLiteral("Opening %1 from local gateway\u2026").arg(cid));
    scheduleStatusReset(
        3000, [](const QString& status) { return status.startsWith(QLatin1String("Opening ")); });
}

void MainWindow::onUnpinSelected()
{
    if (contentMode == kPinnedMode)
        unpin(selectedPins());
}

// The listing prints CIDv0 pins in their CIDv1 form: the client looks for both forms.
void MainWindow::unpin(const QList<PinEntry>& pins)
{
    // Checked here as well, because context menu actions call unpin directly.
    if (contentMode != kPinnedMode)
        return;
    if (!pins.isEmpty())
        client->unpinPins(pins, true);
}

void MainWindow::onUnpinAll()
{
    if (contentMode != kPinnedMode)
        return;
    // The rows the table lists: what a search hides stays pinned.
    QList<PinEntry> pins;
    // Only the rows the proxy shows are unpinned.
    const int shown = proxy->rowCount();
    const bool allShown = shown == model->rowCount();
    pins.reserve(shown);
    for (int row = 0; row < shown; ++row) {
        // With every row shown, the set is the whole model, so model rows are read directly
        // without mapping; unpinning does not depend on order.
        const PinEntry* pin
            = model->pinAt(allShown ? row : proxy->mapToSource(proxy->index(row, PinModel::CidColumn)).row());
        if (pin && !pin->cid.isEmpty())
            pins.append(*pin);
    }
    if (!pins.isEmpty())
        client->unpinPins(pins, true);
}

void MainWindow::onUnpinned(const UnpinReport& report)
{
    const qsizetype removed = report.removed.size();
    const bool complete = report.notPinned.isEmpty() && report.failed.isEmpty();
    // Marked as an error when any pin failed or was not pinned on the node.
    showNotification(unpinSummary(report), !complete);
    // Nothing removed: the error stays for 8 s and no reload is asked for.
    if (removed == 0) {
        setStatusMessage(QStringLiteral("Error: ") + unpinSummary(report));
        scheduleStatusReset(
            8000, [](const QString& status) { return status.startsWith(QLatin1String("Error: ")); });
        return;
    }
    // Uses the same denominator as unpinSummary.
    setStatusMessage(complete ? QStringLiteral("Unpinned %1 CID(s)").arg(removed)
                              : QStringLiteral("Unpinned %1 of %2 CID(s)").arg(removed).arg(report.asked() - report.indirectLeftOut));
    // The table drops what went by asking the node again. The add flow may unpin while the
    // table shows unpinned local content: reload what the table shows, never pins into the
    // "Not pinned" view.
    if (contentMode == kPinnedMode)
        client->fetchPins(typeFilter, QStringLiteral("base32"), true, pinsToShareWithTheNextList());
    else
        client->fetchUnpinned();
    scheduleStatusReset(
        4000, [](const QString& status) { return status.startsWith(QLatin1String("Unpinned ")); });
}

void MainWindow::onSelectionChanged()
{
    const bool pinned = contentMode == kPinnedMode;
    const bool hasSelection
        = tableView && tableView->selectionModel() && tableView->selectionModel()->hasSelection();
    // Each action pointer is checked before use. Unpinning and publishing need a selection in
    // pinned mode; Unpin All needs at least one row.
    if (unpinSelectedAction)
        unpinSelectedAction->setEnabled(hasSelection && pinned);
    if (publishToIpnsAction)
        publishToIpnsAction->setEnabled(hasSelection && pinned);
    if (unpinAllAction)
        unpinAllAction->setEnabled(pinned && model->rowCount() > 0);
}

void MainWindow::onTableContextMenuRequested(const QPoint& pos)
{
    const QModelIndex index = tableView->indexAt(pos);
    // A click outside any row opens no menu.
    if (!index.isValid())
        return;
    const int row = index.row();
    const bool pinned = contentMode == kPinnedMode;
    QItemSelectionModel* selection = tableView->selectionModel();
    const QPoint globalPos = tableView->viewport()->mapToGlobal(pos);

    // The menu acts on the pins it opened for: the table may reload or re-sort while it is open.
    QMenu menu(this);
    // A right click inside a multi-row selection keeps that selection and offers only Unpin for
    // all of it. Any other right click selects just the clicked row.
    if (pinned && selection->isRowSelected(row, index.parent()) && otherRowSelected(row)) {
        QAction* unpinAction = menu.addAction(QStringLiteral("Unpin"));
        // The pins are captured when the menu opens, so the action unpins them even if the table
        // changes meanwhile.
        connect(unpinAction, &QAction::triggered, this, [this, pins = selectedPins()] { unpin(pins); });
        menu.exec(globalPos);
        return;
    }

    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const PinEntry* clickedPin = model->pinAt(proxy->mapToSource(index).row());
    // A copy of the clicked pin, or an empty entry when none is found; the actions below then do
    // nothing for an empty CID.
    const PinEntry pin = clickedPin ? *clickedPin : PinEntry();
    const QString cid = pin.cid;
    // The type is read from the shown text of the type column.
    const QString type = proxy->data(proxy->index(row, PinModel::TypeColumn)).toString();

    // Indirect pins and file listing are offered only for recursive pins with a CID.
    if (type == kRecursiveType && !cid.isEmpty()) {
        // The pin's own name: the column shows a placeholder for a pin without one.
        const QString name
            = proxy->data(proxy->index(row, PinModel::NameColumn), PinModel::SortRole).toString();
        QAction* indirect = menu.addAction(QStringLiteral("Show indirect pins"));
        connect(indirect, &QAction::triggered, this, [this, cid] { onShowIndirectPins(cid); });
        QAction* contents = menu.addAction(QStringLiteral("List files / Export\u2026"));
        connect(contents, &QAction::triggered, this, [this, cid, name] {
            // Parented to the window and deleted when closed.
            auto* dialog = new PinContentsDialog(cid, client, this, name);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
        });
        menu.addSeparator();
    }
    if (pinned) {
        QAction* publish = menu.addAction(QStringLiteral("Publish to IPNS..."));
        connect(publish, &QAction::triggered, this, [this, cid] { publishToIpns(cid); });
        QAction* unpinAction = menu.addAction(QStringLiteral("Unpin"));
        connect(unpinAction, &QAction::triggered, this, [this, pin] {
            if (!pin.cid.isEmpty())
                unpin({ pin });
        });
        menu.addSeparator();
    }
    QAction* copy = menu.addAction(QStringLiteral("Copy CID"));
    connect(copy, &QAction::triggered, this, [this, cid] {
        if (!cid.isEmpty())
            copyCids({ cid });
    });
    QAction* openViaIpns = menu.addAction(QStringLiteral("Open via IPNS..."));
    // Opens the IPNS name prompt, which is prefilled with the node's peer id, not the clicked CID.
    connect(openViaIpns, &QAction::triggered, this, &MainWindow::onOpenViaIpnsClicked);
    QAction* gateway = menu.addAction(QStringLiteral("Open from gateway"));
    connect(gateway, &QAction::triggered, this, [this, cid] { openInGateway(cid); });
    QAction* local = menu.addAction(QStringLiteral("Open from local"));
    connect(local, &QAction::triggered, this, [this, cid] { openFromLocal(cid); });
    menu.exec(globalPos);
}

void MainWindow::onTableDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const QString type = proxy->data(proxy->index(row, PinModel::TypeColumn)).toString();
    const QString cid = proxy->data(proxy->index(row, PinModel::CidColumn), Qt::UserRole).toString();
    // A recursive pin opens its indirect pins; any other row copies the current selection's CIDs.
    if (type == kRecursiveType && !cid.isEmpty())
        onShowIndirectPins(cid);
    else
        onCopySelectedCID();
}

void MainWindow::onShowIndirectPins(const QString& rootCid)
{
    // Non-modal and deleted on close, so several can be open at once.
    auto* dialog = new IndirectPinsDialog(rootCid, client, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
