/*
 * Drives the main window's pin actions end to end against a fake node: the row context menu, the
 * unpin actions and their banners, copying CIDs, gateway links, double-clicks and the settings
 * dialog. Before each test, init builds a fresh FakeKuboNode, a MainWindowHarness on it with the
 * three fixture rows, and a FakePinStore holding the same three pins. routeUnpin lets the store
 * answer the unpin's lookups and removals, while the window's own table loads stay held until a
 * test releases them. Requests are checked either through what the node recorded or by spying on
 * rpcRequestIssued and parsing the lines with issued(). Modal dialogs are answered by a callback
 * given to ModalDialogDriver::answerNext before the slot that opens them is invoked.
 */
#include <QtTest>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QUrlQuery>

#include "fakepinstore.h"
#include "gateway.h"
#include "indirectpinsdialog.h"
#include "mainwindowharness.h"
#include "modaldialogdriver.h"
#include "pincontentsdialog.h"
#include "settingsdialog.h"
#include "testsettings.h"

namespace {

// As the listing shows them: kRec1 is a CIDv0 pin, shown in its CIDv1 form.
const QString kRec1 = FakePinStore::nodeCid(QStringLiteral("recursive one"), 1);
// Built with the same second argument that pinTheFixture gives addNode for this pin, so the row's
// CID and the stored pin's CID are the same text.
const QString kDirect = FakePinStore::nodeCid(QStringLiteral("direct one"), 1);
const QString kRec2 = FakePinStore::nodeCid(QStringLiteral("recursive two"), 1);

// The rows as the table lists them, in this order; only the first carries the extra "photos"
// value, matching the pin that pinTheFixture makes for it.
QList<PinEntry> fixtureRows()
{
    return { pinRow(kRec1, QStringLiteral("recursive"), QStringLiteral("photos")),
        pinRow(kDirect, QStringLiteral("direct")), pinRow(kRec2, QStringLiteral("recursive")) };
}

// Puts into the store the same three pins that fixtureRows lists, so an unpin of listed rows finds
// real pins to remove.
void pinTheFixture(FakePinStore& store)
{
    // Added with 0 while kRec1 is built with 1: the store holds this pin in its CIDv0 form, so an
    // unpin sent with the listed CIDv1 form must still reach it.
    store.pin(store.addNode(QStringLiteral("recursive one"), 0), QStringLiteral("recursive"), QStringLiteral("photos"));
    store.pin(store.addNode(QStringLiteral("direct one"), 1), QStringLiteral("direct"));
    // Pinned without a type argument, unlike the two above.
    store.pin(store.addNode(QStringLiteral("recursive two"), 1));
}

// The store answers the unpin's lookups and removals; the window's own loads stay held.
void routeUnpin(FakeKuboNode* node, FakePinStore& store)
{
    // A pin listing that names no CID is a table load and is held, so the test decides when the
    // table reloads; one that names CIDs is the unpin asking about them and gets the store's
    // answer.
    node->route(QStringLiteral("/pin/ls"), [&store](const FakeKuboNode::Request& request) {
        // Only the presence of "arg" decides the route; pinLoads and the load filters below use
        // the same rule.
        return request.queryValues(QStringLiteral("arg")).isEmpty() ? FakeKuboNode::held() : store.pinLs(request);
    });
    // Both routes capture the store by reference, so the store must outlive every request the node
    // still serves; cleanup deletes it after the node.
    node->route(QStringLiteral("/pin/rm"), [&store](const FakeKuboNode::Request& request) { return store.pinRm(request); });
}

// Table loads: pin listings without named CIDs.
int pinLoads(const FakeKuboNode* node)
{
    // Counts only argument-free listings; for example two typed loads plus one unpin lookup give
    // 2.
    int loads = 0;
    for (const FakeKuboNode::Request& request : node->requests(QStringLiteral("/pin/ls")))
        loads += request.queryValues(QStringLiteral("arg")).isEmpty() ? 1 : 0;
    return loads;
}

// The requests of one command that the client issued while the spy listened, in order.
QList<QUrlQuery> issued(const QSignalSpy& spy, const QString& command)
{
    // The signal's first argument is a text line whose URL follows " POST "; rows without a
    // matching path are skipped.
    QList<QUrlQuery> queries;
    for (const QList<QVariant>& arguments : spy) {
        const QString line = arguments.first().toString();
        // Adding 6 skips the six characters of " POST " so only the URL text is parsed.
        const QUrl url(line.mid(line.indexOf(QLatin1String(" POST ")) + 6));
        // Commands are given without the API prefix, so "/pin/ls" matches the path
        // "/api/v0/pin/ls" exactly; a longer command path sharing the prefix does not match.
        if (url.path() == QStringLiteral("/api/v0") + command)
            queries.append(QUrlQuery(url));
    }
    return queries;
}

// What happens to the table while its context menu is open.
enum TableChange {
    ReloadInAnotherOrder, // the model gets the same pins in another order
    ReloadFromTheNode, // the window's load brings the node's list, one pin more, in the node's order
    ReSortUnderTheMenu, // counts arrive and re-sort the rows; the row beside the menu gets selected
};

} // namespace

// Each slot runs between init and cleanup, which rebuild node, window and store, so no requests,
// routes or rows carry over; only the recorder lives across tests, and init empties its URL list.
class TestPinActions : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    // Separate from the node: it holds the pin state that routed requests read and change, and
    // tests can change it directly to set up a case.
    FakePinStore* store = nullptr;
    MainWindowHarness* ui = nullptr;
    // Registered in initTestCase as the handler for http and https, so opened links are recorded
    // in its list instead of reaching a browser.
    OpenedUrlRecorder recorder;

    // Opens the context menu on a row, changes the table while the menu is open, then chooses `item`.
    void chooseWhileTheTableChanges(int row, const QString& item, TableChange change)
    {
        // Set from inside the poll; the emit below returns only after the menu has closed, which
        // is what lets QVERIFY(chosen) read the final value.
        bool chosen = false;
        // Started before the emit: the menu runs its own event loop during the emit, and the
        // timer's ticks are what run inside it.
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // The menu is not on screen yet; the next tick tries again.
            if (!menu || !menu->isVisible())
                return;
            // Stopped first, so later ticks in the nested event loops of changeTable do not run
            // this lambda again.
            poll.stop();
            // The table changes only once the menu is open, so what the chosen item acts on must
            // have been fixed when the menu opened.
            changeTable(row, change);
            const QList<QAction*> actions = menu->actions();
            for (QAction* action : actions) {
                if (action->text() == item) {
                    // Making the action active and pressing Return picks it the way a keyboard
                    // user would, through the menu itself rather than by calling trigger.
                    menu->setActiveAction(action);
                    chosen = true;
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            // No item of that text: closing lets the emit return so QVERIFY(chosen) fails instead
            // of the test hanging on an open menu.
            menu->close();
        });
        poll.start();
        // The menu is requested at the centre of column 0 of the given proxy row, the same spot a
        // right click would use.
        const QPoint pos = ui->table()->visualRect(ui->proxy()->index(row, 0)).center();
        emit ui->table()->customContextMenuRequested(pos);
        QVERIFY(chosen);
    }

    // Runs while the menu is open; menuRow is a proxy row and is only used by ReSortUnderTheMenu.
    void changeTable(int menuRow, TableChange change)
    {
        switch (change) {
        case ReloadInAnotherOrder: {
            // Same three pins in reversed order, set straight into the model with no request to
            // the node.
            QList<PinEntry> rows = fixtureRows();
            std::reverse(rows.begin(), rows.end());
            ui->model()->setPins(rows);
            break;
        }
        case ReloadFromTheNode: {
            // The store gets a fourth pin that the table does not list yet.
            store->pin(store->addNode(QStringLiteral("pinned meanwhile"), 1));
            // Two held loads, one per type of the default "recursive+direct" filter, as
            // contextMenuUnpinRemovesTheWholeSelection shows for the reload.
            QTRY_COMPARE(node->heldCount(QStringLiteral("/pin/ls")), 2);
            // Each held load is answered from the store for that very request, so the table ends
            // with the node's four pins in the store's order.
            while (node->heldCount(QStringLiteral("/pin/ls")) > 0) {
                const FakeKuboNode::Request load = node->heldRequests(QStringLiteral("/pin/ls")).first();
                node->releaseHeld(QStringLiteral("/pin/ls"), store->pinLs(load), 1);
            }
            QTRY_COMPARE(ui->model()->rowCount(), 4);
            break;
        }
        case ReSortUnderTheMenu: {
            // The CID at the menu's row before the sort, kept to prove the row now shows another
            // pin.
            const QString before = ui->proxy()->index(menuRow, 0).data(Qt::UserRole).toString();
            // New reference counts for the two recursive pins; they change the sort only once
            // applyPendingSort runs.
            ui->model()->setRefsCount(kRec1, 9);
            ui->model()->setRefsCount(kRec2, 5);
            ui->model()->applyPendingSort();
            // Selecting the row that now sits where the menu opened, so the current selection no
            // longer matches what the menu was opened for.
            ui->selectRows({ menuRow });
            QVERIFY(ui->proxy()->index(menuRow, 0).data(Qt::UserRole).toString() != before);
            break;
        }
        }
    }

    // The status log with each line's timestamp prefix cut off, so messages can be searched as
    // text.
    QStringList statusLogMessages() const
    {
        QStringList messages;
        const QStringList lines = ui->get()->statusLog();
        for (const QString& line : lines)
            messages.append(line.mid(21)); // "yyyy-MM-dd hh:mm:ss  "
        return messages;
    }

private slots:
    // Runs once before every test; settings are isolated first because settings tests read and
    // write appSettings().
    void initTestCase()
    {
        useIsolatedTestSettings();
        // QDesktopServices::openUrl for these schemes now calls the recorder's "open" slot.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    }

    void cleanupTestCase()
    {
        // The handlers are removed before the test object and its recorder member go away.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    void init()
    {
        recorder.urls.clear();
        // Cleared so that clipboard checks see only what this test copied; an empty clipboard is
        // what the no-selection cases expect.
        QGuiApplication::clipboard()->clear();
        // Parented to the test object but deleted in cleanup, so each test gets its own node and
        // routes.
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        ui = new MainWindowHarness(node);
        QVERIFY(ui->get());
        // Rows go straight into the table; the window's own loads from the node stay held unless a
        // test releases them.
        ui->setRows(fixtureRows());
        store = new FakePinStore;
        pinTheFixture(*store);
    }

    void cleanup()
    {
        // Window first, then node, then store, so routed lambdas that reference the store never
        // outlive it.
        delete ui;
        ui = nullptr;
        delete node;
        node = nullptr;
        delete store;
        store = nullptr;
    }

    // For each case: the mode, the rows selected before the right click, the clicked row, the menu
    // items expected in order ("-" for a separator) and the selection afterwards.
    void contextMenu_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QStringList>("selectedBefore");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("selectedAfter");

        // Items present in every menu; pinnedPart appears only in pinned mode and recursivePart
        // only for a recursive row, both placed before the common items.
        const QStringList common { QStringLiteral("Copy CID"), QStringLiteral("Open via IPNS..."),
            QStringLiteral("Open from gateway"), QStringLiteral("Open from local") };
        const QStringList pinnedPart { QStringLiteral("Publish to IPNS..."), QStringLiteral("Unpin"),
            QStringLiteral("-") };
        const QStringList recursivePart { QStringLiteral("Show indirect pins"),
            QStringLiteral("List files / Export\u2026"), QStringLiteral("-") };

        QTest::newRow("pinned recursive row")
            << true << QStringList() << kRec1 << recursivePart + pinnedPart + common << QStringList { kRec1 };
        QTest::newRow("pinned direct row")
            << true << QStringList() << kDirect << pinnedPart + common << QStringList { kDirect };
        // A right click inside a selection of several rows shows only Unpin and leaves the
        // selection as it is.
        QTest::newRow("pinned, one of three selected rows")
            << true << QStringList { kRec1, kDirect, kRec2 } << kDirect
            << QStringList { QStringLiteral("Unpin") } << QStringList { kRec1, kDirect, kRec2 };
        // A right click outside the selection replaces it with the clicked row and shows that
        // row's full menu.
        QTest::newRow("pinned, outside the selection")
            << true << QStringList { kRec1, kDirect } << kRec2 << recursivePart + pinnedPart + common
            << QStringList { kRec2 };
        // A selection of just the clicked row gives the same menu as no selection.
        QTest::newRow("pinned, the only selected row")
            << true << QStringList { kDirect } << kDirect << pinnedPart + common << QStringList { kDirect };
        // In unpinned mode a multi-row selection still narrows to the clicked row, and only the
        // common items appear.
        QTest::newRow("unpinned, one of three selected rows")
            << false << QStringList { kRec1, kDirect, kRec2 } << kDirect << common << QStringList { kDirect };
    }

    void contextMenu()
    {
        QFETCH(bool, pinned);
        QFETCH(QStringList, selectedBefore);
        QFETCH(QString, clicked);
        QFETCH(QStringList, items);
        QFETCH(QStringList, selectedAfter);

        if (!pinned) {
            ui->setUnpinnedMode();
            // Unpinned local content carries no pin type.
            ui->setRows({ pinRow(kRec1, QString()), pinRow(kDirect, QString()), pinRow(kRec2, QString()) });
        }
        QList<int> rows;
        for (const QString& cid : selectedBefore)
            rows.append(ui->rowOf(cid));
        ui->selectRows(rows);

        QCOMPARE(ui->contextMenuAt(ui->rowOf(clicked)), items);
        // Built in proxy row order, because selectedCidsInRowOrder reports the selection in that
        // order.
        QStringList expectedSelection;
        for (int row = 0; row < ui->proxy()->rowCount(); ++row) {
            const QString cid = ui->proxy()->index(row, 0).data(Qt::UserRole).toString();
            if (selectedAfter.contains(cid))
                expectedSelection.append(cid);
        }
        QCOMPARE(ui->selectedCidsInRowOrder(), expectedSelection);
    }

    void contextMenuBelowTheRowsOpensNothing()
    {
        ui->selectRows({ ui->rowOf(kRec1) });
        // A point two pixels above the viewport's bottom edge, below the three rows; the next line
        // proves no row is there.
        const QPoint belowRows(10, ui->table()->viewport()->height() - 2);
        QVERIFY(!ui->table()->indexAt(belowRows).isValid());
        // No row under the point: no menu opens and the selection stays untouched.
        QCOMPARE(ui->contextMenuAtPoint(belowRows), QStringList());
        QCOMPARE(ui->selectedCidsInRowOrder(), QStringList { kRec1 });
    }

    void contextMenuUnpinRemovesTheWholeSelection()
    {
        routeUnpin(node, *store);
        // Listening starts before the unpin, so every request the unpin and its reload issue is
        // caught.
        QSignalSpy requests(ui->client(), &IpfsClient::rpcRequestIssued);
        ui->selectRows({ ui->rowOf(kRec1), ui->rowOf(kDirect), ui->rowOf(kRec2) });
        QSignalSpy unpinned(ui->client(), &IpfsClient::unpinned);

        // The click falls inside the three-row selection, so the menu shows only Unpin and the
        // unpin covers all three rows.
        QCOMPARE(ui->contextMenuAt(ui->rowOf(kRec2), QStringLiteral("Unpin")),
            QStringList { QStringLiteral("Unpin") });
        // Every pin goes, the CIDv0 one listed in its CIDv1 form too.
        QVERIFY(unpinned.wait());
        QCOMPARE(store->pinnedCids(), QStringList());
        // No format conversion is asked for: the CIDv1 text reaches the CIDv0 pin without it.
        QCOMPARE(node->requestCount(QStringLiteral("/cid/format")), 0);

        // The answer: banner, status and a direct reload of the pins with the current filter.
        QTRY_COMPARE(ui->notification(), QStringLiteral("Unpinned 3 CID(s). Refreshing list\u2026"));
        QCOMPARE(ui->status(), QStringLiteral("Unpinned 3 CID(s)"));
        QList<QUrlQuery> loads;
        // Only argument-free listings count as table loads; the unpin's lookups carry the CIDs.
        for (const QUrlQuery& query : issued(requests, QStringLiteral("/pin/ls"))) {
            if (!query.hasQueryItem(QStringLiteral("arg")))
                loads.append(query);
        }
        QCOMPARE(loads.size(), 2); // "recursive+direct" is two listings
        QCOMPARE(loads.at(0).queryItemValue(QStringLiteral("type")), QStringLiteral("recursive"));
        QCOMPARE(loads.at(1).queryItemValue(QStringLiteral("type")), QStringLiteral("direct"));
        // The reload asks for base32 CIDs with CIDv0 upgraded, the form kRec1 has in the table.
        QCOMPARE(loads.at(0).queryItemValue(QStringLiteral("cid-base")), QStringLiteral("base32"));
        QCOMPARE(
            loads.at(0).queryItemValue(QStringLiteral("upgrade-cidv0-in-output")), QStringLiteral("true"));
        // A direct reload: no new identity request, no refreshing state.
        QCOMPARE(issued(requests, QStringLiteral("/id")).size(), 0);
    }

    // Reloads and moves while the menu is open change nothing of what its items act on.
    void contextMenuActsOnThePinsItOpenedFor_data()
    {
        // For each case: the rows selected first, the clicked row, the chosen item, the table
        // change made while the menu is open and the CIDs the item must act on.
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("target");

        const QString unpin = QStringLiteral("Unpin");
        const QString copy = QStringLiteral("Copy CID");
        // The clicked row is inside the selection, so the target is the whole selection even after
        // the reorder.
        QTest::newRow("unpin a selection, reload in another order")
            << QStringList { kRec1, kDirect } << kDirect << unpin << int(ReloadInAnotherOrder)
            << QStringList { kRec1, kDirect };
        QTest::newRow("unpin a selection, reload from the node")
            << QStringList { kDirect, kRec2 } << kRec2 << unpin << int(ReloadFromTheNode)
            << QStringList { kDirect, kRec2 };
        QTest::newRow("unpin a selection, rows re-sorted")
            << QStringList { kRec1, kRec2 } << kRec1 << unpin << int(ReSortUnderTheMenu)
            << QStringList { kRec1, kRec2 };
        QTest::newRow("unpin a row, reload in another order")
            << QStringList() << kRec2 << unpin << int(ReloadInAnotherOrder) << QStringList { kRec2 };
        QTest::newRow("unpin a row, reload from the node")
            << QStringList() << kDirect << unpin << int(ReloadFromTheNode) << QStringList { kDirect };
        // The clicked row lies outside the selection, so the target is that row alone, whatever
        // row the re-sort selects under the menu.
        QTest::newRow("unpin a row, rows re-sorted")
            << QStringList { kDirect, kRec2 } << kRec1 << unpin << int(ReSortUnderTheMenu)
            << QStringList { kRec1 };
        QTest::newRow("copy, reload in another order")
            << QStringList() << kDirect << copy << int(ReloadInAnotherOrder) << QStringList { kDirect };
        QTest::newRow("copy, reload from the node")
            << QStringList() << kRec1 << copy << int(ReloadFromTheNode) << QStringList { kRec1 };
        QTest::newRow("copy, rows re-sorted")
            << QStringList() << kRec2 << copy << int(ReSortUnderTheMenu) << QStringList { kRec2 };
        QTest::newRow("open from gateway, reload from the node")
            << QStringList() << kRec2 << QStringLiteral("Open from gateway") << int(ReloadFromTheNode)
            << QStringList { kRec2 };
        QTest::newRow("open from local, rows re-sorted")
            << QStringList() << kRec1 << QStringLiteral("Open from local") << int(ReSortUnderTheMenu)
            << QStringList { kRec1 };
        QTest::newRow("publish, reload in another order")
            << QStringList() << kRec1 << QStringLiteral("Publish to IPNS...") << int(ReloadInAnotherOrder)
            << QStringList { kRec1 };
    }

    void contextMenuActsOnThePinsItOpenedFor()
    {
        QFETCH(QStringList, selected);
        QFETCH(QString, clicked);
        QFETCH(QString, item);
        QFETCH(int, change);
        QFETCH(QStringList, target);
        routeUnpin(node, *store);
        // Held, so choosing Publish stops at fetching keys and the status naming the CID can be
        // checked.
        node->route(QStringLiteral("/key/list"), FakeKuboNode::held());
        QList<int> rows;
        for (const QString& cid : selected)
            rows.append(ui->rowOf(cid));
        ui->selectRows(rows);
        // unpinFinished is awaited for Unpin so the store is read only after the removal is done.
        QSignalSpy finished(ui->client(), &IpfsClient::unpinFinished);

        // The change column is stored as an int and cast back to the enum here.
        chooseWhileTheTableChanges(ui->rowOf(clicked), item, TableChange(change));

        if (item == QStringLiteral("Unpin")) {
            QVERIFY(finished.wait());
            QStringList kept;
            for (const PinEntry& pin : store->listedPins())
                kept.append(pin.cid);
            for (const PinEntry& pin : fixtureRows())
                QVERIFY2(kept.contains(pin.cid) != target.contains(pin.cid), qPrintable(pin.cid));
            // ReloadFromTheNode pinned a fourth pin that no case targets; for example a two-pin
            // target leaves 2 of 4 there and 1 of 3 otherwise.
            const int pinsBefore = change == ReloadFromTheNode ? 4 : 3;
            QCOMPARE(kept.size(), pinsBefore - target.size());
        } else if (item == QStringLiteral("Copy CID")) {
            // The CIDs are joined by newlines; a one-pin target gives just that CID.
            QCOMPARE(QGuiApplication::clipboard()->text(), target.join(QLatin1Char('\n')));
        } else if (item == QStringLiteral("Open from gateway")) {
            QCOMPARE(recorder.urls, QList<QUrl> { publicIpfsUrl(target.first()) });
        } else if (item == QStringLiteral("Open from local")) {
            QCOMPARE(recorder.urls, QList<QUrl> { localGatewayUrl(node->host(), target.first()) });
        } else {
            // The publish flow waits on the held key list, and its status names the CID the menu
            // opened for.
            QTRY_COMPARE(node->heldCount(QStringLiteral("/key/list")), 1);
            QCOMPARE(ui->status(),
                QStringLiteral("Fetching IPNS keys for publish (%1)\u2026").arg(target.first()));
        }
    }

    void unpinAllRemovesTheListedRows_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("no search") << QString() << QStringList { kRec1, kDirect, kRec2 };
        // The last ten characters of kDirect; the row count check below proves the filter leaves
        // only that row.
        QTest::newRow("a search shows one row") << kDirect.right(10) << QStringList { kDirect };
    }

    void unpinAllRemovesTheListedRows()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, removed);
        routeUnpin(node, *store);
        ui->proxy()->setFilterFixedString(search);
        QCOMPARE(ui->proxy()->rowCount(), removed.size());
        // Selecting all rows fires a selection change, and that change is what enables the
        // unpin-all action.
        ui->table()->selectAll(); // a selection change enables the actions
        QSignalSpy unpinned(ui->client(), &IpfsClient::unpinned);
        QAction* unpinAll = ui->action(QStringLiteral("Unpin all listed CIDs"));
        QVERIFY(unpinAll && unpinAll->isEnabled());
        unpinAll->trigger();
        QVERIFY(unpinned.wait());
        // The first emission's first argument is the list of unpinned CIDs; both lists are sorted
        // because their order is not part of the check.
        QStringList reported = unpinned.first().first().toStringList();
        reported.sort();
        removed.sort();
        QCOMPARE(reported, removed);
        // The store started with 3 pins, so it keeps those the filter hid.
        QCOMPARE(store->pinnedCids().size(), 3 - removed.size());
        QTRY_COMPARE(ui->status(), QStringLiteral("Unpinned %1 CID(s)").arg(removed.size()));
    }

    void unpinSelectedSendsTheSelection()
    {
        routeUnpin(node, *store);
        ui->selectRows({ ui->rowOf(kDirect) });
        QAction* unpinSelected = ui->action(QStringLiteral("Unpin selected"));
        QVERIFY(unpinSelected && unpinSelected->isEnabled());
        unpinSelected->trigger();
        QTRY_COMPARE(node->requestCount(QStringLiteral("/pin/rm")), 1);
        // Only the selected CID is sent, in a single removal request.
        QCOMPARE(node->requests(QStringLiteral("/pin/rm")).first().queryValues(QStringLiteral("arg")),
            QStringList { kDirect });
        QTRY_COMPARE(ui->notification(), QStringLiteral("Unpinned 1 CID(s). Refreshing list\u2026"));
        // The "Unpinned" status returns to "Ready" after about 4 s.
        QTRY_COMPARE_WITH_TIMEOUT(ui->status(), QStringLiteral("Ready"), 10000);
    }

    // What the banner says when not everything went.
    void unpinSummary_data()
    {
        // For each case: the type filter to set first, a CID removed from the store beforehand, an
        // error text for the removal, the expected banner and whether the table reloads.
        QTest::addColumn<QString>("typeFilter");
        QTest::addColumn<QString>("alreadyGone");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<bool>("reloads");
        // The message for indirect rows, which an unpin cannot remove on their own.
        const QString leftOut = QStringLiteral("1 indirect pin(s) left out: they go only with the pin that holds them.");
        // kRec2 is gone from the store before the unpin, so 2 of the 3 listed CIDs are unpinned.
        QTest::newRow("one not pinned any more") << QString() << kRec2 << QString()
            << QStringLiteral("\u26A0  Unpinned 2 of 3 CID(s). 1 not pinned on the node. Refreshing list\u2026") << true;
        // The removal route answers with an error: the banner gives the error text and the list is
        // not reloaded.
        QTest::newRow("refused") << QString() << QString() << QStringLiteral("repo is read-only")
            << QStringLiteral("\u26A0  Unpin failed: repo is read-only.") << false;
        // The "all" filter lists an extra indirect row; the three pinned CIDs go and the indirect
        // one is counted as left out.
        QTest::newRow("indirect rows of the all filter") << QStringLiteral("all") << QString() << QString()
            << QStringLiteral("Unpinned 3 CID(s). ") + leftOut + QStringLiteral(" Refreshing list\u2026") << true;
    }

    void unpinSummary()
    {
        QFETCH(QString, typeFilter);
        QFETCH(QString, alreadyGone);
        QFETCH(QString, refusal);
        QFETCH(bool, reloads);
        routeUnpin(node, *store);
        QList<PinEntry> rows = fixtureRows();
        if (!typeFilter.isEmpty()) {
            // The filter is picked by its item data, the filter value itself.
            ui->typeFilterCombo()->setCurrentIndex(ui->typeFilterCombo()->findData(typeFilter));
            // An indirect row whose CID the store does not hold as a pin.
            rows.append(pinRow(FakePinStore::nodeCid(QStringLiteral("a child"), 1), QStringLiteral("indirect")));
        }
        // Set after the filter change, so the rows checked below are exactly these.
        ui->setRows(rows);
        QCOMPARE(ui->proxy()->rowCount(), rows.size());
        if (!alreadyGone.isEmpty()) {
            // A removal built by hand and sent straight to the store, so the pin is already gone
            // when the window unpins it.
            FakeKuboNode::Request request;
            request.method = "POST";
            request.query = { { QStringLiteral("arg"), alreadyGone } };
            store->pinRm(request);
        }
        // Replaces routeUnpin's removal route, so every removal answers with this error.
        if (!refusal.isEmpty())
            node->route(QStringLiteral("/pin/rm"), FakeKuboNode::kuboError(refusal));
        // Loads counted before the unpin, so only reloads caused by it are compared.
        const int loadsBefore = pinLoads(node);
        QSignalSpy finished(ui->client(), &IpfsClient::unpinFinished);
        ui->table()->selectAll();

        ui->action(QStringLiteral("Unpin all listed CIDs"))->trigger();
        QVERIFY(finished.wait());
        QTEST(ui->notification(), "banner");
        // When no reload is expected the comparison is already true at once, hence the short wait
        // and the recount below.
        QTRY_COMPARE(pinLoads(node) > loadsBefore, reloads);
        if (!reloads) {
            QTest::qWait(50);
            QCOMPARE(pinLoads(node), loadsBefore);
            QCOMPARE(ui->model()->rowCount(), rows.size());
            // A refused unpin writes no "Unpinned " message to the status log.
            QVERIFY(!statusLogMessages().join(u'\n').contains(QStringLiteral("Unpinned ")));
        }
    }

    void unpinActionsDoNothingWithoutPinnedSelection()
    {
        routeUnpin(node, *store);
        // Called by name with nothing selected: no removal may go out.
        QMetaObject::invokeMethod(ui->get(), "onUnpinSelected"); // nothing selected
        // In unpinned mode, even with every row selected, neither slot may send a removal.
        ui->setUnpinnedMode();
        ui->setRows(fixtureRows());
        ui->table()->selectAll();
        QMetaObject::invokeMethod(ui->get(), "onUnpinSelected");
        QMetaObject::invokeMethod(ui->get(), "onUnpinAll");
        // A request sent after these would arrive before this one.
        ui->client()->fetchIpnsKeys();
        // Once the key list has arrived, any earlier removal would have arrived too.
        QTRY_COMPARE(node->requestCount(QStringLiteral("/key/list")), 1);
        // Every pin listing recorded is an argument-free table load, so no unpin lookup went out
        // either.
        QCOMPARE(node->requests(QStringLiteral("/pin/ls")).size(), pinLoads(node));
        QCOMPARE(node->requestCount(QStringLiteral("/pin/rm")), 0);
    }

    void unpinWhileShowingUnpinnedContentReloadsThatContent()
    {
        routeUnpin(node, *store);
        ui->setUnpinnedMode();
        QSignalSpy requests(ui->client(), &IpfsClient::rpcRequestIssued);
        // As the add flow does when it removes local pins after remote pinning.
        ui->client()->unpin({ kRec1 }, true);
        QTRY_COMPARE(ui->status(), QStringLiteral("Unpinned 1 CID(s)"));
        // The reload of unpinned content asks for local refs once.
        QCOMPARE(issued(requests, QStringLiteral("/refs/local")).size(), 1);
        // The pin half of the unpinned listing asks for all pins; no typed pin load goes out.
        const QList<QUrlQuery> pinLoads = issued(requests, QStringLiteral("/pin/ls"));
        for (const QUrlQuery& load : pinLoads) {
            if (!load.hasQueryItem(QStringLiteral("arg")))
                QCOMPARE(load.queryItemValue(QStringLiteral("type")), QStringLiteral("all"));
        }
    }

    // For each case: the mode, whether the table has rows, whether they are selected, and the
    // expected enabled state of Unpin selected, Publish and Unpin all.
    void enablingRules_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("withRows");
        QTest::addColumn<bool>("withSelection");
        QTest::addColumn<bool>("unpinSelected");
        QTest::addColumn<bool>("publish");
        QTest::addColumn<bool>("unpinAll");
        // Unpin all needs listed rows in pinned mode, not a selection; the selection-bound actions
        // need a selection.
        QTest::newRow("pinned, selection") << true << true << true << true << true << true;
        QTest::newRow("pinned, no selection") << true << true << false << false << false << true;
        QTest::newRow("pinned, empty table") << true << false << false << false << false << false;
        // In unpinned mode none of the three actions is enabled, selection or not.
        QTest::newRow("unpinned, selection") << false << true << true << false << false << false;
    }

    void enablingRules()
    {
        QFETCH(bool, pinned);
        QFETCH(bool, withRows);
        QFETCH(bool, withSelection);
        if (!pinned)
            ui->setUnpinnedMode();
        ui->setRows(withRows ? fixtureRows() : QList<PinEntry>());
        // Start from the opposite of what is expected, then let a selection change decide.
        ui->table()->selectAll();
        if (!withSelection)
            ui->table()->clearSelection();
        // Called directly, so the states come from the final selection even when clearing it
        // emitted no change.
        QMetaObject::invokeMethod(ui->get(), "onSelectionChanged");

        QTEST(ui->action(QStringLiteral("Unpin selected"))->isEnabled(), "unpinSelected");
        QTEST(ui->action(QStringLiteral("Publish to &IPNS..."))->isEnabled(), "publish");
        QTEST(ui->action(QStringLiteral("Unpin all listed CIDs"))->isEnabled(), "unpinAll");
    }

    void selectionChangesUpdateTheActions()
    {
        QAction* unpinSelected = ui->action(QStringLiteral("Unpin selected"));
        // At the start nothing is selected, so Unpin selected is off.
        QVERIFY(!unpinSelected->isEnabled());
        ui->selectRows({ ui->rowOf(kDirect) });
        // The selection made through the harness updates the actions without any direct call.
        QVERIFY(unpinSelected->isEnabled());
        QVERIFY(ui->action(QStringLiteral("Publish to &IPNS..."))->isEnabled());
        ui->table()->clearSelection();
        QVERIFY(!unpinSelected->isEnabled());
    }

    void copyJoinsTheSelectedCids()
    {
        ui->selectRows({ ui->rowOf(kRec1), ui->rowOf(kDirect) });
        ui->action(QStringLiteral("&Copy CID"))->trigger();
        // One CID per line; the order of the two is not checked.
        const QStringList copied = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
        QCOMPARE(copied.size(), 2);
        QVERIFY(copied.contains(kRec1) && copied.contains(kDirect));
        // The join adds no newline after the last CID.
        QVERIFY(!QGuiApplication::clipboard()->text().endsWith(QLatin1Char('\n')));
        QCOMPARE(ui->status(), QStringLiteral("2 CID(s) copied to clipboard"));

        // A message that comes within the 3 s is not replaced by "Ready".
        ui->get()->setStatusMessage(QStringLiteral("Something else"));
        // Longer than the 3 s after the copy, so a reset to "Ready" would have happened by now.
        QTest::qWait(3500);
        QCOMPARE(ui->status(), QStringLiteral("Something else"));
    }

    void copyStatusReturnsToReady()
    {
        ui->selectRows({ ui->rowOf(kRec2) });
        QElapsedTimer clock;
        clock.start();
        ui->action(QStringLiteral("&Copy CID"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), kRec2);
        QCOMPARE(ui->status(), QStringLiteral("1 CID(s) copied to clipboard"));
        QTRY_COMPARE_WITH_TIMEOUT(ui->status(), QStringLiteral("Ready"), 10000);
        // At least 2.5 s passed before "Ready", so the copy message stays up for a while.
        QVERIFY(clock.elapsed() >= 2500);
    }

    void copyWithoutSelectionDoesNothing()
    {
        // Nothing is selected: neither the clipboard nor the status may change.
        const QString before = ui->status();
        ui->action(QStringLiteral("&Copy CID"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QCOMPARE(ui->status(), before);
    }

    void doubleClick()
    {
        // Held, so an opened indirect-pins dialog stays in its loading state.
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        // A non-recursive row copies the whole selection, not only the clicked row.
        ui->selectRows({ ui->rowOf(kDirect), ui->rowOf(kRec2) });
        // The double-clicked direct row is one of two selected rows, and both CIDs are copied.
        emit ui->table()->doubleClicked(ui->proxy()->index(ui->rowOf(kDirect), 0));
        QCOMPARE(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).size(), 2);
        QVERIFY(ui->get()->findChildren<IndirectPinsDialog*>().isEmpty());

        // A recursive row opens its indirect pins, also twice for the same CID.
        QGuiApplication::clipboard()->clear();
        // Columns 2 and 0 of the same recursive row each open a dialog, so two exist for one CID.
        emit ui->table()->doubleClicked(ui->proxy()->index(ui->rowOf(kRec1), 2));
        emit ui->table()->doubleClicked(ui->proxy()->index(ui->rowOf(kRec1), 0));
        const QList<IndirectPinsDialog*> dialogs = ui->get()->findChildren<IndirectPinsDialog*>();
        QCOMPARE(dialogs.size(), 2);
        QVERIFY(dialogs.first()->isVisible());
        QVERIFY(dialogs.first()->testAttribute(Qt::WA_DeleteOnClose));
        // The title contains the first 40 characters of the CID.
        QVERIFY(dialogs.first()->windowTitle().contains(kRec1.left(40)));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());

        // A double-click on no row opens nothing and copies nothing.
        emit ui->table()->doubleClicked(QModelIndex());
        QCOMPARE(ui->get()->findChildren<IndirectPinsDialog*>().size(), 2);
    }

    void contextMenuOpensPinWindows()
    {
        // All three routes are held, so the opened dialogs wait for answers and stay open.
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        node->route(QStringLiteral("/ls"), FakeKuboNode::held());
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::held());
        ui->contextMenuAt(ui->rowOf(kRec1), QStringLiteral("Show indirect pins"));
        QTRY_COMPARE(ui->get()->findChildren<IndirectPinsDialog*>().size(), 1);
        ui->contextMenuAt(ui->rowOf(kRec1), QStringLiteral("List files / Export\u2026"));
        const QList<PinContentsDialog*> contents = ui->get()->findChildren<PinContentsDialog*>();
        QCOMPARE(contents.size(), 1);
        QVERIFY(contents.first()->isVisible());
        QVERIFY(contents.first()->testAttribute(Qt::WA_DeleteOnClose));
        // The contents dialog lists the row's CID; the first ls request carries it as its
        // argument.
        QTRY_COMPARE(node->requests(QStringLiteral("/ls")).value(0).queryValue(QStringLiteral("arg")), kRec1);

        // They close on their own; the window keeps no pointer to them.
        QPointer<PinContentsDialog> closed = contents.first();
        closed->close();
        QTRY_VERIFY(!closed);
    }

    // For each case: the CID text and the fully encoded path expected in both gateway links.
    void gatewayLinks_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::addColumn<QString>("encodedPath");
        QTest::newRow("plain CID") << kRec1 << QStringLiteral("/ipfs/") + kRec1;
        // The CID text stays inside the path: the expected path has '@', ':', '?', '#' and '%'
        // percent-encoded, no "../" segment, and no query or fragment.
        QTest::newRow("hostile text stays in the path") << QStringLiteral(
            "x@evil.example:81/../y?z#w%41") << QStringLiteral("/ipfs/x%40evil.example%3A81/y%3Fz%23w%2541");
        // Leading slashes do not survive into the path, so they cannot form a host part.
        QTest::newRow("leading slashes")
            << QStringLiteral("//evil.example/a") << QStringLiteral("/ipfs/evil.example/a");
    }

    void gatewayLinks()
    {
        QFETCH(QString, cid);
        QFETCH(QString, encodedPath);
        ui->setRows({ pinRow(cid, QStringLiteral("direct")) });
        // The only row is selected, so both actions open links for this CID.
        ui->selectRows({ 0 });

        ui->action(QStringLiteral("Open from &gateway"))->trigger();
        QCOMPARE(recorder.urls.size(), 1);
        const QUrl publicUrl = recorder.urls.first();
        QCOMPARE(publicUrl.scheme(), QStringLiteral("https"));
        // Same host as kPublicGatewayBaseUrl, parsed the same way.
        QCOMPARE(publicUrl.host(), QUrl(QString(kPublicGatewayBaseUrl)).host());
        QCOMPARE(publicUrl.path(QUrl::FullyEncoded), encodedPath);
        QVERIFY(!publicUrl.hasQuery() && !publicUrl.hasFragment());
        QCOMPARE(ui->status(), QStringLiteral("Opening %1 in browser\u2026").arg(cid));

        // The node's own gateway: port 8080 on the RPC host, whatever the RPC port.
        ui->action(QStringLiteral("Open from &local"))->trigger();
        QCOMPARE(recorder.urls.size(), 2);
        const QUrl localUrl = recorder.urls.last();
        QCOMPARE(localUrl.scheme(), QStringLiteral("http"));
        QCOMPARE(localUrl.host(), QStringLiteral("127.0.0.1"));
        // Port 8080 although the RPC port of the fake node is another one.
        QCOMPARE(localUrl.port(), 8080);
        QCOMPARE(localUrl.path(QUrl::FullyEncoded), encodedPath);
        QVERIFY(!localUrl.hasQuery() && !localUrl.hasFragment());
        QCOMPARE(ui->status(), QStringLiteral("Opening %1 from local gateway\u2026").arg(cid));
        // Only the plain CID case waits for "Ready", so the other rows skip the up to 10 s wait.
        if (qstrcmp(QTest::currentDataTag(), "plain CID") == 0)
            QTRY_COMPARE_WITH_TIMEOUT(ui->status(), QStringLiteral("Ready"), 10000);
    }

    void gatewayLinksNeedASelection()
    {
        // Nothing selected: neither action opens a link.
        ui->action(QStringLiteral("Open from &gateway"))->trigger();
        ui->action(QStringLiteral("Open from &local"))->trigger();
        QCOMPARE(recorder.urls.size(), 0);
        // A row with an empty CID also opens nothing when selected.
        ui->setRows({ pinRow(QString(), QStringLiteral("direct")) });
        ui->selectRows({ 0 });
        ui->action(QStringLiteral("Open from &gateway"))->trigger();
        QCOMPARE(recorder.urls.size(), 0);
    }

    void localGatewayUrlHosts_data()
    {
        // For each case: the RPC host and the expected local gateway URL, or an empty string when
        // the URL must be invalid.
        QTest::addColumn<QString>("rpcHost");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ipv4") << QStringLiteral("127.0.0.1")
                              << QStringLiteral("http://127.0.0.1:8080/ipfs/bafy");
        QTest::newRow("name") << QStringLiteral("node.lan")
                              << QStringLiteral("http://node.lan:8080/ipfs/bafy");
        // A bare IPv6 address gets brackets; an already bracketed one is not bracketed again.
        QTest::newRow("ipv6") << QStringLiteral("::1") << QStringLiteral("http://[::1]:8080/ipfs/bafy");
        QTest::newRow("bracketed ipv6")
            << QStringLiteral("[::1]") << QStringLiteral("http://[::1]:8080/ipfs/bafy");
        // A host carrying a path or user info gives an invalid URL rather than a link to another
        // place.
        QTest::newRow("host with a path") << QStringLiteral("evil.example/x?") << QString();
        QTest::newRow("host with user info") << QStringLiteral("a@evil.example") << QString();
    }

    void localGatewayUrlHosts()
    {
        QFETCH(QString, rpcHost);
        QFETCH(QString, expected);
        const QUrl url = localGatewayUrl(rpcHost, QStringLiteral("bafy"));
        if (expected.isEmpty())
            QVERIFY2(!url.isValid(), qPrintable(url.toString()));
        else
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    }

    void settingsDialogStartsFromTheWindowsState()
    {
        // Values are copied out inside the callback, since the dialog is not used after it
        // returns.
        SettingsDialog* seen = nullptr;
        QString host, origin, filter;
        int port = 0, interval = 0;
        bool autoRefresh = true, metadata = false, sendOrigin = true;
        // The callback gets the next modal dialog while it is shown; it must close it, or the
        // invoked slot does not return.
        ModalDialogDriver::answerNext([&](QWidget* widget) {
            seen = qobject_cast<SettingsDialog*>(widget);
            if (seen) {
                host = seen->host();
                port = seen->port();
                filter = seen->pinTypeFilter();
                interval = seen->refreshIntervalSeconds();
                autoRefresh = seen->autoRefresh();
                metadata = seen->loadMetadata();
                sendOrigin = seen->sendOrigin();
                origin = seen->originValue();
                // Changes that are cancelled change nothing.
                seen->setHost(QStringLiteral("10.1.2.3"));
                seen->setAutoRefresh(true);
                seen->setSendOrigin(true);
                // Restoring defaults and all the changes above are dropped by the reject below.
                seen->restoreDefaults();
                seen->setPinTypeFilter(QStringLiteral("direct"));
            }
            qobject_cast<QDialog*>(widget)->reject();
        });
        QMetaObject::invokeMethod(ui->get(), "onSettingsClicked");
        QVERIFY(seen);
        QCOMPARE(host, node->host());
        QCOMPARE(port, int(node->port()));
        // The window's state when the dialog opened: filter "recursive+direct", 30 s interval,
        // auto-refresh off, metadata on, Origin header off.
        QCOMPARE(filter, QStringLiteral("recursive+direct"));
        QCOMPARE(interval, 30);
        QVERIFY(!autoRefresh);
        QVERIFY(metadata);
        QVERIFY(!sendOrigin);
        QCOMPARE(origin, defaultHttpOriginValue());

        QCOMPARE(ui->client()->endpointHost(), node->host());
        QCOMPARE(ui->typeFilterCombo()->currentData().toString(), QStringLiteral("recursive+direct"));
        // Nothing was written: the Origin setting does not even exist after a cancel.
        QVERIFY(!appSettings().contains(QStringLiteral("http/sendOrigin")));
    }

    void settingsApplySequence()
    {
        FakeKuboNode other;
        QVERIFY(other.start());
        // Held, so the reload after applying stays pending and only its request is checked.
        other.route(QStringLiteral("/pin/ls"), FakeKuboNode::held());
        other.route(QStringLiteral("/id"), FakeKuboNode::json("{\"ID\":\"x\",\"AgentVersion\":\"kubo\"}"));
        other.route(QStringLiteral("/key/list"), FakeKuboNode::json("{\"Keys\":[]}"));
        // The Origin value names the other node's own address and port.
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(other.port());

        ModalDialogDriver::answerNext([&](QWidget* widget) {
            auto* dialog = qobject_cast<SettingsDialog*>(widget);
            QVERIFY(dialog);
            // Padding around the host must be trimmed before it is used.
            dialog->setHost(QStringLiteral("  127.0.0.1  "));
            dialog->setPort(other.port());
            dialog->setPinTypeFilter(QStringLiteral("direct"));
            dialog->setRefreshIntervalSeconds(7);
            dialog->setAutoRefresh(true);
            dialog->setLoadMetadata(false);
            dialog->setSendOrigin(true);
            // The Origin value is likewise given with spaces and a trailing CR LF; the trimmed
            // text is what is stored and sent.
            dialog->setOriginValue(QStringLiteral("  ") + origin + QStringLiteral("\r\n"));
            dialog->accept();
        });
        QMetaObject::invokeMethod(ui->get(), "onSettingsClicked");

        QCOMPARE(ui->client()->endpointHost(), QStringLiteral("127.0.0.1"));
        QCOMPARE(ui->client()->endpointPort(), other.port());
        // Written and synced at once: a fresh store sees them.
        QCOMPARE(appSettings().value(QStringLiteral("http/sendOrigin")).toBool(), true);
        QCOMPARE(appSettings().value(QStringLiteral("http/originValue")).toString(), origin);
        QCOMPARE(ui->typeFilterCombo()->currentData().toString(), QStringLiteral("direct"));

        const QTimer* autoRefreshTimer = ui->get()->findChild<QTimer*>(QStringLiteral("autoRefreshTimer"));
        QVERIFY(autoRefreshTimer->isActive());
        // The 7 s interval becomes 7000 ms on the timer.
        QCOMPARE(autoRefreshTimer->interval(), 7000);

        // The new filter reloads at once from the new endpoint, with the Origin header.
        QTRY_COMPARE(other.requestCount(QStringLiteral("/pin/ls")), 1);
        const FakeKuboNode::Request load = other.requests(QStringLiteral("/pin/ls")).first();
        QCOMPARE(load.queryValue(QStringLiteral("type")), QStringLiteral("direct"));
        QCOMPARE(load.header("Origin"), origin.toUtf8());
        // Requests after the reload send the same Origin header.
        ui->client()->fetchIpnsKeys();
        QTRY_COMPARE(other.requestCount(QStringLiteral("/key/list")), 1);
        QCOMPARE(other.requests(QStringLiteral("/key/list")).first().header("Origin"), origin.toUtf8());

        // Turning auto-refresh off stops the timer.
        ModalDialogDriver::answerNext([](QWidget* widget) {
            auto* dialog = qobject_cast<SettingsDialog*>(widget);
            dialog->setAutoRefresh(false);
            dialog->accept();
        });
        QMetaObject::invokeMethod(ui->get(), "onSettingsClicked");
        QVERIFY(!autoRefreshTimer->isActive());
    }

    void settingsAcceptedUnchangedStartsAnUnforcedRefresh()
    {
        // Let the start-up load finish, so a plain refresh may proceed.
        QTRY_VERIFY(node->heldCount(QStringLiteral("/pin/ls")) >= 1);
        // Later loads get an empty JSON answer instead of being held.
        node->route(QStringLiteral("/pin/ls"), FakeKuboNode::json(""));
        // The held start-up loads are answered, so the window becomes idle and the refresh button
        // enables.
        node->releaseHeld(QStringLiteral("/pin/ls"), FakeKuboNode::json(""));
        QPushButton* refresh = ui->get()->findChild<QPushButton*>(QStringLiteral("refreshBtn"));
        QTRY_VERIFY(refresh->isEnabled());
        QSignalSpy requests(ui->client(), &IpfsClient::rpcRequestIssued);

        // Accepting without changes still refreshes, without forcing.
        ModalDialogDriver::answerNext([](QWidget* widget) { qobject_cast<QDialog*>(widget)->accept(); });
        QMetaObject::invokeMethod(ui->get(), "onSettingsClicked");
        // Both typed loads are issued before the slot returns, so no wait is needed.
        QCOMPARE(issued(requests, QStringLiteral("/pin/ls")).size(), 2);
        // The refresh button stays disabled while those loads run.
        QVERIFY(!refresh->isEnabled());
    }
};

// A full application, unlike the GUI-less main of the other test, since menus, dialogs and the
// clipboard need widgets.
QTEST_MAIN(TestPinActions)
#include "tst_pinactions.moc"
