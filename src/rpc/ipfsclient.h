#pragma once

#include "appsettings.h"
#include "ipfsrecords.h"
#include "pinlistparser.h"
#include "pinsnapshot.h"
#include "refsparser.h"
#include "unpinreport.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

class AddMultipartLayout;
class ContentStream;
class DeliveryPacer;
class NodeConnectionPool;
class QIODevice;
class QNetworkReply;
class QNetworkRequest;
class RepoGcReader;

// The one asynchronous client of a Kubo node's RPC API. Every operation returns at once
// and answers only through signals.
class IpfsClient : public QObject
{
    Q_OBJECT

public:
    // Bounds one kind of per-CID metadata request.
    struct RequestQueue {
        QStringList pending;
        QSet<QString> queued;
        int active = 0;
        quint64 generation = 0; // counts the cancels that emptied the queue

        bool enqueue(const QString& cid);
    };

    explicit IpfsClient(QObject* parent = nullptr);

    void setEndpoint(const QString& host, quint16 port);
    QString baseUrl() const;
    // A request during which the node sends nothing for this long fails, so that no window waits
    // for ever on a node that hangs; 0 waits for ever. Applies to requests sent afterwards, except
    // a garbage collection, which may rightly stay silent for longer (its window can be closed).
    void setTransferTimeout(int milliseconds) { transferTimeoutMs = milliseconds; }
    // A node's answer read whole (a listing, the config, an identity) beyond `wholeAnswerBytes`, or
    // a line beyond `lineBytes` of an answer read line by line (pin listings, refs, a collection, an
    // add), ends its request with a failure instead of growing without end. Applies to requests
    // sent afterwards; both 64 MiB unless set.
    void setAnswerLimits(qint64 wholeAnswerBytes, qint64 lineBytes)
    {
        answerLimitBytes = wholeAnswerBytes;
        lineLimitBytes = lineBytes;
    }
    // A refs list (fetchRefsList) keeps at most this many refs; the others are only counted. Applies
    // to requests sent afterwards; a million unless set.
    void setRefsListLimit(qsizetype refs) { refsListLimit = refs; }
    QString endpointHost() const { return host; }
    quint16 endpointPort() const { return port; }

    // Identity and reachability.
    void fetchNodeInfo();
    void ping();

    // Pin lists and unpinned local content.
    // `heldPins`: entries the caller already holds, sorted by CID in UTF-16 order (the last list of
    // "recursive+direct" is). Entries of a list sorted by CID ("recursive+direct") share their CID
    // and name texts instead of copies of their own, so that a refresh of a full table does not
    // hold every text twice.
    void fetchPins(
        const QString& type, const QString& cidBase, bool upgradeCidV0, QList<PinEntry> heldPins = {});
    void fetchUnpinned();
    void cancelActiveLoading();
    // The CIDs of the node's recursive and direct pins as they stand now: pinSnapshotTaken, or
    // pinSnapshotFailed. One at a time: a new one, or cancelPinSnapshot, ends the one under way
    // without an answer.
    void fetchPinSnapshot();
    void cancelPinSnapshot();

    // Per-CID metadata, through bounded queues.
    // The number of refs below a pin: refsReceived, or refsFailed.
    void fetchRefs(const QString& cid);
    // The same, and the refs themselves as far as the list's limit: refsListed after refsReceived.
    // A count already under way for the CID starts over as a list.
    void fetchRefsList(const QString& cid);
    void fetchObjectStat(const QString& cid);
    void fetchKind(const QString& cid);
    // Requests waiting for a free slot: a caller with many CIDs hands them over as these drain.
    int waitingSizeRequests() const { return int(dagStatQueue.pending.size()); }
    int waitingKindRequests() const { return int(kindQueue.pending.size()); }

    // Removes the pins of these CIDs. With toCidV0, a dag-pb CID is looked for as CIDv0 and as
    // CIDv1, since a listing may print a CIDv0 pin in its CIDv1 form. Unpins run one after another;
    // each ends with unpinned (when it removed any) and unpinFinished.
    void unpin(const QStringList& cids, bool toCidV0);
    // The same for listed pins, whose types tell where to look; indirect ones cannot be removed on
    // their own and are left out, counted in the report.
    void unpinPins(const QList<PinEntry>& pins, bool toCidV0);

    // Directory listing and content.
    void fetchLs(const QString& cid);
    // The file's bytes as they arrive, through a stream that `owner` holds (deleting it stops the
    // transfer); null for an empty CID.
    ContentStream* streamCat(const QString& cid, QObject* owner);

    // Node config.
    void fetchConfig();
    void fetchConfigKey(const QString& key, bool expandAuto);
    void setConfigKey(const QString& key, const QString& value, bool boolFlag, bool jsonFlag);
    void replaceConfig(const QByteArray& bytes);

    // Statistics and repository.
    void fetchDhtStats(const QString& arg);
    void fetchBitswapStat(bool verbose, bool human);
    void fetchRepoStat();
    void runRepoGc();

    // Swarm and bootstrap.
    void fetchSwarmPeers();
    void fetchSwarmAddrs();
    void fetchSwarmListenAddrs();
    void swarmConnect(const QString& multiaddr);
    void swarmDisconnect(const QString& multiaddr);
    void fetchBootstrapPeers(bool expandAuto);
    void bootstrapAddPeer(const QString& address);
    void bootstrapRemovePeers(const QStringList& addresses);
    void bootstrapRemoveAllPeers();

    // Adding content and remote pinning. The files and folders are walked on a worker thread; what
    // the walk leaves out is named through addItemsLeftOut before the add's outcome.
    void addLocalPaths(const QList<LocalPathSelection>& selections, const AddOptions& options);
    // Ends every add in flight, walking or uploading: neither addCompleted nor addFailed follows.
    void cancelAdd();
    // Per service, a few pin requests and one status request are in flight; the rest wait their turn.
    void remotePinAdd(const QString& cid, const QString& service, const QString& name, bool background);
    // Answers once per CID given (remotePinStatusReceived or remotePinStatusFailed).
    void fetchRemotePinStatus(const QStringList& cids, const QString& service);
    void fetchRemotePinStatus(const QString& cid, const QString& service)
    {
        fetchRemotePinStatus(QStringList { cid }, service);
    }
    void fetchRemoteServices(bool stat, const QString& name);
    void testRemoteService(const QString& name);
    void addRemoteService(const QString& name, const QString& endpoint, const QString& key);
    void removeRemoteService(const QString& name);

    // IPNS.
    void fetchIpnsKeys();
    void publishIpns(const QString& path, const QString& key);
    void resolveIpns(const QString& name);

signals:
    void rpcRequestIssued(const QString& requestDescription);
    void pinsReceived(const QList<PinEntry>& pins);
    void streamEntriesLoaded(const QString& source, int count);
    void pinSnapshotTaken(const PinSnapshot& pins);
    void pinSnapshotFailed(const QString& message);
    void unpinned(const QStringList& cids); // the caller's CIDs whose pins are gone
    void unpinFinished(const UnpinReport& report);
    // The number of refs below the root: its blocks, which the node lists once each.
    void refsReceived(const QString& rootCid, qint64 count);
    // The first refs below the root, in the node's order, beside the count of them all.
    void refsListed(const QString& rootCid, const QStringList& firstRefs, qint64 count);
    // A refs request that failed: the refs are not known (neither refsReceived nor refsListed follows).
    void refsFailed(const QString& rootCid, const QString& message);
    // cancelActiveLoading dropped every pin, refs, size and kind request: none of them will answer.
    void activeLoadingCancelled();
    void nodeInfoReceived(const QString& nodeId, const QString& agentVersion);
    // The node's identity could not be read: the request failed, or the answer names no identity.
    void nodeInfoFailed(const QString& reason);
    // A request of the current load found the node unusable: it cannot be reached, or it refuses
    // our requests (an origin it does not allow, or authorization it requires). Said once, instead
    // of a failure per request; the load ends there: nothing more of it is sent, and every lookup
    // still waiting or in flight is answered as failed. The next load asks again.
    void nodeUnreachable(const QString& reason);
    void nodeRefusedRequests(const QString& reason);
    void errorOccurred(const QString& message);
    void connectionStatusChanged(bool connected);
    void lsReceived(const QString& cid, const QList<LsEntry>& entries);
    void dagStatReceived(const QString& cid, qint64 cumulativeSize);
    void kindReceived(const QString& cid, const QString& kind);
    // A kind lookup that failed: the kind is not known (a size that failed arrives as
    // dagStatReceived with -1).
    void kindFailed(const QString& cid, const QString& message);
    // The settings name another node: what a window shows of the previous one is not this node's.
    void endpointChanged();
    void configReceived(const QJsonObject& config);
    void configFailed(const QString& message);
    void configKeyReceived(const QString& key, const QJsonValue& value);
    void configKeyRequestFailed(const QString& message);
    void configKeySet(const QString& key, const QJsonValue& value);
    void configKeySetFailed(const QString& message);
    void configReplaceSucceeded();
    void configReplaceFailed(const QString& message);
    void dhtStatsReceived(const QJsonValue& data);
    void dhtStatsFailed(const QString& message);
    void bitswapStatReceived(const QJsonObject& stat);
    void bitswapStatFailed(const QString& message);
    void repoStatReceived(const QJsonObject& stat);
    void repoStatFailed(const QString& message);
    // The first of the removed CIDs and of the error lines (RepoGcReader keeps), and how many of
    // each the node reported.
    void repoGcCompleted(const QStringList& collectedCids, const QStringList& errors, qint64 collectedCount,
        qint64 errorCount);
    void repoGcFailed(const QString& message);
    void swarmPeersReceived(const QStringList& peers);
    void swarmAddrsReceived(const QHash<QString, QStringList>& peerAddrs);
    void swarmListenAddrsReceived(const QStringList& listenAddrs);
    void swarmConnectResult(const QString& target, bool ok, const QStringList& messages);
    void swarmDisconnectResult(const QString& target, bool ok, const QStringList& messages);
    void swarmRequestFailed(const QString& operation, const QString& message);
    void bootstrapPeersReceived(const QStringList& peers);
    void bootstrapAddResult(const QString& peer, bool ok, const QStringList& peers);
    void bootstrapRemoveResult(const QStringList& removed, bool ok, const QStringList& peers);
    void bootstrapRequestFailed(const QString& operation, const QString& message);
    void addProgress(const QString& currentName, int processedEntries, int totalFiles);
    void addCompleted(const QString& rootCid, const QList<AddEntry>& entries);
    void addFailed(const QString& message);
    // Each "<path>: <why>" that an add leaves out of its upload; once per add, when there are any.
    void addItemsLeftOut(const QStringList& items);
    void remoteServicesReceived(const QList<RemoteServiceEntry>& services);
    void remoteServicesFailed(const QString& message);
    void remoteServiceAdded(const QString& name);
    void remoteServiceAddFailed(const QString& message);
    void remoteServiceRemoved(const QString& name);
    void remoteServiceRemoveFailed(const QString& message);
    void remoteServiceTested(const QString& name, bool ok, const QString& message);
    void remotePinQueued(const QString& cid, const QString& service);
    void remotePinQueueFailed(const QString& cid, const QString& service, const QString& message);
    void remotePinStatusReceived(const QString& cid, const QString& service, const QString& status);
    void remotePinStatusFailed(const QString& cid, const QString& service, const QString& message);
    void ipnsKeysReceived(const QList<IpnsKeyEntry>& keys);
    void ipnsKeysFailed(const QString& message);
    void ipnsPublished(const IpnsPublishResult& result);
    void ipnsPublishFailed(const QString& message);
    void ipnsResolved(const IpnsResolveResult& result);
    void ipnsResolveFailed(const QString& message);

private slots:
    void onPinsReplyReadyRead(QNetworkReply* reply);
    void onPinsReplyFinished(QNetworkReply* reply);
    void onRefsLocalReplyReadyRead(QNetworkReply* reply);
    void onRefsLocalReplyFinished(QNetworkReply* reply);
    void onRefsReplyReadyRead(QNetworkReply* reply);
    void onRefsReplyFinished(QNetworkReply* reply);
    void onNodeInfoReplyFinished(QNetworkReply* reply);
    void onLsReplyFinished(QNetworkReply* reply);
    void onObjectStatReplyFinished(QNetworkReply* reply);
    void onFilesStatReplyFinished(QNetworkReply* reply);
    void onKindLsReplyFinished(QNetworkReply* reply);
    void onConfigReplyFinished(QNetworkReply* reply);
    void onConfigKeyGetReplyFinished(QNetworkReply* reply);
    void onConfigKeySetReplyFinished(QNetworkReply* reply);
    void onConfigReplaceReplyFinished(QNetworkReply* reply);
    void onDhtStatsReplyFinished(QNetworkReply* reply);
    void onBitswapStatReplyFinished(QNetworkReply* reply);
    void onRepoStatReplyFinished(QNetworkReply* reply);
    void onSwarmPeersReplyFinished(QNetworkReply* reply);
    void onSwarmAddrsReplyFinished(QNetworkReply* reply);
    void onSwarmListenAddrsReplyFinished(QNetworkReply* reply);
    void onSwarmConnectReplyFinished(QNetworkReply* reply);
    void onSwarmDisconnectReplyFinished(QNetworkReply* reply);
    void onBootstrapListReplyFinished(QNetworkReply* reply);
    void onBootstrapAddReplyFinished(QNetworkReply* reply);
    void onBootstrapRmReplyFinished(QNetworkReply* reply);
    void onBootstrapRmAllReplyFinished(QNetworkReply* reply);
    void onAddReplyReadyRead(QNetworkReply* reply);
    void onAddReplyFinished(QNetworkReply* reply);
    void onRemoteServicesReplyFinished(QNetworkReply* reply);
    void onRemoteServiceAddReplyFinished(QNetworkReply* reply);
    void onRemoteServiceRmReplyFinished(QNetworkReply* reply);
    void onRemotePinAddReplyFinished(QNetworkReply* reply);
    void onRemotePinLsReplyFinished(QNetworkReply* reply);
    void onIpnsKeysReplyFinished(QNetworkReply* reply);
    void onIpnsPublishReplyFinished(QNetworkReply* reply);
    void onIpnsResolveReplyFinished(QNetworkReply* reply);

private:
    // Request frame.
    QNetworkRequest buildRequest(const QString& path, const QUrlQuery& query);
    QNetworkReply* postRequest(const QString& path, const QUrlQuery& query);
    // A read-only metadata lookup: on an idle connection of `lookupConnections` when there is one.
    QNetworkReply* postLookup(const QString& path, const QUrlQuery& query);
    // Sends a built request with its body (a device becomes the reply's child).
    QNetworkReply* send(const QNetworkRequest& request, const QByteArray& body);
    QNetworkReply* send(const QNetworkRequest& request, QIODevice* body);
    KuboReplyResult parseKuboReply(QNetworkReply* reply, const QString& action);

    // Repository (ipfsclient_repo.cpp): a collection's answer, read as it streams in.
    void onRepoGcReplyFinished(QNetworkReply* reply, RepoGcReader& reader);

    // Add (ipfsclient_add.cpp): the upload of what the walk laid out.
    void sendAddBody(QNetworkRequest request, const AddOptions& options, AddMultipartLayout&& layout,
        int fileCount, const QStringList& leftOut);

    // Pin lists.
    void startPinsRequest(
        const QString& type, const QString& cidBase, bool upgradeCidV0, bool compositeBatch);
    void registerLoadReply(QNetworkReply* reply);
    void dropActiveLoading();
    // Ends the current load when the failed request shows the node unusable (ipfsclient_reachability.cpp);
    // false when it does not, or when that was already said for this load.
    bool reportUnusableNode(QNetworkReply* reply);
    void deliverRefs(const QString& rootCid, RefsStreamReader& reader, bool listWanted, const QString& error);
    void releaseHeldPinsOnceLoaded();
    struct PinSnapshotJob;
    void onPinSnapshotReplyFinished(const QSharedPointer<PinSnapshotJob>& job, QNetworkReply* reply);
    void failPinListing(bool compositeBatch, const QString& message);
    void deliverParsedPins(QList<PinEntry> pins, int total, const QString& tag, int count,
        bool compositeBatch, bool forUnpinned, quint64 epoch, const QString& fault);
    void finishUnpinnedFetch();
    void failUnpinnedFetch(const QString& message);
    void resetUnpinnedState();

    // Metadata queues.
    void pumpRefsQueue();
    void sendRefsRequest(const QString& cid);
    void pumpDagStatQueue();
    void pumpKindQueue();
    void finishRefsRequest(const QString& cid);
    void finishDagStatRequest(const QString& cid);
    void finishKindRequest(const QString& cid);
    QString codecKindFromCid(const QString& cid) const;
    static int lookupsInFlightLimit();

    // Unpin: the first job runs, the others wait for it.
    struct UnpinJob;
    void queueUnpin(const QSharedPointer<UnpinJob>& job);
    void pumpUnpin(const QSharedPointer<UnpinJob>& job);
    void sendUnpinLookup(const QSharedPointer<UnpinJob>& job, const QString& type, const QStringList& args);
    void sendUnpinListing(const QSharedPointer<UnpinJob>& job, const QString& type);
    void sendUnpinRemoval(const QSharedPointer<UnpinJob>& job, const QStringList& args);
    void onUnpinLookupFinished(
        const QSharedPointer<UnpinJob>& job, QNetworkReply* reply, const QStringList& args);
    void onUnpinListingFinished(const QSharedPointer<UnpinJob>& job, QNetworkReply* reply);
    void onUnpinRemovalFinished(const QSharedPointer<UnpinJob>& job, QNetworkReply* reply);

    // Remote pinning (ipfsclient_remote.cpp): what waits for its turn at each service.
    struct RemotePinAddRequest {
        QString cid;
        QString name;
        bool background = false;
    };
    struct RemotePinTraffic {
        QList<RemotePinAddRequest> waitingAdds;
        int addsInFlight = 0;
        QStringList waitingStatus;
        QSet<QString> waitingStatusSet;
        bool statusInFlight = false;
    };
    void pumpRemotePinAdds(const QString& service);
    void dropWaitingRemotePinTraffic();
    void pumpRemotePinStatus(const QString& service);
    void finishRemotePinTraffic(const QString& service);

    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 5001;
    quint64 endpointEpoch = 0; // counts the changes to another node
    void markEndpoint(QNetworkReply* reply) const;
    bool answeredByPreviousNode(const QNetworkReply* reply) const;
    // Generous: a DAG walk or a slow disk may keep the node silent for minutes.
    int transferTimeoutMs = 5 * 60 * 1000;
    // Far above any answer a node sends for these, far below what would strain the machine.
    qint64 answerLimitBytes = 64 * 1024 * 1024;
    qint64 lineLimitBytes = 64 * 1024 * 1024;
    NodeConnectionPool* lookupConnections = nullptr;
    DeliveryPacer* lookupDeliveries = nullptr; // hands the lookups' answers over a few at a time
    // The store the Origin rule reads at every request. Objects on one store share what this
    // process writes to it, so a change shows at the next request; a fresh object per request
    // cost a tenth of the GUI thread while metadata answers stream.
    QSettings settings = appSettings();
    // The log line's time of day, formatted once a second rather than once a request.
    qint64 logStampSecond = -1;
    QString logStamp;
    bool unpinnedActive = false;
    bool unpinnedPinsDone = false;
    bool unpinnedRefsDone = false;
    // The two halves as they came: both are read into sets on a worker, not here, since a node
    // may hold millions of blocks.
    QList<PinEntry> unpinnedPins;
    QByteArrayList unpinnedLocalRefs;
    // Each "/refs/local" stream's pieces so far, and its line count for the progress line.
    struct RefsLocalStream {
        QByteArrayList pieces;
        PinLineCounter lines;
    };
    QHash<QNetworkReply*, RefsLocalStream> refsLocalStreams;
    RequestQueue dagStatQueue;
    RequestQueue kindQueue;
    RequestQueue refsQueue;
    // A refs answer is read as it streams in: only its count, and a bounded list where one is asked for.
    struct RefsStream {
        RefsStreamReader reader;
        bool listWanted = false;
    };
    QHash<QNetworkReply*, RefsStream> refsStreams;
    QSet<QString> refsListsWanted; // waiting or in flight, with fetchRefsList
    qsizetype refsListLimit = 1000000;
    int compositePending = 0;
    // The batch of "recursive+direct" delivered first, sorted by CID, until the other one is in.
    QList<PinEntry> compositeFirstBatch;
    bool compositeBatchDelivered = false; // a batch of the current combined load has been parsed
    bool compositeBatchMalformed = false; // its other batch is no list: the load shows nothing
    QList<PinEntry> pinsHeldPins; // offered by the current load until its last batch is parsed
    int compositeParsesStarted = 0;
    quint64 pinsEpoch = 0;
    // The load whose requests found the node unusable, once that is said: the same as pinsEpoch until
    // the next load or cancel.
    quint64 unusableNodeEpoch = ~quint64(0);
    QSet<QNetworkReply*> activeLoadReplies;
    // Body and line scan of each pin listing in flight, beside the reply rather than in its "rawData"
    // property: a QByteArray read back from a property and appended to detaches and copies the whole
    // body on every chunk. The body is kept as the slices read, joined by the parsing worker, so the
    // GUI thread never copies a large buffer to grow it.
    struct PinStream {
        QByteArrayList slices;
        PinLineCounter lines;
        bool sliceScheduled = false; // the next slice is read on a later turn of the event loop
    };
    QHash<QNetworkReply*, PinStream> pinStreams;
    QList<QSharedPointer<UnpinJob>> unpinJobs;
    QSharedPointer<PinSnapshotJob> pinSnapshotJob; // the one under way
    QHash<QNetworkReply*, QByteArray> addLineBuffers;
    QHash<QNetworkReply*, QList<AddEntry>> addEntriesByReply;
    QHash<QNetworkReply*, int> addFileCounts;
    QHash<QNetworkReply*, AddOptions> addOptionsByReply;
    QHash<QNetworkReply*, QString> addStreamErrors;
    QHash<QString, RemotePinTraffic> remotePinTraffic; // by service
};
