/*
 * Decodes one HTTP response from bytes that arrive in pieces, moving a state machine from the
 * status line through the header fields and a body to Complete or Failed. The body is framed by
 * Content-Length, by chunks followed by trailer fields, or by the end of the connection. Bytes not
 * yet consumed sit in `pending`, starting at `pendingOffset`. takeLine cuts lines from there and
 * counts the bytes of the head against a bound, while takeBody passes body bytes straight into the
 * caller's list. The caller must call endOfInput when the connection ends, since only then does a
 * body without a length become complete, or any other unfinished part count as cut off.
 */
#include "httpresponsereader.h"

namespace {

// Far above anything a node sends in its status line and header fields; a peer that sends more is
// not a node.
constexpr qint64 kMaxHeaderBytes = 1024 * 1024;
// A status, field or chunk-size line longer than this fails the reader, so `pending` cannot grow
// without bound while it waits for a line feed.
constexpr qint64 kMaxLineBytes = 64 * 1024;

// Splits a comma-separated field value and compares each trimmed item to `token` ignoring case, so
// "gzip, Chunked" lists "chunked".
bool listsToken(const QByteArray& value, const QByteArray& token)
{
    const QList<QByteArray> items = value.split(',');
    for (const QByteArray& item : items) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Joins every field with this name, in the order received, with ", ", so two "Connection" fields
// "keep-alive" and "close" read as "keep-alive, close"; returns an empty value when no field has
// the name.
QByteArray HttpResponseReader::field(const Fields& fields, const QByteArray& name)
{
    QByteArray value;
    for (const auto& field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!value.isEmpty())
            value += ", ";
        value += field.second;
    }
    return value;
}

// Always returns false, so callers can write `return fail(...)`. It drops the unread bytes, so
// nothing after the failure is ever decoded.
bool HttpResponseReader::fail(const QString& why)
{
    state = State::Failed;
    failureText = why;
    pending.clear();
    pendingOffset = 0;
    return false;
}

bool HttpResponseReader::takeLine(QByteArray& line)
{
    // Returns false while no line feed has arrived yet, but fails once the unended part already
    // exceeds the line bound. Only a CR directly before the LF is removed.
    const qsizetype end = pending.indexOf('\n', pendingOffset);
    if (end < 0) {
        if (pending.size() - pendingOffset > kMaxLineBytes)
            fail(QStringLiteral("The node sent a line too long to read"));
        return false;
    }
    if (end - pendingOffset > kMaxLineBytes)
        return fail(QStringLiteral("The node sent a line too long to read"));
    qsizetype lineEnd = end;
    if (lineEnd > pendingOffset && pending.at(lineEnd - 1) == '\r')
        --lineEnd;
    line = pending.mid(pendingOffset, lineEnd - pendingOffset);
    const qint64 consumed = end + 1 - pendingOffset;
    pendingOffset = end + 1;
    // Only lines of the head and the trailers count toward kMaxHeaderBytes; chunk-size lines do
    // not.
    if (state == State::StatusLine || state == State::Headers || state == State::Trailers) {
        headerBytes += consumed;
        if (headerBytes > kMaxHeaderBytes)
            return fail(QStringLiteral("The node sent more header fields than can be read"));
    }
    return true;
}

bool HttpResponseReader::readStatusLine(const QByteArray& line)
{
    // "HTTP/1.1 200 OK"; the reason may be empty.
    if (!line.startsWith("HTTP/1."))
        return fail(QStringLiteral("The node's answer is not HTTP"));
    // For "HTTP/1.1 404 Not Found" this gives status 404 and reason "Not Found"; for "HTTP/1.0
    // 200" it gives status 200, an empty reason and http11 false.
    const qsizetype firstSpace = line.indexOf(' ');
    if (firstSpace < 0)
        return fail(QStringLiteral("The node's answer has no status"));
    const QByteArray rest = line.mid(firstSpace + 1);
    const qsizetype secondSpace = rest.indexOf(' ');
    bool ok = false;
    const int code = (secondSpace < 0 ? rest : rest.left(secondSpace)).toInt(&ok);
    if (!ok || code < 100 || code > 999)
        return fail(QStringLiteral("The node's answer has no valid status"));
    status = code;
    http11 = line.startsWith("HTTP/1.1 ");
    reason = secondSpace < 0 ? QByteArray() : rest.mid(secondSpace + 1).trimmed();
    // After an interim 1xx answer a second status line and set of fields follow, and only those
    // belong to the real answer.
    headers.clear();
    state = State::Headers;
    return true;
}

bool HttpResponseReader::readFieldLine(const QByteArray& line, Fields& into)
{
    const qsizetype colon = line.indexOf(':');
    // Fails when there is no colon or the name before it is empty; an empty value is accepted.
    if (colon <= 0)
        return fail(QStringLiteral("The node sent a malformed header field"));
    into.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    return true;
}

void HttpResponseReader::beginBody()
{
    // An interim answer ("100 Continue") is followed by the real one.
    if (status >= 100 && status < 200) {
        state = State::StatusLine;
        return;
    }
    if (status == 204 || status == 304) {
        state = State::Complete;
        return;
    }
    if (listsToken(header("Transfer-Encoding"), "chunked")) {
        state = State::ChunkSize;
        return;
    }
    const QByteArray length = header("Content-Length");
    if (!length.isEmpty()) {
        bool ok = false;
        // Duplicate Content-Length fields are joined, e.g. "12, 12", which does not parse as a
        // number and is rejected.
        remaining = length.toLongLong(&ok);
        if (!ok || remaining < 0) {
            fail(QStringLiteral("The node sent an invalid Content-Length"));
            return;
        }
        state = remaining == 0 ? State::Complete : State::Body;
        return;
    }
    remaining = -1;
    state = State::Body;
}

bool HttpResponseReader::readChunkSize(const QByteArray& line)
{
    // "1a;ext=x" gives digits "1a", a chunk of 26 bytes; a size of 0 means the last chunk, and
    // trailer fields follow it.
    qsizetype end = line.indexOf(';'); // chunk extensions carry nothing we need
    const QByteArray digits = (end < 0 ? line : line.left(end)).trimmed();
    bool ok = false;
    remaining = digits.toLongLong(&ok, 16);
    if (!ok || remaining < 0 || digits.isEmpty())
        return fail(QStringLiteral("The node sent a malformed chunk"));
    state = remaining == 0 ? State::Trailers : State::ChunkData;
    return true;
}

// Callers never pass more than is available. Moving the whole buffer puts the offset at its end,
// so the loop sees nothing left and the buffer is reset.
void HttpResponseReader::takeBody(qint64 count, QByteArrayList& body)
{
    if (count <= 0)
        return;
    // The whole buffer is body: hand it on without a copy.
    if (pendingOffset == 0 && count == pending.size())
        body.append(std::move(pending));
    else
        body.append(pending.mid(pendingOffset, count));
    pendingOffset += count;
}

bool HttpResponseReader::feed(const QByteArray& bytes, QByteArrayList& body)
{
    if (state == State::Failed)
        return false;
    if (state == State::Complete) {
        excessBytes = excessBytes || !bytes.isEmpty();
        return true;
    }
    if (bytes.isEmpty())
        return true;
    // When everything earlier was consumed, the new bytes become the buffer without a copy;
    // otherwise the consumed prefix is dropped before appending.
    if (pendingOffset >= pending.size()) {
        pending = bytes;
        pendingOffset = 0;
    } else {
        pending.remove(0, pendingOffset);
        pendingOffset = 0;
        pending.append(bytes);
    }

    QByteArray line;
    while (state != State::Complete && state != State::Failed) {
        const qint64 available = pending.size() - pendingOffset;
        if (available <= 0)
            break;
        switch (state) {
        case State::StatusLine:
            if (!takeLine(line))
                goto out;
            if (line.isEmpty())
                break; // a stray blank line before the status is tolerated
            if (!readStatusLine(line))
                return false;
            break;
        case State::Headers:
            if (!takeLine(line))
                goto out;
            if (line.isEmpty())
                beginBody();
            else if (!readFieldLine(line, headers))
                return false;
            break;
        case State::Body: {
            // With remaining at -1 (until close), every available byte is body.
            const qint64 count = remaining < 0 ? available : qMin(available, remaining);
            takeBody(count, body);
            if (remaining >= 0) {
                remaining -= count;
                if (remaining == 0)
                    state = State::Complete;
            }
            break;
        }
        case State::ChunkSize:
            if (!takeLine(line))
                goto out;
            if (!readChunkSize(line))
                return false;
            break;
        case State::ChunkData: {
            // For a 10-byte chunk with 4 bytes available, it takes 4, leaves remaining at 6 and
            // waits for more.
            const qint64 count = qMin(available, remaining);
            takeBody(count, body);
            remaining -= count;
            if (remaining == 0)
                state = State::ChunkDataEnd;
            break;
        }
        // Each chunk's data must be followed by an empty line before the next size line.
        case State::ChunkDataEnd:
            if (!takeLine(line))
                goto out;
            if (!line.isEmpty())
                return fail(QStringLiteral("The node sent a malformed chunk"));
            state = State::ChunkSize;
            break;
        case State::Trailers:
            if (!takeLine(line))
                goto out;
            if (line.isEmpty())
                state = State::Complete;
            else if (!readFieldLine(line, trailers))
                return false;
            break;
        case State::Complete:
        case State::Failed:
            break;
        }
    }
out:
    if (state == State::Failed)
        return false;
    if (state == State::Complete && pendingOffset < pending.size())
        excessBytes = true;
    if (pendingOffset >= pending.size()) {
        pending.clear();
        pendingOffset = 0;
    }
    return true;
}

bool HttpResponseReader::keepsConnection() const
{
    // An HTTP/1.0 answer is never kept open, whatever its Connection field says.
    return http11 && !listsToken(header("Connection"), "close");
}

void HttpResponseReader::endOfInput()
{
    if (state == State::Complete || state == State::Failed)
        return;
    // Only a body framed by the connection's end completes here. An unfinished status line or head
    // gives "Connection closed", and any other unfinished part is reported as cut short.
    if (state == State::Body && remaining < 0) {
        state = State::Complete;
        return;
    }
    wasCutOff = true;
    fail(state <= State::Headers ? QStringLiteral("Connection closed")
                                 : QStringLiteral("The node closed the connection before its answer was complete"));
}
