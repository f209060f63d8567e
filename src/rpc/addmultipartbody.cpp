/*
 * Streams a multipart/form-data upload body as a read-only, seekable device. The layout collects
 * each part's header block and, for a file part, its path and fixed size. open() gives every part
 * its start offset and sums the total, so the length is known before any byte is read. readData
 * walks the parts in order: head bytes and each part's closing line end come from memory, body
 * bytes come from the file, and the closing boundary comes last. seek() finds the part again by
 * binary search over the part starts.
 */
#include "addmultipartbody.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

namespace {

// Follows every part's body, before the next boundary line or the closing one.
const QByteArray kPartEnd = QByteArrayLiteral("\r\n");

} // namespace

AddMultipartLayout::AddMultipartLayout()
{
    // Random, so that it cannot be expected inside a file's content.
    QByteArray random(24, Qt::Uninitialized);
    // Six 32-bit words fill the 24 bytes, and toHex turns them into 48 characters after the
    // prefix.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    boundary = QByteArrayLiteral("vaxel-") + random.toHex();
}

QByteArray AddMultipartLayout::contentType() const
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + boundary;
}

void AddMultipartLayout::appendPart(const QList<QByteArray>& headers)
{
    // With body size 0, only the head and the line end go out, and no file is ever opened.
    appendFilePart(headers, QString(), 0);
}

void AddMultipartLayout::appendFilePart(
    const QList<QByteArray>& headers, const QString& filePath, qint64 fileSize)
{
    Part part;
    part.head = "--" + boundary + "\r\n";
    for (const QByteArray& header : headers)
        part.head += header + "\r\n";
    part.head += "\r\n";
    part.filePath = filePath;
    // A negative size is clamped to 0, so the part gets no body.
    part.bodySize = qMax<qint64>(fileSize, 0);
    parts.append(part);
}

AddMultipartBody::AddMultipartBody(QObject* parent)
    : AddMultipartBody(AddMultipartLayout(), parent)
{ }

AddMultipartBody::AddMultipartBody(AddMultipartLayout layout, QObject* parent)
    : QIODevice(parent)
    , layout(std::move(layout))
    , closing("--" + this->layout.boundary + "--\r\n")
{ }

bool AddMultipartBody::open(OpenMode mode)
{
    // Write modes are refused. Unbuffered sends each read straight to readData at the position
    // seek set.
    if ((mode & WriteOnly) || !QIODevice::open(mode | Unbuffered))
        return false;
    qint64 offset = 0;
    // For example, heads of 100 and 80 bytes with bodies of 10 and 0 give starts 0 and 112, and an
    // offset of 194 before the closing boundary.
    for (Part& part : layout.parts) {
        part.start = offset;
        offset += part.head.size() + part.bodySize + kPartEnd.size();
    }
    totalSize = offset + closing.size();
    position = 0;
    current = 0;
    return true;
}

void AddMultipartBody::close()
{
    file.close();
    fileIndex = -1;
    QIODevice::close();
}

bool AddMultipartBody::seek(qint64 pos)
{
    if (pos < 0 || pos > totalSize || !QIODevice::seek(pos))
        return false;
    position = pos;
    locate(pos);
    return true;
}

qint64 AddMultipartBody::partEnd(int index) const
{
    // The last part ends where the closing boundary begins.
    return index + 1 < layout.parts.size() ? layout.parts.at(index + 1).start : totalSize - closing.size();
}

void AddMultipartBody::locate(qint64 pos)
{
    // With starts 0 and 112, pos 150 gives current 1, and pos 194 reaches partEnd(1) and gives 2,
    // the closing boundary. With no parts, current stays 0, which already equals parts.size().
    const auto after = std::upper_bound(layout.parts.cbegin(), layout.parts.cend(), pos,
        [](qint64 value, const Part& part) { return value < part.start; });
    current = after == layout.parts.cbegin() ? 0 : int(after - layout.parts.cbegin()) - 1;
    if (!layout.parts.isEmpty() && pos >= partEnd(current))
        current = int(layout.parts.size());
}

qint64 AddMultipartBody::fail(const QString& message)
{
    file.close();
    fileIndex = -1;
    failure = message;
    setErrorString(message);
    return -1;
}

qint64 AddMultipartBody::readFileBody(const Part& part, qint64 offset, char* data, qint64 maxSize)
{
    // The file is reopened only when the part changes, so at most one file is open.
    if (fileIndex != current) {
        file.close();
        file.setFileName(part.filePath);
        if (!file.open(QIODevice::ReadOnly))
            return fail(tr("Cannot read %1: %2").arg(part.filePath, file.errorString()));
        fileIndex = current;
    }
    if (file.pos() != offset && !file.seek(offset))
        return fail(tr("Cannot read %1: %2").arg(part.filePath, file.errorString()));
    // Never reads past the declared size, so a file that grew is cut there.
    const qint64 got = file.read(data, qMin(maxSize, part.bodySize - offset));
    // The declared size is not reached yet, so a zero read means the file shrank.
    if (got == 0)
        return fail(tr("%1 became shorter while it was being uploaded").arg(part.filePath));
    if (got < 0)
        return fail(tr("Cannot read %1: %2").arg(part.filePath, file.errorString()));
    if (offset + got >= part.bodySize) {
        file.close();
        fileIndex = -1;
    }
    return got;
}

qint64 AddMultipartBody::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && position < totalSize) {
        const qint64 room = maxSize - done;
        qint64 copied = 0;
        if (current >= layout.parts.size()) {
            // Offset within the closing boundary.
            const qint64 offset = position - (totalSize - closing.size());
            copied = qMin(room, closing.size() - offset);
            std::memcpy(data + done, closing.constData() + offset, size_t(copied));
        } else {
            const Part& part = layout.parts.at(current);
            const qint64 offset = position - part.start;
            const qint64 bodyStart = part.head.size();
            const qint64 bodyEnd = bodyStart + part.bodySize;
            // A part has three ranges: its head, its file body and its trailing line end.
            if (offset < bodyStart) {
                copied = qMin(room, bodyStart - offset);
                std::memcpy(data + done, part.head.constData() + offset, size_t(copied));
            } else if (offset < bodyEnd) {
                copied = readFileBody(part, offset - bodyStart, data + done, room);
                if (copied < 0)
                    return -1;
            } else {
                copied = qMin(room, bodyEnd + kPartEnd.size() - offset);
                std::memcpy(data + done, kPartEnd.constData() + (offset - bodyEnd), size_t(copied));
            }
        }
        done += copied;
        position += copied;
        // No step copies past its range's end, so position lands exactly on the part's end before
        // current moves on.
        if (current < layout.parts.size() && position >= partEnd(current))
            ++current;
    }
    return done;
}

qint64 AddMultipartBody::writeData(const char* data, qint64 maxSize)
{
    // Writing always fails, in line with open refusing write modes.
    Q_UNUSED(data)
    Q_UNUSED(maxSize)
    return -1;
}
