/*
 * Simulates a Kubo node's blocks and pins for tests and answers pin listing, pin removal and refs
 * requests from them, as JSON or as streamed lines. Blocks are kept by multihash with their links
 * as CID texts, and blockOrder keeps the order in which each block was first added. Pins stay in a
 * list in pinning order and are only flagged as removed, never erased, so the indices held in
 * pinsByKey stay valid. The handlers decode CIDs with the cidtext helpers and print them back in
 * the form the request asks for. serve() installs handlers that capture this, so the store must
 * outlive the node's use of those routes.
 */
#include "fakepinstore.h"

#include "cidtext.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

QByteArray sha256Multihash(const QString& seed)
{
    // The two-byte prefix followed by the SHA-256 digest makes a multihash, the same for the same
    // seed each time, so addNode, addRaw and nodeCid agree on a block.
    return QByteArray("\x12\x20", 2) + QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
}

// An argument as the node resolves it: a CID, also under "/ipfs/".
CidParts argumentCid(const QString& argument)
{
    // mid(6) skips the six characters of "/ipfs/", so "/ipfs/bafy…" decodes as "bafy…"; callers
    // check isValid() on the result.
    return decodeCid(argument.startsWith("/ipfs/"_L1) ? QStringView(argument).mid(6) : QStringView(argument));
}

// A CID as the node prints it: CIDv1 in base32, CIDv0 as it is unless the request asked for
// another base ("cid-base" alone upgrades it too) or for the upgrade.
QString printed(const QString& cid, bool upgradeV0)
{
    const CidParts parts = decodeCid(cid);
    // Text that does not decode is printed unchanged.
    if (!parts.isValid())
        return cid;
    if (parts.version == 0 && !upgradeV0)
        return cidV0Text(parts.multihash);
    return cidV1Text(parts.codec, parts.multihash);
}

bool upgradesV0(const FakeKuboNode::Request& request)
{
    return !request.queryValue(u"cid-base"_s).isEmpty()
        || request.queryValue(u"upgrade-cidv0-in-output"_s) == "true"_L1;
}

// An absent or empty value gives the default; any value other than exactly "true" counts as false,
// so "recursive=1" is false.
bool flag(const FakeKuboNode::Request& request, const QString& name, bool byDefault)
{
    const QString value = request.queryValue(name);
    return value.isEmpty() ? byDefault : value == "true"_L1;
}

// Compact JSON plus a newline gives one line of a newline-delimited stream.
QByteArray line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Lines printed so far, then the failure: before any output an error answer, after it the trailer.
FakeKuboNode::Response streamedOrFailed(const QList<QByteArray>& lines, const QString& failure)
{
    // Three cases: no failure gives a plain stream; a failure with no lines gives a 500 error
    // body; a failure after some lines sends them with the failure as the trailer.
    if (failure.isEmpty())
        return FakeKuboNode::streamed(lines);
    if (lines.isEmpty())
        return FakeKuboNode::kuboError(failure);
    return FakeKuboNode::streamFailure(lines, failure.toUtf8());
}

QByteArray jsonString(const QString& text)
{
    // Serialises a one-element array and strips the brackets, leaving the quoted, escaped string:
    // ["a\"b"] becomes "a\"b".
    return QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).chopped(1).mid(1);
}

// {"Ref":…,"Err":…}, members in the node's order.
QByteArray refLine(const QString& ref, const QString& error)
{
    // Built by hand because QJsonObject keeps its keys sorted and would put "Err" before "Ref".
    return "{\"Ref\":" + jsonString(ref) + ",\"Err\":" + jsonString(error) + "}\n";
}

QString notFoundText(const QString& cid)
{
    return u"block was not found locally (offline): ipld: could not find %1"_s.arg(cid);
}

} // namespace

QString FakePinStore::nodeCid(const QString& seed, int cidVersion)
{
    const QByteArray multihash = sha256Multihash(seed);
    return cidVersion == 0 ? cidV0Text(multihash) : cidV1Text(kDagPbCodec, multihash);
}

QString FakePinStore::addNode(const QString& seed, int cidVersion, const QStringList& links)
{
    const QByteArray multihash = sha256Multihash(seed);
    // Adding the same seed again replaces the block's links but keeps its first place in
    // blockOrder.
    if (!blocks.contains(multihash))
        blockOrder.append(multihash);
    blocks.insert(multihash, links);
    return nodeCid(seed, cidVersion);
}

QString FakePinStore::addRaw(const QString& seed)
{
    const QByteArray multihash = sha256Multihash(seed);
    if (!blocks.contains(multihash))
        blockOrder.append(multihash);
    // A raw block has no links; addNode and addRaw with one seed share a block, and the later
    // call's links win.
    blocks.insert(multihash, {});
    return cidV1Text(kRawCodec, multihash);
}

void FakePinStore::dropBlock(const QString& cid)
{
    // Any CID with the same digest drops the block; pins on it remain, so walks that reach it
    // report it as not found.
    const QByteArray multihash = cidMultihash(cid);
    blocks.remove(multihash);
    blockOrder.removeAll(multihash);
}

namespace {

// One text per CID, whatever form it was written in.
QString pinKey(const QString& type, const CidParts& cid)
{
    // A CIDv1 is rewritten into one text form, so different encodings of it match. CIDv0 and CIDv1
    // of one digest give different keys.
    const QString text = cid.version == 0 ? cidV0Text(cid.multihash) : cidV1Text(cid.codec, cid.multihash);
    return type + u'\n' + text;
}

} // namespace

void FakePinStore::pin(const QString& cid, const QString& type, const QString& name)
{
    // The index is taken before append, so it is the new entry's position. Pinning the same CID
    // and type twice points the key at the newer entry and leaves the older one listed.
    pinsByKey.insert(pinKey(type, decodeCid(cid)), int(pins.size()));
    pins.append({ cid, type, name });
}

void FakePinStore::pinAsAdd(const QString& cid)
{
    // Any recursive or direct pin on the CID is flagged removed and its key dropped; a fresh
    // unnamed recursive pin then goes at the end.
    for (const QString& type : { u"recursive"_s, u"direct"_s }) {
        const int index = pinIndex(cid, type);
        if (index < 0)
            continue;
        pins[index].removed = true;
        pinsByKey.remove(pinKey(type, decodeCid(pins.at(index).cid)));
    }
    pin(cid);
}

int FakePinStore::pinIndex(const QString& cid, const QString& type) const
{
    const CidParts wanted = argumentCid(cid);
    // Accepts the "/ipfs/" form; an argument that does not decode matches nothing.
    return wanted.isValid() ? pinsByKey.value(pinKey(type, wanted), -1) : -1;
}

bool FakePinStore::isPinned(const QString& cid) const
{
    return pinIndex(cid, u"recursive"_s) >= 0 || pinIndex(cid, u"direct"_s) >= 0;
}

QStringList FakePinStore::pinnedCids() const
{
    QStringList cids;
    for (const Pin& pin : pins) {
        if (!pin.removed)
            cids.append(pin.cid);
    }
    return cids;
}

QList<PinEntry> FakePinStore::listedPins() const
{
    QList<PinEntry> entries;
    for (const Pin& pin : pins) {
        if (pin.removed)
            continue;
        PinEntry entry;
        entry.cid = printed(pin.cid, true);
        entry.type = pin.type;
        entry.name = pin.name;
        entries.append(entry);
    }
    return entries;
}

QList<FakePinStore::Listed> FakePinStore::indirectPins(QString* failure) const
{
    QList<Listed> found;
    // Seeding with the recursive roots keeps a root that another root links to from being listed
    // as indirect.
    QSet<QString> seen; // exact CIDs, as the node's walk tells blocks apart
    for (const Pin& pin : pins) {
        if (pin.type == "recursive"_L1 && !pin.removed)
            seen.insert(printed(pin.cid, true));
    }
    for (const Pin& pin : pins) {
        if (pin.type != "recursive"_L1 || pin.removed)
            continue;
        QStringList toVisit { pin.cid };
        while (!toVisit.isEmpty()) {
            // takeLast makes this a depth-first stack walk; the first missing block sets the
            // failure and returns what was found so far.
            const QString cid = toVisit.takeLast();
            const auto block = blocks.constFind(cidMultihash(cid));
            if (block == blocks.constEnd()) {
                *failure = notFoundText(cid);
                return found;
            }
            for (const QString& link : *block) {
                const QString key = printed(link, true);
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                // The entry keeps the link's text as written in the block and the root's text as
                // it was pinned.
                found.append({ link, u"indirect"_s, QString(), pin.cid });
                toVisit.append(link);
            }
        }
    }
    return found;
}

FakeKuboNode::Response FakePinStore::pinLs(const FakeKuboNode::Request& request) const
{
    const QString type = request.queryValue(u"type"_s).isEmpty() ? u"all"_s : request.queryValue(u"type"_s);
    const bool upgrade = upgradesV0(request);
    const bool withNames = flag(request, u"names"_s, false);
    const QStringList arguments = request.queryValues(u"arg"_s);

    QList<Listed> listed;
    QString failure;
    // With no arguments, the failure can come only from the indirect walk, and every entry listed
    // before it is still kept.
    if (arguments.isEmpty()) {
        for (const Pin& pin : pins) {
            if (!pin.removed && (pin.type == type || type == "all"_L1))
                listed.append({ pin.cid, pin.type, pin.name, QString() });
        }
        if (type == "all"_L1 || type == "indirect"_L1)
            listed.append(indirectPins(&failure));
    } else {
        // Each argument in turn; the first one not pinned as asked ends the answer.
        QString walkFailure;
        const QList<Listed> indirect
            = type == "all"_L1 || type == "indirect"_L1 ? indirectPins(&walkFailure) : QList<Listed>();
        for (const QString& argument : arguments) {
            if (!argumentCid(argument).isValid()) {
                failure = u"invalid path \"%1\": invalid cid"_s.arg(argument);
                break;
            }
            int index = -1;
            // Recursive is tried before direct and the guard stops at the first match; type
            // "indirect" skips both.
            for (const QString& candidate : { u"recursive"_s, u"direct"_s }) {
                if (index < 0 && (type == candidate || type == "all"_L1)) {
                    index = pinIndex(argument, candidate);
                    if (index >= 0)
                        listed.append({ argument, candidate, pins.at(index).name, QString() });
                }
            }
            if (index < 0) {
                for (const Listed& entry : indirect) {
                    // Decoded parts are compared, so any text form of the CID matches; index = 0
                    // only marks it as found.
                    if (index < 0 && decodeCid(entry.cid) == argumentCid(argument)) {
                        listed.append({ argument, u"indirect through %1"_s.arg(entry.root), QString(), QString() });
                        index = 0;
                    }
                }
            }
            if (index < 0) {
                failure = u"path '%1' is not pinned"_s.arg(argument);
                break;
            }
        }
    }

    if (request.queryValue(u"stream"_s) != "true"_L1) {
        // Outside stream mode, any failure replaces the whole answer. Keys are printed CIDs, so
        // entries with the same printed CID collapse into one key and the last one wins.
        if (!failure.isEmpty())
            return FakeKuboNode::kuboError(failure);
        QJsonObject keys;
        for (const Listed& entry : std::as_const(listed))
            keys.insert(printed(entry.cid, upgrade), QJsonObject { { u"Type"_s, entry.type }, { u"Name"_s, entry.name } });
        return FakeKuboNode::json(line(QJsonObject { { u"Keys"_s, keys } }));
    }
    QList<QByteArray> lines;
    for (const Listed& entry : std::as_const(listed)) {
        QJsonObject object { { u"Cid"_s, printed(entry.cid, upgrade) }, { u"Type"_s, entry.type } };
        if (withNames && !entry.name.isEmpty())
            object.insert(u"Name"_s, entry.name);
        lines.append(line(object));
    }
    // In stream mode the lines listed before the failure are still sent.
    return streamedOrFailed(lines, failure);
}

FakeKuboNode::Response FakePinStore::pinRm(const FakeKuboNode::Request& request)
{
    // Removal is recursive unless the request says otherwise.
    const bool recursive = flag(request, u"recursive"_s, true);
    QJsonArray removed;
    // Removed one by one: those before the first failure stay removed, and only the failure is told.
    for (const QString& argument : request.queryValues(u"arg"_s)) {
        if (!argumentCid(argument).isValid())
            return FakeKuboNode::kuboError(u"invalid path \"%1\": invalid cid"_s.arg(argument));
        int index = pinIndex(argument, u"recursive"_s);
        // A recursive pin refused with recursive=false ends the request, even when a direct pin on
        // the same CID exists.
        if (index >= 0 && !recursive)
            return FakeKuboNode::kuboError(u"%1 is pinned recursively"_s.arg(printed(argument, false)));
        if (index < 0)
            index = pinIndex(argument, u"direct"_s);
        if (index < 0)
            return FakeKuboNode::kuboError(u"not pinned or pinned indirectly"_s);
        // Reports the pin's stored CID, printed in the requested form, not the argument's text.
        removed.append(printed(pins.at(index).cid, upgradesV0(request)));
        pins[index].removed = true;
        // The flag stays set and the key goes, so the same CID and type can be pinned again as a
        // new entry.
        pinsByKey.remove(pinKey(pins.at(index).type, decodeCid(pins.at(index).cid)));
    }
    return FakeKuboNode::json(line(QJsonObject { { u"Pins"_s, removed } }));
}

FakeKuboNode::Response FakePinStore::refsLocal(const FakeKuboNode::Request&) const
{
    // The blockstore keeps multihashes only: every block comes out as a raw CIDv1.
    QList<QByteArray> lines;
    // Blocks come out in the order they were first added; dropped blocks are gone from the list.
    for (const QByteArray& multihash : blockOrder)
        lines.append(refLine(cidV1Text(kRawCodec, multihash), QString()));
    return FakeKuboNode::streamed(lines);
}

FakeKuboNode::Response FakePinStore::refs(const FakeKuboNode::Request& request) const
{
    const bool recursive = flag(request, u"recursive"_s, false);
    const bool unique = flag(request, u"unique"_s, false);
    QList<QByteArray> lines;
    // Shared across arguments: with unique set, a link already printed under one argument is
    // skipped under the next.
    QSet<QString> seen; // one set for the whole request, as the node keeps it

    for (const QString& argument : request.queryValues(u"arg"_s)) {
        if (!argumentCid(argument).isValid())
            return FakeKuboNode::kuboError(u"invalid path \"%1\": invalid cid"_s.arg(argument));
        // Depth first, every link each time it is reached unless asked for unique refs; a
        // missing block ends this argument's walk with an error line.
        std::function<bool(const QString&)> walk = [&](const QString& cid) {
            // The root may use the "/ipfs/" form; links are looked up the same way. Without
            // recursive, only the root's block is looked up.
            const auto block = blocks.constFind(argumentCid(cid).multihash);
            if (block == blocks.constEnd()) {
                lines.append(refLine(QString(), notFoundText(printed(cid, false))));
                // Returning false climbs out of every nested call and ends this argument's walk;
                // the next argument still runs.
                return false;
            }
            for (const QString& link : *block) {
                const QString text = printed(link, false);
                if (unique && seen.contains(text))
                    continue;
                seen.insert(text);
                lines.append(refLine(text, QString()));
                if (recursive && !walk(link))
                    return false;
            }
            return true;
        };
        walk(argument);
    }
    // Always a 200 stream here: missing blocks appear as "Err" lines, not as a failed answer.
    return FakeKuboNode::streamed(lines);
}

void FakePinStore::serve(FakeKuboNode& node)
{
    // Each route captures this, so these handlers read and change the store's live state on every
    // request.
    node.route(u"/pin/ls"_s, [this](const FakeKuboNode::Request& request) { return pinLs(request); });
    node.route(u"/pin/rm"_s, [this](const FakeKuboNode::Request& request) { return pinRm(request); });
    node.route(u"/refs/local"_s, [this](const FakeKuboNode::Request& request) { return refsLocal(request); });
    node.route(u"/refs"_s, [this](const FakeKuboNode::Request& request) { return refs(request); });
}
