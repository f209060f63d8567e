#include "contentfilewriter.h"

#include "contentpaths.h"
#include "threadhandover.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

using namespace PinContents;

namespace {

// Past this much unwritten the caller is asked to wait, and goes on once half of it is written.
constexpr qint64 kBacklogBytes = 16 * 1024 * 1024;
// guessedFileExtension decides within this many first bytes.
constexpr qsizetype kSniffBytes = 12;

} // namespace

struct ContentFileWriter::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> pieces;
    qint64 queuedBytes = 0;
    qint64 expectedBytes = -1;
    bool finishing = false;
    bool abandoned = false;
    bool stopped = false; // the worker takes no more pieces
    bool clearanceWanted = false;
};

namespace {

// The dialog may close at any moment: a step runs on the GUI thread only while the writer is there,
// which the weak pointer tells there. The step and what it carries are made here, on the worker.
void onGuiThread(const QPointer<ContentFileWriter>& guard, std::function<void(ContentFileWriter*)> step)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    const auto handed = std::make_shared<std::function<void(ContentFileWriter*)>>(std::move(step));
    markHandOverSent(handed.get());
    QMetaObject::invokeMethod(
        app,
        [guard, handed] {
            markHandOverReceived(handed.get());
            if (guard)
                (*handed)(guard.data());
        },
        Qt::QueuedConnection);
}

} // namespace

void ContentFileWriter::work(const std::shared_ptr<Shared>& shared, const QString& base,
    const QString& relativePath, bool guessExtension, const QPointer<ContentFileWriter>& guard)
{
    std::unique_ptr<ContentFile> file;
    QByteArray head; // the first bytes, while the file's name waits for them
    QString message;
    const auto openWith = [&](const QByteArray& first) {
        QString name = relativePath;
        if (guessExtension && QFileInfo(name).suffix().isEmpty())
            name += guessedFileExtension(first);
        file = std::make_unique<ContentFile>(base, name);
        return file->open(&message) && file->write(first, &message);
    };
    const auto report = [&guard](bool ok, const QString& text) {
        onGuiThread(guard, [ok, text](ContentFileWriter* writer) { emit writer->finished(ok, text); });
    };

    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->wake.wait(
            lock, [&shared] { return shared->abandoned || shared->finishing || !shared->pieces.empty(); });
        if (shared->abandoned)
            return; // the unfinished file goes with its object
        if (shared->pieces.empty())
            break;
        const QByteArray piece = std::move(shared->pieces.front());
        shared->pieces.pop_front();
        lock.unlock();
        bool ok = true;
        if (file) {
            ok = file->write(piece, &message);
        } else {
            head += piece;
            if (head.size() >= kSniffBytes) {
                ok = openWith(head);
                head.clear();
            }
        }
        lock.lock();
        shared->queuedBytes -= piece.size();
        if (!ok) {
            shared->stopped = true;
            shared->pieces.clear();
            shared->queuedBytes = 0;
            report(false, message);
            return;
        }
        if (shared->clearanceWanted && shared->queuedBytes <= kBacklogBytes / 2) {
            shared->clearanceWanted = false;
            onGuiThread(guard, [](ContentFileWriter* writer) { emit writer->backlogCleared(); });
        }
    }

    // Every piece is written: the file takes its place if it is whole.
    shared->stopped = true;
    const qint64 expected = shared->expectedBytes;
    lock.unlock();
    const bool ok = (file || openWith(head)) && file->commit(expected, &message);
    report(ok, ok ? QString() : message);
}

ContentFileWriter::ContentFileWriter(
    const QString& base, const QString& relativePath, bool guessExtension, QObject* parent)
    : QObject(parent)
    , shared(std::make_shared<Shared>())
{
    std::thread(work, shared, base, relativePath, guessExtension, QPointer<ContentFileWriter>(this)).detach();
}

ContentFileWriter::~ContentFileWriter()
{
    const std::lock_guard lock(shared->mutex);
    shared->abandoned = true;
    shared->pieces.clear();
    shared->wake.notify_one();
}

void ContentFileWriter::append(const QByteArray& piece)
{
    const std::lock_guard lock(shared->mutex);
    if (shared->stopped || shared->finishing || piece.isEmpty())
        return;
    shared->queuedBytes += piece.size();
    shared->pieces.push_back(piece);
    shared->wake.notify_one();
}

void ContentFileWriter::finish(qint64 expectedBytes)
{
    const std::lock_guard lock(shared->mutex);
    shared->expectedBytes = expectedBytes;
    shared->finishing = true;
    shared->wake.notify_one();
}

bool ContentFileWriter::isBacklogged() const
{
    const std::lock_guard lock(shared->mutex);
    if (shared->queuedBytes <= kBacklogBytes)
        return false;
    shared->clearanceWanted = true;
    return true;
}
