/*
 * Builds the main window's widgets and wires them to MainWindow's slots: the menu bar, the tool
 * bar with its combos, search box and window buttons, the central table over proxy and model with
 * a notification line above and an identity and count frame below, the status bar, and the about
 * box. The pointers kept here (refreshBtn, tableView, peerIdLabel, countLabel, statsLine1, the
 * unpin and publish actions and more) are the ones the refresh, remote pin and settings code later
 * enables, relabels or hides. setupCentralWidget needs proxy and model to exist already, since the
 * view, its selection keeper and the header's own selection model are all built on them.
 */
#include "mainwindow.h"

#include "connectionstatusdot.h"
#include "elidedlabel.h"
#include "pinmodel.h"
#include "pinselectionkeeper.h"
#include "splitactionbutton.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Set at build time by a macro; the about box shows it as a link, escaped for rich text.
const QString kProductSiteUrl = QStringLiteral(VAXEL_UPDATE_BASE_URL);

// A label's context menu with one entry that copies the label's current text.
void addCopyMenu(QLabel* label, const QString& actionText)
{
    // With this policy the label emits customContextMenuRequested instead of opening its own menu,
    // so the single Copy entry is all the user sees.
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    // The connection's context is the label itself, so it goes away with the label; actionText is
    // captured by value and outlives the call.
    QObject::connect(
        label, &QLabel::customContextMenuRequested, label, [label, actionText](const QPoint& pos) {
            // The menu lives on the stack: exec blocks until an entry is chosen or the menu is
            // dismissed, and the menu and its action are destroyed on return.
            QMenu menu(label);
            QAction* copy = menu.addAction(actionText);
            QObject::connect(copy, &QAction::triggered, label,
                [label] { QGuiApplication::clipboard()->setText(label->text()); });
            menu.exec(label->mapToGlobal(pos));
        });
}

// Two chevrons in the given colour, for the tool bar's overflow button.
QIcon overflowIcon(const QColor& colour)
{
    QIcon icon;
    // One pixmap per size so the icon stays sharp at 16 and at 32 pixels.
    for (const int side : { 16, 32 }) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Coordinates are drawn on a 16-unit grid and scaled: at side 32 the unit is 2, so the pen
        // is 3.2 pixels wide and the point (3.5, 4) lands at (7, 8).
        const qreal unit = side / 16.0;
        painter.setPen(QPen(colour, 1.6 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Each chevron runs from (left, 4) to (left + 4, 8) and back to (left, 12), a
        // right-pointing arrow; left 3.5 and 8.5 put the two side by side, spanning 3.5 to 12.5.
        for (const qreal left : { 3.5, 8.5 }) {
            const QPointF points[] { QPointF(left, 4) * unit, QPointF(left + 4, 8) * unit,
                QPointF(left, 12) * unit };
            painter.drawPolyline(points, 3);
        }
        // Painting must be finished before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// Actions stored as members are the ones other code toggles; the others are local and only
// connected here.
void MainWindow::setupMenuBar()
{
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    addToIpfsAction = fileMenu->addAction(QStringLiteral("Add to &IPFS\u2026"));
    connect(addToIpfsAction, &QAction::triggered, this, &MainWindow::onAddToIpfsClicked);
    fileMenu->addSeparator();
    QAction* settingsAction = fileMenu->addAction(QStringLiteral("&Settings..."));
    settingsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settingsAction, &QAction::triggered, this, &MainWindow::onSettingsClicked);
    QAction* remoteServicesAction = fileMenu->addAction(QStringLiteral("Remote &Services..."));
    connect(remoteServicesAction, &QAction::triggered, this, &MainWindow::onRemoteServicesClicked);
    fileMenu->addSeparator();
    QAction* quitAction = fileMenu->addAction(QStringLiteral("&Quit"));
    quitAction->setShortcut(QKeySequence::Quit);
    // Quits the whole application rather than closing this window.
    connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

    QMenu* editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* copyAction = editMenu->addAction(QStringLiteral("&Copy CID"));
    copyAction->setShortcut(QKeySequence::Copy);
    connect(copyAction, &QAction::triggered, this, &MainWindow::onCopySelectedCID);
    QAction* gatewayAction = editMenu->addAction(QStringLiteral("Open from &gateway"));
    gatewayAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(gatewayAction, &QAction::triggered, this, &MainWindow::onOpenInGateway);
    QAction* localAction = editMenu->addAction(QStringLiteral("Open from &local"));
    localAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(localAction, &QAction::triggered, this, &MainWindow::onOpenFromLocal);
    openViaIpnsAction = editMenu->addAction(QStringLiteral("Open via I&PNS..."));
    connect(openViaIpnsAction, &QAction::triggered, this, &MainWindow::onOpenViaIpnsClicked);
    publishToIpnsAction = editMenu->addAction(QStringLiteral("Publish to &IPNS..."));
    // Stays off until onPinsApplied finds a selection in pinned mode; emptyTable turns it off
    // again.
    publishToIpnsAction->setEnabled(false);
    connect(publishToIpnsAction, &QAction::triggered, this, &MainWindow::onPublishToIpnsClicked);
    resolveIpnsAction = editMenu->addAction(QStringLiteral("&Resolve IPNS..."));
    connect(resolveIpnsAction, &QAction::triggered, this, &MainWindow::onResolveIpnsClicked);
    editMenu->addSeparator();
    unpinSelectedAction = editMenu->addAction(QStringLiteral("Unpin selected"));
    unpinSelectedAction->setEnabled(false);
    connect(unpinSelectedAction, &QAction::triggered, this, &MainWindow::onUnpinSelected);
    // Enabled by onPinsApplied only in pinned mode with at least one row in the model.
    unpinAllAction = editMenu->addAction(QStringLiteral("Unpin all listed CIDs"));
    unpinAllAction->setEnabled(false);
    connect(unpinAllAction, &QAction::triggered, this, &MainWindow::onUnpinAll);

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* aboutAction = helpMenu->addAction(QStringLiteral("About Vaxel"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::showAboutBox);
    QAction* aboutQtAction = helpMenu->addAction(QStringLiteral("About Qt"));
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
}

void MainWindow::setupToolBar()
{
    QToolBar* toolBar = addToolBar(QStringLiteral("Main"));
    toolBar->setObjectName(QStringLiteral("mainToolBar"));
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(20, 20));

    // The same text setRefreshing restores. While a load runs the button is disabled, and
    // triggerRefresh(false) and onStreamEntriesLoaded both read that state, so clicks and
    // auto-refresh ticks during a load do nothing.
    refreshBtn = new QPushButton(QStringLiteral("\u27F3  Refresh"), toolBar);
    refreshBtn->setObjectName(QStringLiteral("refreshBtn"));
    refreshBtn->setToolTip(QString());
    connect(refreshBtn, &QPushButton::clicked, this, &MainWindow::onRefreshClicked);
    toolBar->addWidget(refreshBtn);

    addBtn = new QPushButton(QStringLiteral("+  Add to IPFS"), toolBar);
    addBtn->setObjectName(QStringLiteral("actionBtn"));
    connect(addBtn, &QPushButton::clicked, this, &MainWindow::onAddToIpfsClicked);
    toolBar->addWidget(addBtn);
    toolBar->addSeparator();

    toolBar->addWidget(new QLabel(QStringLiteral("  Content: "), toolBar));
    contentCombo = new QComboBox(toolBar);
    // The item data are the same strings the refresh code compares contentMode with, so "unpinned"
    // selects fetchUnpinned and any other value fetchPins.
    contentCombo->addItem(QStringLiteral("Pinned"), QStringLiteral("pinned"));
    contentCombo->addItem(QStringLiteral("Not pinned"), QStringLiteral("unpinned"));
    contentCombo->setToolTip(QString());
    connect(contentCombo, &QComboBox::currentIndexChanged, this, &MainWindow::onContentComboChanged);
    toolBar->addWidget(contentCombo);
    toolBar->addSeparator();

    toolBar->addWidget(new QLabel(QStringLiteral("  Filter: "), toolBar));
    typeFilterCombo = new QComboBox(toolBar);
    // Item data are typeFilter values; "recursive+direct" is the combined filter under which the
    // table drops indirect pins. onSettingsClicked looks a value up with findData and leaves the
    // combo alone when no entry matches.
    typeFilterCombo->addItem(QStringLiteral("Recursive+Direct"), QStringLiteral("recursive+direct"));
    typeFilterCombo->addItem(QStringLiteral("All types"), QStringLiteral("all"));
    typeFilterCombo->addItem(QStringLiteral("Recursive"), QStringLiteral("recursive"));
    typeFilterCombo->addItem(QStringLiteral("Direct"), QStringLiteral("direct"));
    typeFilterCombo->addItem(QStringLiteral("Indirect"), QStringLiteral("indirect"));
    // The handler is connected only after the items are added and the index set, so building the
    // combo starts no reload.
    typeFilterCombo->setCurrentIndex(0);
    typeFilterCombo->setToolTip(QString());
    connect(typeFilterCombo, &QComboBox::currentIndexChanged, this, &MainWindow::onTypeFilterComboChanged);
    toolBar->addWidget(typeFilterCombo);
    toolBar->addSeparator();

    toolBar->addWidget(new QLabel(QStringLiteral("  Search: "), toolBar));
    searchEdit = new QLineEdit(toolBar);
    searchEdit->setPlaceholderText(QStringLiteral("Filter by CID\u2026"));
    searchEdit->setMinimumWidth(240);
    searchEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    searchEdit->setClearButtonEnabled(true);
    // Each keystroke only restarts searchDebounceTimer; the proxy filter is applied when it times
    // out, or at once by onPinsApplied, which also stops the timer.
    connect(searchEdit, &QLineEdit::textChanged, this, &MainWindow::onSearchTextChanged);
    toolBar->addWidget(searchEdit);

    // Same parent, so the two are mutually exclusive.
    searchByCidRadio = new QRadioButton(QStringLiteral("CID"), toolBar);
    // Both buttons share the tool bar as parent, so Qt's auto-exclusivity lets only one be
    // checked; CID is the initial choice.
    searchByNameRadio = new QRadioButton(QStringLiteral("Name"), toolBar);
    searchByCidRadio->setChecked(true);
    connect(searchByCidRadio, &QRadioButton::toggled, this, &MainWindow::onSearchByCidToggled);
    connect(searchByNameRadio, &QRadioButton::toggled, this, &MainWindow::onSearchByNameToggled);
    toolBar->addWidget(searchByCidRadio);
    toolBar->addWidget(searchByNameRadio);
    toolBar->addSeparator();

    // Added after the search controls, so in a narrow window these buttons are the first to move
    // behind the overflow button.
    setupAuxWindowButtons(toolBar);

    // In a narrow window the window buttons move behind the tool bar's overflow button, whose
    // stock chevron is dark grey: on the dark palette it could not be seen.
    if (auto* overflow = toolBar->findChild<QToolButton*>(
            QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly))
        overflow->setIcon(overflowIcon(overflow->palette().color(QPalette::ButtonText)));
}

// Each entry pairs a label with a pointer to a MainWindow show method taking AuxWindowMode: the
// button's primary part opens it as ChildWindow, its secondary part as SeparateWindow.
void MainWindow::setupAuxWindowButtons(QToolBar* toolBar)
{
    struct WindowButton {
        QString text;
        void (MainWindow::*show)(AuxWindowMode);
    };
    const QList<WindowButton> buttons {
        { QStringLiteral("Repo stats"), &MainWindow::showGcDialog },
        { QStringLiteral("DHT stats"), &MainWindow::showDhtStatsDialog },
        { QStringLiteral("Network"), &MainWindow::showNetworkDialog },
        { QStringLiteral("Swarm"), &MainWindow::showSwarmDialog },
        { QStringLiteral("Kubo config"), &MainWindow::showConfigDialog },
        { QStringLiteral("Status log"), &MainWindow::showStatusLogDialog },
        { QStringLiteral("RPC log"), &MainWindow::showRpcLogDialog },
    };
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // Copied out so each lambda captures the member pointer by value rather than referring
        // into the list, which is gone once this method returns.
        const auto show = buttons.at(i).show;
        auto* button = new SplitActionButton(buttons.at(i).text, toolBar);
        button->setPrimaryToolTip(QStringLiteral("Open as child window"));
        button->setSecondaryToolTip(QStringLiteral("Open in new window"));
        connect(
            button, &SplitActionButton::primaryClicked, this, [this, show] { (this->*show)(ChildWindow); });
        connect(button, &SplitActionButton::secondaryClicked, this,
            [this, show] { (this->*show)(SeparateWindow); });
        toolBar->addWidget(button);
        // A 6-pixel spacer goes between neighbouring buttons only: seven buttons get six spacers
        // and none trails the last.
        if (i + 1 < buttons.size()) {
            auto* spacer = new QWidget(toolBar);
            spacer->setFixedWidth(6);
            toolBar->addWidget(spacer);
        }
    }
}

// The layout stacks the notification line, the table with stretch factor 1 so it takes all spare
// height, and the stats frame.
void MainWindow::setupCentralWidget()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 4);
    layout->setSpacing(6);

    // One line whatever the text: a long error is cut with its whole text in the tool tip.
    notificationLabel = new ElidedLabel(QString(), central);
    notificationLabel->setObjectName(QStringLiteral("notification"));
    notificationLabel->setAlignment(Qt::AlignCenter);
    notificationLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notificationLabel->setCursor(Qt::IBeamCursor);
    // The copy entry takes the whole text, so an error cut short on screen can still be copied in
    // full.
    addCopyMenu(notificationLabel, QStringLiteral("Copy"));
    // Shown by showNotification; triggerRefresh hides it again at the start of each load.
    notificationLabel->hide();
    layout->addWidget(notificationLabel);

    tableView = new QTableView(central);
    tableView->setModel(proxy);
    // A reload keeps the rows chosen before it.
    new PinSelectionKeeper(tableView, proxy, model);
    // Mouse events reach the viewport rather than the view, so both are filtered through this
    // window's eventFilter.
    tableView->installEventFilter(this);
    tableView->viewport()->installEventFilter(this);
    // With sorting on, header clicks re-sort through the proxy; the starting order is set by
    // sortByColumn below.
    tableView->setSortingEnabled(true);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableView->setAlternatingRowColors(true);
    tableView->setShowGrid(false);
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* rows = tableView->verticalHeader();
    rows->hide();
    rows->setDefaultSectionSize(24);
    // Uniform rows: the view never asks a million rows for their height.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Nor is any row hidden or sized apart, so a move of the rows leaves nothing of this header to
    // keep; saving it walked every section, some 20 ms at each merge of arriving sort values.
    QObject::disconnect(proxy,
        SIGNAL(layoutAboutToBeChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint)),
        rows, nullptr);
    // The same header object is what autoFitColumns later resizes.
    QHeaderView* columns = tableView->horizontalHeader();
    // At every repaint after a change of the selection the header would ask it, row by row, whether
    // each column is wholly selected: 180 ms with a million rows selected. It highlights nothing
    // for a selection of rows, so it is given one of its own that stays empty.
    columns->setSelectionModel(new QItemSelectionModel(proxy, columns));
    // Last section stretch, together with the Name column's Stretch mode, keeps the table filled
    // across its width.
    columns->setStretchLastSection(true);
    columns->setDefaultAlignment(Qt::AlignLeft);
    for (const int column :
        { PinModel::CidColumn, PinModel::RefsColumn, PinModel::TypeColumn, PinModel::DagSizeColumn })
        columns->setSectionResizeMode(column, QHeaderView::Interactive);
    columns->setSectionResizeMode(PinModel::NameColumn, QHeaderView::Stretch);
    // Rows start sorted by refs count, lowest first.
    tableView->sortByColumn(PinModel::RefsColumn, Qt::AscendingOrder);
    // These widths are a floor: above 1200 rows the columns are never fitted to their contents,
    // and a header text cut short ("Total DAG s") or every CID elided would stay so. A column is
    // at least as wide as its header with the sort arrow, the CID column as a CIDv1 in its font.
    const auto initialWidth = [columns](int column, int width) {
        // The requested width is a floor only: a header hint of 112 for a requested 100 gives 112.
        columns->resizeSection(column, qMax(width, columns->sectionSizeHint(column)));
    };
    // minimumCidColumnWidth measures 59 'm' glyphs in 12-point Courier New: a measure of 400 gives
    // 428, any measure under 393 gives 420.
    initialWidth(PinModel::CidColumn, minimumCidColumnWidth());
    initialWidth(PinModel::RefsColumn, 52);
    initialWidth(PinModel::TypeColumn, 88);
    initialWidth(PinModel::DagSizeColumn, 100);
    connect(
        tableView, &QTableView::customContextMenuRequested, this, &MainWindow::onTableContextMenuRequested);
    // setModel replaces the view's selection model, so this connection must come after it or it
    // would follow a model the view no longer uses.
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindow::onSelectionChanged);
    connect(tableView, &QTableView::doubleClicked, this, &MainWindow::onTableDoubleClicked);
    layout->addWidget(tableView, 1);

    auto* statsFrame = new QFrame(central);
    statsFrame->setObjectName(QStringLiteral("statsFrame"));
    auto* statsLayout = new QVBoxLayout(statsFrame);
    statsLayout->setContentsMargins(4, 2, 4, 2);
    statsLayout->setSpacing(4);

    auto* identityRow = new QHBoxLayout;
    identityRow->setContentsMargins(0, 0, 0, 0);
    statusDot = new ConnectionStatusDot(statsFrame);
    statusDot->setObjectName(QStringLiteral("statusIcon"));
    // The dot starts as Unknown; triggerRefresh moves it to Checking, and the connection handlers
    // to Connected or Disconnected.
    setConnectionDotState(ConnectionStatusDot::Unknown, QStringLiteral("Waiting for first connection check"));
    identityRow->addWidget(statusDot);
    // Starts with the text showNotConnected writes; onNodeInfoReceived fills in the peer ID and
    // agent version and gives it a pointing-hand cursor.
    peerIdLabel = new ElidedLabel(QStringLiteral("Not connected"), statsFrame);
    peerIdLabel->setObjectName(QStringLiteral("peerIdLabel"));
    peerIdLabel->installEventFilter(this);
    identityRow->addWidget(peerIdLabel, 1);
    identityRow->addStretch();
    statsLayout->addLayout(identityRow);

    auto* statsTextColumn = new QWidget(statsFrame);
    statsTextColumn->setObjectName(QStringLiteral("statsTextColumn"));
    statsTextColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* textLayout = new QVBoxLayout(statsTextColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    // Hidden until something fills it; emptyTable hides it again and resets countLabel to this
    // same "No pins loaded" text.
    statsLine1 = new QLabel(statsTextColumn);
    statsLine1->setObjectName(QStringLiteral("statsLine1"));
    countLabel = new QLabel(QStringLiteral("No pins loaded"), statsTextColumn);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    // Both lines wrap rather than widen the frame, so long counts stay inside the window's width.
    for (QLabel* label : { statsLine1, countLabel }) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        textLayout->addWidget(label);
    }
    statsLine1->hide();
    statsLayout->addWidget(statsTextColumn);
    layout->addWidget(statsFrame);

    setCentralWidget(central);
}

void MainWindow::setupStatusBar()
{
    // Created before the "Ready" message below, which is the first status text shown.
    statusLabel = new ElidedLabel(QString(), this);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLabel->setCursor(Qt::IBeamCursor);
    statusLabel->setMinimumWidth(200);
    addCopyMenu(statusLabel, QStringLiteral("Copy status"));
    statusBar()->addWidget(statusLabel, 1);
    setStatusMessage(QStringLiteral("Ready"));
}

void MainWindow::showAboutBox()
{
    // Modal: exec returns only once a button closes the box.
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About Vaxel"));
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.setTextFormat(Qt::RichText);
    // The box renders rich text, so the URL and the version are escaped before being put into
    // HTML.
    const QString site = kProductSiteUrl.toHtmlEscaped();
    box.setText(
        QStringLiteral("<h3>Vaxel %1</h3><p>A Qt-based desktop application for viewing locally pinned CIDs "
                       "from a running <b>Kubo</b> IPFS node via its RPC API.</p>"
                       "<p>Supports Linux, macOS and Windows.</p>")
            .arg(QCoreApplication::applicationVersion().toHtmlEscaped())
        + QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(site));
    box.setStandardButtons(QMessageBox::Close);
    box.setDefaultButton(QMessageBox::Close);
    box.setEscapeButton(QMessageBox::Close);
    // An ActionRole button also closes the box; the update check runs only after exec has
    // returned, when clickedButton names this button.
    QPushButton* checkButton = box.addButton(QStringLiteral("Check for update"), QMessageBox::ActionRole);
    // Looked up after setText so the text label exists; without open external links a click on the
    // link would only emit a signal nobody handles.
    const QList<QLabel*> labels = box.findChildren<QLabel*>();
    for (QLabel* label : labels)
        label->setOpenExternalLinks(true);
    box.exec();
    if (box.clickedButton() == checkButton)
        checkForUpdates();
}
