#pragma once

#include "TestSupport/LoopbackHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>

// A stand-in of the account web service's team endpoints on a loopback
// server, with state: devices known by their bearer token, the team key
// versions and the copies wrapped for each device, the shared clips with
// their one-time state, and the boards. Paths are under "/api/v1".
class TeamWebService {
public:
    struct Device {
        qint64 userId = 0;
        QString userName;
        QString deviceId;
        QString publicKey; // standard Base64 of the raw X25519 key
    };
    struct Clip {
        qint64 id = 0;
        qint64 senderUserId = 0;
        QString senderName;
        QJsonArray roleIds;
        QJsonArray recipientUserIds;
        qint64 keyVersion = 0;
        QString nonce;
        QString ciphertext;
        QString kind;
        bool burn = false;
        bool consumed = false;
        qint64 size = 0;
        QJsonValue expiresIn;
    };

    TeamWebService();

    bool listen() { return m_server.listen(); }
    QUrl base() const { return m_server.url(QStringLiteral("/api/v1")); }
    LoopbackHttpServer &server() { return m_server; }

    // --- state the tests set and read ---
    qint64 teamId = 7;
    QString teamName = QStringLiteral("Ops");
    QJsonArray roles;
    QJsonObject policy;
    QJsonArray boards;
    QHash<QString, Device> devices; // by token
    qint64 keyVersion = 0;
    bool rotate = false;
    QMap<std::pair<qint64, QString>, QString> wrapped; // (version, device id) -> wrapped key
    QList<Clip> clips;
    int keyPosts = 0;
    // One answer that replaces the next reply to this method and path
    // (without the query); consumed when used.
    QHash<QByteArray, LoopbackHttpServer::Response> nextFault;

    void addDevice(const QString &token, const Device &device) { devices.insert(token, device); }

private:
    std::optional<LoopbackHttpServer::Response> answer(const LoopbackHttpServer::Request &request);
    QJsonObject teamRecord(const Device &device) const;
    bool visible(const Clip &clip, const Device &device) const;

    LoopbackHttpServer m_server;
};
