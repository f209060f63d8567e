/*
 * Converts CID text to its parts and back without asking the node, using base58btc and base32
 * codecs, multiformats varints and a check that a multihash fills the rest of the bytes. decodeCid
 * chooses the form from the text itself: 46 characters starting "Qm" are read as CIDv0 (SHA2-256,
 * dag-pb), a leading "b" as base32 CIDv1 and a leading "z" as base58 CIDv1. The other public
 * functions build on decodeCid. Writing goes the other way: CIDv0 in base58 and CIDv1 always in
 * base32 with its "b" prefix.
 */
#include "cidtext.h"

#include <QVarLengthArray>

#include <array>

namespace {

constexpr char kBase58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr char kBase32Alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
constexpr quint64 kSha256Code = 0x12;
constexpr int kSha256Length = 32;
// A CID longer than this is no CID a node makes (the longest digests are 64 bytes).
constexpr qsizetype kMaxCidBytes = 256;

// Maps each ASCII code to its digit value, or -1 for a character outside the alphabet. It is
// computed at compile time.
constexpr std::array<qint8, 128> reverseAlphabet(const char* alphabet, int size)
{
    std::array<qint8, 128> table {};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < size; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<qint8>(i);
    return table;
}

constexpr auto kBase58Values = reverseAlphabet(kBase58Alphabet, 58);
constexpr auto kBase32Values = reverseAlphabet(kBase32Alphabet, 32);

int digitValue(const std::array<qint8, 128>& table, QChar c)
{
    const char16_t unit = c.unicode();
    // A character beyond ASCII is never a digit.
    return unit < 128 ? table[unit] : -1;
}

bool decodeBase58(QStringView text, QByteArray* out)
{
    // The conversion below is quadratic in the text length, so overlong text is refused first.
    if (text.isEmpty() || text.size() > kMaxCidBytes * 2)
        return false;
    // Big-endian base-256 digits, grown as the number grows.
    QByteArray bytes;
    for (const QChar c : text) {
        int carry = digitValue(kBase58Values, c);
        if (carry < 0)
            return false;
        // Multiplies the number so far by 58 and adds the digit. For example, {0x01} followed by
        // digit 2 gives 1*58+2 = 60, which is {0x3c}.
        for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
            carry += 58 * static_cast<unsigned char>(bytes[i]);
            bytes[i] = static_cast<char>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.prepend(static_cast<char>(carry & 0xff));
            carry >>= 8;
        }
    }
    // Each leading '1' stands for a zero byte, which the number itself cannot hold.
    qsizetype leadingZeros = 0;
    while (leadingZeros < text.size() && text[leadingZeros] == QLatin1Char('1'))
        ++leadingZeros;
    *out = QByteArray(leadingZeros, '\0') + bytes;
    return true;
}

QString encodeBase58(const QByteArray& bytes)
{
    // Little-endian base-58 digits.
    QByteArray digits;
    for (const char byte : bytes) {
        int carry = static_cast<unsigned char>(byte);
        for (char& digit : digits) {
            // Multiplies the little-endian digits by 256 and adds the byte. For example, digits
            // {1} followed by byte 0 give 256, which is {24, 4}, since 4*58+24 = 256.
            carry += digit << 8;
            digit = static_cast<char>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.append(static_cast<char>(carry % 58));
            carry /= 58;
        }
    }
    QString text;
    // 138/100 is a little above log 256 / log 58, the number of base58 digits per byte.
    text.reserve(bytes.size() * 138 / 100 + 2);
    // Each leading zero byte becomes a '1', mirroring decodeBase58.
    for (qsizetype i = 0; i < bytes.size() && bytes[i] == '\0'; ++i)
        text.append(QLatin1Char('1'));
    for (qsizetype i = digits.size() - 1; i >= 0; --i)
        text.append(QLatin1Char(kBase58Alphabet[int(digits[i])]));
    return text;
}

using CidBytes = QVarLengthArray<char, 64>;

// Unpadded lower-case RFC 4648 base32, as multibase "b" writes it. Decoded on the stack: a
// "Not pinned" listing decodes millions.
bool decodeBase32(QStringView text, CidBytes* out)
{
    if (text.size() > kMaxCidBytes * 2)
        return false;
    CidBytes& bytes = *out;
    bytes.clear();
    // Two characters give 10 bits: one byte plus 2 padding bits, which must be zero. Three
    // characters leave 7 bits over and are refused.
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar c : text) {
        const int value = digitValue(kBase32Values, c);
        if (value < 0)
            return false;
        // Older bits shift out of the 32-bit buffer without harm, because at most 12 bits are ever
        // pending.
        buffer = (buffer << 5) | quint32(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            bytes.append(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    // Left-over bits are padding: fewer than a byte, and zero.
    return bits < 5 && (buffer & ((1u << bits) - 1)) == 0;
}

QString encodeBase32(const QByteArray& bytes)
{
    QString text;
    text.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(byte);
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            text.append(QLatin1Char(kBase32Alphabet[(buffer >> bits) & 0x1f]));
        }
    }
    // The last partial group is padded with zero bits on the right. A single byte gives one full
    // character and 3 bits shifted left by 2.
    if (bits > 0)
        text.append(QLatin1Char(kBase32Alphabet[(buffer << (5 - bits)) & 0x1f]));
    return text;
}

// An unsigned varint of at most 9 bytes, the multiformats limit, in its shortest encoding.
bool readVarint(QByteArrayView bytes, qsizetype* at, quint64* value)
{
    quint64 result = 0;
    for (int i = 0; i < 9; ++i) {
        if (*at >= bytes.size())
            return false;
        const auto byte = static_cast<unsigned char>(bytes[(*at)++]);
        // Seven bits per byte, lowest first; nine bytes hold 63 bits.
        result |= quint64(byte & 0x7f) << (7 * i);
        if ((byte & 0x80) == 0) {
            // A zero final byte after the first one is not the shortest encoding, so 0x80 0x00 for
            // 0 is refused.
            if (byte == 0 && i > 0)
                return false;
            *value = result;
            return true;
        }
    }
    // A ninth byte that still has its continuation bit set is refused.
    return false;
}

void appendVarint(QByteArray* bytes, quint64 value)
{
    // For example, 300 is written as 0xAC 0x02, and 0x70 as the single byte 0x70.
    while (value >= 0x80) {
        bytes->append(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    bytes->append(static_cast<char>(value));
}

// A multihash that fills the rest of the bytes exactly.
bool isMultihash(QByteArrayView bytes, qsizetype at)
{
    quint64 code = 0;
    quint64 length = 0;
    if (!readVarint(bytes, &at, &code) || !readVarint(bytes, &at, &length))
        return false;
    // Only the digest length is checked against the remaining bytes; the hash code may be any
    // value.
    return quint64(bytes.size() - at) == length;
}

bool isSha256Multihash(const QByteArray& multihash)
{
    return multihash.size() == 2 + kSha256Length && static_cast<unsigned char>(multihash[0]) == kSha256Code
        && multihash[1] == kSha256Length;
}

CidParts partsOfV1(QByteArrayView bytes)
{
    qsizetype at = 0;
    quint64 version = 0;
    quint64 codec = 0;
    if (!readVarint(bytes, &at, &version) || version != 1 || !readVarint(bytes, &at, &codec)
        || !isMultihash(bytes, at))
        return {};
    return { 1, codec, QByteArray(bytes.data() + at, bytes.size() - at) };
}

} // namespace

CidParts decodeCid(QStringView text)
{
    QByteArray bytes;
    // A text that fits this shape but fails to decode is not tried as any other form.
    if (text.size() == 46 && text.startsWith(QLatin1String("Qm"))) {
        if (!decodeBase58(text, &bytes) || !isSha256Multihash(bytes))
            return {};
        return { 0, kDagPbCodec, bytes };
    }
    if (text.size() < 2)
        return {};
    if (text.front() == QLatin1Char('b')) {
        CidBytes decoded;
        return decodeBase32(text.mid(1), &decoded) ? partsOfV1(QByteArrayView(decoded.data(), decoded.size()))
                                                   : CidParts();
    }
    if (text.front() == QLatin1Char('z') && decodeBase58(text.mid(1), &bytes))
        return partsOfV1(bytes);
    return {};
}

bool hasNonUnixFsCodec(QStringView text)
{
    const CidParts parts = decodeCid(text);
    return parts.isValid() && parts.codec != kDagPbCodec && parts.codec != kRawCodec;
}

QByteArray cidMultihash(QStringView text)
{
    return decodeCid(text).multihash;
}

QString cidV0Text(const QByteArray& multihash)
{
    return isSha256Multihash(multihash) ? encodeBase58(multihash) : QString();
}

QString cidV1Text(quint64 codec, const QByteArray& multihash)
{
    QByteArray bytes;
    bytes.reserve(multihash.size() + 4);
    appendVarint(&bytes, 1);
    appendVarint(&bytes, codec);
    bytes.append(multihash);
    // "b" is the multibase prefix for base32.
    return QLatin1Char('b') + encodeBase32(bytes);
}

QString otherCidVersionText(QStringView text)
{
    const CidParts parts = decodeCid(text);
    // Text that is no CID has codec 0, so it also yields empty here.
    if (parts.codec != kDagPbCodec)
        return {};
    if (parts.version == 0)
        return cidV1Text(kDagPbCodec, parts.multihash);
    // A CIDv1 whose hash is not SHA2-256 with a 32-byte digest has no CIDv0 form, so cidV0Text
    // returns empty.
    return cidV0Text(parts.multihash);
}
