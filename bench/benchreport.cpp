/*
 * Turns the JSON figure objects of the benchmark runs into fixed-width text on standard output,
 * one print function per kind of run. Each function reads the keys of the object it is given and
 * lays them out in columns with QString::arg field widths: a negative width left-aligns a label
 * and a positive one right-aligns a value. Decimals come from number(), counts with thousands
 * separators from grouped(), and millisecond cells that may be absent or negative from ms(). Most
 * functions write through a QTextStream on stdout; printSoak uses std::printf.
 */
#include "benchreport.h"

#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

// The C locale keeps the decimal point a dot whatever the system locale is, so the report reads
// the same on every machine; for example number(1.96, 1) gives "2.0".
QString number(double value, int decimals)
{
    return QLocale::c().toString(value, 'f', decimals);
}

// The English locale groups thousands with commas, so 1000000 prints as "1,000,000", the form the
// pin table's header uses for its target column.
QString grouped(int value)
{
    QLocale english(QLocale::English);
    return english.toString(value);
}

QString ms(const QJsonObject& figures, const char* key)
{
    const double value = figures.value(QLatin1String(key)).toDouble(-1);
    return value < 0 ? QStringLiteral("-") : number(value, 0) + QStringLiteral(" ms");
}

} // namespace

// Prints one column per entry of `sizes`, headed by its pin count, and one line per Row below; a
// cell reads only the size object of its own column.
void printPinRoad(const QJsonArray& sizes, const QJsonObject& metadata)
{
    QTextStream out(stdout);
    // One report line: its label, how a cell is formatted from one size's figures, and the target
    // text printed after the cells (an empty target leaves only the three spaces).
    struct Row {
        QString label;
        std::function<QString(const QJsonObject&)> cell;
        QString target;
    };
    // Builds a cell formatter for a millisecond key. Unlike ms(), a missing key reads as 0 and
    // prints "0 ms", which is what the refresh rows show when the sizes were measured with a
    // single run. The captured pointer is a string literal, so it outlives `rows`.
    const auto column = [](const char* key) {
        return [key](const QJsonObject& f) {
            return number(f.value(QLatin1String(key)).toDouble(), 0) + QStringLiteral(" ms");
        };
    };
    const QList<Row> rows {
        { QStringLiteral("pin list body"),
            [](const QJsonObject& f) {
                return number(f.value(QLatin1String("bodyMiB")).toDouble(), 1) + QStringLiteral(" MiB");
            },
            QString() },
        { QStringLiteral("load (fetchPins -> pinsReceived)"), column("loadMs"),
            QStringLiteral("1000 ms, 5x raw") },
        { QStringLiteral("raw transfer (floor)"), column("rawMs"), QString() },
        { QStringLiteral("load / raw"),
            [](const QJsonObject& f) {
                // The load time as a multiple of the bare transfer time, to one decimal: a load of
                // 2400 ms over a raw read of 600 ms prints "4.0x".
                return number(f.value(QLatin1String("loadMs")).toDouble()
                               / f.value(QLatin1String("rawMs")).toDouble(),
                           1)
                    + u'x';
            },
            QStringLiteral("5x") },
        { QStringLiteral("table (list -> sorted proxy)"), column("tableMs"), QString() },
        { QStringLiteral("  longest GUI stall"), column("tableStallMs"), QStringLiteral("100 ms") },
        { QStringLiteral("table refresh (over a full table)"), column("tableRefreshMs"), QString() },
        { QStringLiteral("  longest GUI stall"), column("tableRefreshStallMs"), QStringLiteral("100 ms") },
        { QStringLiteral("table refresh, every row selected"), column("tableRefreshSelectedMs"), QString() },
        { QStringLiteral("  longest GUI stall"), column("tableRefreshSelectedStallMs"), QStringLiteral("100 ms") },
        { QStringLiteral("search (setFilterFixedString)"), column("searchMs"), QStringLiteral("100 ms") },
        { QStringLiteral("  rows matched"),
            [](const QJsonObject& f) { return grouped(f.value(QLatin1String("searchMatches")).toInt()); },
            QString() },
        { QStringLiteral("search cleared"), column("searchClearMs"), QStringLiteral("100 ms") },
        { QStringLiteral("search for a whole CID (CIDv0)"), column("cidSearchMs"), QStringLiteral("100 ms") },
        { QStringLiteral("  rows matched"),
            [](const QJsonObject& f) { return grouped(f.value(QLatin1String("cidSearchMatches")).toInt()); },
            QString() },
        { QStringLiteral("longest GUI stall during load"), column("stallMs"), QStringLiteral("30 ms") },
        { QStringLiteral("  worst of all runs"), column("worstStallMs"), QStringLiteral("30 ms") },
        { QStringLiteral("  GUI thread busy, worst run"), column("worstBusyMs"), QString() },
        { QStringLiteral("peak memory (VmHWM)"),
            [](const QJsonObject& f) {
                return number(f.value(QLatin1String("peakMiB")).toDouble(), 0) + QStringLiteral(" MiB");
            },
            QStringLiteral("400 MiB") },
        { QStringLiteral("  after a refresh"),
            [](const QJsonObject& f) {
                return number(f.value(QLatin1String("peakAfterRefreshMiB")).toDouble(), 0)
                    + QStringLiteral(" MiB");
            },
            QStringLiteral("600 MiB") },
        { QStringLiteral("window: refresh to loaded table"), column("windowTableMs"), QString() },
        { QStringLiteral("window: longest stall, load + 1 s"), column("windowStallMs"),
            QStringLiteral("100 ms") },
        { QStringLiteral("window: peak memory"),
            [](const QJsonObject& f) {
                // This row reads "windowPeakMiB", so the size object has to carry that key;
                // otherwise the cell shows "0 MiB".
                return number(f.value(QLatin1String("windowPeakMiB")).toDouble(), 0) + QStringLiteral(" MiB");
            },
            QString() },
    };

    const int labelWidth = 34;
    const int cellWidth = 14;
    // A width of 34 fits the longest label, "table refresh, every row selected" at 33 characters;
    // arg never truncates, so a longer label would push its line's cells to the right.
    out << QStringLiteral("%1").arg(QStringLiteral("pins"), -labelWidth);
    for (const QJsonValue& size : sizes)
        out << QStringLiteral("%1").arg(
            grouped(size.toObject().value(QLatin1String("pins")).toInt()), cellWidth);
    out << QStringLiteral("   target at 1,000,000\n");
    // The label and every cell are padded to fixed widths, so the columns line up under the header
    // line above.
    for (const Row& row : rows) {
        out << QStringLiteral("%1").arg(row.label, -labelWidth);
        for (const QJsonValue& size : sizes)
            out << QStringLiteral("%1").arg(row.cell(size.toObject()), cellWidth);
        out << QStringLiteral("   ") << row.target << u'\n';
    }
    // The metadata paragraph is printed only when the caller passes a non-empty object. metadataMs
    // goes through number(), so an unreached -1 prints as "-1", while the stall figure goes
    // through ms() and prints "-".
    if (!metadata.isEmpty()) {
        out << QStringLiteral(
            "\nmetadata for %1 pins (main window: %2 refs, %3 sizes, %4 kinds): %5 ms   target 3000 ms\n")
                   .arg(grouped(metadata.value(QLatin1String("pins")).toInt()))
                   .arg(metadata.value(QLatin1String("refs")).toInt())
                   .arg(metadata.value(QLatin1String("sizes")).toInt())
                   .arg(metadata.value(QLatin1String("kinds")).toInt())
                   .arg(number(metadata.value(QLatin1String("metadataMs")).toDouble(), 0));
        out << QStringLiteral("  longest GUI stall from the request to the last answer: %1   target 100 ms\n")
                   .arg(ms(metadata, "metadataStallMs"));
        out << QStringLiteral("count line: ") << metadata.value(QLatin1String("countLine")).toString()
            << u'\n';
    }
}

// Prints one line for each of the DHT, swarm and network-stats windows, each read from its own
// sub-object holding "ms" and "stallMs"; a missing sub-object prints zeros.
void printNetworkWindows(const QJsonObject& windows)
{
    QTextStream out(stdout);
    const auto line = [&](const QString& label, const char* key) {
        const QJsonObject figure = windows.value(QLatin1String(key)).toObject();
        // The label takes 58 characters, the time 6 and the stall 5, both right-aligned.
        out << QStringLiteral("%1%2 ms   longest stall %3 ms   targets 1000 ms, stall 100 ms\n")
                   .arg(label, -58)
                   .arg(number(figure.value(QLatin1String("ms")).toDouble(), 0), 6)
                   .arg(number(figure.value(QLatin1String("stallMs")).toDouble(), 0), 5);
    };
    out << QStringLiteral("\nnetwork windows, from show to loaded:\n");
    line(QStringLiteral("DHT stats: %1 peers in %2 buckets")
             .arg(grouped(windows.value(QLatin1String("dhtPeers")).toInt()))
             .arg(windows.value(QLatin1String("dhtBuckets")).toInt()),
        "dht");
    line(QStringLiteral("swarm: %1 peers with their addresses")
             .arg(grouped(windows.value(QLatin1String("swarmPeers")).toInt())),
        "swarm");
    line(QStringLiteral("network stats snapshot: the same peers and DHTs"), "network");
}

// Reports the long repeated-refresh run: totals, the start and end samples, one line per simulated
// day, the heap drift and the growth per quarter.
void printSoak(const QJsonObject& soak)
{
    const QJsonObject start = soak.value(QLatin1String("start")).toObject();
    const QJsonObject end = soak.value(QLatin1String("end")).toObject();
    const int refreshes = soak.value(QLatin1String("refreshes")).toInt();
    const int interval = soak.value(QLatin1String("intervalSeconds")).toInt();
    // Simulated days are refreshes times interval over 86400 s; for example 2880 refreshes every
    // 30 s give 86400 s, printed as 1.0 days.
    std::printf("\nsoak: %d pins, %d refreshes (every %d s for %.1f simulated days) in %.0f s%s\n",
        soak.value(QLatin1String("pins")).toInt(), refreshes, interval,
        double(refreshes) * interval / 86400.0, soak.value(QLatin1String("wallSeconds")).toDouble(),
        soak.value(QLatin1String("clearLogs")).toBool() ? ", logs emptied after every refresh" : "");
    // Walks the start and end samples with the same format; each pair holds the label as a C
    // string for printf's %s.
    for (const auto& [label, sample] : { std::pair { "start", start }, std::pair { "end", end } }) {
        std::printf("  %-5s rss %.1f MiB, heap in use %.1f MiB, logs %d + %d lines (%.1f MiB)\n", label,
            sample.value(QLatin1String("rssMiB")).toDouble(),
            sample.value(QLatin1String("heapMiB")).toDouble(),
            sample.value(QLatin1String("statusLines")).toInt(),
            sample.value(QLatin1String("rpcLines")).toInt(),
            sample.value(QLatin1String("logMiB")).toDouble());
    }
    std::printf("  peak rss %.1f MiB, peak heap in use %.1f MiB\n",
        soak.value(QLatin1String("peakRssMiB")).toDouble(),
        soak.value(QLatin1String("peakHeapMiB")).toDouble());
    const QJsonArray days = soak.value(QLatin1String("days")).toArray();
    for (int i = 0; i < days.size(); ++i) {
        const QJsonObject day = days.at(i).toObject();
        std::printf("  end of day %d: heap %.1f MiB, rss %.1f MiB, logs %d + %d lines\n", i + 1,
            day.value(QLatin1String("heapMiB")).toDouble(), day.value(QLatin1String("rssMiB")).toDouble(),
            day.value(QLatin1String("statusLines")).toInt(), day.value(QLatin1String("rpcLines")).toInt());
    }
    // A drift needs at least two days. The guard on `first` keeps a zero first-day heap from
    // dividing by zero, and that case prints +0.0 %. A first day of 100 MiB and a last of 108 MiB
    // print "+8.0 %".
    if (days.size() >= 2) {
        const double first = days.first().toObject().value(QLatin1String("heapMiB")).toDouble();
        const double last = days.last().toObject().value(QLatin1String("heapMiB")).toDouble();
        std::printf("  heap from the first day's end to the last: %+.1f %%   target within 10 %%\n",
            first > 0 ? (last - first) / first * 100.0 : 0.0);
    }
    const QJsonArray quarters = soak.value(QLatin1String("quarters")).toArray();
    // Growth figures print with %+ so that shrinking shows a minus sign and growth a plus.
    for (int i = 0; i < quarters.size(); ++i) {
        const QJsonObject quarter = quarters.at(i).toObject();
        std::printf("  quarter %d: heap %+.1f MiB, of which logs %+.1f MiB; rss %+.1f MiB\n", i + 1,
            quarter.value(QLatin1String("heapGrowthMiB")).toDouble(),
            quarter.value(QLatin1String("logGrowthMiB")).toDouble(),
            quarter.value(QLatin1String("rssGrowthMiB")).toDouble());
    }
}

// Reports the run against a real node: when "skipped" is present, only its reason is printed and
// nothing else is read.
void printKuboRoad(const QJsonObject& kubo)
{
    QTextStream out(stdout);
    const int pins = kubo.value(QLatin1String("pins")).toInt();
    if (kubo.contains(QLatin1String("skipped"))) {
        out << QStringLiteral("\nreal Kubo at %1 pins: skipped (%2)\n")
                   .arg(grouped(pins), kubo.value(QLatin1String("skipped")).toString());
        return;
    }
    // seedMs is shown in whole seconds, so 4600 ms prints as "5".
    out << QStringLiteral("\nreal Kubo, %1 pins listed (seeded by one \"/add\" of %2 small files in %3 s):\n")
               .arg(grouped(kubo.value(QLatin1String("listed")).toInt()), grouped(pins),
                   number(kubo.value(QLatin1String("seedMs")).toDouble() / 1000.0, 0));
    // Label in 40 characters, value right-aligned in 10, then the target.
    const auto line = [&](const QString& label, const QString& value, const QString& target) {
        out << QStringLiteral("  %1%2   %3\n").arg(label, -40).arg(value, 10).arg(target);
    };
    line(QStringLiteral("pin list body"),
        number(kubo.value(QLatin1String("bodyMiB")).toDouble(), 1) + QStringLiteral(" MiB"), QString());
    line(QStringLiteral("load (fetchPins -> pinsReceived)"), ms(kubo, "loadMs"), QString());
    line(QStringLiteral("raw transfer (floor)"), ms(kubo, "rawMs"), QString());
    // When curl could not be run, its reason goes in the target column and the value shows "-".
    if (kubo.contains(QLatin1String("curlSkipped")))
        line(QStringLiteral("curl, the same two listings"), QStringLiteral("-"),
            kubo.value(QLatin1String("curlSkipped")).toString());
    else
        line(QStringLiteral("curl, the same two listings"), ms(kubo, "curlMs"), QString());
    // Two decimals here, where the pin table's ratio uses one, since this ratio compares with a
    // real node's transfer.
    line(QStringLiteral("load / raw"),
        number(
            kubo.value(QLatin1String("loadMs")).toDouble() / kubo.value(QLatin1String("rawMs")).toDouble(), 2)
            + u'x',
        QStringLiteral("5x"));
    line(QStringLiteral("longest GUI stall during load, worst run"), ms(kubo, "worstStallMs"),
        QStringLiteral("30 ms"));
    line(QStringLiteral("peak memory (VmHWM)"),
        number(kubo.value(QLatin1String("peakMiB")).toDouble(), 0) + QStringLiteral(" MiB"), QString());
}

// Prints nothing for an empty list. The watch length comes from the first entry alone, so all
// entries are taken to share it.
void printSortedRefreshes(const QJsonArray& refreshes)
{
    if (refreshes.isEmpty())
        return;
    QTextStream out(stdout);
    const int watch = refreshes.first().toObject().value(QLatin1String("watchSeconds")).toInt();
    out << QStringLiteral("\nmain window refresh sorted by each column, metadata answers arriving (each load "
                          "and the %1 s after it; the second load over the full table; stall: the longest "
                          "wait of a 10 ms GUI timer, busy: the GUI thread's own CPU time in its longest "
                          "stretch without one; floor: the longest stall of a GUI thread that runs only "
                          "1 ms steps while another core is busy, measured right after on the same "
                          "machine for as long):\n")
               .arg(watch);
    // Qt's arg treats %10 to %12 as their own two-digit markers, never as %1 followed by a digit,
    // and each chained call fills the lowest marker still in the string.
    out << QStringLiteral("%1%2%3%4%5%6%7%8%9%10%11%12\n")
               .arg(QStringLiteral("sorted by"), -24)
               .arg(QStringLiteral("rows"), 10)
               .arg(QStringLiteral("load"), 10)
               .arg(QStringLiteral("stall"), 10)
               .arg(QStringLiteral("busy"), 8)
               .arg(QStringLiteral("answers/s"), 11)
               .arg(QStringLiteral("2nd load"), 10)
               .arg(QStringLiteral("stall"), 10)
               .arg(QStringLiteral("busy"), 8)
               .arg(QStringLiteral("answers/s"), 11)
               .arg(QStringLiteral("peak"), 10)
               .arg(QStringLiteral("floor"), 10);
    for (const QJsonValue& value : refreshes) {
        const QJsonObject f = value.toObject();
        // Answers per second: the count divided by the watch seconds, truncated by int(); qMax
        // keeps a zero or missing watch from dividing by zero. For example 45000 answers over 15 s
        // print "3,000".
        const auto perSecond = [&](const char* key) {
            return grouped(int(f.value(QLatin1String(key)).toDouble() / qMax(1, watch)));
        };
        out << QStringLiteral("%1%2%3%4%5%6%7%8%9%10%11%12\n")
                   .arg(f.value(QLatin1String("columnName")).toString(), -24)
                   .arg(grouped(f.value(QLatin1String("pins")).toInt()), 10)
                   .arg(ms(f, "firstTableMs"), 10)
                   .arg(ms(f, "firstStallMs"), 10)
                   .arg(ms(f, "firstBusyMs"), 8)
                   .arg(perSecond("firstAnswers"), 11)
                   .arg(ms(f, "secondTableMs"), 10)
                   .arg(ms(f, "secondStallMs"), 10)
                   .arg(ms(f, "secondBusyMs"), 8)
                   .arg(perSecond("secondAnswers"), 11)
                   .arg(number(f.value(QLatin1String("peakMiB")).toDouble(), 0) + QStringLiteral(" MiB"), 10)
                   .arg(ms(f, "floorStallMs"), 10);
    }
    // The widths match the columns above: 44 spans "sorted by", "rows" and "load" (24+10+10) so
    // the first target sits under the first stall, 39 spans busy, answers/s, 2nd load and stall
    // (8+11+10+10) for the second stall, and 29 spans busy, answers/s and peak (8+11+10) for the
    // peak memory.
    out << QStringLiteral("%1%2%3%4\n")
               .arg(QStringLiteral("target"), -44)
               .arg(QStringLiteral("100 ms"), 10)
               .arg(QStringLiteral("100 ms"), 39)
               .arg(QStringLiteral("600 MiB"), 29);
}

// Prints nothing for an empty object; each section below appears only when its own sub-object is
// present and not empty.
void printWindowSteps(const QJsonObject& steps)
{
    if (steps.isEmpty())
        return;
    QTextStream out(stdout);
    out << QStringLiteral("\nwindows over large answers, from the request to the result on screen:\n");
    // The timed value comes from the given key, while the stall always comes from "stallMs" of the
    // same object.
    const auto line = [&](const QString& label, const QJsonObject& f, const char* key) {
        out << QStringLiteral("%1%2   longest stall %3   target stall 100 ms\n")
                   .arg(label, -58)
                   .arg(ms(f, key), 9)
                   .arg(ms(f, "stallMs"), 8);
    };
    const QJsonObject notPinned = steps.value(QLatin1String("notPinned")).toObject();
    // The second line compares the rows shown with the node's counts of blocks that no pin keeps,
    // pins and indirect pins.
    if (!notPinned.isEmpty()) {
        line(QStringLiteral("\"Not pinned\" refreshed, %1 local blocks")
                 .arg(grouped(notPinned.value(QLatin1String("localBlocks")).toInt())),
            notPinned, "ms");
        out << QStringLiteral(
            "  opening the window on it: %1; rows shown %2 (blocks no pin keeps: %3; %4 pins, %5 "
            "indirect)\n")
                   .arg(ms(notPinned, "firstMs"), grouped(notPinned.value(QLatin1String("rows")).toInt()),
                       grouped(notPinned.value(QLatin1String("unpinnedBlocks")).toInt()),
                       grouped(notPinned.value(QLatin1String("pins")).toInt()),
                       grouped(notPinned.value(QLatin1String("indirect")).toInt()));
    }
    const QJsonObject add = steps.value(QLatin1String("addResult")).toObject();
    if (!add.isEmpty())
        line(QStringLiteral("add result box, %1 entries")
                 .arg(grouped(add.value(QLatin1String("entries")).toInt())),
            add, "ms");
    const auto gcMemory = [&](const QJsonObject& f) {
        out << QStringLiteral("  peak memory %1 MiB (target 512 MiB), report of %2 lines\n")
                   .arg(number(f.value(QLatin1String("peakMiB")).toDouble(), 0),
                       grouped(f.value(QLatin1String("reportLines")).toInt()));
    };
    for (const QJsonValue& value : steps.value(QLatin1String("gcReports")).toArray()) {
        const QJsonObject gc = value.toObject();
        line(QStringLiteral("garbage collection report, %1 CIDs")
                 .arg(grouped(gc.value(QLatin1String("cids")).toInt())),
            gc, "ms");
        gcMemory(gc);
        // A missing "reportComplete" reads as false, so the warning appears unless the flag is
        // explicitly true.
        if (!gc.value(QLatin1String("reportComplete")).toBool())
            out << QStringLiteral("  the report does not count every CID\n");
    }
    const QJsonObject endless = steps.value(QLatin1String("gcEndless")).toObject();
    if (!endless.isEmpty()) {
        line(QStringLiteral("garbage collection without end, cut after %1 MiB")
                 .arg(grouped(endless.value(QLatin1String("mib")).toInt())),
            endless, "ms");
        gcMemory(endless);
        out << QStringLiteral("  the window says: %1\n")
                   .arg(endless.value(QLatin1String("status")).toString());
    }
    // Both refs cases share one format. A negative "blocks" marks the case without end and selects
    // its label, a negative "tableRefs" prints "unknown", and the window's last row is cut to 60
    // characters.
    for (const char* key : { "largeRefs", "endlessRefs" }) {
        const QJsonObject refs = steps.value(QLatin1String(key)).toObject();
        if (refs.isEmpty())
            continue;
        const double blocks = refs.value(QLatin1String("blocks")).toDouble();
        line(blocks < 0
                ? QStringLiteral("refs of a pin without end (cut by the node after 1.2 GB)")
                : QStringLiteral("refs of a pin, %1 blocks, its window open").arg(grouped(int(blocks))),
            refs, "ms");
        const double tableRefs = refs.value(QLatin1String("tableRefs")).toDouble();
        out << QStringLiteral("  table: %1; window: \"%2\", %3 rows, the last \"%4\"\n")
                   .arg(tableRefs < 0 ? QStringLiteral("unknown") : grouped(int(tableRefs)),
                       refs.value(QLatin1String("windowCount")).toString(),
                       grouped(refs.value(QLatin1String("windowRows")).toInt()),
                       refs.value(QLatin1String("windowLastRow")).toString().left(60));
        out << QStringLiteral("  peak memory (VmHWM) %1 MiB   target 512 MiB\n")
                   .arg(number(refs.value(QLatin1String("peakMiB")).toDouble(), 0));
    }
    const QJsonObject remote = steps.value(QLatin1String("remoteFollowUp")).toObject();
    if (!remote.isEmpty()) {
        const double finished = remote.value(QLatin1String("finishedMs")).toDouble();
        line(QStringLiteral("remote-pin follow-up, %1 CIDs (service %2 ms a request)")
                 .arg(remote.value(QLatin1String("cids")).toInt())
                 .arg(remote.value(QLatin1String("serviceDelayMs")).toInt()),
            remote, "finishedMs");
        // A negative finishedMs means the follow-up did not finish, and the limit is shown in
        // whole seconds by integer division, so 90500 ms prints "90".
        if (finished < 0)
            out << QStringLiteral("  not finished within %1 s\n")
                       .arg(remote.value(QLatin1String("limitMs")).toInt() / 1000);
        else
            out << QStringLiteral("  %1\n").arg(remote.value(QLatin1String("summary")).toString());
        // After the first arg fills %1 with the queued seconds, the multi-string arg fills %2 to
        // %5 in a single pass.
        out << QStringLiteral(
            "  pins queued %1 s each; status requests sent %2, at the node %3, at most %4 at "
            "once; remote adds %5\n")
                   .arg(remote.value(QLatin1String("queuedMs")).toInt() / 1000)
                   .arg(grouped(remote.value(QLatin1String("statusRequestsSent")).toInt()),
                       grouped(remote.value(QLatin1String("statusRequestsAtNode")).toInt()),
                       grouped(remote.value(QLatin1String("statusMaxInFlight")).toInt()),
                       grouped(remote.value(QLatin1String("addRequestsAtNode")).toInt()));
        out << QStringLiteral("  refresh asked for %1 s in: both listings at the node after %2, table loaded "
                              "after %3\n")
                   .arg(number(remote.value(QLatin1String("refreshAtMs")).toDouble() / 1000.0, 1),
                       ms(remote, "refreshReachedNodeMs"), ms(remote, "refreshLoadedMs"));
    }
}

// Compares the download and upload of one large file against curl on the same node; when "skipped"
// is present, only its reason is printed.
void printLargeFile(const QJsonObject& largeFile)
{
    QTextStream out(stdout);
    const int mib = largeFile.value(QLatin1String("mib")).toInt();
    if (largeFile.contains(QLatin1String("skipped"))) {
        out << QStringLiteral("\nreal Kubo, a file of %1 MiB: skipped (%2)\n")
                   .arg(grouped(mib), largeFile.value(QLatin1String("skipped")).toString());
        return;
    }
    out << QStringLiteral("\nreal Kubo, a file of %1 MiB (seeded by curl in %2 s), Vaxel beside curl on the "
                          "same node (memory: the peak resident size's growth over the step):\n")
               .arg(grouped(mib), number(largeFile.value(QLatin1String("seedMs")).toDouble() / 1000.0, 1));
    out << QStringLiteral("%1%2%3%4%5%6%7\n")
               .arg(QString(), -62)
               .arg(QStringLiteral("Vaxel"), 10)
               .arg(QStringLiteral("curl"), 10)
               .arg(QStringLiteral("ratio"), 8)
               .arg(QStringLiteral("memory"), 10)
               .arg(QStringLiteral("stall"), 9)
               .arg(QStringLiteral("busy"), 8);
    const auto row = [&](const QString& label, const char* key, const char* curlKey) {
        const QJsonObject f = largeFile.value(QLatin1String(key)).toObject();
        const double vaxelMs = f.value(QLatin1String("ms")).toDouble();
        const double curlMs = largeFile.value(QLatin1String(curlKey)).toDouble();
        // The ratio is shown only when curl's time is positive: 3000 ms against 2000 ms prints
        // "1.50x", and otherwise "-".
        out << QStringLiteral("%1%2%3%4%5%6%7\n")
                   .arg(label, -62)
                   .arg(ms(f, "ms"), 10)
                   .arg(ms(largeFile, curlKey), 10)
                   .arg(curlMs > 0 ? number(vaxelMs / curlMs, 2) + u'x' : QStringLiteral("-"), 8)
                   .arg(
                       number(f.value(QLatin1String("growthMiB")).toDouble(), 0) + QStringLiteral(" MiB"), 10)
                   .arg(ms(f, "stallMs"), 9)
                   .arg(ms(f, "busyMs"), 8);
    };
    row(QStringLiteral("download: contents window, \"Save all\" (curl: /cat to a file)"), "download",
        "curlDownloadMs");
    // A width of 72 spans the label column and the Vaxel column (62+10), so the discard time lands
    // under "curl".
    out << QStringLiteral("%1%2\n")
               .arg(QStringLiteral("  curl reading the same /cat into /dev/null"), -72)
               .arg(ms(largeFile, "curlDiscardMs"), 10);
    row(QStringLiteral("upload: addLocalPaths (curl: multipart /add)"), "upload", "curlUploadMs");
    // The empty 20-character field skips the Vaxel and curl columns (10+10), so the targets fall
    // under ratio, memory and stall; the busy column stays empty.
    out << QStringLiteral("%1%2%3%4%5\n")
               .arg(QStringLiteral("target"), -62)
               .arg(QString(), 20)
               .arg(QStringLiteral("1.5x"), 8)
               .arg(QStringLiteral("64 MiB"), 10)
               .arg(QStringLiteral("100 ms"), 9);
}
