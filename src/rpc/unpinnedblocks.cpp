/*
 * Compares the node's local blocks with its pins by the multihash cidMultihash reads from each
 * text, and tells why a "/refs/local" body is no listing by handing lineListingFault the refs line
 * reader.
 */
#include "unpinnedblocks.h"

#include "cidtext.h"
#include "malformedanswer.h"
#include "refsparser.h"

#include <QByteArray>

QList<PinEntry> localBlocksWithoutPin(const QSet<QString>& localBlocks, const QSet<QString>& pinnedCids)
{
    QSet<QByteArray> pinnedHashes;
    QSet<QString> unreadablePins;
    pinnedHashes.reserve(pinnedCids.size());
    for (const QString& cid : pinnedCids) {
        const QByteArray multihash = cidMultihash(cid);
        if (multihash.isEmpty())
            unreadablePins.insert(cid);
        else
            pinnedHashes.insert(multihash);
    }

    QList<PinEntry> blocks;
    for (const QString& cid : localBlocks) {
        const QByteArray multihash = cidMultihash(cid);
        // A block with no readable multihash matches only a pin of exactly the same text; a
        // readable one matches any pin with the same multihash, whatever its CID version or codec.
        if (multihash.isEmpty() ? unreadablePins.contains(cid) : pinnedHashes.contains(multihash))
            continue;
        PinEntry entry;
        entry.cid = cid;
        blocks.append(std::move(entry));
    }
    return blocks;
}

QString localBlocksListingFault(const QByteArray& body, bool namesABlock)
{
    // A line counts as naming a block when parseRefsLocalLine finds a CID in it.
    return lineListingFault(body, namesABlock, QStringLiteral("it names no block"),
        [](const QByteArray& line) { return !parseRefsLocalLine(line).isEmpty(); });
}
