/*
 * Declares the swarm dialog, which sends requests through an IpfsClient and takes the answers in
 * its slots. Each button slot reads a field or the visible selected rows and calls the client. The
 * matching result slot, on success, clears the field if it still holds the address used, then has
 * the client read the changed list again. Each step's message goes both to setStatus and out
 * through statusMessageRequested. The cached lists and the Known flags hold what the last answers
 * said.
 */
#pragma once

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

class IpfsClient;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The node's swarm: connected peers, listen addresses, known peer addresses and the
// bootstrap list, each in a tab, with connect/disconnect and bootstrap editing.
class SwarmDialog : public QDialog
{
    Q_OBJECT

public:
    SwarmDialog(IpfsClient* client, QWidget* parent = nullptr);

    // Filtering hides rows without removing them, so a row can stay selected while hidden; the
    // action slots act only on selected rows that are visible.
    static void applyTableFilter(QTableWidget* table, const QString& filter);

signals:
    // Action slots emit this when a request starts, when it succeeds, or when it has no target,
    // alongside their own setStatus call.
    void statusMessageRequested(const QString& message);

public slots:
    void onRefreshClicked();
    void onRefreshBootstrapClicked();
    void onConnectClicked();
    void onDisconnectSelectedClicked();
    void onBootstrapAddClicked();
    void onBootstrapRemoveSelectedClicked();
    void onBootstrapRemoveAllClicked();
    void onFilterTextChanged(const QString& text);
    void onPeersReceived(const QStringList& peers);
    void onAddrsReceived(const QHash<QString, QStringList>& peerAddrs);
    void onListenAddrsReceived(const QStringList& listenAddrs);
    void onConnectResult(const QString& target, bool ok, const QStringList& messages);
    void onDisconnectResult(const QString& target, bool ok, const QStringList& messages);
    void onBootstrapPeersReceived(const QStringList& peers);
    void onBootstrapAddResult(const QString& peer, bool ok, const QStringList& peers);
    void onBootstrapRemoveResult(const QStringList& requested, bool ok, const QStringList& removedByNode);
    // Failures of any request arrive here; the connect, disconnect and bootstrap result slots
    // return at once when ok is false, so a failure is reported only once.
    void onRequestFailed(const QString& operation, const QString& message);

    void onEndpointChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    void connectClient();
    void refreshSummary();
    QString summaryText() const;
    void markRefreshPartCompleted(const QString& part);
    void setLoading(bool loading);
    void setStatus(const QString& text, bool error = false);
    void reapplyFilter();

    IpfsClient* client = nullptr;
    QLineEdit* filterEdit = nullptr;
    QLineEdit* peerEdit = nullptr;
    QLineEdit* bootstrapEdit = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* refreshBootstrapButton = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* disconnectButton = nullptr;
    QPushButton* bootstrapAddButton = nullptr;
    QPushButton* bootstrapRemoveSelectedButton = nullptr;
    QPushButton* bootstrapRemoveAllButton = nullptr;
    QLabel* statusLabel = nullptr;
    QLabel* summaryLabel = nullptr;
    QTableWidget* peersTable = nullptr;
    QTableWidget* listenTable = nullptr;
    QTableWidget* knownAddrsTable = nullptr;
    QTableWidget* bootstrapTable = nullptr;
    QStringList peers;
    QStringList listenAddrs;
    QStringList bootstrapPeers;
    QHash<QString, QStringList> peerAddrs;
    int pendingRefreshParts = 0;
    int failedRefreshParts = 0;
    // A count is shown once its list has loaded, and as unknown while its last request failed.
    bool peersKnown = false;
    bool listenAddrsKnown = false;
    bool peerAddrsKnown = false;
    bool bootstrapPeersKnown = false;
};
