/*
 * Tests IndirectPinsDialog, which lists the refs under a root CID fetched through an IpfsClient
 * from the /refs route of a FakeKuboNode. Each test gets a new node and client in init(). Dialogs
 * are opened with delete-on-close, and any still open are deleted in cleanup(). The http and https
 * URL handlers are pointed at a UrlRecorder, so "open" actions record URLs instead of starting a
 * browser. Tests check the rows through cidAtRow, the count label and window title, the context
 * menu's items, and the copy and open slots invoked by name.
 */
#include <QtTest>

#include <QTextDocument>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include "appsettings.h"
#include "fakekubonode.h"
#include "gateway.h"
#include "indirectpinsdialog.h"
#include "ipfsclient.h"

// Catches what the dialogs would open in the browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order they were opened; emptied at the start of each test.
    QList<QUrl> urls;
public slots:
    // The slot name must match the "open" given to setUrlHandler, which invokes it by name with
    // the URL.
    void open(const QUrl& url) { urls.append(url); }
};

class TestIndirectPinsDialog : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    // Both are parented to the test object and replaced in every init().
    IpfsClient* client = nullptr;
    UrlRecorder recorder;

    // Builds /refs-style output: one {"Ref":cid,"Err":""} line per CID, in the given order, so two
    // CIDs give two newline-terminated lines.
    static QByteArray refsLines(const QStringList& cids)
    {
        QByteArray body;
        for (const QString& cid : cids)
            body += "{\"Ref\":\"" + cid.toUtf8() + "\",\"Err\":\"\"}\n";
        return body;
    }
    // Returns as soon as the dialog is shown; its refs request is still in flight.
    IndirectPinsDialog* open(const QString& root)
    {
        auto* dialog = new IndirectPinsDialog(root, client);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }
    static QString countText(IndirectPinsDialog* d)
    {
        return d->findChild<QLabel*>(QStringLiteral("countLabel"))->text();
    }
    // Takes the first QTableView child found in the dialog.
    static QTableView* table(IndirectPinsDialog* d) { return d->findChild<QTableView*>(); }
    // Reads every model row through cidAtRow, so message rows such as "Loading…" appear as well.
    static QStringList rows(IndirectPinsDialog* d)
    {
        QStringList result;
        for (int row = 0; row < table(d)->model()->rowCount(); ++row)
            result << d->cidAtRow(row);
        return result;
    }
    // The context menu's items for a row, or an empty list when no menu opens.
    QStringList contextMenuAt(IndirectPinsDialog* d, int row)
    {
        QStringList items;
        // Queued before the signal: a menu run by a blocking exec spins its own event loop, in
        // which this timer reads the active popup's action texts and closes it so the emit
        // returns.
        QTimer::singleShot(0, this, [&items] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    items << action->text();
                menu->close();
            }
        });
        // Aims at the centre of the row's first cell, where a right-click would land.
        const QPoint pos = table(d)->visualRect(table(d)->model()->index(row, 0)).center();
        emit table(d)->customContextMenuRequested(pos);
        return items;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        appSettings().clear();
        // QDesktopServices::openUrl on http and https URLs now calls recorder.open instead of a
        // browser.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    }

    void cleanupTestCase()
    {
        // Restores the default handlers once all tests have run.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }

    void init()
    {
        recorder.urls.clear();
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        client = new IpfsClient(this);
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        // Deletes the IndirectPinsDialogs still open; qobject_cast yields null for other windows,
        // and deleting null does nothing.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            delete qobject_cast<IndirectPinsDialog*>(w);
        // The client goes before the node it talks to.
        delete client;
        delete node;
    }

    void titleShortensLongCids_data()
    {
        // A 59-character root is cut to its first 47 characters plus "…"; a 50-character one is
        // shown whole.
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("59 characters") << 59 << true;
        QTest::newRow("50 characters") << 50 << false;
    }

    void titleShortensLongCids()
    {
        QFETCH(int, length);
        QFETCH(bool, shortened);
        // A held reply keeps the dialog in its loading state for the checks below.
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        QString root;
        // Cycles through a to z to reach the wanted length.
        for (int i = 0; i < length; ++i)
            root += QLatin1Char(char('a' + i % 26));
        IndirectPinsDialog* dialog = open(root);
        const QString shown = shortened ? root.left(47) + QStringLiteral("…") : root;
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Indirect pins under ") + shown);
        QCOMPARE(rows(dialog), QStringList { QStringLiteral("Loading…") });
        QCOMPARE(countText(dialog), QStringLiteral("Loading…"));
    }

    void headingShowsTheRootAsText()
    {
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        // Markup in the root must reach the heading as literal text; parsing the label's HTML must
        // give back the exact characters.
        IndirectPinsDialog* dialog = open(QStringLiteral("<img src=x>&amp;"));
        auto* heading = dialog->findChild<QLabel*>(QStringLiteral("headingLabel"));
        QVERIFY(heading);
        QTextDocument shown;
        shown.setHtml(heading->text());
        QCOMPARE(
            shown.toPlainText(), QStringLiteral("CIDs referenced under recursive pin: <img src=x>&amp;"));
    }

    void listsTheRootsRefs()
    {
        node->route(QStringLiteral("/refs"), FakeKuboNode::json(refsLines({ QStringLiteral("bafyone") })));
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QTRY_COMPARE(rows(dialog), QStringList { QStringLiteral("bafyone") });
        QCOMPARE(countText(dialog), QStringLiteral("1 indirect pin"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Indirect pins under bafyroot (1 indirect pin)"));
        // The root is sent as arg, with recursive=true so the whole DAG is walked.
        const auto request = node->requests(QStringLiteral("/refs")).first();
        QCOMPARE(request.queryValue(QStringLiteral("arg")), QStringLiteral("bafyroot"));
        QCOMPARE(request.queryValue(QStringLiteral("recursive")), QStringLiteral("true"));
    }

    void duplicatesKeptAndCounted()
    {
        // b1 appears twice and is kept twice; the count includes the duplicate.
        node->route(QStringLiteral("/refs"),
            FakeKuboNode::json(
                refsLines({ QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("b1") })));
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QTRY_COMPARE(countText(dialog), QStringLiteral("3 indirect pins"));
        QCOMPARE(
            rows(dialog), (QStringList { QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("b1") }));
    }

    // A DAG of millions of blocks is listed as far as the client keeps it; the count is of them all,
    // and a last row says how many more there are.
    void aLongListSaysHowManyMoreThereAre()
    {
        // Keeps two rows; the five refs arrive in two stream chunks, so the count says 5 and the
        // last row says 5 − 2 = 3 more.
        client->setRefsListLimit(2);
        node->route(QStringLiteral("/refs"),
            FakeKuboNode::streamed({ refsLines({ QStringLiteral("bafyA"), QStringLiteral("bafyB") }),
                refsLines({ QStringLiteral("bafyC"), QStringLiteral("bafyD"), QStringLiteral("bafyE") }) }));
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QTRY_COMPARE(countText(dialog), QStringLiteral("5 indirect pins"));
        QCOMPARE(rows(dialog),
            (QStringList { QStringLiteral("bafyA"), QStringLiteral("bafyB"),
                QStringLiteral("(… and 3 more not listed)") }));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Indirect pins under bafyroot (5 indirect pins)"));

        // The "more" row gets no menu, and copying with every row selected copies only the real
        // CIDs, joined by newlines.
        QCOMPARE(contextMenuAt(dialog, 2), QStringList());
        table(dialog)->selectAll();
        QMetaObject::invokeMethod(dialog, "onCopyCid");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bafyA\nbafyB"));
    }

    // The main window's count of the same pin is under way when the window opens: the window still
    // gets its list.
    void opensWhileTheTableCountsTheSamePin()
    {
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        // The client's own fetch for the same root is left pending at the node, standing in for
        // the main window's count.
        QSignalSpy counts(client, &IpfsClient::refsReceived);
        client->fetchRefs(QStringLiteral("bafyroot"));
        QTRY_COMPARE(node->heldCount(), 1);

        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        // The dialog issues its own request instead of waiting on the pending one.
        QTRY_COMPARE(node->requestCount(QStringLiteral("/refs")), 2);
        node->releaseHeld(
            QStringLiteral("/refs"), FakeKuboNode::json(refsLines({ QStringLiteral("bafyone") })));
        QTRY_COMPARE(rows(dialog), QStringList { QStringLiteral("bafyone") });
        QCOMPARE(countText(dialog), QStringLiteral("1 indirect pin"));
        // refsReceived fires once, carrying a count of 1 as its second argument.
        QCOMPARE(counts.count(), 1);
        QCOMPARE(counts.first().at(1).value<qint64>(), qint64(1));
    }

    void failureShowsTheErrorAndStays()
    {
        node->route(QStringLiteral("/refs"), FakeKuboNode::kuboError(QStringLiteral("merkledag: not found")));
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QTRY_VERIFY(rows(dialog).first().startsWith(QStringLiteral("Error: ")));
        // Gives late events time to run, in case any would replace the error row.
        QTest::qWait(20); // nothing that follows the failure replaces it
        QCOMPARE(rows(dialog).size(), 1);
        QVERIFY2(rows(dialog).first().contains(QStringLiteral("merkledag: not found")),
            qPrintable(rows(dialog).first()));
        QCOMPARE(countText(dialog), QStringLiteral("Failed to load the indirect pins"));
        // No count in the title after a failure, and the error row gets no menu.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Indirect pins under bafyroot"));
        QCOMPARE(contextMenuAt(dialog, 0), QStringList());
    }

    void eachWindowShowsOnlyItsOwnOutcome()
    {
        // Answers by the arg parameter: "broken" fails, and any other root gets a single child
        // named after it.
        node->route(QStringLiteral("/refs"), [](const FakeKuboNode::Request& r) {
            const QString root = r.queryValue(QStringLiteral("arg"));
            if (root == QLatin1String("broken"))
                return FakeKuboNode::kuboError(QStringLiteral("merkledag: not found"));
            return FakeKuboNode::json(refsLines({ QStringLiteral("child-of-") + root }));
        });
        IndirectPinsDialog* first = open(QStringLiteral("r1"));
        IndirectPinsDialog* second = open(QStringLiteral("r2"));
        QTRY_COMPARE(rows(first), QStringList { QStringLiteral("child-of-r1") });
        QTRY_COMPARE(rows(second), QStringList { QStringLiteral("child-of-r2") });

        // Another operation's failure (the node has no "/id"), and another root's failed refs.
        QSignalSpy errors(client, &IpfsClient::errorOccurred);
        client->fetchNodeInfo();
        client->fetchRefs(QStringLiteral("broken"));
        QTRY_COMPARE(errors.size(), 2);
        QCOMPARE(rows(first), QStringList { QStringLiteral("child-of-r1") });
        QCOMPARE(rows(second), QStringList { QStringLiteral("child-of-r2") });
        QCOMPARE(countText(first), QStringLiteral("1 indirect pin"));
    }

    void asksAgainWhenARefreshCancelsItsRequest()
    {
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QTRY_COMPARE(node->heldCount(), 1);

        // Re-routed so that the dialog's repeated request gets an answer.
        node->route(QStringLiteral("/refs"), FakeKuboNode::json(refsLines({ QStringLiteral("bafyone") })));
        // Cancels the dialog's pending request, which must make the dialog ask again.
        client->cancelActiveLoading(); // as the main window's next refresh does
        QTRY_COMPARE(rows(dialog), QStringList { QStringLiteral("bafyone") });
        QCOMPARE(countText(dialog), QStringLiteral("1 indirect pin"));
        QCOMPARE(node->requestCount(QStringLiteral("/refs")), 2);

        // Once answered, a later cancel asks nothing more.
        client->cancelActiveLoading();
        QTest::qWait(20);
        QCOMPARE(node->requestCount(QStringLiteral("/refs")), 2);
    }

    void listIsReadOnlyUnderACidHeader()
    {
        node->route(QStringLiteral("/refs"), FakeKuboNode::json(refsLines({ QStringLiteral("bafyone") })));
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QTRY_COMPARE(rows(dialog), QStringList { QStringLiteral("bafyone") });
        QAbstractItemModel* model = table(dialog)->model();
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("CID"));
        const QModelIndex cell = model->index(0, 0);
        // The model's flags mark the cell as not editable.
        QVERIFY(!(model->flags(cell) & Qt::ItemIsEditable));

        // Typing over a selected cell opens no editor.
        table(dialog)->setCurrentIndex(cell);
        table(dialog)->setFocus();
        // Neither F2 nor typing may create a QLineEdit editor or change the row.
        QTest::keyClick(table(dialog), Qt::Key_F2);
        QTest::keyClicks(table(dialog), QStringLiteral("x"));
        QCOMPARE(table(dialog)->findChildren<QLineEdit*>().size(), 0);
        QCOMPARE(rows(dialog), QStringList { QStringLiteral("bafyone") });
    }

    void contextMenuCopiesAndOpens()
    {
        node->route(QStringLiteral("/refs"),
            FakeKuboNode::json(refsLines({ QStringLiteral("bafyA"), QStringLiteral("bafyB") })));
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QTRY_COMPARE(rows(dialog).size(), 2);
        QCOMPARE(contextMenuAt(dialog, 0),
            (QStringList { QStringLiteral("Copy CID"), QStringLiteral("Open from gateway"),
                QStringLiteral("Open from local") }));

        // Copy joins every selected CID with newlines.
        table(dialog)->selectAll();
        QMetaObject::invokeMethod(dialog, "onCopyCid");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("bafyA\nbafyB"));

        table(dialog)->clearSelection();
        table(dialog)->selectRow(1);
        QMetaObject::invokeMethod(dialog, "onOpenInGateway");
        QMetaObject::invokeMethod(dialog, "onOpenFromLocal");
        QCOMPARE(recorder.urls,
            (QList<QUrl> { QUrl(kPublicGatewayBaseUrl + QLatin1String("/ipfs/bafyB")),
                QUrl(QStringLiteral("http://127.0.0.1:8080/ipfs/bafyB")) }));
    }

    void messageRowsAreNeverCopiedOrOpened()
    {
        // While loading, the only row is the "Loading…" message.
        node->route(QStringLiteral("/refs"), FakeKuboNode::held());
        IndirectPinsDialog* dialog = open(QStringLiteral("bafyroot"));
        QCOMPARE(contextMenuAt(dialog, 0), QStringList());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        table(dialog)->selectAll();
        QMetaObject::invokeMethod(dialog, "onCopyCid");
        QMetaObject::invokeMethod(dialog, "onOpenInGateway");
        QMetaObject::invokeMethod(dialog, "onOpenFromLocal");
        // Copy and open leave the clipboard and the recorder untouched when only message rows are
        // selected.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(recorder.urls.isEmpty());
    }
};

QTEST_MAIN(TestIndirectPinsDialog)
#include "tst_indirectpinsdialog.moc"
