// mirvane-snapshot: renders link previews for Mirvane in a process of its own,
// so the web engine's memory, crashes and hangs never reach the program. It
// reads requests on standard input and answers on standard output (the frames
// of Platform/SnapshotProtocol.h), and ends when its input closes.

#include "Platform/SnapshotProtocol.h"
#include "SnapshotHelper/AddressRules.h"
#include "SnapshotHelper/WebEnginePage.h"
#include "Support/CheckingProxy.h"
#include "Support/PublicAddress.h"

#include <QApplication>
#include <QHash>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace mirvane;
using namespace mirvane::snapshothelper;
namespace protocol = mirvane::snapshotprotocol;

namespace {

QList<QHostAddress> &admittedForTesting()
{
    static QList<QHostAddress> addresses;
    return addresses;
}

// Tests only: names with a fixed sequence of answers, the last one repeated.
QHash<QString, QList<QList<QHostAddress>>> &answersForTesting()
{
    static QHash<QString, QList<QList<QHostAddress>>> answers;
    return answers;
}

// "name=a,b/c" : the first lookup of name answers a and b, every later one c.
bool parseTestingResolve(const QString &spec)
{
    const qsizetype equals = spec.indexOf(u'=');
    if (equals <= 0)
        return false;
    QList<QList<QHostAddress>> answers;
    for (const QString &answer : spec.mid(equals + 1).split(u'/')) {
        QList<QHostAddress> addresses;
        for (const QString &text : answer.split(u',', Qt::SkipEmptyParts)) {
            QHostAddress address;
            if (!address.setAddress(text))
                return false;
            addresses.append(address);
        }
        answers.append(addresses);
    }
    answersForTesting().insert(spec.left(equals).toLower(), answers);
    return true;
}

CheckingProxy::HostLookup lookup()
{
    if (answersForTesting().isEmpty())
        return CheckingProxy::systemLookup();
    // Runs on the proxy's thread only.
    return [system = CheckingProxy::systemLookup()](const QString &host, QObject *context,
                                                    std::function<void(QList<QHostAddress>)> done) {
        auto it = answersForTesting().find(host.toLower());
        if (it == answersForTesting().end()) {
            system(host, context, std::move(done));
            return;
        }
        const QList<QHostAddress> answer = it->size() > 1 ? it->takeFirst() : it->value(0);
        QMetaObject::invokeMethod(context, [done = std::move(done), answer] { done(answer); },
                                  Qt::QueuedConnection);
    };
}

// The frames on the private copies of standard input and output.
class Server final : public QObject {
public:
    Server(int input, int output) : m_input(input), m_output(output), m_notifier(input, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Server::readInput);
    }

private:
    void readInput()
    {
        char buffer[65536];
        const ssize_t got = ::read(m_input, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (got <= 0) {
            // The program went away or is done with this helper.
            m_notifier.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        m_reader.append(QByteArray(buffer, got));
        while (std::optional<protocol::Message> message = m_reader.next())
            handle(message->header);
        if (m_reader.failed()) {
            std::fputs("mirvane-snapshot: unreadable request\n", stderr);
            QCoreApplication::exit(2);
        }
    }

    void handle(const QJsonObject &request)
    {
        const QString op = request.value(u"op").toString();
        const int id = request.value(u"page").toInt(-1);
        if (op == u"load" && !m_pages.contains(id)) {
            const QSize size(std::clamp(request.value(u"width").toInt(), 1, 4096),
                             std::clamp(request.value(u"height").toInt(), 1, 4096));
            auto *page = new WebEnginePage(size, this);
            m_pages.insert(id, page);
            connect(page, &WebEnginePage::titleChanged, this, [this, id](const QString &title) {
                send({{u"op"_qs, u"title"_qs}, {u"page"_qs, id}, {u"title"_qs, title}});
            });
            connect(page, &WebEnginePage::loadFinished, this, [this, id, page](bool ok) {
                send({{u"op"_qs, u"loaded"_qs}, {u"page"_qs, id}, {u"ok"_qs, ok}, {u"title"_qs, page->title()}});
            });
            const auto timeout = std::chrono::milliseconds(std::clamp(request.value(u"timeout").toInt(), 1, 600'000));
            page->load(QUrl(request.value(u"url").toString(), QUrl::StrictMode), timeout);
        } else if (op == u"snapshot") {
            WebEnginePage *page = m_pages.value(id);
            const int width = std::clamp(request.value(u"width").toInt(), 1, 4096);
            if (!page) {
                sendSnapshot(id, QImage());
                return;
            }
            page->takeSnapshot(width, [this, id](const QImage &image) { sendSnapshot(id, image); });
        } else if (op == u"close") {
            if (WebEnginePage *page = m_pages.take(id)) {
                page->stop();
                page->deleteLater();
            }
        }
    }

    void sendSnapshot(int id, const QImage &picture)
    {
        QJsonObject header{{u"op"_qs, u"snapshot"_qs}, {u"page"_qs, id}};
        QByteArray pixels;
        if (!picture.isNull()) {
            const QImage image = picture.convertToFormat(QImage::Format_RGB32);
            header.insert(u"width"_qs, image.width());
            header.insert(u"height"_qs, image.height());
            pixels.reserve(qsizetype(image.width()) * image.height() * 4);
            for (int y = 0; y < image.height(); ++y)
                pixels.append(reinterpret_cast<const char *>(image.constScanLine(y)), qsizetype(image.width()) * 4);
        }
        send(header, pixels);
    }

    void send(const QJsonObject &header, const QByteArray &data = {})
    {
        const QByteArray frame = protocol::encode({header, data});
        qsizetype written = 0;
        while (written < frame.size()) {
            const ssize_t n = ::write(m_output, frame.constData() + written, size_t(frame.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                QCoreApplication::exit(0);
                return;
            }
            written += n;
        }
    }

    int m_input;
    int m_output;
    QSocketNotifier m_notifier;
    protocol::FrameReader m_reader;
    QHash<int, WebEnginePage *> m_pages;
};

// The protocol keeps private copies of standard input and output; the
// originals point elsewhere, so nothing the engine or a library prints can
// break a frame, and no process the engine starts inherits them.
bool takeStandardStreams(int &input, int &output)
{
    input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (input < 0 || output < 0)
        return false;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return false;
    ::close(null);
    return true;
}

} // namespace

namespace mirvane::snapshothelper {

bool admitsAddress(const QHostAddress &address)
{
    return publicaddress::isPublicAddress(address) || admittedForTesting().contains(address);
}

void admitForTesting(const QHostAddress &address)
{
    admittedForTesting().append(address);
}

} // namespace mirvane::snapshothelper

int main(int argc, char *argv[])
{
    // Ends with the program, however the program ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // No core file may hold the pages it rendered or the addresses it was given.
    ::prctl(PR_SET_DUMPABLE, 0);
    int input = -1;
    int output = -1;
    if (!takeStandardStreams(input, output))
        return 1;

    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        QHostAddress address;
        if (arg.startsWith(u"--testing-admit=") && address.setAddress(arg.mid(16))) {
            admitForTesting(address);
        } else if (arg.startsWith(u"--testing-resolve=") && parseTestingResolve(arg.mid(18))) {
        } else {
            std::fprintf(stderr, "mirvane-snapshot: unknown argument %s\n", argv[i]);
            return 1;
        }
    }

    // Pages render off screen; the helper needs no display of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    // Every connection of the engine goes through the checking proxy: the
    // engine never looks up a name itself, and loopback is not exempt. Flags
    // inherited from the environment are not taken over, as one of them could
    // send the engine around the proxy.
    CheckingProxy proxy(CheckingProxy::Rules{lookup(), admitsAddress, std::chrono::milliseconds(15000)});
    if (!proxy.start()) {
        std::fputs("mirvane-snapshot: no port for the proxy\n", stderr);
        return 1;
    }
    const QByteArray flags = "--proxy-server=http://127.0.0.1:" + QByteArray::number(proxy.port())
        + " --proxy-bypass-list=<-loopback> --disable-quic"
          " --force-webrtc-ip-handling-policy=disable_non_proxied_udp"
          // A page's script heap is bounded (MiB); a page that allocates
          // past it fails. The program bounds the rest of the memory.
          " --js-flags=--max-old-space-size=512";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    Server server(input, output);
    return app.exec();
}
