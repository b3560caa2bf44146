#include "Services/Update/UpdateArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

namespace mirvane {

namespace {

using Problem = UpdateArchive::Problem;

struct ReadFree {
    void operator()(struct archive *a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(struct archive *a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReadFree>;
using Writer = std::unique_ptr<struct archive, WriteFree>;

constexpr size_t kBlockSize = 64 * 1024;

// A reader for gzip-compressed (or plain) tar only: no other filter, so
// libarchive never hands the data to an outside decompressor program.
Reader newReader()
{
    Reader reader(archive_read_new());
    if (reader) {
        archive_read_support_filter_gzip(reader.get());
        archive_read_support_format_tar(reader.get());
    }
    return reader;
}

// The parts of an entry name, "." and empty parts dropped; nothing for a name
// that is absolute, holds "..", or is not UTF-8.
std::optional<QStringList> nameParts(const char *name)
{
    if (!name || !*name || *name == '/')
        return std::nullopt;
    QStringList parts;
    for (const QString &part : QString::fromUtf8(name).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return std::nullopt;
        if (part != u".")
            parts.append(part);
    }
    return parts;
}

// Reads the entries one by one and keeps what the rules need to know about
// the ones seen so far.
class EntryRules {
public:
    // The checked name of one entry ("" for the archive's own "./" folder),
    // or why it is refused.
    Expected<QString, Problem> add(struct archive_entry *entry)
    {
        const std::optional<QStringList> parts = nameParts(archive_entry_pathname_utf8(entry));
        if (!parts)
            return Problem::unsafeEntry;
        const bool hardLink = archive_entry_hardlink(entry) != nullptr;
        const mode_t type = archive_entry_filetype(entry);
        if (parts->isEmpty())
            return (type == AE_IFDIR && !hardLink) ? Expected<QString, Problem>(QString()) : Problem::unsafeEntry;

        const QString name = parts->join(u'/');
        if (m_names.contains(name))
            return Problem::unsafeEntry; // a second entry could replace the first by a link
        // Nothing is written through a link.
        for (qsizetype i = 1; i < parts->size(); ++i) {
            if (m_symbolicLinks.contains(parts->first(i).join(u'/')))
                return Problem::unsafeEntry;
        }

        if (hardLink) {
            // A hard link names an earlier regular file of the archive.
            const std::optional<QStringList> target = nameParts(archive_entry_hardlink_utf8(entry));
            if (!target || !m_files.contains(target->join(u'/')))
                return Problem::unsafeEntry;
            m_linkDestinations.append(*target);
            m_files.insert(name);
        } else if (type == AE_IFREG) {
            m_files.insert(name);
        } else if (type == AE_IFLNK) {
            const char *target = archive_entry_symlink_utf8(entry);
            if (!target || !*target || *target == '/')
                return Problem::unsafeEntry;
            m_symbolicLinks.insert(name, {parts->first(parts->size() - 1), QString::fromUtf8(target)});
        } else if (type != AE_IFDIR) {
            return Problem::unsafeEntry; // devices, FIFOs, sockets
        }
        m_names.insert(name);
        m_topLevel.insert(parts->first());
        return name;
    }

    // After the last entry: where the install tree is, and whether every
    // link stays inside it.
    UpdateArchive::Checked finish(const UpdateArchive::Expectation &expectation)
    {
        const QString program = QStringLiteral("bin/") + expectation.executableName;
        QString prefix;
        if (expectation.executableName.isEmpty())
            return Problem::noApp;
        if (!m_files.contains(program)) {
            if (m_topLevel.size() != 1 || !m_files.contains(*m_topLevel.cbegin() + u'/' + program))
                return Problem::noApp;
            prefix = *m_topLevel.cbegin() + u'/';
        }
        if (expectation.desktopID.isEmpty() || expectation.desktopID.contains(u'/')
            || !m_files.contains(prefix + QStringLiteral("share/applications/") + expectation.desktopID
                                 + QStringLiteral(".desktop")))
            return Problem::differentApp;

        const QString top = prefix.chopped(prefix.isEmpty() ? 0 : 1);
        const auto inside = [&top](const QStringList &parts) {
            return top.isEmpty() || (!parts.isEmpty() && parts.first() == top);
        };
        for (const QStringList &destination : std::as_const(m_linkDestinations)) {
            if (!inside(destination))
                return Problem::unsafeEntry;
        }
        for (auto it = m_symbolicLinks.cbegin(); it != m_symbolicLinks.cend(); ++it) {
            const std::optional<QStringList> destination = resolve(it.value());
            if (!destination || !inside(*destination))
                return Problem::unsafeEntry;
        }
        return prefix;
    }

private:
    struct SymbolicLink {
        QStringList folder; // where the link is
        QString target;     // relative
    };

    // Where a link leads, walked part by part from its folder. A walk that
    // climbs above the archive's top, or goes on through another link
    // (whose own ".." would be taken from its target), is refused.
    std::optional<QStringList> resolve(const SymbolicLink &link) const
    {
        QStringList at = link.folder;
        const QStringList steps = link.target.split(u'/', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString &step = steps[i];
            if (step == u".")
                continue;
            if (step == u"..") {
                if (at.isEmpty())
                    return std::nullopt;
                at.removeLast();
                continue;
            }
            at.append(step);
            if (i + 1 < steps.size() && m_symbolicLinks.contains(at.join(u'/')))
                return std::nullopt;
        }
        return at;
    }

    QSet<QString> m_names;
    QSet<QString> m_files;
    QSet<QString> m_topLevel;
    QHash<QString, SymbolicLink> m_symbolicLinks;
    QList<QStringList> m_linkDestinations;
};

// Runs over every entry header of an opened reader.
UpdateArchive::Checked checkEntries(struct archive *reader, const UpdateArchive::Expectation &expectation)
{
    EntryRules rules;
    for (;;) {
        struct archive_entry *entry = nullptr;
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return Problem::unreadable;
        if (const auto checked = rules.add(entry); !checked)
            return checked.error();
    }
    return rules.finish(expectation);
}

// Whether every symbolic link below `tree`, followed on disk, ends at
// something that exists inside it.
bool linksStayInside(const QString &tree)
{
    const QString root = QFileInfo(tree).canonicalFilePath();
    if (root.isEmpty())
        return false;
    QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info = it.nextFileInfo();
        if (!info.isSymLink())
            continue;
        const QString target = info.canonicalFilePath();
        if (target.isEmpty() || (target != root && !target.startsWith(root + u'/')))
            return false;
    }
    return true;
}

} // namespace

QString UpdateArchive::text(Problem problem)
{
    switch (problem) {
    case Problem::unreadable:
        return QStringLiteral("Could not open the update archive.");
    case Problem::unsafeEntry:
        return QStringLiteral("The update archive contains unsafe entries. It was not installed.");
    case Problem::noApp:
        return QStringLiteral("No app found in the update archive.");
    case Problem::differentApp:
        return QStringLiteral("The update archive contains a different app.");
    case Problem::copyFailed:
        break;
    }
    return QStringLiteral("Could not copy the new app.");
}

UpdateArchive::Checked UpdateArchive::check(const QString &path, const Expectation &expectation)
{
    const Reader reader = newReader();
    if (!reader || archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), kBlockSize)
            != ARCHIVE_OK)
        return Problem::unreadable;
    return checkEntries(reader.get(), expectation);
}

UpdateArchive::Checked UpdateArchive::check(QByteArrayView bytes, const Expectation &expectation)
{
    const Reader reader = newReader();
    if (!reader || archive_read_open_memory(reader.get(), bytes.data(), size_t(bytes.size())) != ARCHIVE_OK)
        return Problem::unreadable;
    return checkEntries(reader.get(), expectation);
}

Expected<QString, UpdateArchive::Problem> UpdateArchive::extract(const QString &path, const QString &folder,
                                                                 const Expectation &expectation)
{
    const Reader reader = newReader();
    if (!reader || archive_read_open_filename(reader.get(), QFile::encodeName(path).constData(), kBlockSize)
            != ARCHIVE_OK)
        return Problem::unreadable;
    Writer writer(archive_write_disk_new());
    if (!writer)
        return Problem::copyFailed;
    // libarchive's own guards as a second line: it also refuses ".." and
    // writing through a link. Owners are never restored, so a privileged
    // install leaves files owned by the user who runs it.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM
                                                     | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                     | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    const QString base = QDir(folder).absolutePath();
    EntryRules rules;
    for (;;) {
        struct archive_entry *entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return Problem::unreadable;
        const auto name = rules.add(entry);
        if (!name)
            return name.error();
        if (name->isEmpty())
            continue;

        const QByteArray target = QFile::encodeName(base + u'/' + *name);
        archive_entry_set_pathname(entry, target.constData());
        if (const char *hardLink = archive_entry_hardlink_utf8(entry)) {
            const QString linked = nameParts(hardLink).value_or(QStringList()).join(u'/');
            archive_entry_set_hardlink(entry, QFile::encodeName(base + u'/' + linked).constData());
        }
        // No set-id bits and nothing others may write; folders stay ours to
        // fill and to remove.
        mode_t permissions = archive_entry_perm(entry) & 0755;
        if (archive_entry_filetype(entry) == AE_IFDIR)
            permissions |= 0700;
        archive_entry_set_perm(entry, permissions);

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return Problem::copyFailed;
        for (;;) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            status = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (status == ARCHIVE_EOF)
                break;
            if (status < ARCHIVE_WARN)
                return Problem::unreadable;
            if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                return Problem::copyFailed;
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return Problem::copyFailed;
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return Problem::copyFailed;

    const Checked prefix = rules.finish(expectation);
    if (!prefix)
        return prefix.error();
    const QString tree = prefix->isEmpty() ? base : base + u'/' + prefix->chopped(1);
    if (!linksStayInside(tree))
        return Problem::unsafeEntry;
    if (!QFileInfo(tree + QStringLiteral("/bin/") + expectation.executableName).isExecutable())
        return Problem::noApp;
    return tree;
}

} // namespace mirvane
