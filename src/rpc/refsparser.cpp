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

QStringList parseRefsReply(const QByteArray& body)
{
    QStringList refs;
    forEachBodyLine(body, [&refs](const QByteArray& line) {
        const QString ref = parseRefsLine(line);
        if (!ref.isEmpty())
            refs.append(ref);
    });
    return refs;
}

QString refsWalkError(const QByteArray& body)
{
    QString error;
    forEachBodyLine(body, [&error](const QByteArray& line) {
        if (!error.isEmpty() || !line.contains("\"Err\""))
            return;
        QJsonObject object;
        if (lineAsObject(QString::fromUtf8(line).trimmed(), &object))
            error = object.value("Err"_L1).toString().trimmed();
    });
    return error;
}

QString refsReplyFailure(const QByteArray& body, const QStringList& refs)
{
    const QString walkError = refsWalkError(body);
    if (!walkError.isEmpty())
        return walkError;
    const QString fault = lineListingFault(body, !refs.isEmpty(), u"it names no ref"_s,
        [](const QByteArray& line) { return !parseRefsLine(line).isEmpty(); });
    return fault.isEmpty() ? QString() : malformedAnswerText(u"refs listing"_s, fault);
}
