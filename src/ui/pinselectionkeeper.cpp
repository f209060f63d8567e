/*
 * Remembers which pins are selected, and which is current, when the model is about to take a new
 * list, and selects them again once it has. remember() runs on modelAboutToBeReset and records
 * pins by their index in the outgoing list. restore() runs on modelReset and walks the proxy's new
 * rows. For each row it asks the model where that row's pin stood in the old list, then rebuilds
 * the selection as runs of adjacent rows.
 */
#include "pinselectionkeeper.h"

#include "pinmodel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

// Parented to the view so it goes with it; the view is also held by a QPointer, so both slots
// check it before use.
PinSelectionKeeper::PinSelectionKeeper(QAbstractItemView* view, PinFilterProxyModel* proxy, PinModel* model)
    : QObject(view)
    , view(view)
    , proxy(proxy)
    , model(model)
{
    // Slots run in the order they were connected, so a proxy connected to the model earlier has
    // its new rows before restore() reads them.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &PinSelectionKeeper::remember);
    connect(model, &QAbstractItemModel::modelReset, this, &PinSelectionKeeper::restore);
}

// While nothing is hidden the proxy's rows are the model's.
int PinSelectionKeeper::sourceRowOf(int proxyRow, bool identity) const
{
    // A row the proxy does not map gives an invalid index, whose row() is -1; callers skip
    // negative rows.
    return identity ? proxyRow : proxy->mapToSource(proxy->index(proxyRow, 0)).row();
}

void PinSelectionKeeper::remember()
{
    selectedPins.clear();
    currentPin = -1;
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection || selection->model() != proxy)
        return;
    // Equal counts are taken to mean nothing is filtered, which skips mapToSource() for every row.
    const bool identity = proxy->rowCount() == model->rowCount();
    const QItemSelection ranges = selection->selection();
    if (!ranges.isEmpty()) {
        // Sized only when something is selected, so with no selection the array stays empty and
        // restore() can return early.
        selectedPins.resize(model->pinCount());
        for (const QItemSelectionRange& range : ranges) {
            // Ranges are inclusive and their columns are ignored: the whole row is put back.
            for (int row = range.top(); row <= range.bottom(); ++row) {
                const int source = sourceRowOf(row, identity);
                if (source >= 0)
                    selectedPins.setBit(model->pinIndexAt(source));
            }
        }
    }
    const QModelIndex current = selection->currentIndex();
    if (current.isValid()) {
        const int source = sourceRowOf(current.row(), identity);
        currentPin = source >= 0 ? model->pinIndexAt(source) : -1;
        currentColumn = current.column();
    }
}

void PinSelectionKeeper::restore()
{
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    const bool anything = !selectedPins.isEmpty() || currentPin >= 0;
    // Nothing remembered, or the view now shows another model: drop what was kept.
    if (!selection || selection->model() != proxy || !anything) {
        selectedPins.clear();
        currentPin = -1;
        return;
    }
    const bool identity = proxy->rowCount() == model->rowCount();
    const int shown = proxy->rowCount();
    const int lastColumn = proxy->columnCount() - 1;
    QItemSelection kept;
    int runStart = -1;
    int currentRow = -1;
    // Closes the run of selected rows ending at `end` as one range across all columns. With rows 3
    // to 5 selected and row 6 not, row 6 calls endRun(5), which appends 3..5.
    const auto endRun = [&](int end) {
        if (runStart >= 0)
            kept.append(QItemSelectionRange(proxy->index(runStart, 0), proxy->index(end, lastColumn)));
        runStart = -1;
    };
    for (int row = 0; row < shown; ++row) {
        const int source = sourceRowOf(row, identity);
        // The pin's index in the old list, or -1 when the pin is new to this list.
        const int before = source >= 0 ? model->previousPinIndexOf(model->pinIndexAt(source)) : -1;
        // The size check also covers an empty array, when only a current pin was remembered.
        const bool wasSelected = before >= 0 && before < selectedPins.size() && selectedPins.testBit(before);
        if (wasSelected && runStart < 0)
            runStart = row;
        else if (!wasSelected)
            endRun(row - 1);
        if (before >= 0 && before == currentPin)
            currentRow = row;
    }
    // Closes a run that reaches the last row.
    endRun(shown - 1);
    selectedPins.clear();
    currentPin = -1;
    // NoUpdate, so that making the row current does not change the selection.
    if (currentRow >= 0)
        selection->setCurrentIndex(proxy->index(currentRow, currentColumn), QItemSelectionModel::NoUpdate);
    if (!kept.isEmpty())
        selection->select(kept, QItemSelectionModel::Select);
}
