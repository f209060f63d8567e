// Connect, disconnect and bootstrap editing of the swarm window.
#include "swarmdialog.h"

#include "ipfsclient.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;

namespace {

// Selected rows the user can see: a filter may hide rows that are still selected.
QStringList selectedVisibleTexts(const QTableWidget* table)
{
    QStringList texts;
    const QModelIndexList rows = table->selectionModel()->selectedRows(0);
    for (const QModelIndex& index : rows) {
        if (table->isRowHidden(index.row()))
            continue;
        const QTableWidgetItem* item = table->item(index.row(), 0);
        const QString text = item ? item->text().trimmed() : QString();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

// An address typed into a field acts once: when the node has taken it, the field no longer offers
// it as the target of the next action. A failure leaves it there to be corrected, and so does an
// address typed meanwhile.
void clearFieldIfItHolds(QLineEdit* field, const QStringList& used)
{
    if (used.contains(field->text().trimmed()))
        field->clear();
}

} // namespace

void SwarmDialog::onConnectClicked()
{
    const QString target = peerEdit->text().trimmed();
    if (target.isEmpty()) {
        setStatus(u"Peer multiaddr is required."_s, true);
        emit statusMessageRequested(u"Swarm connect failed: peer multiaddr is required"_s);
        return;
    }
    setStatus(u"Connecting to %1..."_s.arg(target));
    emit statusMessageRequested(u"Connecting to swarm peer: %1"_s.arg(target));
    client->swarmConnect(target);
}

void SwarmDialog::onDisconnectSelectedClicked()
{
    const QStringList selected = selectedVisibleTexts(peersTable);
    const QString target = selected.isEmpty() ? peerEdit->text().trimmed() : selected.first();
    if (target.isEmpty()) {
        setStatus(u"Select a connected peer row or enter a multiaddr."_s, true);
        emit statusMessageRequested(u"Swarm disconnect failed: no target selected"_s);
        return;
    }
    setStatus(u"Disconnecting from %1..."_s.arg(target));
    emit statusMessageRequested(u"Disconnecting swarm peer: %1"_s.arg(target));
    client->swarmDisconnect(target);
}

void SwarmDialog::onConnectResult(const QString& target, bool ok, const QStringList& messages)
{
    if (!ok)
        return; // already shown by onRequestFailed
    clearFieldIfItHolds(peerEdit, { target });
    const QString text = messages.isEmpty() ? u"Connected."_s : messages.join(" | "_L1);
    setStatus(u"Connect: %1"_s.arg(text));
    emit statusMessageRequested(u"Swarm connect success: %1"_s.arg(target));
    client->fetchSwarmPeers();
}

void SwarmDialog::onDisconnectResult(const QString& target, bool ok, const QStringList& messages)
{
    if (!ok)
        return;
    clearFieldIfItHolds(peerEdit, { target });
    const QString text = messages.isEmpty() ? u"Disconnected."_s : messages.join(" | "_L1);
    setStatus(u"Disconnect: %1"_s.arg(text));
    emit statusMessageRequested(u"Swarm disconnect success: %1"_s.arg(target));
    client->fetchSwarmPeers();
}

void SwarmDialog::onRefreshBootstrapClicked()
{
    setStatus(u"Loading bootstrap peers..."_s);
    emit statusMessageRequested(u"Fetching bootstrap peers..."_s);
    client->fetchBootstrapPeers(false);
}

void SwarmDialog::onBootstrapAddClicked()
{
    const QString address = bootstrapEdit->text().trimmed();
    if (address.isEmpty()) {
        setStatus(u"Bootstrap peer address is required."_s, true);
        emit statusMessageRequested(u"Bootstrap add failed: peer address is required"_s);
        return;
    }
    setStatus(u"Adding bootstrap peer %1..."_s.arg(address));
    emit statusMessageRequested(u"Adding bootstrap peer: %1"_s.arg(address));
    client->bootstrapAddPeer(address);
}

void SwarmDialog::onBootstrapRemoveSelectedClicked()
{
    QStringList targets = selectedVisibleTexts(bootstrapTable);
    if (targets.isEmpty()) {
        const QString typed = bootstrapEdit->text().trimmed();
        if (!typed.isEmpty())
            targets.append(typed);
    }
    if (targets.isEmpty()) {
        setStatus(u"Select bootstrap peers to remove or enter one in the field."_s, true);
        emit statusMessageRequested(u"Bootstrap remove failed: no peer selected"_s);
        return;
    }
    setStatus(u"Removing %1 bootstrap peer(s)..."_s.arg(targets.size()));
    emit statusMessageRequested(u"Removing %1 bootstrap peer(s)"_s.arg(targets.size()));
    client->bootstrapRemovePeers(targets);
}

void SwarmDialog::onBootstrapRemoveAllClicked()
{
    const auto answer = QMessageBox::warning(this, u"Remove all bootstrap peers"_s,
        u"This will remove all bootstrap peers from your local Kubo node.\n\nContinue?"_s,
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    setStatus(u"Removing all bootstrap peers..."_s);
    emit statusMessageRequested(u"Removing all bootstrap peers"_s);
    client->bootstrapRemoveAllPeers();
}

// A node answers an add or remove with the peers it added or removed, not with the list that
// remains, so the list is read again; the table keeps its rows until that answer.
void SwarmDialog::onBootstrapAddResult(const QString& peer, bool ok, const QStringList& /*changed*/)
{
    if (!ok)
        return;
    clearFieldIfItHolds(bootstrapEdit, { peer });
    setStatus(u"Added bootstrap peer: %1"_s.arg(peer));
    emit statusMessageRequested(u"Bootstrap peer added: %1"_s.arg(peer));
    client->fetchBootstrapPeers(false);
}

// `requested` is what was asked for; the node answers with what it did remove, which leaves out an
// address it did not hold.
void SwarmDialog::onBootstrapRemoveResult(
    const QStringList& requested, bool ok, const QStringList& removedByNode)
{
    if (!ok)
        return;
    clearFieldIfItHolds(bootstrapEdit, requested);
    // Only a remove-all asks for no peer in particular.
    if (requested.isEmpty()) {
        setStatus(u"Removed all bootstrap peers."_s);
        emit statusMessageRequested(u"Bootstrap peers removed: all"_s);
    } else {
        setStatus(u"Removed %1 bootstrap peer(s)."_s.arg(removedByNode.size()));
        emit statusMessageRequested(u"Bootstrap peers removed: %1"_s.arg(removedByNode.size()));
    }
    client->fetchBootstrapPeers(false);
}
