#pragma once

#include "TestSupport/ClipboardOwner.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

namespace mirvane::testsupport {

// The X id of the program's visible history panel (titled "Mirvane"); empty
// while none shows.
inline QString visiblePanelWindow()
{
    const auto found = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--name"), QStringLiteral("^Mirvane$")});
    return found ? QString::fromLatin1(found->trimmed()).section(u'\n', 0, 0) : QString();
}

// Saves the whole test screen as <name>.png in MIRVANE_SCREENSHOT_DIR, when set.
inline void saveDesktopScreenshot(const QString &name)
{
    const QString dir = qEnvironmentVariable("MIRVANE_SCREENSHOT_DIR");
    if (dir.isEmpty() || !QGuiApplication::primaryScreen())
        return;
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace mirvane::testsupport
