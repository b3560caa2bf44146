/*
 * Puts data on the X11 clipboard from a second process and reads the clipboard back through xclip.
 * ClipboardOwner::start() writes each format to a file, runs the test program again with the types
 * and paths as arguments, and waits for the line "ready". In that child,
 * runClipboardOwnerIfAsked() loads the files, takes the clipboard and stays in its event loop
 * until another client takes over. The xclip helpers launch a command per call, and the serving
 * variant does so on a second thread.
 */
#include "TestSupport/ClipboardOwner.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace mirvane::testsupport {

std::optional<int> runClipboardOwnerIfAsked(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--own-clipboard") != 0)
        return std::nullopt;
    // Arguments after the flag: pairs of MIME type and a file holding the data.
    int fakeArgc = 1;
    // A count of 1 hides the flag and the pairs from Qt's own argument parsing. QGuiApplication
    // keeps a reference to the count, so the variable must outlive it.
    QGuiApplication app(fakeArgc, argv);
    auto *data = new QMimeData;
    // With two formats argc is 6 and i takes 2 and 4; a last type without a file is skipped.
    for (int i = 2; i + 1 < argc; i += 2) {
        QFile file(QString::fromLocal8Bit(argv[i + 1]));
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        data->setData(QString::fromLocal8Bit(argv[i]), file.readAll());
    }
    QClipboard *board = QGuiApplication::clipboard();
    board->setMimeData(data, QClipboard::Clipboard);
    // The signal can also come from a change this process made, so ownership is checked before
    // quitting.
    QObject::connect(board, &QClipboard::changed, &app, [board](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !board->ownsClipboard())
            QCoreApplication::quit();
    });
    // Printed only after the clipboard was set. Standard output is a pipe here and therefore
    // buffered, so without the flush the parent would wait until it timed out.
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

std::unique_ptr<ClipboardOwner> ClipboardOwner::start(const QList<std::pair<QString, QByteArray>> &formats)
{
    auto owner = std::unique_ptr<ClipboardOwner>(new ClipboardOwner);
    QTemporaryDir dir;
    // The QTemporaryDir ends with this function, so removal passes to the destructor through
    // m_dir; that covers the early returns as well, since they destroy the owner.
    dir.setAutoRemove(false);
    owner->m_dir = dir.path();
    QStringList args{QStringLiteral("--own-clipboard")};
    int n = 0;
    for (const auto &[type, bytes] : formats) {
        // Files are named 0, 1, 2 and so on, because a MIME type such as text/plain holds a slash.
        const QString path = QDir(owner->m_dir).filePath(QString::number(n++));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        file.write(bytes);
        args << type << path;
    }
    owner->m_process.start(QCoreApplication::applicationFilePath(), args);
    if (!owner->m_process.waitForStarted(10000))
        return nullptr;
    // Output may arrive in pieces, so this waits for a whole line; a child that exits early ends
    // the wait with a failure.
    while (!owner->m_process.canReadLine()) {
        if (!owner->m_process.waitForReadyRead(10000))
            return nullptr;
    }
    if (owner->m_process.readLine().trimmed() != "ready")
        return nullptr;
    return owner;
}

ClipboardOwner::~ClipboardOwner()
{
    if (m_frozen)
        thaw();
    m_process.kill();
    m_process.waitForFinished(5000);
    // QDir reads an empty path as the working directory, which must not be removed.
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

// A stopped child keeps its X connection and with it the clipboard, so a paste finds an owner but
// gets no answer until thaw().
void ClipboardOwner::freeze()
{
    ::kill(pid_t(pid()), SIGSTOP);
    m_frozen = true;
}

void ClipboardOwner::thaw()
{
    ::kill(pid_t(pid()), SIGCONT);
    m_frozen = false;
}

std::optional<QByteArray> run(const QString &program, const QStringList &arguments, const QByteArray &input,
                              int timeoutMs)
{
    QProcess process;
    // xclip forks a child that keeps serving the selection; it must not hold
    // our pipes open, or reading to the end would wait for it.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!input.isNull())
        process.write(input);
    // Gives the command the end of its input; one that reads to the end would otherwise never
    // finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

bool xclipCopy(const QString &type, const QByteArray &data)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    // Closing writes out QFile's buffer, so xclip finds all the data in the file.
    file.close();
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!type.isEmpty())
        args << QStringLiteral("-t") << type;
    args << QStringLiteral("-i") << path;
    QProcess process;
    // The xclip left serving in the background inherits these outputs, so neither is a pipe to
    // this process.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QStringLiteral("xclip"), args);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

std::optional<QByteArray> xclipPaste(const QString &type)
{
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")};
    if (!type.isEmpty())
        args << QStringLiteral("-t") << type;
    return run(QStringLiteral("xclip"), args);
}

std::optional<QByteArray> xclipPasteServing(const QString &type)
{
    std::optional<QByteArray> pasted;
    // run() blocks its thread until xclip ends. On the thread that owns the clipboard that would
    // be a deadlock, as xclip waits for that same thread to answer.
    std::unique_ptr<QThread> reader(QThread::create([&pasted, type] { pasted = xclipPaste(type); }));
    reader->start();
    // The reader writes to `pasted` by reference, so this function must not return while it runs;
    // past 20 seconds it blocks until the timeouts inside run() end the thread.
    if (!QTest::qWaitFor([&reader] { return reader->isFinished(); }, 20000))
        reader->wait();
    return pasted;
}

} // namespace mirvane::testsupport
