#pragma once

#include <QtGlobal>
#include <QtNumeric>

#include <limits>

// Sums of byte counts. A node may report any size a qint64 holds, so two of them can add up to
// more: a sum holds at the largest qint64 instead of wrapping round to a negative number.

constexpr qint64 kLargestByteCount = std::numeric_limits<qint64>::max();

// a + b, for counts of 0 or more.
inline qint64 addByteCounts(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? kLargestByteCount : sum;
}

// A running sum of counts of 0 or more that a count may leave again (a size replaced by a newer
// answer). It is kept whole, wider than a qint64, so that taking a count out of a sum past the
// largest qint64 leaves the true rest; it is read held at the largest qint64.
class ByteCountTotal
{
public:
    void add(qint64 bytes)
    {
        const auto count = quint64(bytes);
        low += count;
        if (low < count)
            ++high;
    }

    void remove(qint64 bytes)
    {
        const auto count = quint64(bytes);
        if (low < count)
            --high;
        low -= count;
    }

    qint64 value() const
    {
        return high != 0 || low > quint64(kLargestByteCount) ? kLargestByteCount : qint64(low);
    }

private:
    // The sum is high * 2^64 + low: a million counts of the largest qint64 need 83 bits.
    quint64 low = 0;
    quint64 high = 0;
};
