/*
 * Checks the program's config, repository statistics and garbage collection against a live Kubo
 * node. The node is started once for all tests and stopped at the end, and a new IpfsClient is
 * pointed at it before each test and dropped after. Each test first reads what it expects straight
 * from the node through KuboNode, then compares that with what the client's signals or the
 * ConfigDialog and GcDialog windows report. Modal editors and the questions that follow them are
 * answered by handlers queued with ModalDialogDriver::answerNext before the click that opens them.
 * All tests share the one node, so a config key one test sets is still there for the next.
 */
#include <QtTest>

#include "cidtext.h"
#include "configdialog.h"
#include "gcdialog.h"
#include "ipfsclient.h"
#include "kubonode.h"
#include "modaldialogdriver.h"
#include "testhome.h"

#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

using namespace Qt::StringLiterals;

// The node's config, repository statistics and garbage collection through the client and the
// administration windows, against a real Kubo.
class TestKuboAdmin : public QObject
{
    Q_OBJECT

    KuboNode node;
    // Made in init and reset in cleanup, so the signal spies and pending replies of one test never
    // reach the next.
    std::unique_ptr<IpfsClient> client;

    // Reads the config from the node's own API rather than through IpfsClient, so it serves as the
    // reference the client is checked against.
    QJsonObject nodeConfig() { return node.post(u"/config/show"_s).json(); }

    // The config the node keeps when it is sent these bytes itself: a replace fills in defaults
    // of its own (Kubo adds Plugins.Plugins.telemetry.Disabled), so that is what a replace by the
    // program must leave too.
    QJsonObject nodeConfigAfterReplacing(const QByteArray& bytes)
    {
        // Gives an empty object when the node does not answer 200. Callers verify it is non-empty
        // or compare a key of it, so a refused replace fails the test.
        if (node.postFiles(u"/config/replace"_s, { { u"config.json"_s, bytes } }, {}).status != 200)
            return {};
        return nodeConfig();
    }

    // The keys whose values differ, with both values: "" when the objects are equal.
    static QString differences(
        const QJsonObject& actual, const QJsonObject& expected, const QString& path = QString())
    {
        QStringList found;
        // The union of both key sets, so a key present on only one side is still visited. Its
        // missing value reads as undefined and never equals the other side's value.
        QStringList keys = actual.keys() + expected.keys();
        keys.removeDuplicates();
        for (const QString& key : std::as_const(keys)) {
            const QJsonValue a = actual.value(key);
            const QJsonValue e = expected.value(key);
            if (a == e)
                continue;
            // Nested objects recurse with a dotted path. A StorageMax of 12GB where 10GB was
            // expected yields Datastore.StorageMax: ["12GB"] instead of ["10GB"]. Each value is
            // wrapped in an array because a QJsonDocument holds only an object or an array.
            if (a.isObject() && e.isObject())
                found.append(differences(a.toObject(), e.toObject(), path + key + u'.'));
            else
                found.append(u"%1%2: %3 instead of %4"_s.arg(path, key,
                    QString::fromUtf8(QJsonDocument(QJsonArray { a }).toJson(QJsonDocument::Compact)),
                    QString::fromUtf8(QJsonDocument(QJsonArray { e }).toJson(QJsonDocument::Compact))));
        }
        // No differing key leaves the list empty, and it joins to the empty string the tests
        // compare against.
        return found.join(u"; "_s);
    }

    // Collects the Ref of each /refs/local line: every block the node stores now, pinned or not.
    QSet<QString> localBlocks()
    {
        QSet<QString> blocks;
        for (const QJsonObject& line : node.post(u"/refs/local"_s).lines())
            blocks.insert(line.value(u"Ref"_s).toString());
        return blocks;
    }

    // Answers the replace editor (with its text changed by edit) and the question that follows.
    static void answerReplace(std::function<QString(QString)> edit)
    {
        // The outer handler runs on the editor modal. A modal without the configEditor child is
        // left unanswered.
        ModalDialogDriver::answerNext([edit](QWidget* modal) {
            auto* editor = modal->findChild<QPlainTextEdit*>(u"configEditor"_s);
            if (!editor)
                return;
            // Qt's toPlainText() turns a no-break space into a blank: an edit that changes nothing
            // leaves the editor as a user who typed nothing would.
            const QString shown = editor->toPlainText();
            const QString edited = edit(shown);
            if (edited != shown)
                editor->setPlainText(edited);
            // Queued for the question that OK raises, passing modal, before OK is clicked. Only a
            // QMessageBox gets its Yes pressed.
            ModalDialogDriver::answerNext(
                [](QWidget* question) {
                    if (auto* box = qobject_cast<QMessageBox*>(question))
                        box->button(QMessageBox::Yes)->click();
                },
                modal);
            modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
    }

private slots:
    void initTestCase()
    {
        useFreshTestHome();
        KUBO_START_NODE(node);
    }

    void cleanupTestCase() { node.stop(); }

    void init()
    {
        client = std::make_unique<IpfsClient>();
        client->setEndpoint(node.host(), node.port());
    }

    void cleanup() { client.reset(); }

    void configGetSetAndReplaceRoundTrip()
    {
        const QJsonObject before = nodeConfig();
        QSignalSpy received(client.get(), &IpfsClient::configReceived);
        client->fetchConfig();
        QVERIFY(received.wait(30000));
        const QJsonObject config = received.first().first().toJsonObject();
        // fetchConfig must pass on exactly what the node shows.
        QCOMPARE(config, before);
        const QByteArray bytes = QJsonDocument(config).toJson(QJsonDocument::Indented);
        // The node's own replace of the same bytes is kept as the baseline for the last check,
        // since a replace adds defaults.
        const QJsonObject replacedConfig = nodeConfigAfterReplacing(bytes);
        QVERIFY(!replacedConfig.isEmpty());

        const QString key = u"Datastore.StorageGCWatermark"_s;
        // Picks a value that certainly differs from the current one, so the set is visible: a
        // current 90 gives 77, and a current 77 gives 78.
        const int watermark = before[u"Datastore"_s][u"StorageGCWatermark"_s].toInt() == 77 ? 78 : 77;
        QSignalSpy set(client.get(), &IpfsClient::configKeySet);
        client->setConfigKey(key, QString::number(watermark), false, true);
        QVERIFY(set.wait(30000));
        // Checked on the node itself, then read back through the client, whose configKeyReceived
        // carries the value as its second argument.
        QCOMPARE(nodeConfig()[u"Datastore"_s][u"StorageGCWatermark"_s].toInt(), watermark);
        QSignalSpy readBack(client.get(), &IpfsClient::configKeyReceived);
        client->fetchConfigKey(key, false);
        QVERIFY(readBack.wait(30000));
        QCOMPARE(readBack.first().at(1).value<QJsonValue>().toInt(), watermark);

        // Putting back what was read leaves the node's config as it was.
        QSignalSpy replaced(client.get(), &IpfsClient::configReplaceSucceeded);
        QSignalSpy failed(client.get(), &IpfsClient::configReplaceFailed);
        // bytes were taken before the watermark was set, so this replace also undoes that change.
        client->replaceConfig(bytes);
        // Waiting for either signal lets a failure fail at once with the node's reason instead of
        // running into a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(replaced.count() + failed.count() == 1, 30000);
        QVERIFY2(replaced.count() == 1, qPrintable(failed.value(0).value(0).toString()));
        // Compared with replacedConfig, not before, because a replace leaves the node's added
        // defaults; differences names each key that moved.
        QCOMPARE(differences(nodeConfig(), replacedConfig), QString());
    }

    // Opens the config window and presses "Replace Config…", answering the editor with its text
    // passed through edit; returns once the node has answered the replace.
    void replaceThroughTheWindow(std::function<QString(QString)> edit)
    {
        ConfigDialog dialog(client.get(), nullptr);
        dialog.show();
        auto* status = dialog.findChild<QLabel*>(u"statusLabel"_s);
        auto* replace = dialog.findChild<QPushButton*>(u"replaceButton"_s);
        // The dialog fetches the config when shown. Replace is pressed only once loading is
        // reported and the button is enabled.
        QTRY_VERIFY_WITH_TIMEOUT(replace->isEnabled() && status->text().startsWith(u"Loaded"_s), 30000);
        QSignalSpy replaced(client.get(), &IpfsClient::configReplaceSucceeded);
        // Queued before the click, because the editor and its question open from that click.
        answerReplace(edit);
        replace->click();
        QTRY_COMPARE_WITH_TIMEOUT(replaced.count(), 1, 30000);
    }

    void setConfigText(const QString& key, const QString& value)
    {
        QSignalSpy set(client.get(), &IpfsClient::configKeySet);
        client->setConfigKey(key, value, false, false);
        QVERIFY(set.wait(30000));
    }

    // Untouched, the editor's replace leaves the node's config as it was, a no-break space included.
    void theConfigWindowReplacesNothingUnedited()
    {
        // Puts a no-break space in a string value, which the editor shows as a blank (see
        // answerReplace).
        setConfigText(u"Gateway.RootRedirect"_s, u"/ipfs/a\u00a0b"_s);
        // Taken after a replace by the node itself, so the defaults the node adds are part of what
        // must remain.
        const QJsonObject before
            = nodeConfigAfterReplacing(QJsonDocument(nodeConfig()).toJson(QJsonDocument::Indented));
        QCOMPARE(before[u"Gateway"_s][u"RootRedirect"_s].toString(), u"/ipfs/a\u00a0b"_s);
        replaceThroughTheWindow([](QString text) { return text; });
        QCOMPARE(differences(nodeConfig(), before), QString());
    }

    // Edited, the node takes the edit and keeps its own identity.
    void theConfigWindowReplacesWhatWasEdited()
    {
        // Clears the no-break space the previous test left. This test's edit changes the text, so
        // the editor would be given its blanked version and the value would come back changed.
        setConfigText(u"Gateway.RootRedirect"_s, QString());
        QJsonObject expected
            = nodeConfigAfterReplacing(QJsonDocument(nodeConfig()).toJson(QJsonDocument::Indented));
        // The edit below is a literal string replace; this check makes sure it has something to
        // match.
        QCOMPARE(expected[u"Datastore"_s][u"StorageMax"_s].toString(), u"10GB"_s);
        replaceThroughTheWindow([](QString text) {
            return text.replace(u"\"StorageMax\": \"10GB\""_s, u"\"StorageMax\": \"12GB\""_s);
        });
        // operator[] on a nested object cannot change it in place, so the sub-object is copied,
        // edited and set back.
        QJsonObject datastore = expected[u"Datastore"_s].toObject();
        datastore[u"StorageMax"_s] = u"12GB"_s;
        expected[u"Datastore"_s] = datastore;
        QCOMPARE(differences(nodeConfig(), expected), QString());
        // The replace must keep the node's PeerID as /id reports it.
        QCOMPARE(nodeConfig()[u"Identity"_s][u"PeerID"_s].toString(),
            node.post(u"/id"_s).json()[u"ID"_s].toString());
    }

    // A replace the node refuses costs no edits: the editor offers them again with the node's reason.
    void aRefusedReplaceKeepsTheEdits()
    {
        const QJsonObject before = nodeConfig();
        ConfigDialog dialog(client.get(), nullptr);
        dialog.show();
        auto* status = dialog.findChild<QLabel*>(u"statusLabel"_s);
        auto* replace = dialog.findChild<QPushButton*>(u"replaceButton"_s);
        QTRY_VERIFY_WITH_TIMEOUT(replace->isEnabled() && status->text().startsWith(u"Loaded"_s), 30000);

        // The node takes no private key through its API.
        QString edited;
        QSignalSpy failed(client.get(), &IpfsClient::configReplaceFailed);
        // edited is captured by reference, so the later check can compare the reopened editor with
        // the exact text that was sent.
        answerReplace([&edited](QString text) {
            edited
                = text.replace(u"\"Identity\": {"_s, u"\"Identity\": {\n        \"PrivKey\": \"CAESIE\","_s);
            return edited;
        });
        replace->click();
        QVERIFY(failed.wait(30000));
        const QString refusal = failed.first().first().toString();
        QCOMPARE(refusal, u"Failed to replace config: setting private key with API is not supported"_s);
        // The refusal reaches the client's signal and the status label word for word.
        QCOMPARE(status->text(), refusal);
        QCOMPARE(differences(nodeConfig(), before), QString());

        QString shown;
        QString reason;
        // A second press reopens the editor. The handler reads its text and error label, then
        // cancels so nothing more is sent. A missing label gives an empty reason and fails the
        // comparison.
        ModalDialogDriver::answerNext([&](QWidget* modal) {
            shown = modal->findChild<QPlainTextEdit*>(u"configEditor"_s)->toPlainText();
            auto* error = modal->findChild<QLabel*>(u"errorLabel"_s);
            reason = error ? error->text() : QString();
            modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        replace->click();
        // Proves the edit matched, so the text sent really differed from the loaded config.
        QVERIFY(edited.contains(u"CAESIE"_s));
        QCOMPARE(shown, edited);
        QCOMPARE(reason, refusal);
    }

    void repositoryStatisticsAreTheNodes()
    {
        // Read before the client's request; both must give the same object.
        const QJsonObject expected = node.post(u"/repo/stat"_s).json();
        QSignalSpy stat(client.get(), &IpfsClient::repoStatReceived);
        client->fetchRepoStat();
        QVERIFY(stat.wait(30000));
        QCOMPARE(stat.first().first().toJsonObject(), expected);
    }

    void garbageCollectionRemovesWhatNoPinHolds()
    {
        // Stored unpinned, so garbage collection may remove it. kept uses add's default options,
        // which pin it.
        const QString garbage
            = node.addOne({ { u"garbage.txt"_s, "collect me\n" } }, { { u"pin"_s, u"false"_s } });
        const QString kept = node.addOne({ { u"kept.txt"_s, "keep me\n" } }, {});
        // The block is present before the run, so its absence afterward is the collector's doing.
        QVERIFY(localBlocks().contains(blockOf(garbage)));

        QSignalSpy collected(client.get(), &IpfsClient::repoGcCompleted);
        QSignalSpy failed(client.get(), &IpfsClient::repoGcFailed);
        client->runRepoGc();
        QTRY_VERIFY_WITH_TIMEOUT(collected.count() + failed.count() == 1, 60000);
        QVERIFY2(collected.count() == 1, qPrintable(failed.value(0).value(0).toString()));
        // The first argument lists removed entries; the second must be empty, the third must equal
        // the first's size, and the fourth must be zero.
        QVERIFY(blocksOf(collected.first().at(0).toStringList()).contains(blockOf(garbage)));
        QCOMPARE(collected.first().at(1).toStringList(), QStringList());
        QCOMPARE(collected.first().at(2).toLongLong(), collected.first().at(0).toStringList().size());
        QCOMPARE(collected.first().at(3).toLongLong(), 0);
        const QSet<QString> left = localBlocks();
        QVERIFY(!left.contains(blockOf(garbage)));
        // The pinned file's block survives the collection.
        QVERIFY(left.contains(blockOf(kept)));
    }

    void theRepositoryWindowShowsTheNodesFigures()
    {
        // An unpinned file, so the window's GC run has something to list.
        const QString garbage
            = node.addOne({ { u"window-garbage.txt"_s, "collect me too\n" } }, { { u"pin"_s, u"false"_s } });
        // The node's figures are read before the window loads; the report is then searched line by
        // line for them.
        const QJsonObject stat = node.post(u"/repo/stat"_s).json();
        GcDialog dialog(client.get(), nullptr);
        auto* status = dialog.findChild<QLabel*>(u"statusLabel"_s);
        auto* output = dialog.findChild<QTextEdit*>(u"outputEdit"_s);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), u"Repo stats loaded"_s, 30000);
        const QStringList report = output->toPlainText().split(u'\n');
        const qint64 size = stat.value(u"RepoSize"_s).toInteger();
        QVERIFY2(report.contains(u"NumObjects: %1"_s.arg(stat.value(u"NumObjects"_s).toInteger())),
            qPrintable(report.join(u'|')));
        // The size is shown as formatBytes output followed by the exact byte count, for example
        // RepoSize: <formatted> (123456 B).
        QVERIFY2(report.contains(u"RepoSize: %1 (%2 B)"_s.arg(GcDialog::formatBytes(size)).arg(size)),
            qPrintable(report.join(u'|')));
        QVERIFY(report.contains(u"RepoPath: "_s + stat.value(u"RepoPath"_s).toString()));

        dialog.findChild<QPushButton*>(u"runGcButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), u"GC completed"_s, 60000);
        QStringList listed;
        for (const QString& line : output->toPlainText().split(u'\n')) {
            // Removed entries are listed as " - <cid>"; mid(3) strips that three-character prefix.
            if (line.startsWith(u" - "_s))
                listed.append(line.mid(3));
        }
        QVERIFY2(blocksOf(listed).contains(blockOf(garbage)), qPrintable(output->toPlainText()));
    }
};

QTEST_MAIN(TestKuboAdmin)
#include "tst_kubo_admin.moc"
