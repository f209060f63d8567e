/*
 * Fills QTableWidgets with new rows. Each fill function opens a HeldUpdates, which turns painting
 * and sorting off and restores both when it goes out of scope. It then records a KeptSelection
 * before clearing the table and restores that selection once the new items are set. Because held
 * is declared first, it is destroyed last, so any resort happens after the selection is back in
 * place. fitRowsToLineCounts uses HeldUpdates alone to set row heights.
 */
#include "tablefill.h"

#include "displaytext.h"

#include <QHash>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QSet>
#include <QTableWidget>

namespace {

class HeldUpdates
{
public:
    // Records the previous states, so a table that already had painting or sorting off keeps them
    // off afterwards.
    explicit HeldUpdates(QTableWidget* table)
        : table(table)
        , wasEnabled(table->updatesEnabled())
        , wasSorting(table->isSortingEnabled())
    {
        table->setUpdatesEnabled(false);
        // With sorting on, each setItem could reorder rows during the fill, and items placed by
        // row number would land in the wrong rows.
        table->setSortingEnabled(false);
    }
    ~HeldUpdates()
    {
        table->setSortingEnabled(wasSorting);
        table->setUpdatesEnabled(wasEnabled);
    }
    HeldUpdates(const HeldUpdates&) = delete;
    HeldUpdates& operator=(const HeldUpdates&) = delete;

private:
    QTableWidget* table;
    bool wasEnabled;
    bool wasSorting;
};

// A row is known by the text of its first cell: the selection and the current cell follow that
// text to wherever the new rows put it, and leave with it when it is no longer listed.
class KeptSelection
{
public:
    // Rows with the same first-cell text share one entry, so a selection on one of them comes back
    // on every row with that text.
    explicit KeptSelection(const QTableWidget* table)
    {
        const QModelIndexList indexes = table->selectionModel()->selectedIndexes();
        for (const QModelIndex& index : indexes)
            selectedColumnsByKey[keyOf(table, index.row())].insert(index.column());
        const QModelIndex current = table->currentIndex();
        if (current.isValid()) {
            hasCurrent = true;
            currentKey = keyOf(table, current.row());
            currentColumn = current.column();
        }
    }

    void restore(QTableWidget* table) const
    {
        if (selectedColumnsByKey.isEmpty() && !hasCurrent)
            return;
        QAbstractItemModel* model = table->model();
        int currentRow = -1;
        // Runs of consecutive selected rows, per column: one range each, not one per cell.
        QHash<int, int> runStartByColumn;
        QItemSelection selection;
        // Ends the column's open run at endRow and adds it as one range. For example, with rows 2
        // to 4 selected in column 0 and row 5 not, the loop at row 5 calls closeRun(0, 4), giving
        // (2,0)-(4,0). With no open run it does nothing.
        const auto closeRun = [&](int column, int endRow) {
            const auto start = runStartByColumn.constFind(column);
            if (start == runStartByColumn.constEnd())
                return;
            selection.append(QItemSelectionRange(model->index(*start, column), model->index(endRow, column)));
            runStartByColumn.erase(start);
        };
        const int rows = table->rowCount();
        const int columns = table->columnCount();
        for (int row = 0; row < rows; ++row) {
            const QString key = keyOf(table, row);
            // The current index goes to the first row that carries its key.
            if (hasCurrent && currentRow < 0 && key == currentKey)
                currentRow = row;
            const auto selected = selectedColumnsByKey.constFind(key);
            for (int column = 0; column < columns; ++column) {
                const bool isSelected
                    = selected != selectedColumnsByKey.constEnd() && selected->contains(column);
                if (isSelected && !runStartByColumn.contains(column))
                    runStartByColumn.insert(column, row);
                else if (!isSelected)
                    closeRun(column, row - 1);
            }
        }
        // Runs still open go down to the last row.
        for (int column = 0; column < columns; ++column)
            closeRun(column, rows - 1);
        QItemSelectionModel* selectionModel = table->selectionModel();
        // NoUpdate moves the current index without changing the selection, which the select call
        // then adds in one step.
        if (currentRow >= 0)
            selectionModel->setCurrentIndex(
                model->index(currentRow, currentColumn), QItemSelectionModel::NoUpdate);
        if (!selection.isEmpty())
            selectionModel->select(selection, QItemSelectionModel::Select);
    }

private:
    static QString keyOf(const QTableWidget* table, int row)
    {
        const QTableWidgetItem* item = table->item(row, 0);
        return item ? item->text() : QString();
    }

    QHash<QString, QSet<int>> selectedColumnsByKey;
    bool hasCurrent = false;
    QString currentKey;
    int currentColumn = 0;
};

} // namespace

// Cells past the column count are dropped, and cells missing from a short row get no item. Setting
// the row count to zero removes the old rows and their selection before the new rows are made.
void fillRows(QTableWidget* table, const QList<QStringList>& rows)
{
    HeldUpdates held(table);
    const KeptSelection kept(table);
    table->clearContents();
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    const int columns = table->columnCount();
    for (int row = 0; row < rows.size(); ++row) {
        const QStringList& cells = rows.at(row);
        for (int column = 0; column < columns && column < cells.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(clipLongLines(cells.at(column))));
    }
    kept.restore(table);
}

void fillSingleColumn(QTableWidget* table, const QStringList& values)
{
    HeldUpdates held(table);
    const KeptSelection kept(table);
    table->clearContents();
    table->setRowCount(0);
    table->setRowCount(int(values.size()));
    for (int row = 0; row < values.size(); ++row)
        table->setItem(row, 0, new QTableWidgetItem(clipLongLines(values.at(row))));
    kept.restore(table);
}

// Rows with one line or fewer keep the height they already have. With a default of 30 and a
// spacing of 16, three lines give 30 + 2 × 16 = 62.
void fitRowsToLineCounts(QTableWidget* table, const QList<int>& lineCounts)
{
    QHeaderView* header = table->verticalHeader();
    HeldUpdates held(table);
    // The default height holds one line; each further line adds the font's line spacing.
    // Measured from the font, not the cells, so it holds while the table is hidden too.
    const int oneLine = header->defaultSectionSize();
    const int lineSpacing = table->fontMetrics().lineSpacing();
    for (int row = 0; row < lineCounts.size() && row < table->rowCount(); ++row) {
        const int lines = lineCounts.at(row);
        if (lines > 1)
            header->resizeSection(row, oneLine + (lines - 1) * lineSpacing);
    }
}
