#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringView>

// The CIDs a node held pins of at one moment, as the node prints them. A node may hold millions,
// so each CID is kept as a 64-bit digest of its text, not as the text: a CID that shares the
// digest of a held one is taken as held too, which errs on the side of keeping a pin.
class PinSnapshot
{
public:
    void insert(QStringView cid) { digests.insert(digest(cid)); }
    bool contains(QStringView cid) const { return digests.contains(digest(cid)); }

private:
    static size_t digest(QStringView cid) { return qHash(cid, size_t(0)); }

    QSet<size_t> digests;
};
Q_DECLARE_METATYPE(PinSnapshot)
