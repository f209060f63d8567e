/*
 * Compares large transfers through a local Kubo node made by curl with the same transfers made by
 * Vaxel's own window and client. measureLargeFile writes a file of random bytes, starts the node
 * and seeds it with one curl add. It then times curl's download, discard and upload, and runs
 * measureLargeDownload and measureLargeUpload in child processes, given the node's port, the
 * seeded root and the source file. Each child reports its best time over the runs, its worst GUI
 * stall and busy time, and its growth in resident memory above the level at the start of the
 * transfer. A missing curl, an unwritable file, a node that did not start or a failed seed yields
 * a "skipped" reason instead of figures.
 */
#include "largefile.h"

#include "adddriver.h"
#include "appsettings.h"
#include "benchsupport.h"
#include "ipfsclient.h"
#include "kubonode.h"
#include "pincontentsdialog.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>

namespace {

// Fifteen minutes: the bound both for one curl run and for each wait on a Vaxel transfer.
constexpr int kTransferLimitMs = 15 * 60 * 1000;
constexpr qint64 kMiB = 1024 * 1024;
const QString kFileName = QStringLiteral("large.bin");

// Noise, so that the node keeps every block rather than one block many times over.
bool writeNoise(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(4 * kMiB, Qt::Uninitialized);
    // Each pass refills the whole 4 MiB buffer with fresh words from a xorshift generator, so no
    // two blocks repeat. The last pass writes only the remainder: 10 MiB goes out as 4, 4 and 2
    // MiB.
    quint64 state = 0x9e3779b97f4a7c15ULL;
    for (qint64 written = 0; written < bytes;) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        const qint64 count = qMin<qint64>(block.size(), bytes - written);
        if (file.write(block.constData(), count) != count)
            return false;
        written += count;
    }
    // False on a failed open or a short write; otherwise whether the flush succeeded.
    return file.flush();
}

bool sameContent(const QString& first, const QString& second)
{
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    // Into buffers of its own: fresh ones for every block would cost a page fault per page.
    QByteArray left(4 * kMiB, Qt::Uninitialized);
    QByteArray right(4 * kMiB, Qt::Uninitialized);
    for (;;) {
        // Both files are read in step. Differing counts or a read error count as a mismatch, and a
        // count of zero from both means every block matched.
        const qint64 count = a.read(left.data(), left.size());
        if (count != b.read(right.data(), right.size()) || count < 0)
            return false;
        if (count == 0)
            return true;
        if (std::memcmp(left.constData(), right.constData(), size_t(count)) != 0)
            return false;
    }
}

// The peak resident size starts again from the present one, so that a step's peak is its own.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QString apiUrl(quint16 port, const QString& command)
{
    return QStringLiteral("http://127.0.0.1:%1/api/v0%2").arg(port).arg(command);
}

// The query the client sends for an add with default options.
QString addCommand()
{
    // wrap-with-directory makes the node report a root folder besides the file, and
    // measureLargeFile takes that folder as the root an upload must reproduce.
    return QStringLiteral(
        "/add?recursive=true&wrap-with-directory=true&pin=true&only-hash=false&cid-version=1");
}

struct CurlRun {
    // Stays -1 unless the process exits normally with code 0, so a negative value marks a failed
    // run. The output is kept either way, for the error message.
    double ms = -1;
    QByteArray output;
};

CurlRun runCurl(const QString& curl, const QStringList& arguments)
{
    CurlRun run;
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    // The Kubo RPC API takes commands only as POST. -sS hides the progress meter but still prints
    // errors, and the timer includes starting curl.
    process.start(curl,
        QStringList { QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
            QStringLiteral("-A"), QString::fromLatin1(vaxelUserAgent()) }
            + arguments);
    if (process.waitForFinished(kTransferLimitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        run.ms = elapsedMs(timer);
    run.output = process.readAllStandardOutput();
    if (run.ms < 0)
        std::fprintf(stderr, "vaxel-bench: curl failed: %s\n", process.readAllStandardError().constData());
    return run;
}

CurlRun curlUpload(const QString& curl, quint16 port, const QString& source)
{
    // A multipart form upload with the name kFileName, so the seed's reply has an entry of that
    // name to find.
    return runCurl(curl,
        { QStringLiteral("-F"), QStringLiteral("file=@%1;filename=%2").arg(source, kFileName),
            apiUrl(port, addCommand()) });
}

// Best of `runs` for a curl command.
double bestCurlMs(int runs, const std::function<CurlRun()>& once)
{
    double best = -1;
    // Failed runs are skipped: with times 120, -1 and 110 the best is 110. The result is -1 only
    // when every run failed.
    for (int run = 0; run < runs; ++run) {
        const double ms = once().ms;
        if (ms >= 0 && (best < 0 || ms < best))
            best = ms;
    }
    return best;
}

// Sleeps in the event loop until done() holds, as an application waits in exec(). (waitUntil's
// processEvents with a time limit does not sleep: it turns the loop without pause, and on two
// cores that busy GUI thread takes its share from the node being measured.)
bool waitIdle(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer timer;
    timer.start();
    // Every 10 ms the check quits the loop once done() holds or the limit has passed; between
    // checks exec() sleeps. When done() already holds, the loop is never entered.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || timer.elapsed() > timeoutMs)
            loop.quit();
    });
    check.start(10);
    if (!done())
        loop.exec();
    return done();
}

QPushButton* buttonStartingWith(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text().startsWith(text))
            return button;
    }
    qFatal("no button \"%s\"", qPrintable(text));
    return nullptr;
}

} // namespace

QJsonObject measureLargeFile(int mib, int runs, const QString& startScript)
{
    QJsonObject figures;
    figures.insert(QStringLiteral("mib"), mib);
    // Without curl there is nothing to compare against, so only the size and the reason are
    // reported.
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        figures.insert(QStringLiteral("skipped"), QStringLiteral("curl is not installed"));
        return figures;
    }
    const QTemporaryDir scratch;
    const QString source = scratch.filePath(kFileName);
    // mib * kMiB is computed in 64 bits because kMiB is a qint64, so sizes beyond 2 GiB do not
    // wrap.
    if (!scratch.isValid() || !writeNoise(source, mib * kMiB)) {
        figures.insert(QStringLiteral("skipped"),
            QStringLiteral("cannot write %1 MiB to %2").arg(mib).arg(scratch.path()));
        return figures;
    }
    KuboNode kubo(startScript);
    if (!kubo.isRunning()) {
        figures.insert(QStringLiteral("skipped"), kubo.failure());
        return figures;
    }

    // Seeded as the client adds it: the file in a folder, pinned. Every later add of the same file
    // finds its blocks stored, so curl's and Vaxel's uploads meet the same node.
    const CurlRun seed = curlUpload(curl, kubo.port(), source);
    QString root;
    QString fileCid;
    // The add replies with one JSON object per line. The entry named kFileName carries the file's
    // CID, and the nameless entry carries the wrapping folder's CID, which the child tasks receive
    // as --content-cid.
    for (const QByteArray& line : seed.output.split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QString name = entry.value(QLatin1String("Name")).toString();
        const QString hash = entry.value(QLatin1String("Hash")).toString();
        if (name == kFileName)
            fileCid = hash;
        else if (name.isEmpty() && !hash.isEmpty())
            root = hash;
    }
    if (seed.ms < 0 || root.isEmpty() || fileCid.isEmpty()) {
        figures.insert(QStringLiteral("skipped"),
            QStringLiteral("seeding failed: %1").arg(QString::fromUtf8(seed.output.left(300)).simplified()));
        return figures;
    }
    figures.insert(QStringLiteral("seedMs"), seed.ms);

    std::fprintf(stderr, "vaxel-bench: curl, download and upload of %d MiB\n", mib);
    const QString copy = scratch.filePath(QStringLiteral("curl-copy.bin"));
    figures.insert(QStringLiteral("curlDownloadMs"), bestCurlMs(runs, [&] {
        const CurlRun run = runCurl(
            curl, { QStringLiteral("-o"), copy, apiUrl(kubo.port(), QStringLiteral("/cat?arg=") + fileCid) });
        // A run that succeeds but writes the wrong number of bytes ends the process. The copy is
        // removed after each run, so the next run writes a new file.
        if (run.ms >= 0 && QFileInfo(copy).size() != mib * kMiB)
            qFatal("curl read %lld of %lld bytes", QFileInfo(copy).size(), mib * kMiB);
        QFile::remove(copy);
        return run;
    }));
    // The node's own pace: curl keeping nothing.
    figures.insert(QStringLiteral("curlDiscardMs"), bestCurlMs(runs, [&] {
        return runCurl(curl,
            { QStringLiteral("-o"), QStringLiteral("/dev/null"),
                apiUrl(kubo.port(), QStringLiteral("/cat?arg=") + fileCid) });
    }));
    figures.insert(QStringLiteral("curlUploadMs"),
        bestCurlMs(runs, [&] { return curlUpload(curl, kubo.port(), source); }));

    std::fprintf(stderr, "vaxel-bench: Vaxel, download and upload of %d MiB\n", mib);
    // The Vaxel side runs in child processes of its own, so each one's peak resident size covers
    // only its own transfer. If either child fails, the whole result is empty, curl's figures
    // included.
    const QStringList common { QStringLiteral("--node-port"), QString::number(kubo.port()),
        QStringLiteral("--content-cid"), root, QStringLiteral("--source-file"), source,
        QStringLiteral("--runs"), QString::number(runs) };
    const QJsonObject download
        = runChild(QStringList { QStringLiteral("--task"), QStringLiteral("largedownload") } + common);
    const QJsonObject upload
        = runChild(QStringList { QStringLiteral("--task"), QStringLiteral("largeupload") } + common);
    if (download.isEmpty() || upload.isEmpty())
        return {};
    figures.insert(QStringLiteral("download"), download);
    figures.insert(QStringLiteral("upload"), upload);
    return figures;
}

QJsonObject measureLargeDownload(quint16 port, const QString& cid, const QString& source, int runs)
{
    const qint64 bytes = QFileInfo(source).size();
    IpfsClient client;
    client.setEndpoint(QStringLiteral("127.0.0.1"), port);
    double bestMs = std::numeric_limits<double>::max();
    double worstStallMs = 0;
    double worstBusyMs = 0;
    double growthMiB = 0;
    // Each run gets a new folder beside the source, so the saved file's name is free each time.
    for (int run = 0; run < runs; ++run) {
        // Beside the source, on the same disk.
        const QTemporaryDir folder(QFileInfo(source).absolutePath() + QStringLiteral("/saved-XXXXXX"));
        PinContentsDialog dialog(cid, &client, nullptr, QString());
        dialog.show();
        QPushButton* saveAll = buttonStartingWith(&dialog, QStringLiteral("Save all"));
        // The contents window counts as loaded once Save all is enabled.
        if (!waitIdle([&] { return saveAll->isEnabled(); }, 60000))
            qFatal("the contents window did not load");

        // Answers the folder chooser when it opens: it points the chooser at this run's folder,
        // empties the name field and queues the accept, so the accept runs from the event loop
        // rather than inside this callback.
        ModalAnswerer answerer([&](QWidget* modal) {
            auto* chooser = qobject_cast<QFileDialog*>(modal);
            if (!chooser)
                return;
            chooser->setDirectory(folder.path());
            if (auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->clear();
            QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
        });
        // From the request for the file on, past the folder dialog.
        StallMeter stall;
        QElapsedTimer timer;
        double baselineMiB = 0;
        // It is destroyed at the end of each run, which drops the connection below, so an earlier
        // run's lambda never fires in a later run.
        QObject context;
        // The clock starts only at the first cat request, so time spent in the chooser is left
        // out; later requests find the timer valid and change nothing. The peak is reset and the
        // baseline read at that same moment, so the growth belongs to the transfer alone.
        QObject::connect(&client, &IpfsClient::rpcRequestIssued, &context, [&](const QString& line) {
            if (timer.isValid() || !line.contains(QLatin1String("/api/v0/cat?")))
                return;
            resetPeakMemory();
            baselineMiB = procStatusMiB("VmRSS");
            stall.start();
            timer.start();
        });
        saveAll->click();
        // Requiring a valid timer keeps a Save all button that is still enabled before the request
        // goes out from ending the wait at once.
        if (!waitIdle([&] { return timer.isValid() && saveAll->isEnabled(); }, kTransferLimitMs))
            qFatal("the download did not end");
        // Over the runs, the time is the best and the stall, busy time and growth are the worst.
        // Growth is the peak since the reset minus the baseline: a 900 MiB peak over a 300 MiB
        // baseline gives 600 MiB.
        bestMs = std::min(bestMs, elapsedMs(timer));
        worstStallMs = std::max(worstStallMs, stall.stop());
        worstBusyMs = std::max(worstBusyMs, stall.longestBusyMs());
        growthMiB = std::max(growthMiB, procStatusMiB("VmHWM") - baselineMiB);

        const QString status = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
        const QString saved = folder.filePath(kFileName);
        if (!status.startsWith(QLatin1String("Saved 1 file(s)")) || QFileInfo(saved).size() != bytes)
            qFatal("the download failed: %s", qPrintable(status));
        // The byte-by-byte comparison runs on the first run only; later runs are checked by status
        // and size.
        if (run == 0 && !sameContent(saved, source))
            qFatal("the downloaded file differs from the one added");
        QFile::remove(saved);
    }
    QJsonObject figures;
    figures.insert(QStringLiteral("ms"), bestMs);
    figures.insert(QStringLiteral("stallMs"), worstStallMs);
    figures.insert(QStringLiteral("busyMs"), worstBusyMs);
    figures.insert(QStringLiteral("growthMiB"), growthMiB);
    return figures;
}

QJsonObject measureLargeUpload(quint16 port, const QString& source, const QString& expectedRoot, int runs)
{
    IpfsClient client;
    client.setEndpoint(QStringLiteral("127.0.0.1"), port);
    double bestMs = std::numeric_limits<double>::max();
    double worstStallMs = 0;
    double worstBusyMs = 0;
    double growthMiB = 0;
    for (int run = 0; run < runs; ++run) {
        QString root;
        QString failure;
        // Scoped to the run, so both connections end with it and each run's root and failure start
        // empty.
        QObject context;
        QObject::connect(&client, &IpfsClient::addCompleted, &context,
            [&](const QString& cid, const QList<AddEntry>&) { root = cid; });
        QObject::connect(
            &client, &IpfsClient::addFailed, &context, [&](const QString& message) { failure = message; });
        StallMeter stall;
        QElapsedTimer timer;
        // The baseline is taken just before the add, and the add's reading of the file falls
        // inside the measured time.
        resetPeakMemory();
        const double baselineMiB = procStatusMiB("VmRSS");
        stall.start();
        timer.start();
        client.addLocalPaths({ LocalPathSelection { source, kFileName, false } }, AddOptions());
        // Either signal ends the wait. After a failure the root stays empty, and the check below
        // reports that together with the failure message.
        if (!waitIdle([&] { return !root.isEmpty() || !failure.isEmpty(); }, kTransferLimitMs))
            qFatal("the upload did not end");
        bestMs = std::min(bestMs, elapsedMs(timer));
        worstStallMs = std::max(worstStallMs, stall.stop());
        worstBusyMs = std::max(worstBusyMs, stall.longestBusyMs());
        growthMiB = std::max(growthMiB, procStatusMiB("VmHWM") - baselineMiB);
        // The root must equal the one curl's seed produced with the same name and default options.
        // Anything else, including an empty root after a failure, ends the process.
        if (root != expectedRoot)
            qFatal("the upload gave %s, not %s: %s", qPrintable(root), qPrintable(expectedRoot),
                qPrintable(failure));
    }
    QJsonObject figures;
    figures.insert(QStringLiteral("ms"), bestMs);
    figures.insert(QStringLiteral("stallMs"), worstStallMs);
    figures.insert(QStringLiteral("busyMs"), worstBusyMs);
    figures.insert(QStringLiteral("growthMiB"), growthMiB);
    return figures;
}
