#pragma once

#include "bytecounts.h"

#include <QJsonValue>
#include <QVariant>

#include <limits>

// A JSON number, or a text holding one, as a 64-bit integer; 0 for anything else, and *ok (when
// given) says which it was. Nodes send sizes as numbers in some replies and as text in others.
// A number beyond a qint64 (a uint64 size, which a JSON reader holds as a double) is held at the
// largest qint64, as byte sums are, rather than wrapping round to a negative count.
inline qint64 jsonToInt64(const QJsonValue& value, bool* ok = nullptr)
{
    constexpr double kBeyondInt64 = 9223372036854775808.0; // 2^63
    const QVariant number = value.isDouble() || value.isString() ? value.toVariant() : QVariant();
    const bool heldAsDouble = number.typeId() == QMetaType::Double;
    bool isNumber = false;
    // Whole numbers within a qint64 are read exact: Qt keeps such a JSON number as an integer.
    qint64 result = heldAsDouble ? 0 : number.toLongLong(&isNumber);
    if (!isNumber) {
        const double approximate = number.toDouble(&isNumber);
        if (approximate >= kBeyondInt64)
            result = kLargestByteCount;
        else if (approximate < -kBeyondInt64)
            result = std::numeric_limits<qint64>::min();
        else if (heldAsDouble)
            result = number.toLongLong();
        else
            isNumber = false; // a text that holds no whole number
    }
    if (ok)
        *ok = isNumber;
    return isNumber ? result : 0;
}
