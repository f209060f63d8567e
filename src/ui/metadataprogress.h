#pragma once

#include <QList>
#include <QtGlobal>

// How far one load's per-CID metadata has come: which CIDs take part in size and kind loading,
// which of their answers arrived and which requests failed. A failed request leaves the value
// unknown, so the CID counts as failed, never as loaded.
//
// A CID is named by the index of its first pin in the load, so that a million CIDs cost a byte
// each rather than an entry of a table keyed by their text.
class MetadataProgress
{
public:
    // Counts for the load `load` of `pins` pins; what was counted before is forgotten.
    void start(quint64 load, qsizetype pins);
    void clear();
    // The load counted, 0 when none is.
    quint64 load() const { return countedLoad; }

    // The CID takes part in size and kind loading. A pin outside the load is ignored here and
    // below.
    void request(int pin);
    // Answers count only for CIDs that take part; known false: the request failed.
    void setSize(int pin, bool known);
    void setKind(int pin, bool known);
    // Refs are asked for a CID of the load whether or not it takes part.
    void setRefsFailed(int pin);

    int requested() const { return requestedCount; }
    // Size and kind known, nothing failed.
    int loaded() const { return loadedCount; }
    // At least one of the CID's requests failed.
    int failed() const { return failedCount; }
    // Every CID taking part has its size and kind answered, one way or the other.
    bool settled() const { return settledCount == requestedCount; }

private:
    void change(int pin, quint8 set, quint8 cleared, bool onlyRequested);

    QList<quint8> states; // by pin index: what is known and what failed of its CID
    quint64 countedLoad = 0;
    int requestedCount = 0;
    int loadedCount = 0;
    int settledCount = 0;
    int failedCount = 0;
};
