#include "finishedpinlist.h"

#include "helperthread.h"
#include "malformedanswer.h"
#include "pinlistparser.h"

#include <algorithm>
#include <utility>

namespace {

// Below this a piece is read faster than a thread starts and its result is merged.
constexpr qsizetype kBytesPerPart = 8 * 1024 * 1024;

qsizetype totalSize(const QByteArrayList& slices)
{
    qsizetype size = 0;
    for (const QByteArray& slice : slices)
        size += slice.size();
    return size;
}

// One copy; each slice is released as soon as it is in.
QByteArray joinSlices(QByteArrayList slices)
{
    if (slices.size() == 1)
        return slices.takeFirst();
    QByteArray body;
    body.reserve(totalSize(slices));
    for (QByteArray& slice : slices) {
        body.append(slice);
        slice = QByteArray();
    }
    return body;
}

QByteArray bytesFrom(const QByteArrayList& slices, qsizetype offset)
{
    QByteArray bytes;
    for (const QByteArray& slice : slices) {
        if (offset < slice.size())
            bytes.append(QByteArrayView(slice).sliced(std::max<qsizetype>(offset, 0)));
        offset -= slice.size();
    }
    return bytes;
}

// Whether the first line of the body, ended within the first slice, is an entry.
bool opensWithEntry(const QByteArrayList& slices)
{
    if (slices.isEmpty())
        return false;
    const QByteArray& first = slices.first();
    const qsizetype lineFeed = first.indexOf('\n');
    PinEntry entry;
    return lineFeed >= 0 && parsePinLsLine(QByteArray::fromRawData(first.constData(), lineFeed), &entry);
}

// Whether the body is in the line form: its first line is an entry and more follows it, so the
// whole can be no single JSON document.
bool isLineForm(const QByteArrayList& slices)
{
    if (!opensWithEntry(slices))
        return false;
    const QByteArray& first = slices.first();
    const auto hasText = [](QByteArrayView bytes) { return !bytes.trimmed().isEmpty(); };
    if (hasText(QByteArrayView(first).sliced(first.indexOf('\n') + 1)))
        return true;
    return std::any_of(slices.cbegin() + 1, slices.cend(), hasText);
}

// Cuts the slices after the first line feed at or beyond `offset`; the second part is empty when
// there is none.
std::pair<QByteArrayList, QByteArrayList> cutAfterLineFeed(QByteArrayList slices, qsizetype offset)
{
    qsizetype passed = 0;
    for (qsizetype i = 0; i < slices.size(); ++i) {
        const QByteArray& slice = slices.at(i);
        const qsizetype lineFeed = slice.indexOf('\n', std::max<qsizetype>(offset - passed, 0));
        passed += slice.size();
        if (lineFeed < 0)
            continue;
        QByteArrayList first = slices.first(i);
        QByteArrayList second = slices.sliced(i + 1);
        if (lineFeed + 1 == slice.size()) {
            first.append(slice);
        } else {
            first.append(slice.first(lineFeed + 1));
            second.prepend(slice.sliced(lineFeed + 1));
        }
        return { std::move(first), std::move(second) };
    }
    return { std::move(slices), {} };
}

ParsedPinsPayload readLinesInParts(QByteArrayList slices, const QList<PinEntry>& heldPins, int parts)
{
    if (parts > 1) {
        const int earlierParts = parts / 2;
        const qsizetype cut = totalSize(slices) * earlierParts / parts;
        std::pair<QByteArrayList, QByteArrayList> pieces = cutAfterLineFeed(std::move(slices), cut);
        if (pieces.second.isEmpty())
            return parsePinLinesByCid(joinSlices(std::move(pieces.first)), heldPins);
        ParsedPinsPayload earlier;
        HelperThread readingEarlier(
            [&] { earlier = readLinesInParts(std::move(pieces.first), heldPins, earlierParts); });
        ParsedPinsPayload later = readLinesInParts(std::move(pieces.second), heldPins, parts - earlierParts);
        readingEarlier.join();
        ParsedPinsPayload merged;
        merged.pins = mergeSortedByCid(std::move(earlier.pins), std::move(later.pins));
        return merged;
    }
    return parsePinLinesByCid(joinSlices(std::move(slices)), heldPins);
}

} // namespace

ParsedPinsPayload parsePinListSlicesByCid(QByteArrayList slices, const QList<PinEntry>& heldPins, int parts)
{
    if (parts > 1 && isLineForm(slices))
        return readLinesInParts(std::move(slices), heldPins, parts);
    return parsePinListBodyByCid(joinSlices(std::move(slices)), heldPins);
}

namespace {

// A listing in the object form is one, with or without keys; any other is one by the rule of a
// listing of lines.
QString pinListFault(
    const ParsedPinsPayload& payload, bool hasText, bool endsInsideEntry, const QByteArrayList& keptBody)
{
    if (payload.total > 0 || (hasText && payload.pins.isEmpty() && isPinKeysDocument(keptBody.join())))
        return {};
    return lineListingFault(
        hasText, !payload.pins.isEmpty(), endsInsideEntry, QStringLiteral("it holds no whole entry"));
}

} // namespace

ParsedPinList parseFinishedPinList(QByteArrayList slices, qsizetype tailStart, int streamedCount,
    bool sortedByCid, const QList<PinEntry>& heldPins)
{
    // An unended last line counts only when it is an entry.
    const QByteArray tail = bytesFrom(slices, tailStart);
    const bool tailHasText = !QByteArrayView(tail).trimmed().isEmpty();
    PinEntry probe;
    const bool tailIsEntry = tailHasText && parsePinLsLine(tail, &probe);
    const bool hasText = streamedCount > 0 || tailHasText;
    // A body that opens with an entry holds one. Any other may turn out to hold none, and is then
    // read once more to tell the object form without a key from no listing at all: it is kept for
    // that, shared rather than copied.
    const QByteArrayList keptBody = hasText && !opensWithEntry(slices) ? slices : QByteArrayList();

    ParsedPinList result;
    if (sortedByCid) {
        const int parts = HelperThread::partsFor(totalSize(slices), kBytesPerPart);
        result.payload = parsePinListSlicesByCid(std::move(slices), heldPins, parts);
    } else {
        result.payload = parsePinListBody(joinSlices(std::move(slices)));
    }
    // The object form: report its keys, not the lines it happened to be printed on.
    result.count = result.payload.total > 0 ? result.payload.total : streamedCount + (tailIsEntry ? 1 : 0);
    result.fault = pinListFault(result.payload, hasText, tailHasText && !tailIsEntry, keptBody);
    return result;
}
