/*
 * Keeps the clip history under one private root: a JSON array, a journal of later changes beside
 * it, and a folder of files belonging to the clips. The journal's first line is the SHA-256 of the
 * history it extends, so new history bytes make an old journal void even while it still exists.
 * load() decodes the history, drops file names that are not a clip's own, then replays the
 * journal, where a later line wins over an earlier one. Something unusable in the history's place
 * is moved aside and not overwritten.
 */
#include "Services/History/HistoryPersistence.h"

#include "Services/History/HistoryDecoder.h"
#include "Support/Crypto.h"
#include "Support/JsonWriter.h"
#include "Support/PrivateFiles.h"
#include "Support/Uuid.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace mirvane {

namespace {

const QString kHistoryFileName = QStringLiteral("history.json");
const QString kJournalFileName = QStringLiteral("history.journal");
// Despite its name the folder also takes the clips' rich data and page snapshots.
const QString kFilesFolderName = QStringLiteral("Images");
// These suffixes are what isOwnFileName() accepts behind a clip's id. A new kind of clip file has
// to be added there too, or load() clears its name from the clip.
const QString kImageSuffix = QStringLiteral(".png");
const QString kPageSnapshotSuffix = QStringLiteral("-page.jpg");
const QString kRichSuffix = QStringLiteral(".rich");

// The history holds at most 5,000 clips; a file beyond this is not a history
// of ours and is set aside rather than read into memory.
constexpr qint64 kMaxHistoryBytes = qint64(512) * 1024 * 1024;
// A clip's own file: a PNG of at most 25 MiB, rich data of at most 4 MiB (a
// little more once encoded), a page snapshot.
constexpr qint64 kMaxClipFileBytes = qint64(64) * 1024 * 1024;

void logProblem(const QString &text)
{
    qWarning().noquote() << QStringLiteral("Mirvane: ") + text;
}

// Keeps a file-name field only when it names one of the clip's own files.
void dropForeignName(const QUuid &id, RareOptional<QString> &name)
{
    // A name from the history becomes part of a path that is read or deleted. One like
    // "../notes.png", or the name of another clip's file, is cleared; the clip itself stays.
    if (name && !HistoryPersistence::isOwnFileName(id, *name))
        name.reset();
}

// One clip record, written straight from the fields. It produces the same
// JSON object as ClipItem::toJson() (a test holds the two together) without
// building a QJsonObject per clip, which costs several times the write itself
// on a history of thousands of clips.
class RecordWriter {
public:
    // Appends to the caller's buffer, so one buffer can take the whole history. m_first belongs to
    // one object: each record needs a writer of its own.
    explicit RecordWriter(QByteArray &out) : m_out(out) {}

    void key(const char *name)
    {
        // The first key opens the object and each later one puts the comma before itself, so a
        // field that is left out leaves no stray comma. The name is written without escaping and
        // has to be plain ASCII with no quote or backslash.
        m_out.append(m_first ? '{' : ',');
        m_first = false;
        m_out.append('"').append(name).append("\":", 2);
    }
    void string(const char *name, QStringView value)
    {
        key(name);
        jsonwriter::appendString(m_out, value);
    }
    // An absent value leaves its key out. A null in its place would make decodeFast() give up on
    // the whole file.
    template <typename Optional>
    void optionalString(const char *name, const Optional &value)
    {
        if (value)
            string(name, QStringView(*value));
    }
    // A long text is written from the UTF-8 it is held in.
    void optionalString(const char *name, const ClipText &value)
    {
        if (!value)
            return;
        key(name);
        jsonwriter::appendUtf8String(m_out, value.toUtf8());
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
    template <typename Optional>
    void strings(const char *name, const Optional &values)
    {
        // Only an absent list is left out; one that is present and empty is written as [].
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
    // If no key was written, the opening brace is still missing too.
    void end() { m_out.append(m_first ? "{}" : "}"); }

private:
    QByteArray &m_out;
    bool m_first = true;
};

// The field order matches the key table of the fast decoder, which guesses the next key from the
// last. The id has to stay first: the decoder counts records by the bytes {"id": to size its list.
// Changing the order keeps the file valid but slows down loading.
void appendRecord(QByteArray &out, const ClipItem &item)
{
    RecordWriter w(out);
    w.string("id", uuid::toText(item.id));
    w.string("kind", clipkind::rawValue(item.kind));
    w.number("createdAt", item.createdAt);
    w.string("contentHash", item.contentHash.toString());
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

// The journal's first line: the SHA-256 of the history file it extends.
QByteArray journalHeaderLine(crypto::Sha256 &fileDigest)
{
    // Both ways of hashing the history end here, so their lines can be compared byte for byte. The
    // newline is part of the result, as applyJournal() compares the line with its end.
    return QByteArrayLiteral("{\"base\":\"") + fileDigest.result().toHex() + QByteArrayLiteral("\"}\n");
}

// Writes all of `bytes` to the descriptor, retrying short writes.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // The system may take less than it was offered: of 10,000 bytes perhaps 4,096, after which
        // data moves on and 5,904 are left. A call interrupted by a signal before it wrote
        // anything is repeated.
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too; going round again without progress might never end.
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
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

QString HistoryPersistence::journalFilePath() const
{
    return QDir(m_root).filePath(kJournalFileName);
}

QString HistoryPersistence::filesDirectory() const
{
    return QDir(m_root).filePath(kFilesFolderName);
}

QString HistoryPersistence::filePath(const QString &name) const
{
    // QDir joins the two without checking, and it returns an absolute name unchanged. Names should
    // come from the three name functions below or have passed isOwnFileName().
    return QDir(filesDirectory()).filePath(name);
}

QUrl HistoryPersistence::fileURL(const QString &name) const
{
    return QUrl::fromLocalFile(filePath(name));
}

bool HistoryPersistence::rootReady(QString *error) const
{
    QString problem;
    if (privatefiles::ensureDirectory(m_root, &problem))
        return true;
    // The helper's text is the second half of a sentence that begins with the path. The caller may
    // pass null when it has no use for the message.
    if (error)
        *error = QStringLiteral("the folder %1 %2").arg(m_root, problem);
    return false;
}

bool HistoryPersistence::filesFolderReady(QString *error) const
{
    // The root comes first because the folder lies inside it; a failure there has already filled
    // in the error.
    if (!rootReady(error))
        return false;
    const QString folder = filesDirectory();
    QString problem;
    if (privatefiles::ensureDirectory(folder, &problem))
        return true;
    // A link where the folder belongs is moved out of the way like an
    // unreadable history; a fresh folder takes its place.
    const QString moved = privatefiles::isSymLink(folder)
                              ? privatefiles::moveAside(folder, kFilesFolderName + QStringLiteral(".unreadable-%1"))
                              : QString();
    // An empty name means that the folder was no link or could not be moved. Both cases fall
    // through to the error below.
    if (!moved.isEmpty()) {
        logProblem(QStringLiteral("%1 %2; it was set aside as %3").arg(folder, problem, moved));
        if (privatefiles::ensureDirectory(folder, &problem))
            return true;
    }
    if (error)
        *error = QStringLiteral("the folder %1 %2").arg(folder, problem);
    return false;
}

// The journal is not touched here. Once the bytes have changed, its first line no longer fits, so
// a stop between this write and removeJournal() does not replay old changes onto the new file.
bool HistoryPersistence::write(const QByteArray &encoded, QString *error) const
{
    return rootReady(error) && privatefiles::writeAtomically(historyFilePath(), encoded, error);
}

// With fresh set the old journal is emptied, and lines has to begin with the header line.
// Otherwise lines goes behind what is there and must hold whole lines, each with its newline.
bool HistoryPersistence::appendJournal(const QByteArray &lines, bool fresh, QString *error) const
{
    if (!rootReady(error))
        return false;
    const QByteArray path = QFile::encodeName(journalFilePath());
    // O_NONBLOCK: opening a FIFO put in its place must not wait for a reader.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC
                                                | (fresh ? O_TRUNC : 0),
                          0600);
    const auto fail = [&](const QString &what) {
        if (error)
            *error = QStringLiteral("%1 %2").arg(journalFilePath(), what);
        return false;
    };
    // A link in the journal's place ends here, since O_NOFOLLOW makes open() fail on it. So does a
    // FIFO that nobody reads, because of O_NONBLOCK.
    if (fd < 0)
        return fail(QStringLiteral("could not be opened: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // The open descriptor is examined, not the path, so the answer is about the very file that is
    // written below.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        ::close(fd);
        return fail(QStringLiteral("is not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Success is reported only after fdatasync(), when the lines have been passed on to the
    // storage device and not just to the system's cache.
    ok = writeAll(fd, lines) && ::fdatasync(fd) == 0;
    // close() may overwrite errno, so the reason of a failed write is kept first.
    const int saved = errno;
    // close() stands on the left so that it also runs after a failed write; the other way round
    // the descriptor would stay open.
    ok = ::close(fd) == 0 && ok;
    // Part of a line may now stand at the end of the journal. A line appended behind it would
    // merge with it, and applyJournal() stops at a line it cannot read.
    if (!ok)
        return fail(QStringLiteral("could not be written: %1").arg(QString::fromLocal8Bit(std::strerror(saved))));
    return true;
}

void HistoryPersistence::removeJournal() const
{
    ::unlink(QFile::encodeName(journalFilePath()).constData());
}

QByteArray HistoryPersistence::journalHeader(const QByteArray &historyBytes)
{
    crypto::Sha256 digest;
    digest.addData(historyBytes);
    return journalHeaderLine(digest);
}

std::optional<QByteArray> HistoryPersistence::journalHeaderOfFile(qint64 &historyBytes) const
{
    crypto::Sha256 digest;
    // The file is hashed piece by piece, so a large history need not be in memory. The line equals
    // that of journalHeader() for the same bytes.
    const privatefiles::ReadResult read = privatefiles::readRegularFileInPieces(
        historyFilePath(), kMaxHistoryBytes, [&digest](QByteArrayView piece) { digest.addData(piece); },
        &historyBytes);
    if (read.status != privatefiles::ReadStatus::ok)
        return std::nullopt;
    return journalHeaderLine(digest);
}

void HistoryPersistence::appendJournalRecord(QByteArray &out, const ClipItem &item)
{
    appendRecord(out, item);
    // The newline marks the record as complete; applyJournal() ignores a last line without one.
    out.append('\n');
}

void HistoryPersistence::appendJournalRemoval(QByteArray &out, const QUuid &id)
{
    // "removed" is not a key of a clip record, which is how applyJournal() tells the two kinds of
    // line apart.
    out.append("{\"removed\":\"").append(uuid::toText(id).toLatin1()).append("\"}\n");
}

void HistoryPersistence::applyJournal(const QByteArray &historyBytes, QList<ClipItem> &items) const
{
    const privatefiles::ReadResult read = privatefiles::readRegularFile(journalFilePath(), kMaxHistoryBytes);
    // Without a readable journal the clips stay as the history file has them.
    if (read.status != privatefiles::ReadStatus::ok)
        return;
    const QByteArray &journal = read.bytes;
    const qsizetype headerEnd = journal.indexOf('\n');
    if (headerEnd < 0 || journal.left(headerEnd + 1) != journalHeader(historyBytes))
        return; // another file's journal: its saves are in the file already
    // Maps a clip's id to its index, so a line is applied without a search through the list. The
    // indexes have to hold until the last line, which is why removals are only collected in the
    // loop and carried out after it.
    QHash<QUuid, qsizetype> positions;
    positions.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        positions.insert(items.at(i).id, i);
    QList<qsizetype> removed;
    for (qsizetype start = headerEnd + 1; start < journal.size();) {
        const qsizetype end = journal.indexOf('\n', start);
        if (end < 0)
            break; // the line being written when the program stopped
        // A line that is no JSON gives an empty object. It has no "removed" and none of the keys a
        // clip needs, so it is dealt with by the test for a damaged line.
        const QJsonDocument line = QJsonDocument::fromJson(journal.mid(start, end - start));
        start = end + 1;
        const QJsonObject object = line.object();
        if (const QJsonValue gone = object.value(QLatin1String("removed")); gone.isString()) {
            const auto found = positions.constFind(QUuid::fromString(gone.toString()));
            if (found != positions.cend()) {
                // With A, B, C at 0, 1, 2, removing B notes index 1 and forgets its id. If B is
                // saved again later it is appended at 3, and the outcome is A, C, B. Removing an
                // id that is not known does nothing.
                removed.append(found.value());
                positions.erase(found);
            }
            continue;
        }
        std::optional<ClipItem> item = ClipItem::fromJson(object);
        if (!item)
            break; // a damaged line: nothing after it can be trusted
        // load() checks the names before the journal is applied, so the names that come from the
        // journal need the same check here.
        dropForeignName(item->id, item->imageFileName);
        dropForeignName(item->id, item->linkImageFileName);
        dropForeignName(item->id, item->richFileName);
        const auto found = positions.constFind(item->id);
        if (found != positions.cend()) {
            items[found.value()] = std::move(*item);
        } else {
            // The size before the append is the index the new clip is about to get.
            positions.insert(item->id, items.size());
            items.append(std::move(*item));
        }
    }
    // The indexes were noted in the order of the journal, while removeAt() needs them ascending.
    // None occurs twice, as a removed id is forgotten at once.
    std::sort(removed.begin(), removed.end());
    removeAt(items, removed);
}

// Closes the gaps in one pass, moving each kept clip at most once. For A B C D E and the positions
// 1, 3, C moves to 1 and E to 2, and the list is cut to three. The positions must be ascending,
// distinct and inside the list: one out of order is not matched and hides those after it.
void HistoryPersistence::removeAt(QList<ClipItem> &items, const QList<qsizetype> &ascending)
{
    if (ascending.isEmpty())
        return;
    qsizetype write = ascending.first();
    qsizetype next = 0;
    for (qsizetype read = write; read < items.size(); ++read) {
        if (next < ascending.size() && ascending.at(next) == read) {
            ++next;
            continue;
        }
        if (write != read)
            items[write] = std::move(items[read]);
        ++write;
    }
    items.resize(write);
}

bool HistoryPersistence::writeFile(const QByteArray &bytes, const QString &name, QString *error) const
{
    // The support folder is private too when the first thing written is a clip file.
    return filesFolderReady(error) && privatefiles::writeAtomically(filePath(name), bytes, error);
}

std::optional<QByteArray> HistoryPersistence::readFile(const QString &name) const
{
    // Never through a linked folder, never anything but a regular file.
    if (!privatefiles::isOwnDirectory(filesDirectory()))
        return std::nullopt;
    const QString path = filePath(name);
    privatefiles::ReadResult read = privatefiles::readRegularFile(path, kMaxClipFileBytes);
    if (read.status == privatefiles::ReadStatus::ok)
        return std::move(read.bytes);
    // A clip file that is gone is an ordinary case and is not logged.
    if (read.status == privatefiles::ReadStatus::missing)
        return std::nullopt;
    // Only a link or something that is no regular file is moved away, which frees the name. After
    // other failures, or when the move fails, it stays in place and is only logged.
    if (read.status == privatefiles::ReadStatus::link || read.status == privatefiles::ReadStatus::notRegular) {
        const QString moved = privatefiles::moveAside(path, name + QStringLiteral(".unreadable-%1"));
        if (!moved.isEmpty()) {
            logProblem(QStringLiteral("%1 %2; it was set aside as %3").arg(path, read.problem, moved));
            return std::nullopt;
        }
    }
    logProblem(QStringLiteral("%1 %2; it was not read").arg(path, read.problem));
    return std::nullopt;
}

void HistoryPersistence::removeImage(const QString &name) const
{
    // Deleting through a linked folder would delete in someone else's.
    if (privatefiles::isOwnDirectory(filesDirectory()))
        QFile::remove(filePath(name));
}

HistoryPersistence::LoadResult HistoryPersistence::load() const
{
    LoadResult result;
    const QString path = historyFilePath();
    // The root is examined only if something stands at its path, so loading before the first save
    // creates nothing. exists() follows links and is false for one that leads nowhere, hence the
    // second question.
    if (QFileInfo::exists(m_root) || privatefiles::isSymLink(m_root)) {
        QString problem;
        if (!privatefiles::ensureDirectory(m_root, &problem)) {
            // Not ours to move: nothing is read from it or written into it.
            result.state = LoadState::stuck;
            result.problem = QStringLiteral("the folder %1 %2").arg(m_root, problem);
            return result;
        }
    }
    privatefiles::ReadResult read = privatefiles::readRegularFile(path, kMaxHistoryBytes);
    // Without a history file a journal has nothing to extend and is not looked at.
    if (read.status == privatefiles::ReadStatus::missing)
        return result;

    bool decoded = false;
    QString problem = read.problem;
    QByteArray historyBytes;
    if (read.status == privatefiles::ReadStatus::ok) {
        std::optional<QList<ClipItem>> items = historydecoder::decode(read.bytes);
        // The journal names the file it extends by its bytes.
        result.journalFound = QFileInfo::exists(journalFilePath()) || privatefiles::isSymLink(journalFilePath());
        // The bytes are needed again only to compare their hash with the journal's first line.
        // Without a journal they are released below, before the clips are gone through.
        if (result.journalFound)
            historyBytes = std::move(read.bytes);
        read.bytes = QByteArray();
        if (items) {
            result.items = std::move(*items);
            decoded = true;
            for (ClipItem &item : result.items) {
                dropForeignName(item.id, item.imageFileName);
                dropForeignName(item.id, item.linkImageFileName);
                dropForeignName(item.id, item.richFileName);
            }
        }
        // Replaces the reader's text: the file could be read, so if a problem is reported it is
        // about the content.
        problem = QStringLiteral("does not hold a history");
    }
    if (decoded) {
        result.state = LoadState::loaded;
        if (result.journalFound)
            applyJournal(historyBytes, result.items);
        return result;
    }

    result.items.clear();
    // Moving the file keeps its content and frees its name, so the next save does not overwrite
    // it. If the move fails the state is stuck, and the message tells the user that saving is off.
    const QString moved = privatefiles::moveAside(path, QStringLiteral("history.unreadable-%1.json"));
    result.setAsidePath = moved;
    result.state = moved.isEmpty() ? LoadState::stuck : LoadState::setAside;
    result.problem = !moved.isEmpty() ? QStringLiteral("%1 %2; it was set aside as %3 and a new history was started")
                                            .arg(path, problem, moved)
                           : QStringLiteral("%1 %2 and could not be set aside; saving is off until Mirvane restarts")
                                 .arg(path, problem);
    return result;
}

std::optional<QByteArray> HistoryPersistence::encode(const QList<ClipItem> &items,
                                                     const std::function<bool(const ClipItem &)> &writable)
{
    QByteArray bytes;
    // 512 bytes a clip is an estimate, and the 2 is for the brackets: 1,000 clips reserve 512,002
    // bytes. Longer clips make the buffer grow.
    bytes.reserve(items.size() * 512 + 2);
    bytes.append('[');
    bool first = true;
    for (const ClipItem &item : items) {
        // An empty function lets every clip through.
        if (writable && !writable(item))
            continue;
        // The flag follows the clips written, not the position in the list. If the first clip is
        // left out, the second still starts without a comma.
        if (!first)
            bytes.append(',');
        first = false;
        appendRecord(bytes, item);
    }
    bytes.append(']');
    return bytes;
}

bool HistoryPersistence::isOwnFileName(const QUuid &id, const QString &name)
{
    const QString stem = uuid::toText(id);
    if (!name.startsWith(stem))
        return false;
    // The whole rest has to equal a suffix. An id followed by "-page.jpg" passes; an id followed
    // by "/x.png" or "-copy.png" does not, so an accepted name cannot lead into another folder.
    const QStringView rest = QStringView(name).mid(stem.size());
    return rest == kImageSuffix || rest == kPageSnapshotSuffix || rest == kRichSuffix;
}

QString HistoryPersistence::imageFileName(const QUuid &id)
{
    // This name and the two below are built just as isOwnFileName() takes them apart, so a name
    // made here passes that check for the same id.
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
