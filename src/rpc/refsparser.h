#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// One line of a "/refs/local" stream: the CID of a local block, or empty when the line
// holds none. Accepts {"Ref": "<cid>", ...} objects and plain CID text.
QString parseRefsLocalLine(const QByteArray& line);

// One line of a "/refs" reply: the ref it names ("Ref", else "Cid" as text or as {"/": ...}),
// or empty when the line names none.
QString parseRefsLine(const QByteArray& line);

// Every ref of a whole "/refs" body, in the node's order, duplicates kept.
QStringList parseRefsReply(const QByteArray& body);

// The first failure a "/refs" body reports: a walk that could not go on is a line
// {"Ref":"","Err":"…"}. Empty when the walk went through.
QString refsWalkError(const QByteArray& body);

// Why a whole "/refs" body gives no count: the walk's own failure, or an answer that is no listing
// (text that names no ref, or a last line cut inside an entry). Empty when `refs`, read from the
// body, is the count. Lines that name nothing among lines that do are skipped, not a failure.
QString refsReplyFailure(const QByteArray& body, const QStringList& refs);
