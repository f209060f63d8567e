/*
 * Shows the node's swarm state in four tabs: connected peers, listen addresses, known addresses
 * per peer, and the bootstrap list, all narrowed by one filter. Refresh sends four fetches and
 * sets pendingRefreshParts to four; each answer or failure counts one down through
 * markRefreshPartCompleted, which re-enables the refresh buttons and reports the overall outcome
 * once all four are in. Each received list is stored, its known flag set, its table refilled and
 * filtered, and the summary redrawn. A failure clears the matching flag, so the summary shows that
 * count as unknown. An endpoint change drops everything and refreshes if visible.
 */
#include "swarmdialog.h"

#include "dialogsizing.h"
#include "displaytext.h"
#include "elidedlabel.h"
#include "ipfsclient.h"
#include "tablefill.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Read-only table with no row header, whose column count comes from the headers and whose last
// column stretches.
QTableWidget* makeTable(const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setAlternatingRowColors(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

// client must be non-null: connectClient and every fetch use it unchecked.
SwarmDialog::SwarmDialog(IpfsClient* client, QWidget* parent)
    : QDialog(parent)
    , client(client)
{
    setWindowTitle(u"Swarm"_s);
    // Sizing: at least 720x460, preferring 1080x760, capped at 70% of the screen width and 65% of
    // its height.
    DialogSizing::Options sizing;
    sizing.settingsKey = u"Dialogs/SwarmDialog"_s;
    sizing.minimumSize = QSize(720, 460);
    sizing.preferredSize = QSize(1080, 760);
    sizing.maxScreenWidthFraction = 0.7;
    sizing.maxScreenHeightFraction = 0.65;
    DialogSizing::attach(this, sizing);

    buildLayout();
    connectClient();
}

void SwarmDialog::buildLayout()
{
    auto* layout = new QVBoxLayout(this);

    filterEdit = new QLineEdit(this);
    filterEdit->setObjectName(u"filterEdit"_s);
    filterEdit->setPlaceholderText(u"Quick filter peers/addresses..."_s);
    peerEdit = new QLineEdit(this);
    peerEdit->setObjectName(u"peerEdit"_s);
    peerEdit->setPlaceholderText(u"Peer multiaddr (example: /ip4/.../tcp/.../p2p/<peerId>)"_s);
    connectButton = new QPushButton(u"Connect"_s, this);
    connectButton->setObjectName(u"connectButton"_s);
    disconnectButton = new QPushButton(u"Disconnect selected"_s, this);
    disconnectButton->setObjectName(u"disconnectButton"_s);
    refreshButton = new QPushButton(u"Refresh"_s, this);
    refreshButton->setObjectName(u"refreshButton"_s);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(filterEdit, 1);
    topRow->addWidget(peerEdit, 1);
    topRow->addWidget(connectButton);
    topRow->addWidget(disconnectButton);
    topRow->addWidget(refreshButton);
    layout->addLayout(topRow);

    summaryLabel = new QLabel(summaryText(), this);
    summaryLabel->setObjectName(u"summaryLabel"_s);
    summaryLabel->setStyleSheet(u"font-weight: bold;"_s);
    layout->addWidget(summaryLabel);

    statusLabel = new ElidedLabel(u"Click Refresh to load swarm diagnostics"_s, this);
    statusLabel->setObjectName(u"statusLabel"_s);
    statusLabel->setStyleSheet(hintTextStyle());
    layout->addWidget(statusLabel);

    auto* tabs = new QTabWidget(this);
    peersTable = makeTable({ u"Connected peer multiaddr"_s }, tabs);
    peersTable->setObjectName(u"peersTable"_s);
    peersTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    peersTable->setSelectionMode(QAbstractItemView::SingleSelection);
    tabs->addTab(peersTable, u"Connected peers"_s);

    listenTable = makeTable({ u"Listen address"_s }, tabs);
    listenTable->setObjectName(u"listenTable"_s);
    tabs->addTab(listenTable, u"Listen addresses"_s);

    // The peer ID column starts 320 pixels wide and can be resized by the user; the address column
    // takes the rest.
    knownAddrsTable = makeTable({ u"Peer ID"_s, u"Known addresses"_s }, tabs);
    knownAddrsTable->setObjectName(u"knownAddrsTable"_s);
    knownAddrsTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    knownAddrsTable->setColumnWidth(0, 320);
    knownAddrsTable->setWordWrap(false); // row heights follow the number of addresses
    tabs->addTab(knownAddrsTable, u"Known addresses"_s);

    auto* bootstrapPage = new QWidget(tabs);
    auto* bootstrapLayout = new QVBoxLayout(bootstrapPage);
    bootstrapLayout->setContentsMargins(0, 0, 0, 0);
    bootstrapEdit = new QLineEdit(bootstrapPage);
    bootstrapEdit->setObjectName(u"bootstrapEdit"_s);
    bootstrapEdit->setPlaceholderText(u"Bootstrap peer (example: /ip4/.../tcp/.../p2p/<peerId>)"_s);
    bootstrapAddButton = new QPushButton(u"Add peer"_s, bootstrapPage);
    bootstrapAddButton->setObjectName(u"bootstrapAddButton"_s);
    bootstrapRemoveSelectedButton = new QPushButton(u"Remove selected"_s, bootstrapPage);
    bootstrapRemoveSelectedButton->setObjectName(u"bootstrapRemoveSelectedButton"_s);
    bootstrapRemoveAllButton = new QPushButton(u"Remove all"_s, bootstrapPage);
    bootstrapRemoveAllButton->setObjectName(u"bootstrapRemoveAllButton"_s);
    // Stays disabled until a non-empty bootstrap list arrives.
    bootstrapRemoveAllButton->setEnabled(false);
    refreshBootstrapButton = new QPushButton(u"Refresh bootstrap"_s, bootstrapPage);
    refreshBootstrapButton->setObjectName(u"refreshBootstrapButton"_s);
    auto* bootstrapRow = new QHBoxLayout;
    bootstrapRow->addWidget(bootstrapEdit, 1);
    bootstrapRow->addWidget(bootstrapAddButton);
    bootstrapRow->addWidget(bootstrapRemoveSelectedButton);
    bootstrapRow->addWidget(bootstrapRemoveAllButton);
    bootstrapRow->addWidget(refreshBootstrapButton);
    bootstrapLayout->addLayout(bootstrapRow);
    bootstrapTable = makeTable({ u"Bootstrap peer multiaddr"_s }, bootstrapPage);
    bootstrapTable->setObjectName(u"bootstrapTable"_s);
    bootstrapTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several bootstrap rows can be selected at once, unlike the single-row peers table.
    bootstrapTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    bootstrapLayout->addWidget(bootstrapTable);
    tabs->addTab(bootstrapPage, u"Bootstrap"_s);
    layout->addWidget(tabs);

    connect(filterEdit, &QLineEdit::textChanged, this, &SwarmDialog::onFilterTextChanged);
    connect(connectButton, &QPushButton::clicked, this, &SwarmDialog::onConnectClicked);
    connect(disconnectButton, &QPushButton::clicked, this, &SwarmDialog::onDisconnectSelectedClicked);
    connect(refreshButton, &QPushButton::clicked, this, &SwarmDialog::onRefreshClicked);
    connect(bootstrapAddButton, &QPushButton::clicked, this, &SwarmDialog::onBootstrapAddClicked);
    connect(bootstrapRemoveSelectedButton, &QPushButton::clicked, this,
        &SwarmDialog::onBootstrapRemoveSelectedClicked);
    connect(bootstrapRemoveAllButton, &QPushButton::clicked, this, &SwarmDialog::onBootstrapRemoveAllClicked);
    connect(refreshBootstrapButton, &QPushButton::clicked, this, &SwarmDialog::onRefreshBootstrapClicked);
}

void SwarmDialog::connectClient()
{
    connect(client, &IpfsClient::swarmPeersReceived, this, &SwarmDialog::onPeersReceived);
    connect(client, &IpfsClient::swarmAddrsReceived, this, &SwarmDialog::onAddrsReceived);
    connect(client, &IpfsClient::swarmListenAddrsReceived, this, &SwarmDialog::onListenAddrsReceived);
    connect(client, &IpfsClient::swarmConnectResult, this, &SwarmDialog::onConnectResult);
    connect(client, &IpfsClient::swarmDisconnectResult, this, &SwarmDialog::onDisconnectResult);
    connect(client, &IpfsClient::swarmRequestFailed, this, &SwarmDialog::onRequestFailed);
    connect(client, &IpfsClient::bootstrapPeersReceived, this, &SwarmDialog::onBootstrapPeersReceived);
    connect(client, &IpfsClient::bootstrapAddResult, this, &SwarmDialog::onBootstrapAddResult);
    connect(client, &IpfsClient::bootstrapRemoveResult, this, &SwarmDialog::onBootstrapRemoveResult);
    connect(client, &IpfsClient::bootstrapRequestFailed, this, &SwarmDialog::onRequestFailed);
    connect(client, &IpfsClient::endpointChanged, this, &SwarmDialog::onEndpointChanged);
}

// What is listed is the previous node's: a selection in it, or a count, would be acted on or read
// as the new node's.
void SwarmDialog::onEndpointChanged()
{
    // Known flags go false so the summary reads "unknown" rather than zero for the new node.
    peers.clear();
    listenAddrs.clear();
    peerAddrs.clear();
    bootstrapPeers.clear();
    peersKnown = listenAddrsKnown = peerAddrsKnown = bootstrapPeersKnown = false;
    for (QTableWidget* table : { peersTable, listenTable, knownAddrsTable, bootstrapTable })
        table->setRowCount(0);
    bootstrapRemoveAllButton->setEnabled(false);
    refreshSummary();
    // With nothing pending, markRefreshPartCompleted ignores further answers until the next
    // refresh sets four again.
    pendingRefreshParts = 0;
    failedRefreshParts = 0;
    setLoading(false);
    // When hidden, showEvent refreshes on the next show, because all four tables are now empty.
    if (isVisible())
        onRefreshClicked();
}

void SwarmDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Refreshes only when all four tables are empty, as on the first show or after an endpoint
    // change. Reopening with data keeps it, but a node whose four lists are all empty is fetched
    // again on every show.
    if (peersTable->rowCount() == 0 && listenTable->rowCount() == 0 && knownAddrsTable->rowCount() == 0
        && bootstrapTable->rowCount() == 0)
        onRefreshClicked();
}

void SwarmDialog::setStatus(const QString& text, bool error)
{
    statusLabel->setText(text);
    // markRefreshPartCompleted reads this style: an empty one means no error has been shown since
    // the refresh began.
    statusLabel->setStyleSheet(error ? errorTextStyle() : QString());
}

void SwarmDialog::setLoading(bool loading)
{
    refreshButton->setEnabled(!loading);
    refreshBootstrapButton->setEnabled(!loading);
}

void SwarmDialog::onRefreshClicked()
{
    refreshButton->setEnabled(false);
    refreshBootstrapButton->setEnabled(false);
    // Four parts, one for each fetch below; each answer or failure counts one down once.
    pendingRefreshParts = 4;
    failedRefreshParts = 0;
    setStatus(u"Loading swarm diagnostics..."_s);
    emit statusMessageRequested(u"Fetching swarm and bootstrap diagnostics..."_s);
    client->fetchSwarmPeers();
    client->fetchSwarmAddrs();
    client->fetchSwarmListenAddrs();
    client->fetchBootstrapPeers(false);
}

// Ignores calls while no refresh is pending and any operation name outside the four refresh parts,
// so other failures reported through onRequestFailed do not end a refresh early.
void SwarmDialog::markRefreshPartCompleted(const QString& part)
{
    if (pendingRefreshParts < 1)
        return;
    if (part != "peers"_L1 && part != "addrs"_L1 && part != "listen"_L1 && part != "bootstrap-list"_L1)
        return;
    if (--pendingRefreshParts > 0)
        return;
    refreshButton->setEnabled(true);
    refreshBootstrapButton->setEnabled(true);
    // The timestamp is written only if no error was shown during the refresh, so a node's error
    // stays readable.
    if (statusLabel->styleSheet().isEmpty())
        statusLabel->setText(
            u"Swarm diagnostics loaded at %1"_s.arg(QTime::currentTime().toString(u"hh:mm:ss"_s)));
    // The label keeps the node's error; the status bar says what became of the whole refresh.
    if (failedRefreshParts == 0)
        emit statusMessageRequested(u"Swarm diagnostics loaded"_s);
    else if (failedRefreshParts < 4)
        emit statusMessageRequested(u"Swarm diagnostics loaded with errors"_s);
    else
        emit statusMessageRequested(u"Swarm diagnostics failed to load"_s);
}

// A count shows as "unknown" until its list arrives, or again after its fetch failed, e.g.
// "Connected peers: 12 | Listen addrs: unknown | ...".
QString SwarmDialog::summaryText() const
{
    const auto count
        = [](bool known, qsizetype size) { return known ? QString::number(size) : u"unknown"_s; };
    return u"Connected peers: %1 | Listen addrs: %2 | Known peers: %3 | Bootstrap peers: %4"_s.arg(
        count(peersKnown, peers.size()), count(listenAddrsKnown, listenAddrs.size()),
        count(peerAddrsKnown, peerAddrs.size()), count(bootstrapPeersKnown, bootstrapPeers.size()));
}

void SwarmDialog::refreshSummary()
{
    summaryLabel->setText(summaryText());
    // The summary's width changes with its numbers, so the dialog is asked to fit again.
    DialogSizing::requestRefit(this);
}

// Used after a table is refilled, so that its new rows are matched against the current filter
// text.
void SwarmDialog::reapplyFilter()
{
    const QString filter = filterEdit->text();
    for (QTableWidget* table : { peersTable, listenTable, knownAddrsTable, bootstrapTable })
        applyTableFilter(table, filter);
}

void SwarmDialog::onFilterTextChanged(const QString& text)
{
    for (QTableWidget* table : { peersTable, listenTable, knownAddrsTable, bootstrapTable })
        applyTableFilter(table, text);
}

void SwarmDialog::applyTableFilter(QTableWidget* table, const QString& filter)
{
    if (!table)
        return;
    // An empty needle matches every row. Otherwise a row matches when any cell contains the
    // needle, ignoring case; for known addresses the cell of joined addresses counts as one.
    const QString needle = filter.trimmed();
    const int rows = table->rowCount();
    const int columns = table->columnCount();
    // With updates off the header skips its per-row repaint bookkeeping, which would make
    // hiding n rows cost n^2.
    const bool updates = table->updatesEnabled();
    table->setUpdatesEnabled(false);
    for (int row = 0; row < rows; ++row) {
        bool match = needle.isEmpty();
        for (int column = 0; !match && column < columns; ++column) {
            const QTableWidgetItem* item = table->item(row, column);
            match = item && item->text().contains(needle, Qt::CaseInsensitive);
        }
        // Touch only rows whose state changes: hiding rows one by one is what costs.
        if (table->isRowHidden(row) == match)
            table->setRowHidden(row, !match);
    }
    // The previous state is restored rather than forced on, so a caller that had turned updates
    // off keeps them off.
    table->setUpdatesEnabled(updates);
}

// Each answer slot follows the same order: store, fill, filter, summary, then mark the part done,
// so the completion status is shown after the table is filled.
void SwarmDialog::onPeersReceived(const QStringList& list)
{
    peersKnown = true;
    peers = list;
    fillSingleColumn(peersTable, peers);
    reapplyFilter();
    refreshSummary();
    markRefreshPartCompleted(u"peers"_s);
}

void SwarmDialog::onListenAddrsReceived(const QStringList& list)
{
    listenAddrsKnown = true;
    listenAddrs = list;
    fillSingleColumn(listenTable, listenAddrs);
    reapplyFilter();
    refreshSummary();
    markRefreshPartCompleted(u"listen"_s);
}

void SwarmDialog::onAddrsReceived(const QHash<QString, QStringList>& table)
{
    peerAddrsKnown = true;
    peerAddrs = table;
    // Peer IDs are sorted because hash order is arbitrary, so rows keep a stable order across
    // refreshes.
    QStringList peerIds = peerAddrs.keys();
    peerIds.sort();
    QList<QStringList> rows;
    QList<int> lineCounts;
    rows.reserve(peerIds.size());
    lineCounts.reserve(peerIds.size());
    for (const QString& peerId : std::as_const(peerIds)) {
        // Every peerId comes from keys(), so this lookup finds an existing entry and inserts
        // nothing.
        const QStringList& addresses = peerAddrs[peerId];
        rows.append({ peerId, addresses.join(u'\n') });
        lineCounts.append(int(addresses.size()));
    }
    fillRows(knownAddrsTable, rows);
    // Each row's height follows its address count: a peer with three addresses gets a three-line
    // cell and a line count of 3.
    fitRowsToLineCounts(knownAddrsTable, lineCounts); // one address per line in one cell
    reapplyFilter();
    refreshSummary();
    markRefreshPartCompleted(u"addrs"_s);
}

void SwarmDialog::onBootstrapPeersReceived(const QStringList& list)
{
    bootstrapPeersKnown = true;
    bootstrapPeers = list;
    fillSingleColumn(bootstrapTable, bootstrapPeers);
    bootstrapRemoveAllButton->setEnabled(!bootstrapPeers.isEmpty());
    reapplyFilter();
    refreshSummary();
    markRefreshPartCompleted(u"bootstrap-list"_s);
}

void SwarmDialog::onRequestFailed(const QString& operation, const QString& message)
{
    // Maps the operation to its known flag; any other operation maps to nullptr and changes no
    // flag or count, but its message is still shown.
    bool* known = operation == "peers"_L1  ? &peersKnown
        : operation == "listen"_L1         ? &listenAddrsKnown
        : operation == "addrs"_L1          ? &peerAddrsKnown
        : operation == "bootstrap-list"_L1 ? &bootstrapPeersKnown
                                           : nullptr;
    if (known) {
        *known = false;
        refreshSummary();
        // A failure counts toward the refresh outcome only while a refresh is pending.
        if (pendingRefreshParts > 0)
            ++failedRefreshParts;
    }
    // The error style is set before markRefreshPartCompleted, so the completion step keeps this
    // message instead of writing the timestamp over it.
    setStatus(message, true);
    if (operation.startsWith("bootstrap-"_L1))
        emit statusMessageRequested(u"Bootstrap error: %1"_s.arg(message));
    else
        emit statusMessageRequested(u"Swarm %1 error: %2"_s.arg(operation, message));
    markRefreshPartCompleted(operation);
}
