#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

// One line of a "/refs/local" stream: the CID of a local block, or empty when the line
// holds none. Accepts {"Ref": "<cid>", ...} objects and plain CID text.
QString parseRefsLocalLine(const QByteArray& line);

// One line of a "/refs" reply: the ref it names ("Ref", else "Cid" as text or as {"/": ...}),
// or empty when the line names none.
QString parseRefsLine(const QByteArray& line);

// Reads a "/refs" answer as it streams in, a line at a time, so that no answer is held whole
// however long it is: counts its refs (lines that name one, duplicates too), keeps the first
// `listBound` of them, and tells what makes the answer no count. Lines that name nothing among
// lines that do are skipped.
class RefsStreamReader
{
public:
    explicit RefsStreamReader(qsizetype listBound = 0)
        : listBound(listBound)
    { }

    // Reads the lines a piece completes; its unended rest waits for the next piece.
    void feed(const QByteArray& piece);
    // The answer is over: its last line is read too, ended or not.
    void finish();

    qint64 count() const { return refCount; }
    // The first refs, in the node's order.
    QStringList takeListed() { return std::exchange(listed, {}); }
    // The walk's own failure, from the first line {"Ref":"","Err":"…"} read: the answer is no
    // count from there on, whatever follows.
    const QString& walkError() const { return firstWalkError; }
    // Why the answer read so far (once finished) gives no count: the walk's failure, or text that
    // is no listing (no line names a ref, or the last line is cut inside an entry). Empty when
    // count() is the count.
    QString failure() const;

private:
    void readLine(const QByteArray& line);

    qsizetype listBound;
    QByteArray tail; // the line not yet ended
    qint64 refCount = 0;
    QStringList listed;
    QString firstWalkError;
    bool holdsText = false;
    bool endsInsideEntry = false;
};
