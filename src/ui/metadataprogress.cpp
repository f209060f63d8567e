/*
 * Tracks bit flags per pin for one load and keeps four running counts in step with them. Each
 * update goes through change, which applies the bits and then moves each count by the difference
 * of its predicate before and after, so no rescan is needed. start sizes the flags for the load.
 * Size and kind answers for pins never requested are dropped.
 */
#include "metadataprogress.h"

namespace {

constexpr quint8 kRequested = 1;
constexpr quint8 kSizeKnown = 2;
constexpr quint8 kKindKnown = 4;
constexpr quint8 kSizeFailed = 8;
constexpr quint8 kKindFailed = 16;
constexpr quint8 kRefsFailed = 32;
constexpr quint8 kAnyFailure = kSizeFailed | kKindFailed | kRefsFailed;

bool isRequested(quint8 state)
{
    return state & kRequested;
}

bool isLoaded(quint8 state)
{
    return isRequested(state) && (state & kSizeKnown) && (state & kKindKnown) && !(state & kAnyFailure);
}

bool isSettled(quint8 state)
{
    // Settled needs both size and kind answered, either known or failed; a refs failure alone does
    // not settle a CID.
    return isRequested(state) && (state & (kSizeKnown | kSizeFailed)) && (state & (kKindKnown | kKindFailed));
}

bool hasFailed(quint8 state)
{
    return state & kAnyFailure;
}

} // namespace

void MetadataProgress::start(quint64 load, qsizetype pins)
{
    clear();
    countedLoad = load;
    states = QList<quint8>(pins, quint8(0));
}

void MetadataProgress::clear()
{
    states = {};
    countedLoad = 0;
    requestedCount = 0;
    loadedCount = 0;
    settledCount = 0;
    failedCount = 0;
}

void MetadataProgress::request(int pin)
{
    change(pin, kRequested, 0, false);
}

void MetadataProgress::setSize(int pin, bool known)
{
    // The latest answer wins: state 9 (requested, size failed) given known becomes (9|2)&~8 = 3.
    change(pin, known ? kSizeKnown : kSizeFailed, known ? kSizeFailed : kSizeKnown, true);
}

void MetadataProgress::setKind(int pin, bool known)
{
    change(pin, known ? kKindKnown : kKindFailed, known ? kKindFailed : kKindKnown, true);
}

void MetadataProgress::setRefsFailed(int pin)
{
    change(pin, kRefsFailed, 0, false);
}

void MetadataProgress::change(int pin, quint8 set, quint8 cleared, bool onlyRequested)
{
    if (pin < 0 || pin >= states.size())
        return;
    const quint8 before = states.at(pin);
    if (onlyRequested && !isRequested(before))
        return;
    const quint8 after = quint8((before | set) & ~cleared);
    if (after == before)
        return;
    states[pin] = after;
    requestedCount += int(isRequested(after)) - int(isRequested(before));
    loadedCount += int(isLoaded(after)) - int(isLoaded(before));
    settledCount += int(isSettled(after)) - int(isSettled(before));
    failedCount += int(hasFailed(after)) - int(hasFailed(before));
}
