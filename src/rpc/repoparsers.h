#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

class QJsonObject;

// What a garbage collection reported: how many CIDs it removed and error lines it sent, and the
// first of each, in stream order.
struct RepoGcReport {
    QStringList collectedCids; // the first removed CIDs, as many as are kept
    QStringList errors; // the first error lines, likewise
    qint64 collectedCount = 0;
    qint64 errorCount = 0;
    // The body is no stream of entries (a removed key or an error): it holds none, or its last line
    // is cut off inside one. An empty body is a collection that removed nothing.
    bool malformed = false;
};

// Reads the body of "/repo/gc?stream-errors=true" as it streams in: one JSON object per line, or
// one whole (possibly pretty-printed) object. Lines that are no entries are skipped among others.
// A collection may remove tens of millions of blocks: every entry is counted, but only the first
// are kept, and of the body only its unended last line is held (and its beginning, while that is
// small and no entry has come, for the one whole object).
class RepoGcReader
{
public:
    // Kept of each list: the first entries, as many as fit in both bounds. The report window lays
    // out every line it lists, at close to 1 KiB a line: a hundred thousand CIDs (of up to 128
    // characters) take about 100 MiB there, where a million would take 850.
    static constexpr qsizetype kKeptCids = 100000;
    static constexpr qsizetype kKeptCidChars = kKeptCids * 128;
    static constexpr qsizetype kKeptErrors = 1000;
    static constexpr qsizetype kKeptErrorChars = kKeptErrors * 4096;

    void feed(const QByteArray& piece);
    // The report, once the whole body has been fed.
    RepoGcReport finish();

private:
    // Whether the line, or the object, was an entry.
    bool readLine(QByteArrayView line);
    bool collectObject(const QJsonObject& object);
    void keepCid(const QString& cid);
    void keepError(const QString& error);

    RepoGcReport report;
    QByteArray unendedLine;
    QByteArray opening; // the body so far, while it may still be one object
    bool openingDropped = false;
    bool sawText = false;
    qsizetype keptCidChars = 0;
    qsizetype keptErrorChars = 0;
};

// Reads a whole body at once, as the reader above does.
RepoGcReport parseRepoGcBody(const QByteArray& body);
