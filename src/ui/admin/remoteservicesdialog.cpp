/*
 * Manages the node's remote pinning services through IpfsClient: each button reads the trimmed
 * form fields and starts a request, and the matching client signal ends it. startRequest marks the
 * dialog busy and shows progress text; each answer slot calls setBusy(false) and then showAnswer.
 * A successful save or removal clears the token and fetches the list again, so the list shown
 * follows what the node reports. updateButtons derives every enabled state from busy and the three
 * edits. When the client's endpoint changes, the list and form are dropped and reloaded.
 */
#include "remoteservicesdialog.h"

#include "dialogsizing.h"
#include "displaytext.h"
#include "elidedlabel.h"
#include "ipfsclient.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// Builds the layout, wires the signals and starts the first fetch at once, so the dialog opens
// busy until the list or a failure arrives.
RemoteServicesDialog::RemoteServicesDialog(IpfsClient* client, QWidget* parent)
    : QDialog(parent)
    , client(client)
{
    setWindowTitle(tr("Remote pinning services"));

    auto* introLabel
        = new QLabel(tr("Configure Kubo remote pinning services.\nThe access token is saved to Kubo. "
                        "Use the service nickname in Add to IPFS."),
            this);
    introLabel->setWordWrap(true);
    refreshButton = new QPushButton(tr("Refresh"), this);
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(introLabel, 1);
    topRow->addWidget(refreshButton);

    serviceList = new QListWidget(this);
    serviceList->setObjectName(QStringLiteral("serviceList"));
    serviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(tr("Configured services"), this));
    listColumn->addWidget(serviceList, 1);

    nicknameEdit = new QLineEdit(this);
    nicknameEdit->setObjectName(QStringLiteral("nicknameEdit"));
    nicknameEdit->setPlaceholderText(tr("e.g. pinata-prod"));
    endpointEdit = new QLineEdit(this);
    endpointEdit->setObjectName(QStringLiteral("endpointEdit"));
    endpointEdit->setPlaceholderText(tr("e.g. https://api.pinata.cloud/psa"));
    tokenEdit = new QLineEdit(this);
    tokenEdit->setObjectName(QStringLiteral("tokenEdit"));
    // The token is masked and is never filled from a listed service, so it is only what the user
    // typed.
    tokenEdit->setEchoMode(QLineEdit::Password);
    tokenEdit->setPlaceholderText(tr("API key / access token"));
    auto* form = new QFormLayout;
    form->addRow(tr("Service nickname:"), nicknameEdit);
    form->addRow(tr("API endpoint:"), endpointEdit);
    form->addRow(tr("Access token:"), tokenEdit);

    hintLabel
        = new QLabel(tr("<small><i>Save to Kubo stores this service in your local Kubo config.\n"
                        "The Add to IPFS dialog expects the service nickname, not the token.</i></small>"),
            this);
    hintLabel->setTextFormat(Qt::RichText);
    hintLabel->setWordWrap(true);

    saveButton = new QPushButton(tr("Save to Kubo"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    testButton = new QPushButton(tr("Test"), this);
    testButton->setObjectName(QStringLiteral("testButton"));
    removeButton = new QPushButton(tr("Remove"), this);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(saveButton);
    buttonRow->addWidget(testButton);
    buttonRow->addWidget(removeButton);
    buttonRow->addStretch();

    // startRequest and showAnswer both rewrite this text and reset its style; error paths colour
    // it afterwards.
    statusLabel = new ElidedLabel(tr("Click Refresh to load configured remote services."), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(hintTextStyle());

    auto* formColumn = new QVBoxLayout;
    formColumn->addLayout(form);
    formColumn->addWidget(hintLabel);
    formColumn->addLayout(buttonRow);
    formColumn->addWidget(statusLabel);
    formColumn->addStretch();

    auto* middleRow = new QHBoxLayout;
    middleRow->setSpacing(10);
    middleRow->addLayout(listColumn, 2);
    middleRow->addLayout(formColumn, 3);

    auto* buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addLayout(topRow);
    layout->addLayout(middleRow, 1);
    layout->addWidget(buttonBox);

    // Sizing: at least 720x420, preferring 820x500, capped at 85% of the screen width and 80% of
    // its height.
    DialogSizing::Options sizing;
    sizing.settingsKey = QStringLiteral("Dialogs/RemoteServicesDialog");
    sizing.minimumSize = QSize(720, 420);
    sizing.preferredSize = QSize(820, 500);
    sizing.maxScreenWidthFraction = 0.85;
    sizing.maxScreenHeightFraction = 0.8;
    DialogSizing::attach(this, sizing);

    connect(refreshButton, &QPushButton::clicked, this, &RemoteServicesDialog::onRefreshClicked);
    connect(saveButton, &QPushButton::clicked, this, &RemoteServicesDialog::onAddOrUpdateClicked);
    connect(testButton, &QPushButton::clicked, this, &RemoteServicesDialog::onTestClicked);
    connect(removeButton, &QPushButton::clicked, this, &RemoteServicesDialog::onRemoveClicked);
    connect(serviceList, &QListWidget::itemSelectionChanged, this, &RemoteServicesDialog::onServiceSelected);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Any edit re-evaluates which buttons apply, e.g. a nickname alone enables Test and Remove but
    // not Save.
    for (QLineEdit* edit : { nicknameEdit, endpointEdit, tokenEdit })
        connect(edit, &QLineEdit::textChanged, this, &RemoteServicesDialog::updateButtons);

    // Answer slots are connected only when a client exists; the request methods also skip the call
    // when it is null.
    if (client) {
        connect(client, &IpfsClient::remoteServicesReceived, this, &RemoteServicesDialog::onServicesReceived);
        connect(client, &IpfsClient::remoteServicesFailed, this, &RemoteServicesDialog::onServicesFailed);
        connect(client, &IpfsClient::remoteServiceAdded, this, &RemoteServicesDialog::onServiceAdded);
        connect(client, &IpfsClient::remoteServiceAddFailed, this, &RemoteServicesDialog::onServiceAddFailed);
        connect(client, &IpfsClient::remoteServiceRemoved, this, &RemoteServicesDialog::onServiceRemoved);
        connect(client, &IpfsClient::remoteServiceRemoveFailed, this,
            &RemoteServicesDialog::onServiceRemoveFailed);
        connect(client, &IpfsClient::remoteServiceTested, this, &RemoteServicesDialog::onServiceTested);
        connect(client, &IpfsClient::endpointChanged, this, &RemoteServicesDialog::onEndpointChanged);
    }

    // Buttons are set before the first refresh, which then marks the dialog busy.
    updateButtons();
    onRefreshClicked();
}

// The services listed are the previous node's: none of them is to be tested or removed on the new
// one, whether it is listed or still in the form.
void RemoteServicesDialog::onEndpointChanged()
{
    // services is emptied before the list so that, if clearing the list reports a selection
    // change, onServiceSelected finds no entry to copy into the form.
    services.clear();
    serviceList->clear();
    for (QLineEdit* edit : { nicknameEdit, endpointEdit, tokenEdit })
        edit->clear();
    updateButtons();
    onRefreshClicked();
}

void RemoteServicesDialog::onRefreshClicked()
{
    startRequest(tr("Loading remote services from Kubo..."), tr("Loading remote services..."));
    if (client)
        client->fetchRemoteServices(false, QString());
}

void RemoteServicesDialog::onAddOrUpdateClicked()
{
    // All three values are trimmed, the token included, and each must be non-empty before anything
    // is sent.
    const QString nickname = nicknameEdit->text().trimmed();
    const QString endpoint = endpointEdit->text().trimmed();
    const QString token = tokenEdit->text().trimmed();
    if (nickname.isEmpty() || endpoint.isEmpty() || token.isEmpty()) {
        QMessageBox::information(this, tr("Remote services"),
            tr("Service nickname, API endpoint, and access token are required."));
        return;
    }
    startRequest(tr("Saving service '%1' to Kubo...").arg(nickname),
        tr("Saving remote service '%1'...").arg(nickname));
    if (client)
        client->addRemoteService(nickname, endpoint, token);
}

void RemoteServicesDialog::onRemoveClicked()
{
    // The typed nickname decides, not the list selection: the user may name a service not listed.
    const QString nickname = nicknameEdit->text().trimmed();
    if (nickname.isEmpty()) {
        QMessageBox::information(
            this, tr("Remote services"), tr("Select or enter a service nickname to remove."));
        return;
    }
    // Anything other than an explicit Yes cancels the removal.
    if (showPlainMessage(this, QMessageBox::Question, tr("Remove remote service"),
            tr("Remove service '%1' from Kubo configuration?").arg(nickname),
            QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    startRequest(
        tr("Removing service '%1'...").arg(nickname), tr("Removing remote service '%1'...").arg(nickname));
    if (client)
        client->removeRemoteService(nickname);
}

void RemoteServicesDialog::onTestClicked()
{
    // Testing needs only a nickname; endpoint and token are not read.
    const QString nickname = nicknameEdit->text().trimmed();
    if (nickname.isEmpty()) {
        QMessageBox::information(
            this, tr("Remote services"), tr("Select or enter a service nickname to test."));
        return;
    }
    startRequest(
        tr("Testing service '%1'...").arg(nickname), tr("Testing remote service '%1'...").arg(nickname));
    if (client)
        client->testRemoteService(nickname);
}

// The row is checked against services because the list and services can briefly disagree while
// being refilled. The token is cleared rather than kept, so a token typed for one service is not
// sent along with another's nickname and endpoint.
void RemoteServicesDialog::onServiceSelected()
{
    const int row = selectedRow();
    if (row >= 0 && row < services.size()) {
        nicknameEdit->setText(services.at(row).name);
        endpointEdit->setText(services.at(row).endpoint);
        tokenEdit->clear();
    }
    updateButtons();
}

void RemoteServicesDialog::onServicesReceived(const QList<RemoteServiceEntry>& received)
{
    // Any window may list the services: the one chosen stays chosen while it is listed, and the
    // form keeps what Remove and Test act on, and the token being typed. The list is refilled
    // quietly, so that no row passing by writes the form.
    const int chosenRow = selectedRow();
    // The chosen service is remembered by name from the old entries before they are replaced,
    // since its row may move: with "b" at row 1 and a new list [a, c, b], keptRow becomes 2.
    const QString chosen
        = chosenRow >= 0 && chosenRow < services.size() ? services.at(chosenRow).name : QString();
    // The blocker lasts to the end of the method, so setCurrentRow below does not call
    // onServiceSelected either; the form is only rewritten where that is called explicitly.
    const QSignalBlocker quiet(serviceList);
    services = received;
    serviceList->clear();
    int keptRow = -1;
    for (const RemoteServiceEntry& service : services) {
        // keptRow < 0 keeps the first match when two services share a name.
        if (keptRow < 0 && !chosen.isEmpty() && service.name == chosen)
            keptRow = serviceList->count();
        // Each row reads "name  (endpoint)", or the name alone when the endpoint is empty.
        serviceList->addItem(clipLongLines(service.endpoint.isEmpty()
                ? service.name
                : QStringLiteral("%1  (%2)").arg(service.name, service.endpoint)));
    }
    // The remembered service is still listed: it is reselected and the form stays as the user left
    // it.
    if (keptRow >= 0) {
        serviceList->setCurrentRow(keptRow);
    } else if (serviceList->count() > 0) {
        serviceList->setCurrentRow(0);
        onServiceSelected();
    }

    // setBusy must come before showAnswer, which does not end the busy state itself.
    setBusy(false);
    // The count is of entries received, e.g. "Loaded 3 remote service(s)."
    showAnswer(tr("Loaded %1 remote service(s).").arg(services.size()),
        tr("Loaded %1 remote service(s)").arg(services.size()));
    DialogSizing::requestRefit(this);
}

void RemoteServicesDialog::onServicesFailed(const QString& message)
{
    setBusy(false);
    showAnswer(message, message);
    // showAnswer has just cleared the style, so the error style must be set after it.
    statusLabel->setStyleSheet(errorTextStyle());
    DialogSizing::requestRefit(this);
}

void RemoteServicesDialog::onServiceAdded(const QString& name)
{
    setBusy(false);
    showAnswer(tr("Service '%1' saved to Kubo.").arg(name), tr("Saved remote service '%1'").arg(name));
    // onRefreshClicked then replaces the status text with its loading text and keeps the dialog
    // busy until the new list arrives.
    tokenEdit->clear();
    onRefreshClicked();
}

void RemoteServicesDialog::onServiceAddFailed(const QString& message)
{
    setBusy(false);
    showAnswer(message, message);
    statusLabel->setStyleSheet(errorTextStyle());
    // The form is left as typed, token included, so the user can correct it and save again.
    showPlainMessage(this, QMessageBox::Warning, tr("Remote services"), message);
}

void RemoteServicesDialog::onServiceRemoved(const QString& name)
{
    setBusy(false);
    showAnswer(tr("Service '%1' removed.").arg(name), tr("Removed remote service '%1'").arg(name));
    tokenEdit->clear();
    onRefreshClicked();
}

void RemoteServicesDialog::onServiceRemoveFailed(const QString& message)
{
    setBusy(false);
    showAnswer(message, message);
    statusLabel->setStyleSheet(errorTextStyle());
    showPlainMessage(this, QMessageBox::Warning, tr("Remote services"), message);
}

// One signal carries both outcomes; only a failure gets the error style, and both show a message
// box.
void RemoteServicesDialog::onServiceTested(const QString& name, bool ok, const QString& message)
{
    setBusy(false);
    if (ok) {
        showAnswer(message, tr("Remote service '%1' test passed").arg(name));
        showPlainMessage(this, QMessageBox::Information, tr("Remote services"), message);
    } else {
        showAnswer(message, tr("Remote service '%1' test failed").arg(name));
        statusLabel->setStyleSheet(errorTextStyle());
        showPlainMessage(this, QMessageBox::Warning, tr("Remote services"), message);
    }
}

// Busy disables the list and every edit as well as the buttons; the Close button is never touched.
void RemoteServicesDialog::updateButtons()
{
    const bool hasNickname = !nicknameEdit->text().trimmed().isEmpty();
    const bool complete
        = hasNickname && !endpointEdit->text().trimmed().isEmpty() && !tokenEdit->text().trimmed().isEmpty();
    for (QWidget* widget :
        std::initializer_list<QWidget*> { refreshButton, serviceList, nicknameEdit, endpointEdit, tokenEdit })
        widget->setEnabled(!busy);
    // Save needs all three fields, Test and Remove only a nickname.
    saveButton->setEnabled(complete && !busy);
    testButton->setEnabled(hasNickname && !busy);
    removeButton->setEnabled(hasNickname && !busy);
}

void RemoteServicesDialog::setBusy(bool isBusy)
{
    busy = isBusy;
    updateButtons();
}

// currentRow is -1 when nothing is selected, which every caller treats as no choice.
int RemoteServicesDialog::selectedRow() const
{
    return serviceList->currentRow();
}

// The style is reset so that an error colour from an earlier answer does not stay on the new
// progress text.
void RemoteServicesDialog::startRequest(const QString& statusText, const QString& statusBarText)
{
    setBusy(true);
    statusLabel->setText(statusText);
    statusLabel->setStyleSheet(QString());
    emit statusMessageRequested(statusBarText);
}

// Leaves busy as it is; callers end the busy state first.
void RemoteServicesDialog::showAnswer(const QString& statusText, const QString& statusBarText)
{
    statusLabel->setText(statusText);
    statusLabel->setStyleSheet(QString());
    emit statusMessageRequested(statusBarText);
}
