// The "/repo/gc" body reader: streamed objects, or one whole object, or no stream of entries; read
// whole and as the network cuts the stream, and line by line as a JSON parser reads the lines.
#include "fuzzsupport.h"
#include "repoparsers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The entries of every line, each read by the JSON parser (the reader reads the node's own line
// shape without one).
void parsedLines(const QByteArray& body, QStringList& cids, QStringList& errors)
{
    for (const QByteArray& line : body.split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line.trimmed());
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        const QString error = object.value(QLatin1String("Error")).toString().trimmed();
        if (!error.isEmpty())
            errors.append(error);
        const QString cid
            = object.value(QLatin1String("Key")).toObject().value(QLatin1String("/")).toString().trimmed();
        if (!cid.isEmpty())
            cids.append(cid);
    }
}

bool sameReport(const RepoGcReport& a, const RepoGcReport& b)
{
    return a.collectedCids == b.collectedCids && a.errors == b.errors && a.collectedCount == b.collectedCount
        && a.errorCount == b.errorCount && a.malformed == b.malformed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzzInput(data, size);
    const RepoGcReport report = parseRepoGcBody(body);
    for (const QString& cid : report.collectedCids)
        FUZZ_CHECK(!cid.isEmpty() && cid == cid.trimmed());
    for (const QString& error : report.errors)
        FUZZ_CHECK(!error.isEmpty() && error == error.trimmed());
    FUZZ_CHECK(report.collectedCids.size() <= report.collectedCount);
    FUZZ_CHECK(report.errors.size() <= report.errorCount);

    // Nothing is no failure; text without an entry always is.
    const bool blank = QByteArrayView(body).trimmed().isEmpty();
    if (blank)
        FUZZ_CHECK(!report.malformed);
    if (!blank && report.collectedCount == 0 && report.errorCount == 0)
        FUZZ_CHECK(report.malformed);

    RepoGcReader reader;
    for (const QByteArrayView chunk : fuzzChunks(body))
        reader.feed(chunk.toByteArray());
    FUZZ_CHECK(sameReport(reader.finish(), report));

    // Unless the body was read as one object, its entries are those of its lines.
    QStringList cids;
    QStringList errors;
    parsedLines(body, cids, errors);
    if (!cids.isEmpty() || !errors.isEmpty()) {
        FUZZ_CHECK(report.collectedCids == cids);
        FUZZ_CHECK(report.errors == errors);
    }
    return 0;
}
