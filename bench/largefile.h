#pragma once

#include <QJsonObject>
#include <QString>

// One large file through a real Kubo: the download through the contents window ("Save all") and
// the upload through the add (`IpfsClient::addLocalPaths`), each beside curl doing the same against
// the same node, with the Vaxel side's peak memory growth and longest GUI stall.

// The whole section, run by the parent: starts Kubo through the start script, makes a file of `mib`
// MiB of noise and seeds it with curl, times curl, and measures Vaxel's side in two fresh children
// (`runChild`, tasks "largedownload" and "largeupload"). "skipped" says why when it cannot run.
QJsonObject measureLargeFile(int mib, int runs, const QString& startScript);

// The children. `cid` is the folder the seeding wrapped the file in; `source` the file itself.
QJsonObject measureLargeDownload(quint16 port, const QString& cid, const QString& source, int runs);
QJsonObject measureLargeUpload(quint16 port, const QString& source, const QString& expectedRoot, int runs);
