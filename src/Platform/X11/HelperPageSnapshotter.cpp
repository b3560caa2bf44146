/*
 * Renders link previews in a separate helper process, which takes requests on its standard input
 * and answers with frames on its standard output. createPage() gives pages to the current helper
 * until that one has served its quota, is quitting or has ended, then starts another. Replies are
 * routed back to a page by its number. A crash, a kill and a failed start all arrive at ended(),
 * which fails the pages still attached. The helper holds plain pointers that pages withdraw
 * through detach(), while pages hold a guarded pointer that becomes null when the helper is
 * deleted. Timers and replies need a running event loop.
 */
#include "Platform/X11/HelperPageSnapshotter.h"

#include "Platform/SnapshotProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace mirvane {

namespace protocol = snapshotprotocol;

namespace {
// The largest picture the helper may send back.
constexpr int kMaxSnapshotSide = 4096;
// How long a helper whose input was closed has to end by itself.
constexpr int kQuitGraceMs = 5000;
} // namespace

// Declared early because the two classes use each other: the helper stores page pointers, and its
// members that call into a page are defined after the page class.
class HelperSnapshotPage;

// A process and all its descendants, from /proc (the children lists of
// every thread); empty when the process is gone.
QList<qint64> processTree(qint64 root)
{
    QList<qint64> tree;
    QList<qint64> pending{root};
    // Processes come and go while /proc is read, so a number may turn up twice or lead nowhere.
    // The contains() check stops repeats, and the cap of 4096 entries bounds the walk.
    while (!pending.isEmpty() && tree.size() < 4096) {
        const qint64 pid = pending.takeLast();
        if (pid <= 0 || tree.contains(pid))
            continue;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
        if (!QFileInfo::exists(tasks))
            continue;
        // The root is taken first, so when the list is not empty its first entry is the root. The
        // memory watch relies on this.
        tree.append(pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + u'/' + task + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &child : children.read(65536).split(' ')) {
                bool ok = false;
                // The list is separated by spaces, and a trailing space leaves an empty piece.
                // That piece fails the conversion and is dropped.
                const qint64 id = child.trimmed().toLongLong(&ok);
                if (ok)
                    pending.append(id);
            }
        }
    }
    return tree;
}

// The resident memory of the processes.
qint64 residentBytes(const QList<qint64> &processes)
{
    static const qint64 pageBytes = ::sysconf(_SC_PAGESIZE);
    qint64 total = 0;
    for (const qint64 pid : processes) {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        if (!statm.open(QIODevice::ReadOnly))
            continue;
        // The second field of statm is the resident size in pages. With 4096-byte pages, "5000
        // 1200 ..." adds 1200 * 4096 = 4915200 bytes. Pages shared between processes count once
        // for each of them, so the sum can exceed the memory really in use.
        const QList<QByteArray> fields = statm.read(256).split(' ');
        if (fields.size() > 1)
            total += fields.at(1).toLongLong() * pageBytes;
    }
    return total;
}

// One run of the helper program and the pages it holds.
class SnapshotHelperProcess final : public QObject {
public:
    SnapshotHelperProcess(const HelperPageSnapshotter::Options &options, std::function<void()> onFailure,
                          std::function<void()> onOverBudget, QObject *parent)
        : QObject(parent), m_options(options), m_onFailure(std::move(onFailure)),
          m_onOverBudget(std::move(onOverBudget))
    {
        m_process.setProgram(options.program);
        m_process.setArguments(options.arguments);
        m_process.setProcessEnvironment(options.environment);
        // The engine writes plenty on standard error; none of it is ours to log.
        m_process.setStandardErrorFile(QProcess::nullDevice());
        connect(&m_process, &QProcess::readyReadStandardOutput, this, &SnapshotHelperProcess::readOutput);
        connect(&m_process, &QProcess::finished, this, [this] { ended(); });
        // QProcess does not emit finished() for a program that never started, so this case has to
        // reach ended() by itself. Other errors are left to finished() or to the reply timeout.
        connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended();
        });
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, &SnapshotHelperProcess::quit);
        // A page can make the engine allocate without end (script heaps are
        // bounded in the helper, other memory is not): past the budget the
        // helper and its pages go.
        m_memoryWatch.setInterval(options.memoryCheckInterval);
        connect(&m_memoryWatch, &QTimer::timeout, this, [this] {
            if (m_ended)
                return;
            // A process that is already gone gives an empty tree and a total of 0, which is within
            // the budget.
            const QList<qint64> tree = processTree(m_process.processId());
            if (residentBytes(tree) <= m_options.memoryBudgetBytes)
                return;
            // Stopped first, so the budget is reported once even though the kill takes effect
            // later.
            m_memoryWatch.stop();
            if (m_onOverBudget)
                m_onOverBudget();
            // Every process of the helper goes, not only the one started here.
            for (qsizetype i = 1; i < tree.size(); ++i)
                ::kill(pid_t(tree.at(i)), SIGKILL);
            // The loop skipped index 0, the helper itself, which is killed here. This also marks
            // the run as failed, so ended() calls m_onFailure in addition to the budget callback.
            abandon();
        });
        m_process.start();
        m_memoryWatch.start();
    }

    ~SnapshotHelperProcess() override
    {
        // Ended with the program: nothing more is reported.
        m_process.disconnect(this);
        // After ended() the process is no longer running and this is skipped. Otherwise the
        // destructor blocks for up to one second, so that the killed process can be reaped.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    // m_served counts pages ever attached, not those open now. With a quota of 20, the 21st page
    // goes to a new helper even if the first 20 are closed.
    bool acceptsPages() const { return !m_ended && !m_quitting && m_served < m_options.pagesPerHelper; }
    qint64 processId() const { return m_process.processId(); }

    void attach(int id, HelperSnapshotPage *page)
    {
        // An idle timer left running could close the helper's input under the new page.
        m_idle.stop();
        m_pages.insert(id, page);
        ++m_served;
    }

    void detach(int id)
    {
        // A second detach, or one made while ended() is failing the pages, finds nothing to remove
        // and sends nothing.
        if (!m_pages.remove(id) || m_ended)
            return;
        send({{u"op"_qs, u"close"_qs}, {u"page"_qs, id}});
        // Once the quota is used up the helper can get no further page, so the wait is 0 ms and it
        // quits on the next turn of the event loop. Below the quota it stays for idleTimeout,
        // ready for another page.
        if (m_pages.isEmpty())
            m_idle.start(m_served >= m_options.pagesPerHelper ? std::chrono::milliseconds(0) : m_options.idleTimeout);
    }

    void send(const QJsonObject &message)
    {
        if (!m_ended && !m_quitting)
            m_process.write(protocol::encode({message, {}}));
    }

    // Ends a helper that stopped answering; its pages fail.
    void abandon()
    {
        if (m_ended)
            return;
        // Set before the kill, so readOutput() stops delivering frames and ended() counts the exit
        // as a failure. The pages are not told here but in ended(), once the process has finished.
        m_failed = true;
        m_process.kill();
    }

private:
    void readOutput();
    void deliver(const protocol::Message &message);
    void ended();

    void quit()
    {
        // A page may have been attached since the timer was started, and its helper must stay.
        if (m_ended || !m_pages.isEmpty())
            return;
        m_quitting = true;
        m_process.closeWriteChannel(); // the helper ends at the end of its input
        // The timer is bound to this object and lapses if the helper is deleted first. A helper
        // killed here did not exit normally, so ended() reports it as a failure.
        QTimer::singleShot(kQuitGraceMs, this, [this] {
            if (!m_ended)
                m_process.kill();
        });
    }

    HelperPageSnapshotter::Options m_options;
    std::function<void()> m_onFailure;
    std::function<void()> m_onOverBudget;
    QProcess m_process;
    QTimer m_memoryWatch;
    // Kept between reads, since one read of the pipe may end in the middle of a frame.
    protocol::FrameReader m_reader;
    // Pages are not owned. Each one removes itself through detach() before it is destroyed.
    QHash<int, HelperSnapshotPage *> m_pages;
    QTimer m_idle;
    int m_served = 0;
    bool m_quitting = false;
    bool m_ended = false;
    bool m_failed = false;
};

// One page as its user sees it, forwarding calls to a helper. Without a helper, because none was
// given or it has ended, loads and snapshots fail from the event loop rather than inside the call.
class HelperSnapshotPage final : public SnapshotPage {
public:
    HelperSnapshotPage(QSize size, int id, SnapshotHelperProcess *helper, std::chrono::milliseconds replyTimeout)
        : m_size(size), m_id(id), m_helper(helper)
    {
        if (helper)
            helper->attach(id, this);
        m_replyTimer.setSingleShot(true);
        m_replyTimer.setInterval(replyTimeout);
        // Only snapshots are timed on this side. The time limit of a load is sent to the helper
        // with the request.
        connect(&m_replyTimer, &QTimer::timeout, this, [this] {
            if (m_helper)
                m_helper->abandon(); // answers every page it held, this one too
            else
                answerSnapshot(QImage());
        });
    }

    ~HelperSnapshotPage() override
    {
        m_stopped = true;
        if (m_helper)
            m_helper->detach(m_id);
    }

    void load(const QUrl &url, std::chrono::milliseconds requestTimeout) override
    {
        m_loading = true;
        if (!m_helper) {
            // Deferred, so loadFinished never arrives before load() has returned. If stop() is
            // called in between, nothing is emitted.
            QTimer::singleShot(0, this, [this] { helperEnded(); });
            return;
        }
        m_helper->send({{u"op"_qs, u"load"_qs},
                        {u"page"_qs, m_id},
                        {u"url"_qs, url.toString(QUrl::FullyEncoded)},
                        {u"width"_qs, m_size.width()},
                        {u"height"_qs, m_size.height()},
                        {u"timeout"_qs, qint64(requestTimeout.count())}});
    }

    QString title() const override { return m_title; }

    void takeSnapshot(int width, std::function<void(QImage)> done) override
    {
        m_snapshotDone = std::move(done);
        if (!m_helper) {
            QTimer::singleShot(0, this, [this] { answerSnapshot(QImage()); });
            return;
        }
        m_replyTimer.start();
        m_helper->send({{u"op"_qs, u"snapshot"_qs}, {u"page"_qs, m_id}, {u"width"_qs, width}});
    }

    void stop() override
    {
        m_stopped = true;
        m_loading = false;
        m_replyTimer.stop();
        // Once detached, the page is out of the helper's map, so replies already on their way find
        // no page and are dropped.
        if (m_helper)
            m_helper->detach(m_id);
        m_helper = nullptr;
    }

    // From the helper.
    void titleArrived(const QString &title) { m_title = title; }
    void loaded(bool ok, const QString &title)
    {
        m_title = title;
        // Cleared on the first result, m_loading lets each load() emit loadFinished at most once,
        // whatever else the helper sends.
        if (!m_loading || m_stopped)
            return;
        m_loading = false;
        Q_EMIT loadFinished(ok);
    }
    void answerSnapshot(const QImage &image)
    {
        m_replyTimer.stop();
        // The callback is moved out before it runs, so it is called once at most and may itself
        // ask for another snapshot.
        if (std::function<void(QImage)> done = std::exchange(m_snapshotDone, nullptr))
            done(image);
    }
    // The helper is gone: a load under way failed, a snapshot asked has none.
    void helperEnded()
    {
        m_helper = nullptr;
        if (m_loading && !m_stopped) {
            m_loading = false;
            Q_EMIT loadFinished(false);
        }
        answerSnapshot(QImage());
    }

private:
    QSize m_size;
    int m_id;
    QPointer<SnapshotHelperProcess> m_helper;
    QString m_title;
    std::function<void(QImage)> m_snapshotDone;
    QTimer m_replyTimer;
    bool m_loading = false;
    bool m_stopped = false;
};

void SnapshotHelperProcess::readOutput()
{
    m_reader.append(m_process.readAllStandardOutput());
    // One read can hold several frames. Delivery stops as soon as a frame makes the helper be
    // abandoned, and the remaining ones are ignored.
    while (std::optional<protocol::Message> message = m_reader.next()) {
        deliver(*message);
        if (m_ended || m_failed)
            return;
    }
    if (m_reader.failed())
        abandon();
}

void SnapshotHelperProcess::deliver(const protocol::Message &message)
{
    const QString op = message.header.value(u"op").toString();
    // A missing or non-numeric page gives -1, which matches no page because numbering starts at 1.
    HelperSnapshotPage *page = m_pages.value(message.header.value(u"page").toInt(-1));
    if (!page)
        return; // a page closed meanwhile
    const QString title = message.header.value(u"title").toString();
    if (op == u"title") {
        page->titleArrived(title);
    } else if (op == u"loaded") {
        page->loaded(message.header.value(u"ok").toBool(), title);
    } else if (op == u"snapshot") {
        if (message.data.isEmpty()) {
            page->answerSnapshot(QImage());
            return;
        }
        const int width = message.header.value(u"width").toInt();
        const int height = message.header.value(u"height").toInt();
        // The sides are checked before they are multiplied, and the product is computed as
        // qsizetype. A picture of 800 by 600 must bring exactly 800 * 600 * 4 = 1920000 bytes,
        // otherwise the copy below would read past the data or leave some unused.
        if (width < 1 || height < 1 || width > kMaxSnapshotSide || height > kMaxSnapshotSide
            || message.data.size() != qsizetype(width) * height * 4) {
            abandon(); // a helper that answers nonsense is not trusted further
            return;
        }
        QImage image(width, height, QImage::Format_RGB32);
        // Copied row by row into QImage's own scan lines. At a width of 800, row 2 starts at byte
        // 2 * 800 * 4 = 6400.
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), message.data.constData() + qsizetype(y) * width * 4, size_t(width) * 4);
        page->answerSnapshot(image);
    }
}

void SnapshotHelperProcess::ended()
{
    if (m_ended)
        return;
    // Set before any callback runs: a page requested from within one then gets a new helper, since
    // acceptsPages() is already false.
    m_ended = true;
    m_idle.stop();
    // Only an exit that quit() asked for, and that was not forced by a kill, passes without a
    // report. A helper that exits normally unasked still counts as a failure.
    const bool expected = m_quitting && !m_failed && m_process.exitStatus() == QProcess::NormalExit
        && m_process.error() != QProcess::FailedToStart;
    if (!expected && m_onFailure)
        m_onFailure();
    // The map is emptied first, so pages that detach during these calls do not change the one
    // being iterated.
    const QHash<int, HelperSnapshotPage *> pages = std::exchange(m_pages, {});
    for (HelperSnapshotPage *page : pages)
        page->helperEnded();
    // Deferred because this runs inside a signal of m_process, which is a member of this object.
    deleteLater();
}

HelperPageSnapshotter::HelperPageSnapshotter() : HelperPageSnapshotter(Options{}) {}

HelperPageSnapshotter::HelperPageSnapshotter(Options options) : m_options(std::move(options))
{
    if (m_options.program.isEmpty())
        m_options.program = QCoreApplication::applicationDirPath() + QStringLiteral("/mirvane-snapshot");
    // Filled in only when the caller left it open. createPage() dereferences it without a check
    // and depends on it being set here.
    if (!m_options.runningAsRoot)
        m_options.runningAsRoot = ::geteuid() == 0;
    if (!m_options.log) {
        m_options.log = [](const QString &line) {
            // The line is data, never a format.
            std::fputs(line.toUtf8().append('\n').constData(), stderr);
        };
    }
}

HelperPageSnapshotter::~HelperPageSnapshotter()
{
    // Helpers still running end with the program.
    delete m_processes;
}

std::unique_ptr<SnapshotPage> HelperPageSnapshotter::createPage(QSize size)
{
    if (*m_options.runningAsRoot) {
        // The engine's sandbox does not start as root; pages from the web are
        // not rendered there without it, unless the user switched it off.
        if (m_options.environment.value(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")) != u"1") {
            logOnce(m_saidRoot, QStringLiteral("Mirvane: link previews are not captured while running as root."));
            // A page without a helper: it takes a number like any other and reports failure when
            // it is used.
            return std::make_unique<HelperSnapshotPage>(size, m_nextPage++, nullptr, m_options.replyTimeout);
        }
        logOnce(m_saidRoot, QStringLiteral("Mirvane: link previews are rendered without the web engine's sandbox "
                                           "(QTWEBENGINE_DISABLE_SANDBOX is set)."));
    }
    // A replaced helper is not stopped here. It keeps serving the pages it still holds, owned by
    // m_processes, so several can run at once while m_helper points to the newest.
    if (!m_helper || !m_helper->acceptsPages()) {
        if (!m_processes)
            m_processes = new QObject;
        // The helper copies the options, so arguments added later by the testing methods reach
        // only helpers started after that.
        m_helper = new SnapshotHelperProcess(
            m_options,
            [this] {
                logOnce(m_saidCrash,
                        QStringLiteral("Mirvane: the link preview helper stopped unexpectedly; a preview was not "
                                       "captured."));
            },
            [this] {
                logOnce(m_saidMemory, QStringLiteral("Mirvane: a link preview took more memory than allowed; its "
                                                     "helper was ended."));
            },
            m_processes);
    }
    return std::make_unique<HelperSnapshotPage>(size, m_nextPage++, m_helper.data(), m_options.replyTimeout);
}

void HelperPageSnapshotter::admitAddressForTesting(const QHostAddress &address)
{
    m_options.arguments << QStringLiteral("--testing-admit=") + address.toString();
}

void HelperPageSnapshotter::resolveForTesting(const QString &name, const QList<QList<QHostAddress>> &answers)
{
    // Commas separate the addresses of one answer and slashes the answers: for the name n, the
    // lists {A, B} and {C} become --testing-resolve=n=A,B/C.
    QStringList lists;
    for (const QList<QHostAddress> &answer : answers) {
        QStringList addresses;
        for (const QHostAddress &address : answer)
            addresses << address.toString();
        lists << addresses.join(u',');
    }
    m_options.arguments << QStringLiteral("--testing-resolve=") + name + u'=' + lists.join(u'/');
}

qint64 HelperPageSnapshotter::helperProcessId() const
{
    return m_helper ? m_helper->processId() : 0;
}

void HelperPageSnapshotter::logOnce(bool &said, const QString &line)
{
    if (said)
        return;
    said = true;
    m_options.log(line);
}

} // namespace mirvane
