#pragma once

#include <QString>

// Forms of the same blocks as a node printed them ("/cid/format", "/refs/local", "/add",
// "/dag/put"), for tests of what reads, shows or compares CIDs.
namespace SampleCids {

inline const QString kFileV0 = QStringLiteral("QmYFfiHyWEg5uS1x319hbfvMQBYQojyYty1ei5pfWNQBYT");
inline const QString kFileV1 = QStringLiteral("bafybeietjymx2calyphovxmugksq5zflzjnjgonhzr2rp7m22whmvabgsa");
inline const QString kFileV1Base58 = QStringLiteral("zdj7WfLv5j3Mi9gn9Ksmk7KU3kv2PjrXHPgmHRBNtDLKoy5iP");
inline const QString kFileRaw = QStringLiteral("bafkreietjymx2calyphovxmugksq5zflzjnjgonhzr2rp7m22whmvabgsa");
inline const QString kEmptyFolderV0 = QStringLiteral("QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn");
inline const QString kEmptyFolderV1
    = QStringLiteral("bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354");
inline const QString kRawLeaf = QStringLiteral("bafkreihaowpnmduvc2ctmr4tqzueyz5rcanvlxyljeo3dv4ss27ii6ni7e");
inline const QString kRawLeafBase58 = QStringLiteral("zb2rhmkUYNSx4MW3C7BbwYxXN36j4M29c5wUCsUvs8pikzFVr");
// A dag-cbor object as "/dag/put" stored it.
inline const QString kCborObject
    = QStringLiteral("bafyreibqfyiggrpzsblyflfl3i7x7epct4mwqfelfzvmwhrs6qmy7s3fgq");

} // namespace SampleCids
