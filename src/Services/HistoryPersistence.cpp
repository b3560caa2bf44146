/*
 * Turns the clip list into a JSON array and back, and reads, writes and removes the files behind
 * it under one root folder. Encoding and writing are separate steps: encode() or
 * RecordCache::encode() produces the bytes, and write() puts them in place. Both encoders go
 * through appendRecord(), so a clip gives the same record either way. load() is all or nothing: it
 * returns the clips of a file whose records all decode, or moves the file out of the way and
 * returns none. The name builders and isOwnFileName() share the same suffixes, which ties a file
 * to its clip.
 */
#include "Services/HistoryPersistence.h"

#include "Support/JsonWriter.h"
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
// A clip's file is its identifier followed by one of these suffixes. A new suffix must also be
// added to isOwnFileName(), or load() drops the names that use it.
const QString kImageSuffix = QStringLiteral(".png");
const QString kPageSnapshotSuffix = QStringLiteral("-page.jpg");
const QString kRichSuffix = QStringLiteral(".rich");

// Keeps a file-name field only when it names one of the clip's own files.
void dropForeignName(const QUuid &id, std::optional<QString> &name)
{
    if (name && !HistoryPersistence::isOwnFileName(id, *name))
        name.reset();
}

// One clip record, written straight from the fields. It produces the same
// JSON object as ClipItem::toJson() (a test holds the two together) without
// building a QJsonObject per clip, which costs several times the write itself
// on a history of thousands of clips.
class RecordWriter {
public:
    explicit RecordWriter(QByteArray &out) : m_out(out) {}

    // The first key opens the object and later ones put a comma before themselves, so fields can
    // be left out freely. The name is copied without escaping and must not need any.
    void key(const char *name)
    {
        m_out.append(m_first ? '{' : ',');
        m_first = false;
        m_out.append('"').append(name).append("\":", 2);
    }
    void string(const char *name, QStringView value)
    {
        key(name);
        jsonwriter::appendString(m_out, value);
    }
    // An absent value leaves the key out altogether; an empty string is present and is written as
    // one.
    void optionalString(const char *name, const std::optional<QString> &value)
    {
        if (value)
            string(name, QStringView(*value));
    }
    void number(const char *name, double value)
    {
        key(name);
        jsonwriter::appendNumber(m_out, value);
    }
    void boolean(const char *name, bool value)
    {
        key(name);
        m_out.append(value ? "true" : "false");
    }
    // Absent and empty differ here too: no list writes no key, an empty list writes [].
    void strings(const char *name, const std::optional<QStringList> &values)
    {
        if (!values)
            return;
        key(name);
        m_out.append('[');
        for (qsizetype i = 0; i < values->size(); ++i) {
            if (i > 0)
                m_out.append(',');
            jsonwriter::appendString(m_out, values->at(i));
        }
        m_out.append(']');
    }
    void value(const char *name, const QJsonValue &value)
    {
        key(name);
        jsonwriter::appendCompact(m_out, value);
    }
    // The opening brace comes from the first key, so a record without fields has to write both
    // braces here.
    void end() { m_out.append(m_first ? "{}" : "}"); }

private:
    QByteArray &m_out;
    bool m_first = true;
};

// Adds to the end of `out` without clearing it, so the caller places the commas between records.
void appendRecord(QByteArray &out, const ClipItem &item)
{
    RecordWriter w(out);
    w.string("id", uuid::toText(item.id));
    w.string("kind", clipkind::rawValue(item.kind));
    w.number("createdAt", item.createdAt);
    w.string("contentHash", item.contentHash);
    w.optionalString("text", item.text);
    w.optionalString("imageFileName", item.imageFileName);
    w.optionalString("sourceApp", item.sourceApp);
    w.optionalString("sourceBundleID", item.sourceBundleID);
    w.optionalString("sourceURL", item.sourceURL);
    if (item.category)
        w.string("category", clipcategory::rawValue(*item.category));
    w.boolean("isPinned", item.isPinned);
    w.optionalString("linkTitle", item.linkTitle);
    w.optionalString("linkImageFileName", item.linkImageFileName);
    if (item.linkStatus)
        w.string("linkStatus", linkstatus::rawValue(*item.linkStatus));
    w.optionalString("resolvedURL", item.resolvedURL);
    w.optionalString("note", item.note);
    w.strings("tags", item.tags);
    if (item.secretKind)
        w.string("secretKind", secretkind::rawValue(*item.secretKind));
    if (item.expiresAt)
        w.number("expiresAt", *item.expiresAt);
    w.optionalString("richFileName", item.richFileName);
    if (item.shared)
        w.value("shared", item.shared->toJson());
    if (item.editedAt)
        w.number("editedAt", *item.editedAt);
    w.strings("filePaths", item.filePaths);
    w.end();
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

// Joins the name without checking it: it is expected to come from the name builders below or to
// have passed isOwnFileName().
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
    // readAll() returns what it got before an error, so the error is checked to keep a partial
    // file from passing as whole. An empty file gives empty bytes, not nothing.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Removes whichever of the clip's files is named, not only images. The outcome is ignored, so a
// file already gone is no problem.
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
        // After a failed read nothing is parsed and `error` still says NoError, which is why
        // readOk is tested again below.
        const QJsonDocument document = readOk ? QJsonDocument::fromJson(bytes, &error) : QJsonDocument();
        if (readOk && error.error == QJsonParseError::NoError && document.isArray()) {
            const QJsonArray array = document.array();
            result.items.reserve(array.size());
            // Set before the loop so that an empty array counts as a loaded history with no clips.
            decoded = true;
            for (const QJsonValue &element : array) {
                std::optional<ClipItem> item = ClipItem::fromJson(element);
                if (!item) {
                    // One bad record rejects the whole file: keeping only the good ones would let
                    // the next whole write erase the rest.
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

    // Clips decoded before the bad record are dropped, since the file holding them is about to be
    // moved.
    result.items.clear();
    result.setAsidePath = setAside();
    // An empty path means the unreadable file is still in its place, which the caller must be able
    // to tell from a file moved away.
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
        // If the target exists now, another process took the name and the next number is tried.
        // Otherwise the move failed for another reason, and further names would not help.
        if (!QFileInfo::exists(target))
            return {};
    }
    return {};
}

std::optional<QByteArray> HistoryPersistence::encode(const QList<ClipItem> &items)
{
    QByteArray bytes;
    // Only a starting size, 1538 bytes for three clips; longer records make the array grow.
    bytes.reserve(items.size() * 512 + 2);
    bytes.append('[');
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            bytes.append(',');
        appendRecord(bytes, items.at(i));
    }
    bytes.append(']');
    return bytes;
}

QByteArray HistoryPersistence::RecordCache::encode(const QList<ClipItem> &items,
                                                   const std::function<bool(const ClipItem &)> &writable)
{
    // Marks made with this number belong to this call alone, so `seen` and `written` need no
    // resetting between saves.
    const quint64 pass = ++m_pass;
    // Bring every writable clip's record up to date. Unchanged texts share
    // their data with the kept copy, so comparing them does not read them.
    for (const ClipItem &item : items) {
        // A clip that is not writable is not marked as seen, so a record kept from an earlier save
        // is dropped below. `writable` must answer the same throughout the call, because the later
        // loops rely on the records made here.
        if (!writable(item))
            continue;
        Record &record = m_records[item.id];
        if (record.seen == pass)
            continue; // a second clip with this identifier: encoded below
        record.seen = pass;
        // Empty bytes mean a record just created, which has to be encoded whatever its item holds.
        if (!record.bytes.isEmpty() && record.item == item)
            continue;
        record.item = item;
        record.bytes.clear();
        appendRecord(record.bytes, item);
        // The record stays in memory between saves, so the spare room left by appending is given
        // back.
        record.bytes.squeeze();
    }
    // Clips gone since the last save.
    m_records.removeIf([pass](const auto &entry) { return entry.value().seen != pass; });

    // Join them in order. Only a hand-edited file has two clips with one
    // identifier; the second is encoded each time.
    qsizetype total = 2;
    for (const ClipItem &item : items) {
        // One byte per clip for its comma, one more than needed: records of 300 and 500 bytes
        // reserve 804 and fill 803. A repeated identifier counts the first clip's size, so this is
        // an estimate.
        if (writable(item))
            total += m_records.constFind(item.id)->bytes.size() + 1;
    }
    QByteArray out;
    out.reserve(total);
    out.append('[');
    bool first = true;
    for (const ClipItem &item : items) {
        if (!writable(item))
            continue;
        if (!first)
            out.append(',');
        first = false;
        Record &record = m_records[item.id];
        // The kept bytes belong to the first clip with this identifier; a later one may differ and
        // is encoded from its own fields.
        if (record.written == pass) {
            appendRecord(out, item);
            continue;
        }
        record.written = pass;
        out.append(record.bytes);
    }
    out.append(']');
    return out;
}

bool HistoryPersistence::isOwnFileName(const QUuid &id, const QString &name)
{
    const QString stem = uuid::toText(id);
    if (!name.startsWith(stem))
        return false;
    const QStringView rest = QStringView(name).mid(stem.size());
    // The rest must equal a suffix exactly: the identifier followed by "-2.png" is refused, as is
    // anything with a folder in it.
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
