#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace mirvane {

// An application with a window on the desktop.
struct RunningApplication {
    // The name users know it by (the desktop entry's name, else the window class).
    QString name;
    // The desktop-entry id (e.g. "org.gnome.Terminal", "firefox"), else the
    // window class; nothing when the window names no application.
    std::optional<QString> bundleID;
    // The top-level window (X11 window id) that was active.
    quint32 window = 0;
    // The process id the window reports, 0 when unknown.
    qint64 pid = 0;
    // Whether the id names an installed desktop entry shown in menus: an
    // application a user works in, not a helper process or a tray utility.
    bool hasDesktopEntry = false;

    bool operator==(const RunningApplication &) const = default;
};

// The desktop around the program: which application is in front, and the
// means to bring one to the front. Lives on the main thread.
class DesktopSession : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application whose window is active, if any.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Asks the window manager to activate the application's window. Does not
    // wait for it to happen.
    virtual void activate(const RunningApplication &app) = 0;
    // The applications with a window the window manager lists, one entry per
    // window, in the manager's order. Nothing where it cannot be told.
    virtual QList<RunningApplication> runningApplications() { return {}; }
    // The icon its desktop entry names for an application id (an icon-theme
    // name or an absolute file path); nothing when there is none.
    virtual std::optional<QString> applicationIcon(const QString &applicationID) const
    {
        Q_UNUSED(applicationID);
        return std::nullopt;
    }
    // This program's own application id and process id.
    virtual std::optional<QString> ownApplicationID() const = 0;
    virtual qint64 ownPid() const = 0;

Q_SIGNALS:
    // Another window became the active one.
    void applicationActivated(const mirvane::RunningApplication &app);
};

} // namespace mirvane

Q_DECLARE_METATYPE(mirvane::RunningApplication)
