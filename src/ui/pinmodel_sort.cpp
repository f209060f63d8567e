#include "pinmodel.h"
#include "pinorder.h"

#include "offguithread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

// Sorting reads the rows' values through 64-bit keys where it can: the columns whose values
// arrive while the table is shown (refs, size, kind) are compared as (key, pin index) pairs kept in
// row order, so a merge walks two arrays instead of a million records scattered over memory. Keys
// hold a group in their top bits (known values first, whatever the order) and the value below,
// reversed for a descending sort.

namespace {

constexpr quint64 kGroupSpan = quint64(1) << 62;
constexpr quint64 kValueMask = kGroupSpan - 1;

int compareText(const QString& a, const QString& b)
{
    if (a.isEmpty() != b.isEmpty())
        return a.isEmpty() ? 2 : -2;
    const int order = QString::compare(a, b, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

using KeyedPin = std::pair<quint64, int>;

// The first code units of a text, packed so that comparing the words compares the texts as far
// as they reach (UTF-16 units in order, a shorter text first). Sorting these, side by side in one
// array, reads memory in order; only texts that agree that far are compared whole.
struct TextPrefixKey {
    static constexpr int kUnits = 16;
    quint64 words[kUnits / 4] = {};
    int pin = 0;

    TextPrefixKey(const QString& text, int pin)
        : pin(pin)
    {
        const qsizetype units = std::min<qsizetype>(kUnits, text.size());
        for (qsizetype i = 0; i < units; ++i)
            words[i / 4] |= quint64(text.at(i).unicode()) << (48 - 16 * (i % 4));
    }

    // -1, 0 or 1 as far as the prefixes go.
    int comparePrefix(const TextPrefixKey& other) const
    {
        for (int word = 0; word < kUnits / 4; ++word) {
            if (words[word] != other.words[word])
                return words[word] < other.words[word] ? -1 : 1;
        }
        return 0;
    }
};

// Whether merging the moved pins (sorted) back in among the rows not leaving gives every row the
// pin it has now.
bool mergeKeepsEveryRow(const QList<int>& rowToPin, const QList<quint64>& keys,
    const std::vector<quint8>& leaving, const std::vector<KeyedPin>& moved)
{
    qsizetype out = 0;
    const auto keeps = [&](int pin) { return rowToPin.at(out++) == pin; };
    auto next = moved.cbegin();
    for (qsizetype row = 0; row < rowToPin.size(); ++row) {
        if (leaving[size_t(row)])
            continue;
        const KeyedPin staying { keys.at(row), rowToPin.at(row) };
        for (; next != moved.cend() && *next < staying; ++next) {
            if (!keeps(next->second))
                return false;
        }
        if (!keeps(staying.second))
            return false;
    }
    for (; next != moved.cend(); ++next) {
        if (!keeps(next->second))
            return false;
    }
    return true;
}

// The rows that stay are closed up towards the front, then they and the moved pins are merged
// from the back, where the room the leaving rows left is.
void mergeInPlace(int* rows, quint64* keys, qsizetype rowTotal, const std::vector<quint8>& leaving,
    const std::vector<KeyedPin>& moved)
{
    qsizetype kept = 0;
    for (qsizetype row = 0; row < rowTotal; ++row) {
        if (leaving[size_t(row)])
            continue;
        rows[kept] = rows[row];
        keys[kept] = keys[row];
        ++kept;
    }
    qsizetype stay = kept - 1;
    qsizetype move = qsizetype(moved.size()) - 1;
    for (qsizetype out = rowTotal - 1; move >= 0; --out) {
        if (stay >= 0 && moved[size_t(move)] < KeyedPin { keys[stay], rows[stay] }) {
            rows[out] = rows[stay];
            keys[out] = keys[stay];
            --stay;
        } else {
            rows[out] = moved[size_t(move)].second;
            keys[out] = moved[size_t(move)].first;
            --move;
        }
    }
}

// The same merge into new arrays, for a worker that reads the rows while the table shows them.
void mergeInto(const QList<int>& rows, const QList<quint64>& keys, const std::vector<quint8>& leaving,
    const std::vector<KeyedPin>& moved, QList<int>& mergedRows, QList<quint64>& mergedKeys)
{
    mergedRows.resize(rows.size());
    mergedKeys.resize(rows.size());
    int* outRow = mergedRows.data();
    quint64* outKey = mergedKeys.data();
    const auto put = [&](quint64 key, int pin) {
        *outRow++ = pin;
        *outKey++ = key;
    };
    auto next = moved.cbegin();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (leaving[size_t(row)])
            continue;
        const KeyedPin staying { keys.at(row), rows.at(row) };
        for (; next != moved.cend() && *next < staying; ++next)
            put(next->first, next->second);
        put(staying.first, staying.second);
    }
    for (; next != moved.cend(); ++next)
        put(next->first, next->second);
}

} // namespace

PinOrder::PinOrder(const QList<PinEntry>& pins, const QList<PinModel::RowKeys>& rowKeys,
    const QStringList& kindNames, int column, Qt::SortOrder direction, QMap<QString, quint64>& kindRanks)
    : pins(pins)
    , rowKeys(rowKeys)
    , kindNames(kindNames)
    , column(column)
    , direction(direction)
    , kindRanks(kindRanks)
{ }

bool PinOrder::usesKeys(int column)
{
    return column == PinModel::RefsColumn || column == PinModel::KindColumn
        || column == PinModel::DagSizeColumn;
}

quint64 PinOrder::sortKey(int pin)
{
    const auto key = [this](quint64 group, quint64 value) {
        value = std::min(value, kValueMask);
        if (direction == Qt::DescendingOrder)
            value = kValueMask - value;
        return group * kGroupSpan + value;
    };
    const PinModel::RowKeys& keys = rowKeys.at(pin);
    switch (column) {
    case PinModel::RefsColumn:
        // 0: a count, 1: recursive but not counted yet, 2: not a recursive pin.
        if (keys.type != PinModel::PinType::Recursive)
            return key(2, 0);
        return keys.refsCount >= 0 ? key(0, quint64(keys.refsCount)) : key(1, 0);
    case PinModel::DagSizeColumn:
        return keys.dagSize >= 0 ? key(0, quint64(keys.dagSize)) : key(1, 0);
    case PinModel::KindColumn:
        return keys.kind == 0 ? key(1, 0) : key(0, kindRank(kindNames.at(keys.kind - 1)));
    default:
        return 0;
    }
}

// Kinds are few ("Directory", "File", ...): each gets a number that keeps the order of the texts,
// picked between its neighbours' numbers so that earlier numbers never change.
quint64 PinOrder::kindRank(const QString& kind)
{
    const auto found = kindRanks.constFind(kind);
    if (found != kindRanks.constEnd())
        return *found;
    const auto next = kindRanks.lowerBound(kind);
    const quint64 above = next == kindRanks.constEnd() ? kValueMask : *next;
    const quint64 below = next == kindRanks.constBegin() ? 0 : *std::prev(next);
    if (above - below >= 2)
        return *kindRanks.insert(kind, below + (above - below) / 2);
    // No number left between the neighbours: spread all kinds out again.
    kindRanks.insert(kind, 0);
    quint64 rank = 0;
    const quint64 step = kValueMask / quint64(kindRanks.size() + 1);
    for (auto it = kindRanks.begin(); it != kindRanks.end(); ++it)
        *it = rank += step;
    renumbered = true;
    return kindRanks.value(kind);
}

// The order of the text columns, strict and total: equal texts keep the order the pins were given
// in, in both sort orders. The other columns sort by their keys.
bool PinOrder::sortsBefore(int pinA, int pinB) const
{
    int order = compareText(sortText(pinA), sortText(pinB));
    // ±1 orders two known values, which a descending sort flips; ±2 orders known before unknown.
    if (direction == Qt::DescendingOrder && (order == 1 || order == -1))
        order = -order;
    return order != 0 ? order < 0 : pinA < pinB;
}

void PinOrder::sortAll(QList<int>& order, QList<quint64>& keys)
{
    order.resize(pins.size());
    std::iota(order.begin(), order.end(), 0);
    keys.clear();
    if (column < 0)
        return;
    if (!usesKeys(column)) {
        const auto before = [this](int a, int b) { return sortsBefore(a, b); };
        // Pins arrive sorted by CID: checking costs a fraction of sorting.
        if (!std::is_sorted(order.cbegin(), order.cend(), before))
            sortByText(order);
        return;
    }
    std::vector<KeyedPin> keyed(size_t(pins.size()));
    do {
        renumbered = false;
        for (int pin = 0; pin < pins.size(); ++pin)
            keyed[size_t(pin)] = { sortKey(pin), pin };
    } while (renumbered); // the keys made before a renumbering are stale
    if (!std::is_sorted(keyed.cbegin(), keyed.cend()))
        std::sort(keyed.begin(), keyed.end());
    keys.resize(pins.size());
    for (size_t row = 0; row < keyed.size(); ++row) {
        keys[qsizetype(row)] = keyed[row].first;
        order[qsizetype(row)] = keyed[row].second;
    }
}

const QString& PinOrder::sortText(int pin) const
{
    const PinEntry& entry = pins.at(pin);
    switch (column) {
    case PinModel::TypeColumn:
        return entry.type;
    case PinModel::NameColumn:
        return entry.name;
    default:
        return entry.cid;
    }
}

// The order sortsBefore() gives, reached without chasing every row's text at every comparison:
// empty texts go last in pin order, the others are sorted by their prefix keys.
void PinOrder::sortByText(QList<int>& order) const
{
    std::vector<TextPrefixKey> known;
    known.reserve(size_t(pins.size()));
    QList<int> empty;
    for (int pin = 0; pin < pins.size(); ++pin) {
        const QString& text = sortText(pin);
        if (text.isEmpty())
            empty.append(pin);
        else
            known.emplace_back(text, pin);
    }
    const bool descending = direction == Qt::DescendingOrder;
    std::sort(known.begin(), known.end(), [this, descending](const TextPrefixKey& a, const TextPrefixKey& b) {
        const int byPrefix = a.comparePrefix(b);
        if (byPrefix != 0)
            return descending ? byPrefix > 0 : byPrefix < 0;
        return sortsBefore(a.pin, b.pin);
    });
    qsizetype row = 0;
    for (const TextPrefixKey& key : known)
        order[row++] = key.pin;
    for (const int pin : std::as_const(empty))
        order[row++] = pin;
}

void PinModel::sort(int column, Qt::SortOrder order)
{
    if (column < -1 || column >= ColumnCount)
        return;
    sortedColumn = column;
    sortDirection = order;
    kindRanks.clear();
    forgetPendingSort();
    QList<int> rows;
    QList<quint64> keys;
    currentOrder().sortAll(rows, keys);
    showInOrder(std::move(rows), std::move(keys));
}

PinOrder PinModel::currentOrder()
{
    return PinOrder(pins, rowKeys, kindNames, sortedColumn, sortDirection, kindRanks);
}

void PinModel::forgetPendingSort()
{
    for (const int pin : std::as_const(unsortedPins))
        awaitingSort[pin] = false;
    unsortedPins.clear();
    resortTimer->stop();
}

void PinModel::noteSortValueChanged(int pin, int column)
{
    if (column != sortedColumn || awaitingSort.at(pin))
        return;
    awaitingSort[pin] = true;
    unsortedPins.append(pin);
    if (!resortTimer->isActive())
        resortTimer->start();
}

// The rows whose values did not change are still in order among themselves: the changed ones
// are sorted on their own and merged in, in two passes over the rows.
void PinModel::applyPendingSort()
{
    resortTimer->stop();
    if (unsortedPins.isEmpty())
        return;
    QElapsedTimer spent;
    spent.start();
    // Views and proxies re-map every row after a move: on a large table that is most of the
    // cost, so the merges there are spaced out to keep them a small share of the time.
    const auto spaceNextMerge = qScopeGuard([this, &spent] {
        resortTimer->setInterval(
            int(qBound(qint64(MinResortDelayMs), 8 * spent.elapsed(), qint64(MaxResortDelayMs))));
    });
    QList<int> moving = std::exchange(unsortedPins, {});
    for (const int pin : std::as_const(moving))
        awaitingSort[pin] = false;

    PinOrder ordering = currentOrder();
    std::vector<KeyedPin> moved;
    moved.reserve(size_t(moving.size()));
    for (const int pin : std::as_const(moving))
        moved.push_back({ ordering.sortKey(pin), pin });
    if (ordering.kindsRenumbered() || rowSortKeys.size() != rowToPin.size()) {
        // The keys of the rows no longer hold: sort everything again (kinds ran out of numbers).
        QList<int> rows;
        QList<quint64> keys;
        ordering.sortAll(rows, keys);
        showInOrder(std::move(rows), std::move(keys));
        return;
    }
    std::sort(moved.begin(), moved.end());

    // Rows of the moving pins, marked by row so that the passes below read memory in order.
    std::vector<quint8>& leaving = leavingRows;
    leaving.resize(size_t(rowToPin.size()), 0);
    std::vector<int> markedRows;
    markedRows.reserve(size_t(moving.size()));
    for (const int pin : std::as_const(moving)) {
        markedRows.push_back(pinToRow.at(pin));
        leaving[size_t(markedRows.back())] = 1;
    }
    const auto unmark = qScopeGuard([&] {
        for (const int row : markedRows)
            leaving[size_t(row)] = 0;
    });
    if (mergeKeepsEveryRow(rowToPin, rowSortKeys, leaving, moved)) {
        for (const KeyedPin& entry : moved)
            rowSortKeys[pinToRow.at(entry.second)] = entry.first;
        ++orderVersion;
        return;
    }
    // Merged within the rows' own arrays: new ones for a million rows cost more in fresh pages
    // than the merge itself.
    reorderRows([&] {
        mergeInPlace(rowToPin.data(), rowSortKeys.data(), rowToPin.size(), leaving, moved);
        indexRows();
    });
}

void PinModel::onResortTimer()
{
    if (rowToPin.size() < BackgroundMergeRows)
        applyPendingSort();
    else
        mergePendingSortInBackground();
}

struct PinModel::MergedOrder {
    std::vector<KeyedPin> moved; // the merged pins with their keys, in order
    int column = -1; // the sort they were merged for
    Qt::SortOrder direction = Qt::AscendingOrder;
    bool keepsEveryRow = false;
    QList<int> rows;
    QList<quint64> keys;
    QList<int> pinRows;
};

// At a million rows a merge walks tens of megabytes, a few milliseconds on a quiet machine and
// over a hundred on a busy one: it runs on a worker from copies of the order, and the rows move in
// one layout change when it is done. Values arriving meanwhile wait for the next merge.
void PinModel::mergePendingSortInBackground()
{
    // While a new list is being prepared, the rows shown are about to go.
    if (unsortedPins.isEmpty() || mergeRunning || preparing)
        return;
    QList<int> merging = std::exchange(unsortedPins, {});
    for (const int pin : std::as_const(merging))
        awaitingSort[pin] = false;
    PinOrder ordering = currentOrder();
    std::vector<KeyedPin> moved;
    moved.reserve(size_t(merging.size()));
    for (const int pin : std::as_const(merging))
        moved.push_back({ ordering.sortKey(pin), pin });
    if (ordering.kindsRenumbered() || rowSortKeys.size() != rowToPin.size()) {
        QList<int> rows;
        QList<quint64> keys;
        ordering.sortAll(rows, keys);
        showInOrder(std::move(rows), std::move(keys));
        return;
    }
    std::sort(moved.begin(), moved.end());
    std::vector<int> leavingRows;
    leavingRows.reserve(moved.size());
    for (const int pin : std::as_const(merging))
        leavingRows.push_back(pinToRow.at(pin));

    mergeRunning = true;
    const QPointer<PinModel> self(this);
    runOffGuiThread(
        [rows = rowToPin, keys = rowSortKeys, leavingRows = std::move(leavingRows), moved = std::move(moved),
            pinTotal = pins.size(), column = sortedColumn, direction = sortDirection]() mutable {
            MergedOrder merged;
            merged.column = column;
            merged.direction = direction;
            std::vector<quint8> leaving(size_t(rows.size()), 0);
            for (const int row : leavingRows)
                leaving[size_t(row)] = 1;
            merged.keepsEveryRow = mergeKeepsEveryRow(rows, keys, leaving, moved);
            if (!merged.keepsEveryRow) {
                mergeInto(rows, keys, leaving, moved, merged.rows, merged.keys);
                merged.pinRows.resize(pinTotal);
                for (qsizetype row = 0; row < merged.rows.size(); ++row)
                    merged.pinRows[merged.rows.at(row)] = int(row);
            }
            merged.moved = std::move(moved);
            return merged;
        },
        [self, version = orderVersion, load = generation, merging](MergedOrder& merged) {
            if (self)
                self->adoptMergedOrder(version, load, merging, merged);
        });
}

void PinModel::adoptMergedOrder(quint64 version, quint64 load, const QList<int>& merging, MergedOrder& merged)
{
    mergeRunning = false;
    // Values that arrived while this merge ran wait for the next one.
    const auto mergeTheNextSoon = qScopeGuard([this] {
        if (!unsortedPins.isEmpty() && !resortTimer->isActive())
            resortTimer->start();
    });
    if (load != generation)
        return; // another list now: these pin numbers are not its
    if (version != orderVersion) {
        // The order changed meanwhile. A new sort placed these pins by their values already;
        // otherwise they are merged again into the new order.
        if (merged.column != sortedColumn || merged.direction != sortDirection)
            return;
        for (const int pin : merging) {
            if (!awaitingSort.at(pin)) {
                awaitingSort[pin] = true;
                unsortedPins.append(pin);
            }
        }
    } else if (merged.keepsEveryRow) {
        for (const KeyedPin& entry : merged.moved)
            rowSortKeys[pinToRow.at(entry.second)] = entry.first;
        ++orderVersion;
    } else {
        reorderRows([&] {
            rowToPin = std::move(merged.rows);
            rowSortKeys = std::move(merged.keys);
            pinToRow = std::move(merged.pinRows);
        });
    }
}

void PinModel::showInOrder(QList<int> order, QList<quint64> keys)
{
    reorderRows([&] {
        rowToPin = std::move(order);
        rowSortKeys = std::move(keys);
        indexRows();
    });
}

// Moves the rows to a new order as one layout change; persistent indexes (selection, current
// row, the proxy's mapping) follow their pins. `reorder` puts rowToPin, rowSortKeys and pinToRow
// in the new order.
template <typename Reorder> void PinModel::reorderRows(Reorder reorder)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<int> pinsBefore;
    pinsBefore.reserve(before.size());
    for (const QModelIndex& index : before)
        pinsBefore.append(rowToPin.at(index.row()));
    reorder();
    ++orderVersion;
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(pinToRow.at(pinsBefore.at(i)), before.at(i).column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void PinModel::setOrderQuietly(QList<int> order, QList<quint64> keys)
{
    rowToPin = std::move(order);
    rowSortKeys = std::move(keys);
    indexRows();
    ++orderVersion;
}

void PinModel::indexRows()
{
    pinToRow.resize(rowToPin.size());
    for (int row = 0; row < rowToPin.size(); ++row)
        pinToRow[rowToPin.at(row)] = row;
}
