/*
 * Holds the pin table's rows: the pin entries, a CID index, and per-pin keys for refs count, DAG
 * size, kind and type, all shown through the rowToPin permutation. A new list goes through
 * prepare, which builds the index, the keys and the type counts, takes over values known from the
 * rows being replaced, and sorts; adopt then swaps the result in under a model reset. Large lists
 * are prepared on a worker, and a ticket in preparation drops any result that a later setPins,
 * setPinsInBackground or clear has superseded. Metadata setters find every row of a CID through
 * the index, update its keys in place, note the change for re-sorting and emit dataChanged for
 * that one cell.
 */
#include "pinmodel.h"

#include "backgroundrelease.h"
#include "offguithread.h"
#include "pinorder.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <thread>
#include <tuple>

namespace {

const QString EmptyPlaceholder = QStringLiteral("\u2014");
const QString PendingPlaceholder = QStringLiteral("\u2026");

// Returns the same font whatever the dpi; data() computes it once, on the first FontRole request
// for the CID column, and keeps it.
QFont cidFontForDpi(double dpi)
{
    Q_UNUSED(dpi)
    QFont font;
    font.setFamily(QStringLiteral("Courier New"));
    font.setPointSize(12);
    return font;
}

// The brushes are built once; a type that is not one of the three known types gets a default brush
// of style NoBrush, which data() turns into no foreground at all.
QBrush brushForType(const QString& type)
{
    static const QBrush recursiveBrush(QColor(0x27, 0xae, 0x60), Qt::SolidPattern);
    static const QBrush directBrush(QColor(0x29, 0x80, 0xb9), Qt::SolidPattern);
    static const QBrush indirectBrush(QColor(0x8e, 0x44, 0xad), Qt::SolidPattern);
    static const QBrush invalidBrush;
    if (type == u"recursive")
        return recursiveBrush;
    if (type == u"direct")
        return directBrush;
    if (type == u"indirect")
        return indirectBrush;
    return invalidBrush;
}

// Run once per row in prepare, so later filtering and sorting compare the enum instead of text.
PinModel::PinType pinTypeOf(const QString& type)
{
    if (type == u"recursive")
        return PinModel::PinType::Recursive;
    if (type == u"direct")
        return PinModel::PinType::Direct;
    if (type == u"indirect")
        return PinModel::PinType::Indirect;
    return PinModel::PinType::Other;
}

// The C locale keeps digits and the decimal point the same for every user, so formatSize(1536) is
// always "1.5 KB".
const QLocale& numberLocale()
{
    static const QLocale locale = QLocale::c();
    return locale;
}

// Other pins are counted nowhere, so the three counts can add up to fewer than the number of rows.
void countType(PinTypeCounts& counts, PinModel::PinType type)
{
    switch (type) {
    case PinModel::PinType::Recursive:
        ++counts.recursive;
        break;
    case PinModel::PinType::Direct:
        ++counts.direct;
        break;
    case PinModel::PinType::Indirect:
        ++counts.indirect;
        break;
    case PinModel::PinType::Other:
        break;
    }
}

} // namespace

PinModel::PinModel(QObject* parent)
    : QAbstractTableModel(parent)
    , resortTimer(new QTimer(this))
{
    // Fires once per start, after MinResortDelayMs, and hands control to onResortTimer.
    resortTimer->setSingleShot(true);
    resortTimer->setInterval(MinResortDelayMs);
    connect(resortTimer, &QTimer::timeout, this, &PinModel::onResortTimer);
}

int PinModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent never has children.
    return parent.isValid() ? 0 : int(pins.size());
}

int PinModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(ColumnCount);
}

// Asked for by the proxy for every row it maps; skip the generic checks that go through
// rowCount and columnCount.
QModelIndex PinModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checks against pins and ColumnCount directly; a row past the end yields an invalid index.
    if (parent.isValid() || row < 0 || column < 0 || row >= pins.size() || column >= ColumnCount)
        return {};
    return createIndex(row, column);
}

QVariant PinModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= pins.size() || index.column() < 0
        || index.column() >= ColumnCount)
        return {};

    static const QBrush cidBrush(QColor(0x9c, 0xa3, 0xaf), Qt::SolidPattern);
    static const QBrush namePlaceholderBrush(QColor(0xbd, 0xc3, 0xc7), Qt::SolidPattern);

    // index.row() is the shown row; rowToPin turns it into the pin's place in pins, and rowKeys is
    // indexed by that place, not by the row.
    const int pinIndex = rowToPin.at(index.row());
    const PinEntry& pin = pins.at(pinIndex);
    const RowKeys& keys = rowKeys.at(pinIndex);
    const bool recursive = keys.type == PinType::Recursive;

    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case CidColumn:
            return pin.cid;
        case RefsColumn:
            if (!recursive)
                return EmptyPlaceholder;
            // Refs apply only to recursive pins; a negative count means the answer has not
            // arrived, so the cell shows the pending placeholder.
            return keys.refsCount >= 0 ? QVariant(keys.refsCount) : QVariant(PendingPlaceholder);
        case TypeColumn:
            return pin.type.isEmpty() ? EmptyPlaceholder : pin.type;
        case KindColumn:
            // Kind number 0 means not known yet.
            return keys.kind == 0 ? PendingPlaceholder : kindText(keys);
        case DagSizeColumn:
            // A dagSize of -1 (the RowKeys default) shows as pending.
            return keys.dagSize >= 0 ? formatSize(keys.dagSize) : PendingPlaceholder;
        case NameColumn:
            return pin.name.isEmpty() ? EmptyPlaceholder : pin.name;
        }
        break;
    case Qt::FontRole:
        if (index.column() != CidColumn)
            return {};
        // A negative cidFontDpi marks the font as not yet made; the mutable members let this const
        // method cache it, and 96 dpi stands in when there is no primary screen.
        if (cidFontDpi < 0) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            cidFontDpi = screen ? screen->logicalDotsPerInch() : 96.0;
            cidFont = cidFontForDpi(cidFontDpi);
        }
        return cidFont;
    case Qt::ForegroundRole:
        switch (index.column()) {
        case CidColumn:
            return cidBrush;
        case RefsColumn:
            // The grey placeholder brush goes with every cell that shows a placeholder; an invalid
            // QVariant leaves the view's default colour.
            return recursive && keys.refsCount >= 0 ? QVariant() : QVariant(namePlaceholderBrush);
        case TypeColumn: {
            const QBrush brush = brushForType(pin.type);
            return brush.style() == Qt::NoBrush ? QVariant() : QVariant(brush);
        }
        case KindColumn:
            return keys.kind == 0 ? QVariant(namePlaceholderBrush) : QVariant();
        case DagSizeColumn:
            return keys.dagSize < 0 ? QVariant(namePlaceholderBrush) : QVariant();
        case NameColumn:
            return pin.name.isEmpty() ? QVariant(namePlaceholderBrush) : QVariant();
        }
        break;
    // UserRole gives the CID whatever the column.
    case Qt::UserRole:
        return pin.cid;
    // Unknown counts and sizes come back as invalid variants, so the sorting code can tell them
    // apart from real values such as 0.
    case SortRole:
        switch (index.column()) {
        case CidColumn:
            return pin.cid;
        case RefsColumn:
            return recursive && keys.refsCount >= 0 ? QVariant(keys.refsCount) : QVariant();
        case TypeColumn:
            return pin.type;
        case KindColumn:
            // kindText gives an empty string while the kind is unknown.
            return kindText(keys);
        case DagSizeColumn:
            return keys.dagSize >= 0 ? QVariant(keys.dagSize) : QVariant();
        case NameColumn:
            return pin.name;
        }
        break;
    default:
        break;
    }
    return {};
}

QVariant PinModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case CidColumn:
            return QStringLiteral("CID");
        case RefsColumn:
            return QStringLiteral("Refs");
        case TypeColumn:
            return QStringLiteral("Type");
        case KindColumn:
            return QStringLiteral("Kind");
        case DagSizeColumn:
            return QStringLiteral("Total DAG size");
        case NameColumn:
            return QStringLiteral("Name");
        default:
            return {};
        }
    }
    if (role == Qt::FontRole) {
        // Built once: the application font in bold, two points larger, or 10 points when the base
        // is below 9 (8 gives 10, 10 gives 12; a pixel-sized font reports -1 and also gets 10).
        if (!headerFontReady) {
            headerFont = QApplication::font();
            headerFont.setWeight(QFont::Bold);
            const int pointSize = headerFont.pointSize();
            headerFont.setPointSize(pointSize < 9 ? 10 : pointSize + 2);
            headerFontReady = true;
        }
        return headerFont;
    }
    return {};
}

Qt::ItemFlags PinModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Cells can be selected but not edited.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void PinModel::setPins(const QList<PinEntry>& newPins, CarryOver carry)
{
    // Bumping the ticket makes any background preparation still running stale, so its result is
    // dropped when it arrives.
    ++preparation;
    preparing = false;
    // The rows shown now are let go of before they are replaced, so that a large list is freed
    // in the background.
    PreparedPins prepared = prepare(newPins, shownRows(carry), sortedColumn, sortDirection);
    adopt(std::move(prepared));
    emit pinsApplied();
}

void PinModel::setPinsInBackground(QList<PinEntry> newPins, CarryOver carry)
{
    // Lists under BackgroundPrepareRows are prepared synchronously on this thread.
    if (newPins.size() < BackgroundPrepareRows) {
        setPins(newPins, carry);
        return;
    }
    // The ticket ties the worker's result to this call; only the latest call's result is adopted.
    const quint64 ticket = ++preparation;
    preparing = true;
    // The QPointer lets the result callback do nothing if the model was destroyed meanwhile.
    const QPointer<PinModel> model(this);
    // The rows shown now are shared with the worker, not copied: a value written meanwhile copies
    // the keys on this thread, and the worker's share is let go of here, before the result is taken.
    runOffGuiThread(
        [rows = std::move(newPins), previous = shownRows(carry), column = sortedColumn,
            direction = sortDirection]() mutable {
            // Moving the rows out of the mutable capture hands them to prepare without the lambda
            // keeping a second reference to them.
            return prepare(std::exchange(rows, {}), previous, column, direction);
        },
        [model, ticket](PreparedPins& prepared) {
            // Dropped when the model is gone or a later setPins, setPinsInBackground or clear
            // changed preparation.
            if (!model || ticket != model->preparation)
                return;
            model->preparing = false;
            model->adopt(std::exchange(prepared, {}));
            // What follows a load runs in a later turn of the event loop: the window paints and
            // takes input between the rows being swapped in and the work they start.
            QTimer::singleShot(1, model, [model, ticket] {
                if (ticket == model->preparation)
                    emit model->pinsApplied();
            });
        });
}

PinModel::ShownRows PinModel::shownRows(CarryOver carry) const
{
    return ShownRows { pins, rowsByCid, rowKeys, kindNames, carry };
}

// Reads the lists only, so it may run on any thread; the index of a large list is built on a
// second core while this one sorts.
PinModel::PreparedPins PinModel::prepare(
    QList<PinEntry> newPins, const ShownRows& previous, int column, Qt::SortOrder direction)
{
    PreparedPins prepared;
    prepared.pins = std::move(newPins);
    prepared.column = column;
    prepared.direction = direction;
    const QList<PinEntry>& rows = prepared.pins;
    const int rowTotal = int(rows.size());
    // From 100000 rows the CID index is rebuilt on its own thread while this thread builds keys
    // and sorts; the two write different members of prepared, and the indexer only reads rows.
    constexpr int kParallelIndexRows = 100000;
    std::thread indexer;
    if (rowTotal >= kParallelIndexRows)
        indexer = std::thread([&prepared, &rows] { prepared.index.rebuild(rows); });
    else
        prepared.index.rebuild(rows);
    // New keys start at their defaults: size -1, refs -1, kind 0 (all unknown).
    prepared.rowKeys.resize(rowTotal);
    for (int row = 0; row < rowTotal; ++row) {
        const PinEntry& pin = rows.at(row);
        prepared.rowKeys[row].type = pinTypeOf(pin.type);
        countType(prepared.typeCounts, prepared.rowKeys[row].type);
    }
    // Known values are taken over before sorting, so carried-over sizes and kinds already decide
    // where their rows go.
    takeOverKnownValues(prepared, previous);
    // Carried kind numbers refer to the model's kind names, which are kept across loads, so those
    // names are passed to the sort.
    PinOrder(rows, prepared.rowKeys, previous.kindNames, column, direction, prepared.kindRanks)
        .sortAll(prepared.order, prepared.keys);
    // The index thread must be joined before returning: destroying a joinable std::thread
    // terminates the program.
    if (indexer.joinable())
        indexer.join();
    return prepared;
}

// Finds each pin among the rows shown before, and takes over what was known of it there.
void PinModel::takeOverKnownValues(PreparedPins& prepared, const ShownRows& previous)
{
    // With no previous rows, previousPins stays empty and previousPinIndexOf gives -1 for every
    // pin.
    if (previous.pins.isEmpty())
        return;
    const QList<PinEntry>& rows = prepared.pins;
    // RefsCounts takes over refs counts only; AllValues also takes DAG sizes and kinds.
    const bool refs = previous.carry != CarryOver::Nothing;
    const bool sizesAndKinds = previous.carry == CarryOver::AllValues;
    prepared.previousPins.resize(rows.size());
    for (int row = 0; row < rows.size(); ++row) {
        const PinEntry& pin = rows.at(row);
        // A CID listed under two types is two pins: the one of the same type is this one.
        int match = -1;
        // The first old row with the CID is taken, and replaced only by a later one whose type
        // matches where the current one's does not. Example: old rows 3 (direct) and 7 (recursive)
        // share the CID and the new pin is recursive: 3 is taken, then 7 replaces it.
        previous.index.forEachRow(previous.pins, pin.cid, [&](int before) {
            if (match < 0 || (previous.pins.at(match).type != pin.type && previous.pins.at(before).type == pin.type))
                match = before;
        });
        prepared.previousPins[row] = match;
        if (match < 0)
            continue;
        const RowKeys& known = previous.rowKeys.at(match);
        RowKeys& keys = prepared.rowKeys[row];
        if (refs)
            keys.refsCount = known.refsCount;
        if (sizesAndKinds) {
            keys.dagSize = known.dagSize;
            keys.kind = known.kind;
            // Only carried sizes enter the total here; an unknown size of -1 counts as 0.
            prepared.knownSizeTotal.add(qMax<qint64>(known.dagSize, 0));
        }
    }
}

void PinModel::adopt(PreparedPins prepared)
{
    beginResetModel();
    ++generation;
    // The old list is swapped out and passed on, so a large one can be freed off this thread.
    releaseRows(std::exchange(pins, std::move(prepared.pins)));
    rowsByCid = std::move(prepared.index);
    rowKeys = std::move(prepared.rowKeys);
    previousPins = std::move(prepared.previousPins);
    typeCounts = prepared.typeCounts;
    knownSizeTotal = prepared.knownSizeTotal;
    kindRanks = std::move(prepared.kindRanks);
    unsortedPins.clear();
    // awaitingSort gets one false entry per pin, in step with the emptied unsortedPins.
    awaitingSort.fill(false, pins.size());
    resortTimer->stop();
    // The prepared order matches the sort as it was when the list was given; if the sort has
    // changed since, it is redone with the current one, after dropping the kind ranks made for the
    // old sort.
    if (prepared.column != sortedColumn || prepared.direction != sortDirection) {
        // The sort changed while the list was prepared on a worker.
        kindRanks.clear();
        currentOrder().sortAll(prepared.order, prepared.keys);
    }
    setOrderQuietly(std::move(prepared.order), std::move(prepared.keys));
    endResetModel();
}

// Freeing a million rows takes a good part of a second; a refresh should not freeze the window for
// it. Small tables go at once.
void PinModel::releaseRows(QList<PinEntry> oldPins)
{
    constexpr qsizetype kBackgroundReleaseRows = 50000;
    // Freed in the background only when large and held by nothing else; otherwise the list is
    // released when oldPins goes out of scope here.
    if (oldPins.size() >= kBackgroundReleaseRows && oldPins.isDetached())
        releaseInBackground(std::move(oldPins));
}

// Calls update(row, pin index, keys) for every row of the CID.
template <typename Update> void PinModel::updateRowsOfCid(const QString& cid, Update update)
{
    // pinToRow turns each pin index into the row it is shown at.
    rowsByCid.forEachRow(
        pins, cid, [&](int pinIndex) { update(pinToRow.at(pinIndex), pinIndex, rowKeys[pinIndex]); });
}

QString PinModel::kindText(const RowKeys& keys) const
{
    // Kind numbers count from 1: kind 3 is kindNames[2].
    return keys.kind == 0 ? QString() : kindNames.at(keys.kind - 1);
}

// Kinds are a handful of texts: each row holds the number of its own.
quint16 PinModel::kindNumber(const QString& kind)
{
    // An empty kind maps to 0, the same as unknown.
    if (kind.isEmpty())
        return 0;
    const qsizetype known = kindNames.indexOf(kind);
    if (known >= 0)
        return quint16(known + 1);
    // quint16 numbers allow 0xffff names; once that many are held, a new kind gets 0 and its cells
    // show as pending.
    if (kindNames.size() >= 0xffff)
        return 0;
    kindNames.append(kind);
    // The appended name sits at size - 1, so its number is the new size.
    return quint16(kindNames.size());
}

int PinModel::firstPinIndexOf(const QString& cid) const
{
    int first = -1;
    rowsByCid.forEachRow(pins, cid, [&first](int pinIndex) {
        if (first < 0)
            first = pinIndex;
    });
    return first;
}

void PinModel::setRefsCount(const QString& cid, int refsCount)
{
    static const QList<int> roles { Qt::DisplayRole, Qt::ToolTipRole, SortRole };
    updateRowsOfCid(cid, [&](int row, int pinIndex, RowKeys& keys) {
        // Unchanged values emit no signal and mark no row for re-sorting.
        if (keys.refsCount == refsCount)
            return;
        keys.refsCount = refsCount;
        noteSortValueChanged(pinIndex, RefsColumn);
        const QModelIndex cell = index(row, RefsColumn);
        emit dataChanged(cell, cell, roles);
    });
}

void PinModel::setDagSize(const QString& cid, qint64 dagSize)
{
    static const QList<int> roles { Qt::DisplayRole, Qt::ForegroundRole, Qt::ToolTipRole, SortRole };
    updateRowsOfCid(cid, [&](int row, int pinIndex, RowKeys& keys) {
        if (keys.dagSize == dagSize)
            return;
        // The running total swaps the old size for the new one; -1 counts as 0 on both sides.
        knownSizeTotal.remove(qMax<qint64>(keys.dagSize, 0));
        knownSizeTotal.add(qMax<qint64>(dagSize, 0));
        keys.dagSize = dagSize;
        noteSortValueChanged(pinIndex, DagSizeColumn);
        const QModelIndex cell = index(row, DagSizeColumn);
        emit dataChanged(cell, cell, roles);
    });
}

void PinModel::setKind(const QString& cid, const QString& kind)
{
    static const QList<int> roles { Qt::DisplayRole, Qt::ForegroundRole, Qt::ToolTipRole, SortRole };
    // The number is found once, before the loop, since it may add a name to kindNames.
    const quint16 number = kindNumber(kind);
    updateRowsOfCid(cid, [&](int row, int pinIndex, RowKeys& keys) {
        if (keys.kind == number)
            return;
        keys.kind = number;
        noteSortValueChanged(pinIndex, KindColumn);
        const QModelIndex cell = index(row, KindColumn);
        emit dataChanged(cell, cell, roles);
    });
}

void PinModel::clear()
{
    // Clearing also makes any background preparation stale.
    ++preparation;
    preparing = false;
    beginResetModel();
    ++generation;
    pins.clear();
    knownSizeTotal = {};
    rowsByCid.clear();
    rowKeys.clear();
    previousPins.clear();
    typeCounts = {};
    rowToPin.clear();
    pinToRow.clear();
    rowSortKeys.clear();
    kindRanks.clear();
    unsortedPins.clear();
    awaitingSort.clear();
    resortTimer->stop();
    ++orderVersion;
    endResetModel();
}

const PinEntry* PinModel::pinAt(int row) const
{
    // The row is checked against pins and then mapped through rowToPin to its entry.
    if (row < 0 || row >= pins.size())
        return nullptr;
    return &pins.at(rowToPin.at(row));
}


QStringList PinModel::allCids() const
{
    QStringList cids;
    cids.reserve(pins.size());
    // CIDs come in shown order, with empty ones left out.
    for (const int pinIndex : rowToPin) {
        const QString& cid = pins.at(pinIndex).cid;
        if (!cid.isEmpty())
            cids.append(cid);
    }
    return cids;
}

QString PinModel::formatSize(qint64 bytes)
{
    // Binary units: 500 gives "500 B", 1536 gives "1.5 KB", and 3 * 1024 * 1024 gives "3.0 MB".
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    const QLocale& locale = numberLocale();
    // A negative size means unknown and formats as an empty string.
    if (bytes < 0)
        return {};
    if (bytes < kib)
        return locale.toString(bytes) + QStringLiteral(" B");
    if (bytes < mib)
        return locale.toString(double(bytes) / double(kib), 'f', 1) + QStringLiteral(" KB");
    if (bytes < gib)
        return locale.toString(double(bytes) / double(mib), 'f', 1) + QStringLiteral(" MB");
    return locale.toString(double(bytes) / double(gib), 'f', 1) + QStringLiteral(" GB");
}

QString PinModel::formatSizeTotal(qint64 bytes)
{
    const QString text = formatSize(bytes);
    // A total at kLargestByteCount gets a "greater than or equal" prefix.
    return bytes == kLargestByteCount ? QStringLiteral("\u2265 ") + text : text;
}
