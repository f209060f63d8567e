/*
 * Lists the CIDs the node reports under one recursive pin, in a one-column table. The constructor
 * asks the shared client for the refs list and shows a loading row. The answer or failure slot
 * then replaces that row with the CIDs and a trailing message row, or with one error row; both
 * slots ignore replies for other roots. awaitingAnswer stays true until one of them runs, so a
 * cancelled load is asked for again. The context menu and its actions act only on rows that
 * isMessageRow does not mark as messages.
 */
#include "indirectpinsdialog.h"

#include "dialogsizing.h"
#include "gateway.h"
#include "ipfsclient.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString loadingRow()
{
    return QStringLiteral("Loading…");
}

QString shortCid(const QString& cid)
{
    // A 60-character CID shows as its first 47 characters plus "…", 48 in all; one of 50 or fewer
    // stays whole.
    return cid.size() <= 50 ? cid : cid.left(47) + QStringLiteral("…");
}

// Rows that explain the list rather than name a CID; "Loading…" is one too, so it is never
// copied or opened as if it were a CID.
bool isMessageRow(const QString& text)
{
    // Each non-CID row this dialog writes begins with "(" or "Error:", or is the loading text.
    return text.startsWith(QLatin1Char('(')) || text.startsWith(QLatin1String("Error:"))
        || text == loadingRow();
}

// One read-only column of CIDs under a header that names it.
class CidListModel : public QStringListModel
{
public:
    using QStringListModel::QStringListModel;

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Clearing ItemIsEditable makes the model refuse edits whatever the view allows.
        return QStringListModel::flags(index) & ~Qt::ItemIsEditable;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the single horizontal header gets a label; every other section and role falls back
        // to the base model.
        if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
            return QStringLiteral("CID");
        return QStringListModel::headerData(section, orientation, role);
    }
};

} // namespace

IndirectPinsDialog::IndirectPinsDialog(const QString& rootCid, IpfsClient* client, QWidget* parent)
    : QDialog(parent)
    , rootCid(rootCid)
    , client(client)
    , model(new CidListModel(this))
{
    setWindowTitle(QStringLiteral("Indirect pins under %1").arg(shortCid(rootCid)));

    DialogSizing::Options sizing;
    sizing.settingsKey = QStringLiteral("Dialogs/IndirectPinsDialog");
    sizing.minimumSize = QSize(500, 400);
    sizing.preferredSize = QSize(620, 480);
    sizing.maxScreenWidthFraction = 0.75;
    sizing.maxScreenHeightFraction = 0.75;
    DialogSizing::attach(this, sizing);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // The CID comes from the node: shown as text inside the markup, never as markup itself.
    auto* heading = new QLabel(
        QStringLiteral("CIDs referenced under recursive pin: <b>%1</b>").arg(rootCid.toHtmlEscaped()), this);
    heading->setObjectName(QStringLiteral("headingLabel"));
    heading->setTextFormat(Qt::RichText);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    countLabel = new QLabel(QStringLiteral("Loading…"), this);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    layout->addWidget(countLabel);

    tableView = new QTableView(this);
    tableView->setModel(model);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setAlternatingRowColors(true);
    tableView->setShowGrid(false);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView, &QWidget::customContextMenuRequested, this,
        &IndirectPinsDialog::onCustomContextMenuRequested);
    layout->addWidget(tableView, 1);

    connect(client, &IpfsClient::refsListed, this, &IndirectPinsDialog::onRefsListed);
    connect(client, &IpfsClient::refsFailed, this, &IndirectPinsDialog::onRefsFailed);
    connect(client, &IpfsClient::activeLoadingCancelled, this, &IndirectPinsDialog::onLoadingCancelled);

    client->fetchRefsList(rootCid);
    model->setStringList({ loadingRow() });
}

QString IndirectPinsDialog::cidAtRow(int row) const
{
    // Returns the shown text as it stands, message rows included, so the context menu filters it
    // with isMessageRow.
    return model->index(row, 0).data(Qt::DisplayRole).toString();
}

// A DAG of millions of blocks is listed as far as the client keeps them; the count is of them all.
void IndirectPinsDialog::onRefsListed(const QString& answeredRoot, const QStringList& firstRefs, qint64 count)
{
    // Every answer carries the root it belongs to, and only this dialog's root is taken.
    if (answeredRoot != rootCid)
        return;
    awaitingAnswer = false;
    QStringList rows = firstRefs;
    // If the node has 1200 refs and the client kept 1000, the table lists 1000 CIDs and then "(…
    // and 200 more not listed)"; with none it shows "(no refs)".
    if (count == 0)
        rows.append(QStringLiteral("(no refs)"));
    else if (count > firstRefs.size())
        rows.append(QStringLiteral("(… and %1 more not listed)").arg(count - firstRefs.size()));
    model->setStringList(rows);
    const QString countText
        = count == 1 ? QStringLiteral("1 indirect pin") : QStringLiteral("%1 indirect pins").arg(count);
    countLabel->setText(countText);
    setWindowTitle(QStringLiteral("Indirect pins under %1 (%2)").arg(shortCid(rootCid), countText));
    // The rows changed, so the dialog is asked to fit them.
    DialogSizing::requestRefit(this);
}

void IndirectPinsDialog::onRefsFailed(const QString& failedRoot, const QString& message)
{
    if (failedRoot != rootCid)
        return;
    awaitingAnswer = false;
    // The node's message replaces every row. It starts with "Error:", so the menu and actions skip
    // it.
    model->setStringList({ QStringLiteral("Error: %1").arg(message) });
    countLabel->setText(QStringLiteral("Failed to load the indirect pins"));
    setWindowTitle(QStringLiteral("Indirect pins under %1").arg(shortCid(rootCid)));
    DialogSizing::requestRefit(this);
}

// A refresh of the main window drops every refs request, this one included: ask again.
void IndirectPinsDialog::onLoadingCancelled()
{
    // Only a request still outstanding is repeated; after an answer or a failure, a cancellation
    // changes nothing.
    if (awaitingAnswer)
        client->fetchRefsList(rootCid);
}

void IndirectPinsDialog::onCustomContextMenuRequested(const QPoint& pos)
{
    const QModelIndex index = tableView->indexAt(pos);
    if (!index.isValid())
        return;
    const QString text = cidAtRow(index.row());
    // The menu is offered only over a CID row; its actions then act on the selection, not on the
    // clicked row.
    if (text.isEmpty() || isMessageRow(text))
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Copy CID"), this, &IndirectPinsDialog::onCopyCid);
    menu.addAction(QStringLiteral("Open from gateway"), this, &IndirectPinsDialog::onOpenInGateway);
    menu.addAction(QStringLiteral("Open from local"), this, &IndirectPinsDialog::onOpenFromLocal);
    // exec blocks until an action is chosen or the menu closes; the menu lives on the stack and
    // goes when this returns.
    menu.exec(tableView->viewport()->mapToGlobal(pos));
}

QStringList IndirectPinsDialog::selectedCids() const
{
    QStringList cids;
    // selectedRows(0) gives one index per selected row. Under ExtendedSelection there can be
    // several, and any message rows among them are left out.
    const QModelIndexList rows = tableView->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows) {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty() && !isMessageRow(text))
            cids.append(text);
    }
    return cids;
}

void IndirectPinsDialog::onCopyCid()
{
    const QStringList cids = selectedCids();
    if (!cids.isEmpty())
        QGuiApplication::clipboard()->setText(cids.join(QLatin1Char('\n')));
}

void IndirectPinsDialog::onOpenInGateway()
{
    // Only the first selected row is opened, even when several are selected.
    const QModelIndexList rows = tableView->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    const QString cid = rows.first().data(Qt::DisplayRole).toString();
    if (!cid.isEmpty() && !isMessageRow(cid))
        QDesktopServices::openUrl(publicIpfsUrl(cid));
}

void IndirectPinsDialog::onOpenFromLocal()
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return;
    const QString cid = rows.first().data(Qt::DisplayRole).toString();
    if (!cid.isEmpty() && !isMessageRow(cid))
        QDesktopServices::openUrl(localGatewayUrl(rpcHostFromBaseUrl(client->baseUrl()), cid));
}
