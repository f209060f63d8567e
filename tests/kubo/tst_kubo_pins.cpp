/*
 * Runs a Qt Test suite that checks the pin list, pin metadata, blocks no pin covers, unpinning and
 * a pin's contents against one local Kubo node. initTestCase adds content of several kinds and
 * records the CIDs in fields that every case reads: a named wrapped folder, a named CIDv0 file, a
 * named direct pin, an unnamed multi-block file that brings indirect pins, a named dag-cbor
 * object, and unpinned loose files. Each case drives IpfsClient, KuboWindow or PinContentsDialog.
 * The helpers ask the node for the expected answer over its RPC API. The unpin cases add content
 * of their own, so the shared pins stay in place for later cases.
 */
#include <QtTest>

#include "cidtext.h"
#include "ipfsclient.h"
#include "kubodialogs.h"
#include "kubonode.h"
#include "kubowindow.h"
#include "pincontentsdialog.h"
#include "testhome.h"
#include "widgetlookup.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Pseudo-random bytes from a fixed seed: each seed gives the same content on every run, and
// different seeds give different blocks.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A refused stat counts as "Other" even if the answer has a Type. Otherwise "directory" and "file"
// map to their names, and any other type is "Other". A dag-cbor object, which the node refuses to
// stat, comes out as "Other".
QString kindFromFilesStat(const KuboNode::Answer& stat)
{
    const QString type = stat.json().value(u"Type"_s).toString();
    if (stat.status != 200)
        return u"Other"_s;
    return type == u"directory" ? u"Directory"_s : type == u"file" ? u"File"_s : u"Other"_s;
}

} // namespace

// The pin list, its metadata, the unpinned blocks, unpinning and a pin's contents, through the
// client and the main window, against a real Kubo. Every expectation is what the node itself answers.
class TestKuboPins : public QObject
{
    Q_OBJECT

    KuboNode node;
    QString folderRoot;  // CIDv1, wrapped, as the add dialog makes it; named
    QString siteFolder;  // the folder inside it
    QString v0File;      // CIDv0 file, named
    QString directFile;  // CIDv1 raw leaf, pinned directly, named
    QString bigV0File;   // CIDv0, several blocks: indirect pins
    QString cborObject;  // dag-cbor, pinned, named
    QStringList looseRoots; // stored, not pinned: CIDv0, CIDv1, CIDv0 with raw leaves
    // The two same.txt files have identical content and so share one block, which tests that refs
    // are counted once. photo.bin is large enough to span several blocks.
    const QList<KuboNode::File> siteFiles { { u"site/index.html"_s, "<p>hello</p>\n" },
        { u"site/a/same.txt"_s, "the same in two folders\n" }, { u"site/b/photo.bin"_s, noise(700000, 7) },
        { u"site/b/same.txt"_s, "the same in two folders\n" } };

    // The raw-leaves option is added only when asked for. Otherwise the node's default applies.
    static KuboNode::Query addOptions(int cidVersion, bool wrap, bool pin, bool rawLeaves = false)
    {
        KuboNode::Query query { { u"cid-version"_s, QString::number(cidVersion) },
            { u"wrap-with-directory"_s, wrap ? u"true"_s : u"false"_s }, { u"pin"_s, pin ? u"true"_s : u"false"_s } };
        if (rawLeaves)
            query.append({ u"raw-leaves"_s, u"true"_s });
        return query;
    }

    // Pins under a name, as a user who names a pin does; empty when the node refused.
    QString pinNamed(const QString& cid, const QString& name, bool recursive = true)
    {
        const auto pinned = node.post(u"/pin/add"_s,
            { { u"arg"_s, cid }, { u"recursive"_s, recursive ? u"true"_s : u"false"_s }, { u"name"_s, name } });
        // initTestCase checks every seeded CID for emptiness, so a refused pin fails the setup.
        return pinned.status == 200 ? cid : QString();
    }

    // The form the program's listing shows: CIDv0 pins upgraded to base32 CIDv1.
    QString listed(const QString& cid)
    {
        return node.post(u"/cid/format"_s, { { u"arg"_s, cid }, { u"v"_s, u"1"_s }, { u"b"_s, u"base32"_s } })
            .json()
            .value(u"Formatted"_s)
            .toString();
    }

    // Merges one node listing per type. If a CID appears under two types, the later type's entry
    // replaces the earlier one.
    QHash<QString, KuboNode::PinListing> nodePinsOf(const QStringList& types)
    {
        QHash<QString, KuboNode::PinListing> all;
        for (const QString& type : types)
            all.insert(node.pins(type));
        return all;
    }

    // The combined filter becomes its two pin types for the node. Any other filter is passed
    // through as one type.
    static QStringList typesOf(const QString& filter)
    {
        return filter == u"recursive+direct" ? QStringList { u"recursive"_s, u"direct"_s } : QStringList { filter };
    }

    // The node's listing and the client's entries are both reduced to CID → (type, name), so they
    // can be compared directly.
    static QHash<QString, QPair<QString, QString>> typeAndName(const QHash<QString, KuboNode::PinListing>& pins)
    {
        QHash<QString, QPair<QString, QString>> shown;
        for (auto it = pins.begin(); it != pins.end(); ++it)
            shown.insert(it.key(), { it->type, it->name });
        return shown;
    }

    static QHash<QString, QPair<QString, QString>> typeAndName(const QList<PinEntry>& pins)
    {
        QHash<QString, QPair<QString, QString>> shown;
        for (const PinEntry& pin : pins)
            shown.insert(pin.cid, { pin.type, pin.name });
        return shown;
    }

    // Every block the node stores that no pin of any type covers, by multihash.
    QSet<QString> nodeUnpinnedBlocks()
    {
        QStringList local;
        for (const QJsonObject& line : node.post(u"/refs/local"_s).lines())
            local.append(line.value(u"Ref"_s).toString());
        // Set difference: blocks stored locally minus the blocks of every pin of any type,
        // recursive, direct or indirect.
        return blocksOf(local) - blocksOf(node.pins(u"all"_s).keys());
    }

    // Unique refs list each block once, however many links reach it, which is the count the
    // program must match.
    QStringList uniqueRefs(const QString& cid)
    {
        QStringList refs;
        const auto answer = node.post(
            u"/refs"_s, { { u"arg"_s, cid }, { u"recursive"_s, u"true"_s }, { u"unique"_s, u"true"_s } });
        for (const QJsonObject& line : answer.lines())
            refs.append(line.value(u"Ref"_s).toString());
        return refs;
    }

    // Gives -1 when the answer has no TotalSize, which fails the comparison instead of matching a
    // real size.
    qint64 dagSize(const QString& cid)
    {
        return node.post(u"/dag/stat"_s, { { u"arg"_s, cid }, { u"progress"_s, u"false"_s } })
            .json()
            .value(u"TotalSize"_s)
            .toInteger(-1);
    }

    QString kind(const QString& cid)
    {
        return kindFromFilesStat(node.post(u"/files/stat"_s, { { u"arg"_s, u"/ipfs/"_s + cid } }));
    }

    // Returns an empty list on a 30 s timeout, which then fails the comparison against the node's
    // non-empty listing.
    QList<PinEntry> load(IpfsClient& client, const QString& filter)
    {
        QSignalSpy received(&client, &IpfsClient::pinsReceived);
        client.fetchPins(filter, u"base32"_s, true);
        if (!received.wait(30000))
            return {};
        return received.first().first().value<QList<PinEntry>>();
    }

    // Unpin content of its own: a CIDv0 file, a CIDv1 wrapped folder, or both. Returns the CIDs as
    // the program lists them.
    QStringList seedUnpinTargets(const QString& which, const QString& marker)
    {
        // For example, "CIDv0 pin" gives one target and "both" gives two. The marker is folded
        // into names and content, so each data row adds blocks no earlier row made.
        QStringList targets;
        if (which != u"CIDv1 wrapped pin")
            targets.append(listed(node.addOne({ { marker + u".txt"_s, marker.toUtf8() } }, addOptions(0, false, true))));
        if (which != u"CIDv0 pin")
            targets.append(listed(node.addOne(
                { { marker + u"/inner.txt"_s, marker.toUtf8() + " inside" } }, addOptions(1, true, true))));
        return targets;
    }

    // A plain static helper, not a slot: it is run only as the data function of the window unpin
    // case.
    static void unpinTargets_data()
    {
        QTest::addColumn<QString>("which");
        for (const char* which : { "CIDv0 pin", "CIDv1 wrapped pin", "both" })
            QTest::newRow(which) << QString::fromLatin1(which);
    }

private slots:
    void initTestCase()
    {
        useFreshTestHome();
        KUBO_START_NODE(node);
        // The site is added wrapped but unpinned, so only the named pin below pins it. The "site"
        // entry is the folder inside the wrapper.
        const QList<QJsonObject> site = node.add(siteFiles, addOptions(1, true, false));
        for (const QJsonObject& entry : site) {
            if (entry.value(u"Name"_s).toString() == u"site")
                siteFolder = entry.value(u"Hash"_s).toString();
        }
        QVERIFY(!site.isEmpty());
        // The last entry of a wrapped add is the wrapping root.
        folderRoot = pinNamed(site.last().value(u"Hash"_s).toString(), u"site folder"_s);
        v0File = pinNamed(node.addOne({ { u"v0.txt"_s, "a version 0 file\n" } }, addOptions(0, false, false)),
            u"notes v0"_s);
        directFile = pinNamed(node.addOne({ { u"direct.txt"_s, "pinned directly\n" } }, addOptions(1, false, false)),
            u"direct one"_s, false);
        // Pinned at add time and unnamed. Its child blocks are the indirect pins.
        bigV0File = node.addOne({ { u"big.bin"_s, noise(600000, 11) } }, addOptions(0, false, true));
        // The object is sent as dag-json and stored as dag-cbor. The answer's Cid is a link object
        // whose "/" field holds the CID text.
        const auto cbor = node.postFiles(u"/dag/put"_s, { { u"object.json"_s, R"({"hello":"cbor","n":[1,2,3]})" } },
            { { u"store-codec"_s, u"dag-cbor"_s }, { u"input-codec"_s, u"dag-json"_s } });
        cborObject = cbor.json().value(u"Cid"_s).toObject().value(u"/"_s).toString();
        QCOMPARE(node.post(u"/pin/add"_s, { { u"arg"_s, cborObject }, { u"name"_s, u"an object"_s } }).status, 200);
        // Added with pin false, so these roots and their blocks are stored but no pin covers them.
        looseRoots = QStringList {
            node.addOne({ { u"loose0.txt"_s, "loose, version 0\n" } }, addOptions(0, false, false)),
            node.addOne({ { u"loose1.txt"_s, "loose, version 1\n" } }, addOptions(1, false, false)),
            node.addOne({ { u"loose-raw.bin"_s, noise(400000, 13) } }, addOptions(0, false, false, true)),
        };
        // The test's block names are the node's own.
        const QList<QJsonObject> local = node.post(u"/refs/local"_s).lines();
        QVERIFY(!local.isEmpty());
        for (const QJsonObject& line : local)
            QCOMPARE(blockOf(line.value(u"Ref"_s).toString()), line.value(u"Ref"_s).toString());
        for (const QString& cid :
            QStringList { folderRoot, siteFolder, v0File, directFile, bigV0File, cborObject } + looseRoots)
            QVERIFY2(!cid.isEmpty(), "seeding failed");
    }

    void cleanupTestCase() { node.stop(); }

    void listsEveryFilterWithNames_data()
    {
        QTest::addColumn<QString>("filter");
        for (const char* filter : { "recursive", "direct", "recursive+direct", "indirect", "all" })
            QTest::newRow(filter) << QString::fromLatin1(filter);
    }

    void listsEveryFilterWithNames()
    {
        QFETCH(QString, filter);
        const auto expected = typeAndName(nodePinsOf(typesOf(filter)));
        // Setup pins something of every type, so an empty expectation means the seeding went
        // wrong.
        QVERIFY(!expected.isEmpty());

        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy errors(&client, &IpfsClient::errorOccurred);
        QCOMPARE(typeAndName(load(client, filter)), expected);
        // The listing must arrive with no error signalled along the way.
        QCOMPARE(errors.count(), 0);
    }

    void windowListsEveryFilter_data() { listsEveryFilterWithNames_data(); }

    void windowListsEveryFilter()
    {
        QFETCH(QString, filter);
        const auto expected = typeAndName(nodePinsOf(typesOf(filter)));
        KuboWindow window(node);
        // The filter is chosen only after the first listing has loaded.
        QTRY_VERIFY_WITH_TIMEOUT(window.idle() && !window.rows().isEmpty(), 30000);
        QVERIFY(window.choose(filter));
        QTRY_COMPARE_WITH_TIMEOUT(typeAndName(window.rows().values()), expected, 30000);
    }

    void metadataIsTheNodes_data()
    {
        QTest::addColumn<QString>("cid");
        QTest::newRow("CIDv1 wrapped folder") << folderRoot;
        QTest::newRow("folder holding one file twice") << siteFolder;
        QTest::newRow("CIDv0 file") << v0File;
        QTest::newRow("CIDv0 file of several blocks") << bigV0File;
        QTest::newRow("raw leaf") << directFile;
        QTest::newRow("dag-cbor object") << cborObject;
    }

    void metadataIsTheNodes()
    {
        QFETCH(QString, cid);
        const QStringList refs = uniqueRefs(cid);
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy refsAnswers(&client, &IpfsClient::refsListed);
        QSignalSpy sizes(&client, &IpfsClient::dagStatReceived);
        QSignalSpy kinds(&client, &IpfsClient::kindReceived);
        client.fetchRefsList(cid);
        client.fetchObjectStat(cid);
        client.fetchKind(cid);
        // All three requests run at once, and the wait needs exactly one answer of each.
        QTRY_VERIFY_WITH_TIMEOUT(refsAnswers.count() == 1 && sizes.count() == 1 && kinds.count() == 1, 30000);

        // Each block once, however many links reach it.
        const QStringList clientRefs = refsAnswers.first().at(1).toStringList();
        // Equal sets plus equal sizes means the client lists each ref once, with none doubled.
        QCOMPARE(QSet<QString>(clientRefs.cbegin(), clientRefs.cend()), QSet<QString>(refs.cbegin(), refs.cend()));
        QCOMPARE(clientRefs.size(), refs.size());
        // The third argument of refsListed must be the same count.
        QCOMPARE(refsAnswers.first().at(2).value<qint64>(), qint64(refs.size()));
        QCOMPARE(sizes.first().at(1).value<qint64>(), dagSize(cid));
        QCOMPARE(kinds.first().at(1).toString(), kind(cid));
    }

    void windowShowsTheNodesMetadata()
    {
        KuboWindow window(node);
        for (const QString& cid : { folderRoot, v0File, bigV0File, cborObject }) {
            // The window keys rows by the listed CIDv1 form, not the CID that add printed.
            const QString row = listed(cid);
            const qsizetype refs = uniqueRefs(cid).size();
            const qint64 size = dagSize(cid);
            const QString expectedKind = kind(cid);
            const auto known = [&] {
                const auto shown = window.metadataOf(row);
                return shown && shown->refs >= 0 && shown->size >= 0 && !shown->kind.isEmpty();
            };
            // Negative counts or an empty kind are treated as not loaded yet, so the wait ends
            // once all three are known.
            QTRY_VERIFY_WITH_TIMEOUT(known(), 20000);
            const KuboWindow::Metadata shown = *window.metadataOf(row);
            QCOMPARE(shown.refs, int(refs));
            QCOMPARE(shown.size, size);
            QCOMPARE(shown.kind, expectedKind);
        }
    }

    // A dag-cbor object that links to a file and a folder is neither: the node's file status refuses
    // it, and its listing shows the links without names, like a folder's. The table says "Other"
    // without asking the node about it, and its contents window lists nothing.
    void aDagCborPinIsOtherWithoutAsking()
    {
        const QString linked
            = node.addOne({ { u"linked.txt"_s, "linked from an object\n" } }, addOptions(1, false, false));
        const QByteArray object
            = u"{\"file\":{\"/\":\"%1\"},\"folder\":{\"/\":\"%2\"}}"_s.arg(linked, siteFolder).toUtf8();
        const QString cid = node.postFiles(u"/dag/put"_s, { { u"object.json"_s, object } },
                                    { { u"store-codec"_s, u"dag-cbor"_s },
                                        { u"input-codec"_s, u"dag-json"_s }, { u"pin"_s, u"true"_s } })
                                .json()
                                .value(u"Cid"_s)
                                .toObject()
                                .value(u"/"_s)
                                .toString();
        QVERIFY(cid.startsWith(u"bafyrei"_s));
        QCOMPARE(kind(cid), u"Other"_s);
        const QJsonArray objects
            = node.post(u"/ls"_s, { { u"arg"_s, cid } }).json().value(u"Objects"_s).toArray();
        // The node's listing of the object shows two links.
        QCOMPARE(objects.first()[u"Links"_s].toArray().size(), 2);

        KuboWindow window(node);
        const auto kindShown = [&] {
            const auto shown = window.metadataOf(cid);
            return shown ? shown->kind : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!kindShown().isEmpty(), 30000);
        QCOMPARE(kindShown(), u"Other"_s);

        PinContentsDialog dialog(cid, window.client(), nullptr);
        dialog.show();
        // The button is found by its text, which ends in a Unicode ellipsis.
        auto* saveAll = childWithText<QPushButton>(&dialog, u"Save all files to disk\u2026"_s);
        QVERIFY(saveAll);
        QTRY_VERIFY_WITH_TIMEOUT(saveAll->isEnabled(), 30000);
        // The root item has no children: the contents window lists nothing under the object.
        QCOMPARE(dialog.findChild<QTreeWidget*>()->topLevelItem(0)->childCount(), 0);

        // No logged request may be a file stat or listing of this CID, since the kind must be
        // decided without asking the node.
        for (const QString& line : window.get()->rpcLog()) {
            const bool asked
                = (line.contains(u"/files/stat?"_s) || line.contains(u"/ls?"_s)) && line.contains(cid);
            QVERIFY2(!asked, qPrintable(line));
        }
    }

    // The add printed a CIDv0, which the table shows as a CIDv1: searching the printed text finds it.
    void searchingACidV0FindsItsRow()
    {
        QVERIFY(v0File.startsWith(u"Qm"_s));
        KuboWindow window(node);
        QTRY_VERIFY_WITH_TIMEOUT(window.idle() && window.rows().contains(listed(v0File)), 30000);
        // The printed CIDv0 text is not a row key, so the search below cannot match it by key
        // alone.
        QVERIFY(!window.rows().contains(v0File));
        QLineEdit* search = nullptr;
        // The search field is found by its placeholder text.
        for (QLineEdit* edit : window.get()->findChildren<QLineEdit*>()) {
            if (edit->placeholderText().startsWith(u"Filter by CID"_s))
                search = edit;
        }
        QVERIFY(search);
        search->setText(v0File);
        QTRY_COMPARE_WITH_TIMEOUT(window.proxy()->rowCount(), 1, 10000);
        // The one remaining row holds the CIDv1 form in its UserRole data.
        QCOMPARE(window.proxy()->index(0, 0).data(Qt::UserRole).toString(), listed(v0File));
    }

    void notPinnedIsWhatNoPinCovers()
    {
        const QSet<QString> expected = nodeUnpinnedBlocks();
        // Each loose root's block must be among the unpinned blocks, or the setup did not leave it
        // unpinned.
        for (const QString& loose : std::as_const(looseRoots))
            QVERIFY(expected.contains(blockOf(loose)));

        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy received(&client, &IpfsClient::pinsReceived);
        client.fetchUnpinned();
        QVERIFY(received.wait(30000));
        QStringList listedCids;
        for (const PinEntry& entry : received.first().first().value<QList<PinEntry>>())
            listedCids.append(entry.cid);
        QCOMPARE(blocksOf(listedCids), expected);
        // Equal block sets plus equal counts means no block is listed twice.
        QCOMPARE(listedCids.size(), expected.size());

        // The window opens in its unpinned mode and must show the same blocks.
        KuboWindow window(node, { { u"contentMode"_s, u"unpinned"_s } });
        QTRY_COMPARE_WITH_TIMEOUT(blocksOf(window.rows().keys()), expected, 30000);
    }

    void listsAFolderAsTheNodeDoes()
    {
        QSet<QString> expected;
        const QJsonArray objects = node.post(u"/ls"_s, { { u"arg"_s, siteFolder } }).json().value(u"Objects"_s).toArray();
        // Each link is reduced to "name hash", so names and hashes are both compared.
        for (const QJsonValue& link : objects.first()[u"Links"_s].toArray())
            expected.insert(link[u"Name"_s].toString() + u' ' + link[u"Hash"_s].toString());

        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy listedAnswer(&client, &IpfsClient::lsReceived);
        client.fetchLs(siteFolder);
        QVERIFY(listedAnswer.wait(30000));
        QSet<QString> links;
        for (const LsEntry& entry : listedAnswer.first().at(1).value<QList<LsEntry>>())
            links.insert(entry.name + u' ' + entry.hash);
        QCOMPARE(links, expected);
    }

    void downloadsAPinByteForByte()
    {
        QTemporaryDir target;
        QVERIFY(target.isValid());
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        PinContentsDialog dialog(listed(folderRoot), &client, nullptr, u"site folder"_s);
        dialog.show();
        auto* saveAll = childWithText<QPushButton>(&dialog, u"Save all files to disk\u2026"_s);
        QVERIFY(saveAll);
        QTRY_VERIFY_WITH_TIMEOUT(saveAll->isEnabled(), 30000);
        // The folder choice is queued before the click that asks for it.
        chooseFolderNext(target.path());
        saveAll->click();
        // The right number of files appears first. The button enabling again marks the end of the
        // download.
        QTRY_COMPARE_WITH_TIMEOUT(filesBelow(target.path()).size(), siteFiles.size(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(saveAll->isEnabled(), 30000);

        const QHash<QString, QByteArray> written = filesBelow(target.path());
        for (const KuboNode::File& file : siteFiles) {
            const auto found = std::find_if(written.keyBegin(), written.keyEnd(),
                [&file](const QString& path) { return path.endsWith(file.path); });
            QVERIFY2(found != written.keyEnd(), qPrintable(file.path));
            QVERIFY2(written.value(*found) == file.content, qPrintable(file.path));
        }
    }

    // A file of many blocks, pinned without a name: the window finds it is one file and writes it
    // whole as it streams in.
    void downloadsALargeFileByteForByte()
    {
        // Many blocks: with Kubo's default 256 KiB chunks, this is 48 full blocks and one of 5
        // bytes.
        const QByteArray content = noise(12 * 1024 * 1024 + 5, 17);
        const QString cid = listed(node.addOne({ { u"large.bin"_s, content } }, addOptions(1, false, true)));
        QVERIFY(!cid.isEmpty());
        QTemporaryDir target;
        QVERIFY(target.isValid());
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        PinContentsDialog dialog(cid, &client, nullptr, QString());
        dialog.show();
        auto* saveAll = childWithText<QPushButton>(&dialog, u"Save all files to disk\u2026"_s);
        QVERIFY(saveAll);
        QTRY_VERIFY_WITH_TIMEOUT(saveAll->isEnabled(), 30000);
        chooseFolderNext(target.path());
        saveAll->click();
        // The button is first seen disabled while the download runs, then enabled again when it
        // ends, within 120 s.
        QTRY_VERIFY_WITH_TIMEOUT(!saveAll->isEnabled(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(saveAll->isEnabled(), 120000);

        const QHash<QString, QByteArray> written = filesBelow(target.path());
        // A root that is a single file is written under "root-file-" plus the first 12 characters
        // of its CID.
        const QString name = u"root-file-"_s + cid.left(12);
        QCOMPARE(written.keys(), QStringList { name });
        QVERIFY2(written.value(name) == content, qPrintable(QString::number(written.value(name).size())));
    }

    void clientUnpinsEveryListedPin_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("toCidV0");
        // Six data rows: each target set, unpinned both with and without the CIDv0 conversion.
        for (const char* which : { "CIDv0 pin", "CIDv1 wrapped pin", "both" }) {
            QTest::addRow("%s, CIDv0 conversion", which) << QString::fromLatin1(which) << true;
            QTest::addRow("%s, as listed", which) << QString::fromLatin1(which) << false;
        }
    }

    void clientUnpinsEveryListedPin()
    {
        QFETCH(QString, which);
        QFETCH(bool, toCidV0);
        // The data tag differs per row, so each row seeds new content.
        const QStringList targets = seedUnpinTargets(which, QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(!targets.contains(QString()));
        const QSet<QString> before = QSet<QString>(node.pins(u"recursive"_s).keyBegin(), node.pins(u"recursive"_s).keyEnd());

        // Kubo keys a pin by its exact CID: without the conversion only the text given is removed,
        // so a CIDv0 pin asked for by its listed CIDv1 text is not pinned in that form and stays.
        QStringList removed = targets;
        QStringList notPinned;
        // For example, "CIDv0 pin, as listed" has nothing removed and its one target not pinned,
        // and "both, as listed" removes only the wrapped folder.
        if (!toCidV0 && which != u"CIDv1 wrapped pin") {
            notPinned = targets.mid(0, 1);
            removed.removeFirst();
        }

        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy finished(&client, &IpfsClient::unpinFinished);
        client.unpin(targets, toCidV0);
        QVERIFY(finished.wait(20000));
        const UnpinReport report = finished.first().first().value<UnpinReport>();
        QVERIFY2(report.failed.isEmpty(), qPrintable(report.failure));
        QCOMPARE(report.removed, removed);
        QCOMPARE(report.notPinned, notPinned);

        const auto after = node.pins(u"recursive"_s);
        // The node's recursive pins afterwards are exactly the earlier ones minus those reported
        // removed.
        QCOMPARE(QSet<QString>(after.keyBegin(), after.keyEnd()), before - QSet<QString>(removed.cbegin(), removed.cend()));
    }

    void windowUnpinsTheSelectedRows_data() { unpinTargets_data(); }

    void windowUnpinsTheSelectedRows()
    {
        QFETCH(QString, which);
        // A "window " prefix keeps this content distinct from the client case's content.
        const QStringList targets = seedUnpinTargets(which, u"window "_s + which);
        KuboWindow window(node);
        // The last target was added last, so its row showing means every target is loaded.
        QTRY_VERIFY_WITH_TIMEOUT(window.idle() && window.rows().contains(targets.last()), 30000);
        const auto before = window.rows();
        QVERIFY(window.select(targets));
        // Unlike the client case, every target is expected to leave the window and the node, CIDv0
        // pins included.
        window.action(u"Unpin selected"_s)->trigger();

        // Exactly the removed rows go, once the node has removed them.
        QSet<QString> expected(before.keyBegin(), before.keyEnd());
        expected -= QSet<QString>(targets.cbegin(), targets.cend());
        QTRY_COMPARE_WITH_TIMEOUT(QSet<QString>(window.rows().keyBegin(), window.rows().keyEnd()), expected, 20000);
        const auto after = nodePinsOf(typesOf(u"recursive+direct"_s));
        QCOMPARE(QSet<QString>(after.keyBegin(), after.keyEnd()), expected);
    }
};

QTEST_MAIN(TestKuboPins)
#include "tst_kubo_pins.moc"
