// Single-key reads and writes, whole-config replacement and the backup.
#include "configdialog.h"

#include "configreplaceeditor.h"
#include "configvaluetext.h"
#include "ipfsclient.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// The key is trimmed; an empty one is reported through onError and no request is sent.
void ConfigDialog::onGetKeyClicked()
{
    const QString key = keyEdit->text().trimmed();
    if (key.isEmpty()) {
        onError(QStringLiteral("Config key is required."));
        return;
    }
    setLoading(true);
    if (client)
        client->fetchConfigKey(key, false);
}

void ConfigDialog::onConfigKeyReceived(const QString& key, const QJsonValue& value)
{
    setLoading(false);
    // An empty key in the reply leaves the key field as the user typed it.
    if (!key.isEmpty())
        keyEdit->setText(key);
    valueEdit->setText(jsonValueToCompactString(value));
    showSuccess(QStringLiteral("Loaded key '%1'").arg(key));
}

void ConfigDialog::onSetKeyClicked()
{
    // The value is sent as text, with flags chosen by the mode. String sends it exactly as typed,
    // untrimmed. Bool trims and lowercases it, so " True " becomes "true", and refuses anything
    // else. JSON parses it and sends it re-serialized by jsonValueToJsonText.
    const QString key = keyEdit->text().trimmed();
    if (key.isEmpty()) {
        onError(QStringLiteral("Config key is required."));
        return;
    }
    const QString typed = valueEdit->text();
    if (typed.trimmed().isEmpty()) {
        onError(QStringLiteral("Config value is required."));
        return;
    }

    QString value = typed;
    bool boolFlag = false;
    bool jsonFlag = false;
    const QString mode = modeCombo->currentText();
    if (mode == QLatin1String("Bool")) {
        value = typed.trimmed().toLower();
        if (value != QLatin1String("true") && value != QLatin1String("false")) {
            onError(QStringLiteral("Bool mode accepts only true or false."));
            return;
        }
        boolFlag = true;
    } else if (mode == QLatin1String("JSON")) {
        QJsonValue parsed;
        if (!parseJsonValueText(typed, &parsed)) {
            onError(QStringLiteral("JSON mode requires a valid JSON value."));
            return;
        }
        value = jsonValueToJsonText(parsed);
        jsonFlag = true;
    }

    // confirm also returns false if the window was deleted while the question was open.
    if (isRiskyConfigKey(key)
        && !confirm(QStringLiteral("Potentially risky key"),
            QStringLiteral(
                "You are changing '%1'.\n\nThis may break RPC connectivity or networking.\nProceed?")
                .arg(key)))
        return;

    // Only the first change after a load takes a snapshot, so the backup holds the config from
    // before the first edit, not from before the latest one.
    takeBackupIfNeeded();
    setLoading(true);
    if (client)
        client->setConfigKey(key, value, boolFlag, jsonFlag);
}

void ConfigDialog::onConfigKeySet(const QString& key, const QJsonValue& value)
{
    setLoading(false);
    showSuccess(QStringLiteral("Updated key '%1' to %2").arg(key, jsonValueToCompactString(value)));
    // Fetches the whole config again so that the tree and currentConfig show the new value.
    onRefreshClicked();
}

void ConfigDialog::takeBackupIfNeeded()
{
    // Nothing is stored before a config has loaded. Once taken, the snapshot is kept until an
    // endpoint change clears hasBackup.
    if (hasBackup || currentConfig.isEmpty())
        return;
    backupConfig = currentConfig;
    hasBackup = true;
    restoreBackupButton->setEnabled(true);
}

void ConfigDialog::onReplaceConfigClicked()
{
    if (currentConfig.isEmpty()) {
        onError(QStringLiteral("Load config first before replacing."));
        return;
    }

    // exec below runs a nested event loop, during which this window may be deleted; the guard
    // tells whether members can still be touched.
    const QPointer<ConfigDialog> guard(this);
    // On the heap: should this window go while the editor is open, the editor goes with it.
    const QPointer<ConfigReplaceEditor> editor = new ConfigReplaceEditor(currentConfig, size(), this);
    // Text the node refused comes back once, so that its edits are not lost.
    if (!refusedReplaceText.isEmpty())
        editor->restoreRefusedText(refusedReplaceText, refusedReplaceReason);
    // Cleared whether or not the editor is accepted, so a refused text is offered only once.
    refusedReplaceText.clear();
    refusedReplaceReason.clear();
    const int result = editor->exec();
    if (!guard)
        return;
    // The editor closes with "Replace" only on a JSON object.
    const QString text = editor->text();
    // The text is read before the editor is deleted. It is deleted before the confirmation, so
    // only one modal window is open at a time.
    delete editor.data();
    if (result != QDialog::Accepted)
        return;
    if (!confirm(QStringLiteral("Replace full config"),
            QStringLiteral("This will replace the entire Kubo config.\n\nContinue?")))
        return;

    takeBackupIfNeeded();
    setLoading(true);
    // Kept so that, if the node refuses it, onConfigReplaceFailed can store it for the next
    // editor.
    replaceTextInFlight = text;
    if (client)
        client->replaceConfig(text.toUtf8());
}

void ConfigDialog::onConfigReplaceSucceeded()
{
    // A refused text from before is older than the config now in place.
    replaceTextInFlight.clear();
    refusedReplaceText.clear();
    refusedReplaceReason.clear();
    setLoading(false);
    showSuccess(QStringLiteral("Config replaced successfully."));
    onRefreshClicked();
}

void ConfigDialog::onConfigReplaceFailed(const QString& message)
{
    // The in-flight text is empty after a restore, so a failed restore leaves no refused text for
    // the editor.
    if (!replaceTextInFlight.isEmpty()) {
        refusedReplaceText = replaceTextInFlight;
        refusedReplaceReason = message;
        replaceTextInFlight.clear();
    }
    onError(message);
}

void ConfigDialog::onRestoreBackupClicked()
{
    if (!hasBackup) {
        onError(QStringLiteral("No backup is available."));
        return;
    }
    if (!confirm(QStringLiteral("Restore backup"),
            QStringLiteral("Restore the previously backed-up config snapshot?")))
        return;
    setLoading(true);
    // A restore sends the backup itself, and hasBackup stays true, so it can be sent again after a
    // failure.
    replaceTextInFlight.clear();
    if (client)
        client->replaceConfig(QJsonDocument(backupConfig).toJson(QJsonDocument::Indented));
}
