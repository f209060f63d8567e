// One line of a "/refs" reply, and the whole-body reader built on it.
#include "fuzzsupport.h"
#include "refsparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = fuzzInput(data, size);

    QStringList expected;
    for (const QByteArray& line : body.split('\n')) {
        const QString ref = parseRefsLine(line);
        if (!ref.isEmpty())
            expected.append(ref);
    }
    FUZZ_CHECK(parseRefsReply(body) == expected);
    const QString walkError = refsWalkError(body);
    FUZZ_CHECK(walkError.isEmpty() || body.contains("\"Err\""));
    const QString failure = refsReplyFailure(body, expected);
    // The walk's own failure comes first; a listing of refs whose last line ended is a count.
    if (!walkError.isEmpty())
        FUZZ_CHECK(failure == walkError);
    else if (!expected.isEmpty() && body.endsWith('\n'))
        FUZZ_CHECK(failure.isEmpty());
    return 0;
}
