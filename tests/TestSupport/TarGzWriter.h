/*
 * Turns a list of entry descriptions into a gzip-compressed tar archive held in a byte array.
 * TarEntry's factories fill in the fields each kind of entry needs, installTree assembles a ready
 * list of them, and makeTarGz writes a list through libarchive in the order given. That order is
 * kept as it stands, so folders belong before their contents and a hard link after its target.
 * makeTarGz itself checks neither names nor link targets.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

// Builds gzip-compressed tar archives in memory, entry by entry, with
// libarchive: well-formed install trees and hostile ones alike.
namespace mirvane::testsupport {

// The factories initialise this aggregate by position, so the order of the fields is part of their
// contract. Data is written only for files, and link is used only by the two link types.
struct TarEntry {
    enum class Type { file, folder, symlink, hardlink, fifo };
    QString name;
    Type type = Type::file;
    QByteArray data;   // file
    QString link;      // symlink target or hardlink's earlier entry
    int mode = 0644;

    static TarEntry file(const QString &name, const QByteArray &data, int mode = 0644)
    {
        return {name, Type::file, data, {}, mode};
    }
    // Folders need the execute bits, or their contents could not be reached after unpacking.
    static TarEntry folder(const QString &name) { return {name, Type::folder, {}, {}, 0755}; }
    static TarEntry symlink(const QString &name, const QString &target)
    {
        return {name, Type::symlink, {}, target, 0777};
    }
    static TarEntry hardlink(const QString &name, const QString &target)
    {
        return {name, Type::hardlink, {}, target, 0644};
    }
    static TarEntry fifo(const QString &name) { return {name, Type::fifo, {}, {}, 0644}; }
};

inline QByteArray makeTarGz(const QList<TarEntry> &entries)
{
    QByteArray out;
    struct archive *a = archive_write_new();
    // Filter and format have to be chosen before the archive is opened.
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open(
        a, &out, nullptr,
        [](struct archive *, void *data, const void *buffer, size_t length) -> la_ssize_t {
            // libarchive passes its output here in blocks; returning the full length reports the
            // whole block as taken.
            static_cast<QByteArray *>(data)->append(static_cast<const char *>(buffer), qsizetype(length));
            return la_ssize_t(length);
        },
        nullptr);
    for (const TarEntry &e : entries) {
        struct archive_entry *entry = archive_entry_new();
        const QByteArray name = e.name.toUtf8();
        archive_entry_set_pathname(entry, name.constData());
        archive_entry_set_perm(entry, mode_t(e.mode));
        // A fixed time keeps the entries' timestamps independent of the clock.
        archive_entry_set_mtime(entry, 1700000000, 0);
        const QByteArray link = e.link.toUtf8();
        switch (e.type) {
        case TarEntry::Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size goes into the tar header, so it must be set before archive_write_header;
            // the data written later is held to it.
            archive_entry_set_size(entry, e.data.size());
            break;
        case TarEntry::Type::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Type::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, link.constData());
            break;
        case TarEntry::Type::hardlink:
            // The hard link path, not the file type, makes this a link; it carries no data of its
            // own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, link.constData());
            break;
        case TarEntry::Type::fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(a, entry);
        if (e.type == TarEntry::Type::file && !e.data.isEmpty())
            archive_write_data(a, e.data.constData(), size_t(e.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes the end of the tar and the gzip trailer through the callback, so out is
    // complete only after this.
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// The entries of a well-formed install tree under `top` ("" or "Name/"):
// the program (a shell script printing `marker`), its helper, the desktop
// entry and the bundle settings with the update key.
inline QList<TarEntry> installTree(const QString &top, const QByteArray &marker, const QString &publicKeyBase64,
                                   const QString &desktopID = QStringLiteral("mirvane"))
{
    QList<TarEntry> entries;
    if (!top.isEmpty())
        entries.append(TarEntry::folder(top));
    // With top "App/" the program lands at "App/bin/mirvane", with an empty top at "bin/mirvane".
    // Each folder precedes what it holds, and mode 0755 lets the script and its helper be run.
    entries.append({TarEntry::folder(top + QStringLiteral("bin")),
                    TarEntry::file(top + QStringLiteral("bin/mirvane"), "#!/bin/sh\necho " + marker + "\n", 0755),
                    TarEntry::file(top + QStringLiteral("bin/mirvane-snapshot"), "helper\n", 0755),
                    TarEntry::folder(top + QStringLiteral("share")),
                    TarEntry::folder(top + QStringLiteral("share/applications")),
                    TarEntry::file(top + QStringLiteral("share/applications/") + desktopID + QStringLiteral(".desktop"),
                                   "[Desktop Entry]\nType=Application\nName=Mirvane\nExec=mirvane\n"),
                    TarEntry::folder(top + QStringLiteral("share/mirvane")),
                    TarEntry::file(top + QStringLiteral("share/mirvane/bundle.ini"),
                                   "[General]\nUpdatePublicKey=" + publicKeyBase64.toLatin1() + "\n")});
    return entries;
}

} // namespace mirvane::testsupport
