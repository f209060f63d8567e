#pragma once

#include "ipfsrecords.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// What an add leaves out of its upload, and why.
struct AddLeftOutItem {
    enum Reason {
        Unreadable, // `detail`: the system's reason
        Vanished, // gone between the listing and the reading
        NotFileOrFolder, // a socket, a pipe, a device, a link to nothing
        Cycle, // leads back to a folder on its own path or above a chosen item
        RepeatedRoute, // `detail`: the name the folder is uploaded under
        NameNotSendable, // not valid UTF-8: the node could not be told it exactly
    };
    QString path; // on disk, as the walk met it
    Reason reason = Unreadable;
    QString detail;
};

// "<path>: <why>", as the status log and the result name it.
QString leftOutText(const AddLeftOutItem& item);

// Walks the chosen files and folders of one add, depth-first, each folder before its contents and
// its entries sorted by name with the folders first, and hands every part on as it meets it.
//
// Links are followed, but each real folder is walked once: a folder inside a chosen folder at its own
// path, so a link to it is left out; a folder outside every chosen folder under the first route the
// walk meets, so a later route to it is left out. So is a route to a folder on the walk's own path or
// to a folder above a chosen item (which would hold the chosen item again, and what lies beside it).
// A file reached along two routes goes under both names. Runs on any thread; checks `cancelled`
// before every entry.
class AddFolderWalk
{
public:
    // `filePath` empty: a folder's own part.
    using PartSink = std::function<void(const QString& name, const QString& filePath, qint64 size)>;

    AddFolderWalk(const std::atomic_bool& cancelled, PartSink sink);

    // False when cancelled on the way.
    bool run(const QList<LocalPathSelection>& selections);

    const QList<AddLeftOutItem>& leftOut() const { return skipped; }
    int fileCount() const { return files; }
    int partCount() const { return parts; }

private:
    void markFoldersAbove(const QString& path);
    void addFolder(const QString& absolutePath, const QString& realPath, const QString& name);
    void addEntry(const QString& absolutePath, const QString& realPathUnlessLinked, const QString& name);
    std::optional<QString> nameInChosenFolder(const QString& realPath) const;
    void addFile(const QString& absolutePath, const QString& name);
    void leaveOut(const QString& path, AddLeftOutItem::Reason reason, const QString& detail = QString());

    const std::atomic_bool& cancelled;
    PartSink sink;
    QSet<QString> foldersAboveChosen; // real paths
    QSet<QString> foldersOnRoute; // real paths, from the chosen folder down to the current one
    QHash<QString, QString> chosenFolders; // real path -> the name it goes under
    QHash<QString, QString> uploadedFolders; // real path -> the name it goes under
    QList<AddLeftOutItem> skipped;
    int files = 0;
    int parts = 0;
};

// One add's walk while it runs: the flag it checks, raised when the add is cancelled, when the ticket's
// owner goes, and when the application quits (which waits for its workers).
class AddWalkTicket : public QObject
{
    Q_OBJECT

public:
    explicit AddWalkTicket(QObject* owner);
    ~AddWalkTicket() override { cancel(); }

    std::shared_ptr<const std::atomic_bool> flag() const { return raised; }
    void cancel() { raised->store(true); }

private:
    std::shared_ptr<std::atomic_bool> raised = std::make_shared<std::atomic_bool>(false);
};
