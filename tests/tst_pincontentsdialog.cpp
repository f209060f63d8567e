/*
 * Drives PinContentsDialog against a FakeKuboNode that answers /ls, /files/stat and /cat from
 * tables each test fills, then checks the tree, the status line and what a save leaves on disk.
 * init() starts a fresh node and IpfsClient and routes each endpoint to lsAnswers, kinds and
 * catAnswers. A test fills those tables before open() shows a dialog, and cleanup() deletes any
 * dialog still open before the client and the node. The helpers at the top build Kubo-style
 * listing JSON and read folders back, while chooseFolderNext() answers the folder picker that a
 * save opens. Most tests wait on loaded(), the enabled state of Save all, before acting.
 */
#include <QtTest>

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>

#include <limits>

#include "appsettings.h"
#include "fakekubonode.h"
#include "ipfsclient.h"
#include "mainwindowharness.h"
#include "pincontentsdialog.h"
#include "samplecids.h"

namespace {

// One entry of a listing's "Links" array as the fake node sends it. The size is a QJsonValue
// rather than a number so that rows can send strings, negatives, values past qint64 or no size at
// all.
struct Link {
    QString name;
    QString hash;
    QJsonValue size = 0; // undefined: the link has no "Size"
    int type = 2; // 1 directory, 2 file
};

// A file link of type 2; without a size argument the listing claims 3 bytes for it.
Link file(const QString& name, const QString& hash, const QJsonValue& size = 3)
{
    return { name, hash, size, 2 };
}

// A folder link of type 1 with size 0; the tests expect the dialog to leave a folder's size cell
// empty.
Link folder(const QString& name, const QString& hash)
{
    return { name, hash, 0, 1 };
}

// Builds a /ls answer: a single object under "Objects" with cid as its "Hash" and the links in the
// given order. "Name" is set only for a non-empty objectName, which is how chunkedFileRoot gives a
// file of several parts its name.
QByteArray listing(const QString& cid, const QList<Link>& links, const QString& objectName = QString())
{
    QJsonArray array;
    for (const Link& link : links) {
        array.append(
            QJsonObject { { QStringLiteral("Name"), link.name }, { QStringLiteral("Hash"), link.hash },
                { QStringLiteral("Size"), link.size }, { QStringLiteral("Type"), link.type } });
    }
    QJsonObject object { { QStringLiteral("Hash"), cid }, { QStringLiteral("Links"), array } };
    if (!objectName.isEmpty())
        object.insert(QStringLiteral("Name"), objectName);
    return QJsonDocument(QJsonObject { { QStringLiteral("Objects"), QJsonArray { object } } })
        .toJson(QJsonDocument::Compact);
}

// Every regular file below root, relative, sorted.
QStringList filesBelow(const QString& root)
{
    QStringList files;
    // Folders are walked but not listed, so an empty folder left behind does not show up; Hidden
    // and System make dot files and odd entries count against the expected list.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    // Paths come back relative to root with '/' separators, so expected values such as "d/b" hold
    // on every platform.
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Sorting makes the result independent of the order the file system returns entries; the sort
    // is case-sensitive, so "A_B (3)" comes before "a_b".
    files.sort();
    return files;
}

// Everything in a folder, hidden and temporary files included.
QStringList entriesIn(const QString& folder)
{
    // Unlike filesBelow it does not descend and it lists folders too, so an expected empty list
    // also rules out leftover temporary files and empty folders.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so a missing file never compares equal to
    // an expected body, not even the empty one in downloadWithoutAnnouncedLength.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The contents browser against a scripted node: the eager walk, root-kind detection, saving,
// and everything a hostile or broken node can send.
class TestPinContentsDialog : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    // Made anew by init() for each test and pointed at that test's node; every dialog a test opens
    // shares it.
    IpfsClient* client = nullptr;
    // Looked up by the exact arg of the /ls request; a CID with no entry gets a Kubo error, which
    // is how failedRootListing and nodeTextsAreShownAsText make a root fail.
    QHash<QString, FakeKuboNode::Response> lsAnswers; // by CID
    // A CID missing here makes /files/stat fail, so tests that need a root's kind insert it before
    // opening the dialog.
    QHash<QString, QString> kinds; // by CID: "file" or "directory"
    // A CID missing here answers "not found", so a download the test did not plan for ends as a
    // failed file in the status line.
    QHash<QString, FakeKuboNode::Response> catAnswers; // by CID

    // Builds and shows a top-level dialog with no parent; WA_DeleteOnClose makes close() delete
    // it, which closingMidTransferStopsItAndLeavesNothing follows with a QPointer.
    PinContentsDialog* open(const QString& root, const QString& displayName = QString())
    {
        auto* dialog = new PinContentsDialog(root, client, nullptr, displayName);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }
    // Reads the label by its object name; most tests compare its exact text, so a change of
    // wording in the dialog shows up here.
    static QString status(PinContentsDialog* d)
    {
        return d->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
    }
    static QTreeWidget* tree(PinContentsDialog* d) { return d->findChild<QTreeWidget*>(); }
    // Returns the first push button whose text starts with prefix, or null, so text after the
    // prefix does not matter.
    static QPushButton* button(PinContentsDialog* d, const QString& prefix)
    {
        for (QPushButton* b : d->findChildren<QPushButton*>()) {
            if (b->text().startsWith(prefix))
                return b;
        }
        return nullptr;
    }
    static QPushButton* saveAll(PinContentsDialog* d) { return button(d, QStringLiteral("Save all")); }
    static QPushButton* saveSelected(PinContentsDialog* d)
    {
        return button(d, QStringLiteral("Save selected"));
    }
    // Save all is still disabled right after open() (checked in walksTheTreeAndSavesBreadthFirst),
    // so its enabled state is the tests' sign that the walk has ended.
    static bool loaded(PinContentsDialog* d) { return saveAll(d)->isEnabled(); }

    // Answers the next folder dialog with the given folder (empty: cancels it).
    void chooseFolderNext(const QString& folder)
    {
        // Polls every 10 ms until a QFileDialog is the active modal widget, so it works however
        // long the dialog takes to open its picker; ticks before that do nothing.
        auto* timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [timer, folder] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The timer is stopped and deleted on the first tick that finds the picker, so one
            // call answers exactly one picker.
            timer->stop();
            timer->deleteLater();
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            // Points the picker at the folder and clears the name field, so that the selection is
            // the folder itself rather than some entry inside it.
            dialog->setDirectory(folder);
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->clear();
            // Never let a confused dialog send a save somewhere else.
            const QStringList chosen = dialog->selectedFiles();
            // QFileInfo compares the entries rather than the strings, so another spelling of the
            // same folder still passes; anything else rejects the picker with a warning instead of
            // letting the save run into another folder.
            if (chosen.size() != 1 || QFileInfo(chosen.first()) != QFileInfo(folder)) {
                qWarning() << "folder dialog offers" << chosen << "instead of" << folder;
                dialog->reject();
                return;
            }
            QMetaObject::invokeMethod(dialog, "accept");
        });
        timer->start();
    }

    // Runs "Save all" into folder and waits for the save to end.
    void saveAllInto(PinContentsDialog* dialog, const QString& folder)
    {
        // The picker handler is armed before the click, because the click is what opens the
        // picker.
        chooseFolderNext(folder);
        saveAll(dialog)->click();
        // Ends once Save all is enabled again, so the assertions that follow read the final status
        // and the files on disk.
        QTRY_VERIFY(saveAll(dialog)->isEnabled());
    }

private slots:
    void initTestCase()
    {
        // Test mode points QStandardPaths at test-only locations before appSettings() is cleared,
        // so no setting carries over into the run.
        QStandardPaths::setTestModeEnabled(true);
        appSettings().clear();
    }

    void init()
    {
        // Emptied for each test so that one test's CIDs never answer for another.
        lsAnswers.clear();
        kinds.clear();
        catAnswers.clear();
        // A fresh node per test means request counts, held responses and open connections start
        // from nothing.
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        // Answers by the arg exactly as sent; any CID not in lsAnswers gets the "no link named"
        // Kubo error.
        node->route(QStringLiteral("/ls"), [this](const FakeKuboNode::Request& r) {
            return lsAnswers.value(r.queryValue(QStringLiteral("arg")),
                FakeKuboNode::kuboError(QStringLiteral("no link named")));
        });
        node->route(QStringLiteral("/files/stat"), [this](const FakeKuboNode::Request& r) {
            // The first six characters of the arg are dropped before the lookup, so kinds holds
            // bare CIDs; a known CID gets a JSON object whose Type is the stored kind.
            const QString cid = r.queryValue(QStringLiteral("arg")).mid(6);
            if (!kinds.contains(cid))
                return FakeKuboNode::kuboError(QStringLiteral("not unixfs node (proto or raw)"));
            return FakeKuboNode::json(QStringLiteral("{\"Type\":\"%1\"}").arg(kinds.value(cid)).toUtf8());
        });
        // Looked up by the exact arg, like /ls.
        node->route(QStringLiteral("/cat"), [this](const FakeKuboNode::Request& r) {
            return catAnswers.value(
                r.queryValue(QStringLiteral("arg")), FakeKuboNode::kuboError(QStringLiteral("not found")));
        });
        client = new IpfsClient(this);
        // The client reaches the fake node only through the host and port it reports, so every
        // request the dialog makes shows up in node->requests().
        client->setEndpoint(node->host(), node->port());
    }

    void cleanup()
    {
        // qobject_cast gives null for any other top-level widget and deleting null does nothing,
        // so only leftover dialogs are removed, and always before the client and node they talk
        // to.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget* w : windows)
            delete qobject_cast<PinContentsDialog*>(w);
        delete client;
        delete node;
    }

    void walksTheTreeAndSavesBreadthFirst()
    {
        // Root holds file a of 1536 bytes, folder d and file c; d holds file b.
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { file(QStringLiteral("a"), QStringLiteral("ca"), 1536),
                    folder(QStringLiteral("d"), QStringLiteral("cd")),
                    file(QStringLiteral("c"), QStringLiteral("cc")) })));
        lsAnswers.insert(QStringLiteral("cd"),
            FakeKuboNode::json(
                listing(QStringLiteral("cd"), { file(QStringLiteral("b"), QStringLiteral("cb")) })));
        catAnswers.insert(QStringLiteral("ca"), FakeKuboNode::text("AAA"));
        catAnswers.insert(QStringLiteral("cb"), FakeKuboNode::text("BBB"));
        catAnswers.insert(QStringLiteral("cc"), FakeKuboNode::text("CCC"));

        PinContentsDialog* dialog = open(QStringLiteral("root"));
        // With no display name the title shows the root CID.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pin contents: root"));
        // Checked before any event has run, so this is the status set when loading starts.
        QCOMPARE(status(dialog), QStringLiteral("Loading…"));
        QVERIFY(!saveAll(dialog)->isEnabled());
        QTRY_VERIFY(loaded(dialog));
        QCOMPARE(status(dialog), QStringLiteral("3 file(s), 1 folder(s)"));
        // Column 0 holds the name, column 1 the size and column 2 the CID; the root item is "."
        // and is expanded.
        QTreeWidgetItem* root = tree(dialog)->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("."));
        QVERIFY(root->isExpanded());
        QCOMPARE(root->childCount(), 3);
        // 1536 / 1024 = 1.5, shown as "1.5 KB"; the folder d in the middle has an empty size cell.
        QCOMPARE(root->child(0)->text(1), QStringLiteral("1.5 KB"));
        QCOMPARE(root->child(1)->text(1), QString());
        QCOMPARE(root->child(1)->child(0)->text(2), QStringLiteral("cb"));

        QTemporaryDir target;
        saveAllInto(dialog, target.path());
        QCOMPARE(status(dialog), QStringLiteral("Saved 3 file(s) to %1").arg(target.path()));
        QVERIFY(dialog->findChild<QProgressBar*>()->isHidden());
        // The /cat order is ca, cc, cb: both files at the root are fetched before b inside d,
        // although d sits between them in the listing.
        QStringList order;
        for (const auto& request : node->requests(QStringLiteral("/cat")))
            order << request.queryValue(QStringLiteral("arg"));
        QCOMPARE(order, (QStringList { QStringLiteral("ca"), QStringLiteral("cc"), QStringLiteral("cb") }));
        // The files land in the folder with the same layout as the tree.
        QCOMPARE(filesBelow(target.path()),
            (QStringList { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("d/b") }));
        QCOMPARE(contents(target.filePath(QStringLiteral("d/b"))), QByteArray("BBB"));
    }

    void savesOnlyTheSelectionAndItsFolders()
    {
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { file(QStringLiteral("a"), QStringLiteral("ca")),
                    folder(QStringLiteral("d"), QStringLiteral("cd")) })));
        lsAnswers.insert(QStringLiteral("cd"),
            FakeKuboNode::json(
                listing(QStringLiteral("cd"), { file(QStringLiteral("b"), QStringLiteral("cb")) })));
        catAnswers.insert(QStringLiteral("cb"), FakeKuboNode::text("BBB"));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));

        bool informed = false;
        // informed is checked right after click(), so the message box must open and be answered
        // while the click is still running; the zero-delay timer is what answers it.
        QTimer::singleShot(0, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                informed = box->text().startsWith(QStringLiteral("Select one or more files"));
                box->accept();
            }
        });
        saveSelected(dialog)->click();
        QVERIFY(informed);

        // Selecting only folder d saves b under d/, keeping the folder path, while the unselected
        // file a is not written.
        tree(dialog)->topLevelItem(0)->child(1)->setSelected(true);
        QTemporaryDir target;
        chooseFolderNext(target.path());
        saveSelected(dialog)->click();
        QTRY_VERIFY(saveAll(dialog)->isEnabled());
        QCOMPARE(filesBelow(target.path()), QStringList { QStringLiteral("d/b") });
    }

    void cancelledFolderChoiceChangesNothing()
    {
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(
                listing(QStringLiteral("root"), { file(QStringLiteral("a"), QStringLiteral("ca")) })));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        // An empty folder makes the picker be rejected; the status keeps the listing summary and
        // no /cat request goes out.
        chooseFolderNext(QString());
        saveAll(dialog)->click();
        QCOMPARE(status(dialog), QStringLiteral("1 file(s), 0 folder(s)"));
        QCOMPARE(node->requestCount(QStringLiteral("/cat")), 0);
    }

    void singleFileRoot_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("savedAs");
        // The data opens with the PNG signature, from which the first row expects a .png
        // extension; the second row shows a name with its own extension keeping it.
        const QByteArray png("\x89PNG\r\n\x1a\nrest", 12);
        QTest::newRow("extension guessed") << QStringLiteral("photo") << png << QStringLiteral("photo.png");
        QTest::newRow("own extension kept")
            << QStringLiteral("photo.jpeg") << png << QStringLiteral("photo.jpeg");
        // With no display name and plain text data, the name is "root-file-" plus the first 12
        // characters of the CID: "bafkreisinglefileroot" gives "bafkreisingl".
        QTest::newRow("no name at all")
            << QString() << QByteArray("text") << QStringLiteral("root-file-bafkreisingl");
        // Slashes in a display name become underscores, so "../../x" is saved as ".._.._x" inside
        // the chosen folder.
        QTest::newRow("hostile display name")
            << QStringLiteral("../../x") << QByteArray("t") << QStringLiteral(".._.._x");
    }

    void singleFileRoot()
    {
        QFETCH(QString, displayName);
        QFETCH(QByteArray, data);
        QFETCH(QString, savedAs);
        const QString cid = QStringLiteral("bafkreisinglefileroot");
        // The root lists no links and /files/stat calls it a file, so the dialog shows one file,
        // the root itself, and fetches it by the root CID.
        lsAnswers.insert(cid, FakeKuboNode::json(listing(cid, {})));
        kinds.insert(cid, QStringLiteral("file"));
        catAnswers.insert(cid, FakeKuboNode::text(data));
        PinContentsDialog* dialog = open(cid, displayName);
        QTRY_VERIFY(loaded(dialog));
        QCOMPARE(status(dialog), QStringLiteral("1 file(s), 0 folder(s)"));
        QTemporaryDir target;
        saveAllInto(dialog, target.path());
        QCOMPARE(filesBelow(target.path()), QStringList { savedAs });
        QCOMPARE(contents(target.filePath(savedAs)), data);
    }

    // From the pin table: the pin's own name; for a pin without one (whose Name column shows a
    // placeholder), a name made of the CID's start.
    void singleFilePinFromTheTable_data()
    {
        QTest::addColumn<QString>("pinName");
        QTest::addColumn<QString>("savedAs");
        QTest::newRow("named pin") << QStringLiteral("invoice") << QStringLiteral("invoice.pdf");
        QTest::newRow("unnamed pin") << QString() << QStringLiteral("root-file-bafkreisingl.pdf");
    }

    void singleFilePinFromTheTable()
    {
        QFETCH(QString, pinName);
        QFETCH(QString, savedAs);
        const QString cid = QStringLiteral("bafkreisinglefileroot");
        lsAnswers.insert(cid, FakeKuboNode::json(listing(cid, {})));
        kinds.insert(cid, QStringLiteral("file"));
        // The body starts with "%PDF-", so both rows expect a .pdf extension on the saved name.
        catAnswers.insert(cid, FakeKuboNode::text("%PDF-1.4"));
        // The harness's main window talks to the same fake node; the dialog comes from the pin
        // row's context menu and is found as a child of that window rather than through open().
        MainWindowHarness ui(node);
        PinEntry pin;
        pin.cid = cid;
        pin.type = QStringLiteral("recursive");
        pin.name = pinName;
        ui.setRows({ pin });
        ui.contextMenuAt(ui.rowOf(cid), QStringLiteral("List files / Export\u2026"));
        const QList<PinContentsDialog*> dialogs = ui.get()->findChildren<PinContentsDialog*>();
        QCOMPARE(dialogs.size(), 1);
        QTRY_VERIFY(loaded(dialogs.first()));

        QTemporaryDir target;
        saveAllInto(dialogs.first(), target.path());
        QCOMPARE(filesBelow(target.path()), QStringList { savedAs });
        QCOMPARE(contents(target.filePath(savedAs)), QByteArray("%PDF-1.4"));
    }

    void chunkedFileRoot()
    {
        const QString cid = QStringLiteral("bafychunkedfileroot0");
        // Two links without names are parts of one file; the object's "Name", movie.mkv, is
        // expected to name it in place of the display name given to open().
        lsAnswers.insert(cid,
            FakeKuboNode::json(listing(cid,
                { file(QString(), QStringLiteral("chunk1"), 100),
                    file(QString(), QStringLiteral("chunk2"), 200) },
                QStringLiteral("movie.mkv"))));
        // Replacing the /files/stat route with a held response keeps the kind unknown until
        // releaseHeld() answers it.
        FakeKuboNode::Response heldKind = FakeKuboNode::held();
        node->route(QStringLiteral("/files/stat"), heldKind);
        catAnswers.insert(cid, FakeKuboNode::text("whole file"));

        PinContentsDialog* dialog = open(cid, QStringLiteral("ignored"));
        // While the kind is pending the status says so and Save all stays off.
        QTRY_COMPARE(status(dialog), QStringLiteral("Detecting root type…"));
        QTRY_COMPARE(node->heldCount(QStringLiteral("/files/stat")), 1);
        QVERIFY(!loaded(dialog));
        node->releaseHeld(QStringLiteral("/files/stat"), FakeKuboNode::json(R"({"Type":"file"})"));
        QTRY_VERIFY(loaded(dialog));
        QTreeWidgetItem* root = tree(dialog)->topLevelItem(0);
        QCOMPARE(root->childCount(), 1);
        QCOMPARE(root->child(0)->text(0), QStringLiteral("movie.mkv"));
        // The size is the parts' sum, 100 + 200 = 300, and the item's CID is the root's rather
        // than a part's.
        QCOMPARE(root->child(0)->text(1), QStringLiteral("300"));
        QCOMPARE(root->child(0)->text(2), cid);
        // The chunks themselves are never listed as folders.
        QCOMPARE(node->requestCount(QStringLiteral("/ls")), 1);

        QTemporaryDir target;
        saveAllInto(dialog, target.path());
        QCOMPARE(contents(target.filePath(QStringLiteral("movie.mkv"))), QByteArray("whole file"));
    }

    // A node may answer the largest size a qint64 holds for each part: the file's size holds at it.
    void chunkedFileOfTheLargestParts()
    {
        // Two parts of qint64 max would overflow a plain sum; the test expects the total held at
        // qint64 max, shown as 2^63 bytes / 2^30 = 8589934592.0 GB after a "≥" sign, and kept
        // whole under Qt::UserRole + 3.
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        const QString cid = QStringLiteral("bafychunkedhuge");
        lsAnswers.insert(cid,
            FakeKuboNode::json(listing(cid,
                { file(QString(), QStringLiteral("chunk1"), largest),
                    file(QString(), QStringLiteral("chunk2"), largest) },
                QStringLiteral("huge.bin"))));
        kinds.insert(cid, QStringLiteral("file"));
        PinContentsDialog* dialog = open(cid);
        QTRY_VERIFY(loaded(dialog));
        QTreeWidgetItem* root = tree(dialog)->topLevelItem(0);
        QCOMPARE(root->childCount(), 1);
        QCOMPARE(root->child(0)->text(1), QStringLiteral("\u2265 8589934592.0 GB"));
        QCOMPARE(root->child(0)->data(0, Qt::UserRole + 3).toLongLong(), largest);
    }

    // A file's size from its parts is what the file must come to when the node announces no length
    // of its own; it is known only when every part gave one, and a file of one block has no parts.
    void fileRootWithoutAnnouncedLength_data()
    {
        QTest::addColumn<QJsonArray>("partSizes");
        QTest::addColumn<QString>("shownSize");
        QTest::addColumn<QString>("failure");
        // Parts of 2 and 4 bytes say the file is 6 bytes; the node sends 3, so the save fails
        // naming both counts.
        QTest::newRow("parts add up to more than came") << QJsonArray { 2,
            4 } << QStringLiteral("6") << QStringLiteral("The node sent 3 of the 6 bytes the listing gave");
        QTest::newRow("parts add up to what came") << QJsonArray { 1, 2 } << QStringLiteral("3") << QString();
        // A part without a size leaves the total unknown: no size is shown and whatever arrives is
        // saved.
        QTest::newRow("a part without a size") << QJsonArray { 2, QJsonValue() } << QString() << QString();
        // A file of one block lists no parts, so there is nothing to add up and no size is shown.
        QTest::newRow("one block, no parts") << QJsonArray() << QString() << QString();
    }

    void fileRootWithoutAnnouncedLength()
    {
        QFETCH(QJsonArray, partSizes);
        QFETCH(QString, shownSize);
        QFETCH(QString, failure);
        const QString cid = QStringLiteral("bafychunkedfileroot0");
        QList<Link> parts;
        for (const QJsonValue& size : std::as_const(partSizes))
            parts.append(file(QString(), QStringLiteral("chunk%1").arg(parts.size()), size));
        lsAnswers.insert(cid, FakeKuboNode::json(listing(cid, parts, QStringLiteral("f"))));
        kinds.insert(cid, QStringLiteral("file"));
        // closeFramed with announcesLength off sends "abc" with no length of the node's own; the
        // body ends when the connection closes.
        FakeKuboNode::Response bare = FakeKuboNode::text("abc");
        bare.closeFramed = true;
        bare.announcesLength = false;
        catAnswers.insert(cid, bare);
        PinContentsDialog* dialog = open(cid, QStringLiteral("f"));
        QTRY_VERIFY(loaded(dialog));
        QTreeWidgetItem* root = tree(dialog)->topLevelItem(0);
        QCOMPARE(root->childCount(), 1);
        QCOMPARE(root->child(0)->text(1), shownSize);

        QTemporaryDir target;
        saveAllInto(dialog, target.path());
        if (failure.isEmpty()) {
            QCOMPARE(status(dialog), QStringLiteral("Saved 1 file(s) to %1").arg(target.path()));
            QCOMPARE(contents(target.filePath(QStringLiteral("f"))), QByteArray("abc"));
        } else {
            QCOMPARE(status(dialog),
                QStringLiteral("Saved 0 of 1 file(s) to %1; 1 failed (last error: Failed to download f: %2)")
                    .arg(target.path(), failure));
            // QTRY_COMPARE gives the dialog time to remove the partial and temporary files after
            // the status is set.
            QTRY_COMPARE(entriesIn(target.path()), QStringList());
        }
    }

    // Only dag-pb and raw blocks are files or folders. The links of a dag-cbor object are neither:
    // nothing is listed, and the node is not asked.
    void otherCodecRootIsNoFolder()
    {
        const QString cid = SampleCids::kCborObject;
        // What Kubo lists for it: the linked blocks, without names.
        lsAnswers.insert(cid,
            FakeKuboNode::json(listing(cid,
                { file(QString(),
                      QStringLiteral("bafkreih5yzgqtduo3gvl7qhafvs7whlkdmhxhhu5abfm4mrdj6hi2uoaya"), 0),
                    folder(QString(),
                        QStringLiteral("bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354")) })));
        // No request reaches the node at all, so the dialog decides on this root without asking
        // /ls or /files/stat.
        PinContentsDialog* dialog = open(cid, QStringLiteral("an object"));
        QTRY_VERIFY(loaded(dialog));
        QCOMPARE(tree(dialog)->topLevelItem(0)->childCount(), 0);
        QCOMPARE(
            status(dialog), QStringLiteral("0 file(s), 0 folder(s) \u2014 the pin is not a file or folder"));
        QCOMPARE(node->requestCount(QStringLiteral("/ls")), 0);
        QCOMPARE(node->requestCount(QStringLiteral("/files/stat")), 0);
    }

    void chunkLikeRootThatIsADirectory()
    {
        const QString cid = QStringLiteral("bafydigitsdirectory");
        // Link names such as "0" and a nameless link could pass for parts of a file, but the kind
        // says directory, so both stay entries; the nameless one is shown by the first 12
        // characters of its hash, "bafyhashpref".
        lsAnswers.insert(cid,
            FakeKuboNode::json(listing(cid,
                { file(QStringLiteral("0"), QStringLiteral("h0")),
                    file(QString(), QStringLiteral("bafyhashprefix1234")) })));
        kinds.insert(cid, QStringLiteral("directory"));
        PinContentsDialog* dialog = open(cid);
        QTRY_VERIFY(loaded(dialog));
        QTreeWidgetItem* root = tree(dialog)->topLevelItem(0);
        QCOMPARE(root->childCount(), 2);
        QCOMPARE(root->child(0)->text(0), QStringLiteral("0"));
        QCOMPARE(root->child(1)->text(0), QStringLiteral("bafyhashpref"));
    }

    void hostileNamesStayInsideAndNeverCollide()
    {
        QTemporaryDir sandbox;
        const QString target = sandbox.filePath(QStringLiteral("save"));
        QVERIFY(QDir().mkpath(target));
        const QList<Link> links = {
            file(QStringLiteral("../escape"), QStringLiteral("c1")),
            file(QStringLiteral("/etc/passwd"), QStringLiteral("c2")),
            file(QStringLiteral("a:b"), QStringLiteral("c3")),
            file(QStringLiteral("a_b"), QStringLiteral("c4")),
            file(QStringLiteral("A_B"), QStringLiteral("c5")),
            file(QStringLiteral("C:\\x"), QStringLiteral("c6")),
            file(QString::fromUtf16(u"nul\u0000byte", 8), QStringLiteral("c7")),
            file(QStringLiteral("line\nbreak"), QStringLiteral("c8")),
            file(QStringLiteral(".."), QStringLiteral("c9")),
            file(QStringLiteral("."), QStringLiteral("c10")),
            folder(QStringLiteral(".."), QStringLiteral("cup")),
        };
        lsAnswers.insert(QStringLiteral("root"), FakeKuboNode::json(listing(QStringLiteral("root"), links)));
        lsAnswers.insert(QStringLiteral("cup"),
            FakeKuboNode::json(
                listing(QStringLiteral("cup"), { file(QStringLiteral("../../up"), QStringLiteral("c11")) })));
        // Each link gets its own body, data1 to data11, so the contents checks show which link
        // went to which file.
        for (int i = 1; i <= 11; ++i)
            catAnswers.insert(
                QStringLiteral("c%1").arg(i), FakeKuboNode::text("data" + QByteArray::number(i)));

        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        saveAllInto(dialog, target);
        QCOMPARE(status(dialog), QStringLiteral("Saved 11 file(s) to %1").arg(target));

        // Nothing outside the chosen folder...
        QCOMPARE(QDir(sandbox.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { QStringLiteral("save") });
        // ...and eleven distinct files inside, one per link.
        const QStringList saved = filesBelow(target);
        // Expected names: slashes, colons, backslashes, NUL and line breaks become "_"; the files
        // "." and ".." become "file" and "file (2)", and the folder ".." becomes "file (3)",
        // holding "../../up" as ".._.._up". A_B takes "(3)" after a_b and "a_b (2)", so clashes
        // are found without regard to case.
        QCOMPARE(saved,
            (QStringList { QStringLiteral(".._escape"), QStringLiteral("A_B (3)"), QStringLiteral("C__x"),
                QStringLiteral("_etc_passwd"), QStringLiteral("a_b"), QStringLiteral("a_b (2)"),
                QStringLiteral("file"), QStringLiteral("file (2)"), QStringLiteral("file (3)/.._.._up"),
                QStringLiteral("line_break"), QStringLiteral("nul_byte") }));
        // Bodies follow link order: the first link to claim a name keeps it, and later ones take
        // the next number.
        QCOMPARE(contents(target + QStringLiteral("/a_b")), QByteArray("data3"));
        QCOMPARE(contents(target + QStringLiteral("/a_b (2)")), QByteArray("data4"));
        QCOMPARE(contents(target + QStringLiteral("/A_B (3)")), QByteArray("data5"));
    }

    void neverWritesThroughALinkInTheFolder()
    {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links are made with the platform's own tools here");
#endif
        QTemporaryDir sandbox;
        QTemporaryDir outside;
        const QString target = sandbox.path();
        // d links to a folder outside and f to a file there that does not exist yet; writing
        // through either would land outside the chosen folder.
        QVERIFY(QFile::link(outside.path(), target + QStringLiteral("/d")));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim")), target + QStringLiteral("/f")));
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { folder(QStringLiteral("d"), QStringLiteral("cd")),
                    file(QStringLiteral("f"), QStringLiteral("cf")),
                    file(QStringLiteral("ok"), QStringLiteral("cok")) })));
        lsAnswers.insert(QStringLiteral("cd"),
            FakeKuboNode::json(
                listing(QStringLiteral("cd"), { file(QStringLiteral("x"), QStringLiteral("cx")) })));
        catAnswers.insert(QStringLiteral("cx"), FakeKuboNode::text("evil"));
        catAnswers.insert(QStringLiteral("cf"), FakeKuboNode::text("evil"));
        catAnswers.insert(QStringLiteral("cok"), FakeKuboNode::text("fine"));

        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        saveAllInto(dialog, target);
        // x under d and f both fail with an error naming the symbolic link, while ok is saved; the
        // outside folder stays empty and f is still a link afterwards.
        QVERIFY2(
            status(dialog).startsWith(QStringLiteral("Saved 1 of 3 file(s) to %1; 2 failed").arg(target)),
            qPrintable(status(dialog)));
        QVERIFY(status(dialog).contains(QStringLiteral("symbolic link")));
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        QCOMPARE(contents(target + QStringLiteral("/ok")), QByteArray("fine"));
        QVERIFY(QFileInfo(target + QStringLiteral("/f")).isSymLink());
    }

    void linkedChosenFolderItselfIsFine()
    {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links are made with the platform's own tools here");
#endif
        QTemporaryDir real;
        QTemporaryDir links;
        const QString viaLink = links.filePath(QStringLiteral("chosen"));
        // The chosen folder may itself be a symbolic link: the file is expected in the real folder
        // behind it.
        QVERIFY(QFile::link(real.path(), viaLink));
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(
                listing(QStringLiteral("root"), { file(QStringLiteral("a"), QStringLiteral("ca")) })));
        catAnswers.insert(QStringLiteral("ca"), FakeKuboNode::text("AAA"));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        saveAllInto(dialog, viaLink);
        QCOMPARE(contents(real.filePath(QStringLiteral("a"))), QByteArray("AAA"));
    }

    void listingThatNeverAnswers()
    {
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { folder(QStringLiteral("slow"), QStringLiteral("cslow")),
                    file(QStringLiteral("a"), QStringLiteral("ca")) })));
        lsAnswers.insert(QStringLiteral("cslow"), FakeKuboNode::never());
        catAnswers.insert(QStringLiteral("ca"), FakeKuboNode::text("AAA"));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        // A 300 ms listing timeout keeps the test short; the never-answering folder is reported as
        // unanswered and the walk ends with what it has.
        dialog->setListingTimeout(300);
        QTRY_VERIFY(loaded(dialog));
        QCOMPARE(status(dialog),
            QStringLiteral("1 file(s), 1 folder(s) — incomplete: the node did not answer for 1 folder(s)"));
        QTemporaryDir target;
        // The incomplete tree can still be saved, and a is written.
        saveAllInto(dialog, target.path());
        QCOMPARE(filesBelow(target.path()), QStringList { QStringLiteral("a") });
    }

    void kindThatNeverAnswersShowsTheLinks()
    {
        const QString cid = QStringLiteral("bafychunkynokind");
        lsAnswers.insert(
            cid, FakeKuboNode::json(listing(cid, { file(QStringLiteral("0"), QStringLiteral("h0")) })));
        // With no kind ever coming, after the timeout the link named "0" is shown as an ordinary
        // file and the status says the kind is not known.
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::never());
        PinContentsDialog* dialog = open(cid);
        dialog->setListingTimeout(300);
        QTRY_VERIFY(loaded(dialog));
        QCOMPARE(status(dialog), QStringLiteral("1 file(s), 0 folder(s) — root type not known yet"));
    }

    void lateKindStillMakesTheSingleFile()
    {
        const QString cid = QStringLiteral("bafychunkedlatekind");
        lsAnswers.insert(cid,
            FakeKuboNode::json(listing(cid,
                { file(QString(), QStringLiteral("chunk1"), 100),
                    file(QString(), QStringLiteral("chunk2"), 200) })));
        // Held, so the first kind lookup stays unanswered until the test releases it or the client
        // drops it.
        node->route(QStringLiteral("/files/stat"), FakeKuboNode::held());
        PinContentsDialog* dialog = open(cid, QStringLiteral("movie.mkv"));
        dialog->setListingTimeout(300);
        QTRY_COMPARE(node->heldCount(QStringLiteral("/files/stat")), 1);

        // The window's next refresh drops the lookup unanswered; the stalled walk shows the
        // links for now and asks again.
        client->cancelActiveLoading();
        QTRY_VERIFY(loaded(dialog));
        QCOMPARE(status(dialog), QStringLiteral("2 file(s), 0 folder(s) — root type not known yet"));
        // A second /files/stat request, held like the first, shows the lookup was asked again.
        QTRY_COMPARE(node->requestCount(QStringLiteral("/files/stat")), 2);
        QTRY_COMPARE(node->heldCount(QStringLiteral("/files/stat")), 1);

        // When the kind finally comes, the two links merge into one file of 100 + 200 = 300 bytes,
        // named by the display name since the listing gives the object none.
        node->releaseHeld(QStringLiteral("/files/stat"), FakeKuboNode::json(R"({"Type":"file"})"));
        QTRY_COMPARE(status(dialog), QStringLiteral("1 file(s), 0 folder(s)"));
        QTreeWidgetItem* root = tree(dialog)->topLevelItem(0);
        QCOMPARE(root->childCount(), 1);
        QCOMPARE(root->child(0)->text(0), QStringLiteral("movie.mkv"));
        QCOMPARE(root->child(0)->text(1), QStringLiteral("300"));
    }

    void failedListingDoesNotEndTheWalkEarly()
    {
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { folder(QStringLiteral("broken"), QStringLiteral("cbroken")),
                    folder(QStringLiteral("later"), QStringLiteral("clater")) })));
        lsAnswers.insert(
            QStringLiteral("cbroken"), FakeKuboNode::kuboError(QStringLiteral("merkledag: not found")));
        lsAnswers.insert(QStringLiteral("clater"), FakeKuboNode::held());
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        // The error for cbroken reaches the status while clater is still held.
        QTRY_VERIFY(status(dialog).startsWith(QStringLiteral("Error: List failed for cbroken: ")));
        QTRY_COMPARE(node->heldCount(QStringLiteral("/ls")), 1);
        // The broken folder's empty answer came with its error; the walk must still wait.
        QVERIFY(!loaded(dialog));

        node->releaseHeld(QStringLiteral("/ls"),
            FakeKuboNode::json(
                listing(QStringLiteral("clater"), { file(QStringLiteral("x"), QStringLiteral("cx")) })));
        QTRY_VERIFY(loaded(dialog));
        // After clater answers, its file x is counted and both folders count although cbroken
        // could not be listed; the error stays in the summary.
        QVERIFY2(status(dialog).startsWith(QStringLiteral("1 file(s), 2 folder(s) — incomplete: 1 folder(s) "
                                                          "could not be listed (List failed for cbroken: ")),
            qPrintable(status(dialog)));
    }

    void failedRootListing()
    {
        // missingroot has no /ls entry, so its listing fails; the walk still ends and Save all
        // turns on.
        PinContentsDialog* dialog = open(QStringLiteral("missingroot"));
        QTRY_VERIFY(loaded(dialog));
        QVERIFY2(status(dialog).startsWith(
                     QStringLiteral("0 file(s), 0 folder(s) — incomplete: 1 folder(s) could not be listed")),
            qPrintable(status(dialog)));
        bool informed = false;
        QTimer::singleShot(0, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                informed = box->text() == QLatin1String("No files in this pin.")
                    && box->windowTitle() == QLatin1String("Save all files");
                box->accept();
            }
        });
        // Save all with no files shows an information box instead of the folder picker; informed
        // is true only if both its text and its title match.
        saveAll(dialog)->click();
        QVERIFY(informed);
    }

    void selfReferencingFolderEndsTheWalk()
    {
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(
                QStringLiteral("root"), { folder(QStringLiteral("loop"), QStringLiteral("cloop")) })));
        // cloop lists itself and root again: three folder entries are shown (loop, again, up), but
        // only two /ls requests go out, one per distinct CID.
        lsAnswers.insert(QStringLiteral("cloop"),
            FakeKuboNode::json(listing(QStringLiteral("cloop"),
                { folder(QStringLiteral("again"), QStringLiteral("cloop")),
                    folder(QStringLiteral("up"), QStringLiteral("root")) })));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        QCOMPARE(status(dialog), QStringLiteral("0 file(s), 3 folder(s)"));
        QCOMPARE(node->requestCount(QStringLiteral("/ls")), 2);
    }

    void foldersNamedOverAndOverStopTheWalk()
    {
        // Each level names the next folder three times: a few blocks, 3^depth entries.
        const QStringList levels { QStringLiteral("root"), QStringLiteral("c1"), QStringLiteral("c2"),
            QStringLiteral("c3"), QStringLiteral("c4"), QStringLiteral("c5") };
        // Levels root through c4 each list three links to the next, so a full walk would show 3 +
        // 9 + 27 + 81 + 243 = 363 folders and 243 copies of f.
        for (int i = 0; i + 1 < levels.size(); ++i) {
            const QString next = levels.at(i + 1);
            lsAnswers.insert(levels.at(i),
                FakeKuboNode::json(listing(levels.at(i),
                    { folder(QStringLiteral("a"), next), folder(QStringLiteral("b"), next),
                        folder(QStringLiteral("c"), next) })));
        }
        lsAnswers.insert(QStringLiteral("c5"),
            FakeKuboNode::json(
                listing(QStringLiteral("c5"), { file(QStringLiteral("f"), QStringLiteral("cf")) })));
        // Built by hand rather than with open(), so the entry limit is set before the dialog is
        // shown.
        auto* dialog = new PinContentsDialog(QStringLiteral("root"), client, nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setEntryLimit(50);
        dialog->show();
        QTRY_VERIFY(loaded(dialog));
        // The limit is reached before the walk gets to any f, so the summary has 50 folders and no
        // file.
        QCOMPARE(
            status(dialog), QStringLiteral("0 file(s), 50 folder(s) — incomplete: stopped after 50 entries"));
        // Only the folders that made it into the tree were listed.
        QVERIFY(node->requestCount(QStringLiteral("/ls")) <= 51);
    }

    void downloadThatFailsHalfWay()
    {
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { file(QStringLiteral("cut"), QStringLiteral("ccut")),
                    file(QStringLiteral("whole"), QStringLiteral("cwhole")) })));
        // The node stops after 1000 of 4096 bytes, so cut fails while whole is still saved.
        FakeKuboNode::Response cut = FakeKuboNode::text(QByteArray(4096, 'x'));
        cut.cutAfterBytes = 1000;
        catAnswers.insert(QStringLiteral("ccut"), cut);
        catAnswers.insert(QStringLiteral("cwhole"), FakeKuboNode::text("fine"));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        // A folder name that looks like a placeholder stays as it is in the summary.
        QTemporaryDir sandbox;
        const QString target = sandbox.filePath(QStringLiteral("x%4y"));
        QVERIFY(QDir().mkpath(target));
        saveAllInto(dialog, target);
        QVERIFY2(status(dialog).startsWith(QStringLiteral("Saved 1 of 2 file(s) to ") + target
                     + QStringLiteral("; 1 failed (last error: Failed to download cut: ")),
            qPrintable(status(dialog)));
        // Neither the cut file nor its temporary file stays.
        QTRY_COMPARE(entriesIn(target), QStringList { QStringLiteral("whole") });
    }

    void folderThatCannotBeWritten()
    {
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { file(QStringLiteral("taken"), QStringLiteral("ctaken")),
                    folder(QStringLiteral("d"), QStringLiteral("cd")) })));
        lsAnswers.insert(QStringLiteral("cd"),
            FakeKuboNode::json(
                listing(QStringLiteral("cd"), { file(QStringLiteral("x"), QStringLiteral("cx")) })));
        catAnswers.insert(QStringLiteral("ctaken"), FakeKuboNode::text("T"));
        catAnswers.insert(QStringLiteral("cx"), FakeKuboNode::text("X"));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));

        // A folder where the file goes, and a file where the folder goes.
        QTemporaryDir target;
        QVERIFY(QDir(target.path()).mkdir(QStringLiteral("taken")));
        QFile blocker(target.filePath(QStringLiteral("d")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        saveAllInto(dialog, target.path());
        // The message names the canonical path, which can differ from target.path() when the
        // temporary location sits behind a symbolic link.
        const QString canonical = QFileInfo(target.path()).canonicalFilePath();
        // The status holds only the directory error rather than a per-file summary; one /cat
        // request went out, Save selected is usable again and the bar is hidden.
        QCOMPARE(status(dialog),
            QStringLiteral("Failed to create directory: ") + canonical + QStringLiteral("/d"));
        QVERIFY(saveSelected(dialog)->isEnabled());
        QVERIFY(dialog->findChild<QProgressBar*>()->isHidden());
        // The folder standing where file taken would go is left as it was.
        QVERIFY(QFileInfo(target.filePath(QStringLiteral("taken"))).isDir());
        QCOMPARE(node->requestCount(QStringLiteral("/cat")), 1);
    }

    void largeFileArrivesWholeInManyChunks()
    {
        // 5 MiB + 3 bytes of a non-constant pattern, so a dropped, repeated or reordered chunk
        // changes the content.
        QByteArray big(5 * 1024 * 1024 + 3, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) % 253);
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { file(QStringLiteral("big.bin"), QStringLiteral("cbig"), big.size()) })));
        FakeKuboNode::Response chunked = FakeKuboNode::text(QByteArray());
        chunked.chunks.clear();
        // 5242883 bytes in 700000-byte pieces make eight chunks, the last of 342883 bytes, so the
        // body arrives over many reads.
        for (qsizetype at = 0; at < big.size(); at += 700000)
            chunked.chunks.append({ big.mid(at, 700000), 5 });
        catAnswers.insert(QStringLiteral("cbig"), chunked);
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        QTemporaryDir target;
        saveAllInto(dialog, target.path());
        QCOMPARE(status(dialog), QStringLiteral("Saved 1 file(s) to %1").arg(target.path()));
        // Only big.bin is left in the folder: no temporary file stays beside it.
        QCOMPARE(entriesIn(target.path()), QStringList { QStringLiteral("big.bin") });
        QVERIFY(contents(target.filePath(QStringLiteral("big.bin"))) == big);
    }

    // A large file in the middle of its transfer: the bar shows how far it got; closing the window
    // ends the request at the node and leaves nothing in the folder.
    void closingMidTransferStopsItAndLeavesNothing()
    {
        const QByteArray half(1024 * 1024, 'h');
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { file(QStringLiteral("big"), QStringLiteral("cbig"), 2 * half.size()) })));
        FakeKuboNode::Response stalled = FakeKuboNode::text(QByteArray());
        // The first megabyte comes at once and the second only after a long delay, so the transfer
        // sits half done.
        stalled.chunks = { { half, 0 }, { half, 600000 } };
        catAnswers.insert(QStringLiteral("cbig"), stalled);
        QPointer<PinContentsDialog> dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        QTemporaryDir target;
        chooseFolderNext(target.path());
        saveAll(dialog)->click();

        auto* bar = dialog->findChild<QProgressBar*>();
        // The bar must have moved but not reached its maximum; the message prints both values on
        // failure.
        QTRY_VERIFY(bar->value() > 0);
        QVERIFY2(bar->value() < bar->maximum(),
            qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
        QCOMPARE(status(dialog), QStringLiteral("Downloading big…"));
        // The connection number of the /cat request lets the test see the node's side close once
        // the dialog is gone.
        const int connection = node->requests(QStringLiteral("/cat")).at(0).connection;
        QVERIFY(node->isConnectionOpen(connection));

        // close() deletes the dialog through WA_DeleteOnClose, and the QPointer turns null once it
        // is gone.
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        QTRY_VERIFY(!node->isConnectionOpen(connection));
        QTRY_COMPARE(entriesIn(target.path()), QStringList());
    }

    // A body that runs past its length never ends here: that file fails at once, with nothing left
    // of it, and the save goes on. The node's own length wins over the listing's; without it, the
    // listing's is the length.
    void bodyLongerThanItsLengthLeavesNoFile_data()
    {
        QTest::addColumn<qint64>("listedSize");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QString>("failure");
        // The node announces 4096 while the listing says 3: the error names the node's number.
        QTest::newRow("announced by the node")
            << qint64(3) << true << QStringLiteral("The node sent more than the 4096 bytes it announced");
        // Without a length from the node, the listing's 4096 is the limit.
        QTest::newRow("given by the listing") << qint64(
            4096) << false << QStringLiteral("The node sent more than the 4096 bytes the listing gave");
    }

    void bodyLongerThanItsLengthLeavesNoFile()
    {
        QFETCH(qint64, listedSize);
        QFETCH(bool, announced);
        QFETCH(QString, failure);
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(QStringLiteral("root"),
                { file(QStringLiteral("endless"), QStringLiteral("cendless"), listedSize),
                    file(QStringLiteral("fine"), QStringLiteral("cfine")) })));
        FakeKuboNode::Response endless = FakeKuboNode::text(QByteArray());
        // 100000 bytes, far past 4096, arrive at once and "more" only after a long delay, so the
        // expected failure cannot come from the end of the body.
        endless.chunks = { { QByteArray(100000, 'e'), 0 }, { "more", 600000 } };
        if (announced) {
            // X-Content-Length carries the node's own length in this row.
            endless.header("X-Content-Length", "4096");
        } else {
            endless.announcesLength = false;
            endless.closeFramed = true;
        }
        catAnswers.insert(QStringLiteral("cendless"), endless);
        catAnswers.insert(QStringLiteral("cfine"), FakeKuboNode::text("fine"));
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        QTemporaryDir target;
        saveAllInto(dialog, target.path());
        QCOMPARE(status(dialog),
            QStringLiteral(
                "Saved 1 of 2 file(s) to %1; 1 failed (last error: Failed to download endless: %2)")
                .arg(target.path(), failure));
        // Only fine remains, and with its full body.
        QTRY_COMPARE(entriesIn(target.path()), QStringList { QStringLiteral("fine") });
        QCOMPARE(contents(target.filePath(QStringLiteral("fine"))), QByteArray("fine"));
    }

    // As a proxy in front of a node may answer: no length of the node's own, the body ended by the
    // close. The listing's size, when it gave a true one, is the length the file must come to.
    void downloadWithoutAnnouncedLength_data()
    {
        QTest::addColumn<QJsonValue>("listedSize");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("announced");
        QTest::addColumn<QString>("shownSize");
        QTest::addColumn<QString>("failure");
        const QString beyond = QStringLiteral("\u2265 8589934592.0 GB");
        // 3 of 5 bytes fails; in the next rows 5 of 5 saves and 7 bytes runs past 5 and fails.
        QTest::newRow("cut short") << QJsonValue(5) << QByteArray("abc") << false << QStringLiteral("5")
                                   << QStringLiteral("The node sent 3 of the 5 bytes the listing gave");
        QTest::newRow("as listed") << QJsonValue(5) << QByteArray("abcde") << false << QStringLiteral("5")
                                   << QString();
        QTest::newRow("longer") << QJsonValue(5) << QByteArray("abcdefg") << false << QStringLiteral("5")
                                << QStringLiteral("The node sent more than the 5 bytes the listing gave");
        // A size sent as the string "5" is read as 5.
        QTest::newRow("size as text")
            << QJsonValue(QStringLiteral("5")) << QByteArray("abc") << false << QStringLiteral("5")
            << QStringLiteral("The node sent 3 of the 5 bytes the listing gave");
        QTest::newRow("empty file") << QJsonValue(0) << QByteArray() << false << QStringLiteral("0")
                                    << QString();
        // With announcesLength on, the node's own length of 3 replaces the listing's 5, so "abc"
        // saves although the size column still shows 5.
        QTest::newRow("the node's own length wins")
            << QJsonValue(5) << QByteArray("abc") << true << QStringLiteral("5") << QString();
        // No size, a non-number and a negative size all give no shown size and no length check, so
        // "abc" saves in each.
        QTest::newRow("no size") << QJsonValue(QJsonValue::Undefined) << QByteArray("abc") << false
                                 << QString() << QString();
        QTest::newRow("size not a number")
            << QJsonValue(QStringLiteral("five")) << QByteArray("abc") << false << QString() << QString();
        QTest::newRow("negative size")
            << QJsonValue(-5) << QByteArray("abc") << false << QString() << QString();
        // Beyond a qint64, as a node's uint64 sizes can be: held at the largest, which is no true length.
        QTest::newRow("largest uint64")
            << QJsonValue(18446744073709551615.0) << QByteArray("abc") << false << beyond << QString();
        // 2^63 is one past qint64 max and is held at the largest like the uint64 row; a size at
        // that cap is not used as a length, so "abc" saves.
        QTest::newRow("2^63 as text") << QJsonValue(QStringLiteral("9223372036854775808"))
                                      << QByteArray("abc") << false << beyond << QString();
    }

    void downloadWithoutAnnouncedLength()
    {
        QFETCH(QJsonValue, listedSize);
        QFETCH(QByteArray, body);
        QFETCH(bool, announced);
        QFETCH(QString, shownSize);
        QFETCH(QString, failure);
        lsAnswers.insert(QStringLiteral("root"),
            FakeKuboNode::json(listing(
                QStringLiteral("root"), { file(QStringLiteral("f"), QStringLiteral("cf"), listedSize) })));
        // The body ends when the connection closes; announced decides whether the node also sends
        // a length of its own.
        FakeKuboNode::Response bare = FakeKuboNode::text(body);
        bare.closeFramed = true;
        bare.announcesLength = announced;
        catAnswers.insert(QStringLiteral("cf"), bare);
        PinContentsDialog* dialog = open(QStringLiteral("root"));
        QTRY_VERIFY(loaded(dialog));
        // Column 1 of the one file shows the listing's size as the dialog read it.
        QCOMPARE(tree(dialog)->topLevelItem(0)->child(0)->text(1), shownSize);

        QTemporaryDir target;
        saveAllInto(dialog, target.path());
        if (failure.isEmpty()) {
            QCOMPARE(status(dialog), QStringLiteral("Saved 1 file(s) to %1").arg(target.path()));
            QCOMPARE(contents(target.filePath(QStringLiteral("f"))), body);
        } else {
            QCOMPARE(status(dialog),
                QStringLiteral("Saved 0 of 1 file(s) to %1; 1 failed (last error: Failed to download f: %2)")
                    .arg(target.path(), failure));
            // Neither the short file nor its temporary file stays.
            QTRY_COMPARE(entriesIn(target.path()), QStringList());
        }
    }

    void nodeTextsAreShownAsText()
    {
        // No listing is routed for this root, so its error text names it too.
        PinContentsDialog* dialog = open(QStringLiteral("<img src=x>"));
        QTRY_VERIFY(loaded(dialog));
        // The heading is parsed as rich text, so its plain text shows "<img src=x>" literally only
        // if the CID was escaped.
        QTextDocument heading;
        heading.setHtml(dialog->findChild<QLabel*>(QStringLiteral("headingLabel"))->text());
        QCOMPARE(heading.toPlainText(), QStringLiteral("Files under recursive pin: <img src=x>"));
        auto* statusLine = dialog->findChild<QLabel*>(QStringLiteral("statusLabel"));
        QVERIFY2(statusLine->text().contains(QStringLiteral("(List failed for <img src=x>: ")),
            qPrintable(statusLine->text()));
        // The status label is plain text, so the error's copy of the CID is never read as markup.
        QCOMPARE(statusLine->textFormat(), Qt::PlainText);
    }

    void twoDialogsKeepToTheirOwnAnswers()
    {
        lsAnswers.insert(QStringLiteral("r1"),
            FakeKuboNode::json(
                listing(QStringLiteral("r1"), { file(QStringLiteral("one"), QStringLiteral("c1")) })));
        lsAnswers.insert(QStringLiteral("r2"),
            FakeKuboNode::json(
                listing(QStringLiteral("r2"), { folder(QStringLiteral("two"), QStringLiteral("c2")) })));
        lsAnswers.insert(QStringLiteral("c2"), FakeKuboNode::json(listing(QStringLiteral("c2"), {})));
        // Both dialogs share one client; each must end with the summary of its own root, one file
        // for r1 and one folder for r2.
        PinContentsDialog* first = open(QStringLiteral("r1"));
        PinContentsDialog* second = open(QStringLiteral("r2"));
        QTRY_VERIFY(loaded(first) && loaded(second));
        QCOMPARE(status(first), QStringLiteral("1 file(s), 0 folder(s)"));
        QCOMPARE(status(second), QStringLiteral("0 file(s), 1 folder(s)"));
    }
};

// QTEST_MAIN creates the application object the widgets need and runs every private slot in order;
// the .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestPinContentsDialog)
#include "tst_pincontentsdialog.moc"
