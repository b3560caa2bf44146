#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace mirvane::x11 {

// The installed applications' desktop entries, for naming the application of
// a window: the entry whose StartupWMClass or id matches the window's
// WM_CLASS gives the application id and its name.
class DesktopEntries {
public:
    // Reads the "applications" folders of XDG_DATA_HOME and XDG_DATA_DIRS.
    static DesktopEntries scan();
    // Reads exactly the given "applications" folders (earlier ones win).
    static DesktopEntries scan(const QStringList &applicationDirs);

    // The desktop-entry id for a window class, matched without regard to case:
    // an entry's StartupWMClass first, then an id equal to the class or the
    // instance name, then an id whose last dotted part equals the class.
    std::optional<QString> idForWindowClass(const QString &instance, const QString &windowClass) const;
    // The entry's Name (in the user's language when it has one).
    std::optional<QString> name(const QString &id) const;
    // The entry's Icon (a theme name or an absolute path).
    std::optional<QString> icon(const QString &id) const;
    // Whether an entry with this id exists and is shown in menus (not NoDisplay).
    bool isListed(const QString &id) const;

private:
    struct Entry {
        QString id;
        QString name;
        QString startupWMClass;
        QString icon;
        bool listed = true;
    };
    QHash<QString, Entry> m_byId; // lower-cased id
    QHash<QString, QString> m_byWMClass; // lower-cased StartupWMClass -> id
    QHash<QString, QString> m_byLastPart; // lower-cased last dotted part -> id
};

} // namespace mirvane::x11
