/*
 * Handles IPNS from the main window: opening a name through the public gateway, publishing a
 * pinned CID under a node key, and resolving a name. Publishing takes two round trips.
 * publishToIpns stores the CID in pendingPublishCid and asks the client for keys, the key slots
 * prompt for a key, and publishAfterKeyChoice sends the publish. The publish result slots then
 * clear the pending CID. Resolving keeps no state between the prompt and its result slots. Both
 * result slots show a plain-text box whose extra buttons depend on which result fields are set,
 * then act on the button that closed it.
 */
#include "mainwindow.h"

#include "displaytext.h"
#include "gateway.h"
#include "ipfsclient.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

namespace {

// Stripped before a gateway URL is built, and tested to decide which buttons a result box offers.
const QString kIpfsPrefix = QStringLiteral("/ipfs/");
const QString kIpnsPrefix = QStringLiteral("/ipns/");
// Shared by the open and resolve prompts.
const QString kNamePromptLabel = QStringLiteral("IPNS name (k51..., peer id, or /ipns/...):");
const QString kPublishTitle = QStringLiteral("Publish to IPNS");

// Node texts and names reach these labels: shown as plain text, never as markup.
void usePlainTextLabel(QInputDialog& dialog)
{
    // Only the first QLabel child found is switched; with none found the dialog is left as it is.
    if (auto* label = dialog.findChild<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

// A single-line text prompt; returns false when cancelled.
bool promptText(
    QWidget* parent, const QString& title, const QString& label, const QString& text, QString* answer)
{
    QInputDialog dialog(parent);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    usePlainTextLabel(dialog);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(text);
    // exec runs a local event loop, so other signals, such as a second key list, can be handled
    // before it returns.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *answer = dialog.textValue();
    return true;
}

// An editable list prompt with the first item current; returns false when cancelled.
bool promptItem(
    QWidget* parent, const QString& title, const QString& label, const QStringList& items, QString* answer)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    usePlainTextLabel(dialog);
    dialog.setComboBoxItems(items);
    // Editable, so a key the node did not list can still be typed.
    dialog.setComboBoxEditable(true);
    if (!items.isEmpty())
        dialog.setTextValue(items.first());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *answer = dialog.textValue();
    return true;
}

// Strips the prefix once and only at the start: "/ipns/k51abc" gives "k51abc", and "k51abc" comes
// back unchanged.
QString withoutPrefix(const QString& text, const QString& prefix)
{
    return text.startsWith(prefix) ? text.mid(prefix.size()) : text;
}

// Runs a result box whose action buttons are already added; returns the button that closed it
// (OK also for Escape).
QAbstractButton* runResultBox(QMessageBox& box, const QString& title, const QString& text)
{
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // OK is added after the caller's action buttons and doubles as the Escape button. Closing with
    // Escape returns OK, which matches none of the caller's pointers, so nothing further happens.
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return box.clickedButton();
}

} // namespace

void MainWindow::onOpenViaIpnsClicked()
{
    // A gateway knows nothing of the node's key names ("self"), only names: the node's own is its
    // peer id. Unknown while no node answers, and then nothing is offered.
    QString answer;
    // The prompt is prefilled with peerId, which is empty while no node has answered.
    if (!promptText(this, QStringLiteral("Open via IPNS"), kNamePromptLabel, peerId, &answer))
        return;
    // Trims, strips one "/ipns/" and trims again: " /ipns/ k51x " gives "k51x". Anything after the
    // name, such as "/sub", is kept.
    const QString name = withoutPrefix(answer.trimmed(), kIpnsPrefix).trimmed();
    if (name.isEmpty())
        return;
    QDesktopServices::openUrl(publicIpnsUrl(name));
    setStatusMessage(QStringLiteral("Opening /ipns/%1 in browser\u2026").arg(name));
}

void MainWindow::onPublishToIpnsClicked()
{
    // Publishes only the first selected row's CID, however many rows are selected.
    if (tableView->selectionModel()->hasSelection())
        publishToIpns(firstSelectedCid());
}

void MainWindow::publishToIpns(const QString& pinCid)
{
    // Publishing is only offered for pinned content; context menu calls arrive here too and get
    // the same check.
    if (contentMode != QLatin1String("pinned"))
        return;
    const QString cid = pinCid.trimmed();
    if (cid.isEmpty())
        return;
    // A non-empty pendingPublishCid marks a publish in progress; the key slots ignore answers
    // while it is empty. A second call before the keys arrive overwrites it.
    pendingPublishCid = cid;
    setStatusMessage(QStringLiteral("Fetching IPNS keys for publish (%1)\u2026").arg(cid));
    client->fetchIpnsKeys();
}

void MainWindow::onIpnsKeysReceived(const QList<IpnsKeyEntry>& keys)
{
    if (pendingPublishCid.isEmpty())
        return;
    // "self" always comes first, even when the node lists no keys. Empty and repeated names are
    // dropped, so [self, "", blog, blog] gives [self, blog].
    QStringList items { QStringLiteral("self") };
    for (const IpnsKeyEntry& key : keys) {
        if (!key.name.isEmpty() && !items.contains(key.name))
            items.append(key.name);
    }
    // The prompt names this CID; a publish started while it is open must not swap it.
    const QString cid = pendingPublishCid;
    QString answer;
    const bool ok = promptItem(
        this, kPublishTitle, QStringLiteral("Publish CID\n%1\n\nSelect key:").arg(cid), items, &answer);
    // A cancelled prompt arrives as ok == false and is handled there.
    publishAfterKeyChoice(cid, ok, answer);
}

void MainWindow::onIpnsKeysFailed(const QString& message)
{
    if (pendingPublishCid.isEmpty())
        return;
    const QString cid = pendingPublishCid;
    QString answer;
    // The error text goes into a plain-text label, and "self" is prefilled as the key.
    const bool ok = promptText(this, kPublishTitle,
        QStringLiteral("Could not load keys automatically.\n\n%1\n\nEnter key name:").arg(message),
        QStringLiteral("self"), &answer);
    publishAfterKeyChoice(cid, ok, answer);
}

void MainWindow::publishAfterKeyChoice(const QString& cid, bool ok, const QString& answer)
{
    const QString key = answer.trimmed();
    // A cancel or a blank key ends the publish here; otherwise pendingPublishCid stays set until a
    // publish result slot clears it.
    if (!ok || key.isEmpty()) {
        pendingPublishCid.clear();
        setStatusMessage(QStringLiteral("IPNS publish cancelled"));
        return;
    }
    setStatusMessage(QStringLiteral("Publishing %1 to IPNS key '%2'\u2026").arg(cid, key));
    // Sends the CID captured before the prompt, not whatever pendingPublishCid holds now.
    client->publishIpns(cid, key);
}

void MainWindow::onIpnsPublished(const IpnsPublishResult& result)
{
    // Cleared for any outcome, so a later key list no longer raises a prompt.
    pendingPublishCid.clear();
    const QString unknown = QStringLiteral("(unknown)");
    // The placeholders serve the text only; the buttons below test the raw result fields.
    const QString shownName = result.name.isEmpty() ? unknown : result.name;
    const QString shownValue = result.value.isEmpty() ? unknown : result.value;
    const QString summary
        = clipLongLines(QStringLiteral("IPNS publish succeeded: %1 -> %2").arg(shownName, shownValue));
    showNotification(summary, false);
    setStatusMessage(summary);

    QMessageBox box(this);
    QPushButton* copyName = nullptr;
    QPushButton* openName = nullptr;
    QPushButton* openValue = nullptr;
    // Name buttons appear only for a non-blank name. The value button appears only for an "/ipfs/"
    // value, so an "/ipns/" value gets none.
    if (!result.name.trimmed().isEmpty()) {
        copyName = box.addButton(QStringLiteral("Copy /ipns/..."), QMessageBox::ActionRole);
        openName = box.addButton(QStringLiteral("Open /ipns/..."), QMessageBox::ActionRole);
    }
    if (result.value.startsWith(kIpfsPrefix))
        openValue = box.addButton(QStringLiteral("Open published value"), QMessageBox::ActionRole);
    // An empty key is shown as "self".
    const QString key = result.key.isEmpty() ? QStringLiteral("self") : result.key;
    QAbstractButton* clicked = runResultBox(box, QStringLiteral("IPNS publish"),
        clipLongLines(QStringLiteral("Key: %1\nName: %2\nValue: %3").arg(key, shownName, shownValue)));

    if (clicked && clicked == copyName) {
        // Copies the name exactly as the node returned it, with any prefix it carries.
        QGuiApplication::clipboard()->setText(result.name);
        setStatusMessage(clipLongLines(QStringLiteral("Copied IPNS name: %1").arg(result.name)));
    } else if (clicked && clicked == openName) {
        const QString name = withoutPrefix(result.name.trimmed(), kIpnsPrefix).trimmed();
        if (!name.isEmpty())
            QDesktopServices::openUrl(publicIpnsUrl(name));
    } else if (clicked && clicked == openValue) {
        // "/ipfs/bafy…/f" gives "bafy…/f", so a subpath is kept in the URL.
        const QString path = withoutPrefix(result.value, kIpfsPrefix).trimmed();
        if (!path.isEmpty())
            QDesktopServices::openUrl(publicIpfsUrl(path));
    }
}

void MainWindow::onIpnsPublishFailed(const QString& message)
{
    pendingPublishCid.clear();
    showNotification(message, true);
    setStatusMessage(QStringLiteral("Error: %1").arg(message));
}

void MainWindow::onResolveIpnsClicked()
{
    QString answer;
    if (!promptText(this, QStringLiteral("Resolve IPNS"), kNamePromptLabel, QString(), &answer))
        return;
    // Unlike the open prompt, the name is sent as typed, with or without "/ipns/", and only
    // trimmed.
    const QString name = answer.trimmed();
    if (name.isEmpty())
        return;
    setStatusMessage(QStringLiteral("Resolving %1\u2026").arg(name));
    client->resolveIpns(name);
}

void MainWindow::onIpnsResolved(const IpnsResolveResult& result)
{
    const QString shownName = result.name.isEmpty() ? QStringLiteral("(unknown)") : result.name;
    const QString shownPath = result.path.isEmpty() ? QStringLiteral("(empty)") : result.path;
    const QString summary = clipLongLines(QStringLiteral("%1 -> %2").arg(shownName, shownPath));
    const QString resolvedText = QStringLiteral("IPNS resolved: %1").arg(summary);
    showNotification(resolvedText, false);
    setStatusMessage(resolvedText);

    QMessageBox box(this);
    QPushButton* copyName = nullptr;
    QPushButton* copyPath = nullptr;
    QPushButton* openTarget = nullptr;
    QPushButton* openName = nullptr;
    // Tested on the shown name, so an empty name ("(unknown)") or a bare "k51…" gets neither name
    // button.
    const bool nameIsIpns = shownName.startsWith(kIpnsPrefix);
    if (nameIsIpns)
        copyName = box.addButton(QStringLiteral("Copy IPNS name"), QMessageBox::ActionRole);
    // Copy appears for any non-blank path; opening appears only for an "/ipfs/" path.
    if (!result.path.trimmed().isEmpty())
        copyPath = box.addButton(QStringLiteral("Copy resolved path"), QMessageBox::ActionRole);
    if (shownPath.startsWith(kIpfsPrefix))
        openTarget = box.addButton(QStringLiteral("Open resolved target"), QMessageBox::ActionRole);
    if (nameIsIpns)
        openName = box.addButton(QStringLiteral("Open IPNS name"), QMessageBox::ActionRole);
    QAbstractButton* clicked = runResultBox(box, QStringLiteral("IPNS resolve"), summary);

    if (clicked && clicked == copyName) {
        // Copies the name including its "/ipns/" prefix.
        QGuiApplication::clipboard()->setText(shownName);
        setStatusMessage(clipLongLines(QStringLiteral("Copied IPNS name: %1").arg(shownName)));
    } else if (clicked && clicked == copyPath) {
        QGuiApplication::clipboard()->setText(result.path);
        setStatusMessage(clipLongLines(QStringLiteral("Copied resolved path: %1").arg(result.path)));
    } else if (clicked && clicked == openTarget) {
        const QString path = withoutPrefix(shownPath, kIpfsPrefix).trimmed();
        if (!path.isEmpty())
            QDesktopServices::openUrl(publicIpfsUrl(path));
    } else if (clicked && clicked == openName) {
        const QString name = withoutPrefix(shownName, kIpnsPrefix).trimmed();
        if (!name.isEmpty())
            QDesktopServices::openUrl(publicIpnsUrl(name));
    }
}

void MainWindow::onIpnsResolveFailed(const QString& message)
{
    // A resolve keeps no pending state, so a failure only reports.
    showNotification(message, true);
    setStatusMessage(QStringLiteral("Error: %1").arg(message));
}
