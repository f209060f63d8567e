#include "addwalk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

QString childPath(const QString& folder, const QString& entry)
{
    return folder.endsWith(u'/') ? folder + entry : folder + u'/' + entry;
}

// Reads the folder's names as they stand on disk, for what a listing cannot show: whether the folder
// can be opened at all (an empty listing looks the same), and the names that are not valid UTF-8,
// which a listing leaves out without a word.
bool scanFolder(const QString& folder, QStringList* undecodable, QString* why)
{
#ifdef Q_OS_UNIX
    DIR* listing = ::opendir(QFile::encodeName(folder).constData());
    if (!listing) {
        *why = qt_error_string(errno);
        return false;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) != raw)
            undecodable->append(name);
    }
    ::closedir(listing);
    undecodable->sort();
    return true;
#else
    Q_UNUSED(undecodable)
    Q_UNUSED(why)
    return QDir(folder).isReadable();
#endif
}

// Why a listed entry cannot even be looked at now: 0 when it is gone.
int lookError(const QString& path)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
#else
    Q_UNUSED(path)
#endif
    return 0;
}

} // namespace

QString leftOutText(const AddLeftOutItem& item)
{
    switch (item.reason) {
    case AddLeftOutItem::Unreadable:
        return item.detail.isEmpty() ? QStringLiteral("%1: cannot be read").arg(item.path)
                                     : QStringLiteral("%1: cannot be read (%2)").arg(item.path, item.detail);
    case AddLeftOutItem::Vanished:
        return QStringLiteral("%1: vanished before it could be read").arg(item.path);
    case AddLeftOutItem::NotFileOrFolder:
        return QStringLiteral("%1: not a file or folder").arg(item.path);
    case AddLeftOutItem::Cycle:
        return QStringLiteral("%1: leads back to a folder on its own path (a cycle)").arg(item.path);
    case AddLeftOutItem::RepeatedRoute:
        return QStringLiteral("%1: another route to a folder uploaded as %2").arg(item.path, item.detail);
    case AddLeftOutItem::NameNotSendable:
        return QStringLiteral("%1: its name is not valid UTF-8, so it cannot be sent").arg(item.path);
    }
    return item.path;
}

AddFolderWalk::AddFolderWalk(const std::atomic_bool& cancelled, PartSink sink)
    : cancelled(cancelled)
    , sink(std::move(sink))
{ }

bool AddFolderWalk::run(const QList<LocalPathSelection>& selections)
{
    // A chosen folder goes under its own name wherever else a link leads to it; every folder above a
    // chosen item would bring the item back, and whatever lies beside it.
    QHash<QString, int> firstSelections; // real path of a chosen folder -> the first selection of it
    for (int index = 0; index < selections.size(); ++index) {
        const QFileInfo info(selections.at(index).localPath);
        markFoldersAbove(info.absoluteFilePath());
        const QString real = info.canonicalFilePath();
        if (real.isEmpty())
            continue;
        markFoldersAbove(real);
        if (info.isDir() && !firstSelections.contains(real)) {
            firstSelections.insert(real, index);
            const QString name
                = selections.at(index).name.isEmpty() ? info.fileName() : selections.at(index).name;
            chosenFolders.insert(real, name);
            uploadedFolders.insert(real, name);
        }
    }

    for (int index = 0; index < selections.size(); ++index) {
        if (cancelled.load(std::memory_order_relaxed))
            return false;
        const LocalPathSelection& selection = selections.at(index);
        const QFileInfo info(selection.localPath);
        const QString path = info.absoluteFilePath();
        const QString name = selection.name.isEmpty() ? info.fileName() : selection.name;
        if (!info.exists()) {
            leaveOut(path, info.isSymLink() ? AddLeftOutItem::NotFileOrFolder : AddLeftOutItem::Vanished);
        } else if (info.isDir()) {
            const QString real = info.canonicalFilePath();
            if (firstSelections.value(real, -1) == index)
                addFolder(path, real, name);
            else
                leaveOut(path, AddLeftOutItem::RepeatedRoute, uploadedFolders.value(real));
        } else if (info.isFile()) {
            addFile(path, name);
        } else {
            leaveOut(path, AddLeftOutItem::NotFileOrFolder);
        }
    }
    return !cancelled.load(std::memory_order_relaxed);
}

void AddFolderWalk::markFoldersAbove(const QString& path)
{
    QString current = QDir::cleanPath(path);
    for (;;) {
        const QString parent = QFileInfo(current).path();
        if (parent == current || parent.isEmpty() || parent == QLatin1String("."))
            return;
        const QString real = QFileInfo(parent).canonicalFilePath();
        if (!real.isEmpty())
            foldersAboveChosen.insert(real);
        current = parent;
    }
}

void AddFolderWalk::addFolder(const QString& absolutePath, const QString& realPath, const QString& name)
{
    QStringList undecodable;
    QString why;
    if (!scanFolder(absolutePath, &undecodable, &why)) {
        uploadedFolders.remove(realPath);
        if (QFileInfo::exists(absolutePath))
            leaveOut(absolutePath, AddLeftOutItem::Unreadable, why);
        else
            leaveOut(absolutePath, AddLeftOutItem::Vanished);
        return;
    }
    const QStringList entries = QDir(absolutePath)
                                    .entryList(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::Hidden
                                            | QDir::System | QDir::NoDotAndDotDot,
                                        QDir::Name | QDir::DirsFirst);
    if (!name.isEmpty()) {
        sink(name, QString(), 0);
        ++parts;
    }
    for (const QString& entry : std::as_const(undecodable))
        leaveOut(childPath(absolutePath, entry), AddLeftOutItem::NameNotSendable);
    foldersOnRoute.insert(realPath);
    for (const QString& entry : entries) {
        if (cancelled.load(std::memory_order_relaxed))
            break;
        // A name without a last component (a drive root) gives its entries bare names.
        addEntry(childPath(absolutePath, entry), childPath(realPath, entry),
            name.isEmpty() ? entry : name + u'/' + entry);
    }
    foldersOnRoute.remove(realPath);
}

void AddFolderWalk::addEntry(
    const QString& absolutePath, const QString& realPathUnlessLinked, const QString& name)
{
    const QFileInfo info(absolutePath);
    if (!info.exists() && !info.isSymLink()) {
        // Listed, yet not there: gone meanwhile, or in a folder that may be listed but not entered.
        const int error = lookError(absolutePath);
        if (error != 0)
            leaveOut(absolutePath, AddLeftOutItem::Unreadable, qt_error_string(error));
        else
            leaveOut(absolutePath, AddLeftOutItem::Vanished);
        return;
    }
    if (info.isDir()) {
        const QString real = info.canonicalFilePath();
        if (real.isEmpty()) {
            leaveOut(absolutePath, AddLeftOutItem::Vanished);
            return;
        }
        if (foldersOnRoute.contains(real) || foldersAboveChosen.contains(real)) {
            leaveOut(absolutePath, AddLeftOutItem::Cycle);
            return;
        }
        const auto uploaded = uploadedFolders.constFind(real);
        if (uploaded != uploadedFolders.constEnd()) {
            leaveOut(absolutePath, AddLeftOutItem::RepeatedRoute, *uploaded);
            return;
        }
        // A folder inside a chosen folder goes at its own path, whichever route the walk meets first.
        if (real != realPathUnlessLinked) {
            const std::optional<QString> realName = nameInChosenFolder(real);
            if (realName) {
                leaveOut(absolutePath, AddLeftOutItem::RepeatedRoute, *realName);
                return;
            }
        }
        uploadedFolders.insert(real, name);
        addFolder(absolutePath, real, name);
    } else if (info.isFile()) {
        addFile(absolutePath, name);
    } else {
        leaveOut(absolutePath, AddLeftOutItem::NotFileOrFolder);
    }
}

// The name a folder goes under at its own path when it lies inside a chosen folder (the innermost one
// decides); none outside every chosen folder.
std::optional<QString> AddFolderWalk::nameInChosenFolder(const QString& realPath) const
{
    QString folder = realPath;
    for (;;) {
        const auto chosen = chosenFolders.constFind(folder);
        if (chosen != chosenFolders.constEnd()) {
            QString below = realPath.mid(folder.size());
            if (below.startsWith(u'/'))
                below.remove(0, 1);
            if (below.isEmpty())
                return *chosen;
            return chosen->isEmpty() ? below : *chosen + u'/' + below;
        }
        const QString parent = QFileInfo(folder).path();
        if (parent == folder)
            return std::nullopt;
        folder = parent;
    }
}

void AddFolderWalk::addFile(const QString& absolutePath, const QString& name)
{
    // Opened once to leave out what cannot be read; the body reopens it while it is sent.
    QFile probe(absolutePath);
    if (!probe.open(QIODevice::ReadOnly)) {
        if (QFileInfo::exists(absolutePath))
            leaveOut(absolutePath, AddLeftOutItem::Unreadable, probe.errorString());
        else
            leaveOut(absolutePath, AddLeftOutItem::Vanished);
        return;
    }
    const qint64 size = probe.size();
    probe.close();
    sink(name, absolutePath, size);
    ++files;
    ++parts;
}

void AddFolderWalk::leaveOut(const QString& path, AddLeftOutItem::Reason reason, const QString& detail)
{
    skipped.append({ path, reason, detail });
}

AddWalkTicket::AddWalkTicket(QObject* owner)
    : QObject(owner)
{
    // The application waits for its workers when it quits; this one then stops at the next entry.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &AddWalkTicket::cancel);
}
