#pragma once

#include "ipfsrecords.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// The local blocks no pin covers. A node lists its blocks by multihash alone (as raw CIDv1) and
// its pins by CID in any version and codec, so the two are compared by multihash; a text that
// is no readable CID is compared as it stands. Each block keeps the text the node listed it by.
QList<PinEntry> localBlocksWithoutPin(const QSet<QString>& localBlocks, const QSet<QString>& pinnedCids);

// The unpinned computation's outcome: the blocks, or why the local blocks listing was no listing.
struct UnpinnedBlocks {
    QList<PinEntry> blocks;
    QString fault;
};

// Why a whole "/refs/local" body is no listing: text that names no block, or a last line cut inside
// an entry. Empty for a listing, an empty one included; lines that name nothing among lines that
// do are skipped, not a fault. `namesABlock`: whether any line of the body named one.
QString localBlocksListingFault(const QByteArray& body, bool namesABlock);
