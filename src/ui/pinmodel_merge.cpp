#include "pinmodel.h"
#include "pinorder.h"

#include "offguithread.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <utility>
#include <vector>

// Values that arrive in the sort column move their rows a little later, many rows in one merge:
// the rows whose values did not change are still in order among themselves, so the changed ones
// are sorted on their own and merged in.

namespace {

using KeyedPin = PinOrder::KeyedPin;

// Walks the merged order front to back: the rows not leaving, with the moved pins (sorted) placed
// among them. `visit(key, pin)` returns false to stop the walk; so does walkMerge then.
template <typename Visit>
bool walkMerge(const QList<int>& rows, const QList<quint64>& keys, const std::vector<quint8>& leaving,
    const std::vector<KeyedPin>& moved, Visit visit)
{
    auto next = moved.cbegin();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (leaving[size_t(row)])
            continue;
        const KeyedPin staying { keys.at(row), rows.at(row) };
        for (; next != moved.cend() && *next < staying; ++next) {
            if (!visit(next->first, next->second))
                return false;
        }
        if (!visit(staying.first, staying.second))
            return false;
    }
    for (; next != moved.cend(); ++next) {
        if (!visit(next->first, next->second))
            return false;
    }
    return true;
}

// Whether the merge gives every row the pin it has now.
bool mergeKeepsEveryRow(const QList<int>& rows, const QList<quint64>& keys,
    const std::vector<quint8>& leaving, const std::vector<KeyedPin>& moved)
{
    qsizetype out = 0;
    return walkMerge(rows, keys, leaving, moved, [&](quint64, int pin) { return rows.at(out++) == pin; });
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
    walkMerge(rows, keys, leaving, moved, [&](quint64 key, int pin) {
        *outRow++ = pin;
        *outKey++ = key;
        return true;
    });
}

} // namespace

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

// Takes the pins waiting to move and gives them with their keys, in order. False when the keys of
// the rows no longer hold (kinds ran out of numbers): everything was sorted again instead.
bool PinModel::takeMovingPins(QList<int>& moving, std::vector<KeyedPin>& moved)
{
    moving = std::exchange(unsortedPins, {});
    for (const int pin : std::as_const(moving))
        awaitingSort[pin] = false;
    PinOrder ordering = currentOrder();
    moved.reserve(size_t(moving.size()));
    for (const int pin : std::as_const(moving))
        moved.push_back({ ordering.sortKey(pin), pin });
    if (ordering.kindsRenumbered() || rowSortKeys.size() != rowToPin.size()) {
        QList<int> rows;
        QList<quint64> keys;
        ordering.sortAll(rows, keys);
        showInOrder(std::move(rows), std::move(keys));
        return false;
    }
    std::sort(moved.begin(), moved.end());
    return true;
}

// Every moved pin keeps its row: only the rows' keys change.
void PinModel::takeKeysInPlace(const std::vector<KeyedPin>& moved)
{
    for (const KeyedPin& entry : moved)
        rowSortKeys[pinToRow.at(entry.second)] = entry.first;
    ++orderVersion;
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
    QList<int> moving;
    std::vector<KeyedPin> moved;
    if (!takeMovingPins(moving, moved))
        return;

    // Rows of the moving pins, marked by row so that the passes below read memory in order.
    std::vector<quint8> leaving(size_t(rowToPin.size()), 0);
    for (const int pin : std::as_const(moving))
        leaving[size_t(pinToRow.at(pin))] = 1;
    if (mergeKeepsEveryRow(rowToPin, rowSortKeys, leaving, moved)) {
        takeKeysInPlace(moved);
        return;
    }
    // Merged within the rows' own arrays: new ones cost more in fresh pages than the merge itself.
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
    QList<int> merging;
    std::vector<KeyedPin> moved;
    if (!takeMovingPins(merging, moved))
        return;
    std::vector<int> mergingRows;
    mergingRows.reserve(moved.size());
    for (const int pin : std::as_const(merging))
        mergingRows.push_back(pinToRow.at(pin));

    mergeRunning = true;
    const QPointer<PinModel> self(this);
    runOffGuiThread(
        [rows = rowToPin, keys = rowSortKeys, mergingRows = std::move(mergingRows), moved = std::move(moved),
            pinTotal = pins.size(), column = sortedColumn, direction = sortDirection]() mutable {
            MergedOrder merged;
            merged.column = column;
            merged.direction = direction;
            std::vector<quint8> leaving(size_t(rows.size()), 0);
            for (const int row : mergingRows)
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
        takeKeysInPlace(merged.moved);
    } else {
        reorderRows([&] {
            rowToPin = std::move(merged.rows);
            rowSortKeys = std::move(merged.keys);
            pinToRow = std::move(merged.pinRows);
        });
    }
}
