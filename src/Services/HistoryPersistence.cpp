#include "Services/HistoryPersistence.h"

#include "Support/PrivateFiles.h"
#include "Support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

namespace mirvane {

namespace {

const QString kHistoryFileName = QStringLiteral("history.json");
const QString kFilesFolderName = QStringLiteral("Images");
const QString kImageSuffix = QStringLiteral(".png");
const QString kPageSnapshotSuffix = QStringLiteral("-page.jpg");
const QString kRichSuffix = QStringLiteral(".rich");

// Keeps a file-name field only when it names one of the clip's own files.
void dropForeignName(const QUuid &id, std::optional<QString> &name)
{
    if (name && !HistoryPersistence::isOwnFileName(id, *name))
        name.reset();
}

} // namespace

HistoryPersistence::HistoryPersistence(QString rootDirectory)
    : m_root(std::move(rootDirectory))
{
}

QString HistoryPersistence::historyFilePath() const
{
    return QDir(m_root).filePath(kHistoryFileName);
}

QString HistoryPersistence::filesDirectory() const
{
    return QDir(m_root).filePath(kFilesFolderName);
}

QString HistoryPersistence::filePath(const QString &name) const
{
    return QDir(filesDirectory()).filePath(name);
}

QUrl HistoryPersistence::fileURL(const QString &name) const
{
    return QUrl::fromLocalFile(filePath(name));
}

bool HistoryPersistence::write(const QByteArray &encoded) const
{
    privatefiles::ensureDirectory(m_root);
    return privatefiles::writeAtomically(historyFilePath(), encoded);
}

bool HistoryPersistence::writeFile(const QByteArray &bytes, const QString &name) const
{
    // The support folder is private too when the first thing written is a clip file.
    if (!privatefiles::ensureDirectory(m_root) || !privatefiles::ensureDirectory(filesDirectory()))
        return false;
    return privatefiles::writeAtomically(filePath(name), bytes);
}

std::optional<QByteArray> HistoryPersistence::readFile(const QString &name) const
{
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

void HistoryPersistence::removeImage(const QString &name) const
{
    QFile::remove(filePath(name));
}

HistoryPersistence::LoadResult HistoryPersistence::load() const
{
    LoadResult result;
    const QString path = historyFilePath();
    QFile file(path);
    if (!file.exists())
        return result;

    bool decoded = false;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const bool readOk = file.error() == QFileDevice::NoError;
        file.close();
        QJsonParseError error{};
        const QJsonDocument document = readOk ? QJsonDocument::fromJson(bytes, &error) : QJsonDocument();
        if (readOk && error.error == QJsonParseError::NoError && document.isArray()) {
            const QJsonArray array = document.array();
            result.items.reserve(array.size());
            decoded = true;
            for (const QJsonValue &element : array) {
                std::optional<ClipItem> item = ClipItem::fromJson(element);
                if (!item) {
                    decoded = false;
                    break;
                }
                dropForeignName(item->id, item->imageFileName);
                dropForeignName(item->id, item->linkImageFileName);
                dropForeignName(item->id, item->richFileName);
                result.items.append(std::move(*item));
            }
        }
    }
    if (decoded) {
        result.state = LoadState::loaded;
        return result;
    }

    result.items.clear();
    result.setAsidePath = setAside();
    result.state = result.setAsidePath.isEmpty() ? LoadState::stuck : LoadState::setAside;
    return result;
}

QString HistoryPersistence::setAside() const
{
    const QString source = historyFilePath();
    const QDir root(m_root);
    // The rename never replaces an existing file (Qt renames without
    // overwriting), so an earlier set-aside file is never lost, even when
    // another process takes a name between the check and the move.
    for (int n = 1; n <= 10000; ++n) {
        const QString target = root.filePath(QStringLiteral("history.unreadable-%1.json").arg(n));
        if (QFileInfo::exists(target))
            continue;
        if (QFile::rename(source, target)) {
            privatefiles::restrictFile(target);
            return target;
        }
        if (!QFileInfo::exists(target))
            return {};
    }
    return {};
}

std::optional<QByteArray> HistoryPersistence::encode(const QList<ClipItem> &items)
{
    QJsonArray array;
    for (const ClipItem &item : items)
        array.append(item.toJson());
    QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        return std::nullopt;
    // The history file escapes every solidus as "\/". Qt's writer never
    // escapes it, and in JSON text a "/" can only stand inside a string (UTF-8
    // never uses the byte 0x2F within a multi-byte character), so each one
    // found here is a solidus of a string value.
    bytes.replace('/', QByteArrayLiteral("\\/"));
    return bytes;
}

bool HistoryPersistence::isOwnFileName(const QUuid &id, const QString &name)
{
    const QString stem = uuid::toText(id);
    if (!name.startsWith(stem))
        return false;
    const QStringView rest = QStringView(name).mid(stem.size());
    return rest == kImageSuffix || rest == kPageSnapshotSuffix || rest == kRichSuffix;
}

QString HistoryPersistence::imageFileName(const QUuid &id)
{
    return uuid::toText(id) + kImageSuffix;
}

QString HistoryPersistence::pageSnapshotFileName(const QUuid &id)
{
    return uuid::toText(id) + kPageSnapshotSuffix;
}

QString HistoryPersistence::richFileName(const QUuid &id)
{
    return uuid::toText(id) + kRichSuffix;
}

} // namespace mirvane
