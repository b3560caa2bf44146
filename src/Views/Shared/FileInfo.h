#pragma once

// Facts about files a clip lists: image or not, folder or not, present or
// not, and the size text a file row shows. The plain functions touch the
// disk; views read them through FileFactsCache, off the main thread.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QThreadPool;

namespace mirvane {

namespace FileInfo {
// By the path's extension alone (the file need not exist): an image type,
// never a PDF; false without extension or for an unknown one.
bool isImage(const QString &path);
bool isFolder(const QString &path);
bool exists(const QString &path);
// "Folder · 1 item", "Folder · 7 items" (0 when it cannot be listed), or the
// file's size ("2.4 MB"; 0 bytes when it cannot be read).
QString sizeLabel(const QString &path);
} // namespace FileInfo

// What a file row shows of one path, read in one go.
struct FileFacts {
    bool exists = false;
    bool isFolder = false;
    bool isImage = false;
    QString sizeLabel;
    QString iconName; // freedesktop icon name of the file's type

    bool operator==(const FileFacts &) const = default;
    static FileFacts read(const QString &path);
};

// The last facts read of each path, refreshed in a thread pool on request.
// Use from the GUI thread.
class FileFactsCache final : public QObject {
    Q_OBJECT
public:
    // Reads in `pool` (the shared thumbnail pool when null).
    explicit FileFactsCache(QThreadPool *pool = nullptr, QObject *parent = nullptr);
    static FileFactsCache &shared();

    std::optional<FileFacts> lookup(const QString &path) const;
    bool isLoading(const QString &path) const { return m_inFlight.contains(path); }
    // Reads the path again (once for concurrent requests); `done` runs on
    // the GUI thread while receiver exists (receiver null: always). A
    // receiver already waiting on the path is not added again.
    void load(const QString &path, QObject *receiver, std::function<void(const FileFacts &)> done);

Q_SIGNALS:
    void loaded(const QString &path);

private:
    struct Waiter {
        QPointer<QObject> receiver;
        bool guarded = false;
        std::function<void(const FileFacts &)> done;
    };
    QThreadPool *m_pool;
    QHash<QString, FileFacts> m_facts;
    QHash<QString, QList<Waiter>> m_inFlight;
};

} // namespace mirvane
