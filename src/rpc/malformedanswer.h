#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// An answer that is not what its request asks for: the text that says so, and the rule that tells
// a listing of one entry per line from text that is none.

// "The node's answer to the <what> is malformed: <why>".
inline QString malformedAnswerText(const QString& what, const QString& why)
{
    return QStringLiteral("The node's answer to the %1 is malformed: %2").arg(what, why);
}

// Why an answer of one entry per line is no listing; empty when it is one, an empty one included.
// Text of which no line is an entry is none (`noEntry` says so in the caller's words), nor is one
// whose last line, left unended, is no entry, as an answer cut short ends. Lines that are no
// entries among lines that are, are skipped, not a fault.
inline QString lineListingFault(bool hasText, bool holdsEntry, bool endsInsideEntry, const QString& noEntry)
{
    if (!hasText)
        return {};
    if (!holdsEntry)
        return noEntry;
    return endsInsideEntry ? QStringLiteral("it ends inside an entry") : QString();
}

// The same, read from a whole body: `holdsEntry` tells whether any line of it is an entry, and
// `isEntry` whether a line is one.
template <typename IsEntry>
QString lineListingFault(const QByteArray& body, bool holdsEntry, const QString& noEntry, IsEntry&& isEntry)
{
    const QByteArrayView text(body);
    if (!holdsEntry)
        return lineListingFault(!text.trimmed().isEmpty(), false, false, noEntry);
    const QByteArray lastLine = body.mid(body.lastIndexOf('\n') + 1);
    return lineListingFault(true, true, !lastLine.trimmed().isEmpty() && !isEntry(lastLine), noEntry);
}
