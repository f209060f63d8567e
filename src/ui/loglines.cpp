#include "loglines.h"

#include <utility>

LogLines::LogLines(qsizetype limit)
    : maximum(qMax<qsizetype>(1, limit))
{ }

void LogLines::append(const QString& line)
{
    // Taking the first element only moves the list's start; the lines are shifted down once
    // the free space at the front is large, a cost spread over many appends.
    if (kept.size() >= maximum) {
        kept.removeFirst();
        ++droppedCount;
    }
    // The conversion reserves room for the worst case, three bytes a character; kept for hours,
    // that room would cost more than the UTF-16 it replaces.
    QByteArray utf8 = line.toUtf8();
    utf8.squeeze();
    kept.append(std::move(utf8));
}

QStringList LogLines::lines() const
{
    QStringList text;
    text.reserve(kept.size());
    for (const QByteArray& line : kept)
        text.append(QString::fromUtf8(line));
    return text;
}

void LogLines::clear()
{
    kept.clear();
    droppedCount = 0;
}
