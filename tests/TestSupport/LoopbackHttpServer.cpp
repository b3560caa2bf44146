/*
 * Accepts connections through the Qt event loop and answers HTTP requests from prepared responses.
 * Bytes from each socket go to serve(), which collects them until a request is complete, records
 * it, asks the handler and then the route table, and writes the answer. Bytes of an incomplete
 * request wait on their own socket, while routes, handler and recorded requests are shared by all
 * connections.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>

LoopbackHttpServer::LoopbackHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied until it
        // returns null.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

bool LoopbackHttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

QByteArray LoopbackHttpServer::origin() const
{
    return "http://" + m_server.serverAddress().toString().toLatin1() + ':' + QByteArray::number(port());
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QString::fromLatin1(origin()) + path);
}

void LoopbackHttpServer::redirect(const QByteArray &path, const QByteArray &location, int status)
{
    route(path, Response{status, {{"Location", location}}, false});
}

void LoopbackHttpServer::routeJson(const QByteArray &path, int status, const QByteArray &json)
{
    route(path, Response{status, {{"Content-Type", "application/json"}}, false, json});
}

void LoopbackHttpServer::serve(QTcpSocket *socket)
{
    // The start of a request left by an earlier read comes before the new bytes.
    QByteArray buffered = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        // Wait for the whole head, then for the body its Content-Length gives.
        const qsizetype end = buffered.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QList<QByteArray> lines = buffered.left(end).split('\n');
        Request request;
        // "GET /a?x=1 HTTP/1.1" gives method "GET" and path "/a?x=1"; value() gives an empty array
        // for a part that is absent.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // A line without a name before the colon is skipped, and a repeated header keeps its
            // last value.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // With the head ending at 40 and a length of 5, 49 bytes are needed: 40, the 4 of the
        // blank line, and the body.
        if (buffered.size() < end + 4 + length)
            break;
        request.body = buffered.mid(end + 4, length);
        buffered.remove(0, end + 4 + length);
        // Recorded before an answer is chosen, so silent and unknown paths show up in requests()
        // too.
        m_requests.append(request);

        const qsizetype query = request.path.indexOf('?');
        const QByteArray path = query < 0 ? request.path : request.path.left(query);
        std::optional<Response> computed = m_handler ? m_handler(request) : std::nullopt;
        const Response response = computed ? *computed : m_routes.value(path, Response{404, {}, false});
        if (response.silent)
            continue;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\n";
        for (const auto &[name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        // Without a Content-Length, and with the connection left open, the client cannot tell that
        // the body has ended.
        if (response.unfinished)
            out += "\r\n" + response.body;
        else if (response.status == 204 || response.status == 304)
            out += "\r\n";
        else
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n" + response.body;
        socket->write(out);
        socket->flush();
    }
    socket->setProperty("buffer", buffered);
}
