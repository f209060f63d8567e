#include "repoparsers.h"

#include "streamlines.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

// A node that answers with one whole object sends a few short lines; a longer beginning without an
// entry is no stream of entries, and need not be kept to be read as one object.
constexpr qsizetype kOpeningBytes = 64 * 1024;

bool parseObject(QByteArrayView bytes, QJsonObject& object)
{
    QJsonParseError parseError;
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    object = document.object();
    return true;
}

// The node's own line for a removed block, {"Key":{"/":"<cid>"}}, read without a JSON parser, which
// takes six times as long: the CID, or empty for a line of any other shape.
QByteArrayView plainKeyOf(QByteArrayView line)
{
    return plainJsonStringBetween(line, "{\"Key\":{\"/\":\"", "\"}}");
}

// Keeps the text while both bounds allow and every earlier one was kept, so that what is kept is
// always the first of the list; counts it in any case.
void keepFirst(QStringList& kept, qsizetype& keptChars, qint64& count, const QString& text,
    qsizetype maxCount, qsizetype maxChars)
{
    if (kept.size() == count && kept.size() < maxCount && keptChars + text.size() <= maxChars) {
        kept.append(text);
        keptChars += text.size();
    }
    ++count;
}

} // namespace

void RepoGcReader::feed(const QByteArray& piece)
{
    feedStreamLines(unendedLine, piece, [this](const QByteArray& line) {
        const bool entry = readLine(line);
        if (openingDropped)
            return;
        // Only a body without a single entry is read as one object.
        if (entry || opening.size() + line.size() >= kOpeningBytes) {
            opening = QByteArray();
            openingDropped = true;
            return;
        }
        opening += line;
        opening += '\n';
    });
}

RepoGcReport RepoGcReader::finish()
{
    const bool lastLineIsEntry = readLine(unendedLine);
    const bool lastLineHasText = !QByteArrayView(unendedLine).trimmed().isEmpty();
    bool wholeObject = false;
    if (report.collectedCount == 0 && report.errorCount == 0 && !openingDropped) {
        // A node that answers without streaming sends one (possibly pretty-printed) object.
        opening += unendedLine;
        QJsonObject object;
        wholeObject = parseObject(opening, object) && collectObject(object);
    }
    const bool noEntry = report.collectedCount == 0 && report.errorCount == 0;
    // A node ends every line; a last line without its end that is no entry was cut off.
    report.malformed = sawText && (noEntry || (lastLineHasText && !lastLineIsEntry && !wholeObject));
    unendedLine = QByteArray();
    opening = QByteArray();
    return report;
}

bool RepoGcReader::readLine(QByteArrayView rawLine)
{
    const QByteArrayView line = rawLine.trimmed();
    if (line.isEmpty())
        return false;
    sawText = true;
    const QByteArrayView plainKey = plainKeyOf(line);
    if (!plainKey.isEmpty()) {
        keepCid(QString::fromLatin1(plainKey));
        return true;
    }
    QJsonObject object;
    return parseObject(line, object) && collectObject(object);
}

// One object may carry both an error and a removed key.
bool RepoGcReader::collectObject(const QJsonObject& object)
{
    const QString error = object.value(QLatin1String("Error")).toString().trimmed();
    if (!error.isEmpty())
        keepError(error);
    const QString cid
        = object.value(QLatin1String("Key")).toObject().value(QLatin1String("/")).toString().trimmed();
    if (!cid.isEmpty())
        keepCid(cid);
    return !error.isEmpty() || !cid.isEmpty();
}

void RepoGcReader::keepCid(const QString& cid)
{
    keepFirst(report.collectedCids, keptCidChars, report.collectedCount, cid, kKeptCids, kKeptCidChars);
}

void RepoGcReader::keepError(const QString& error)
{
    keepFirst(report.errors, keptErrorChars, report.errorCount, error, kKeptErrors, kKeptErrorChars);
}

RepoGcReport parseRepoGcBody(const QByteArray& body)
{
    RepoGcReader reader;
    reader.feed(body);
    return reader.finish();
}
