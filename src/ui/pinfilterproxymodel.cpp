/*
 * Shows a flat subset of the pin table: rows are kept by a type filter that can hide indirect pins
 * and by a search on the name or the CID, and the surviving source rows are held in ascending
 * order in shownRows, or not held at all when every row passes (identity). Every filter change
 * goes through refilter, which remembers persistent indexes by their source index, maps again and
 * puts them back. Row and column changes of the source are handled as resets, layout changes as
 * layout changes. With a PinModel source, each pin's outcome is cached per filter and load, and
 * large tables are filtered on helper threads when the search is empty or literal. Sorting is
 * passed on to the pin model.
 */
#include "pinmodel.h"

#include "cidtext.h"
#include "helperthread.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The only type filter text that hides indirect pins; every other text shows all types.
const QString RecursiveTypeFilter = QStringLiteral("recursive+direct");
// Matched in place of an empty pin name, so a name search for this dash finds pins without a name.
const QString NamePlaceholder = QStringLiteral("\u2014");

// Only A to Z are lowered; every other code unit, non-ASCII included, comes back unchanged, e.g.
// 'Q' gives 'q' and 'é' stays 'é'.
char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// Case-insensitive substring test for an ASCII needle (given lower-cased), without Unicode
// case folding per character; text with any non-ASCII character takes the general test.
bool containsAsciiCaseInsensitive(QStringView haystack, QStringView lowerNeedle)
{
    if (!QtPrivate::isAscii(haystack))
        return haystack.contains(lowerNeedle, Qt::CaseInsensitive);
    const qsizetype needleSize = lowerNeedle.size();
    // When the needle is longer than the text this is negative, the loop never runs and the result
    // is false. The needle must not be empty, since needle[0] is read; searchMatches only calls
    // with a non-empty one.
    const qsizetype lastStart = haystack.size() - needleSize;
    const char16_t* text = haystack.utf16();
    const char16_t* needle = lowerNeedle.utf16();
    // An ASCII character c starts a match only if (c | caseBit) is the needle's first character:
    // for a letter both cases do, for anything else only itself.
    const char16_t first = needle[0];
    // Example: needle "qm" has caseBit 0x20, so 'Q' (0x51) | 0x20 gives 'q' and may start a match;
    // for needle "1a" caseBit is 0 and only '1' does. Without the letter test, '@' | 0x20 would
    // pass as '`'.
    const char16_t caseBit = first >= u'a' && first <= u'z' ? 0x20 : 0;
    for (qsizetype start = 0; start <= lastStart; ++start) {
        if (char16_t(text[start] | caseBit) != first)
            continue;
        qsizetype k = 1;
        // The needle is already lower-case, so only the text side is lowered.
        while (k < needleSize && asciiLower(text[start + k]) == needle[k])
            ++k;
        if (k == needleSize)
            return true;
    }
    return false;
}

} // namespace

PinFilterProxyModel::PinFilterProxyModel(QObject* parent)
    : QAbstractProxyModel(parent)
{ }

void PinFilterProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // Connections to the old model are dropped inside the reset, so its signals no longer reach
    // this proxy, and its cached outcomes, which index its pins, are thrown away.
    beginResetModel();
    for (const QMetaObject::Connection& connection : std::as_const(sourceConnections))
        disconnect(connection);
    sourceConnections.clear();
    QAbstractProxyModel::setSourceModel(model);
    pinModel = qobject_cast<PinModel*>(model);
    outcomeByPin = {};
    remap();
    endResetModel();
    // Without a model the proxy stays empty and listens to nothing.
    if (!model)
        return;

    const auto connectSource = [this, model](auto signal, auto slot) {
        sourceConnections.append(connect(model, signal, this, slot));
    };
    const auto aboutToChange = [this] { beginResetModel(); };
    const auto changed = [this] {
        remap();
        endResetModel();
    };
    connectSource(&QAbstractItemModel::modelAboutToBeReset, aboutToChange);
    connectSource(&QAbstractItemModel::modelReset, changed);
    connectSource(&QAbstractItemModel::layoutAboutToBeChanged,
        [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
            // The proxy is flat, so no parents are passed on. Indexes are saved before the source
            // reorders, while they still map through the old shownRows.
            emit layoutAboutToBeChanged({}, hint);
            saveIndexes();
        });
    connectSource(&QAbstractItemModel::layoutChanged,
        [this](const QList<QPersistentModelIndex>&, QAbstractItemModel::LayoutChangeHint hint) {
            remap();
            restoreIndexes();
            emit layoutChanged({}, hint);
        });
    connectSource(&QAbstractItemModel::dataChanged,
        [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
            // Only top-level rows exist here. The source range is cut to the shown rows inside it:
            // with shownRows {2,5,9}, source rows 3 to 9 give proxy rows 1 to 2, and rows 6 to 8
            // give first 2 and last 1, so nothing is emitted.
            if (topLeft.parent().isValid())
                return;
            int first = topLeft.row();
            int last = bottomRight.row();
            if (!identity) {
                first
                    = int(std::lower_bound(shownRows.cbegin(), shownRows.cend(), first) - shownRows.cbegin());
                last = int(std::upper_bound(shownRows.cbegin(), shownRows.cend(), last) - shownRows.cbegin())
                    - 1;
            }
            if (first <= last)
                emit dataChanged(index(first, topLeft.column()), index(last, bottomRight.column()), roles);
        });
    connectSource(
        &QAbstractItemModel::headerDataChanged, [this](Qt::Orientation orientation, int first, int last) {
            // Vertical headers are not passed on, as proxy rows need not be the source's rows.
            if (orientation == Qt::Horizontal)
                emit headerDataChanged(orientation, first, last);
        });
    // The pin model changes its rows only by resets and moves; anything else is taken as a reset.
    connectSource(&QAbstractItemModel::rowsAboutToBeInserted, aboutToChange);
    connectSource(&QAbstractItemModel::rowsInserted, changed);
    connectSource(&QAbstractItemModel::rowsAboutToBeRemoved, aboutToChange);
    connectSource(&QAbstractItemModel::rowsRemoved, changed);
    connectSource(&QAbstractItemModel::rowsAboutToBeMoved, aboutToChange);
    connectSource(&QAbstractItemModel::rowsMoved, changed);
    connectSource(&QAbstractItemModel::columnsAboutToBeInserted, aboutToChange);
    connectSource(&QAbstractItemModel::columnsInserted, changed);
    connectSource(&QAbstractItemModel::columnsAboutToBeRemoved, aboutToChange);
    connectSource(&QAbstractItemModel::columnsRemoved, changed);
    connectSource(&QAbstractItemModel::columnsAboutToBeMoved, aboutToChange);
    connectSource(&QAbstractItemModel::columnsMoved, changed);
}

void PinFilterProxyModel::sort(int column, Qt::SortOrder order)
{
    // The proxy follows the sort through the layout signals above; without a pin model sorting
    // does nothing.
    if (pinModel)
        pinModel->sort(column, order);
}

void PinFilterProxyModel::setTypeFilter(const QString& filter)
{
    if (filter == typeFilter)
        return;
    refilter([this, &filter] {
        typeFilter = filter;
        // Only the exact text hides indirect rows.
        hideIndirect = typeFilter == RecursiveTypeFilter;
    });
}

void PinFilterProxyModel::setSearchMode(SearchMode mode)
{
    if (mode == searchMode)
        return;
    refilter([this, mode] { searchMode = mode; });
}

void PinFilterProxyModel::setFilterFixedString(const QString& pattern)
{
    // The current options, case sensitivity among them, are kept; the escaped pattern is then
    // decoded as a literal.
    QRegularExpression expression = search.expression;
    expression.setPattern(QRegularExpression::escape(pattern));
    setFilterRegularExpression(expression);
}

void PinFilterProxyModel::setFilterRegularExpression(const QRegularExpression& expression)
{
    if (expression == search.expression)
        return;
    // The expression is decoded once per change, so the per-row test does no parsing.
    refilter([this, &expression] { search = decode(expression); });
}

void PinFilterProxyModel::setFilterCaseSensitivity(Qt::CaseSensitivity sensitivity)
{
    if (sensitivity == filterCaseSensitivity())
        return;
    // Case sensitivity lives in the expression's options, so changing it decodes the search again
    // like any other new expression.
    QRegularExpression expression = search.expression;
    QRegularExpression::PatternOptions options = expression.patternOptions();
    options.setFlag(QRegularExpression::CaseInsensitiveOption, sensitivity == Qt::CaseInsensitive);
    expression.setPatternOptions(options);
    setFilterRegularExpression(expression);
}

Qt::CaseSensitivity PinFilterProxyModel::filterCaseSensitivity() const
{
    return search.expression.patternOptions() & QRegularExpression::CaseInsensitiveOption
        ? Qt::CaseInsensitive
        : Qt::CaseSensitive;
}

template <typename Change> void PinFilterProxyModel::refilter(Change change)
{
    // The order matters: indexes are saved while the old filter still maps them, outcomes are
    // cleared because they belong to the old filter, and only then are rows mapped again.
    emit layoutAboutToBeChanged();
    saveIndexes();
    change();
    outcomeByPin = {};
    remap();
    restoreIndexes();
    emit layoutChanged();
}

void PinFilterProxyModel::saveIndexes()
{
    savedProxyIndexes = persistentIndexList();
    savedSourceIndexes.clear();
    savedSourceIndexes.reserve(savedProxyIndexes.size());
    // Each saved source index is persistent, so it still names the same source row if the source
    // moves rows before the restore.
    for (const QModelIndex& index : std::as_const(savedProxyIndexes))
        savedSourceIndexes.append(QPersistentModelIndex(mapToSource(index)));
}

// The rows a changed filter hides lose their persistent indexes.
void PinFilterProxyModel::restoreIndexes()
{
    QModelIndexList after;
    after.reserve(savedProxyIndexes.size());
    for (const QPersistentModelIndex& source : std::as_const(savedSourceIndexes))
        after.append(mapFromSource(source));
    changePersistentIndexList(savedProxyIndexes, after);
    savedProxyIndexes.clear();
    savedSourceIndexes.clear();
}

bool PinFilterProxyModel::showsEveryRow() const
{
    if (!search.empty)
        return false;
    // No search and either no hiding or no indirect pins counted: every row passes and remap tests
    // none.
    return !hideIndirect || (pinModel && pinModel->countsByType().indirect == 0);
}

void PinFilterProxyModel::remap()
{
    const QAbstractItemModel* source = sourceModel();
    identity = !source || showsEveryRow();
    if (identity) {
        shownRows = {};
        return;
    }
    const int total = source->rowCount();
    // resize keeps the capacity, so mapping again reuses the buffer.
    shownRows.resize(0);
    // A regular expression is matched on this thread only: one object is not for several at once.
    if (pinModel && total >= 2 * RowsPerFilterThread && (search.empty || search.literal)) {
        remapInParts(total);
    } else {
        for (int row = 0; row < total; ++row) {
            if (accepts(row))
                shownRows.append(row);
        }
    }
    // Spare room is released only when far above need, e.g. a capacity of a million after a search
    // that leaves ten rows; slack within 1024 is kept.
    if (shownRows.capacity() > 2 * shownRows.size() + 1024)
        shownRows.squeeze();
}

// A million rows take the better part of a search's time budget on one core: the rows are cut into
// ranges, each filtered on a thread of its own while this one waits, and the shown rows of the
// ranges joined in order. The threads only read the model and write the outcomes of their own pins.
void PinFilterProxyModel::remapInParts(int total)
{
    // The outcomes are sized here, before any thread starts, so no thread ever reallocates them.
    prepareOutcomes();
    qint8* outcomes = outcomeByPin.data();
    const int parts = HelperThread::partsFor(total, RowsPerFilterThread);
    std::vector<QList<int>> shown(static_cast<size_t>(parts));
    const auto filterPart = [&](int part) {
        QList<int>& rows = shown[size_t(part)];
        // Part p covers rows total*p/parts up to total*(p+1)/parts, worked out in 64 bits so the
        // product cannot overflow int; total 10 in 3 parts gives 0–3, 3–6 and 6–10.
        const int end = int(qint64(total) * (part + 1) / parts);
        for (int row = int(qint64(total) * part / parts); row < end; ++row) {
            if (acceptsPinOf(row, outcomes))
                rows.append(row);
        }
    };
    std::vector<std::unique_ptr<HelperThread>> helpers;
    for (int part = 1; part < parts; ++part)
        helpers.push_back(std::make_unique<HelperThread>([&filterPart, part] { filterPart(part); }));
    // Part 0 runs on this thread; the joins must come before the results are read, and they keep
    // the captured locals alive while the helpers run.
    filterPart(0);
    for (const std::unique_ptr<HelperThread>& helper : helpers)
        helper->join();
    qsizetype size = 0;
    for (const QList<int>& rows : shown)
        size += rows.size();
    shownRows.reserve(size);
    // Joining in part order keeps shownRows ascending, which the binary searches in mapFromSource
    // and dataChanged rely on.
    for (const QList<int>& rows : shown)
        shownRows.append(rows);
}

// A pin's outcome is worked out once per filter and load: the rows move whenever values arrive
// in the sort column, and every move maps them all again.
bool PinFilterProxyModel::accepts(int sourceRow) const
{
    // Without a pin model there is no cache and each row is tested afresh.
    if (!pinModel)
        return rowAccepted(sourceRow);
    prepareOutcomes();
    return acceptsPinOf(sourceRow, outcomeByPin.data());
}

void PinFilterProxyModel::prepareOutcomes() const
{
    // -1 marks a pin not yet tested. The cache starts over when the model loads anew or its pin
    // count differs.
    if (outcomesGeneration != pinModel->loadGeneration() || outcomeByPin.size() != pinModel->pinCount()) {
        outcomeByPin.fill(-1, pinModel->pinCount());
        outcomesGeneration = pinModel->loadGeneration();
    }
}

bool PinFilterProxyModel::acceptsPinOf(int sourceRow, qint8* outcomes) const
{
    // Outcomes are indexed by pin, not by row, so a pin keeps its outcome wherever sorting moves
    // it; 1 is shown, 0 hidden.
    qint8& outcome = outcomes[pinModel->pinIndexAt(sourceRow)];
    if (outcome < 0)
        outcome = rowAccepted(sourceRow) ? 1 : 0;
    return outcome != 0;
}

bool PinFilterProxyModel::rowAccepted(int sourceRow) const
{
    const QAbstractItemModel* source = sourceModel();
    // Rows of our own model are read straight from their records; the outcome is the same
    // as reading the display texts, at a fraction of the cost on large tables.
    if (pinModel) {
        const PinEntry* pin = pinModel->pinAt(sourceRow);
        if (!pin)
            return false;
        if (hideIndirect && pinModel->pinTypeAt(sourceRow) == PinModel::PinType::Indirect)
            return false;
        if (search.empty)
            return true;
        if (searchMode == SearchByCid)
            return searchMatches(search, pin->cid) || namesSearchedCid(search, pin->cid);
        return searchMatches(search, pin->name.isEmpty() ? NamePlaceholder : pin->name);
    }

    if (hideIndirect) {
        const QModelIndex typeIndex = source->index(sourceRow, PinModel::TypeColumn);
        // Without a pin model the type is known only from the display text of the type column.
        if (source->data(typeIndex, Qt::DisplayRole).toString() == u"indirect")
            return false;
    }
    if (search.empty)
        return true;
    const int column = searchMode == SearchByCid ? PinModel::CidColumn : PinModel::NameColumn;
    const QString text = source->data(source->index(sourceRow, column)).toString();
    return searchMatches(search, text) || (searchMode == SearchByCid && namesSearchedCid(search, text));
}

PinFilterProxyModel::DecodedSearch PinFilterProxyModel::decode(const QRegularExpression& expression)
{
    DecodedSearch decoded;
    decoded.expression = expression;
    const QString pattern = expression.pattern();
    decoded.empty = pattern.isEmpty();
    const QRegularExpression::PatternOptions options = expression.patternOptions();
    decoded.sensitivity
        = (options & QRegularExpression::CaseInsensitiveOption) ? Qt::CaseInsensitive : Qt::CaseSensitive;

    // Undo QRegularExpression::escape; the pattern is a literal exactly when escaping the result
    // gives the pattern back.
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        QChar c = pattern.at(i);
        // Undoes escaping: a backslash drops and the next character stays, and "\0" becomes NUL.
        // Pattern "a\.b" gives needle "a.b", whose escape is the pattern again, so it is literal;
        // pattern "a.b" escapes to "a\.b", so it is matched as a regular expression. A trailing
        // backslash is kept as it is.
        if (c == u'\\' && i + 1 < pattern.size()) {
            c = pattern.at(++i);
            if (c == u'0')
                c = QChar(QChar::Null);
        }
        decoded.needle.append(c);
    }
    // A pattern with the extended-syntax option is never taken as literal.
    decoded.literal = QRegularExpression::escape(decoded.needle) == pattern
        && !(options & QRegularExpression::ExtendedPatternSyntaxOption);
    const bool ascii = std::all_of(
        decoded.needle.cbegin(), decoded.needle.cend(), [](QChar c) { return c.unicode() < 0x80; });
    // The fast lower-case needle exists only for literal all-ASCII needles; otherwise it stays
    // empty and the general test is used.
    if (decoded.literal && ascii) {
        for (const QChar c : std::as_const(decoded.needle))
            decoded.asciiLowerNeedle.append(QChar(asciiLower(c.unicode())));
    }
    // A pasted CID may come with blanks or a line end around it.
    const CidParts cid = decoded.literal ? decodeCid(QStringView(decoded.needle).trimmed()) : CidParts();
    if (cid.isValid()) {
        decoded.wholeCid = true;
        decoded.cidCodec = cid.codec;
        decoded.cidMultihash = cid.multihash;
        // Both table spellings are built once, so most rows are compared as texts rather than
        // decoded.
        decoded.cidV1Form = cidV1Text(cid.codec, cid.multihash);
        if (cid.codec == kDagPbCodec)
            decoded.cidV0Form = cidV0Text(cid.multihash);
    }
    return decoded;
}

bool PinFilterProxyModel::searchMatches(const DecodedSearch& search, const QString& text)
{
    if (!search.literal)
        return search.expression.match(text).hasMatch();
    // The fast test applies only to a case-insensitive search with an ASCII needle; the needle is
    // never empty here, as an empty search passes before any test.
    if (search.sensitivity == Qt::CaseInsensitive && !search.asciiLowerNeedle.isEmpty())
        return containsAsciiCaseInsensitive(text, search.asciiLowerNeedle);
    return text.contains(search.needle, search.sensitivity);
}

// A search for a whole CID finds it in any text form: the same codec and multihash. A table shows
// a CID as base32 CIDv1 or as CIDv0, which are compared as texts (each is its CID's only spelling);
// only a text in another base is read.
bool PinFilterProxyModel::namesSearchedCid(const DecodedSearch& search, const QString& cid)
{
    if (!search.wholeCid || cid.isEmpty())
        return false;
    if (cid == search.cidV1Form || (!search.cidV0Form.isEmpty() && cid == search.cidV0Form))
        return true;
    // Base32 CIDv1 and CIDv0 texts were already compared above, so they are not decoded.
    if (cid.startsWith(u'b') || cid.startsWith(u"Qm"))
        return false;
    const CidParts parts = decodeCid(cid);
    return parts.isValid() && parts.codec == search.cidCodec && parts.multihash == search.cidMultihash;
}

QModelIndex PinFilterProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only top-level rows within the current counts get an index; anything else is invalid.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex PinFilterProxyModel::parent(const QModelIndex& child) const
{
    // The proxy is flat: no index has a parent.
    Q_UNUSED(child)
    return {};
}

QModelIndex PinFilterProxyModel::sibling(int row, int column, const QModelIndex& index) const
{
    return this->index(row, column, parent(index));
}

bool PinFilterProxyModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
}

int PinFilterProxyModel::rowCount(const QModelIndex& parent) const
{
    const QAbstractItemModel* source = sourceModel();
    if (parent.isValid() || !source)
        return 0;
    // In identity every source row is shown.
    return identity ? source->rowCount() : int(shownRows.size());
}

int PinFilterProxyModel::columnCount(const QModelIndex& parent) const
{
    const QAbstractItemModel* source = sourceModel();
    return parent.isValid() || !source ? 0 : source->columnCount();
}

QModelIndex PinFilterProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    const QAbstractItemModel* source = sourceModel();
    if (!proxyIndex.isValid() || !source || proxyIndex.model() != this)
        return {};
    const int row = proxyIndex.row();
    // A row past shownRows, as a stale index may hold, maps to nothing.
    if (!identity && row >= shownRows.size())
        return {};
    return source->index(identity ? row : shownRows.at(row), proxyIndex.column());
}

QModelIndex PinFilterProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.model() != sourceModel() || sourceIndex.parent().isValid())
        return {};
    int row = sourceIndex.row();
    if (!identity) {
        // Binary search over the ascending shown rows: with {2,5,9}, source row 5 gives proxy row
        // 1 and row 6 is hidden, so it gives an invalid index.
        const auto found = std::lower_bound(shownRows.cbegin(), shownRows.cend(), row);
        if (found == shownRows.cend() || *found != row)
            return {};
        row = int(found - shownRows.cbegin());
    }
    return index(row, sourceIndex.column());
}
