/*
 * Tests GcDialog against a FakeKuboNode reached through a real IpfsClient. Each test builds a
 * Window, which starts the node, points the client at it, creates the dialog and spies on the
 * dialog's status-bar signal. The node's routes are set before the first show(), because that
 * showing is what issues the repo stat request. Tests then poll until the status label settles,
 * and compare four things: the report text without its time-stamped header, the label's text and
 * style sheet, which buttons are enabled, and the exact order of status-bar messages.
 */
#include <QtTest>

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>

#include "appsettings.h"
#include "displaytext.h"
#include "fakekubonode.h"
#include "gcdialog.h"
#include "ipfsclient.h"
#include "repoparsers.h"

using namespace Qt::StringLiterals;

// The repo stats window against the fake node: its reports, its status line and when it loads.
class TestGcDialog : public QObject
{
    Q_OBJECT

    struct Window {
        // Declared before the client, so the node is built first and destroyed last; the dialog
        // and the spy are raw pointers deleted in the destructor body, before either member is
        // torn down.
        FakeKuboNode node;
        IpfsClient client;
        GcDialog* dialog = nullptr;
        // Records every statusMessageRequested emission; the first argument of each recorded call
        // is the message text.
        QSignalSpy* statusBar = nullptr;

        Window()
        {
            node.start();
            // The endpoint is set after start(), so the client targets the host and port the node
            // actually serves.
            client.setEndpoint(node.host(), node.port());
            // No parent, so the dialog is a top-level window owned by this struct.
            dialog = new GcDialog(&client, nullptr);
            // Attached right after construction, so it catches every status message from the first
            // showing onward.
            statusBar = new QSignalSpy(dialog, &GcDialog::statusMessageRequested);
        }
        ~Window()
        {
            // The spy goes before the dialog it watches.
            delete statusBar;
            delete dialog;
        }
        // Widgets are found by object name, so these tests depend on the names and not on the
        // layout.
        QLabel* status() const { return dialog->findChild<QLabel*>(u"statusLabel"_s); }
        QTextEdit* output() const { return dialog->findChild<QTextEdit*>(u"outputEdit"_s); }
        QPushButton* statsButton() const { return dialog->findChild<QPushButton*>(u"repoStatsButton"_s); }
        QPushButton* gcButton() const { return dialog->findChild<QPushButton*>(u"runGcButton"_s); }
        // Flattens the spy into message texts in the order they were emitted; clearing the spy
        // starts the list afresh.
        QStringList statusBarTexts() const
        {
            QStringList texts;
            for (const QList<QVariant>& args : *statusBar)
                texts << args.first().toString();
            return texts;
        }
        // The report without its time-stamped first line, which is checked on its own.
        QStringList reportBody(const QString& header) const
        {
            QStringList lines = output()->toPlainText().split(u'\n');
            // Matches "[dddd-dd-dd dd:dd:dd] " followed by the escaped header, anchored at both
            // ends, so the header must be the whole first line.
            const QRegularExpression stamp(u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] "_s
                + QRegularExpression::escape(header) + u'$');
            // On a mismatch the result is a one-element list naming the line actually seen, so the
            // failed QCOMPARE prints it.
            if (lines.isEmpty() || !stamp.match(lines.first()).hasMatch())
                return { u"bad header: "_s + lines.value(0) };
            lines.removeFirst();
            return lines;
        }
    };

private slots:
    // Test mode keeps QStandardPaths, and so the settings, away from the user's real locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Cleared before every test so no setting carries over between rows or tests.
    void init() { appSettings().clear(); }

    void formatBytes_data();
    void formatBytes();
    void statReport_data();
    void statReport();
    void gcReport_data();
    void gcReport();
    void failuresShowTheMessageInDarkRed_data();
    void failuresShowTheMessageInDarkRed();
    void largeCollectionListsTheFirstAndCountsAll();
    void buttonsWaitForTheAnswer();
    void onlyAnEmptyReportLoadsOnShow();
};

void TestGcDialog::formatBytes_data()
{
    // Below 1024 the value is whole bytes; from 1024 up it is divided by 1024 per step, printed
    // with one decimal, and GiB is the largest unit; negatives give an empty string.
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << qint64(-1) << QString();
    QTest::newRow("zero") << qint64(0) << u"0 B"_s;
    QTest::newRow("1023") << qint64(1023) << u"1023 B"_s;
    QTest::newRow("1024") << qint64(1024) << u"1.0 KiB"_s;
    // 1536 / 1024 = 1.5, so "1.5 KiB".
    QTest::newRow("1536") << qint64(1536) << u"1.5 KiB"_s;
    // 1048575 / 1024 = 1023.999…, which rounds to "1024.0 KiB" rather than moving up to MiB.
    QTest::newRow("2^20 - 1 rounds up") << qint64((1 << 20) - 1) << u"1024.0 KiB"_s;
    QTest::newRow("2^20") << qint64(1 << 20) << u"1.0 MiB"_s;
    QTest::newRow("2^30") << qint64(1) * (1 << 30) << u"1.0 GiB"_s;
    // The shift is done in 64 bits, since 1 << 40 overflows an int; 5 × 2^40 / 2^30 = 5120, so the
    // value stays in GiB.
    QTest::newRow("5 TiB stays in GiB") << qint64(5) * (qint64(1) << 40) << u"5120.0 GiB"_s;
}

void TestGcDialog::formatBytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(GcDialog::formatBytes(bytes), text);
}

void TestGcDialog::statReport_data()
{
    // Each row pairs a raw /repo/stat JSON reply with the report lines expected after the header.
    QTest::addColumn<QByteArray>("reply");
    // Usual order is NumObjects, RepoSize, StorageMax, RepoPath, Version, and sizes show both
    // formatted and raw bytes; a textual StorageMax is printed as-is ahead of the rest.
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("every member, numeric limit")
        << QByteArray(R"({"RepoSize":1536,"StorageMax":2048,"NumObjects":12,"RepoPath":"/home/u/.ipfs",)"
                      R"("Version":"fs-repo@16"})")
        << QStringList { u"NumObjects: 12"_s, u"RepoSize: 1.5 KiB (1536 B)"_s,
               u"StorageMax: 2.0 KiB (2048 B)"_s, u"RepoPath: /home/u/.ipfs"_s, u"Version: fs-repo@16"_s };
    // 10737418240 = 10 × 2^30, hence "10.0 GiB".
    QTest::newRow("no limit") << QByteArray(R"({"RepoSize":10737418240,"NumObjects":3})")
                              << QStringList { u"NumObjects: 3"_s, u"RepoSize: 10.0 GiB (10737418240 B)"_s };
    QTest::newRow("textual limit comes second")
        << QByteArray(R"({"StorageMax":"10GB","RepoSize":2048})")
        << QStringList { u"StorageMax: 10GB"_s, u"NumObjects: 0"_s, u"RepoSize: 2.0 KiB (2048 B)"_s };
    // A zero limit is still listed, unlike a negative limit or one of 2^64 − 1.
    QTest::newRow("zero limit") << QByteArray(R"({"StorageMax":0})")
                                << QStringList { u"NumObjects: 0"_s, u"RepoSize: 0 B (0 B)"_s,
                                       u"StorageMax: 0 B (0 B)"_s };
    // A node without a limit reports 2^64 - 1; the same on every processor.
    QTest::newRow("limit beyond 64 bits means none")
        << QByteArray(R"({"StorageMax":18446744073709551615,"RepoSize":1536})")
        << QStringList { u"NumObjects: 0"_s, u"RepoSize: 1.5 KiB (1536 B)"_s };
    // 1e30 is a floating value past 64 bits, so RepoSize shows a dash like the oversized count.
    QTest::newRow("counts beyond 64 bits show a dash")
        << QByteArray(R"({"NumObjects":18446744073709551615,"RepoSize":1e30})")
        << QStringList { u"NumObjects: \u2014"_s, u"RepoSize: \u2014"_s };
    QTest::newRow("missing counts are zero")
        << QByteArray("{}") << QStringList { u"NumObjects: 0"_s, u"RepoSize: 0 B (0 B)"_s };
    QTest::newRow("negative values show a dash")
        << QByteArray(R"({"NumObjects":-1,"RepoSize":-5,"StorageMax":-1})")
        << QStringList { u"NumObjects: \u2014"_s, u"RepoSize: \u2014"_s };
    QTest::newRow("empty texts drop their lines, others are not trimmed")
        << QByteArray(R"({"RepoPath":"","Version":" v1 "})")
        << QStringList { u"NumObjects: 0"_s, u"RepoSize: 0 B (0 B)"_s, u"Version:  v1 "_s };
}

void TestGcDialog::statReport()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    // A fresh Window per row, so routes, requests and the spy never leak between rows.
    Window window;
    // Routed before show(), because the first showing issues the request.
    window.node.route(u"/repo/stat"_s, FakeKuboNode::json(reply));

    window.dialog->show(); // the first showing loads the statistics
    // QTRY_COMPARE spins the event loop until the reply has been handled or the default timeout
    // runs out.
    QTRY_COMPARE(window.status()->text(), u"Repo stats loaded"_s);
    QCOMPARE(window.reportBody(u"/api/v0/repo/stat"_s), lines);
    // Success leaves the style sheet empty, unlike the hint style before loading and the error
    // style on failure.
    QCOMPARE(window.status()->styleSheet(), QString());
    QCOMPARE(window.statusBarTexts(), (QStringList { u"Fetching repo stats..."_s, u"Repo stats loaded"_s }));
    QVERIFY(window.statsButton()->isEnabled());
    QVERIFY(window.gcButton()->isEnabled());
}

void TestGcDialog::gcReport_data()
{
    // The reply is the streamed gc body of newline-separated JSON objects: each Key object counts
    // as collected and each Error object as an error.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("statusBar");

    // An empty body is a successful collection of nothing: the errors section is left out, and the
    // CID section becomes a single notice.
    QTest::newRow("nothing collected") << QByteArray()
                                       << QStringList { u"Collected entries: 0"_s, u"Errors: 0"_s, QString(),
                                              u"No collected CIDs returned."_s }
                                       << u"Repo GC finished: 0 collected, 0 errors"_s;
    QTest::newRow("cids and an error") << QByteArray(
        "{\"Key\":{\"/\":\"bafyA\"}}\n{\"Error\":\"cannot remove bafyX\"}\n{\"Key\":{\"/\":\"bafyB\"}}\n")
                                       << QStringList { u"Collected entries: 2"_s, u"Errors: 1"_s, QString(),
                                              u"Errors:"_s, u" - cannot remove bafyX"_s, QString(),
                                              u"Collected CIDs:"_s, u" - bafyA"_s, u" - bafyB"_s }
                                       << u"Repo GC finished: 2 collected, 1 errors"_s;
    QTest::newRow("errors only") << QByteArray("{\"Error\":\"e1\"}\n{\"Error\":\"e2\"}\n")
                                 << QStringList { u"Collected entries: 0"_s, u"Errors: 2"_s, QString(),
                                        u"Errors:"_s, u" - e1"_s, u" - e2"_s, QString(),
                                        u"No collected CIDs returned."_s }
                                 << u"Repo GC finished: 0 collected, 2 errors"_s;
}

void TestGcDialog::gcReport()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, lines);
    QFETCH(QString, statusBar);
    Window window;
    // An empty stat reply lets the initial load succeed, so the GC starts from a settled window.
    window.node.route(u"/repo/stat"_s, FakeKuboNode::json("{}"));
    window.node.route(u"/repo/gc"_s, FakeKuboNode::streamed({ reply }));
    window.dialog->show();
    QTRY_COMPARE(window.status()->text(), u"Repo stats loaded"_s);
    // Dropping the stat messages leaves only the GC's own messages to compare.
    window.statusBar->clear();

    window.gcButton()->click();
    QTRY_COMPARE(window.status()->text(), u"GC completed"_s);
    QCOMPARE(window.reportBody(u"/api/v0/repo/gc completed"_s), lines);
    QCOMPARE(window.statusBarTexts(), (QStringList { u"Running repo garbage collection..."_s, statusBar }));
    // The gc request must carry stream-errors=true.
    QCOMPARE(window.node.requests(u"/repo/gc"_s).first().queryValue(u"stream-errors"_s), u"true"_s);
}

void TestGcDialog::failuresShowTheMessageInDarkRed_data()
{
    // gc picks which call fails: when false the stat request fails, when true the stats load and
    // the gc request fails or is answered malformed.
    QTest::addColumn<bool>("gc");
    QTest::addColumn<QByteArray>("gcAnswer"); // empty: the node fails the collection
    QTest::addColumn<QString>("messagePrefix");
    QTest::addColumn<QString>("statusBarLead");
    QTest::newRow("repo stats") << false << QByteArray() << u"Failed to get repo stat: "_s
                                << u"Repo stats error: "_s;
    QTest::newRow("repo gc") << true << QByteArray() << u"Failed to run repo GC: "_s << u"Repo GC error: "_s;
    // Never "GC completed" with nothing removed.
    QTest::newRow("repo gc answered with no stream of entries")
        << true << QByteArray("<html>502 Bad Gateway</html>\n")
        << u"The node's answer to the repo GC is malformed: "_s << u"Repo GC error: "_s;
}

void TestGcDialog::failuresShowTheMessageInDarkRed()
{
    QFETCH(bool, gc);
    QFETCH(QByteArray, gcAnswer);
    QFETCH(QString, messagePrefix);
    QFETCH(QString, statusBarLead);
    Window window;
    // The stat route fails only in the row that tests the stats failure.
    window.node.route(
        u"/repo/stat"_s, gc ? FakeKuboNode::json("{}") : FakeKuboNode::kuboError(u"repo locked"_s));
    // An empty gcAnswer makes the node fail the collection; otherwise the non-JSON body is
    // streamed as the answer.
    window.node.route(u"/repo/gc"_s,
        gcAnswer.isEmpty() ? FakeKuboNode::kuboError(u"gc busy"_s) : FakeKuboNode::streamed({ gcAnswer }));
    window.dialog->show();
    // The stats button coming back on marks the end of the stat request, whether it succeeded or
    // failed.
    QTRY_VERIFY(window.statsButton()->isEnabled());
    if (gc) {
        window.gcButton()->click();
        // Likewise the GC button coming back on marks the end of the collection.
        QTRY_VERIFY(window.gcButton()->isEnabled());
    }

    // The report holds the message alone.
    const QString message = window.output()->toPlainText();
    QVERIFY2(message.startsWith(messagePrefix), qPrintable(message));
    // The status-bar text is the lead followed by exactly the report text.
    QCOMPARE(window.statusBarTexts().last(), statusBarLead + message);
    QCOMPARE(window.status()->text(), message);
    QCOMPARE(window.status()->styleSheet(), errorTextStyle());
    QVERIFY(window.statsButton()->isEnabled());
}

// A collection beyond what is kept: the report counts every entry, lists the first and says how
// many more there were; it goes in a slice at a time, so the window answers meanwhile, and it says
// "GC completed" once all is in.
void TestGcDialog::largeCollectionListsTheFirstAndCountsAll()
{
    // Three CIDs and one error beyond what is kept, so the overflow lines read "3 more" and "1
    // more".
    const qsizetype cidCount = RepoGcReader::kKeptCids + 3;
    const qsizetype errorCount = RepoGcReader::kKeptErrors + 1;
    QByteArray body;
    QStringList listedCids;
    QStringList listedErrors;
    // Entries are interleaved: an error follows each of the first errorCount keys, and only the
    // first kept ones are expected in the listings.
    for (qsizetype i = 0; i < cidCount; ++i) {
        body += "{\"Key\":{\"/\":\"bafy" + QByteArray::number(i) + "\"}}\n";
        if (i < RepoGcReader::kKeptCids)
            listedCids << u" - bafy%1"_s.arg(i);
        if (i < errorCount) {
            body += "{\"Error\":\"cannot remove bafyX" + QByteArray::number(i) + "\"}\n";
            if (i < RepoGcReader::kKeptErrors)
                listedErrors << u" - cannot remove bafyX%1"_s.arg(i);
        }
    }
    Window window;
    window.node.route(u"/repo/stat"_s, FakeKuboNode::json("{}"));
    window.node.route(u"/repo/gc"_s, FakeKuboNode::streamed({ body }));
    // Stays −1 until the client reports the collection finished.
    int linesWhenAnswered = -1;
    // Records the document's block count at the moment the client's answer arrives; the later
    // check that it is positive but below the kept CID count shows the report is still being
    // written after that signal.
    connect(&window.client, &IpfsClient::repoGcCompleted, this,
        [&] { linesWhenAnswered = window.output()->document()->blockCount(); });
    window.dialog->show();
    QTRY_COMPARE(window.status()->text(), u"Repo stats loaded"_s);

    window.gcButton()->click();
    // A long timeout, since writing a report this size takes many event-loop turns.
    QTRY_COMPARE_WITH_TIMEOUT(window.status()->text(), u"GC completed"_s, 60000);
    QVERIFY2(linesWhenAnswered > 0 && linesWhenAnswered < listedCids.size(),
        qPrintable(QString::number(linesWhenAnswered)));
    QVERIFY(window.gcButton()->isEnabled());
    QCOMPARE(window.reportBody(u"/api/v0/repo/gc completed"_s),
        QStringList({ u"Collected entries: %1"_s.arg(cidCount), u"Errors: %1"_s.arg(errorCount), QString(),
            u"Errors:"_s })
            + listedErrors
            + QStringList({ u" - \u2026 and 1 more not listed"_s, QString(), u"Collected CIDs:"_s })
            + listedCids + QStringList({ u" - \u2026 and 3 more not listed"_s }));
    QCOMPARE(window.statusBarTexts().last(),
        u"Repo GC finished: %1 collected, %2 errors"_s.arg(cidCount).arg(errorCount));
}

void TestGcDialog::buttonsWaitForTheAnswer()
{
    Window window;
    // Before any showing, the title and the label read "Repo stats" in the hint style, and nothing
    // has been requested.
    QCOMPARE(window.dialog->windowTitle(), u"Repo stats"_s);
    QCOMPARE(window.status()->text(), u"Repo stats"_s);
    QCOMPARE(window.status()->styleSheet(), hintTextStyle());

    window.node.route(u"/repo/stat"_s, FakeKuboNode::json("{}"));
    // The held route keeps the gc request open until it is released, so the in-flight state can be
    // inspected.
    window.node.route(u"/repo/gc"_s, FakeKuboNode::held());
    window.dialog->show();
    QTRY_COMPARE(window.status()->text(), u"Repo stats loaded"_s);

    window.gcButton()->click(); // no question before collecting
    // These change at the click itself, before any reply: status text, cleared output and both
    // buttons disabled.
    QCOMPARE(window.status()->text(), u"Running GC..."_s);
    QVERIFY(window.output()->toPlainText().isEmpty());
    QVERIFY(!window.statsButton()->isEnabled());
    QVERIFY(!window.gcButton()->isEnabled());
    // Waits until the node has actually received the request before releasing it.
    QTRY_COMPARE(window.node.heldCount(u"/repo/gc"_s), 1);

    // An empty text body counts as zero entries, which still finishes as a completed GC.
    window.node.releaseHeld(u"/repo/gc"_s, FakeKuboNode::text(""));
    QTRY_VERIFY(window.gcButton()->isEnabled());
    QVERIFY(window.statsButton()->isEnabled());
    QCOMPARE(window.status()->text(), u"GC completed"_s);
}

void TestGcDialog::onlyAnEmptyReportLoadsOnShow()
{
    Window window;
    // A non-empty reply, so the report has content and the next showing keeps it.
    window.node.route(u"/repo/stat"_s, FakeKuboNode::json(R"({"NumObjects":1})"));
    window.dialog->show();
    QTRY_COMPARE(window.status()->text(), u"Repo stats loaded"_s);
    QCOMPARE(window.node.requestCount(u"/repo/stat"_s), 1);

    // A later showing keeps the last report: no request is even issued (the log line comes with
    // the call, before the node could have seen anything).
    QSignalSpy issued(&window.client, &IpfsClient::rpcRequestIssued);
    window.dialog->hide();
    window.dialog->show();
    QCOMPARE(issued.size(), 0);
    QCOMPARE(window.status()->text(), u"Repo stats loaded"_s);

    // A blank report counts as empty.
    window.output()->setPlainText(u"  \n "_s);
    window.dialog->hide();
    window.dialog->show();
    QCOMPARE(issued.size(), 1);
    // The label changes at show() itself; the second request then reaches the node.
    QCOMPARE(window.status()->text(), u"Loading repo stats..."_s);
    QTRY_COMPARE(window.node.requestCount(u"/repo/stat"_s), 2);
}

QTEST_MAIN(TestGcDialog)
#include "tst_gcdialog.moc"
