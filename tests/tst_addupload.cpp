#include <QtTest>

#include "addwalk.h"
#include "appsettings.h"
#include "fakekubonode.h"
#include "ipfsclient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(QList<AddEntry>)

using namespace Qt::StringLiterals;

namespace {

using Part = FakeKuboNode::MultipartPart;

QByteArray addLine(const QString& name, const QString& hash, const QByteArray& size = "1")
{
    return QStringLiteral("{\"Name\":\"%1\",\"Hash\":\"%2\",\"Size\":\"%3\"}\n")
        .arg(name, hash, QString::fromLatin1(size))
        .toUtf8();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QString dispositionName(const Part& part)
{
    const QByteArray disposition = part.header("Content-Disposition");
    const QByteArray prefix = "form-data; name=\"file\"; filename=\"";
    if (!disposition.startsWith(prefix) || !disposition.endsWith('"'))
        return QStringLiteral("<malformed: %1>").arg(QString::fromUtf8(disposition));
    return QString::fromUtf8(disposition.mid(prefix.size(), disposition.size() - prefix.size() - 1));
}

QStringList partNames(const QList<Part>& parts)
{
    QStringList names;
    for (const Part& part : parts)
        names.append(dispositionName(part));
    return names;
}

// A symbolic link holding `target` as written, relative or not.
bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

LocalPathSelection selection(const QString& path, const QString& name = QString())
{
    LocalPathSelection s;
    s.localPath = path;
    s.name = name;
    s.isDirectory = QFileInfo(path).isDir();
    return s;
}

} // namespace

// The upload as a node sees it: the multipart body, the query, and what the client makes of
// the streamed answer.
class TestAddUpload : public QObject
{
    Q_OBJECT

    FakeKuboNode* node = nullptr;
    IpfsClient* client = nullptr;
    QTemporaryDir* dir = nullptr;

    QString path(const QString& relative) const { return dir->filePath(relative); }

    // Starts an upload and waits for its one outcome.
    struct Outcome {
        bool completed = false;
        QString rootCid;
        QList<AddEntry> entries;
        QString failure;
        QList<QList<QVariant>> progress;
        int outcomes = 0; // exactly one of completed or failed per upload
        QStringList leftOut;
        bool leftOutBeforeOutcome = true;
    };

    Outcome runAdd(const QList<LocalPathSelection>& selections, const AddOptions& options = AddOptions())
    {
        QSignalSpy completed(client, &IpfsClient::addCompleted);
        QSignalSpy failed(client, &IpfsClient::addFailed);
        QSignalSpy progress(client, &IpfsClient::addProgress);
        QSignalSpy leftOut(client, &IpfsClient::addItemsLeftOut);
        bool outcomeSeen = false;
        bool leftOutLate = false;
        QObject order;
        connect(client, &IpfsClient::addCompleted, &order, [&outcomeSeen] { outcomeSeen = true; });
        connect(client, &IpfsClient::addFailed, &order, [&outcomeSeen] { outcomeSeen = true; });
        connect(
            client, &IpfsClient::addItemsLeftOut, &order, [&] { leftOutLate = leftOutLate || outcomeSeen; });
        // A real event loop, not a polling wait: the body is fed to the network as fast as it goes.
        QEventLoop loop;
        connect(client, &IpfsClient::addCompleted, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        connect(client, &IpfsClient::addFailed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        client->addLocalPaths(selections, options);
        loop.exec();

        Outcome outcome;
        outcome.outcomes = int(completed.size() + failed.size());
        if (!completed.isEmpty()) {
            outcome.completed = true;
            outcome.rootCid = completed.first().at(0).toString();
            outcome.entries = completed.first().at(1).value<QList<AddEntry>>();
        }
        if (!failed.isEmpty())
            outcome.failure = failed.first().at(0).toString();
        for (const QList<QVariant>& args : std::as_const(progress))
            outcome.progress.append(args);
        // Once per add at most, before its outcome.
        if (leftOut.size() > 1)
            outcome.outcomes += 100;
        if (!leftOut.isEmpty())
            outcome.leftOut = leftOut.first().first().toStringList();
        outcome.leftOutBeforeOutcome = !leftOutLate;
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        appSettings().clear();
        qRegisterMetaType<QList<AddEntry>>();
    }

    void init()
    {
        node = new FakeKuboNode(this);
        QVERIFY(node->start());
        client = new IpfsClient(this);
        client->setEndpoint(node->host(), node->port());
        dir = new QTemporaryDir;
        QVERIFY(dir->isValid());
    }

    void cleanup()
    {
        delete client;
        delete node;
        delete dir;
    }

    void folderTreeBecomesDepthFirstParts()
    {
        QVERIFY(writeFile(path(QStringLiteral("photos/b.jpg")), "jpeg bytes"));
        QVERIFY(writeFile(path(QStringLiteral("photos/a.txt")), "text"));
        QVERIFY(writeFile(path(QStringLiteral("photos/A/x.txt")), "x"));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("photos/A/x.txt"), QStringLiteral("Qx")),
                addLine(QStringLiteral("photos/a.txt"), QStringLiteral("Qa")),
                addLine(QStringLiteral("photos/b.jpg"), QStringLiteral("Qb")),
                addLine(QStringLiteral("photos/A"), QStringLiteral("QA")),
                addLine(QStringLiteral("photos"), QStringLiteral("Qp")),
                addLine(QString(), QStringLiteral("Qroot")) }));
        QSignalSpy logged(client, &IpfsClient::rpcRequestIssued);

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("photos"))) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY2(outcome.completed, qPrintable(outcome.failure));
        QCOMPARE(outcome.rootCid, QStringLiteral("Qroot"));
        QCOMPARE(outcome.entries.size(), 6);
        QCOMPARE(outcome.progress.size(), 6);
        QCOMPARE(outcome.progress.at(0), (QList<QVariant> { QStringLiteral("photos/A/x.txt"), 1, 3 }));
        QCOMPARE(outcome.progress.at(5), (QList<QVariant> { QString(), 6, 3 }));

        QCOMPARE(node->requestCount(QStringLiteral("/add")), 1);
        const FakeKuboNode::Request request = node->requests(QStringLiteral("/add")).first();
        QCOMPARE(logged.size(), 1);
        QVERIFY(logged.first().first().toString().endsWith(
            QStringLiteral(" POST http://127.0.0.1:%1/api/v0/add?%2")
                .arg(node->port())
                .arg(request.rawQuery)));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        QVERIFY(request.header("User-Agent").startsWith("Vaxel/"));
        QVERIFY(!request.hasHeader("Origin"));

        const QList<Part>& parts = request.parts;
        QCOMPARE(partNames(parts),
            (QStringList { QStringLiteral("photos"), QStringLiteral("photos/A"),
                QStringLiteral("photos/A/x.txt"), QStringLiteral("photos/a.txt"),
                QStringLiteral("photos/b.jpg") }));
        using Headers = QList<QPair<QByteArray, QByteArray>>;
        const QByteArray absolute = QFileInfo(path(QStringLiteral("photos"))).absoluteFilePath().toUtf8();
        QCOMPARE(parts.at(0).headers,
            (Headers { { "Content-Disposition", "form-data; name=\"file\"; filename=\"photos\"" },
                { "Content-Type", "application/x-directory" } }));
        QCOMPARE(parts.at(0).body, QByteArray());
        QCOMPARE(parts.at(1).header("Content-Type"), QByteArray("application/x-directory"));
        QCOMPARE(parts.at(4).headers,
            (Headers { { "Content-Disposition", "form-data; name=\"file\"; filename=\"photos/b.jpg\"" },
                { "Abspath", absolute + "/b.jpg" }, { "Content-Type", "application/octet-stream" } }));
        QCOMPARE(parts.at(2).header("Abspath"), absolute + "/A/x.txt");
        QCOMPARE(parts.at(2).body, QByteArray("x"));
        QCOMPARE(parts.at(3).body, QByteArray("text"));
        QCOMPARE(parts.at(4).body, QByteArray("jpeg bytes"));
    }

    void queryCarriesEveryOption_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("onlyHash");
        QTest::addColumn<int>("cidVersion");
        QTest::addColumn<QString>("query");

        // Every combination: a false flag is sent as "false", never left out.
        for (int combination = 0; combination < 16; ++combination) {
            const bool wrap = combination & 1;
            const bool pin = combination & 2;
            const bool onlyHash = combination & 4;
            const int cidVersion = (combination & 8) ? 0 : 1;
            const auto word
                = [](bool flag) { return flag ? QStringLiteral("true") : QStringLiteral("false"); };
            QTest::addRow("wrap=%d pin=%d only-hash=%d v%d", wrap, pin, onlyHash, cidVersion)
                << wrap << pin << onlyHash << cidVersion
                << QStringLiteral("recursive=true&wrap-with-directory=%1&pin=%2&only-hash=%3&cid-version=%4")
                       .arg(word(wrap), word(pin), word(onlyHash))
                       .arg(cidVersion);
        }
        // The dialog's defaults, spelled out.
        QTest::newRow("defaults")
            << true << true << false << 1
            << "recursive=true&wrap-with-directory=true&pin=true&only-hash=false&cid-version=1";
    }

    void queryCarriesEveryOption()
    {
        QFETCH(bool, wrap);
        QFETCH(bool, pin);
        QFETCH(bool, onlyHash);
        QFETCH(int, cidVersion);
        QFETCH(QString, query);
        QVERIFY(writeFile(path(QStringLiteral("one.txt")), "1"));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("one.txt"), QStringLiteral("Q1")) }));
        AddOptions options;
        options.wrapWithDirectory = wrap;
        options.pin = pin;
        options.onlyHash = onlyHash;
        options.cidVersion = cidVersion;
        options.pinDestination = QStringLiteral("remote"); // not part of the upload
        options.remoteServiceNickname = QStringLiteral("svc");

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("one.txt"))) }, options);
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(outcome.completed);
        QCOMPARE(node->requests(QStringLiteral("/add")).first().rawQuery, query);
    }

    void rootCidFollowsWrapping_data()
    {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("entries");

        const QByteArray one = addLine(QStringLiteral("a"), QStringLiteral("Qa"));
        const QByteArray two = one + addLine(QStringLiteral("b"), QStringLiteral("Qb"));
        QTest::newRow("one file, no wrap") << false << one << "Qa" << 1;
        QTest::newRow("two files, no wrap") << false << two << "" << 2;
        QTest::newRow("wrap: last entry")
            << true << two + addLine(QString(), QStringLiteral("Qw")) << "Qw" << 3;
        QTest::newRow("wrap, one entry") << true << one << "Qa" << 1;
        QTest::newRow("nothing reported") << true << QByteArray("\n\n") << "" << 0;
        QTest::newRow("junk and hashless lines skipped")
            << false << QByteArray("not json\n[1,2]\n{\"Name\":\"x\"}\n{\"Name\":\"p\",\"Bytes\":5}\n") + one
            << "Qa" << 1;
    }

    void rootCidFollowsWrapping()
    {
        QFETCH(bool, wrap);
        QFETCH(QByteArray, stream);
        QFETCH(QString, root);
        QFETCH(int, entries);
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        node->route(QStringLiteral("/add"), FakeKuboNode::streamed({ stream }));
        AddOptions options;
        options.wrapWithDirectory = wrap;

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("a"))) }, options);
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(outcome.completed);
        QCOMPARE(outcome.rootCid, root);
        QCOMPARE(outcome.entries.size(), entries);
    }

    void lineSplitAcrossDeliveriesIsReadOnce()
    {
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        const QByteArray first = addLine(QStringLiteral("a"), QStringLiteral("Qa"), "12");
        const QByteArray second = addLine(QStringLiteral("b"), QStringLiteral("Qb"));
        // The first object arrives in three pieces, the second ends the third piece.
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed(
                { first.left(7), first.mid(7, 10), first.mid(17) + second.left(4), second.mid(4) }, 40));
        const Outcome outcome = runAdd({ selection(path(QStringLiteral("a"))) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(outcome.completed);
        QCOMPARE(outcome.progress.size(), 2);
        QCOMPARE(outcome.progress.at(0), (QList<QVariant> { QStringLiteral("a"), 1, 1 }));
        QCOMPARE(outcome.progress.at(1), (QList<QVariant> { QStringLiteral("b"), 2, 1 }));
        QCOMPARE(outcome.entries.first().size, 12);
        QCOMPARE(outcome.rootCid, QStringLiteral("Qb"));
    }

    void finalLineWithoutNewline_data()
    {
        QTest::addColumn<QByteArray>("last");
        QTest::addColumn<QByteArray>("streamError");
        QTest::addColumn<bool>("completed");
        QTest::addColumn<QString>("failure");

        const QByteArray entry("  {\"Name\":\"\",\"Hash\":\"Qlast\",\"Size\":\"9\"} ");
        QTest::newRow("entry") << entry << QByteArray() << true << "";
        QTest::newRow("hashless") << QByteArray("{\"Name\":\"x\"}") << QByteArray() << true << "";
        QTest::newRow("not json") << QByteArray("{\"Name\":") << QByteArray() << true << "";
        // The node tells a failure after the stream began only in the trailer.
        QTest::newRow("then a failure")
            << entry << QByteArray("disk full") << false << "Add failed: disk full";
    }

    void finalLineWithoutNewline()
    {
        QFETCH(QByteArray, last);
        QFETCH(QByteArray, streamError);
        QFETCH(bool, completed);
        QFETCH(QString, failure);
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        FakeKuboNode::Response answer
            = FakeKuboNode::streamed({ addLine(QStringLiteral("a"), QStringLiteral("Qa")), last }, 20);
        answer.streamError = streamError;
        node->route(QStringLiteral("/add"), answer);

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("a"))) });
        QCOMPARE(outcome.outcomes, 1);

        QCOMPARE(outcome.completed, completed);
        QCOMPARE(outcome.failure, failure);
        QCOMPARE(outcome.progress.size(), 1); // the unterminated line reports no progress
        if (completed && last.contains("Qlast")) {
            QCOMPARE(outcome.entries.size(), 2);
            QCOMPARE(outcome.rootCid, QStringLiteral("Qlast"));
            QCOMPARE(outcome.entries.last().size, 9);
        }
    }

    // As Kubo fails an add whose "to-files" target is missing: the entries, then the trailer.
    void aFailureAfterTheEntriesFailsTheUpload()
    {
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        FakeKuboNode::Response answer
            = FakeKuboNode::streamed({ addLine(QStringLiteral("a"), QStringLiteral("Qa")),
                                         addLine(QStringLiteral("b"), QStringLiteral("Qb")) },
                10);
        answer.streamError = "to-files: MFS destination parent does not exist";
        node->route(QStringLiteral("/add"), answer);
        const Outcome outcome = runAdd({ selection(path(QStringLiteral("a"))) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(!outcome.completed);
        QCOMPARE(
            outcome.failure, QStringLiteral("Add failed: to-files: MFS destination parent does not exist"));
        QCOMPARE(outcome.progress.size(), 2); // the upload reads on to the end
    }

    void httpErrorFails()
    {
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        node->route(QStringLiteral("/add"), FakeKuboNode::kuboError(QStringLiteral("invalid cid version")));
        const Outcome outcome = runAdd({ selection(path(QStringLiteral("a"))) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(!outcome.completed);
        QVERIFY2(outcome.failure.startsWith(QStringLiteral("Add failed: ")), qPrintable(outcome.failure));
        QVERIFY(outcome.failure.size() > QStringLiteral("Add failed: ").size());
    }

    void refusesInputWithoutSending()
    {
        QSignalSpy logged(client, &IpfsClient::rpcRequestIssued);
        QSignalSpy failed(client, &IpfsClient::addFailed);

        client->addLocalPaths({}, AddOptions());
        QCOMPARE(failed.size(), 1); // at once, inside the call
        QCOMPARE(failed.takeFirst().first().toString(), QStringLiteral("Nothing selected to add."));
        QCOMPARE(logged.size(), 0);

        // Everything left out: the message names why, the first few items in full.
        QList<LocalPathSelection> gone;
        QStringList why;
        for (int i = 1; i <= 4; ++i) {
            gone.append(selection(path(QStringLiteral("gone%1").arg(i))));
            why.append(QStringLiteral("%1: vanished before it could be read")
                           .arg(path(QStringLiteral("gone%1").arg(i))));
        }
        const Outcome outcome = runAdd(gone);
        QCOMPARE(outcome.outcomes, 1);
        QCOMPARE(outcome.failure,
            QStringLiteral(
                "No readable files or folders found in the selected input. Left out: %1; %2; %3; and 1 more.")
                .arg(why.at(0), why.at(1), why.at(2)));
        QCOMPARE(outcome.leftOut, why);
        QVERIFY(outcome.leftOutBeforeOutcome);
        QCOMPARE(logged.size(), 1); // logged before the body was found empty
        QCOMPARE(node->requestCount(QStringLiteral("/add")), 0);
    }

    void namesWhatItLeavesOut()
    {
        QVERIFY(writeFile(path(QStringLiteral("dir/ok.txt")), "ok"));
        QVERIFY(writeFile(path(QStringLiteral("dir/.hidden")), "h"));
        QVERIFY(writeFile(path(QStringLiteral("single.txt")), "s"));
        QVERIFY(QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("dir/dangling"))));
        QCOMPARE(mkfifo(QFile::encodeName(path(QStringLiteral("dir/fifo"))).constData(), 0600), 0);
        QDir().mkpath(path(QStringLiteral("dir/empty")));
        // A name that is not UTF-8 cannot be told to the node as it stands on disk.
        const QByteArray badName = QFile::encodeName(path(QStringLiteral("dir"))) + "/bad\xff\xfe.txt";
        const int descriptor = ::open(badName.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(descriptor >= 0);
        QCOMPARE(::write(descriptor, "b", 1), ssize_t(1));
        ::close(descriptor);
        QStringList expected {
            path(QStringLiteral("vanished.txt")) + QStringLiteral(": vanished before it could be read"),
            path(QStringLiteral("dir/bad\uFFFD\uFFFD.txt"))
                + QStringLiteral(": its name is not valid UTF-8, so it cannot be sent"),
            path(QStringLiteral("dir/dangling")) + QStringLiteral(": not a file or folder"),
            path(QStringLiteral("dir/fifo")) + QStringLiteral(": not a file or folder"),
        };
        // Permissions do not hold back root, who runs the tests in CI: there the unreadable file and
        // folder are left out of the check.
        if (geteuid() != 0) {
            QVERIFY(writeFile(path(QStringLiteral("dir/locked.txt")), "secret"));
            QFile::setPermissions(path(QStringLiteral("dir/locked.txt")), QFileDevice::Permissions());
            QVERIFY(writeFile(path(QStringLiteral("dir/shut/inside.txt")), "i"));
            QFile::setPermissions(path(QStringLiteral("dir/shut")), QFileDevice::Permissions());
            expected << path(QStringLiteral("dir/locked.txt"))
                    + QStringLiteral(": cannot be read (Permission denied)")
                     << path(QStringLiteral("dir/shut"))
                    + QStringLiteral(": cannot be read (Permission denied)");
        }
        node->route(
            QStringLiteral("/add"), FakeKuboNode::streamed({ addLine(QString(), QStringLiteral("Qw")) }));

        const Outcome outcome = runAdd(
            { selection(path(QStringLiteral("vanished.txt"))), selection(path(QStringLiteral("dir"))),
                selection(path(QStringLiteral("single.txt")), QStringLiteral("renamed.txt")) });
        // What Qt cannot name it cannot remove either.
        ::unlink(badName.constData());
        if (geteuid() != 0)
            QFile::setPermissions(path(QStringLiteral("dir/shut")),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(outcome.completed);
        const FakeKuboNode::Request request = node->requests(QStringLiteral("/add")).first();
        QCOMPARE(partNames(request.parts),
            (QStringList { QStringLiteral("dir"), QStringLiteral("dir/empty"), QStringLiteral("dir/.hidden"),
                QStringLiteral("dir/ok.txt"), QStringLiteral("renamed.txt") }));
        QCOMPARE(outcome.progress.first().at(2).toInt(), 3);
        QStringList leftOut = outcome.leftOut;
        leftOut.sort();
        expected.sort();
        QCOMPARE(leftOut, expected);
        QVERIFY(outcome.leftOutBeforeOutcome);
    }

    // Each real folder goes once: inside the chosen folder at its own path, outside it under the first
    // route the walk meets; a chosen folder under its own name. A file goes under every name that
    // leads to it.
    void eachRealFolderGoesOnce()
    {
        QVERIFY(writeFile(path(QStringLiteral("tree/a/file.txt")), "f"));
        QVERIFY(writeFile(path(QStringLiteral("tree/b/b.txt")), "b"));
        QVERIFY(writeFile(path(QStringLiteral("shared/s.txt")), "s"));
        QVERIFY(
            QFile::link(path(QStringLiteral("tree")), path(QStringLiteral("tree/a/up")))); // back to the top
        QVERIFY(
            QFile::link(path(QStringLiteral("tree/a")), path(QStringLiteral("tree/a/self")))); // onto itself
        // A link to a sibling that sorts before it: the folder still goes at its own path.
        QVERIFY(QFile::link(path(QStringLiteral("tree/b")), path(QStringLiteral("tree/0sib"))));
        QVERIFY(QFile::link(path(QStringLiteral("shared")), path(QStringLiteral("tree/link1"))));
        QVERIFY(QFile::link(path(QStringLiteral("shared")), path(QStringLiteral("tree/link2"))));
        QVERIFY(QFile::link(path(QStringLiteral("tree/a/file.txt")), path(QStringLiteral("tree/filelink"))));
        node->route(
            QStringLiteral("/add"), FakeKuboNode::streamed({ addLine(QString(), QStringLiteral("Qw")) }));

        // The linked folder chosen once more, under a name of its own.
        const Outcome outcome = runAdd({ selection(path(QStringLiteral("tree"))),
            selection(path(QStringLiteral("shared")), QStringLiteral("copy")) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(outcome.completed);
        const FakeKuboNode::Request request = node->requests(QStringLiteral("/add")).first();
        QCOMPARE(partNames(request.parts),
            (QStringList { QStringLiteral("tree"), QStringLiteral("tree/a"),
                QStringLiteral("tree/a/file.txt"), QStringLiteral("tree/b"), QStringLiteral("tree/b/b.txt"),
                QStringLiteral("tree/filelink"), QStringLiteral("copy"), QStringLiteral("copy/s.txt") }));
        QCOMPARE(request.parts.at(5).body, QByteArray("f"));
        QCOMPARE(outcome.progress.first().at(2).toInt(), 4);
        const QString cycle = QStringLiteral(": leads back to a folder on its own path (a cycle)");
        const QString again = QStringLiteral(": another route to a folder uploaded as ");
        QCOMPARE(outcome.leftOut,
            (QStringList { path(QStringLiteral("tree/0sib")) + again + QStringLiteral("tree/b"),
                path(QStringLiteral("tree/a/self")) + cycle, path(QStringLiteral("tree/a/up")) + cycle,
                path(QStringLiteral("tree/link1")) + again + QStringLiteral("copy"),
                path(QStringLiteral("tree/link2")) + again + QStringLiteral("copy") }));
    }

    // Two links per level to the next level's folder: a walk along every route would send 2^18
    // copies of the deepest folder. Each real folder goes once, and each second route is named.
    void twoRoutesPerLevelGoOnce()
    {
        constexpr int levels = 18;
        for (int level = 0; level <= levels; ++level)
            QVERIFY(
                writeFile(path(QStringLiteral("levels/L%1/f.txt").arg(level)), QByteArray::number(level)));
        for (int level = 0; level < levels; ++level) {
            const QString next = path(QStringLiteral("levels/L%1").arg(level + 1));
            QVERIFY(QFile::link(next, path(QStringLiteral("levels/L%1/a").arg(level))));
            QVERIFY(QFile::link(next, path(QStringLiteral("levels/L%1/b").arg(level))));
        }
        node->route(
            QStringLiteral("/add"), FakeKuboNode::streamed({ addLine(QString(), QStringLiteral("Qw")) }));

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("levels/L0"))) });
        QCOMPARE(outcome.outcomes, 1);
        QVERIFY2(outcome.completed, qPrintable(outcome.failure));

        // One folder part and one file per level.
        const QList<Part> parts = node->requests(QStringLiteral("/add")).first().parts;
        QCOMPARE(parts.size(), 2 * (levels + 1));
        QString deepest = QStringLiteral("L0");
        for (int level = 1; level <= levels; ++level)
            deepest += QStringLiteral("/a");
        QCOMPARE(dispositionName(parts.at(levels)), deepest);
        QCOMPARE(dispositionName(parts.at(levels + 1)), deepest + QStringLiteral("/f.txt"));
        QCOMPARE(parts.at(levels + 1).body, QByteArray::number(levels));
        QCOMPARE(outcome.leftOut.size(), levels);
        // Depth-first: the deepest second route is met first.
        QCOMPARE(outcome.leftOut.first(),
            path(QStringLiteral("levels/") + deepest.chopped(2) + QStringLiteral("/b"))
                + QStringLiteral(": another route to a folder uploaded as ") + deepest);
        QCOMPARE(outcome.leftOut.last(),
            path(QStringLiteral("levels/L0/b"))
                + QStringLiteral(": another route to a folder uploaded as L0/a"));
    }

    // A folder inside a chosen folder goes at its own path, whatever route reaches it first; the
    // link is the route left out, naming where the folder went.
    void linksIntoAChosenFolderAreLeftOut_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("links"); // "link -> target as the link holds it"
        QTest::addColumn<QStringList>("chosen"); // "path" or "path as name"
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QStringList>("leftOut"); // "route as the name the folder goes under"
        QTest::newRow("a link that sorts before the folder")
            << QStringList { u"deploy/releases/v2/app.txt"_s }
            << QStringList { u"deploy/current -> releases/v2"_s } << QStringList { u"deploy"_s }
            << QStringList { u"deploy"_s, u"deploy/releases"_s, u"deploy/releases/v2"_s,
                   u"deploy/releases/v2/app.txt"_s }
            << QStringList { u"deploy/current as deploy/releases/v2"_s };
        QTest::newRow("a link to a sibling that sorts after it")
            << QStringList { u"top/zreal/z.txt"_s } << QStringList { u"top/alink -> zreal"_s }
            << QStringList { u"top"_s } << QStringList { u"top"_s, u"top/zreal"_s, u"top/zreal/z.txt"_s }
            << QStringList { u"top/alink as top/zreal"_s };
        QTest::newRow("the chosen folder reached through a link")
            << QStringList { u"real/deploy/releases/v2/app.txt"_s }
            << QStringList { u"shortcut -> real/deploy"_s, u"real/deploy/current -> releases/v2"_s }
            << QStringList { u"shortcut"_s }
            << QStringList { u"shortcut"_s, u"shortcut/releases"_s, u"shortcut/releases/v2"_s,
                   u"shortcut/releases/v2/app.txt"_s }
            << QStringList { u"shortcut/current as shortcut/releases/v2"_s };
        QTest::newRow("a link into a folder chosen later")
            << QStringList { u"first/f.txt"_s, u"second/sub/s.txt"_s }
            << QStringList { u"first/link -> ../second/sub"_s } << QStringList { u"first"_s, u"second"_s }
            << QStringList { u"first"_s, u"first/f.txt"_s, u"second"_s, u"second/sub"_s,
                   u"second/sub/s.txt"_s }
            << QStringList { u"first/link as second/sub"_s };
        QTest::newRow("the innermost chosen folder names it")
            << QStringList { u"outer/inner/deep/d.txt"_s } << QStringList { u"outer/0 -> inner/deep"_s }
            << QStringList { u"outer"_s, u"outer/inner as bee"_s }
            << QStringList { u"outer"_s, u"bee"_s, u"bee/deep"_s, u"bee/deep/d.txt"_s }
            << QStringList { u"outer/0 as bee/deep"_s, u"outer/inner as bee"_s };
        // The folder outside is still walked through its link; its own link back in is left out.
        QTest::newRow("a link back in from a folder outside")
            << QStringList { u"chosen/real/r.txt"_s, u"outside/o.txt"_s }
            << QStringList { u"chosen/out -> ../outside"_s, u"outside/back -> ../chosen/real"_s }
            << QStringList { u"chosen"_s }
            << QStringList { u"chosen"_s, u"chosen/out"_s, u"chosen/out/o.txt"_s, u"chosen/real"_s,
                   u"chosen/real/r.txt"_s }
            << QStringList { u"chosen/out/back as chosen/real"_s };
    }

    void linksIntoAChosenFolderAreLeftOut()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, links);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, parts);
        QFETCH(QStringList, leftOut);
        for (const QString& file : std::as_const(files))
            QVERIFY(writeFile(path(file), file.toUtf8()));
        for (const QString& link : std::as_const(links))
            QVERIFY(makeLink(link.section(u" -> "_s, 1), path(link.section(u" -> "_s, 0, 0))));
        QList<LocalPathSelection> selections;
        for (const QString& item : std::as_const(chosen))
            selections.append(selection(path(item.section(u" as "_s, 0, 0)), item.section(u" as "_s, 1)));
        QStringList expectedLeftOut;
        for (const QString& route : std::as_const(leftOut))
            expectedLeftOut.append(path(route.section(u" as "_s, 0, 0))
                + u": another route to a folder uploaded as "_s + route.section(u" as "_s, 1));
        node->route(
            QStringLiteral("/add"), FakeKuboNode::streamed({ addLine(QString(), QStringLiteral("Qw")) }));

        const Outcome outcome = runAdd(selections);
        QCOMPARE(outcome.outcomes, 1);
        QVERIFY2(outcome.completed, qPrintable(outcome.failure));

        QCOMPARE(partNames(node->requests(QStringLiteral("/add")).first().parts), parts);
        QCOMPARE(outcome.leftOut, expectedLeftOut);
    }

    // A link to the chosen folder or to any folder above it would bring back the chosen folder
    // and whatever lies beside it: the key next to the chosen folder must not leave the machine.
    void linksAboveTheChosenFolderAreCycles_data()
    {
        QTest::addColumn<QString>("target"); // as the link holds it; "<dir>" stands for the test folder
        QTest::newRow("parent, relative") << "..";
        QTest::newRow("parent, absolute") << "<dir>";
        QTest::newRow("grandparent") << "../..";
        QTest::newRow("the chosen folder itself") << ".";
        QTest::newRow("root of the file system") << "/";
    }

    void linksAboveTheChosenFolderAreCycles()
    {
        QFETCH(QString, target);
        QVERIFY(writeFile(path(QStringLiteral("secret/id_rsa")), "-----BEGIN OPENSSH PRIVATE KEY-----"));
        QVERIFY(writeFile(path(QStringLiteral("chosen/ok.txt")), "ok"));
        QVERIFY(makeLink(
            target.replace(QStringLiteral("<dir>"), dir->path()), path(QStringLiteral("chosen/up"))));
        node->route(
            QStringLiteral("/add"), FakeKuboNode::streamed({ addLine(QString(), QStringLiteral("Qw")) }));

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("chosen"))) });
        QCOMPARE(outcome.outcomes, 1);
        QVERIFY2(outcome.completed, qPrintable(outcome.failure));

        const QList<Part> parts = node->requests(QStringLiteral("/add")).first().parts;
        QCOMPARE(
            partNames(parts), (QStringList { QStringLiteral("chosen"), QStringLiteral("chosen/ok.txt") }));
        QCOMPARE(outcome.leftOut,
            QStringList { path(QStringLiteral("chosen/up"))
                + QStringLiteral(": leads back to a folder on its own path (a cycle)") });
    }

    void namesThatANodeWouldDecodeAreEscaped()
    {
        const QString tricky = QStringLiteral("a+b \"c\"%41\\d.txt");
        const QString accented = QStringLiteral("caf\u00e9 \u6587.txt");
        // A line break would end the header and let the name write headers of its own.
        const QString broken = QStringLiteral("line\r\nX-Injected: yes.txt");
        QVERIFY(writeFile(path(tricky), "t"));
        QVERIFY(writeFile(path(accented), "u"));
        QVERIFY(writeFile(path(broken), "b"));
        node->route(
            QStringLiteral("/add"), FakeKuboNode::streamed({ addLine(QString(), QStringLiteral("Qw")) }));

        const Outcome outcome
            = runAdd({ selection(path(tricky)), selection(path(accented)), selection(path(broken)) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(outcome.completed);
        const QList<Part> parts = node->requests(QStringLiteral("/add")).first().parts;
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(2).header("Content-Disposition"),
            QByteArray("form-data; name=\"file\"; filename=\"line%0D%0AX-Injected: yes.txt\""));
        QCOMPARE(parts.at(2).headers.size(), 3);
        QCOMPARE(parts.at(2).header("Abspath"),
            QFileInfo(path(QStringLiteral("line"))).absoluteFilePath().toUtf8()
                + "%0D%0AX-Injected: yes.txt");
        QCOMPARE(parts.at(2).body, QByteArray("b"));
        QCOMPARE(parts.at(0).header("Content-Disposition"),
            QByteArray("form-data; name=\"file\"; filename=\"a%2Bb %22c%22%2541%5Cd.txt\""));
        QCOMPARE(parts.at(1).header("Content-Disposition"),
            "form-data; name=\"file\"; filename=\"" + accented.toUtf8() + '"');
        QCOMPARE(parts.at(0).header("Abspath"), QFileInfo(path(tricky)).absoluteFilePath().toUtf8());
    }

    void thousandsOfFilesNeedFewDescriptors()
    {
        constexpr int files = 300;
        for (int i = 0; i < files; ++i)
            QVERIFY(writeFile(
                path(QStringLiteral("many/f%1.bin").arg(i, 3, 10, QLatin1Char('0'))), QByteArray::number(i)));
        node->route(
            QStringLiteral("/add"), FakeKuboNode::streamed({ addLine(QString(), QStringLiteral("Qw")) }));

        rlimit saved {};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit tight = saved;
        tight.rlim_cur = 96; // far below the number of files
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
        const Outcome outcome = runAdd({ selection(path(QStringLiteral("many"))) });
        QCOMPARE(outcome.outcomes, 1);
        setrlimit(RLIMIT_NOFILE, &saved);

        QVERIFY2(outcome.completed, qPrintable(outcome.failure));
        const QList<Part> parts = node->requests(QStringLiteral("/add")).first().parts;
        QCOMPARE(parts.size(), files + 1);
        QCOMPARE(parts.at(1).body, QByteArray("0"));
        QCOMPARE(parts.last().body, QByteArray::number(files - 1));
    }

    void largeFileStreamsWhole()
    {
        QByteArray content(24 * 1024 * 1024, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 131) >> 7);
        QVERIFY(writeFile(path(QStringLiteral("big.bin")), content));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("big.bin"), QStringLiteral("Qbig")) }));

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("big.bin"))) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(outcome.completed);
        const QList<Part> parts = node->requests(QStringLiteral("/add")).first().parts;
        QCOMPARE(parts.size(), 1);
        QVERIFY(parts.first().body == content);
    }

    void droppedConnectionFails()
    {
        QVERIFY(writeFile(path(QStringLiteral("big.bin")), QByteArray(8 * 1024 * 1024, 'b')));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("big.bin"), QStringLiteral("Qbig")) }));
        node->setRequestByteLimit(512 * 1024);

        const Outcome outcome = runAdd({ selection(path(QStringLiteral("big.bin"))) });
        QCOMPARE(outcome.outcomes, 1);

        QVERIFY(!outcome.completed);
        QVERIFY2(outcome.failure.startsWith(QStringLiteral("Add failed: ")), qPrintable(outcome.failure));
    }

    // Starts an upload of `file` and runs `afterWalk` once the walk is over and before any of the
    // body goes out: a link to nothing beside the file is left out, and that is said right then.
    void addThen(const QString& file, const std::function<void()>& afterWalk)
    {
        const QString marker = path(QStringLiteral("marker"));
        QFile::remove(marker);
        QVERIFY(QFile::link(path(QStringLiteral("nowhere")), marker));
        auto* once = new QObject(this);
        connect(client, &IpfsClient::addItemsLeftOut, once, [once, afterWalk] {
            delete once;
            afterWalk();
        });
        client->addLocalPaths({ selection(file), selection(marker) }, AddOptions());
    }

    void fileChangedDuringUpload()
    {
        // Shrunk after the walk: the declared length cannot be met, so the upload fails instead of
        // hanging or sending a torn body.
        QVERIFY(writeFile(path(QStringLiteral("shrinks.bin")), QByteArray(2 * 1024 * 1024, 's')));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("x"), QStringLiteral("Qx")) }));
        QSignalSpy failed(client, &IpfsClient::addFailed);
        QSignalSpy completed(client, &IpfsClient::addCompleted);
        addThen(path(QStringLiteral("shrinks.bin")),
            [this] { QVERIFY(QFile::resize(path(QStringLiteral("shrinks.bin")), 1000)); });
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QCOMPARE(failed.first().first().toString(),
            QStringLiteral("Add failed: %1 became shorter while it was being uploaded")
                .arg(QFileInfo(path(QStringLiteral("shrinks.bin"))).absoluteFilePath()));
        QCOMPARE(completed.size(), 0);

        // Grown: what the file held when it was walked is sent.
        QVERIFY(writeFile(path(QStringLiteral("grows.bin")), "start"));
        addThen(path(QStringLiteral("grows.bin")), [this] {
            QFile grows(path(QStringLiteral("grows.bin")));
            QVERIFY(grows.open(QIODevice::Append));
            grows.write("-and-more");
        });
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 20000);
        QCOMPARE(node->requests(QStringLiteral("/add")).last().parts.first().body, QByteArray("start"));

        // Removed before its part went out: the node cannot get it, and the message says which.
        QVERIFY(writeFile(path(QStringLiteral("removed.bin")), "r"));
        addThen(path(QStringLiteral("removed.bin")),
            [this] { QVERIFY(QFile::remove(path(QStringLiteral("removed.bin")))); });
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 2, 20000);
        QVERIFY2(failed.last().first().toString().startsWith(
                     QStringLiteral("Add failed: Cannot read %1: ").arg(path(QStringLiteral("removed.bin")))),
            qPrintable(failed.last().first().toString()));
        QCOMPARE(completed.size(), 1);
    }

    // The walk looks at the flag before every entry.
    void walkStopsAtTheNextEntryOnceCancelled()
    {
        for (int i = 0; i < 20; ++i)
            QVERIFY(writeFile(path(QStringLiteral("many/f%1").arg(i, 2, 10, QLatin1Char('0'))), "x"));
        std::atomic_bool cancelled(false);
        int parts = 0;
        AddFolderWalk walk(cancelled, [&](const QString&, const QString&, qint64) {
            if (++parts == 5)
                cancelled = true;
        });
        QVERIFY(!walk.run({ selection(path(QStringLiteral("many"))) }));
        QCOMPARE(parts, 5);
        QCOMPARE(walk.partCount(), 5);
    }

    void cancelWhileWalkingSendsNothing()
    {
        for (int i = 0; i < 200; ++i)
            QVERIFY(writeFile(path(QStringLiteral("tree/d%1/f%2").arg(i % 10).arg(i)), "x"));
        QVERIFY(writeFile(path(QStringLiteral("later.txt")), "later"));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("later.txt"), QStringLiteral("Qlater")) }));
        QSignalSpy leftOut(client, &IpfsClient::addItemsLeftOut);
        QSignalSpy logged(client, &IpfsClient::rpcRequestIssued);

        // Cancelled before its walk is over (its outcome could only come on a later turn).
        client->addLocalPaths(
            { selection(path(QStringLiteral("tree"))), selection(path(QStringLiteral("gone"))) },
            AddOptions());
        client->cancelAdd();

        // The next add is the only one the node sees and the only one that ends.
        const Outcome outcome = runAdd({ selection(path(QStringLiteral("later.txt"))) });
        QCOMPARE(outcome.outcomes, 1);
        QVERIFY(outcome.completed);
        QCOMPARE(outcome.rootCid, QStringLiteral("Qlater"));
        QCOMPARE(node->requestCount(QStringLiteral("/add")), 1);
        QCOMPARE(node->requests(QStringLiteral("/add")).first().parts.size(), 1);
        QCOMPARE(leftOut.size(), 0);
        QCOMPARE(logged.size(), 2);
    }

    void cancelWhileUploadingClosesTheConnection()
    {
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        node->route(QStringLiteral("/add"), FakeKuboNode::held());
        QSignalSpy completed(client, &IpfsClient::addCompleted);
        QSignalSpy failed(client, &IpfsClient::addFailed);
        QSignalSpy progress(client, &IpfsClient::addProgress);
        client->addLocalPaths({ selection(path(QStringLiteral("a"))) }, AddOptions());
        QTRY_COMPARE_WITH_TIMEOUT(node->heldCount(QStringLiteral("/add")), 1, 20000);

        client->cancelAdd();
        QCOMPARE(completed.size() + failed.size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(node->heldCount(QStringLiteral("/add")), 0, 20000); // closed

        // A late answer reaches nobody: the next add's outcome is the only one.
        node->releaseHeld(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("a"), QStringLiteral("Qlate")) }));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("a"), QStringLiteral("Qnext")) }));
        const Outcome outcome = runAdd({ selection(path(QStringLiteral("a"))) });
        QCOMPARE(outcome.outcomes, 1);
        QCOMPARE(outcome.rootCid, QStringLiteral("Qnext"));
        QCOMPARE(completed.size(), 1);
        QCOMPARE(failed.size(), 0);
        QCOMPARE(progress.size(), 1);
    }

    void progressReceiverMaySpinTheEventLoop()
    {
        // A modal progress dialog processes events inside its slot; the upload may end right there.
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        node->route(QStringLiteral("/add"),
            FakeKuboNode::streamed({ addLine(QStringLiteral("a"), QStringLiteral("Qa"))
                                           + addLine(QStringLiteral("b"), QStringLiteral("Qb")),
                                       addLine(QString(), QStringLiteral("Qw")) },
                30));
        QStringList events;
        bool nested = false;
        connect(client, &IpfsClient::addProgress, this, [&](const QString& name, int processed, int) {
            events.append(QStringLiteral("progress %1 %2").arg(name).arg(processed));
            if (nested)
                return;
            nested = true;
            QEventLoop loop;
            connect(client, &IpfsClient::addCompleted, &loop, &QEventLoop::quit);
            connect(client, &IpfsClient::addFailed, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        });
        connect(client, &IpfsClient::addCompleted, this,
            [&](const QString& root, const QList<AddEntry>& entries) {
                events.append(QStringLiteral("completed %1 %2").arg(root).arg(entries.size()));
            });

        client->addLocalPaths({ selection(path(QStringLiteral("a"))) }, AddOptions());
        QTRY_VERIFY_WITH_TIMEOUT(
            !events.isEmpty() && events.last().startsWith(QStringLiteral("completed")), 20000);
        QTest::qWait(100);
        QCOMPARE(events.last(), QStringLiteral("completed Qw 3"));
        QCOMPARE(events.filter(QStringLiteral("completed")).size(), 1);
        QCOMPARE(events.first(), QStringLiteral("progress a 1"));
    }

    void concurrentUploadsKeepTheirOwnState()
    {
        QVERIFY(writeFile(path(QStringLiteral("a")), "a"));
        node->route(QStringLiteral("/add"), [](const FakeKuboNode::Request& request) {
            const bool wrap
                = request.queryValue(QStringLiteral("wrap-with-directory")) == QStringLiteral("true");
            FakeKuboNode::Response answer = FakeKuboNode::streamed(
                { addLine(QStringLiteral("a"), wrap ? QStringLiteral("Qwrapped") : QStringLiteral("Qplain")),
                    QByteArray("\n") },
                30);
            if (wrap)
                answer.streamError = "only here";
            return answer;
        });
        QSignalSpy completed(client, &IpfsClient::addCompleted);
        QSignalSpy failed(client, &IpfsClient::addFailed);
        AddOptions plain;
        plain.wrapWithDirectory = false;
        client->addLocalPaths({ selection(path(QStringLiteral("a"))) }, AddOptions());
        client->addLocalPaths({ selection(path(QStringLiteral("a"))) }, plain);
        QTRY_COMPARE_WITH_TIMEOUT(completed.size() + failed.size(), 2, 20000);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(completed.first().first().toString(), QStringLiteral("Qplain"));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("Add failed: only here"));
    }
};

QTEST_GUILESS_MAIN(TestAddUpload)
#include "tst_addupload.moc"
