/*
 * Keeps each CID's size and kind in one entry, with the kind stored as an index into a list of
 * distinct texts that a reverse hash finds when a kind is set.
 */
#include "metadatacache.h"

void MetadataCache::reserve(qsizetype cids)
{
    // reserve(n) below the size would squeeze what is held.
    if (cids > entries.size())
        entries.reserve(cids);
}

MetadataCache::Known MetadataCache::find(const QString& cid) const
{
    const auto found = entries.constFind(cid);
    if (found == entries.constEnd())
        return {};
    return { found->size, found->kind >= 0 ? kinds.at(found->kind) : QString() };
}

void MetadataCache::setSize(const QString& cid, qint64 size)
{
    entries[cid].size = size;
}

void MetadataCache::setKind(const QString& cid, const QString& kind)
{
    auto number = kindNumbers.constFind(kind);
    if (number == kindNumbers.constEnd()) {
        // A new text takes the next index, so kinds and kindNumbers stay in step.
        number = kindNumbers.insert(kind, int(kinds.size()));
        kinds.append(kind);
    }
    entries[cid].kind = *number;
}
