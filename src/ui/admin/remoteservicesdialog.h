/*
 * Declares the dialog that lists, adds, tests and removes the node's remote pinning services. User
 * slots start requests through IpfsClient, the remaining slots take the client's answers, and busy
 * holds from each request to its answer.
 */
#pragma once

#include "ipfsrecords.h"

#include <QDialog>
#include <QList>

class IpfsClient;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// Lists, adds, tests and removes the remote pinning services configured in the node.
// The access token lives only in its edit until it is sent.
class RemoteServicesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RemoteServicesDialog(IpfsClient* client, QWidget* parent = nullptr);

signals:
    // Carries short texts meant for the main window's status bar.
    void statusMessageRequested(const QString& message);

private slots:
    void onRefreshClicked();
    void onAddOrUpdateClicked();
    void onRemoveClicked();
    void onTestClicked();
    void onServiceSelected();

    void onEndpointChanged();
    // Replaces services and the list's rows; the selection is kept by name.
    void onServicesReceived(const QList<RemoteServiceEntry>& services);
    void onServicesFailed(const QString& message);
    void onServiceAdded(const QString& name);
    void onServiceAddFailed(const QString& message);
    void onServiceRemoved(const QString& name);
    void onServiceRemoveFailed(const QString& message);
    void onServiceTested(const QString& name, bool ok, const QString& message);

private:
    void updateButtons();
    void setBusy(bool isBusy);
    int selectedRow() const;
    void startRequest(const QString& statusText, const QString& statusBarText);
    void showAnswer(const QString& statusText, const QString& statusBarText);

    IpfsClient* client = nullptr;
    // Row i of serviceList shows services[i], so list rows index directly into this list.
    QList<RemoteServiceEntry> services;
    QListWidget* serviceList = nullptr;
    QLineEdit* nicknameEdit = nullptr;
    QLineEdit* endpointEdit = nullptr;
    QLineEdit* tokenEdit = nullptr;
    QLabel* hintLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QPushButton* refreshButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* testButton = nullptr;
    // Set by startRequest and cleared by each answer slot; updateButtons reads it.
    bool busy = false;
};
