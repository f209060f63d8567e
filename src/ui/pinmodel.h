#pragma once

#include "bytecounts.h"
#include "cidrowindex.h"
#include "ipfsrecords.h"

#include <QAbstractProxyModel>
#include <QAbstractTableModel>
#include <QFont>
#include <QList>
#include <QMap>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class PinOrder;
class QTimer;

struct PinTypeCounts {
    int recursive = 0;
    int direct = 0;
    int indirect = 0;
};


// The rows of the pin table: one PinEntry per row, metadata filled in cell by cell.
//
// The model sorts itself: rows are shown through a permutation of the pins, kept in order by the
// sort column. A value arriving in the sort column does not move its row at once; the rows
// whose values changed are merged into place together a little later, so that a stream of
// metadata answers costs a few merges a second instead of one re-sort per answer.
class PinModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { CidColumn = 0, RefsColumn, TypeColumn, KindColumn, DagSizeColumn, NameColumn, ColumnCount };

    // The value a cell sorts by: counts and sizes as numbers, text as stored; invalid or empty
    // while the value is not known.
    static constexpr int SortRole = Qt::UserRole + 1;

    // Pin type of a row, decoded once per load so that filtering and sorting compare no text.
    enum class PinType : quint8 { Recursive, Direct, Indirect, Other };

    explicit PinModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;

    // Sorts by column (-1: the order the pins were given in). Unknown values stay last in both
    // orders; equal values keep the order the pins were given in.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return sortedColumn; }
    Qt::SortOrder sortOrder() const { return sortDirection; }
    // Moves the rows whose sort values changed since the last sort to their places now.
    void applyPendingSort();
    // Whether rows wait to move to their places, or are being merged into them on a worker.
    bool hasPendingSort() const { return !unsortedPins.isEmpty() || mergeRunning; }
    // From this many rows on, the rows whose values arrived are merged into place on a worker.
    static constexpr int BackgroundMergeRows = 100000;

    // What a new list takes over from the rows it replaces, for the pins both hold: a reload
    // then shows each of them at once with what was known of it, in the place that gives, instead
    // of as unknown until its answers come back.
    enum class CarryOver : quint8 { Nothing, RefsCounts, AllValues };

    void setPins(const QList<PinEntry>& pins, CarryOver carry = CarryOver::Nothing);
    // As setPins, but a large list's index, keys and order are made on a worker first: the table
    // shows the previous rows until pinsApplied. A later setPins, setPinsInBackground or clear
    // supersedes a list still being prepared.
    void setPinsInBackground(QList<PinEntry> pins, CarryOver carry = CarryOver::Nothing);
    bool isPreparingPins() const { return preparing; }
    static constexpr int BackgroundPrepareRows = 100000;
    void setRefsCount(const QString& cid, int refsCount);
    void setDagSize(const QString& cid, qint64 dagSize);
    void setKind(const QString& cid, const QString& kind);
    void clear();

    const PinEntry* pinAt(int row) const;
    // What sorting and the type rule read of a row, packed apart from the records so that
    // sorting a million rows walks 16 bytes per row instead of whole records.
    struct RowKeys {
        qint64 dagSize = -1;
        int refsCount = -1;
        PinType type = PinType::Other;
        quint16 kind = 0; // 0 while not known, else one more than its place in kindNames
    };
    const RowKeys& rowKeysAt(int row) const { return rowKeys.at(rowToPin.at(row)); }
    // The kind shown in a row, empty while not known.
    QString kindAt(int row) const { return kindText(rowKeysAt(row)); }
    int pinCount() const { return int(pins.size()); }
    PinType pinTypeAt(int row) const { return rowKeysAt(row).type; }
    // Where a row's pin stands in the list given to setPins: stays with the pin while rows move.
    int pinIndexAt(int row) const { return rowToPin.at(row); }
    // The pins in the order given to setPins, whatever the sort.
    const PinEntry& pinAtIndex(int pinIndex) const { return pins.at(pinIndex); }
    // All of them: a copy shares them, and since the entries never change within a load, a
    // worker may read one while the table shows them.
    const QList<PinEntry>& pinList() const { return pins; }
    // The index of the CID's first pin in that list, -1 when no pin has it.
    int firstPinIndexOf(const QString& cid) const;
    // Where the same pin (CID and, where it can, type) stood in the list the current one replaced,
    // -1 when that list did not hold it.
    int previousPinIndexOf(int pinIndex) const
    {
        return pinIndex >= 0 && pinIndex < previousPins.size() ? previousPins.at(pinIndex) : -1;
    }
    // Changes with every setPins and clear, so that what was derived from the rows can tell.
    quint64 loadGeneration() const { return generation; }
    PinTypeCounts countsByType() const { return typeCounts; }
    // Sum of the DAG sizes known so far, over all rows; held at the largest qint64.
    qint64 knownDagSizeTotal() const { return knownSizeTotal.value(); }
    QStringList allCids() const;

    static QString formatSize(qint64 bytes);
    // A sum of sizes: one held at the largest qint64 is only a lower bound, and says so.
    static QString formatSizeTotal(qint64 bytes);

signals:
    // The rows last given to setPins or setPinsInBackground are the table's now.
    void pinsApplied();

private:
    // What showing a list takes besides the list itself, made in one go wherever it is made.
    // The rows a new list replaces, as they stood when it was given.
    struct ShownRows {
        QList<PinEntry> pins;
        CidRowIndex index;
        QList<RowKeys> rowKeys;
        QStringList kindNames;
        CarryOver carry = CarryOver::Nothing;
    };
    ShownRows shownRows(CarryOver carry) const;

    struct PreparedPins {
        QList<PinEntry> pins;
        CidRowIndex index;
        QList<RowKeys> rowKeys;
        QList<int> previousPins;
        ByteCountTotal knownSizeTotal;
        QList<int> order;
        QList<quint64> keys;
        QMap<QString, quint64> kindRanks;
        PinTypeCounts typeCounts;
        int column = -1;
        Qt::SortOrder direction = Qt::AscendingOrder;
    };
    static PreparedPins prepare(
        QList<PinEntry> pins, const ShownRows& previous, int column, Qt::SortOrder direction);
    static void takeOverKnownValues(PreparedPins& prepared, const ShownRows& previous);
    void adopt(PreparedPins prepared);

    template <typename Update> void updateRowsOfCid(const QString& cid, Update update);
    QString kindText(const RowKeys& keys) const;
    quint16 kindNumber(const QString& kind);
    static void releaseRows(QList<PinEntry> oldPins);

    // Sorting (pinmodel_sort.cpp) and merging arriving values (pinmodel_merge.cpp). Rows whose
    // values changed wait at least this long to move, so that the answers of a busy stretch move
    // together.
    static constexpr int MinResortDelayMs = 250;
    static constexpr int MaxResortDelayMs = 2000;
    PinOrder currentOrder();
    void forgetPendingSort();
    void noteSortValueChanged(int pin, int column);
    bool takeMovingPins(QList<int>& moving, std::vector<std::pair<quint64, int>>& moved);
    void takeKeysInPlace(const std::vector<std::pair<quint64, int>>& moved);
    void onResortTimer();
    void mergePendingSortInBackground();
    struct MergedOrder;
    void adoptMergedOrder(quint64 version, quint64 load, const QList<int>& merging, MergedOrder& merged);
    void showInOrder(QList<int> order, QList<quint64> keys);
    void reorderRows(const std::function<void()>& reorder);
    void setOrderQuietly(QList<int> order, QList<quint64> keys);
    void indexRows(); // pinToRow from rowToPin

    QList<PinEntry> pins;
    CidRowIndex rowsByCid; // CID to indexes into pins
    QList<RowKeys> rowKeys; // by index into pins
    QList<int> previousPins; // by index into pins: see previousPinIndexOf
    QList<int> rowToPin; // the shown order: index into pins of each row
    QList<int> pinToRow;
    QList<quint64> rowSortKeys; // by row, for the columns sorted through keys; else empty
    QMap<QString, quint64> kindRanks; // numbers of the kinds in the current keys
    QStringList kindNames; // the kinds met so far, named by RowKeys::kind
    int sortedColumn = -1;
    Qt::SortOrder sortDirection = Qt::AscendingOrder;
    QList<int> unsortedPins; // pins whose sort value changed since the last sort
    QList<bool> awaitingSort; // by index into pins: listed in unsortedPins
    QTimer* resortTimer = nullptr;
    bool mergeRunning = false; // a merge of arriving values runs on a worker
    quint64 orderVersion = 0; // changes whenever the rows' order or keys are replaced
    quint64 generation = 0;
    quint64 preparation = 0; // the list being prepared; older preparations are dropped
    bool preparing = false;
    ByteCountTotal knownSizeTotal;
    PinTypeCounts typeCounts; // types never change within a load
    mutable QFont cidFont;
    mutable QFont headerFont;
    mutable bool headerFontReady = false;
    mutable double cidFontDpi = -1.0;
};

// Hides indirect pins under the combined type filter and applies the search text to the CID
// or the Name column; the rows keep the model's order. While nothing is hidden the mapping is the
// identity and costs nothing; otherwise it is the list of the source rows shown, made again in
// one pass whenever the model's rows move, from the outcomes already worked out for each pin.
// A pin's CID, name and type never change within a load, so a change of data never shows or
// hides a row.
class PinFilterProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    enum SearchMode { SearchByCid = 0, SearchByName = 1 };

    explicit PinFilterProxyModel(QObject* parent = nullptr);

    void setTypeFilter(const QString& filter);
    QString currentTypeFilter() const { return typeFilter; }
    void setSearchMode(SearchMode mode);
    SearchMode currentSearchMode() const { return searchMode; }

    // The search: a fixed string, or an expression, matched case-sensitively unless told not to.
    void setFilterFixedString(const QString& pattern);
    void setFilterRegularExpression(const QRegularExpression& expression);
    QRegularExpression filterRegularExpression() const { return search.expression; }
    void setFilterCaseSensitivity(Qt::CaseSensitivity sensitivity);
    Qt::CaseSensitivity filterCaseSensitivity() const;

    // A search or type filter over more rows than this is worked out on several threads at once.
    static constexpr int RowsPerFilterThread = 100000;

    void setSourceModel(QAbstractItemModel* model) override;
    // The rows come sorted from the model itself (see PinModel::sort).
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

private:
    // The search decoded once per expression: an escaped fixed string becomes a plain
    // substring test, so that a row costs no regular expression match.
    struct DecodedSearch {
        QRegularExpression expression;
        bool empty = true;
        bool literal = false;
        Qt::CaseSensitivity sensitivity = Qt::CaseSensitive;
        QString needle;
        QString asciiLowerNeedle; // the needle lower-cased when it is all ASCII; else empty
        // A needle that is a whole CID: its codec and multihash, and the texts the table may show
        // it in (its CIDv1 in base32 and, for a dag-pb block that has one, its CIDv0).
        bool wholeCid = false;
        quint64 cidCodec = 0;
        QByteArray cidMultihash;
        QString cidV1Form;
        QString cidV0Form;
    };
    static DecodedSearch decode(const QRegularExpression& expression);
    static bool searchMatches(const DecodedSearch& search, const QString& text);
    static bool namesSearchedCid(const DecodedSearch& search, const QString& cid);
    bool showsEveryRow() const;
    bool accepts(int sourceRow) const;
    void prepareOutcomes() const;
    bool acceptsPinOf(int sourceRow, qint8* outcomes) const;
    bool rowAccepted(int sourceRow) const;
    void remap();
    void remapInParts(int total);
    // A change of the filter: one layout change, the rows still shown keeping their selection.
    template <typename Change> void refilter(Change change);
    void saveIndexes();
    void restoreIndexes();

    QString typeFilter;
    SearchMode searchMode = SearchByCid;
    bool hideIndirect = false;
    DecodedSearch search;
    QPointer<PinModel> pinModel;
    QList<QMetaObject::Connection> sourceConnections;

    bool identity = true; // every source row is shown
    QList<int> shownRows; // otherwise: the source rows shown, ascending
    // Whether each pin passes the filter, by index into the model's pins: 1, 0, or -1 not known
    // yet; kept until the filter or the load changes.
    mutable QList<qint8> outcomeByPin;
    mutable quint64 outcomesGeneration = 0;
    // Across a layout change: the proxy's persistent indexes and where they point in the source.
    QModelIndexList savedProxyIndexes;
    QList<QPersistentModelIndex> savedSourceIndexes;
};
