/*
 * Builds the config window and shows the node's config as a tree. The window's buttons and the
 * client's config signals are wired to its slots. A refresh disables the inputs through setLoading
 * and asks the client for the config. The reply, in onConfigReceived, stores it in currentConfig,
 * rebuilds the tree and re-enables the inputs; a failure goes through onError the same way. Status
 * text goes to the window's own label and, through statusMessageRequested, to the main window's
 * status line, with statusLineShowsError recording whether that line last showed an error from
 * here. The tree's expand or collapse choice is kept in app settings and applied on every load.
 */
#include "configdialog.h"

#include "appsettings.h"
#include "configvaluetext.h"
#include "dialogsizing.h"
#include "displaytext.h"
#include "elidedlabel.h"
#include "ipfsclient.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The app-settings key under which the tree's last expand or collapse choice is kept, read on each
// load and written by the toggle button.
QString treeExpandedKey()
{
    return QStringLiteral("ConfigDialog/treeExpanded");
}

bool treeExpandedSetting()
{
    // With nothing stored yet, the tree counts as expanded.
    return appSettings().value(treeExpandedKey(), true).toBool();
}

QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    return button;
}

// Calls function on every item that has children, in the order the tree shows them (parent before
// children, top to bottom). It uses an explicit stack instead of recursion, so the depth of the
// config does not add call frames.
template <typename Function> void forEachItemWithChildren(QTreeWidget* tree, Function function)
{
    QList<QTreeWidgetItem*> stack;
    // Top-level items are pushed in reverse so that takeLast pops the first one first; the
    // children below are pushed the same way for the same reason.
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i)
        stack.append(tree->topLevelItem(i));
    while (!stack.isEmpty()) {
        QTreeWidgetItem* item = stack.takeLast();
        // Leaves are skipped: they have no branch to expand, and they have no children to push.
        if (item->childCount() == 0)
            continue;
        function(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.append(item->child(i));
    }
}

} // namespace

// client may be null: the buttons still work locally, but no request is sent and no reply ever
// arrives.
ConfigDialog::ConfigDialog(IpfsClient* client, QWidget* parent)
    : QDialog(parent)
    , client(client)
{
    setWindowTitle(QStringLiteral("Kubo config"));
    // Must come before sizing, the button text and connectSignals, which all use the widgets
    // created here.
    buildLayout();

    DialogSizing::Options sizing;
    sizing.settingsKey = QStringLiteral("Dialogs/ConfigDialog");
    sizing.minimumSize = QSize(560, 400);
    sizing.preferredSize = QSize(1240, 860);
    sizing.maxScreenWidthFraction = 0.85;
    sizing.maxScreenHeightFraction = 0.75;
    DialogSizing::attach(this, sizing);

    // The tree is still empty here, so the text follows the stored setting.
    updateExpandCollapseButtonText();
    connectSignals();
    // The empty preferred name leaves the choice of the selected preset to rebuildPresetCombo.
    rebuildPresetCombo(QString());
}

void ConfigDialog::buildLayout()
{
    auto* layout = new QVBoxLayout(this);

    // Created without text; updateExpandCollapseButtonText sets it from the tree's state.
    expandCollapseBtn = makeButton(QString(), QStringLiteral("expandCollapseBtn"), this);
    statusLabel
        = new ElidedLabel(QStringLiteral("Click Refresh to load config from /api/v0/config/show"), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setStyleSheet(hintTextStyle());
    refreshButton = makeButton(QStringLiteral("Refresh"), QStringLiteral("refreshButton"), this);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(expandCollapseBtn);
    topRow->addWidget(statusLabel, 1);
    topRow->addStretch();
    topRow->addWidget(refreshButton);
    layout->addLayout(topRow);

    keyEdit = new QLineEdit(this);
    keyEdit->setObjectName(QStringLiteral("keyEdit"));
    keyEdit->setPlaceholderText(QStringLiteral("Config key (e.g. Addresses.API)"));
    valueEdit = new QLineEdit(this);
    valueEdit->setObjectName(QStringLiteral("valueEdit"));
    valueEdit->setPlaceholderText(QStringLiteral("Value"));
    modeCombo = new QComboBox(this);
    modeCombo->setObjectName(QStringLiteral("modeCombo"));
    modeCombo->addItems({ QStringLiteral("String"), QStringLiteral("Bool"), QStringLiteral("JSON") });
    getButton = makeButton(QStringLiteral("Get"), QStringLiteral("getButton"), this);
    setButton = makeButton(QStringLiteral("Set"), QStringLiteral("setButton"), this);
    replaceButton = makeButton(QStringLiteral("Replace Config…"), QStringLiteral("replaceButton"), this);
    restoreBackupButton
        = makeButton(QStringLiteral("Restore Backup"), QStringLiteral("restoreBackupButton"), this);
    // Stays disabled until takeBackupIfNeeded stores a snapshot; after that, setLoading keeps it
    // tied to hasBackup.
    restoreBackupButton->setEnabled(false);
    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(keyEdit, 2);
    keyRow->addWidget(valueEdit, 3);
    keyRow->addWidget(modeCombo);
    keyRow->addWidget(getButton);
    keyRow->addWidget(setButton);
    keyRow->addWidget(replaceButton);
    keyRow->addWidget(restoreBackupButton);
    layout->addLayout(keyRow);

    presetCombo = new QComboBox(this);
    presetCombo->setObjectName(QStringLiteral("presetCombo"));
    applyPresetButton = makeButton(QStringLiteral("Apply Preset"), QStringLiteral("applyPresetButton"), this);
    savePresetButton = makeButton(QStringLiteral("Save Preset"), QStringLiteral("savePresetButton"), this);
    deletePresetButton
        = makeButton(QStringLiteral("Delete Preset"), QStringLiteral("deletePresetButton"), this);
    importPresetsButton
        = makeButton(QStringLiteral("Import Presets"), QStringLiteral("importPresetsButton"), this);
    exportPresetsButton
        = makeButton(QStringLiteral("Export Presets"), QStringLiteral("exportPresetsButton"), this);
    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel(QStringLiteral("Presets:"), this));
    presetRow->addWidget(presetCombo, 1);
    presetRow->addWidget(applyPresetButton);
    presetRow->addWidget(savePresetButton);
    presetRow->addWidget(deletePresetButton);
    presetRow->addWidget(importPresetsButton);
    presetRow->addWidget(exportPresetsButton);
    layout->addLayout(presetRow);

    configTree = new QTreeWidget(this);
    configTree->setObjectName(QStringLiteral("configTree"));
    configTree->setHeaderLabels({ QStringLiteral("Key"), QStringLiteral("Value") });
    configTree->setColumnWidth(0, 220);
    configTree->setAlternatingRowColors(true);
    configTree->setAnimated(true);
    configTree->setExpandsOnDoubleClick(true);
    configTree->header()->setStretchLastSection(true);
    // Stretch factor 1 gives the tree all the height the three rows of controls leave.
    layout->addWidget(configTree, 1);
}

void ConfigDialog::connectSignals()
{
    connect(expandCollapseBtn, &QPushButton::clicked, this, &ConfigDialog::onExpandCollapseClicked);
    connect(refreshButton, &QPushButton::clicked, this, &ConfigDialog::onRefreshClicked);
    connect(getButton, &QPushButton::clicked, this, &ConfigDialog::onGetKeyClicked);
    connect(setButton, &QPushButton::clicked, this, &ConfigDialog::onSetKeyClicked);
    connect(replaceButton, &QPushButton::clicked, this, &ConfigDialog::onReplaceConfigClicked);
    connect(restoreBackupButton, &QPushButton::clicked, this, &ConfigDialog::onRestoreBackupClicked);
    connect(applyPresetButton, &QPushButton::clicked, this, &ConfigDialog::onApplyPresetClicked);
    connect(savePresetButton, &QPushButton::clicked, this, &ConfigDialog::onSavePresetClicked);
    connect(deletePresetButton, &QPushButton::clicked, this, &ConfigDialog::onDeletePresetClicked);
    connect(importPresetsButton, &QPushButton::clicked, this, &ConfigDialog::onImportPresetsClicked);
    connect(exportPresetsButton, &QPushButton::clicked, this, &ConfigDialog::onExportPresetsClicked);

    // Without a client, only the window's own buttons are connected.
    if (!client)
        return;
    connect(client, &IpfsClient::endpointChanged, this, &ConfigDialog::onEndpointChanged);
    connect(client, &IpfsClient::configReceived, this, &ConfigDialog::onConfigReceived);
    connect(client, &IpfsClient::configKeyReceived, this, &ConfigDialog::onConfigKeyReceived);
    connect(client, &IpfsClient::configKeySet, this, &ConfigDialog::onConfigKeySet);
    connect(client, &IpfsClient::configReplaceSucceeded, this, &ConfigDialog::onConfigReplaceSucceeded);
    // The fetch, key-read and key-write failures share onError. A failed replace has its own slot
    // so that the refused text can be kept for the editor.
    connect(client, &IpfsClient::configFailed, this, &ConfigDialog::onError);
    connect(client, &IpfsClient::configKeyRequestFailed, this, &ConfigDialog::onError);
    connect(client, &IpfsClient::configKeySetFailed, this, &ConfigDialog::onError);
    connect(client, &IpfsClient::configReplaceFailed, this, &ConfigDialog::onConfigReplaceFailed);
}

void ConfigDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Loads on the first showing, and again on any showing while the tree is empty, such as after
    // an endpoint change that happened while the window was hidden.
    if (configTree->topLevelItemCount() == 0)
        onRefreshClicked();
}

// The config shown, the backup and a refused text are the previous node's: replaced or restored on
// the new node, they would overwrite its own config with another node's addresses and datastore.
void ConfigDialog::onEndpointChanged()
{
    // Everything tied to the old node is dropped together, including the backup, so Restore Backup
    // cannot send another node's snapshot.
    currentConfig = QJsonObject();
    configTree->clear();
    backupConfig = QJsonObject();
    hasBackup = false;
    replaceTextInFlight.clear();
    refusedReplaceText.clear();
    refusedReplaceReason.clear();
    restoreBackupButton->setEnabled(false);
    // When hidden, the emptied tree makes the next showEvent fetch instead.
    if (isVisible())
        onRefreshClicked();
}

void ConfigDialog::onRefreshClicked()
{
    // The inputs stay disabled until onConfigReceived or onError calls setLoading(false).
    setLoading(true);
    requestStatusMessage(QStringLiteral("Fetching config…"));
    if (client)
        client->fetchConfig();
}

void ConfigDialog::setLoading(bool loading)
{
    // Every input except the expand/collapse button is toggled; that button only changes the view
    // and stays usable while a request runs.
    for (QWidget* widget : std::initializer_list<QWidget*> { refreshButton, getButton, setButton,
             replaceButton, keyEdit, valueEdit, modeCombo, presetCombo, applyPresetButton, savePresetButton,
             deletePresetButton, importPresetsButton, exportPresetsButton })
        widget->setEnabled(!loading);
    // Restore Backup is enabled only when a snapshot exists and no request is running.
    restoreBackupButton->setEnabled(hasBackup && !loading);
    // When loading ends, the label is left alone, because the caller sets its own success or error
    // text right after.
    if (loading)
        statusLabel->setText(QStringLiteral("Loading…"));
}

void ConfigDialog::showSuccess(const QString& text)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(QString());
    // Success reaches the main status line only when that line shows this window's error, so that
    // the error is replaced; otherwise the line keeps the last message sent from here, such as
    // "Config loaded".
    if (statusLineShowsError)
        requestStatusMessage(text);
}

void ConfigDialog::onError(const QString& message)
{
    setLoading(false);
    statusLabel->setText(message);
    statusLabel->setStyleSheet(errorTextStyle());
    // The error flag set here makes the next showSuccess overwrite this message on the main status
    // line.
    requestStatusMessage(QStringLiteral("Config error: %1").arg(message), true);
}

void ConfigDialog::requestStatusMessage(const QString& message, bool isError)
{
    // Every message sets the flag, so any later plain message also clears the error mark.
    statusLineShowsError = isError;
    emit statusMessageRequested(message);
}

bool ConfigDialog::confirm(const QString& title, const QString& text, AskAs kind)
{
    // The message box runs a nested event loop, during which this dialog can be deleted. The
    // QPointer turns null then, and confirm returns false, so callers return without touching
    // members.
    const QPointer<ConfigDialog> guard(this);
    // Preset names come from files and keys from presets: text, never markup.
    const auto answer
        = showPlainMessage(this, kind == AskAs::Question ? QMessageBox::Question : QMessageBox::Warning,
            title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return guard && answer == QMessageBox::Yes;
}

void ConfigDialog::onConfigReceived(const QJsonObject& config)
{
    setLoading(false);
    currentConfig = config;
    configTree->clear();
    for (auto it = config.constBegin(); it != config.constEnd(); ++it)
        populateTreeFromJson(nullptr, it.key(), it.value());
    // populateTreeFromJson leaves every branch expanded; this line applies the stored choice over
    // that.
    setTreeExpanded(treeExpandedSetting());

    updateExpandCollapseButtonText();
    // config.size() counts only top-level keys: a config with "API" and "Addresses" objects
    // reports 2, however many keys they hold.
    showSuccess(QStringLiteral("Loaded %1 top-level keys from /api/v0/config/show").arg(config.size()));
    requestStatusMessage(QStringLiteral("Config loaded (%1 keys)").arg(config.size()));
    DialogSizing::requestRefit(this);
}

// Adds one item for key below parent, or at top level when parent is null. Objects and arrays
// recurse, array elements being keyed "[0]", "[1]" and so on under a "key []" label. Scalars put
// the key in column 0 and the display text in column 1, both clipped by clipLongLines. An empty
// object or array becomes an item without children.
void ConfigDialog::populateTreeFromJson(QTreeWidgetItem* parent, const QString& key, const QJsonValue& value)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(configTree);
    if (value.isObject()) {
        item->setText(0, key);
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            populateTreeFromJson(item, it.key(), it.value());
        // Branches start expanded; onConfigReceived then applies the stored choice over this.
        item->setExpanded(true);
    } else if (value.isArray()) {
        item->setText(0, key + QStringLiteral(" []"));
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            populateTreeFromJson(item, QStringLiteral("[%1]").arg(i), array.at(i));
        item->setExpanded(true);
    } else {
        item->setText(0, clipLongLines(key));
        item->setText(1, clipLongLines(jsonValueToDisplayString(value)));
    }
}

bool ConfigDialog::treeShownExpanded() const
{
    // If the first top-level item is a leaf, the stored setting decides, even if other branches
    // were toggled by hand since.
    if (QTreeWidgetItem* first = configTree->topLevelItem(0); first && first->childCount() > 0)
        return first->isExpanded();
    return treeExpandedSetting();
}

void ConfigDialog::updateExpandCollapseButtonText()
{
    expandCollapseBtn->setText(
        treeShownExpanded() ? QStringLiteral("Collapse All") : QStringLiteral("Expand All"));
}

void ConfigDialog::onExpandCollapseClicked()
{
    // With no tree there is nothing to toggle, and the stored setting stays as it is.
    if (configTree->topLevelItemCount() == 0)
        return;
    // The state the button's text stands for: a first key without children (a plain value or an
    // empty object) says nothing about the branches, and going by it would leave the button stuck.
    const bool expand = !treeShownExpanded();
    setTreeExpanded(expand);
    // Stored so that the next load, in this window or a later one, starts in the same state.
    appSettings().setValue(treeExpandedKey(), expand);
    updateExpandCollapseButtonText();
    requestStatusMessage(
        expand ? QStringLiteral("Expanded config tree") : QStringLiteral("Collapsed config tree"));
}

void ConfigDialog::setTreeExpanded(bool expanded)
{
    // Only items with children are touched; setting a leaf's expanded state would change nothing
    // visible.
    forEachItemWithChildren(configTree, [expanded](QTreeWidgetItem* item) { item->setExpanded(expanded); });
}

void ConfigDialog::clearTree()
{
    // Only the view is emptied; currentConfig and the backup are kept.
    configTree->clear();
}
