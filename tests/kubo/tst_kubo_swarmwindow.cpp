/*
 * Drives a SwarmDialog against real Kubo nodes started by KUBO_START_NODE and checks its bootstrap
 * table and status messages against what each node's /bootstrap/list returns. Each test first
 * rewrites a node's bootstrap list with setBootstrap, opens the dialog, waits in loaded until the
 * refresh button is enabled, and then clicks buttons found by object name through child. Table
 * rows and node lists are both compared sorted, so display order never matters. The peer IDs read
 * in initTestCase are used only inside the addresses the tests put on the lists.
 */
#include <QtTest>

#include "ipfsclient.h"
#include "kubonode.h"
#include "kubowindow.h"
#include "modaldialogdriver.h"
#include "settingschange.h"
#include "swarmdialog.h"
#include "testhome.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

using namespace Qt::StringLiterals;

// The swarm window's bootstrap list against two offline Kubo nodes: what its buttons remove,
// checked with each node's own list.
class TestKuboSwarmWindow : public QObject
{
    Q_OBJECT

    KuboNode node;
    KuboNode other;
    QString nodeId;
    QString otherId;

    static QString address(const QString& peerId, int port)
    {
        return u"/ip4/127.0.0.1/tcp/%1/p2p/%2"_s.arg(port).arg(peerId);
    }

    // Sorted: the node groups its entries by peer when it removes one.
    static QStringList bootstrapOf(KuboNode& kubo)
    {
        QStringList peers;
        for (const QJsonValue& peer : kubo.post(u"/bootstrap/list"_s).json().value(u"Peers"_s).toArray())
            peers.append(peer.toString());
        peers.sort();
        return peers;
    }

    // Replaces the node's whole list: rm/all first, then one /bootstrap/add carrying every peer as
    // a repeated arg query item; false if either call does not answer 200.
    static bool setBootstrap(KuboNode& kubo, const QStringList& peers)
    {
        if (kubo.post(u"/bootstrap/rm/all"_s).status != 200)
            return false;
        KuboNode::Query query;
        for (const QString& peer : peers)
            query.append({ u"arg"_s, peer });
        return kubo.post(u"/bootstrap/add"_s, query).status == 200;
    }

    // Reads column 0 of every row, sorted the same way as bootstrapOf so the two lists compare
    // directly; each row must have an item in that column.
    static QStringList rows(const QTableWidget* table)
    {
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row)
            texts.append(table->item(row, 0)->text());
        texts.sort();
        return texts;
    }

    // Clearing first leaves exactly the one matching row selected; the text must match a single
    // item exactly.
    static void selectRow(QTableWidget* table, const QString& text)
    {
        const QList<QTableWidgetItem*> found = table->findItems(text, Qt::MatchExactly);
        QVERIFY2(found.size() == 1, qPrintable(text));
        table->clearSelection();
        table->selectRow(found.first()->row());
    }

    // A missing widget ends the whole run with qFatal, so callers dereference the result without
    // checks.
    template <typename T> static T* child(const QObject* dialog, const QString& name)
    {
        T* widget = dialog->findChild<T*>(name);
        if (!widget)
            qFatal("no child %s", qPrintable(name));
        return widget;
    }

    // The window has loaded what an offline node can answer: its bootstrap list.
    static bool loaded(const SwarmDialog* dialog)
    {
        // Gives up after 30 seconds and returns false.
        return QTest::qWaitFor(
            [dialog] { return child<QPushButton>(dialog, u"refreshButton"_s)->isEnabled(); }, 30000);
    }

private slots:
    // Both peer IDs must be non-empty, since every address the tests build ends in one of them.
    void initTestCase()
    {
        useFreshTestHome();
        KUBO_START_NODE(node);
        KUBO_START_NODE(other);
        nodeId = node.post(u"/id"_s).json().value(u"ID"_s).toString();
        otherId = other.post(u"/id"_s).json().value(u"ID"_s).toString();
        QVERIFY(!nodeId.isEmpty() && !otherId.isEmpty());
    }

    void cleanupTestCase()
    {
        node.stop();
        other.stop();
    }

    // Two clicks on "Remove selected" after an "Add peer" through the field: the second click,
    // whether before the list is read again or after, never removes the address just added.
    void removeSelectedTwiceAfterAddPeerRemovesOnlyTheChosenAddress()
    {
        // chosen and kept belong to the same peer, so removing one entry must not take the other
        // along with it.
        const QString chosen = address(otherId, 4001);
        const QString kept = address(otherId, 4002);
        const QString added = address(nodeId, 4003);
        QVERIFY(setBootstrap(node, { chosen, kept }));
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        SwarmDialog dialog(&client, nullptr);
        QSignalSpy status(&dialog, &SwarmDialog::statusMessageRequested);
        dialog.show();
        QVERIFY(loaded(&dialog));
        auto* table = child<QTableWidget>(&dialog, u"bootstrapTable"_s);
        QCOMPARE(rows(table), bootstrapOf(node));

        auto* field = child<QLineEdit>(&dialog, u"bootstrapEdit"_s);
        field->setText(added);
        child<QPushButton>(&dialog, u"bootstrapAddButton"_s)->click();
        // Three rows means the added address reached the node and the table was read again; the
        // field is then expected to be empty.
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 3, 30000);
        QCOMPARE(field->text(), QString());

        selectRow(table, chosen);
        auto* remove = child<QPushButton>(&dialog, u"bootstrapRemoveSelectedButton"_s);
        remove->click();
        remove->click();
        // Counts the status messages that report a removal, so each click's completion is seen
        // even when both report the same number.
        const auto removals = [&status] {
            int count = 0;
            for (const QList<QVariant>& arguments : std::as_const(status))
                count += arguments.first().toString().startsWith(u"Bootstrap peers removed: "_s);
            return count;
        };
        QTRY_COMPARE_WITH_TIMEOUT(removals(), 2, 30000);
        // Rows are sorted and the port text comes before the peer ID, so tcp/4002 sorts before
        // tcp/4003 and kept precedes added as written here.
        const QStringList left = QStringList { kept, added };
        QTRY_COMPARE_WITH_TIMEOUT(rows(table), left, 30000);
        // With nothing selected and an empty field the click only prompts, which the label shows
        // at once without waiting.
        remove->click();
        auto* statusLabel = child<QLabel>(&dialog, u"statusLabel"_s);
        QCOMPARE(statusLabel->text(), u"Select bootstrap peers to remove or enter one in the field."_s);
        QCOMPARE(bootstrapOf(node), left);

        // An address the node no longer holds: it removes none, and says so.
        field->setText(chosen);
        remove->click();
        QTRY_COMPARE_WITH_TIMEOUT(statusLabel->text(), u"Removed 0 bootstrap peer(s)."_s, 30000);
        QCOMPARE(status.last().first().toString(), u"Bootstrap peers removed: 0"_s);
        QCOMPARE(bootstrapOf(node), left);
        QTRY_COMPARE_WITH_TIMEOUT(rows(table), left, 30000);
    }

    // A switch of node in the settings with the swarm window open: the window lists the new
    // node's bootstrap peers, and "Remove all" empties that node's list only.
    void theSwarmWindowFollowsASwitchOfNode()
    {
        // Two entries on the first node and three on the other, so the summary count of 3 shows
        // which node the window lists.
        const QStringList nodeList = QStringList { address(otherId, 4011), address(otherId, 4012) };
        const QStringList otherList
            = QStringList { address(nodeId, 4021), address(nodeId, 4022), address(nodeId, 4023) };
        QVERIFY(setBootstrap(node, nodeList));
        QVERIFY(setBootstrap(other, otherList));
        // The main window starts on the first node; the swarm window opens as its child, so
        // findChild reaches it.
        KuboWindow window(node);
        window.get()->showSwarmDialog(MainWindow::ChildWindow);
        auto* dialog = window.get()->findChild<SwarmDialog*>();
        QVERIFY(dialog);
        QVERIFY(loaded(dialog));
        auto* table = child<QTableWidget>(dialog, u"bootstrapTable"_s);
        QCOMPARE(rows(table), bootstrapOf(node));
        selectRow(table, nodeList.first());

        // Changing only the port to the other node's is what points the client at the other node
        // here.
        changeSettings(window.get(), [this](SettingsDialog* settings) { settings->setPort(other.port()); });
        QTRY_COMPARE_WITH_TIMEOUT(rows(table), bootstrapOf(other), 30000);
        QVERIFY(loaded(dialog));
        QVERIFY(child<QLabel>(dialog, u"summaryLabel"_s)->text().endsWith(u"Bootstrap peers: 3"_s));
        // The earlier selection was made in the first node's list and must not carry over.
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());

        // Remove all asks for confirmation in a modal box; the driver presses Yes on the next
        // modal that is a QMessageBox.
        ModalDialogDriver::answerNext([](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Yes)->click();
        });
        child<QPushButton>(dialog, u"bootstrapRemoveAllButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(table->rowCount(), 0, 30000);
        QCOMPARE(bootstrapOf(other), QStringList());
        // The first node's list is untouched, so Remove all went only to the node now in the
        // settings.
        QCOMPARE(bootstrapOf(node), nodeList);
    }
};

// QTEST_MAIN supplies main(); the moc output included after it is needed because the Q_OBJECT test
// class is declared in this .cpp file.
QTEST_MAIN(TestKuboSwarmWindow)
#include "tst_kubo_swarmwindow.moc"
