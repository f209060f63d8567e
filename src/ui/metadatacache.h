#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The sizes and kinds the node gave, kept across loads so that a refresh shows them at once.
// One entry of 16 bytes per CID holds both, a kind being the number of its text among the few
// kinds there are: at a million CIDs a table per value took twice the memory.
class MetadataCache
{
public:
    struct Known {
        qint64 size = -1; // -1: not known
        QString kind; // empty: not known
    };

    // Makes room for this many CIDs in one step; never gives room back.
    void reserve(qsizetype cids);
    Known find(const QString& cid) const;
    void setSize(const QString& cid, qint64 size);
    void setKind(const QString& cid, const QString& kind);
    qsizetype count() const { return entries.size(); }

private:
    struct Entry {
        qint64 size = -1;
        int kind = -1; // index into kinds
    };

    QHash<QString, Entry> entries;
    QStringList kinds;
    QHash<QString, int> kindNumbers; // the index of each text in kinds
};
