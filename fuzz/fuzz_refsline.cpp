// One line of a "/refs" answer, and the reader that counts an answer as it streams in. The reader
// has a quick path for the node's own lines: whatever it reads, in whatever pieces, must agree with
// reading each line as a JSON document.
#include "fuzzsupport.h"
#include "refsparser.h"

namespace {

constexpr qsizetype kListBound = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzzInput(data, size);

    QStringList expected;
    for (const QByteArray& line : body.split('\n')) {
        const QString ref = parseRefsLine(line);
        if (!ref.isEmpty())
            expected.append(ref);
    }
    RefsStreamReader reader(kListBound);
    for (const QByteArrayView chunk : fuzzChunks(body))
        reader.feed(chunk.toByteArray());
    reader.finish();
    FUZZ_CHECK(reader.count() == expected.size());
    FUZZ_CHECK(reader.takeListed() == expected.mid(0, kListBound));

    RefsStreamReader whole;
    whole.feed(body);
    whole.finish();
    FUZZ_CHECK(whole.count() == reader.count());
    FUZZ_CHECK(whole.failure() == reader.failure());
    FUZZ_CHECK(whole.takeListed().isEmpty());

    // The walk's own failure comes first; a listing of refs whose last line ended is a count.
    const QString failure = reader.failure();
    if (!reader.walkError().isEmpty())
        FUZZ_CHECK(failure == reader.walkError() && body.contains("\"Err\""));
    else if (!expected.isEmpty() && body.endsWith('\n'))
        FUZZ_CHECK(failure.isEmpty());
    return 0;
}
