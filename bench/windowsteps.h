#pragma once

#include <QJsonObject>

// Steps of the main window and its result windows that a large node makes long, each against the
// bench node in its own process; every figure comes with the longest GUI-thread stall of its step.

// Two refreshes of `pins` rows sorted by `column` while metadata answers arrive, each watched for
// `watchSeconds` after its table is in: the first from an empty table, the second over the full one
// (its sizes and kinds partly from the caches).
QJsonObject measureSortedRefresh(int pins, int column, int watchSeconds);

// "Not pinned" over `localBlocks` local blocks, of which 100,000 pinned and 60 % indirect.
QJsonObject measureNotPinned(int localBlocks);

// A garbage collection whose report lists `cids` removed CIDs, in the repository window.
QJsonObject measureGcReport(int cids);

// A garbage collection whose answer reports removed CIDs without end, until the node's connection
// drops after `mib` MiB, in the repository window.
QJsonObject measureEndlessGc(int mib);

// The main window counting the refs of a pin with `blocks` distinct blocks below it (-1: an answer
// without end, which the node cuts after 1.2 GB), with the pin's indirect pins window opened while
// the count is under way; until both show the outcome.
QJsonObject measureLargeRefs(qint64 blocks);

// An upload that the node answers with `entries` entries, from the add request to its result box.
QJsonObject measureAddResult(int entries);

// An upload of `cids` files pinned locally and remotely through a service that takes 1 s per request
// and keeps each pin queued for 10 s; a refresh is asked for 3 s into the follow-up.
QJsonObject measureRemoteFollowUp(int cids);
