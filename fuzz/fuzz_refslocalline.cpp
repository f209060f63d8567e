// One line of a "/refs/local" stream, and the check of a whole body built on it.
#include "fuzzsupport.h"
#include "refsparser.h"
#include "unpinnedblocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line = fuzzInput(data, size);
    const QString ref = parseRefsLocalLine(line);
    // Surrounding white space never changes the answer.
    FUZZ_CHECK(parseRefsLocalLine(" \t" + line + "\r\n") == ref);
    // Taken as a whole body: a listing whose every line ended and one of which names a block is
    // never a fault.
    const QByteArray body = line + '\n';
    FUZZ_CHECK(ref.isEmpty() || localBlocksListingFault(body, true).isEmpty());
    FUZZ_CHECK(!ref.isEmpty() || line.trimmed().isEmpty() || !localBlocksListingFault(line, false).isEmpty());
    return 0;
}
