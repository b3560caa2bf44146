/*
 * Indexes the installed desktop entries and matches X11 windows to them. A scan walks the
 * application folders in order of precedence, parses each file and fills three lookups: by id, by
 * declared window class and by the last dotted part of the id. Keys are lower case while the ids
 * handed out keep their spelling, so the queries ignore case. Queries use only what the scan
 * gathered and do not touch the disk.
 */
#include "Platform/X11/DesktopEntries.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>

namespace mirvane::x11 {

namespace {

// The raw values of one file. A key that is absent leaves its default, and a flag is set only by
// the exact value "true".
struct Parsed {
    QString name;
    QString localizedName;
    QString startupWMClass;
    QString icon;
    bool hidden = false;
    bool noDisplay = false;
};

// Desktop entries are key files; only a few keys of the main group matter here.
Parsed parseEntry(const QString &path, const QString &language)
{
    Parsed parsed;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return parsed;
    bool inMain = false;
    // Holds the bare language, such as "Name[de]"; a key with a country, such as "Name[de_AT]",
    // does not match.
    const QString localizedKey = QStringLiteral("Name[%1]").arg(language);
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            // Other groups, such as desktop actions, have Name and Icon keys of their own that
            // would overwrite those of the application.
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines with no "=" and lines with nothing before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("Name"))
            parsed.name = value;
        else if (key == localizedKey)
            parsed.localizedName = value;
        else if (key == QLatin1String("StartupWMClass"))
            parsed.startupWMClass = value;
        else if (key == QLatin1String("Hidden"))
            parsed.hidden = value == QLatin1String("true");
        else if (key == QLatin1String("NoDisplay"))
            parsed.noDisplay = value == QLatin1String("true");
        else if (key == QLatin1String("Icon"))
            parsed.icon = value;
    }
    return parsed;
}

} // namespace

// The user's folder comes first because the scan keeps the first entry it meets for an id; a
// user's copy thus wins over the system's. An empty variable is treated like an unset one.
DesktopEntries DesktopEntries::scan()
{
    QStringList dirs;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    dirs << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        dirs << dir + QStringLiteral("/applications");
    return scan(dirs);
}

DesktopEntries DesktopEntries::scan(const QStringList &applicationDirs)
{
    DesktopEntries entries;
    // A locale name such as "de_DE" is cut to "de".
    const QString language = QLocale().name().section(u'_', 0, 0);
    for (const QString &dir : applicationDirs) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The id is the path below the folder with "/" as "-" (XDG rule).
            QString id = QDir(dir).relativeFilePath(path);
            // Cuts the 8 characters of ".desktop", so "kde/viewer.desktop" ends up as
            // "kde-viewer".
            id.chop(8);
            id.replace(u'/', u'-');
            const QString key = id.toLower();
            // An earlier folder already supplied this id. Checking before parsing also saves
            // reading the file.
            if (entries.m_byId.contains(key))
                continue;
            const Parsed parsed = parseEntry(path, language);
            if (parsed.hidden)
                continue;
            // NoDisplay entries are kept, only marked as not listed, so their windows can still be
            // identified and named.
            Entry entry{id, parsed.localizedName.isEmpty() ? parsed.name : parsed.localizedName, parsed.startupWMClass,
                        parsed.icon, !parsed.noDisplay};
            entries.m_byId.insert(key, entry);
            if (!entry.startupWMClass.isEmpty())
                entries.m_byWMClass.insert(entry.startupWMClass.toLower(), id);
            // For "org.gnome.terminal" this is "terminal". An id without a dot comes back whole
            // and is left out, as the id lookup covers it already.
            const QString last = key.section(u'.', -1);
            if (last != key && !entries.m_byLastPart.contains(last))
                entries.m_byLastPart.insert(last, id);
        }
    }
    return entries;
}

// Tries the surest evidence first: a declared StartupWMClass, then an equal id, then the last part
// of an id. In the first two steps the class goes before the instance. A window of class
// "Terminal" that matches neither can still reach "org.gnome.Terminal" through the last step.
std::optional<QString> DesktopEntries::idForWindowClass(const QString &instance, const QString &windowClass) const
{
    const QString cls = windowClass.toLower();
    const QString inst = instance.toLower();
    for (const QString &key : {cls, inst}) {
        if (!key.isEmpty() && m_byWMClass.contains(key))
            return m_byWMClass.value(key);
    }
    for (const QString &key : {cls, inst}) {
        if (!key.isEmpty() && m_byId.contains(key))
            return m_byId.value(key).id;
    }
    // Only the class is tried here, not the instance.
    if (!cls.isEmpty() && m_byLastPart.contains(cls))
        return m_byLastPart.value(cls);
    return std::nullopt;
}

// An entry without a name answers like an unknown id, which lets the caller choose a substitute.
std::optional<QString> DesktopEntries::name(const QString &id) const
{
    const auto it = m_byId.constFind(id.toLower());
    if (it == m_byId.constEnd() || it->name.isEmpty())
        return std::nullopt;
    return it->name;
}

std::optional<QString> DesktopEntries::icon(const QString &id) const
{
    const auto it = m_byId.constFind(id.toLower());
    if (it == m_byId.constEnd() || it->icon.isEmpty())
        return std::nullopt;
    return it->icon;
}

// An unknown id gives false, the same as an entry kept out of menus.
bool DesktopEntries::isListed(const QString &id) const
{
    const auto it = m_byId.constFind(id.toLower());
    return it != m_byId.constEnd() && it->listed;
}

} // namespace mirvane::x11
