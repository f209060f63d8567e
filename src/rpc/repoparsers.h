#pragma once

#include <QByteArray>
#include <QStringList>

// What a garbage collection reported: the CIDs it removed and the error lines, in stream order.
struct RepoGcReport {
    QStringList collectedCids;
    QStringList errors;
    // The body is no stream of entries (a removed key or an error): it holds none, or its last line
    // is cut off inside one. An empty body is a collection that removed nothing.
    bool malformed = false;
};

// Reads the body of "/repo/gc?stream-errors=true": one JSON object per line, or one whole object.
// Lines that are no entries are skipped among others.
RepoGcReport parseRepoGcBody(const QByteArray& body);

// Whether a whole body that gave these entries is malformed (see RepoGcReport), for a body read in
// parts.
bool isMalformedRepoGcBody(const QByteArray& body, const RepoGcReport& report);
