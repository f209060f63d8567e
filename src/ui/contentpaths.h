#pragma once

#include <QByteArray>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QString>

// Names and paths of downloaded pin contents. A pin's names are chosen by whoever made the pin,
// so everything here keeps a save inside the folder the user chose.
namespace PinContents {

// One file or folder name that is safe on every desktop file system.
QString sanitizeFilenameComponent(const QString& name);
// A relative path of sanitised components with no "." or ".." left.
QString sanitizeRelativePath(const QString& path);
// Sizes as the contents tree shows them: bytes, then KB, MB and GB with one decimal; a size held
// at the largest count marked "≥", and nothing for an unknown (negative) one.
QString formatSize(qint64 bytes);

// The names given so far in one folder, as uniqueFilenameComponent keeps them.
struct UniqueNames {
    QSet<QString> taken; // compared forms of the names given
    QHash<QString, int> nextNumber; // compared form of a wanted name -> the next "(n)" to try
};

// The component itself, or "<stem> (n)<suffix>" when a sibling already took it (compared
// case-insensitively and normalised, as Windows and macOS do). Records the returned name in taken.
QString uniqueFilenameComponent(const QString& component, UniqueNames& taken);
// ".png", ".jpg", ".gif", ".webp" or ".pdf" from the first bytes; empty when unknown.
QString guessedFileExtension(const QByteArray& data);

// Empty when base/relativePath may be written: no component below base is a symbolic link or
// junction and every existing part resolves inside base. Otherwise the reason, for the status line.
// base must be a canonical path.
QString checkSaveTarget(const QString& base, const QString& relativePath);
// One file of a save, written piece by piece into a temporary file beside base/relativePath that
// takes the target's place only on commit, so that a download that fails or is stopped leaves
// nothing behind: the temporary file goes with the object unless committed. The target is checked
// with checkSaveTarget on open and again on commit, and is replaced as a whole, never written
// through an existing link. Each step returns false on failure and sets message.
class ContentFile
{
public:
    ContentFile(const QString& base, const QString& relativePath);
    ContentFile(const ContentFile&) = delete;
    ContentFile& operator=(const ContentFile&) = delete;

    bool open(QString* message);
    bool write(const QByteArray& piece, QString* message);
    // Puts the file in place when exactly expectedBytes were written (-1: any count).
    bool commit(qint64 expectedBytes, QString* message);

private:
    QString base;
    QString relativePath;
    QSaveFile file;
    qint64 written = 0;
};

// The whole of data as one ContentFile.
bool writeContentFile(
    const QString& base, const QString& relativePath, const QByteArray& data, QString* message);

} // namespace PinContents
