#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: each path (the query does not
// count) answers with a fixed
// status and headers and no body, or never answers at all.
class LoopbackHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool silent = false; // accept the request and never answer
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    explicit LoopbackHttpServer(QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path) const;
    QByteArray origin() const;

    void route(const QByteArray &path, Response response) { m_routes.insert(path, std::move(response)); }
    void redirect(const QByteArray &path, const QByteArray &location, int status = 301);

    const QList<Request> &requests() const { return m_requests; }
    void close() { m_server.close(); }

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_routes;
    QList<Request> m_requests;
};
