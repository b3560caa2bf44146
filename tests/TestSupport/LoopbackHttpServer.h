#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <optional>

// A tiny HTTP/1.1 server on a loopback address for tests: each path (the query does not
// count) answers with a fixed status, headers and body, or never finishes its
// answer, or never answers at all. Requests are recorded with their headers and
// body (read by Content-Length); a connection may carry several requests.
class LoopbackHttpServer : public QObject {
public:
    struct Response {
        Response(int status = 200, QList<std::pair<QByteArray, QByteArray>> headers = {}, bool silent = false,
                 QByteArray body = {}, bool unfinished = false)
            : status(status), headers(std::move(headers)), silent(silent), body(std::move(body)),
              unfinished(unfinished)
        {
        }

        int status;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool silent;     // accept the request and never answer
        QByteArray body;
        bool unfinished; // send the head and the body, then never finish
    };

    struct Request {
        QByteArray method;
        QByteArray path;                        // as sent, with the query
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);

    // On 127.0.0.1 by default; any loopback address (127.0.0.2 …) works too.
    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    // http://<address>:<port><path>
    QUrl url(const QString &path) const;
    QByteArray origin() const;

    void route(const QByteArray &path, Response response) { m_routes.insert(path, std::move(response)); }
    // Answers computed per request; asked before the fixed routes, which
    // answer when it gives nothing.
    using Handler = std::function<std::optional<Response>(const Request &)>;
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // A JSON answer with Content-Type application/json.
    void routeJson(const QByteArray &path, int status, const QByteArray &json);
    void redirect(const QByteArray &path, const QByteArray &location, int status = 301);

    const QList<Request> &requests() const { return m_requests; }
    void close() { m_server.close(); }

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_routes;
    Handler m_handler;
    QList<Request> m_requests;
};
