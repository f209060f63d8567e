#include "refsparser.h"

#include "malformedanswer.h"
#include "streamlines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

using namespace Qt::StringLiterals;

namespace {

// The trimmed text of a line as a JSON object, or nothing. Only a text that opens with a brace
// can be an object, which spares the parser the plain-text lines.
bool lineAsObject(const QString& text, QJsonObject* object)
{
    if (!text.startsWith(u'{'))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

// A line's text without the blanks around it. A byte-order mark counts as one: decoding drops it
// only at the very start of a line, so one after a blank would otherwise change the answer.
QString lineText(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    const auto isBlank = [](QChar c) { return c.isSpace() || c == QChar::ByteOrderMark; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

// The node's own line, {"Ref":"<cid>","Err":""}: the CID, or empty for a line of any other shape.
QByteArrayView plainRefOf(QByteArrayView line)
{
    return plainJsonStringBetween(line, "{\"Ref\":\"", "\",\"Err\":\"\"}");
}

// The failure a line reports, {"Ref":"","Err":"…"}; empty when it reports none.
QString walkErrorOf(const QByteArray& line)
{
    QJsonObject object;
    if (!line.contains("\"Err\"") || !lineAsObject(QString::fromUtf8(line).trimmed(), &object))
        return {};
    return object.value("Err"_L1).toString().trimmed();
}

} // namespace

QString parseRefsLocalLine(const QByteArray& line)
{
    const QString text = lineText(line);
    if (text.isEmpty())
        return {};
    QJsonObject object;
    if (lineAsObject(text, &object) && object.contains("Ref"_L1))
        return object.value("Ref"_L1).toString();
    if (text.startsWith("Qm"_L1) || text.startsWith("ba"_L1))
        return text;
    return {};
}

QString parseRefsLine(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line).trimmed();
    QJsonObject object;
    if (text.isEmpty() || !lineAsObject(text, &object))
        return {};
    if (object.contains("Ref"_L1))
        return object.value("Ref"_L1).toString();
    const QJsonValue cid = object.value("Cid"_L1);
    if (cid.isString())
        return cid.toString();
    if (cid.isObject())
        return cid.toObject().value("/"_L1).toString();
    return {};
}

void RefsStreamReader::feed(const QByteArray& piece)
{
    feedStreamLines(tail, piece, [this](const QByteArray& line) { readLine(line); });
}

void RefsStreamReader::finish()
{
    const QByteArray lastLine = std::exchange(tail, {});
    const bool unended = !QByteArrayView(lastLine).trimmed().isEmpty();
    const qint64 before = refCount;
    readLine(lastLine);
    endsInsideEntry = unended && refCount == before;
}

void RefsStreamReader::readLine(const QByteArray& line)
{
    const QByteArrayView plainRef = plainRefOf(line);
    if (!plainRef.isEmpty()) {
        holdsText = true;
        ++refCount;
        if (listed.size() < listBound)
            listed.append(QString::fromLatin1(plainRef));
        return;
    }
    if (QByteArrayView(line).trimmed().isEmpty())
        return;
    holdsText = true;
    if (firstWalkError.isEmpty())
        firstWalkError = walkErrorOf(line);
    const QString ref = parseRefsLine(line);
    if (ref.isEmpty())
        return;
    ++refCount;
    if (listed.size() < listBound)
        listed.append(ref);
}

QString RefsStreamReader::failure() const
{
    if (!firstWalkError.isEmpty())
        return firstWalkError;
    const QString fault = lineListingFault(holdsText, refCount > 0, endsInsideEntry, u"it names no ref"_s);
    return fault.isEmpty() ? QString() : malformedAnswerText(u"refs listing"_s, fault);
}
