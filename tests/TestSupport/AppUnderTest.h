#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace mirvane::testsupport {

// Settings of a user who has started the program before: onboarding done and
// no splash, so no window of the program's own takes the focus a desktop
// test relies on, and no automatic update check (which would reach for the
// web service). `configHome` is the program's XDG_CONFIG_HOME.
void writeReturningUserSettings(const QString &configHome);

// The real program (MIRVANE_BINARY) under the test X server, with a home and
// XDG folders of its own in a temporary folder.
class AppUnderTest {
public:
    AppUnderTest();
    ~AppUnderTest();

    QProcessEnvironment environment() const;
    // A variable the program gets on top of the usual ones (a bus address…).
    void setEnvironmentValue(const QString &name, const QString &value) { m_extra.insert(name, value); }
    // Starts the program and waits until it answers a second launch and has
    // taken its first look at the clipboard.
    bool start(const QString &binary);
    QProcess &process() { return m_process; }
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // The saved history as the next start reads it: the history file with
    // its journal applied.
    QByteArray historyFile() const;
    // The texts of the text clips, in the history file's order.
    QStringList historyTexts() const;
    // Waits until the history file holds the text.
    bool waitForText(const QString &text) const;

private:
    QTemporaryDir m_root;
    QProcess m_process;
    QProcessEnvironment m_extra;
};

} // namespace mirvane::testsupport
