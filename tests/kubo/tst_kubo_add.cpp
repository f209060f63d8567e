#include <QtTest>

#include "cidtext.h"
#include "ipfsclient.h"
#include "kubodialogs.h"
#include "kubonode.h"
#include "kubowindow.h"
#include "testhome.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Adds through the client and the add dialog against a real Kubo: every entry and root is what
// the node itself computes for the same content and options.
class TestKuboAdd : public QObject
{
    Q_OBJECT

    KuboNode node;
    QTemporaryDir dir;
    QList<KuboNode::File> onDisk; // every file below dir, by its path there

    void write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(dir.filePath(path)).absolutePath());
        QFile file(dir.filePath(path));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        onDisk.append({ path, content });
    }

    // The files a selection of top-level names uploads, as the node is sent them.
    QList<KuboNode::File> filesOf(const QStringList& names) const
    {
        QList<KuboNode::File> files;
        for (const QString& name : names) {
            for (const KuboNode::File& file : onDisk) {
                if (file.path == name || file.path.startsWith(name + u'/'))
                    files.append(file);
            }
        }
        return files;
    }

    // What the node answers for the same upload, without storing anything.
    QList<AddEntry> nodeEntries(const QStringList& names, bool wrap, int cidVersion)
    {
        QList<AddEntry> entries;
        const auto lines = node.add(filesOf(names),
            { { u"wrap-with-directory"_s, wrap ? u"true"_s : u"false"_s },
                { u"cid-version"_s, QString::number(cidVersion) }, { u"only-hash"_s, u"true"_s } });
        for (const QJsonObject& line : lines)
            entries.append({ line.value(u"Name"_s).toString(), line.value(u"Hash"_s).toString(), 0 });
        return entries;
    }

    static QStringList namesAndHashes(const QList<AddEntry>& entries)
    {
        QStringList out;
        for (const AddEntry& entry : entries)
            out.append(entry.name + u' ' + entry.hash);
        out.sort();
        return out;
    }

    bool stored(const QString& cid)
    {
        for (const QJsonObject& line : node.post(u"/refs/local"_s).lines()) {
            if (line.value(u"Ref"_s).toString() == blockOf(cid))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        useFreshTestHome();
        QVERIFY(dir.isValid());
        write(u"single.txt"_s, "a single file\n");
        write(u"second.txt"_s, "a second file\n");
        write(u"album/cover.txt"_s, "cover\n");
        write(u"album/.hidden"_s, "hidden\n");
        QByteArray big(700000, Qt::Uninitialized);
        QRandomGenerator generator(3);
        for (char& byte : big)
            byte = char(generator.bounded(256));
        write(u"album/tracks/big.bin"_s, big);
        write(u"album/tracks/one.txt"_s, "one\n");
        write(u"hashed/only.txt"_s, "hashed, never stored\n");
        KUBO_START_NODE(node);
    }

    void cleanupTestCase() { node.stop(); }

    void addsAsTheNodeComputes_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("cidVersion");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("onlyHash");
        QTest::newRow("file, CIDv1, wrapped")
            << QStringList { u"single.txt"_s } << true << 1 << true << false;
        QTest::newRow("file, CIDv0") << QStringList { u"single.txt"_s } << false << 0 << true << false;
        QTest::newRow("two files, CIDv1")
            << QStringList { u"single.txt"_s, u"second.txt"_s } << false << 1 << true << false;
        QTest::newRow("folder, CIDv1, wrapped") << QStringList { u"album"_s } << true << 1 << true << false;
        QTest::newRow("folder, CIDv0") << QStringList { u"album"_s } << false << 0 << true << false;
        QTest::newRow("folder, not pinned") << QStringList { u"album"_s } << true << 0 << false << false;
        QTest::newRow("folder, only hash") << QStringList { u"hashed"_s } << true << 1 << true << true;
    }

    void addsAsTheNodeComputes()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, wrap);
        QFETCH(int, cidVersion);
        QFETCH(bool, pin);
        QFETCH(bool, onlyHash);
        const QList<AddEntry> expected = nodeEntries(names, wrap, cidVersion);
        QVERIFY(!expected.isEmpty());

        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy completed(&client, &IpfsClient::addCompleted);
        QSignalSpy failed(&client, &IpfsClient::addFailed);
        QList<LocalPathSelection> selections;
        for (const QString& name : names)
            selections.append({ dir.filePath(name), name, QFileInfo(dir.filePath(name)).isDir() });
        AddOptions options;
        options.wrapWithDirectory = wrap;
        options.cidVersion = cidVersion;
        options.pin = pin;
        options.onlyHash = onlyHash;
        client.addLocalPaths(selections, options);
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 60000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));

        const QList<AddEntry> entries = completed.first().at(1).value<QList<AddEntry>>();
        QCOMPARE(namesAndHashes(entries), namesAndHashes(expected));
        const QString root = wrap  ? expected.last().hash
            : expected.size() == 1 ? expected.first().hash
                                   : QString();
        QCOMPARE(completed.first().at(0).toString(), root);

        // The top-level items (or the wrapper) are what the node pins; only-hash stores nothing.
        const auto recursive = node.pins(u"recursive"_s);
        for (const AddEntry& entry : expected) {
            const bool topLevel = wrap ? entry.hash == expected.last().hash : !entry.name.contains(u'/');
            if (!topLevel)
                continue;
            const bool pinned = std::any_of(recursive.keyBegin(), recursive.keyEnd(),
                [&entry](const QString& cid) { return blockOf(cid) == blockOf(entry.hash); });
            QCOMPARE(pinned, pin && !onlyHash);
            QCOMPARE(stored(entry.hash), !onlyHash);
        }
    }

    // One name twice in a wrapped upload: the node answers the first entry, then fails in the
    // stream's trailer.
    void aFailureAfterTheStreamBeganFailsTheAdd()
    {
        const KuboNode::Answer answer
            = node.addRaw({ { u"same.txt"_s, "first\n" }, { u"same.txt"_s, "second\n" } },
                { { u"wrap-with-directory"_s, u"true"_s } });
        const QString nodeMessage = QString::fromUtf8(answer.trailer("X-Stream-Error"));
        QCOMPARE(answer.status, 200);
        QVERIFY(!nodeMessage.isEmpty());
        QVERIFY(!answer.lines().isEmpty());

        write(u"twice/same.txt"_s, "first\n");
        write(u"again/same.txt"_s, "second\n");
        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy completed(&client, &IpfsClient::addCompleted);
        QSignalSpy failed(&client, &IpfsClient::addFailed);
        client.addLocalPaths({ { dir.filePath(u"twice/same.txt"_s), u"same.txt"_s, false },
                                 { dir.filePath(u"again/same.txt"_s), u"same.txt"_s, false } },
            AddOptions());
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 30000);
        QCOMPARE(completed.count(), 0);
        QCOMPARE(failed.first().first().toString(), u"Add failed: "_s + nodeMessage);
    }

    // A link from the chosen folder to the folder above it: the node is sent the chosen folder
    // alone, never the key that lies beside it.
    void aLinkAboveTheChosenFolderSendsNothingBesideIt()
    {
        const QByteArray key = "-----BEGIN OPENSSH PRIVATE KEY----- not for the network\n";
        write(u"outer/secret/id_rsa"_s, key);
        write(u"outer/chosen/ok.txt"_s, "ok\n");
        const QString link = dir.filePath(u"outer/chosen/up"_s);
        QVERIFY(::symlink("..", QFile::encodeName(link).constData()) == 0);
        const QString keyCid = node.addOne({ { u"id_rsa"_s, key } }, { { u"only-hash"_s, u"true"_s } });
        QVERIFY(!keyCid.isEmpty());

        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy completed(&client, &IpfsClient::addCompleted);
        QSignalSpy failed(&client, &IpfsClient::addFailed);
        QSignalSpy leftOut(&client, &IpfsClient::addItemsLeftOut);
        client.addLocalPaths({ { dir.filePath(u"outer/chosen"_s), u"chosen"_s, true } }, AddOptions());
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 60000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));

        QStringList names;
        for (const AddEntry& entry : completed.first().at(1).value<QList<AddEntry>>()) {
            names.append(entry.name);
            QVERIFY(blockOf(entry.hash) != blockOf(keyCid));
        }
        names.sort();
        QCOMPARE(names, (QStringList { QString(), u"chosen"_s, u"chosen/ok.txt"_s }));
        QVERIFY(!stored(keyCid));
        QCOMPARE(leftOut.size(), 1);
        QCOMPARE(leftOut.first().first().toStringList(),
            QStringList { link + u": leads back to a folder on its own path (a cycle)"_s });
    }

    // A link that sorts before the folder it leads to: the node gets the folder at its own path, as
    // the disk holds it, and never the link's route.
    void aFolderInsideTheChosenFolderGoesAtItsOwnPath()
    {
        write(u"deploy/releases/v2/app.txt"_s, "app\n");
        const QString link = dir.filePath(u"deploy/current"_s);
        QVERIFY(::symlink("releases/v2", QFile::encodeName(link).constData()) == 0);
        const QList<AddEntry> expected = nodeEntries({ u"deploy"_s }, true, 1);

        IpfsClient client;
        client.setEndpoint(node.host(), node.port());
        QSignalSpy completed(&client, &IpfsClient::addCompleted);
        QSignalSpy failed(&client, &IpfsClient::addFailed);
        QSignalSpy leftOut(&client, &IpfsClient::addItemsLeftOut);
        AddOptions options;
        options.wrapWithDirectory = true;
        options.cidVersion = 1;
        client.addLocalPaths({ { dir.filePath(u"deploy"_s), u"deploy"_s, true } }, options);
        QTRY_VERIFY_WITH_TIMEOUT(completed.count() + failed.count() > 0, 60000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));

        QCOMPARE(namesAndHashes(completed.first().at(1).value<QList<AddEntry>>()), namesAndHashes(expected));
        // The node's own listing of what it stored.
        QStringList listed;
        const auto lines
            = node.post(u"/ls"_s, { { u"arg"_s, completed.first().at(0).toString() + u"/deploy"_s } })
                  .lines();
        for (const QJsonObject& line : lines) {
            for (const QJsonValue& object : line.value(u"Objects"_s).toArray()) {
                for (const QJsonValue& entry : object.toObject().value(u"Links"_s).toArray())
                    listed.append(entry.toObject().value(u"Name"_s).toString());
            }
        }
        QCOMPARE(listed, QStringList { u"releases"_s });
        QCOMPARE(leftOut.size(), 1);
        QCOMPARE(leftOut.first().first().toStringList(),
            QStringList { link + u": another route to a folder uploaded as deploy/releases/v2"_s });
    }

    void theAddDialogAddsAsTheNodeComputes()
    {
        const QList<AddEntry> expected = nodeEntries({ u"album"_s }, true, 1);
        KuboWindow window(node);
        QTRY_VERIFY_WITH_TIMEOUT(window.idle(), 30000);
        AddChoice choice;
        choice.paths = { dir.filePath(u"album"_s) };
        const auto result = addThroughTheWindow(window.get(), choice);
        QTRY_VERIFY_WITH_TIMEOUT(result->seen, 60000);
        QCOMPARE(
            result->text, u"Add operation completed successfully.\n\nRoot CID:\n"_s + expected.last().hash);
        // The refresh after the add lists the new pin.
        QTRY_VERIFY_WITH_TIMEOUT(window.rows().contains(expected.last().hash), 30000);
    }
};

QTEST_MAIN(TestKuboAdd)
#include "tst_kubo_add.moc"
