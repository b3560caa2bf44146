#pragma once

#include "TestSupport/ClipboardOwner.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QThread>

namespace mirvane::testsupport {

// The X id of the first window whose name matches the pattern (visible ones
// only, unless asked otherwise); empty when there is none. A window that goes
// away while xdotool walks the tree can make it report nothing found, even
// for a window that stays on screen: nothing found is asked twice more.
inline QString findWindow(const QString &namePattern, bool onlyVisible = true)
{
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--name"), namePattern};
    if (onlyVisible)
        arguments.insert(1, QStringLiteral("--onlyvisible"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            QThread::msleep(20);
        const auto found = run(QStringLiteral("xdotool"), arguments);
        if (found && !found->trimmed().isEmpty())
            return QString::fromLatin1(found->trimmed()).section(u'\n', 0, 0);
    }
    return {};
}

// The X id of the program's visible history panel (titled "Mirvane"); empty
// while none shows.
inline QString visiblePanelWindow()
{
    return findWindow(QStringLiteral("^Mirvane$"));
}

// Where a window is on the screen (`xdotool getwindowgeometry`).
inline std::optional<QRect> geometryOfWindow(const QString &window)
{
    if (window.isEmpty())
        return std::nullopt;
    const auto shell = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    if (!shell)
        return std::nullopt;
    QHash<QString, int> values;
    for (const QByteArray &line : shell->split('\n')) {
        const QList<QByteArray> pair = line.split('=');
        if (pair.size() == 2)
            values.insert(QString::fromLatin1(pair[0]), pair[1].toInt());
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                 values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// The whole test screen, also saved as <name>.png in MIRVANE_SCREENSHOT_DIR
// when that is set.
inline QImage saveDesktopScreenshot(const QString &name)
{
    if (!QGuiApplication::primaryScreen())
        return {};
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        shot.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return shot;
}

} // namespace mirvane::testsupport
