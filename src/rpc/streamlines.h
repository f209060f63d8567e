#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>

// Cuts a streamed body into lines as chunks arrive. `tail` holds the unterminated end of the
// stream between calls; it must be owned by the caller (not read out of a QVariant), so that
// appending to it never copies what it already holds. Each chunk is scanned once, whatever
// its size, and every complete line is passed to onLine without its line feed. The line may
// share the chunk's bytes: it is valid only during the call, so onLine must copy what it keeps.
template <typename OnLine> void feedStreamLines(QByteArray& tail, const QByteArray& chunk, OnLine&& onLine)
{
    qsizetype lineFeed = chunk.indexOf('\n');
    if (lineFeed < 0) {
        tail.append(chunk);
        return;
    }
    if (tail.isEmpty()) {
        onLine(QByteArray::fromRawData(chunk.constData(), lineFeed));
    } else {
        tail.append(chunk.constData(), lineFeed);
        onLine(tail);
    }
    qsizetype start = lineFeed + 1;
    while ((lineFeed = chunk.indexOf('\n', start)) >= 0) {
        onLine(QByteArray::fromRawData(chunk.constData() + start, lineFeed - start));
        start = lineFeed + 1;
    }
    tail = chunk.mid(start);
}

// Calls onLine for every line of a whole body, the last one also when it has no line feed.
// As above, the lines share the body's bytes and are valid only during the call.
template <typename OnLine> void forEachBodyLine(const QByteArray& body, OnLine&& onLine)
{
    qsizetype start = 0;
    while (start <= body.size()) {
        qsizetype lineFeed = body.indexOf('\n', start);
        if (lineFeed < 0)
            lineFeed = body.size();
        onLine(QByteArray::fromRawData(body.constData() + start, lineFeed - start));
        start = lineFeed + 1;
    }
}

// The one string of a line the node writes in a fixed shape, `head` + text + `foot`, read without a
// JSON parser (a stream may carry millions of such lines): the text when it is printable ASCII
// without blanks, quotes or escapes; empty for a line of any other shape, which a JSON parser then
// reads, and reads the same.
inline QByteArrayView plainJsonStringBetween(QByteArrayView line, QByteArrayView head, QByteArrayView foot)
{
    if (line.size() <= head.size() + foot.size() || !line.startsWith(head) || !line.endsWith(foot))
        return {};
    const QByteArrayView text = line.sliced(head.size(), line.size() - head.size() - foot.size());
    const bool plain = std::all_of(text.cbegin(), text.cend(),
        [](char c) { return c > ' ' && c <= '~' && c != '"' && c != '\\'; });
    return plain ? text : QByteArrayView();
}

// Watches the lines of a stream fed in pieces for one longer than a bound (its line feed not
// counted). While the lines are short, a piece costs a look back from its end to its last line feed.
class LineLengthBound
{
public:
    explicit LineLengthBound(qint64 bound)
        : bound(bound)
    { }

    // False once a line of what was fed is longer than the bound; the bound may be crossed
    // before the line ends.
    bool feed(QByteArrayView piece)
    {
        const qsizetype size = piece.size();
        if (openLine + size <= bound) {
            // No line can outgrow the bound within this piece: only where its last line begins matters.
            const qsizetype lastFeed = piece.lastIndexOf('\n');
            openLine = lastFeed < 0 ? openLine + size : size - (lastFeed + 1);
            return true;
        }
        const char* data = piece.data();
        for (qsizetype start = 0;;) {
            const auto* feed
                = static_cast<const char*>(std::memchr(data + start, '\n', size_t(size - start)));
            const qsizetype end = feed ? feed - data : size;
            openLine += end - start;
            if (openLine > bound)
                return false;
            if (!feed)
                return true;
            openLine = 0;
            start = end + 1;
        }
    }

private:
    qint64 bound;
    qint64 openLine = 0; // bytes of the line not yet ended
};
