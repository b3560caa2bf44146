#pragma once

#include "TestSupport/DesktopWait.h"

#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace mirvane::testsupport {

// A focused window standing in for the application keys are typed into.
class KeyRecorderWindow final : public QWidget {
public:
    struct Press {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    QList<Press> presses;

    KeyRecorderWindow()
    {
        setWindowTitle(QStringLiteral("Key recorder"));
        resize(200, 100);
    }

    // Shows the window and gives it the keyboard focus.
    bool showFocused()
    {
        show();
        if (!QTest::qWaitForWindowExposed(this, desktopWait))
            return false;
        activateWindow();
        return QTest::qWaitForWindowActive(this, desktopWait);
    }

    bool received(int key, Qt::KeyboardModifiers modifiers) const { return count(key, modifiers) > 0; }

    int count(int key, Qt::KeyboardModifiers modifiers) const
    {
        int n = 0;
        for (const Press &press : presses) {
            if (press.key == key && press.modifiers == modifiers)
                ++n;
        }
        return n;
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        presses.append({event->key(), event->modifiers() & ~Qt::KeypadModifier});
    }
};

// Runs xdotool with the arguments while the event loop keeps running, so the
// program under test can answer the keys it grabbed.
inline bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted())
        return false;
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(5);
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace mirvane::testsupport
