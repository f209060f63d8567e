#pragma once

#include "ipfsrecords.h"

#include <QByteArrayList>

// A finished "/pin/ls" listing as the worker reads it: the entries and how many the node listed.
struct ParsedPinList {
    ParsedPinsPayload payload;
    int count = 0;
    // Why the answer is no listing (it holds no whole entry, or ends inside one, as an answer cut
    // short does); empty when it is one. Nothing, the object form and lines of which a few are
    // skipped are listings.
    QString fault;
};

// Reads the listing that arrived in `slices`. `tailStart` is where its unended last line begins and
// `streamedCount` how many complete lines were counted while it arrived. A batch of
// "recursive+direct" is read sorted by CID (see parsePinListBodyByCid), so that joining the two is
// one pass; a large one is read in parts on several threads.
ParsedPinList parseFinishedPinList(QByteArrayList slices, qsizetype tailStart, int streamedCount,
    bool sortedByCid, const QList<PinEntry>& heldPins);

// The same entries as parsePinListBodyByCid of the joined slices. A body in the line form is cut at
// line feeds into up to `parts` pieces, read each on a thread of its own and merged; for a CID listed
// in several pieces the last listed wins, as within one body.
ParsedPinsPayload parsePinListSlicesByCid(QByteArrayList slices, const QList<PinEntry>& heldPins, int parts);
