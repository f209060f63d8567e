/*
 * Checks the CID text helpers against the sample texts in SampleCids. decodeCid reads a text into
 * version, codec and multihash, and cidMultihash returns just that multihash, or an empty array
 * when the text is not read. cidV0Text and cidV1Text write text back from a multihash, and
 * otherCidVersionText switches a text between the two versions. hasNonUnixFsCodec sorts codecs
 * into two groups. The data-driven slots hold only if the samples really are forms of the same
 * blocks, because each case is compared with a sibling sample rather than with fixed bytes.
 */
#include <QtTest>

#include "cidtext.h"
#include "samplecids.h"

using namespace Qt::StringLiterals;
using namespace SampleCids;

namespace {

// dag-json: with kCborObject's multihash, another block that is no file or folder.
constexpr quint64 kDagJsonCodec = 0x0129;

} // namespace

class TestCidText : public QObject
{
    Q_OBJECT

private slots:
    // The sameBlockAs column links the file samples in a loop (v0 to raw, raw to base58, base58 to
    // v1, v1 to v0), so every form is matched against a different form of the same digest.
    void readsEveryForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("version");
        QTest::addColumn<quint64>("codec");
        QTest::addColumn<QString>("sameBlockAs"); // a form with the same multihash
        QTest::newRow("CIDv0") << kFileV0 << 0 << kDagPbCodec << kFileRaw;
        QTest::newRow("CIDv1 base32") << kFileV1 << 1 << kDagPbCodec << kFileV0;
        QTest::newRow("CIDv1 base58btc") << kFileV1Base58 << 1 << kDagPbCodec << kFileV1;
        QTest::newRow("raw block") << kFileRaw << 1 << kRawCodec << kFileV1Base58;
        QTest::newRow("raw leaf base58btc") << kRawLeafBase58 << 1 << kRawCodec << kRawLeaf;
    }

    void readsEveryForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, sameBlockAs);
        const CidParts parts = decodeCid(text);
        QVERIFY(parts.isValid());
        QTEST(parts.version, "version");
        QTEST(parts.codec, "codec");
        // 34 bytes is a 32-byte digest plus its two header bytes, so this holds only for the
        // SHA2-256 samples used here.
        QCOMPARE(parts.multihash.size(), 34);
        QCOMPARE(cidMultihash(text), cidMultihash(sameBlockAs));
        // The empty folder is a different block, so this fails if cidMultihash gives the same
        // bytes for every text.
        QVERIFY(cidMultihash(text) != cidMultihash(kEmptyFolderV0));
    }

    // Each writer must reproduce the sample text character for character, including alphabet,
    // letter case and multibase prefix.
    void writesWhatTheNodeWrites()
    {
        const QByteArray file = cidMultihash(kFileV0);
        QCOMPARE(cidV0Text(file), kFileV0);
        QCOMPARE(cidV1Text(kDagPbCodec, file), kFileV1);
        // The same multihash under a different codec gives a different CIDv1 text while the digest
        // stays the same.
        QCOMPARE(cidV1Text(kRawCodec, file), kFileRaw);
        QCOMPARE(cidV1Text(kRawCodec, cidMultihash(kRawLeafBase58)), kRawLeaf);
        QCOMPARE(otherCidVersionText(kEmptyFolderV0), kEmptyFolderV1);
        QCOMPARE(otherCidVersionText(kEmptyFolderV1), kEmptyFolderV0);
        // A base58btc CIDv1 turns into CIDv0, not into base32 CIDv1, because the other version is
        // always asked for.
        QCOMPARE(otherCidVersionText(kFileV1Base58), kFileV0);
        // A raw block has no CIDv0 form, and an unreadable text no other form.
        QCOMPARE(otherCidVersionText(kRawLeaf), QString());
        QCOMPARE(otherCidVersionText(u"Qm"_s), QString());
        // Only a SHA2-256 digest of 32 bytes has a CIDv0 form.
        QByteArray identity("\x00\x03" "abc", 5);
        QCOMPARE(cidV0Text(identity), QString());
        // decodeCid returns the multihash bytes as written, so CIDv1 keeps a multihash that CIDv0
        // refuses.
        QCOMPARE(decodeCid(cidV1Text(kDagPbCodec, identity)).multihash, identity);
    }

    // The column is true only for a readable CID whose codec is outside the file-system pair;
    // unreadable and empty texts give false.
    void tellsFileSystemCodecsFromOthers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("other");
        QTest::newRow("CIDv0") << kFileV0 << false;
        QTest::newRow("dag-pb CIDv1") << kFileV1 << false;
        QTest::newRow("raw") << kRawLeaf << false;
        QTest::newRow("raw in base58btc") << kRawLeafBase58 << false;
        QTest::newRow("dag-cbor") << kCborObject << true;
        // Built from kCborObject's multihash so that this row differs from the dag-cbor row only
        // in its codec.
        QTest::newRow("dag-json") << cidV1Text(kDagJsonCodec, cidMultihash(kCborObject)) << true;
        QTest::newRow("no CID") << u"bafynotacid"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void tellsFileSystemCodecsFromOthers()
    {
        QFETCH(QString, text);
        QTEST(hasNonUnixFsCodec(text), "other");
    }

    // Each row breaks one rule of the text format, and both decodeCid and cidMultihash must reject
    // it.
    void refusesWhatIsNoCid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("multibase prefix only") << u"b"_s;
        QTest::newRow("CIDv0 one character short") << kFileV0.chopped(1);
        QTest::newRow("CIDv0 with a letter base58 leaves out") << QString(kFileV0).replace(10, 1, u'0');
        // The text still decodes as base58, but an early character now changes the multihash
        // header bytes.
        QTest::newRow("CIDv0 text of no SHA2-256 multihash") << QString(kFileV0).replace(2, 1, u'1');
        QTest::newRow("base32 in capitals after b") << u"b"_s + kFileV1.mid(1).toUpper();
        QTest::newRow("base32 digest cut") << kFileV1.chopped(8);
        QTest::newRow("base32 with a byte too many") << kFileV1 + u"aa"_s;
        // The length stays the same, but the last character now sets bits past the final byte, and
        // these must be refused rather than dropped.
        QTest::newRow("base32 with non-zero padding bits") << kFileV1.chopped(1) + u'b';
        QTest::newRow("unknown multibase") << u"f01701220"_s;
        QTest::newRow("version 2") << u"bajybeietjymx2calyphovxmugksq5zflzjnjgonhzr2rp7m22whmvabgsa"_s;
        QTest::newRow("non-ASCII") << u"bafy\u00e9"_s;
        QTest::newRow("plain text") << u"not a cid"_s;
    }

    void refusesWhatIsNoCid()
    {
        QFETCH(QString, text);
        QVERIFY(!decodeCid(text).isValid());
        QVERIFY(cidMultihash(text).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCidText)
#include "tst_cidtext.moc"
