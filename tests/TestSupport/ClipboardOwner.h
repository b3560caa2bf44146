#pragma once

#include "TestSupport/TestMain.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

// Another application on the X11 clipboard, for tests that need more than
// xclip gives (several formats in one copy, an owner that stops answering).
// The test program runs itself with --own-clipboard; its main() must call
// runClipboardOwnerIfAsked() first.
namespace mirvane::testsupport {

// In the child: takes the CLIPBOARD with the formats named on the command
// line and serves it until another client takes it. Nothing when not asked.
std::optional<int> runClipboardOwnerIfAsked(int argc, char **argv);

class ClipboardOwner {
public:
    // Starts the child and waits until it owns the clipboard.
    static std::unique_ptr<ClipboardOwner> start(const QList<std::pair<QString, QByteArray>> &formats);
    ~ClipboardOwner();

    qint64 pid() const { return m_process.processId(); }
    // Stops (SIGSTOP) or resumes the child: a stopped owner answers nothing.
    void freeze();
    void thaw();

private:
    QProcess m_process;
    QString m_dir;
    bool m_frozen = false;
};

// Runs a command to the end (xclip, xdotool) and gives its standard output;
// nothing when it failed.
std::optional<QByteArray> run(const QString &program, const QStringList &arguments,
                              const QByteArray &input = {}, int timeoutMs = 10000);
// Starts `xclip -selection clipboard -t type -i` with the data; xclip keeps
// serving it in the background until another client takes the clipboard.
bool xclipCopy(const QString &type, const QByteArray &data);
// `xclip -selection clipboard -o [-t type]`.
std::optional<QByteArray> xclipPaste(const QString &type = {});
// The same while this thread's event loop keeps running, for when this
// process owns the clipboard and must answer xclip.
std::optional<QByteArray> xclipPasteServing(const QString &type = {});

} // namespace mirvane::testsupport

// A test whose program can also be started again as the clipboard's owner
// (the folder's test program answers --own-clipboard before running a test).
#define MIRVANE_TEST_MAIN_WITH_CLIPBOARD_OWNER(TestObject, Application)                      \
    MIRVANE_TEST_ENTRY_(TestObject, Application app(argc, argv);)
