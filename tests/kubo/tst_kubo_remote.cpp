/*
 * Tests remote pinning against a real Kubo node started in a fresh home, with a PinningService on
 * loopback that the node calls as its remote service. Each test registers a service on the node,
 * either by RPC, through IpfsClient or through the services dialog. It steers the statuses the
 * service reports with setCourse, setCourseFor or seed, then checks three things: the client's
 * signals, the pins the service holds, and the node's local recursive pins. init gives each test a
 * fresh IpfsClient and a course of "pinned", and cleanup removes every service the node lists, so
 * each test starts with none. The add-flow tests open a KuboWindow with a short remote-pin poll
 * interval and wait for summary lines in its status log.
 */
#include <QtTest>

#include "cidtext.h"
#include "ipfsclient.h"
#include "kubodialogs.h"
#include "kubonode.h"
#include "kubowindow.h"
#include "pinningservice.h"
#include "remoteservicesdialog.h"
#include "testhome.h"

#include <QDir>
#include <QJsonArray>
#include <QListWidget>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Remote pinning through a real Kubo and a pinning service of our own on loopback: Kubo's own
// client of the Pinning Service API talks to it. Kubo's remote-pin commands work offline.
class TestKuboRemote : public QObject
{
    Q_OBJECT

    KuboNode node;
    // The service's endpoint and access token are what the tests register, and its requests()
    // record every call the node made to it.
    PinningService service;
    QString downEndpoint; // a loopback port where nothing listens
    // Holds the files written for the add dialog; initTestCase checks that it was created.
    QTemporaryDir dir;
    // Rebuilt in init and reset in cleanup, so each test's signal spies attach to a client of that
    // test alone.
    std::unique_ptr<IpfsClient> client;

    // Lists the node's remote services. With stat true the node also asks each service for its pin
    // counts, found under "Stat". If the reply has no RemoteServices array, toArray yields an
    // empty QJsonArray, which cleanup then loops over zero times.
    QJsonArray nodeServices(bool stat)
    {
        return node.post(u"/pin/remote/service/ls"_s, { { u"stat"_s, stat ? u"true"_s : u"false"_s } })
            .json()
            .value(u"RemoteServices"_s)
            .toArray();
    }

    // Registers a service on the node directly, without IpfsClient, passing name, endpoint and
    // token as three "arg" values in that order; true only on HTTP 200.
    bool addServiceToNode(const QString& name, const QString& endpoint, const QString& token)
    {
        return node.post(u"/pin/remote/service/add"_s, { { u"arg"_s, name }, { u"arg"_s, endpoint }, { u"arg"_s, token } })
                   .status
            == 200;
    }

    // The reply is ignored; cleanup calls this for every listed name.
    void removeServiceFromNode(const QString& name) { node.post(u"/pin/remote/service/rm"_s, { { u"arg"_s, name } }); }

    // No pin option is passed, so the node's default for add applies; the tests then look for the
    // CID among the recursive pins.
    QString addPinnedFile(const QString& name, const QByteArray& content)
    {
        return node.addOne({ { name, content } }, { { u"cid-version"_s, u"1"_s } });
    }

    // Matches on blockOf of each listed recursive pin rather than on the raw text, so two CID
    // spellings that blockOf maps alike count as the same pin.
    bool pinnedLocally(const QString& cid)
    {
        const auto pins = node.pins(u"recursive"_s);
        return std::any_of(pins.keyBegin(), pins.keyEnd(), [&cid](const QString& pin) { return blockOf(pin) == blockOf(cid); });
    }

    // Returns the written path, or an empty string if the file cannot be opened or is written
    // short; callers check for emptiness.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        return file.fileName();
    }

    // The root the add dialog makes of one file (CIDv1, wrapped), as the node computes it.
    QString wrappedRoot(const QString& name, const QByteArray& content)
    {
        // only-hash makes the node compute the root without storing it. The test thus knows the
        // root the add dialog will produce, with the same name and content, before anything is
        // pinned.
        return node.addOne({ { name, content } },
            { { u"cid-version"_s, u"1"_s }, { u"wrap-with-directory"_s, u"true"_s }, { u"only-hash"_s, u"true"_s } });
    }

    // Drops the fixed 21-character timestamp prefix so tests can look for whole summary lines with
    // contains().
    static QStringList statusLines(const KuboWindow& window)
    {
        QStringList lines;
        for (const QString& line : window.get()->statusLog())
            lines.append(line.mid(21)); // after "yyyy-MM-dd hh:mm:ss  "
        return lines;
    }

private slots:
    // The service starts before the node, and the closed endpoint is found before either is used.
    void initTestCase()
    {
        useFreshTestHome();
        QVERIFY(dir.isValid());
        QVERIFY(service.start());
        // Listening on port 0 lets the system pick a free port; closing it again leaves an
        // endpoint where nothing listens, which the "down" and "nothing listens" cases use.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        downEndpoint = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
        closed.close();
        KUBO_START_NODE(node);
    }

    void cleanupTestCase() { node.stop(); }

    void init()
    {
        client = std::make_unique<IpfsClient>();
        client->setEndpoint(node.host(), node.port());
        // Unless a test sets another course, every pin the service receives goes straight to
        // pinned.
        service.setCourse({ u"pinned"_s });
    }

    void cleanup()
    {
        client.reset();
        // With every service removed, later tests can use first() and size() == 1 on the list and
        // see only their own registration.
        for (const QJsonValue& entry : nodeServices(false))
            removeServiceFromNode(entry[u"Service"_s].toString());
    }

    void addsListsTestsAndRemovesAService()
    {
        QSignalSpy added(client.get(), &IpfsClient::remoteServiceAdded);
        QSignalSpy addFailed(client.get(), &IpfsClient::remoteServiceAddFailed);
        client->addRemoteService(u"svc"_s, service.endpoint(), service.accessToken());
        // Waits for either signal, so a failure ends the wait at once and the next line shows its
        // message.
        QTRY_VERIFY_WITH_TIMEOUT(added.count() + addFailed.count() > 0, 30000);
        // value() rather than at(), so the message expression is valid even when no failure was
        // caught.
        QVERIFY2(addFailed.isEmpty(), qPrintable(addFailed.value(0).value(0).toString()));
        const QJsonArray listed = nodeServices(false);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first()[u"ApiEndpoint"_s].toString(), service.endpoint());

        QSignalSpy services(client.get(), &IpfsClient::remoteServicesReceived);
        client->fetchRemoteServices(false, QString());
        QVERIFY(services.wait(30000));
        // The first argument of the first emission carries the list as a QVariant.
        const auto entries = services.first().first().value<QList<RemoteServiceEntry>>();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, u"svc"_s);
        QCOMPARE(entries.first().endpoint, service.endpoint());

        QSignalSpy tested(client.get(), &IpfsClient::remoteServiceTested);
        client->testRemoteService(u"svc"_s);
        QVERIFY(tested.wait(30000));
        // Argument 1 of the signal is the pass or fail flag.
        QCOMPARE(tested.first().at(1).toBool(), true);
        // The node asked the service with the token it was given.
        QVERIFY(!service.requests().isEmpty());
        // Every request the service saw carried the token as a Bearer header.
        for (const PinningService::Request& request : service.requests())
            QCOMPARE(request.header("Authorization"), "Bearer " + service.accessToken().toUtf8());

        QSignalSpy removed(client.get(), &IpfsClient::remoteServiceRemoved);
        client->removeRemoteService(u"svc"_s);
        QVERIFY(removed.wait(30000));
        QCOMPARE(nodeServices(false), QJsonArray());
    }

    // The node counts the service's pins per status; each count is one request of the service.
    void theNodeCountsTheServicesPins()
    {
        // Seven CIDs are seeded (2 + 1 + 3 + 1). Each has distinct content, "counted 1" to
        // "counted 7", and all are only-hash, so nothing is pinned locally.
        QVERIFY(addServiceToNode(u"counted"_s, service.endpoint(), service.accessToken()));
        const QList<QPair<QString, int>> seeded { { u"queued"_s, 2 }, { u"pinning"_s, 1 }, { u"pinned"_s, 3 }, { u"failed"_s, 1 } };
        int n = 0;
        for (const auto& [status, count] : seeded) {
            for (int i = 0; i < count; ++i) {
                const QByteArray content = "counted " + QByteArray::number(++n);
                service.seed(node.addOne({ { u"counted.txt"_s, content } }, { { u"only-hash"_s, u"true"_s } }), status);
            }
        }
        // stat true makes the node query the service's pin counts during the listing.
        const QJsonObject stat = nodeServices(true).first()[u"Stat"_s].toObject();
        QCOMPARE(stat[u"Status"_s].toString(), u"valid"_s);
        const QJsonObject counts = stat[u"PinCount"_s].toObject();
        for (const auto& [status, count] : seeded) {
            // Capitalises the status to match the node's PinCount keys, e.g. "queued" becomes
            // "Queued".
            const QString key = status.left(1).toUpper() + status.mid(1);
            QCOMPARE(counts[key].toInt(), count);
        }
    }

    void aServiceKuboCannotUseFailsItsTest_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("nothing listens") << false;
        QTest::newRow("token refused") << true;
    }

    // The node says only that it could not use the service, the same for both causes: the test
    // names both and claims neither.
    void aServiceKuboCannotUseFailsItsTest()
    {
        QFETCH(bool, reachable);
        // Both rows use a wrong token; reachable picks the live service's endpoint, otherwise the
        // endpoint where nothing listens.
        QVERIFY(addServiceToNode(u"broken"_s, reachable ? service.endpoint() : downEndpoint, u"not-the-token"_s));
        // Cleared so the check below counts only the requests made by the stat listing.
        service.clearRequests();
        // An unusable service gets a Stat holding nothing but Status "invalid", with no PinCount.
        QCOMPARE(
            nodeServices(true).first()[u"Stat"_s].toObject(), QJsonObject({ { u"Status"_s, u"invalid"_s } }));
        // Reachable, the service was asked and refused the token.
        QCOMPARE(service.requests().isEmpty(), !reachable);
        QSignalSpy tested(client.get(), &IpfsClient::remoteServiceTested);
        client->testRemoteService(u"broken"_s);
        QVERIFY(tested.wait(30000));
        QCOMPARE(tested.first().at(1).toBool(), false);
        QCOMPARE(tested.first().at(2).toString(),
            u"Service 'broken' is configured, but Kubo could not use it: the service could not be reached or "
            "refused the access token."_s);
    }

    // The node keeps an endpoint's user name and password and quotes the URL in its reasons; the
    // RPC log and the failure texts show neither.
    void anEndpointsUserAndPasswordStayHidden()
    {
        const QString endpoint = u"http://vaxel-user:pa55w0rd@"_s + downEndpoint.mid(u"http://"_s.size());
        QSignalSpy logged(client.get(), &IpfsClient::rpcRequestIssued);
        QSignalSpy added(client.get(), &IpfsClient::remoteServiceAdded);
        client->addRemoteService(u"down"_s, endpoint, u"token"_s);
        QVERIFY(added.wait(30000));
        // The node stores the endpoint exactly as given, credentials included.
        QCOMPARE(nodeServices(false).first()[u"ApiEndpoint"_s].toString(), endpoint);

        const QString probe = addPinnedFile(u"probe.txt"_s, "probe for a hidden password");
        QSignalSpy failed(client.get(), &IpfsClient::remotePinQueueFailed);
        client->remotePinAdd(probe, u"down"_s, QString(), true);
        QVERIFY(failed.wait(30000));
        const QString message = failed.first().at(2).toString();
        // The failure text names the endpoint with the user info masked as "***" before the host.
        QVERIFY2(message.contains(u"http://***@127.0.0.1:"_s), qPrintable(message));
        QVERIFY2(!message.contains(u"vaxel-user"_s), qPrintable(message));
        QVERIFY2(!message.contains(u"pa55w0rd"_s), qPrintable(message));
        // The add and the pin together log exactly two RPC requests, and neither credential shows
        // in either line.
        QCOMPARE(logged.size(), 2);
        for (const QList<QVariant>& line : std::as_const(logged)) {
            QVERIFY2(!line.first().toString().contains(u"pa55w0rd"_s), qPrintable(line.first().toString()));
            QVERIFY2(!line.first().toString().contains(u"vaxel-user"_s), qPrintable(line.first().toString()));
        }
    }

    void theServicesWindowAddsTestsAndRemoves()
    {
        RemoteServicesDialog dialog(client.get(), nullptr);
        dialog.show();
        auto* list = dialog.findChild<QListWidget*>(u"serviceList"_s);
        auto* status = dialog.findChild<QLabel*>(u"statusLabel"_s);
        // The empty list loads first; this text shows the dialog's initial fetch has finished
        // before the fields are filled.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), u"Loaded 0 remote service(s)."_s, 30000);

        dialog.findChild<QLineEdit*>(u"nicknameEdit"_s)->setText(u"window-svc"_s);
        dialog.findChild<QLineEdit*>(u"endpointEdit"_s)->setText(service.endpoint());
        dialog.findChild<QLineEdit*>(u"tokenEdit"_s)->setText(service.accessToken());
        dialog.findChild<QPushButton*>(u"saveButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 30000);
        // A list item shows the nickname, two spaces, then the endpoint in parentheses.
        QCOMPARE(list->item(0)->text(), u"window-svc  (%1)"_s.arg(service.endpoint()));
        QCOMPARE(nodeServices(false).first()[u"Service"_s].toString(), u"window-svc"_s);

        // The recorder is set before the click, so the message box that reports the test result is
        // the one caught.
        auto seen = std::make_shared<SeenBox>();
        recordNextBox(seen);
        QTRY_VERIFY(dialog.findChild<QPushButton*>(u"testButton"_s)->isEnabled());
        dialog.findChild<QPushButton*>(u"testButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(seen->seen, 30000);
        QCOMPARE(seen->text, u"Service 'window-svc' is configured and reachable."_s);

        // Remove asks for confirmation, so the answer is registered before the click and presses
        // Yes.
        ModalDialogDriver::answerNext([](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Yes)->click();
        });
        QTRY_VERIFY(dialog.findChild<QPushButton*>(u"removeButton"_s)->isEnabled());
        dialog.findChild<QPushButton*>(u"removeButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 0, 30000);
        QCOMPARE(nodeServices(false), QJsonArray());
    }

    // The status the service holds is the status the client reports, whatever it is.
    void reportsTheServicesStatus_data()
    {
        QTest::addColumn<QString>("status");
        // One row per status, named by it.
        for (const char* status : { "queued", "pinning", "pinned", "failed" })
            QTest::newRow(status) << QString::fromLatin1(status);
    }

    void reportsTheServicesStatus()
    {
        QFETCH(QString, status);
        QVERIFY(addServiceToNode(u"svc"_s, service.endpoint(), service.accessToken()));
        const QString cid = addPinnedFile(status + u".txt"_s, "remote status " + status.toUtf8());
        // The course is set for this CID alone, so the service holds it at the row's status.
        service.setCourseFor(cid, { status });

        QSignalSpy queued(client.get(), &IpfsClient::remotePinQueued);
        QSignalSpy queueFailed(client.get(), &IpfsClient::remotePinQueueFailed);
        // The label becomes the remote pin's name, checked below.
        client->remotePinAdd(cid, u"svc"_s, u"label "_s + status, true);
        QTRY_VERIFY_WITH_TIMEOUT(queued.count() + queueFailed.count() > 0, 30000);
        // Argument 2 of the failure signal is its message.
        QVERIFY2(queueFailed.isEmpty(), qPrintable(queueFailed.value(0).value(2).toString()));
        const QList<PinningService::Pin> held = service.pinsOf(cid);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().name, u"label "_s + status);

        QSignalSpy received(client.get(), &IpfsClient::remotePinStatusReceived);
        QSignalSpy failed(client.get(), &IpfsClient::remotePinStatusFailed);
        client->fetchRemotePinStatus(cid, u"svc"_s);
        QTRY_VERIFY_WITH_TIMEOUT(received.count() + failed.count() > 0, 30000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(2).toString()));
        // Argument 2 of the status signal is the status the service reported.
        QCOMPARE(received.first().at(2).toString(), status);
    }

    // The add dialog's remote pin: the root goes to the service, the window follows it until the
    // service says pinned, and the local pin goes when asked to.
    void theAddFlowPinsRemotely_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<bool>("unpinLocal");
        QTest::newRow("local and remote") << u"both"_s << false;
        QTest::newRow("remote only, unpin locally") << u"remote"_s << true;
    }

    void theAddFlowPinsRemotely()
    {
        QFETCH(QString, destination);
        QFETCH(bool, unpinLocal);
        QVERIFY(addServiceToNode(u"svc"_s, service.endpoint(), service.accessToken()));
        // The service walks each pin through queued, pinning and pinned, so the window has to poll
        // more than once before it sees pinned.
        service.setCourse({ u"queued"_s, u"pinning"_s, u"pinned"_s }, 300);
        const QString path = writeFile(destination + u".txt"_s, "added for " + destination.toUtf8());
        // Same name and content as the written file, so this equals the root the dialog adds.
        const QString root = wrappedRoot(destination + u".txt"_s, "added for " + destination.toUtf8());

        KuboWindow window(node);
        // A 100 ms poll keeps the walk through three statuses short.
        window.get()->setRemotePinPollInterval(100);
        // Waits for the window's first load before the add starts.
        QTRY_VERIFY_WITH_TIMEOUT(window.idle(), 30000);
        AddChoice choice;
        choice.paths = { path };
        choice.destination = destination;
        choice.service = u"svc"_s;
        choice.label = u"remote "_s + destination;
        choice.unpinLocal = unpinLocal;
        const auto result = addThroughTheWindow(window.get(), choice);
        const QString summary = u"Remote pin complete on 'svc': 1 pinned, 0 failed."_s;
        QTRY_VERIFY_WITH_TIMEOUT(statusLines(window).contains(summary), 60000);
        QVERIFY(result->seen);

        const QList<PinningService::Pin> held = service.pinsOf(root);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().name, u"remote "_s + destination);
        QCOMPARE(held.first().status(), u"pinned"_s);
        // The local unpin happens after the remote pin completes, so it is awaited; when no unpin
        // is asked, the pin must still be there.
        if (unpinLocal)
            QTRY_VERIFY_WITH_TIMEOUT(!pinnedLocally(root), 30000);
        else
            QVERIFY(pinnedLocally(root));
    }

    // Wrapping off, a folder and a file: every entry of the add goes to the service, but locally only
    // the folder's pin goes, the one pin the add made. A file of the folder pinned before on its own,
    // and the file at the top pinned before, keep theirs, and the flow's last words count them.
    void aRemoteOnlyAddUnpinsLocallyOnlyWhatItPinned()
    {
        QVERIFY(addServiceToNode(u"svc"_s, service.endpoint(), service.accessToken()));
        QVERIFY(QDir(dir.path()).mkpath(u"tree"_s));
        const QByteArray keptContent = "inside the folder, pinned before on its own";
        const QByteArray newContent = "inside the folder, never pinned on its own";
        const QByteArray topContent = "at the top, pinned before";
        QVERIFY(!writeFile(u"tree/kept.txt"_s, keptContent).isEmpty());
        QVERIFY(!writeFile(u"tree/new.txt"_s, newContent).isEmpty());
        const QString topPath = writeFile(u"top.txt"_s, topContent);
        const QString keptCid = addPinnedFile(u"kept.txt"_s, keptContent);
        const QString topCid = addPinnedFile(u"top.txt"_s, topContent);
        // The folder's root as the add computes it, with only-hash so the node does not pin it, as
        // the next check confirms.
        const QString folderCid
            = node.addOne({ { u"tree/kept.txt"_s, keptContent }, { u"tree/new.txt"_s, newContent } },
                { { u"cid-version"_s, u"1"_s }, { u"only-hash"_s, u"true"_s } });
        QVERIFY(!keptCid.isEmpty() && !topCid.isEmpty() && !folderCid.isEmpty());
        QVERIFY(!pinnedLocally(folderCid));

        KuboWindow window(node);
        window.get()->setRemotePinPollInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(window.idle(), 30000);
        AddChoice choice;
        choice.paths = { dir.filePath(u"tree"_s), topPath };
        choice.wrap = false;
        choice.destination = u"remote"_s;
        choice.service = u"svc"_s;
        choice.unpinLocal = true;
        const auto result = addThroughTheWindow(window.get(), choice);
        // Four entries go to the service: the folder, its two files and top.txt. The two kept
        // locally are kept.txt and top.txt, each pinned before the add.
        QTRY_VERIFY_WITH_TIMEOUT(
            statusLines(window).contains(
                u"Remote pin complete on 'svc': 4 pinned, 0 failed, 2 kept pinned locally."_s),
            60000);
        QVERIFY(result->seen);
        // Each of these three roots is held once by the service.
        for (const QString& cid : { folderCid, keptCid, topCid })
            QCOMPARE(service.pinsOf(cid).size(), 1);

        // One CID is unpinned locally: the folder, the only pin this add made.
        QTRY_COMPARE_WITH_TIMEOUT(
            window.notification(), u"Unpinned 1 CID(s). Refreshing list\u2026"_s, 30000);
        QVERIFY(!pinnedLocally(folderCid));
        QVERIFY(pinnedLocally(keptCid));
        QVERIFY(pinnedLocally(topCid));
    }

    // A pin the service fails is reported failed at once and keeps its local pin.
    void theAddFlowReportsAFailedRemotePin()
    {
        QVERIFY(addServiceToNode(u"svc"_s, service.endpoint(), service.accessToken()));
        // Every pin the service receives is reported failed from the start.
        service.setCourse({ u"failed"_s });
        const QString path = writeFile(u"failing.txt"_s, "the service fails this one");
        const QString root = wrappedRoot(u"failing.txt"_s, "the service fails this one");
        KuboWindow window(node);
        window.get()->setRemotePinPollInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(window.idle(), 30000);
        service.clearRequests(); // the count below is of this add's polls alone
        AddChoice choice;
        choice.paths = { path };
        choice.destination = u"remote"_s;
        choice.service = u"svc"_s;
        choice.unpinLocal = true;
        const auto result = addThroughTheWindow(window.get(), choice);
        QTRY_VERIFY_WITH_TIMEOUT(statusLines(window).contains(u"Remote pin complete on 'svc': 0 pinned, 1 failed."_s), 30000);
        QVERIFY(result->seen);
        QCOMPARE(service.pinsOf(root).size(), 1);
        QVERIFY(pinnedLocally(root));
        // Failed at the first look: the flow did not wait for the poll limit.
        QVERIFY(service.requests(QByteArrayLiteral("GET"), u"/pins"_s).size() <= 5);
    }

    // A service the node cannot reach: the node's reason reaches the user.
    void theAddFlowTellsWhyARemotePinFailed()
    {
        // Registered at the endpoint where nothing listens, so the node's attempts are refused.
        QVERIFY(addServiceToNode(u"down"_s, downEndpoint, u"token"_s));
        const QString probe = addPinnedFile(u"probe.txt"_s, "probe for the reason");
        // Asks the node directly to pin remotely in the background and keeps its refusal text to
        // compare with what the window later shows.
        const QString reason = node.post(u"/pin/remote/add"_s,
            { { u"arg"_s, probe }, { u"service"_s, u"down"_s }, { u"background"_s, u"true"_s } }).message();
        QVERIFY(reason.contains(u"connection refused"_s));

        const QString path = writeFile(u"unreachable.txt"_s, "the service cannot be reached");
        KuboWindow window(node);
        window.get()->setRemotePinPollInterval(100);
        QTRY_VERIFY_WITH_TIMEOUT(window.idle(), 30000);
        AddChoice choice;
        choice.paths = { path };
        choice.destination = u"both"_s;
        choice.service = u"down"_s;
        const auto result = addThroughTheWindow(window.get(), choice);
        QTRY_VERIFY_WITH_TIMEOUT(statusLines(window).contains(u"Remote pin complete on 'down': 0 pinned, 1 failed."_s), 30000);
        // The node's words name the service, not the CID: they are the probe's.
        const QString told = statusLines(window).join(u'\n');
        // On a mismatch, shows the last 800 characters of the log and the reason that was
        // expected.
        QVERIFY2(told.contains(reason), qPrintable(told.right(800) + u"\n--- wanted: "_s + reason));
        QVERIFY(result->seen);
        // The final message box must not claim success after a failed remote pin.
        QVERIFY2(!result->text.contains(u"completed successfully"_s), qPrintable(result->text));
    }
};

QTEST_MAIN(TestKuboRemote)
#include "tst_kubo_remote.moc"
