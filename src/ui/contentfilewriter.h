#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

// Writes one downloaded file on a worker thread as its pieces arrive (a PinContents::ContentFile:
// a temporary file beside the target that takes the target's place only once the file is whole).
// Only what the worker has not written yet is held, and the caller is told when that grows past a
// few megabytes, so that it can stop feeding until backlogCleared().
class ContentFileWriter : public QObject
{
    Q_OBJECT

public:
    // guessExtension: a target without a suffix gets one chosen by the file's first bytes.
    ContentFileWriter(
        const QString& base, const QString& relativePath, bool guessExtension, QObject* parent = nullptr);
    // A file not finished is abandoned: the worker stops and its temporary file is removed.
    ~ContentFileWriter() override;

    void append(const QByteArray& piece);
    // No more pieces: the file takes its place once exactly expectedBytes are written (-1: any).
    void finish(qint64 expectedBytes);
    // More is waiting for the worker than the caller should add to; backlogCleared() follows.
    bool isBacklogged() const;

signals:
    void backlogCleared();
    // Once per writer; the message says what failed.
    void finished(bool ok, const QString& message);

private:
    struct Shared;
    // The worker: writes the pieces as they come, until the file is finished or abandoned.
    static void work(const std::shared_ptr<Shared>& shared, const QString& base, const QString& relativePath,
        bool guessExtension, const QPointer<ContentFileWriter>& guard);

    std::shared_ptr<Shared> shared;
};
