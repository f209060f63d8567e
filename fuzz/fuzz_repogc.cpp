// The "/repo/gc" body reader: streamed objects, or one whole object, or no stream of entries.
#include "fuzzsupport.h"
#include "repoparsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzzInput(data, size);
    const RepoGcReport report = parseRepoGcBody(body);
    for (const QString& cid : report.collectedCids)
        FUZZ_CHECK(!cid.isEmpty() && cid == cid.trimmed());
    for (const QString& error : report.errors)
        FUZZ_CHECK(!error.isEmpty() && error == error.trimmed());

    // Nothing is no failure; text without an entry always is; the verdict of a body read in parts
    // is the same as of the whole.
    const bool blank = QByteArrayView(body).trimmed().isEmpty();
    if (blank)
        FUZZ_CHECK(!report.malformed);
    if (!blank && report.collectedCids.isEmpty() && report.errors.isEmpty())
        FUZZ_CHECK(report.malformed);
    FUZZ_CHECK(report.malformed == isMalformedRepoGcBody(body, report));
    return 0;
}
