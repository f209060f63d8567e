// A node's HTTP answer as the reply reads it off the connection: split anywhere, it frames the same,
// and the bound on its lines sees the lines it holds.
#include "fuzzsupport.h"
#include "httpresponsereader.h"
#include "streamlines.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzInput(data, size);
    if (bytes.isEmpty())
        return 0;

    HttpResponseReader whole;
    QByteArrayList wholeBody;
    const bool wholeOk = whole.feed(bytes, wholeBody);

    // The first byte picks the step of the second reading.
    const int step = 1 + int(quint8(bytes.at(0))) % 7;
    HttpResponseReader pieces;
    QByteArrayList piecesBody;
    bool piecesOk = true;
    for (qsizetype at = 0; at < bytes.size() && piecesOk; at += step)
        piecesOk = pieces.feed(bytes.mid(at, step), piecesBody);

    FUZZ_CHECK(wholeOk == piecesOk);
    FUZZ_CHECK(whole.isComplete() == pieces.isComplete());
    if (wholeOk) {
        FUZZ_CHECK(wholeBody.join() == piecesBody.join());
        FUZZ_CHECK(whole.statusCode() == pieces.statusCode());
        FUZZ_CHECK(whole.trailerFields() == pieces.trailerFields());

        // The last byte picks the bound; the body comes in the pieces the second reading made.
        const QByteArray body = wholeBody.join();
        const qint64 bound = quint8(bytes.back()) % 24;
        qint64 longest = 0;
        qint64 line = 0;
        for (const char c : body) {
            line = c == '\n' ? 0 : line + 1;
            longest = std::max(longest, line);
        }
        LineLengthBound lines(bound);
        bool within = true;
        for (qsizetype i = 0; i < piecesBody.size() && within; ++i)
            within = lines.feed(piecesBody.at(i));
        FUZZ_CHECK(within == (longest <= bound));
    }
    whole.endOfInput();
    FUZZ_CHECK(whole.isComplete() || whole.hasFailed());
    return 0;
}
