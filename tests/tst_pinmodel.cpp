/*
 * Exercises PinModel, its CidRowIndex and PinFilterProxyModel as a Qt Test suite, where each
 * private slot is a test and each _data slot supplies its table of cases. Tests build pins with
 * the pin() helper and load them through setPins, setPinsInBackground or setKnownPins. They then
 * feed per-CID values through setRefsCount, setDagSize and setKind, as later metadata answers
 * would. Most checks read the proxy's CID column with proxyColumn and compare it with a list
 * worked out by hand, by a plain loop or by a full sort. Sorting by an arriving value is deferred,
 * so tests call applyPendingSort or wait with QTRY before comparing orders.
 */
#include <QtTest>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QStandardItemModel>

#include <limits>
#include <numeric>

#include "cidtext.h"
#include "pinmodel.h"
#include "samplecids.h"

using namespace Qt::StringLiterals;
using namespace SampleCids;

namespace {

// A pin as listed, with what the window would learn of it later.
struct KnownPin : PinEntry {
    // -1 here, like size below, means not yet known: setKnownPins then never sends the value, so
    // the cell shows as pending.
    int refs = -1;
    qint64 size = -1;
    // An empty kind is likewise treated as unknown and never sent.
    QString kind;
};

// Builds a KnownPin in one expression for data rows; the defaults leave the name empty and every
// later value unknown.
KnownPin pin(const QString& cid, const QString& type, const QString& name = QString(), int refs = -1,
    qint64 size = -1, const QString& kind = QString())
{
    KnownPin entry;
    entry.cid = cid;
    entry.type = type;
    entry.name = name;
    entry.refs = refs;
    entry.size = size;
    entry.kind = kind;
    return entry;
}

// Lists the pins, then hands the model what is known of them, as the metadata answers would.
void setKnownPins(PinModel& model, const QList<KnownPin>& known)
{
    // Copying into PinEntry drops the extra fields, which are then sent per CID. For a CID listed
    // twice, each entry's values reach all of its rows, and the later entry's call overwrites the
    // earlier one.
    model.setPins(QList<PinEntry>(known.cbegin(), known.cend()));
    for (const KnownPin& entry : known) {
        // Only known values are sent. Sending -1 would clear a size, as
        // sizeTotalHoldsAtTheLargestSize shows.
        if (entry.refs >= 0)
            model.setRefsCount(entry.cid, entry.refs);
        if (entry.size >= 0)
            model.setDagSize(entry.cid, entry.size);
        if (!entry.kind.isEmpty())
            model.setKind(entry.cid, entry.kind);
    }
}

// Wraps a 0xRRGGBB value as the QColor that foreground expectations are compared with; a QColor
// built from a QRgb ignores the alpha byte, so these colours are opaque.
QVariant colour(int rgb)
{
    return QVariant(QColor(QRgb(rgb)));
}

// Shown where a value does not apply, or where a name or type is empty.
const QString Dash = QStringLiteral("\u2014");
// Shown while a value is still pending.
const QString Ellipsis = QStringLiteral("\u2026");

// Reads one column of any model from top to bottom. With the default Qt::UserRole, every column
// gives the row's CID, so most tests compare CID lists in display order.
QStringList proxyColumn(const QAbstractItemModel& proxy, int column, int role = Qt::UserRole)
{
    QStringList values;
    for (int row = 0; row < proxy.rowCount(); ++row)
        values.append(proxy.index(row, column).data(role).toString());
    return values;
}

// The CIDs of the selected rows, sorted.
QStringList selectedCidsOf(const QItemSelectionModel& selection)
{
    // selectedRows gives one index per fully selected row, and the sort makes the list comparable
    // before and after rows move.
    QStringList cids;
    for (const QModelIndex& index : selection.selectedRows())
        cids.append(index.data(Qt::UserRole).toString());
    cids.sort();
    return cids;
}

} // namespace

// Registers KnownPin so that QTest::addColumn and QFETCH can carry it inside a QVariant.
Q_DECLARE_METATYPE(KnownPin)

class TestPinModel : public QObject
{
    Q_OBJECT

private slots:
    // One row per display case: the pin, the column read, the expected display value and the
    // expected foreground colour; an invalid QVariant means no foreground at all.
    void cellValues_data()
    {
        QTest::addColumn<KnownPin>("entry");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("display");
        QTest::addColumn<QVariant>("foreground");

        const QVariant none;
        // The grey used for pending and not-applicable cells, shared by several rows below.
        const QVariant placeholder = colour(0xbdc3c7);
        QTest::newRow("cid") << pin(QStringLiteral("bafyA"), QStringLiteral("recursive")) << 0
                             << QVariant(QStringLiteral("bafyA")) << colour(0x9ca3af);
        // Refs of a recursive pin not yet counted show the ellipsis in the placeholder colour,
        // while a count of 0 is a real value, shown as the int 0 with no colour.
        QTest::newRow("refs pending") << pin(QStringLiteral("a"), QStringLiteral("recursive")) << 1
                                      << QVariant(Ellipsis) << placeholder;
        QTest::newRow("refs zero") << pin(QStringLiteral("a"), QStringLiteral("recursive"), {}, 0) << 1
                                   << QVariant(0) << none;
        QTest::newRow("refs count") << pin(QStringLiteral("a"), QStringLiteral("recursive"), {}, 12) << 1
                                    << QVariant(12) << none;
        // Refs apply only to a type of exactly recursive. A direct pin shows the dash even after a
        // count of 3 was sent, and so does Recursive with a capital, so the type is compared
        // case-sensitively.
        QTest::newRow("refs direct") << pin(QStringLiteral("a"), QStringLiteral("direct"), {}, 3) << 1
                                     << QVariant(Dash) << placeholder;
        QTest::newRow("refs indirect")
            << pin(QStringLiteral("a"), QStringLiteral("indirect")) << 1 << QVariant(Dash) << placeholder;
        QTest::newRow("refs other case") << pin(QStringLiteral("a"), QStringLiteral("Recursive"), {}, 3) << 1
                                         << QVariant(Dash) << placeholder;
        // Each known type has its own colour. An empty type shows the dash with no colour, and an
        // unknown text such as Direct is shown as given, uncoloured.
        QTest::newRow("type recursive") << pin(QStringLiteral("a"), QStringLiteral("recursive")) << 2
                                        << QVariant(QStringLiteral("recursive")) << colour(0x27ae60);
        QTest::newRow("type direct") << pin(QStringLiteral("a"), QStringLiteral("direct")) << 2
                                     << QVariant(QStringLiteral("direct")) << colour(0x2980b9);
        QTest::newRow("type indirect") << pin(QStringLiteral("a"), QStringLiteral("indirect")) << 2
                                       << QVariant(QStringLiteral("indirect")) << colour(0x8e44ad);
        QTest::newRow("type empty") << pin(QStringLiteral("a"), QString()) << 2 << QVariant(Dash) << none;
        QTest::newRow("type unknown text") << pin(QStringLiteral("a"), QStringLiteral("Direct")) << 2
                                           << QVariant(QStringLiteral("Direct")) << none;
        QTest::newRow("kind pending")
            << pin(QStringLiteral("a"), QStringLiteral("direct")) << 3 << QVariant(Ellipsis) << placeholder;
        // A known kind is shown as given, without colour.
        QTest::newRow("kind known") << pin(
            QStringLiteral("a"), QStringLiteral("direct"), {}, -1, -1, QStringLiteral("Directory"))
                                    << 3 << QVariant(QStringLiteral("Directory")) << none;
        QTest::newRow("size pending")
            << pin(QStringLiteral("a"), QStringLiteral("direct")) << 4 << QVariant(Ellipsis) << placeholder;
        // A size of 0 is known and shown as 0 B; 1536 bytes is 1536 / 1024 = 1.5, shown as 1.5 KB.
        QTest::newRow("size zero") << pin(QStringLiteral("a"), QStringLiteral("direct"), {}, -1, 0) << 4
                                   << QVariant(QStringLiteral("0 B")) << none;
        QTest::newRow("size known") << pin(QStringLiteral("a"), QStringLiteral("direct"), {}, -1, 1536) << 4
                                    << QVariant(QStringLiteral("1.5 KB")) << none;
        // An unnamed pin shows the dash in the placeholder colour, unlike an empty type, which
        // gets no colour.
        QTest::newRow("name empty") << pin(QStringLiteral("a"), QStringLiteral("direct")) << 5
                                    << QVariant(Dash) << placeholder;
        QTest::newRow("name") << pin(QStringLiteral("a"), QStringLiteral("direct"), QStringLiteral("photos"))
                              << 5 << QVariant(QStringLiteral("photos")) << none;
    }

    // Loads a single pin, so row 0 is always the one under test.
    void cellValues()
    {
        QFETCH(KnownPin, entry);
        QFETCH(int, column);
        QFETCH(QVariant, display);
        QFETCH(QVariant, foreground);

        PinModel model;
        setKnownPins(model, { entry });
        const QModelIndex index = model.index(0, column);
        const QVariant shown = index.data(Qt::DisplayRole);
        // Comparing type ids first means a count must come back as an int, not as the text of one.
        QCOMPARE(shown.typeId(), display.typeId());
        QCOMPARE(shown, display);
        const QVariant brush = index.data(Qt::ForegroundRole);
        if (foreground.isValid()) {
            // A foreground is expected as a solid QBrush of exactly that colour.
            QCOMPARE(brush.typeId(), QMetaType::QBrush);
            QCOMPARE(brush.value<QBrush>().color(), foreground.value<QColor>());
            QCOMPARE(brush.value<QBrush>().style(), Qt::SolidPattern);
        } else {
            // Cells without an expected colour must return no foreground at all, not a default
            // brush.
            QVERIFY(!brush.isValid());
        }
        // Every column answers Qt::UserRole with the row's CID; proxyColumn relies on this.
        QCOMPARE(index.data(Qt::UserRole).toString(), entry.cid);
        // None of these cells carries a tooltip.
        QVERIFY(!index.data(Qt::ToolTipRole).isValid());
    }

    // Checks the fixed shape of the table: the CID column's font, six header texts, read-only
    // flags, and a flat list with no children.
    void fontsHeadersAndFlags()
    {
        PinModel model;
        model.setPins({ pin(QStringLiteral("a"), QStringLiteral("direct")) });
        const QFont cidFont = model.index(0, 0).data(Qt::FontRole).value<QFont>();
        QCOMPARE(cidFont.family(), QStringLiteral("Courier New"));
        QCOMPARE(cidFont.pointSize(), 12);
        // Only the CID column sets a font; other columns leave it to the view.
        QVERIFY(!model.index(0, 1).data(Qt::FontRole).isValid());

        const QStringList headers { QStringLiteral("CID"), QStringLiteral("Refs"), QStringLiteral("Type"),
            QStringLiteral("Kind"), QStringLiteral("Total DAG size"), QStringLiteral("Name") };
        for (int section = 0; section < headers.size(); ++section)
            QCOMPARE(model.headerData(section, Qt::Horizontal).toString(), headers.at(section));
        // Sections past the sixth, and every vertical section, return no header data.
        QVERIFY(!model.headerData(6, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

        // Cells can be selected but carry no editing or dragging flags; the invalid root index
        // gets no flags at all.
        QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
        // With one pin, row 1 is out of range, and column 6 has no data.
        QVERIFY(!model.index(1, 0).isValid());
        QVERIFY(!model.data(model.index(0, 6)).isValid());
        // A cell has no children, because the model is a flat table.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
        QCOMPARE(model.columnCount(model.index(0, 0)), 0);
    }

    // The expected header size is two points above the application font's: 8 gives 10, and 12
    // gives 14. A font set in pixels, whose pointSize() is -1, gets 10.
    void headerFont_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("expected");
        QTest::newRow("8 points") << 8 << -1 << 10;
        QTest::newRow("9 points") << 9 << -1 << 11;
        QTest::newRow("12 points") << 12 << -1 << 14;
        QTest::newRow("pixel sized") << -1 << 13 << 10;
    }

    // The application font is restored before any comparison. A failing QCOMPARE returns early, so
    // this order keeps a failure from leaving the changed font for later tests.
    void headerFont()
    {
        QFETCH(int, pointSize);
        QFETCH(int, pixelSize);
        QFETCH(int, expected);
        const QFont original = QApplication::font();
        QFont font = original;
        if (pixelSize > 0)
            font.setPixelSize(pixelSize);
        else
            font.setPointSize(pointSize);
        QApplication::setFont(font);
        PinModel model;
        // The header font is read while the changed application font is in effect.
        const QFont header = model.headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>();
        QApplication::setFont(original);
        QCOMPARE(header.pointSize(), expected);
        QCOMPARE(header.weight(), QFont::Bold);
        // Built once: a later application font does not change it.
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().pointSize(), expected);
    }

    // Sizes step by 1024 and show one decimal from KB on. 1048575 bytes is 1023.999 KB, rounded to
    // 1024.0 KB because it is still under 1048576. 2 << 40 stays 2048.0 GB because GB is the
    // largest unit. 1234567890123 / 1073741824 is about 1149.78, shown as 1149.8 GB with no digit
    // grouping. -1 gives an empty string.
    void formatSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("unknown") << qint64(-1) << QString();
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("512") << qint64(512) << QStringLiteral("512 B");
        QTest::newRow("1023") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("1024") << qint64(1024) << QStringLiteral("1.0 KB");
        QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("1048575") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::newRow("1048576") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("1073741823") << qint64(1073741823) << QStringLiteral("1024.0 MB");
        QTest::newRow("1073741824") << qint64(1073741824) << QStringLiteral("1.0 GB");
        QTest::newRow("2 TiB") << (qint64(2) << 40) << QStringLiteral("2048.0 GB");
        QTest::newRow("no grouping") << qint64(1234567890123) << QStringLiteral("1149.8 GB");
    }

    void formatSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(PinModel::formatSize(bytes), text);
    }

    // A node may answer any size a qint64 holds: the sum over the table holds at the largest one,
    // and comes back down exactly when the sizes change.
    void sizeTotalHoldsAtTheLargestSize()
    {
        // Two largest sizes plus 7 would overflow qint64, so the total is expected to stop at the
        // maximum. Clearing a with -1 leaves b at the maximum plus 7, which still stops there.
        // Once b is 5, the sum is exactly 5 + 7 = 12.
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        PinModel model;
        model.setPins({ pin(u"a"_s, u"recursive"_s), pin(u"b"_s, u"recursive"_s), pin(u"c"_s, u"direct"_s) });
        model.setDagSize(u"a"_s, largest);
        model.setDagSize(u"b"_s, largest);
        model.setDagSize(u"c"_s, 7);
        QCOMPARE(model.knownDagSizeTotal(), largest);
        model.setDagSize(u"a"_s, -1);
        QCOMPARE(model.knownDagSizeTotal(), largest);
        model.setDagSize(u"b"_s, 5);
        QCOMPARE(model.knownDagSizeTotal(), 12);
        QCOMPARE(PinModel::formatSizeTotal(model.knownDagSizeTotal()), u"12 B"_s);
        // At the maximum, the text is marked as a lower bound: (2^63 - 1) / 2^30 rounds to
        // 8589934592.0 GB and gets a leading ≥ sign.
        QCOMPARE(PinModel::formatSizeTotal(largest), u"\u2265 8589934592.0 GB"_s);
    }

    // CID a is listed at rows 0 and 2, so each update must send two dataChanged signals, each
    // covering one cell of the changed column, and never a reset or a layout change.
    void cellUpdatesSignalOneCellEach()
    {
        PinModel model;
        model.setPins({ pin(QStringLiteral("a"), QStringLiteral("recursive")),
            pin(QStringLiteral("b"), QStringLiteral("direct")),
            pin(QStringLiteral("a"), QStringLiteral("recursive")) });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);

        // Checks that exactly two signals are pending, both single-cell ranges at rows 0 and 2 of
        // the column, and that their roles include the expected ones; it then clears the spy for
        // the next step.
        const auto checkCells = [&](int column, const QList<int>& roles) {
            QCOMPARE(changed.size(), 2);
            for (int i = 0; i < 2; ++i) {
                const auto topLeft = changed.at(i).at(0).value<QModelIndex>();
                QCOMPARE(changed.at(i).at(1).value<QModelIndex>(), topLeft);
                QCOMPARE(topLeft.row(), i == 0 ? 0 : 2);
                QCOMPARE(topLeft.column(), column);
                const auto sent = changed.at(i).at(2).value<QList<int>>();
                for (const int role : roles)
                    QVERIFY2(sent.contains(role), qPrintable(QString::number(role)));
            }
            changed.clear();
        };

        model.setRefsCount(QStringLiteral("a"), 4);
        // A refs change names the display and tooltip roles. Size and kind also name the
        // foreground, since their cells lose the placeholder grey once known.
        checkCells(1, { Qt::DisplayRole, Qt::ToolTipRole });
        // Row 2, the second listing of a, got the count too.
        QCOMPARE(model.index(2, 1).data().toInt(), 4);
        model.setDagSize(QStringLiteral("a"), 2048);
        checkCells(4, { Qt::DisplayRole, Qt::ForegroundRole, Qt::ToolTipRole });
        QCOMPARE(model.index(0, 4).data().toString(), QStringLiteral("2.0 KB"));
        model.setKind(QStringLiteral("a"), QStringLiteral("File"));
        checkCells(3, { Qt::DisplayRole, Qt::ForegroundRole, Qt::ToolTipRole });

        // Equal values and unknown CIDs change nothing.
        model.setRefsCount(QStringLiteral("a"), 4);
        model.setDagSize(QStringLiteral("a"), 2048);
        model.setKind(QStringLiteral("a"), QStringLiteral("File"));
        // zzz is not listed and an empty CID matches no row, so neither call signals.
        model.setDagSize(QStringLiteral("zzz"), 1);
        model.setKind(QString(), QStringLiteral("File"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(layout.size(), 0);
        // Row 1 (b) never got a size, so it still shows the ellipsis.
        QCOMPARE(model.index(1, 4).data().toString(), Ellipsis);

        // Each row keeps its own kind, and a kind can change.
        model.setKind(QStringLiteral("b"), QStringLiteral("Directory"));
        model.setKind(QStringLiteral("a"), QStringLiteral("Symlink"));
        QCOMPARE(model.index(1, 3).data().toString(), QStringLiteral("Directory"));
        QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("Symlink"));
        // The kind column's sort role is the kind text itself, here read from row 2, the other
        // listing of a.
        QCOMPARE(model.index(2, 3).data(PinModel::SortRole).toString(), QStringLiteral("Symlink"));
    }

    // Counts, CID lists and pinAt on an empty model, then on a list holding an empty CID, a
    // repeated CID and an empty type.
    void wholeModelQueries()
    {
        PinModel model;
        // An empty model answers zero counts, no CIDs and a null pin.
        QCOMPARE(model.countsByType().recursive, 0);
        QVERIFY(model.allCids().isEmpty());
        QVERIFY(!model.pinAt(0));

        model.setPins({ pin(QStringLiteral("a"), QStringLiteral("recursive")),
            pin(QString(), QStringLiteral("direct")), pin(QStringLiteral("c"), QStringLiteral("indirect")),
            pin(QStringLiteral("a"), QString()), pin(QStringLiteral("d"), QStringLiteral("direct")) });
        const PinTypeCounts counts = model.countsByType();
        // The pin with an empty CID still counts as direct, so direct is 2; the pin with an empty
        // type counts in no bucket.
        QCOMPARE(counts.recursive, 1);
        QCOMPARE(counts.direct, 2);
        QCOMPARE(counts.indirect, 1);
        // allCids keeps duplicates and list order but leaves out the empty CID.
        QCOMPARE(model.allCids(),
            (QStringList {
                QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d") }));
        // pinAt(2) is c because the empty-CID pin still occupies row 1; rows -1 and 5 are out of
        // range and give null.
        QCOMPARE(model.pinAt(2)->cid, QStringLiteral("c"));
        QVERIFY(!model.pinAt(-1));
        QVERIFY(!model.pinAt(5));

        // A new load replaces the index as well: the old CIDs find nothing.
        model.setPins({ pin(QStringLiteral("x"), QStringLiteral("recursive")) });
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // a belonged to the old list, so nothing is signalled; x in the new list gives exactly one
        // change.
        model.setRefsCount(QStringLiteral("a"), 1);
        QCOMPARE(changed.size(), 0);
        model.setRefsCount(QStringLiteral("x"), 1);
        QCOMPARE(changed.size(), 1);

        // After clear, the index is empty too, so even x finds no row.
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        model.setRefsCount(QStringLiteral("x"), 2);
        QCOMPARE(changed.size(), 1);
    }

    void cidIndexFindsEveryRowInOrder()
    {
        // 3000 pins over 1000 CIDs put bafyN at rows N, N + 1000 and N + 2000, and the empty CID
        // lands at row 3000.
        QList<PinEntry> pins;
        for (int i = 0; i < 3000; ++i)
            pins.append(pin(QStringLiteral("bafy%1").arg(i % 1000), QStringLiteral("recursive")));
        pins.append(pin(QString(), QStringLiteral("direct")));
        CidRowIndex index;
        // Before rebuild the index is empty and must call back for no row, even though bafy1 is in
        // the list.
        index.forEachRow(pins, QStringLiteral("bafy1"), [](int) { QFAIL("empty index"); });
        index.rebuild(pins);
        for (int i = 0; i < 1000; ++i) {
            QList<int> rows;
            index.forEachRow(pins, QStringLiteral("bafy%1").arg(i), [&rows](int row) { rows << row; });
            // Rows come back in ascending order; for example, bafy1 gives 1, 1001 and 2001.
            QCOMPARE(rows, (QList<int> { i, i + 1000, i + 2000 }));
        }
        int visits = 0;
        index.forEachRow(pins, QStringLiteral("bafy1000"), [&visits](int) { ++visits; });
        // bafy1000 is not in the list and the empty CID is never indexed, so neither visits a row.
        index.forEachRow(pins, QString(), [&visits](int) { ++visits; });
        QCOMPARE(visits, 0);
        // clear empties the index again, whatever list is passed afterwards.
        index.clear();
        index.forEachRow(pins, QStringLiteral("bafy1"), [&visits](int) { ++visits; });
        QCOMPARE(visits, 0);
    }

    // Only the exact text recursive+direct hides anything, and then only the indirect pin; the pin
    // with an empty type stays visible. all, indirect and the same text in capitals show every
    // row.
    void typeRule_data()
    {
        QTest::addColumn<QString>("typeFilter");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("recursive+direct")
            << QStringLiteral("recursive+direct")
            << QStringList { QStringLiteral("r"), QStringLiteral("d"), QStringLiteral("o") };
        QTest::newRow("all") << QStringLiteral("all")
                             << QStringList { QStringLiteral("r"), QStringLiteral("d"), QStringLiteral("i"),
                                    QStringLiteral("o") };
        QTest::newRow("indirect") << QStringLiteral("indirect")
                                  << QStringList { QStringLiteral("r"), QStringLiteral("d"),
                                         QStringLiteral("i"), QStringLiteral("o") };
        QTest::newRow("different case") << QStringLiteral("Recursive+Direct")
                                        << QStringList { QStringLiteral("r"), QStringLiteral("d"),
                                               QStringLiteral("i"), QStringLiteral("o") };
    }

    void typeRule()
    {
        QFETCH(QString, typeFilter);
        QFETCH(QStringList, shown);
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        // QAbstractItemModelTester watches the proxy through the load below and fails the test on
        // any inconsistent signal or answer.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPins({ pin(QStringLiteral("r"), QStringLiteral("recursive")),
            pin(QStringLiteral("d"), QStringLiteral("direct")),
            pin(QStringLiteral("i"), QStringLiteral("indirect")), pin(QStringLiteral("o"), QString()) });
        proxy.setTypeFilter(typeFilter);
        // The filter text is kept as given, capitals included.
        QCOMPARE(proxy.currentTypeFilter(), typeFilter);
        QCOMPARE(proxyColumn(proxy, 0), shown);
    }

    void search_data()
    {
        // Rows labelled cid use mode 0 and rows labelled name use mode 1; the search text is a
        // fixed string, not a pattern.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        const QStringList all { QStringLiteral("bafyAbc1"), QStringLiteral("bafyXyz2"),
            QStringLiteral("QmAbc3"), QStringLiteral("bafyA.c4") };
        QTest::newRow("empty search") << 0 << QString() << all;
        QTest::newRow("cid substring any case")
            << 0 << QStringLiteral("ABC")
            << QStringList { QStringLiteral("bafyAbc1"), QStringLiteral("QmAbc3") };
        // a.c matches only bafyA.c4, so the dot is no wildcard; (nothing[ is accepted even though
        // it is no valid pattern.
        QTest::newRow("cid dot is literal")
            << 0 << QStringLiteral("a.c") << QStringList { QStringLiteral("bafyA.c4") };
        // A match may start on any character, not only on a letter.
        QTest::newRow("cid from a non-letter")
            << 0 << QStringLiteral(".C4") << QStringList { QStringLiteral("bafyA.c4") };
        QTest::newRow("cid no match") << 0 << QStringLiteral("(nothing[") << QStringList {};
        QTest::newRow("cid does not search names") << 0 << QStringLiteral("holiday") << QStringList {};
        QTest::newRow("name substring")
            << 1 << QStringLiteral("HOLI") << QStringList { QStringLiteral("bafyAbc1") };
        // The Kelvin sign folds to "k": a name beyond ASCII still takes Unicode case folding.
        QTest::newRow("name folds beyond ascii")
            << 1 << QStringLiteral("KEY") << QStringList { QStringLiteral("QmAbc3") };
        // Unnamed pins are searched as the dash they display.
        QTest::newRow("name dash finds unnamed")
            << 1 << Dash << QStringList { QStringLiteral("bafyXyz2"), QStringLiteral("bafyA.c4") };
        QTest::newRow("name does not search cids") << 1 << QStringLiteral("bafy") << QStringList {};
        // The indirect pin's name matches, but the type filter set below still hides it.
        QTest::newRow("indirect hidden though it matches") << 1 << QStringLiteral("notes") << QStringList {};
    }

    void search()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        // The rows that fold case below depend on this setting.
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setTypeFilter(QStringLiteral("recursive+direct"));
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPins(
            { pin(QStringLiteral("bafyAbc1"), QStringLiteral("recursive"), QStringLiteral("Holiday photos")),
                pin(QStringLiteral("bafyXyz2"), QStringLiteral("direct")),
                pin(QStringLiteral("QmAbc3"), QStringLiteral("recursive"), QStringLiteral("\u212Aey backup")),
                pin(QStringLiteral("bafyA.c4"), QStringLiteral("direct")),
                pin(QStringLiteral("bafyInd5"), QStringLiteral("indirect"), QStringLiteral("notes")) });
        proxy.setSearchMode(PinFilterProxyModel::SearchMode(mode));
        proxy.setFilterFixedString(text);
        // Both lists are sorted, so only which rows are visible is compared, not their order.
        QStringList visible = proxyColumn(proxy, 0);
        visible.sort();
        shown.sort();
        QCOMPARE(visible, shown);
    }

    // A search for a whole CID finds its pin in whatever form the table shows it (same codec and
    // multihash); a part of one is looked for as text.
    void searchFindsAWholeCidInAnyForm_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("shown");
        // The file appears as a CIDv1 in base32 and in base58btc, so a whole CID of the file in
        // any form should find both rows.
        const QStringList file { kFileV1, kFileV1Base58 };
        QTest::newRow("CIDv0 finds its CIDv1 rows") << 0 << kFileV0 << file;
        QTest::newRow("CIDv1 base32") << 0 << kFileV1 << file;
        QTest::newRow("CIDv1 base58btc") << 0 << kFileV1Base58 << file;
        QTest::newRow("CIDv1 finds a row shown as CIDv0")
            << 0 << kEmptyFolderV1 << QStringList { kEmptyFolderV0 };
        // kFileRaw shares the multihash but has another codec, so it finds only itself and none of
        // the file's other forms.
        QTest::newRow("same multihash, other codec") << 0 << kFileRaw << QStringList { kFileRaw };
        QTest::newRow("dag-cbor") << 0 << kCborObject << QStringList { kCborObject };
        // Blanks and a newline around a pasted CID are trimmed before it is recognised as whole.
        QTest::newRow("pasted with blanks") << 0 << u" "_s + kFileV0 + u"\n"_s << file;
        // A part of a CIDv0 is matched only as text, and no row shows the file as CIDv0 text, so
        // nothing is found; a part of the base32 CIDv1 finds that row as text.
        QTest::newRow("part of a CIDv0 is text") << 0 << kFileV0.left(20) << QStringList {};
        QTest::newRow("part of a CIDv1 is text") << 0 << kFileV1.left(40) << QStringList { kFileV1 };
        // In capitals the CID is matched only as text, so the case-insensitive match finds the
        // base32 row but not the base58btc one.
        QTest::newRow("a CID in capitals is text") << 0 << kFileV1.toUpper() << QStringList { kFileV1 };
        // In name mode the text is matched against names: the dag-cbor pin is named with kFileV0's
        // text, and no name holds kFileV1, so no CID conversion applies.
        QTest::newRow("names are searched as text") << 1 << kFileV0 << QStringList { kCborObject };
        QTest::newRow("a name holds no CID form") << 1 << kFileV1 << QStringList {};
    }

    void searchFindsAWholeCidInAnyForm()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QStringList, shown);
        // The last pin has an empty CID and must never match.
        const QList<KnownPin> pins { pin(kFileV1, u"recursive"_s), pin(kFileRaw, u"direct"_s),
            pin(kEmptyFolderV0, u"recursive"_s), pin(kFileV1Base58, u"direct"_s),
            pin(kCborObject, u"recursive"_s, kFileV0), pin(QString(), u"recursive"_s) };
        PinModel model;
        setKnownPins(model, pins);
        // Any other source model is searched through its display texts, to the same outcome.
        QStandardItemModel plain(0, PinModel::ColumnCount);
        for (const KnownPin& entry : pins) {
            QList<QStandardItem*> row;
            for (int column = 0; column < PinModel::ColumnCount; ++column)
                row.append(new QStandardItem(model.index(plain.rowCount(), column).data().toString()));
            row.first()->setData(entry.cid, Qt::UserRole);
            plain.appendRow(row);
        }
        // Runs the same search against both sources, each with a fresh proxy.
        for (QAbstractItemModel* source :
            { static_cast<QAbstractItemModel*>(&model), static_cast<QAbstractItemModel*>(&plain) }) {
            PinFilterProxyModel proxy;
            proxy.setSourceModel(source);
            proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
            proxy.setSearchMode(PinFilterProxyModel::SearchMode(mode));
            proxy.setFilterFixedString(text);
            QCOMPARE(proxyColumn(proxy, PinModel::CidColumn), shown);
        }
    }

    // Filtered on several threads, a whole CID finds its rows across the ranges' borders, and
    // only those.
    void aLargeTableFindsAWholeCidInAnyForm()
    {
        // More rows than two ranges of RowsPerFilterThread hold, so matches fall into different
        // ranges.
        const int count = 2 * PinFilterProxyModel::RowsPerFilterThread + 11;
        const auto multihash
            = [](int i) { return QByteArray("\x12\x20", 2) + QByteArray::number(i).rightJustified(32, '0'); };
        QList<PinEntry> pins;
        pins.reserve(count);
        for (int i = 0; i < count; ++i)
            pins.append(pin(cidV1Text(kDagPbCodec, multihash(i)), u"recursive"_s));
        // The sought multihash is already at row count / 2 as a dag-pb CIDv1. Rows 7 and count - 3
        // get it as CIDv1 and CIDv0, and row count - 2 gets it under the raw codec.
        const QByteArray sought = multihash(count / 2);
        pins[7].cid = cidV1Text(kDagPbCodec, sought);
        pins[count - 3].cid = cidV0Text(sought);
        pins[count - 2].cid = cidV1Text(kRawCodec, sought);
        PinModel model;
        model.setPins(pins);
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterFixedString(cidV0Text(sought));
        // Searching by its CIDv0 finds the three dag-pb rows in table order and leaves out the
        // raw-codec row.
        QCOMPARE(proxyColumn(proxy, PinModel::CidColumn),
            (QStringList { pins[7].cid, pins[count / 2].cid, pins[count - 3].cid }));
    }

    void searchModeSwitchRefilters()
    {
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        model.setPins({ pin(QStringLiteral("bafy1"), QStringLiteral("recursive"), QStringLiteral("docs")),
            pin(QStringLiteral("docs2"), QStringLiteral("recursive")) });
        // In CID mode docs matches only docs2; in name mode it matches only bafy1, whose name is
        // docs, and switching the mode alone refilters.
        proxy.setFilterFixedString(QStringLiteral("docs"));
        QCOMPARE(proxyColumn(proxy, 0), QStringList { QStringLiteral("docs2") });
        proxy.setSearchMode(PinFilterProxyModel::SearchByName);
        QCOMPARE(proxy.currentSearchMode(), PinFilterProxyModel::SearchByName);
        QCOMPARE(proxyColumn(proxy, 0), QStringList { QStringLiteral("bafy1") });

        // A regular expression set by other code still works as one.
        proxy.setSearchMode(PinFilterProxyModel::SearchByCid);
        // A regular expression keeps its meaning here: ^bafy\d$ needs exactly one digit after
        // bafy.
        proxy.setFilterRegularExpression(QRegularExpression(QStringLiteral("^bafy\\d$")));
        QCOMPARE(proxyColumn(proxy, 0), QStringList { QStringLiteral("bafy1") });
    }

    // While rows are hidden, a change reaches the view at the row that shows it, and none for a
    // hidden row; the headers keep their texts when no row is shown.
    void hiddenRowsMapChangesAndHeaders()
    {
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPins({ pin(QStringLiteral("bafy1"), QStringLiteral("recursive")),
            pin(QStringLiteral("other2"), QStringLiteral("recursive")),
            pin(QStringLiteral("bafy3"), QStringLiteral("direct")) });
        // bafy hides other2, leaving bafy1 at proxy row 0 and bafy3 at proxy row 1.
        proxy.setFilterFixedString(QStringLiteral("bafy"));
        QCOMPARE(proxyColumn(proxy, 0), (QStringList { QStringLiteral("bafy1"), QStringLiteral("bafy3") }));
        QSignalSpy changes(&proxy, &QAbstractItemModel::dataChanged);
        model.setDagSize(QStringLiteral("other2"), 10);
        // A change to the hidden row sends no signal through the proxy; one to bafy3 arrives as a
        // single-cell range at proxy row 1.
        QCOMPARE(changes.size(), 0);
        model.setDagSize(QStringLiteral("bafy3"), 10);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0).toModelIndex(), proxy.index(1, PinModel::DagSizeColumn));
        QCOMPARE(changes.at(0).at(1).toModelIndex(), proxy.index(1, PinModel::DagSizeColumn));

        // With every row hidden, the proxy has no rows or children, yet its headers still come
        // from the source.
        proxy.setFilterFixedString(QStringLiteral("nothing"));
        QCOMPARE(proxy.rowCount(), 0);
        QVERIFY(!proxy.hasChildren());
        for (int column = 0; column < PinModel::ColumnCount; ++column)
            QCOMPARE(proxy.headerData(column, Qt::Horizontal), model.headerData(column, Qt::Horizontal));
    }

    void searchSetOnAnEmptyTableFiltersTheNextLoad()
    {
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        // Asks for the rows as a view does, inside the reset.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Two filters are set in turn on an empty table; the later regular expression replaces the
        // fixed string and applies to the list loaded next.
        proxy.setFilterFixedString(QStringLiteral("docs"));
        // Set by other code while there is no row to filter.
        proxy.setFilterRegularExpression(QRegularExpression(QStringLiteral("^bafy")));
        model.setPins({ pin(QStringLiteral("bafy1"), QStringLiteral("recursive")),
            pin(QStringLiteral("docs2"), QStringLiteral("recursive")) });
        // docs2 would pass docs but fails ^bafy, so only bafy1 shows.
        QCOMPARE(proxyColumn(proxy, 0), QStringList { QStringLiteral("bafy1") });
    }

    void searchKeepsSelectedRowsAndFoldsCase()
    {
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<PinEntry> pins;
        // Fifty pins, bafy0 to bafy49; only bafy7 has a name, beginning with a non-ASCII capital.
        for (int i = 0; i < 50; ++i)
            pins.append(pin(QStringLiteral("bafy%1").arg(i), QStringLiteral("recursive"),
                i == 7 ? QStringLiteral("\u00C4pfel") : QString()));
        model.setPins(pins);
        QItemSelectionModel selection(&proxy);
        // Selects, as whole rows, every proxy row showing the given CID.
        const auto selectCid = [&](const QString& cid) {
            for (int row = 0; row < proxy.rowCount(); ++row) {
                if (proxy.index(row, 0).data(Qt::UserRole).toString() == cid)
                    selection.select(
                        proxy.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        };
        selectCid(QStringLiteral("bafy7"));
        selectCid(QStringLiteral("bafy30"));

        // Rows that stay visible stay selected; hidden ones leave the selection.
        proxy.setFilterFixedString(QStringLiteral("BAFY7"));
        // BAFY7 matches only bafy7, because bafy70 and above do not exist; bafy30 is hidden and so
        // drops out of the selection.
        QCOMPARE(proxyColumn(proxy, 0), QStringList { QStringLiteral("bafy7") });
        QCOMPARE(selection.selectedRows().size(), 1);
        QCOMPARE(selection.selectedRows().first().data(Qt::UserRole).toString(), QStringLiteral("bafy7"));

        // Case folding beyond ASCII, on names.
        proxy.setSearchMode(PinFilterProxyModel::SearchByName);
        // A lower-case non-ASCII letter followed by ASCII capitals finds the name that begins with
        // the capital form.
        proxy.setFilterFixedString(QStringLiteral("\u00E4PF"));
        QCOMPARE(proxyColumn(proxy, 0), QStringList { QStringLiteral("bafy7") });
        proxy.setFilterFixedString(QString());
        // An empty filter shows all fifty rows again.
        QCOMPARE(proxy.rowCount(), 50);
    }

    // Unknown values sort last in both directions, in list order: c has no refs or size, and d,
    // being direct, has no refs. Refs ascending give b (2), a (10), e (1000); sizes ascending give
    // a (10 B), d (512 B), b (1536 B), e (3 << 20 B). Names Alpha, beta and zeta give b, e, a,
    // with the unnamed c and d last.
    void sortsByValue_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // a: 10 refs, 10 B; b: 2 refs, 1.5 KB; c: recursive, nothing known; d: direct, 512 B;
        // e: 1000 refs, 3 MB.
        QTest::newRow("refs ascending")
            << 1 << int(Qt::AscendingOrder)
            << QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("e"),
                   QStringLiteral("c"), QStringLiteral("d") };
        QTest::newRow("refs descending")
            << 1 << int(Qt::DescendingOrder)
            << QStringList { QStringLiteral("e"), QStringLiteral("a"), QStringLiteral("b"),
                   QStringLiteral("c"), QStringLiteral("d") };
        QTest::newRow("size ascending")
            << 4 << int(Qt::AscendingOrder)
            << QStringList { QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("b"),
                   QStringLiteral("e"), QStringLiteral("c") };
        QTest::newRow("size descending")
            << 4 << int(Qt::DescendingOrder)
            << QStringList { QStringLiteral("e"), QStringLiteral("b"), QStringLiteral("d"),
                   QStringLiteral("a"), QStringLiteral("c") };
        QTest::newRow("name ascending, unnamed last")
            << 5 << int(Qt::AscendingOrder)
            << QStringList { QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("a"),
                   QStringLiteral("c"), QStringLiteral("d") };
        QTest::newRow("name descending, unnamed last")
            << 5 << int(Qt::DescendingOrder)
            << QStringList { QStringLiteral("a"), QStringLiteral("e"), QStringLiteral("b"),
                   QStringLiteral("c"), QStringLiteral("d") };
        QTest::newRow("cid descending")
            << 0 << int(Qt::DescendingOrder)
            << QStringList { QStringLiteral("e"), QStringLiteral("d"), QStringLiteral("c"),
                   QStringLiteral("b"), QStringLiteral("a") };
    }

    void sortsByValue()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        setKnownPins(model,
            { pin(QStringLiteral("a"), QStringLiteral("recursive"), QStringLiteral("zeta"), 10, 10),
                pin(QStringLiteral("b"), QStringLiteral("recursive"), QStringLiteral("Alpha"), 2, 1536),
                pin(QStringLiteral("c"), QStringLiteral("recursive")),
                pin(QStringLiteral("d"), QStringLiteral("direct"), QString(), -1, 512),
                pin(QStringLiteral("e"), QStringLiteral("recursive"), QStringLiteral("beta"), 1000,
                    3 << 20) });
        // proxy.sort reaches the model as well, as sortFollowsArrivingValues checks through
        // model.sortColumn().
        proxy.sort(column, Qt::SortOrder(order));
        QCOMPARE(proxyColumn(proxy, 0), expected);
        // Displayed texts are unchanged by the sort.
        QCOMPARE(proxy.index(expected.indexOf(QStringLiteral("d")), 1).data().toString(), Dash);
    }

    // Names that agree far into the text, differ only past the first units, hold a NUL or units of
    // either half of UTF-16, or repeat: the table's order is that of comparing the whole texts,
    // equal names in the order given, unnamed rows last.
    void namesSortAsWholeTextsCompare_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("ascending") << int(Qt::AscendingOrder);
        QTest::newRow("descending") << int(Qt::DescendingOrder);
    }

    void namesSortAsWholeTextsCompare()
    {
        QFETCH(int, order);
        // The names include a 30-character shared prefix with and without a suffix, a NUL inside a
        // name, a surrogate pair, U+FFFD, a capital B and two empty names.
        const QString shared = QStringLiteral("a-long-shared-prefix-of-names-");
        QStringList names { shared + u"b"_s, shared + u"a"_s, shared, QString(), shared + u"a"_s, u"ab"_s,
            QStringLiteral("a") + QChar(0) + u"c"_s, u"a"_s, QString::fromUcs4(U"😀"),
            QString(QChar(0xFFFD)), u"B"_s, QString(), u"file-000123.txt"_s, u"file-000122.txt"_s };
        // Adds two hundred more names with many repeats: a prefix of 0 to 30 characters followed
        // by (i * 7919) % 97. For example, i = 1 gives the prefix a and 7919 % 97 = 62, so the
        // name is a62.
        for (int i = 0; i < 200; ++i)
            names.append(shared.left(i % 31) + QString::number((i * 7919) % 97));
        QList<PinEntry> pins;
        for (int i = 0; i < names.size(); ++i)
            pins.append(pin(u"cid%1"_s.arg(i, 4, 10, QLatin1Char('0')), u"recursive"_s, names.at(i)));

        // The expected order is a stable sort of list positions: empty names go after all others,
        // and the rest sort by case-sensitive QString::compare, reversed for descending, while
        // ties keep list order.
        QList<int> expected(names.size());
        std::iota(expected.begin(), expected.end(), 0);
        const bool descending = order == int(Qt::DescendingOrder);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            if (names.at(a).isEmpty() != names.at(b).isEmpty())
                return names.at(b).isEmpty();
            const int byText = QString::compare(names.at(a), names.at(b), Qt::CaseSensitive);
            return descending ? byText > 0 : byText < 0;
        });
        QStringList expectedCids;
        for (const int index : std::as_const(expected))
            expectedCids.append(pins.at(index).cid);

        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        // The sort is set before the load, so the list must arrive already in that order.
        proxy.sort(PinModel::NameColumn, Qt::SortOrder(order));
        model.setPins(pins);
        QCOMPARE(proxyColumn(proxy, 0), expectedCids);
    }

    // Values arriving in the sort column show at once; their rows move a little later, together.
    // A table past the size whose CID index is built beside the sort: every CID still finds its
    // rows, a CID listed twice both of them, in whichever column the table is sorted.
    void largeTableFindsEveryCid_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("background");
        QTest::newRow("by CID") << int(PinModel::CidColumn) << false;
        QTest::newRow("by name") << int(PinModel::NameColumn) << false;
        QTest::newRow("by CID, prepared on a worker") << int(PinModel::CidColumn) << true;
        QTest::newRow("by name, prepared on a worker") << int(PinModel::NameColumn) << true;
    }

    void largeTableFindsEveryCid()
    {
        QFETCH(int, column);
        QFETCH(bool, background);
        // 120000 pins whose names are numbered backwards against their CIDs, plus a second, direct
        // pin of bafy0060000 at the end.
        constexpr int count = 120000;
        QList<PinEntry> pins;
        pins.reserve(count + 1);
        for (int i = 0; i < count; ++i)
            pins.append(pin(u"bafy%1"_s.arg(i, 7, 10, QLatin1Char('0')), u"recursive"_s, u"n%1"_s.arg(count - i)));
        pins.append(pin(u"bafy0060000"_s, u"direct"_s));
        PinModel model;
        // Sorting before the load means the list is prepared in that order.
        model.sort(column, Qt::AscendingOrder);
        if (background) {
            QSignalSpy applied(&model, &PinModel::pinsApplied);
            model.setPinsInBackground(pins);
            pins = {}; // the model's copy is the only one left, as in the window
            // Waits up to thirty seconds for the worker's list to be applied.
            QVERIFY(applied.wait(30000));
        } else {
            model.setPins(pins);
        }
        QCOMPARE(model.rowCount(), count + 1);
        // Sends sizes for five CIDs, among them bafy0060000, which has two rows, and the last pin,
        // bafy0119999, with 1000 + 119999 bytes.
        for (const int i : { 0, 1, 59999, 60000, count - 1 })
            model.setDagSize(u"bafy%1"_s.arg(i, 7, 10, QLatin1Char('0')), 1000 + i);
        QHash<QString, QStringList> sizes;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString size = model.index(row, PinModel::DagSizeColumn).data().toString();
            if (size != Ellipsis)
                sizes[model.index(row, PinModel::CidColumn).data(Qt::UserRole).toString()].append(size);
        }
        // Five CIDs found rows, and the repeated one found both of its rows.
        QCOMPARE(sizes.size(), 5);
        QCOMPARE(sizes.value(u"bafy0060000"_s).size(), 2);
        QCOMPARE(sizes.value(u"bafy0119999"_s), QStringList { PinModel::formatSize(1000 + count - 1) });
    }

    // A table large enough to be filtered on several threads shows what filtering it row by row
    // shows, in the table's order: every search and type filter, across the ranges' borders.
    void aLargeTableIsFilteredAsRowByRow()
    {
        // More rows than two filter ranges hold, so every search crosses range borders.
        const int count = 2 * PinFilterProxyModel::RowsPerFilterThread + 1001;
        QList<PinEntry> pins;
        pins.reserve(count);
        for (int i = 0; i < count; ++i) {
            // Pins where i % 7 is 3 are indirect, other odd i are recursive and the rest direct;
            // every pin where i % 3 is 0 is unnamed.
            const QString type = i % 7 == 3 ? u"indirect"_s : i % 2 ? u"recursive"_s : u"direct"_s;
            pins.append(pin(u"bafy"_s + QString::number(qint64(i) * 7919 % 1000003, 36), type,
                i % 3 ? u"Photos %1"_s.arg(count - i) : QString()));
        }
        PinModel model;
        model.sort(PinModel::CidColumn, Qt::DescendingOrder); // rows in another order than the pins
        model.setPins(pins);
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setTypeFilter(u"recursive+direct"_s);

        using Mode = PinFilterProxyModel::SearchMode;
        // The reference result walks the model's rows in display order through pinAt and skips
        // indirect pins as recursive+direct does. It then searches the CID, or the name as shown,
        // with the dash for an empty one, case-insensitively.
        const auto rowByRow = [&](Mode mode, const QString& text) {
            QStringList cids;
            for (int row = 0; row < model.rowCount(); ++row) {
                const PinEntry* entry = model.pinAt(row);
                const QString& name = entry->name.isEmpty() ? Dash : entry->name;
                const QString& searched = mode == PinFilterProxyModel::SearchByCid ? entry->cid : name;
                if (entry->type != u"indirect" && searched.contains(text, Qt::CaseInsensitive))
                    cids.append(entry->cid);
            }
            return cids;
        };
        // Searches for a CID part, an empty text, a name part, the dash of unnamed pins, and zz.
        // Each must find rows, so two empty lists can never pass the comparison.
        const QList<QPair<Mode, QString>> searches { { PinFilterProxyModel::SearchByCid, u"BAFY1"_s },
            { PinFilterProxyModel::SearchByCid, QString() },
            { PinFilterProxyModel::SearchByName, u"photos 1"_s }, { PinFilterProxyModel::SearchByName, Dash },
            { PinFilterProxyModel::SearchByCid, u"zz"_s } };
        for (const auto& [mode, text] : searches) {
            proxy.setSearchMode(mode);
            proxy.setFilterFixedString(text);
            const QStringList expected = rowByRow(mode, text);
            QVERIFY(!expected.isEmpty());
            QCOMPARE(proxyColumn(proxy, PinModel::CidColumn), expected);
        }
    }

    // The table keeps its rows while a large list is prepared on a worker; what happens to the table
    // meanwhile (a new sort, a newer list) wins over what the worker was given.
    void aListPreparedOnAWorkerGivesWayToNewerChanges()
    {
        // Exactly BackgroundPrepareRows pins, enough for setPinsInBackground to prepare the list
        // on a worker.
        constexpr int count = PinModel::BackgroundPrepareRows;
        QList<PinEntry> large;
        large.reserve(count);
        for (int i = 0; i < count; ++i)
            large.append(pin(u"bafy%1"_s.arg(i, 7, 10, QLatin1Char('0')), u"recursive"_s, u"n%1"_s.arg(i % 1000)));
        const QList<PinEntry> small { pin(u"a"_s, u"recursive"_s), pin(u"b"_s, u"direct"_s) };

        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QSignalSpy applied(&model, &PinModel::pinsApplied);
        model.setPins(small);
        // A small list is applied at once and emits pinsApplied right away.
        QCOMPARE(applied.count(), 1);
        model.setPinsInBackground(large);
        // While the large list is being prepared, the table keeps its two rows.
        QVERIFY(model.isPreparingPins());
        QCOMPARE(model.rowCount(), 2);
        // Sorted by name, descending, before the worker is done: the rows arrive in that order.
        model.sort(PinModel::NameColumn, Qt::DescendingOrder);
        // The rows are swapped in a turn of the event loop before those who follow a load hear of it.
        int appliedWhenSwapped = -1;
        // On reset, a zero-delay timer records how many pinsApplied signals have arrived; a count
        // of 1 means the large list's pinsApplied comes only after that next event.
        const QMetaObject::Connection swapped = connect(&model, &QAbstractItemModel::modelReset, &model,
            [&] { QTimer::singleShot(0, &model, [&] { appliedWhenSwapped = int(applied.count()); }); });
        QVERIFY(applied.wait(30000));
        disconnect(swapped);
        QCOMPARE(appliedWhenSwapped, 1);
        QVERIFY(!model.isPreparingPins());
        QCOMPARE(proxy.rowCount(), count);
        // Names repeat n0 to n999, so in descending string order n999 is first and n0 last.
        QCOMPARE(model.pinAt(0)->name, u"n999"_s);
        QCOMPARE(model.pinAt(count - 1)->name, u"n0"_s);

        // A newer list given at once replaces one still being prepared, which never shows.
        applied.clear();
        // setPins right after setPinsInBackground drops the large list: half a second later, only
        // the small list's pinsApplied has come and two rows show. clear drops a pending list the
        // same way.
        model.setPinsInBackground(large);
        model.setPins(small);
        QCOMPARE(applied.count(), 1);
        QTest::qWait(500);
        QCOMPARE(applied.count(), 1);
        QCOMPARE(model.rowCount(), 2);
        model.setPinsInBackground(large);
        model.clear();
        QTest::qWait(500);
        QCOMPARE(model.rowCount(), 0);
    }

    // A new list takes over what was known of the pins the table showed: a reload shows them at
    // once where those values put them. A CID listed under two types is two pins.
    void aNewListTakesOverWhatWasKnown_data()
    {
        // carry holds a PinModel::CarryOver value. Each value is tried with a list applied at once
        // and with one padded to BackgroundPrepareRows for the worker.
        QTest::addColumn<int>("carry");
        QTest::addColumn<bool>("onAWorker");
        QTest::addColumn<QStringList>("refs");
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QStringList>("kinds");
        const QStringList unknown { Ellipsis, Ellipsis, Ellipsis, Ellipsis };
        // Expected texts for bafya direct, bafya recursive, bafyb and new, in that order. The
        // direct row always shows the dash for refs. Values sent for bafya reached both of its
        // rows, so with all values carried, the direct row also shows 2.0 KB and Directory.
        const QStringList noRefs { Dash, Ellipsis, Ellipsis, Ellipsis };
        const QStringList knownRefs { Dash, u"7"_s, u"3"_s, Ellipsis };
        const QStringList knownSizes { u"2.0 KB"_s, u"2.0 KB"_s, u"1.0 KB"_s, Ellipsis };
        const QStringList knownKinds { u"Directory"_s, u"Directory"_s, u"File"_s, Ellipsis };
        for (const bool worker : { false, true }) {
            const char* where = worker ? "on a worker" : "at once";
            QTest::addRow("nothing, %s", where) << int(PinModel::CarryOver::Nothing) << worker << noRefs
                                                << unknown << unknown;
            QTest::addRow("refs counts, %s", where) << int(PinModel::CarryOver::RefsCounts) << worker
                                                    << knownRefs << unknown << unknown;
            QTest::addRow("all values, %s", where) << int(PinModel::CarryOver::AllValues) << worker
                                                   << knownRefs << knownSizes << knownKinds;
        }
    }

    void aNewListTakesOverWhatWasKnown()
    {
        QFETCH(int, carry);
        QFETCH(bool, onAWorker);
        QFETCH(QStringList, refs);
        QFETCH(QStringList, sizes);
        QFETCH(QStringList, kinds);
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        // Sorted by size, descending, before the first load, so known sizes decide the order.
        model.sort(PinModel::DagSizeColumn, Qt::DescendingOrder);
        setKnownPins(model,
            { pin(u"bafyb"_s, u"recursive"_s, QString(), 3, 1024, u"File"_s),
                pin(u"bafya"_s, u"recursive"_s, QString(), 7, 2048, u"Directory"_s),
                pin(u"bafya"_s, u"direct"_s), pin(u"gone"_s, u"direct"_s) });
        // Merges the pending sort now, so the first table is in its final order.
        model.applyPendingSort();

        // The same pins in another order, without the one that left, with a new one; the
        // direct pin of the shared CID comes first this time.
        QList<PinEntry> next { pin(u"bafya"_s, u"direct"_s), pin(u"new"_s, u"recursive"_s),
            pin(u"bafyb"_s, u"recursive"_s), pin(u"bafya"_s, u"recursive"_s) };
        if (onAWorker) {
            for (int i = next.size(); i < PinModel::BackgroundPrepareRows; ++i)
                next.append(pin(u"pad%1"_s.arg(i), u"direct"_s));
        }
        QSignalSpy applied(&model, &PinModel::pinsApplied);
        // Records the first four CIDs the proxy shows at each reset, to see the order of the first
        // frame.
        QList<QStringList> firstShown;
        QObject context;
        connect(&proxy, &QAbstractItemModel::modelReset, &context,
            [&] { firstShown.append(proxyColumn(proxy, PinModel::CidColumn).mid(0, 4)); });
        // A short list is applied at once; a padded list finishes on a worker.
        model.setPinsInBackground(next, PinModel::CarryOver(carry));
        if (onAWorker)
            QVERIFY(applied.wait(30000));
        QCOMPARE(applied.count(), 1);

        // With sizes carried, the order is bafya twice (2048 each), then bafyb (1024), then new,
        // unknown, last.
        const QStringList order { u"bafya"_s, u"bafya"_s, u"bafyb"_s, u"new"_s };
        const QList<int> pins { 0, 3, 2, 1 }; // those pins' places in the new list
        const QList<int> previous { 2, 1, 0, -1 }; // and in the one before it
        const bool sized = PinModel::CarryOver(carry) == PinModel::CarryOver::AllValues;
        // Sorted by size from the first frame on when the sizes came along.
        QCOMPARE(firstShown.size(), 1);
        if (sized)
            QCOMPARE(firstShown.first(), order);
        for (int i = 0; i < 4; ++i) {
            // Finds the row that shows each pin, by the pin's index in the new list.
            int row = -1;
            for (int r = 0; r < model.rowCount(); ++r) {
                if (model.pinIndexAt(r) == pins.at(i))
                    row = r;
            }
            QVERIFY(row >= 0);
            // Pins are paired by CID and type: the direct and recursive bafya each map to their
            // own earlier place, and new has none.
            QCOMPARE(model.previousPinIndexOf(pins.at(i)), previous.at(i));
            QCOMPARE(model.index(row, PinModel::RefsColumn).data().toString(), refs.at(i));
            QCOMPARE(model.index(row, PinModel::DagSizeColumn).data().toString(), sizes.at(i));
            QCOMPARE(model.index(row, PinModel::KindColumn).data().toString(), kinds.at(i));
        }
        // Only carried sizes count: 2048 for each bafya row plus 1024 for bafyb makes 5120.
        QCOMPARE(model.knownDagSizeTotal(), sized ? 2048 + 2048 + 1024 : 0);
    }

    // Values arriving in the sort column show at once but move rows only after a delay, in one
    // layout change.
    void sortFollowsArrivingValues()
    {
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPins({ pin(QStringLiteral("a"), QStringLiteral("recursive")),
            pin(QStringLiteral("b"), QStringLiteral("recursive")),
            pin(QStringLiteral("c"), QStringLiteral("direct")) });
        // All refs are unknown, so the rows stay in list order.
        proxy.sort(1, Qt::AscendingOrder);
        QCOMPARE(model.sortColumn(), 1);
        QCOMPARE(proxyColumn(proxy, 0),
            (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
        QSignalSpy moves(&model, &QAbstractItemModel::layoutChanged);
        model.setRefsCount(QStringLiteral("b"), 7);
        model.setRefsCount(QStringLiteral("a"), 9);
        // a shows 9 at once while still on top; once the deferred sort runs, b (7) comes before a
        // (9).
        QCOMPARE(proxy.index(0, 1).data().toInt(), 9);
        QCOMPARE(proxyColumn(proxy, 0),
            (QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
        QTRY_COMPARE(proxyColumn(proxy, 0),
            (QStringList { QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c") }));
        // Both arrivals moved the rows in a single layoutChanged.
        QCOMPARE(moves.size(), 1);

        proxy.sort(4, Qt::AscendingOrder);
        // c is the only sized row, so it moves to the top; rows without a size have no sort value.
        model.setDagSize(QStringLiteral("c"), 5);
        QTRY_COMPARE(proxyColumn(proxy, 0).first(), QStringLiteral("c"));
        QCOMPARE(proxy.index(0, 4).data(PinModel::SortRole).toLongLong(), 5);
        QVERIFY(!proxy.index(1, 4).data(PinModel::SortRole).isValid());

        // A value that keeps its row where it is moves nothing, and the next merge sorts by it.
        moves.clear();
        // The order is c (5), a, b. Giving a 6 keeps it second, so the merge moves nothing. c at 7
        // then puts a (6) first, c second and the unsized b last.
        model.setDagSize(QStringLiteral("a"), 6);
        model.applyPendingSort();
        QCOMPARE(moves.size(), 0);
        model.setDagSize(QStringLiteral("c"), 7);
        model.applyPendingSort();
        QCOMPARE(proxyColumn(proxy, 0),
            (QStringList { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") }));

        // Values of another column move nothing.
        moves.clear();
        // The sort is by size, so a refs change leaves no sort pending.
        model.setRefsCount(QStringLiteral("a"), 1);
        QVERIFY(!model.hasPendingSort());
        QCOMPARE(moves.size(), 0);
    }

    void mergedArrivalsGiveTheOrderOfAFullSort_data()
    {
        // Refs, kind and size columns in both directions, plus two cases with a search active.
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("search");
        for (const int column : { 1, 3, 4 }) {
            for (const int order : { int(Qt::AscendingOrder), int(Qt::DescendingOrder) }) {
                QTest::addRow("column %d %s", column, order ? "descending" : "ascending")
                    << column << order << QString();
            }
        }
        QTest::newRow("size, searched") << 4 << int(Qt::AscendingOrder) << QStringLiteral("7");
        QTest::newRow("kind, searched") << 3 << int(Qt::DescendingOrder) << QStringLiteral("3");
    }

    // A merge of the rows whose values arrived gives the order a fresh sort of the same values
    // gives; selected rows, the search and duplicates of a CID come along.
    void mergedArrivalsGiveTheOrderOfAFullSort()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, search);
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QList<PinEntry> pins;
        // 300 pins with every third one direct, plus a second, recursive row for bafy17.
        for (int i = 0; i < 300; ++i)
            pins.append(pin(QStringLiteral("bafy%1").arg(i),
                i % 3 ? QStringLiteral("recursive") : QStringLiteral("direct")));
        pins.append(pin(QStringLiteral("bafy17"), QStringLiteral("recursive"))); // a second row of a CID
        model.setPins(pins);
        proxy.sort(column, Qt::SortOrder(order));
        proxy.setFilterFixedString(search);
        QItemSelectionModel selection(&proxy);
        const auto selectedCids = [&selection] { return selectedCidsOf(selection); };
        // Selects proxy rows 0, 5 and 9, to check that the selection follows its pins through each
        // merge.
        for (const int row : { 0, 5, 9 })
            selection.select(proxy.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QStringList selected = selectedCids();

        // Seeded per case, so a failing case draws the same values again.
        QRandomGenerator random(column * 10 + order);
        const QStringList kinds { QStringLiteral("File"), QStringLiteral("Directory"),
            QStringLiteral("Other"), QStringLiteral("Symlink"), QStringLiteral("Archive"),
            QStringLiteral("Zip") };
        // Four batches of 60 arrivals. Batch n draws kinds from the first 2 + n names, and
        // repeated random CIDs get new values over ones already shown.
        for (int batch = 0; batch < 4; ++batch) {
            for (int k = 0; k < 60; ++k) {
                const QString cid = QStringLiteral("bafy%1").arg(random.bounded(300));
                // Later batches bring new kinds, and change values already shown.
                model.setKind(cid, kinds.at(random.bounded(2 + batch)));
                model.setDagSize(cid, random.bounded(40) * 1000);
                model.setRefsCount(cid, random.bounded(25));
            }
            // After the merge, a full sort of the same values must not change the order.
            model.applyPendingSort();
            const QStringList merged = proxyColumn(proxy, 0);
            QCOMPARE(selectedCids(), selected);
            model.sort(column, Qt::SortOrder(order));
            QCOMPARE(merged, proxyColumn(proxy, 0));
        }
        // Both searches hide some rows; without a search, all 301 rows show.
        QCOMPARE(proxy.rowCount() < 301, !search.isEmpty());
    }

    void largeTablesMergeOnAWorkerToTheOrderOfAFullSort_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("meanwhile"); // what the window does while merges run
        QTest::newRow("size, descending") << 4 << int(Qt::DescendingOrder) << QString();
        QTest::newRow("kind, values changing") << 3 << int(Qt::AscendingOrder) << u"change"_s;
        QTest::newRow("refs, sorted again") << 1 << int(Qt::AscendingOrder) << u"sort"_s;
        QTest::newRow("size, merged at once") << 4 << int(Qt::AscendingOrder) << u"merge"_s;
    }

    // From a hundred thousand rows the rows whose values arrived are merged on a worker; the table
    // still ends in the order a fresh sort gives, whatever happens while a merge runs, and the
    // selection stays with its pins.
    void largeTablesMergeOnAWorkerToTheOrderOfAFullSort()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, meanwhile);
        // BackgroundMergeRows pins, the table size from which merges run on a worker.
        constexpr int kPins = PinModel::BackgroundMergeRows;
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QList<PinEntry> pins;
        pins.reserve(kPins);
        for (int i = 0; i < kPins; ++i)
            pins.append(
                pin(u"bafy%1"_s.arg(i, 6, 10, QLatin1Char('0')), i % 3 ? u"recursive"_s : u"direct"_s));
        model.setPins(pins);
        proxy.sort(column, Qt::SortOrder(order));
        QItemSelectionModel selection(&proxy);
        const auto selectedCids = [&selection] { return selectedCidsOf(selection); };
        // Rows 0, 500 and 90000 are selected across the table.
        for (const int row : { 0, 500, 90000 })
            selection.select(proxy.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        const QStringList selected = selectedCids();

        QRandomGenerator random(uint(column * 10 + order));
        const QStringList kinds { u"File"_s, u"Directory"_s, u"Other"_s, u"Symlink"_s };
        // Sends kind, size and refs for count random CIDs, each draw continuing the seeded
        // sequence.
        const auto arrive = [&](int count) {
            for (int k = 0; k < count; ++k) {
                const QString cid = u"bafy%1"_s.arg(random.bounded(kPins), 6, 10, QLatin1Char('0'));
                model.setKind(cid, kinds.at(random.bounded(kinds.size())));
                model.setDagSize(cid, random.bounded(5000) * 1000);
                model.setRefsCount(cid, random.bounded(400));
            }
        };
        for (int batch = 0; batch < 3; ++batch) {
            arrive(2000);
            if (!meanwhile.isEmpty()) {
                // Until the merge has started on its worker, then act while it runs.
                QTest::qWait(300);
                if (meanwhile == u"change"_s) {
                    arrive(2000);
                } else if (meanwhile == u"merge"_s) {
                    // Sends the waiting rows to a worker now, then merges newer values at once.
                    QTimer* resort = model.findChild<QTimer*>();
                    // findChild returns a QTimer child of the model, taken here as the
                    // deferred-sort timer. start(0) and processEvents fire it at once, so the
                    // waiting rows go to a worker before more values arrive.
                    QVERIFY(resort);
                    arrive(500);
                    resort->start(0);
                    QCoreApplication::processEvents();
                    QVERIFY(!resort->isActive());
                    arrive(500);
                    model.applyPendingSort();
                } else {
                    proxy.sort(column, Qt::SortOrder(order));
                }
            }
            // Waits up to twenty seconds until no merge, on a worker or not, is pending.
            QTRY_VERIFY_WITH_TIMEOUT(!model.hasPendingSort(), 20000);
            const QStringList merged = proxyColumn(proxy, 0);
            QCOMPARE(selectedCids(), selected);
            // A full sort of the same values must leave the merged order as it is.
            model.sort(column, Qt::SortOrder(order));
            QCOMPARE(merged, proxyColumn(proxy, 0));
        }
    }

    // Keeps both the model and the proxy under QAbstractItemModelTester through a load, value
    // arrivals, searches, type filters, sorts, a smaller reload and a clear.
    void modelTesterThroughALoadCycle()
    {
        PinModel model;
        PinFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        QAbstractItemModelTester modelTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The sort is set before any rows exist, by size ascending.
        proxy.sort(4, Qt::AscendingOrder);

        QList<PinEntry> pins;
        for (int i = 0; i < 200; ++i) {
            const QString type = i % 3 == 0 ? QStringLiteral("recursive")
                : i % 3 == 1                ? QStringLiteral("direct")
                                            : QStringLiteral("indirect");
            pins.append(
                pin(QStringLiteral("bafy%1").arg(i), type, i % 4 ? QStringLiteral("n%1").arg(i) : QString()));
        }
        model.setPins(pins);
        proxy.setTypeFilter(QStringLiteral("recursive+direct"));
        // Refs go to every third pin, the recursive ones, and sizes to the even ones; then one
        // merge follows.
        for (int i = 0; i < 200; i += 3)
            model.setRefsCount(QStringLiteral("bafy%1").arg(i), 200 - i);
        for (int i = 0; i < 200; i += 2)
            model.setDagSize(QStringLiteral("bafy%1").arg(i), i * 100);
        model.applyPendingSort();
        proxy.setFilterFixedString(QStringLiteral("bafy1"));
        proxy.setSearchMode(PinFilterProxyModel::SearchByName);
        proxy.setFilterFixedString(QStringLiteral("n1"));
        proxy.setTypeFilter(QStringLiteral("all"));
        proxy.sort(4, Qt::DescendingOrder);
        proxy.setFilterFixedString(QString());
        // With all types shown and no search, every one of the 200 pins shows.
        QCOMPARE(proxy.rowCount(), 200);
        // A shorter reload followed by a clear must keep both testers satisfied.
        model.setPins(pins.mid(0, 50));
        model.clear();
        QCOMPARE(proxy.rowCount(), 0);
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs each private slot of
// TestPinModel as a test, calling its _data slot first.
QTEST_MAIN(TestPinModel)
#include "tst_pinmodel.moc"
