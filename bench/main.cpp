// vaxel-bench: times what a user meets against a node in another process (vaxel-bench-node, and a
// real Kubo when one is at hand): the pin road at 10,000 to 1,000,000 pins, the main window's
// refresh sorted by each column, "Not pinned", the add result box, the garbage collection report,
// the refs of a pin with millions of blocks, the remote-pin follow-up, the network windows and a large file
// through a real Kubo, each measurement in a fresh child process.
// "--soak" runs the refresh cycle for a simulated week instead; "--serve N --port P" only serves.

#include "applicationsetup.h"
#include "benchmeasure.h"
#include "benchreport.h"
#include "benchsupport.h"
#include "kuboroad.h"
#include "largefile.h"
#include "networkwindows.h"
#include "pinmodel.h"
#include "soak.h"
#include "windowsteps.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

// These are the names --only accepts. Each requested name is checked against this list before any
// child starts, so a misspelt section stops the bench instead of quietly measuring nothing.
const QStringList kSections { QStringLiteral("pins"), QStringLiteral("metadata"), QStringLiteral("kubo"),
    QStringLiteral("sorted"), QStringLiteral("notpinned"), QStringLiteral("add"), QStringLiteral("gc"),
    QStringLiteral("refs"), QStringLiteral("remote"), QStringLiteral("network"),
    QStringLiteral("largefile") };

void useScratchSettings(const QTemporaryDir& folder)
{
    // Never the user's real store: the window rows run the main window, which saves settings.
    QStandardPaths::setTestModeEnabled(true);
    // Both the native and the INI user scope point at the scratch folder, so no format can reach
    // the user's own files. The QTemporaryDir is removed when main returns.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

// Turns a comma list into positive counts. For example, "10000,,100000,abc,-5" gives [10000,
// 100000]: the empty item is dropped by split, and "abc" (toInt gives 0) and -5 fail the positive
// test.
QList<int> counts(const QString& list)
{
    QList<int> values;
    for (const QString& item : list.split(u',', Qt::SkipEmptyParts)) {
        if (item.trimmed().toInt() > 0)
            values.append(item.trimmed().toInt());
    }
    return values;
}

QJsonObject runTask(const QString& task, int count, const QStringList& more = {})
{
    // Each task runs in a fresh child with --task and --count, plus any extra arguments. The child
    // prints its figures as one compact JSON line (see the task branch of main). The callers treat
    // an empty object as a failed child and exit with 1.
    return runChild(
        QStringList { QStringLiteral("--task"), task, QStringLiteral("--count"), QString::number(count) }
        + more);
}

void printJson(const QJsonObject& figures, QJsonDocument::JsonFormat format)
{
    std::printf("%s\n", QJsonDocument(figures).toJson(format).constData());
}

// Serves by hand: the bench node in the foreground, until it is stopped.
int serve(const QString& pins, const QString& port)
{
    QProcess node;
    // Forwarded channels send the node's output straight to this terminal. waitForFinished(-1) has
    // no timeout, so serve returns only when the node ends, and it returns the node's exit code.
    node.setProcessChannelMode(QProcess::ForwardedChannels);
    node.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vaxel-bench-node"),
        { QStringLiteral("--pins"), pins, QStringLiteral("--port"), port,
            QStringLiteral("--exit-with-stdin") });
    node.waitForFinished(-1);
    return node.exitCode();
}

} // namespace

int main(int argc, char* argv[])
{
    // As the application does (src/main.cpp).
    returnLargeBlocksToSystem();
    // offscreen is only a default: a platform already set in the environment is kept, so the
    // windows can also be watched on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vaxel-bench"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vaxel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times Vaxel against a node in another process."));
    parser.addHelpOption();
    // Every valued option has a default, so parser.value gives the fallback when the option is
    // absent. isSet still tells whether the option was given, and that is how --serve and --task
    // are detected even though their defaults are empty.
    const auto valued = [](const char* name, const char* description, const char* fallback) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
            QStringLiteral("value"), QString::fromLatin1(fallback));
    };
    const QCommandLineOption jsonOption(QStringLiteral("json"), QStringLiteral("Print the figures as JSON."));
    const QCommandLineOption onlyOption = valued("only",
        "Sections to run, comma separated: pins, metadata, kubo, sorted, notpinned, add, gc, refs, "
        "remote, network, largefile.",
        "pins,metadata,kubo,sorted,notpinned,add,gc,refs,remote,network,largefile");
    const QCommandLineOption sizesOption
        = valued("sizes", "Pin counts of the pin road.", "10000,100000,1000000");
    const QCommandLineOption runsOption
        = valued("runs", "Runs per figure of the pin road; the best is kept.", "3");
    const QCommandLineOption metadataOption = valued("metadata-pins", "Pins for the metadata road.", "10000");
    const QCommandLineOption kuboPinsOption
        = valued("kubo-pins", "Pins the real Kubo is seeded with.", "100000");
    const QCommandLineOption kuboScriptOption
        = valued("kubo-script", "The script that starts a real Kubo.", VAXEL_BENCH_KUBO_SCRIPT);
    const QCommandLineOption sortedSizesOption
        = valued("sorted-sizes", "Rows of the refreshes sorted by each column.", "200000,1000000");
    const QCommandLineOption sortedWatchOption
        = valued("sorted-watch", "Seconds each sorted refresh is watched after its table is in.", "5");
    const QCommandLineOption localBlocksOption
        = valued("local-blocks", "Local blocks for \"Not pinned\".", "1000000");
    const QCommandLineOption addEntriesOption
        = valued("add-entries", "Entries of the add result box.", "100000");
    const QCommandLineOption gcCidsOption
        = valued("gc-cids", "CIDs of the garbage collection reports.", "500000,6000000");
    const QCommandLineOption gcEndlessOption = valued("gc-endless-mib",
        "MiB of the garbage collection answer without end, until its connection drops.", "1200");
    const QCommandLineOption refsBlocksOption = valued("refs-blocks",
        "Blocks below the pin of the refs row (an answer without end is measured too).", "6000000");
    const QCommandLineOption remoteCidsOption
        = valued("remote-cids", "CIDs of the remote-pin follow-up.", "200");
    const QCommandLineOption largeFileOption
        = valued("large-file-mib", "MiB of the file downloaded from and uploaded to the real Kubo.", "1024");
    const QCommandLineOption nodePortOption = valued("node-port", "Internal: the real Kubo's API port.", "0");
    const QCommandLineOption contentCidOption
        = valued("content-cid", "Internal: the CID the task reads.", "");
    const QCommandLineOption sourceFileOption
        = valued("source-file", "Internal: the file the task adds.", "");
    const QCommandLineOption serveOption
        = valued("serve", "Only serve this many pins, to try the application.", "");
    const QCommandLineOption portOption = valued("port", "Port for --serve.", "5001");
    const QCommandLineOption taskOption = valued("task", "Internal: one measurement in this process.", "");
    const QCommandLineOption countOption = valued("count", "Internal: the size of the task.", "0");
    const QCommandLineOption columnOption = valued("column", "Internal: the sort column of the task.", "0");
    const QCommandLineOption soakOption(QStringLiteral("soak"),
        QStringLiteral("Run the refresh cycle with auto-refresh for a simulated week instead."));
    const QCommandLineOption soakPinsOption = valued("soak-pins", "Pins of the soak's node.", "10000");
    const QCommandLineOption soakIntervalOption
        = valued("soak-interval", "Auto-refresh interval being simulated, in seconds.", "30");
    const QCommandLineOption soakHoursOption = valued("soak-hours", "Simulated hours (a week: 168).", "168");
    const QCommandLineOption soakClearLogsOption(QStringLiteral("soak-clear-logs"),
        QStringLiteral("Empty both logs after every refresh of the soak."));
    // Every option must be registered here before process(), or it is unknown to the parser.
    for (const QCommandLineOption& option : { jsonOption, onlyOption, sizesOption, runsOption, metadataOption,
             kuboPinsOption, kuboScriptOption, sortedSizesOption, sortedWatchOption, localBlocksOption,
             addEntriesOption, gcCidsOption, gcEndlessOption, refsBlocksOption, remoteCidsOption,
             largeFileOption, nodePortOption, contentCidOption, sourceFileOption, serveOption, portOption,
             taskOption, countOption, columnOption, soakOption, soakPinsOption, soakIntervalOption,
             soakHoursOption, soakClearLogsOption })
        parser.addOption(option);
    // QCommandLineParser::process prints help and exits for --help, and exits with an error on an
    // unknown option.
    parser.process(app);

    // --serve is handled before the scratch settings are set up, because serving starts only the
    // node and no window.
    if (parser.isSet(serveOption))
        return serve(parser.value(serveOption), parser.value(portOption));

    QTemporaryDir scratch;
    useScratchSettings(scratch);
    // A runs value below 1, or one that does not parse (which gives 0), becomes 1.
    const int runs = qMax(1, parser.value(runsOption).toInt());

    // Child mode: one measurement in this process, its figures printed as compact JSON, then exit
    // 0. The large-file tasks read --content-cid differently. For largedownload it is the folder
    // to read; for largeupload it is the root the add is expected to produce.
    if (parser.isSet(taskOption)) {
        const QString task = parser.value(taskOption);
        const int count = parser.value(countOption).toInt();
        QJsonObject figures;
        if (task == u"pins")
            figures = measurePinRoad(count, runs);
        else if (task == u"window")
            figures = measureWindowRoad(count, false);
        else if (task == u"metadata")
            figures = measureWindowRoad(count, true);
        else if (task == u"kubo")
            figures = measureKuboRoad(count, runs, parser.value(kuboScriptOption));
        else if (task == u"sorted")
            figures = measureSortedRefresh(
                count, parser.value(columnOption).toInt(), parser.value(sortedWatchOption).toInt());
        else if (task == u"notpinned")
            figures = measureNotPinned(count);
        else if (task == u"add")
            figures = measureAddResult(count);
        else if (task == u"gc")
            figures = measureGcReport(count);
        else if (task == u"gcendless")
            figures = measureEndlessGc(count);
        else if (task == u"refs")
            figures = measureLargeRefs(count);
        else if (task == u"remote")
            figures = measureRemoteFollowUp(count);
        else if (task == u"network")
            figures = measureNetworkWindows(runs);
        else if (task == u"largedownload")
            figures = measureLargeDownload(quint16(parser.value(nodePortOption).toUInt()),
                parser.value(contentCidOption), parser.value(sourceFileOption), runs);
        else if (task == u"largeupload")
            figures = measureLargeUpload(quint16(parser.value(nodePortOption).toUInt()),
                parser.value(sourceFileOption), parser.value(contentCidOption), runs);
        else
            qFatal("unknown task %s", qPrintable(task));
        // Compact output keeps the figures on one line for the parent to read back.
        printJson(figures, QJsonDocument::Compact);
        return 0;
    }

    if (parser.isSet(soakOption)) {
        SoakOptions options;
        options.pins = parser.value(soakPinsOption).toInt();
        options.intervalSeconds = qMax(1, parser.value(soakIntervalOption).toInt());
        // Hours may be fractional: 168 gives 604800 simulated seconds, and 0.5 gives 1800.
        options.simulatedSeconds = int(parser.value(soakHoursOption).toDouble() * 3600);
        options.clearLogs = parser.isSet(soakClearLogsOption);
        const QJsonObject figures = runSoak(options);
        if (parser.isSet(jsonOption))
            printJson(figures, QJsonDocument::Indented);
        else
            printSoak(figures);
        return 0;
    }

    // Each name is trimmed before it is looked up, and an unknown one stops the bench before any
    // measuring starts.
    const QStringList sections = parser.value(onlyOption).split(u',', Qt::SkipEmptyParts);
    for (const QString& section : sections) {
        if (!kSections.contains(section.trimmed()))
            qFatal("unknown section %s", qPrintable(section));
    }
    const auto wanted = [&](const char* section) { return sections.contains(QLatin1String(section)); };
    const QString runsText = QString::number(runs);
    const QStringList runsArgument { QStringLiteral("--runs"), runsText };
    const auto progress
        = [](const QString& what) { std::fprintf(stderr, "vaxel-bench: %s\n", qPrintable(what)); };

    QJsonArray sizes;
    // Each pin count takes two children. "pins" gives the pin road and "window" the main window's
    // figures, and three of the window's figures are copied into the pin road's object under
    // window-prefixed keys. With the default sizes that makes six children.
    if (wanted("pins")) {
        for (const int count : counts(parser.value(sizesOption))) {
            progress(QStringLiteral("pin road, %1 pins").arg(count));
            QJsonObject figures = runTask(QStringLiteral("pins"), count, runsArgument);
            const QJsonObject window = runTask(QStringLiteral("window"), count);
            if (figures.isEmpty() || window.isEmpty())
                return 1;
            figures.insert(QStringLiteral("windowTableMs"), window.value(QLatin1String("windowTableMs")));
            figures.insert(QStringLiteral("windowStallMs"), window.value(QLatin1String("windowStallMs")));
            figures.insert(QStringLiteral("windowPeakMiB"), window.value(QLatin1String("peakMiB")));
            sizes.append(figures);
        }
    }
    QJsonObject metadata;
    // A count of 0 or less turns the section off even when --only names it. The kubo section, the
    // window steps and the large file follow the same rule.
    if (wanted("metadata") && parser.value(metadataOption).toInt() > 0) {
        progress(QStringLiteral("metadata road"));
        metadata = runTask(QStringLiteral("metadata"), parser.value(metadataOption).toInt());
        if (metadata.isEmpty())
            return 1;
    }
    QJsonObject kubo;
    if (wanted("kubo") && parser.value(kuboPinsOption).toInt() > 0) {
        progress(QStringLiteral("real Kubo, seeding and loading %1 pins").arg(parser.value(kuboPinsOption)));
        kubo = runTask(QStringLiteral("kubo"), parser.value(kuboPinsOption).toInt(),
            runsArgument + QStringList { QStringLiteral("--kubo-script"), parser.value(kuboScriptOption) });
        if (kubo.isEmpty())
            return 1;
    }
    QJsonArray sorted;
    if (wanted("sorted")) {
        // One child runs per column for each row count, so the default two sizes give 2 ×
        // ColumnCount children. Each child gets its column and the watch seconds.
        for (const int count : counts(parser.value(sortedSizesOption))) {
            for (int column = 0; column < PinModel::ColumnCount; ++column) {
                progress(QStringLiteral("refresh sorted by column %1, %2 rows").arg(column).arg(count));
                const QJsonObject figures = runTask(QStringLiteral("sorted"), count,
                    { QStringLiteral("--column"), QString::number(column), QStringLiteral("--sorted-watch"),
                        parser.value(sortedWatchOption) });
                if (figures.isEmpty())
                    return 1;
                sorted.append(figures);
            }
        }
    }
    QJsonObject steps;
    // The steps that differ only in their size option and output key share one loop. size refers
    // to an option declared above, and those options live until main returns.
    const struct {
        const char* section;
        const char* key;
        const QCommandLineOption& size;
    } stepRuns[] = { { "notpinned", "notPinned", localBlocksOption },
        { "add", "addResult", addEntriesOption }, { "remote", "remoteFollowUp", remoteCidsOption } };
    for (const auto& step : stepRuns) {
        const int count = parser.value(step.size).toInt();
        if (!wanted(step.section) || count <= 0)
            continue;
        progress(QStringLiteral("%1, %2").arg(QLatin1String(step.key)).arg(count));
        const QJsonObject figures = runTask(QString::fromLatin1(step.section), count);
        if (figures.isEmpty())
            return 1;
        steps.insert(QLatin1String(step.key), figures);
    }
    if (wanted("gc")) {
        QJsonArray gcReports;
        // The finite reports run first, one child per count, and are stored together under
        // gcReports. The endless answer is then sized in MiB rather than CIDs.
        for (const int count : counts(parser.value(gcCidsOption))) {
            progress(QStringLiteral("gcReport, %1").arg(count));
            const QJsonObject figures = runTask(QStringLiteral("gc"), count);
            if (figures.isEmpty())
                return 1;
            gcReports.append(figures);
        }
        if (!gcReports.isEmpty())
            steps.insert(QStringLiteral("gcReports"), gcReports);
        const int endlessMiB = parser.value(gcEndlessOption).toInt();
        if (endlessMiB > 0) {
            progress(QStringLiteral("gcEndless, %1 MiB").arg(endlessMiB));
            const QJsonObject figures = runTask(QStringLiteral("gcendless"), endlessMiB);
            if (figures.isEmpty())
                return 1;
            steps.insert(QStringLiteral("gcEndless"), figures);
        }
    }
    if (wanted("refs")) {
        const int blocks = parser.value(refsBlocksOption).toInt();
        // The finite run comes first, then -1 for the endless answer. A refs-blocks of 0 skips
        // only the finite run; the endless one always runs when refs is wanted.
        for (const int count : { blocks, -1 }) {
            if (count == 0)
                continue;
            progress(count < 0 ? QStringLiteral("refs without end") : QStringLiteral("refs, %1").arg(count));
            const QJsonObject figures = runTask(QStringLiteral("refs"), count);
            if (figures.isEmpty())
                return 1;
            steps.insert(count < 0 ? QStringLiteral("endlessRefs") : QStringLiteral("largeRefs"), figures);
        }
    }
    QJsonObject networkWindows;
    if (wanted("network")) {
        progress(QStringLiteral("network windows"));
        // The network windows take no size, so the count is passed as 0 and only the runs matter.
        networkWindows = runTask(QStringLiteral("network"), 0, runsArgument);
        if (networkWindows.isEmpty())
            return 1;
    }

    QJsonObject largeFile;
    // The large file is measured from this process: measureLargeFile starts Kubo, seeds and times
    // curl, and starts its own two children for the Vaxel side.
    if (wanted("largefile") && parser.value(largeFileOption).toInt() > 0) {
        progress(QStringLiteral("real Kubo, a file of %1 MiB").arg(parser.value(largeFileOption)));
        largeFile
            = measureLargeFile(parser.value(largeFileOption).toInt(), runs, parser.value(kuboScriptOption));
        if (largeFile.isEmpty())
            return 1;
    }

    // In JSON mode every section key is written even when the section did not run, with an empty
    // array or object in its place.
    if (parser.isSet(jsonOption)) {
        QJsonObject all;
        all.insert(QStringLiteral("filter"), QStringLiteral("recursive+direct"));
        all.insert(QStringLiteral("qt"), QString::fromLatin1(qVersion()));
        all.insert(QStringLiteral("cpus"), QThread::idealThreadCount());
        all.insert(QStringLiteral("sizes"), sizes);
        all.insert(QStringLiteral("metadata"), metadata);
        all.insert(QStringLiteral("kubo"), kubo);
        all.insert(QStringLiteral("sortedRefreshes"), sorted);
        all.insert(QStringLiteral("windowSteps"), steps);
        all.insert(QStringLiteral("networkWindows"), networkWindows);
        all.insert(QStringLiteral("largeFile"), largeFile);
        printJson(all, QJsonDocument::Indented);
        return 0;
    }
    // The text report starts with one header line; printSortedRefreshes and printWindowSteps are
    // then called even when they have nothing, while the other printers run only when their
    // section has figures.
    std::printf(
        "Vaxel %s, filter \"recursive+direct\", Qt %s, %d CPUs, node in another process, best of %d runs\n",
        VAXEL_VERSION, qVersion(), QThread::idealThreadCount(), runs);
    std::fflush(stdout);
    if (!sizes.isEmpty() || !metadata.isEmpty()) {
        std::printf("\n");
        std::fflush(stdout);
        printPinRoad(sizes, metadata);
    }
    if (!kubo.isEmpty())
        printKuboRoad(kubo);
    printSortedRefreshes(sorted);
    printWindowSteps(steps);
    if (!networkWindows.isEmpty())
        printNetworkWindows(networkWindows);
    if (!largeFile.isEmpty())
        printLargeFile(largeFile);
    return 0;
}
