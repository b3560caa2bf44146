#pragma once

#include "Services/Team/APIRecords.h"
#include "Support/Expected.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
class QNetworkRequest;

namespace mirvane {

class Keychain;

// A failure of the web API, with the text the user sees.
struct APIError {
    int status = 0;   // the HTTP status; 0 when no HTTP reply came
    QString code;     // the client's own code or the server's
    QString message;  // shown to the user

    QString errorDescription() const { return message; }
    friend bool operator==(const APIError &, const APIError &) = default;

    static APIError badRequest();
    static APIError offline();
    static APIError decode(int status);
    static APIError noContent();
    // An authorised request while the keyring holds no team token: this
    // device has not joined a team (or left it), and nothing is sent.
    static APIError notInTeam();
    bool isNotInTeam() const { return code == QLatin1String("not_in_team"); }
    // The error of a reply whose status is outside 200–299, read from its
    // body {"error": {"code": …, "message": …}} where it has one.
    static APIError fromReply(int status, const QByteArray &body);
};

template <typename T>
using APIResult = Expected<T, APIError>;

// The client of the account web service: JSON over HTTPS under one base URL,
// on the main thread, asynchronous. Cookies are never sent or kept, and a
// redirect is followed only within the base's own origin, so the bearer token
// never reaches another host. A base URL that is not https is refused unless
// its host is this computer (loopback); every request then fails with
// "Bad URL." and nothing is sent.
class APIClient : public QObject {
    Q_OBJECT

public:
    static constexpr const char *baseSettingKey = "MirvaneAPIBase";
    static constexpr const char *defaultBase = "https://api.mirvane.example/api/v1";

    struct Timeouts {
        // The longest wait for further data.
        std::chrono::milliseconds idle{20000};
        // The longest a whole request may take.
        std::chrono::milliseconds request{60000};
    };

    // `baseURL` nothing: the base from the settings (baseURLFrom). The
    // keychain must outlive the client.
    APIClient(std::optional<QUrl> baseURL, Keychain &keychain, QObject *parent = nullptr);
    APIClient(std::optional<QUrl> baseURL, Keychain &keychain, Timeouts timeouts, QObject *parent = nullptr);
    ~APIClient() override;

    // The setting "MirvaneAPIBase" when it is an absolute URL with a host,
    // else the default base.
    static QUrl baseURLFrom(const QSettings &settings);
    // Whether requests may go to this base: https, or http to a loopback host.
    static bool isAllowedBase(const QUrl &url);
    // http to a loopback host: a server on this computer.
    static bool isLoopbackHttp(const QUrl &url);
    // True while no real server is set: the base is the reserved default,
    // which never resolves, and nothing is sent to it.
    bool isPlaceholderBase() const { return m_baseURL == QUrl(QString::fromLatin1(defaultBase)); }

    const QUrl &baseURL() const { return m_baseURL; }

    // The bearer token in the keyring account "device-token"; read anew for
    // every authorised request. Writing nothing deletes it.
    std::optional<QString> deviceToken() const;
    bool setDeviceToken(const std::optional<QString> &token);

    // Leaving the team: an authorised request whose token is still being
    // read is not sent, and one already sent is abandoned; both fail with
    // APIError::notInTeam(). Requests made afterwards go as usual.
    void abandonAuthorisedRequests();

    // One reply: its status and body (2xx only).
    struct Reply {
        int status = 0;
        QByteArray body;
    };
    using ReplyHandler = std::function<void(APIResult<Reply>)>;

    // Sends one request: `method` ("GET", "POST"), `path` beginning with "/"
    // (with its query, already escaped; appended to the base as it stands),
    // an optional JSON object body, and whether to send the bearer token.
    // An authorised request without a stored token is not sent: it fails
    // with APIError::notInTeam().
    // `done` runs once on the main thread with the 2xx reply, or the error;
    // never after the client is destroyed.
    void request(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &body, bool auth,
                 ReplyHandler done);

    // The reply decoded as T, or nothing for 204.
    template <typename T>
    void sendOptional(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &body,
                      bool auth, std::function<void(APIResult<std::optional<T>>)> done)
    {
        request(method, path, body, auth, [done = std::move(done)](APIResult<Reply> reply) {
            if (!reply)
                return done(reply.error());
            if (reply->status == 204)
                return done(std::optional<T>());
            std::optional<T> decoded = apirecords::decode<T>(reply->body);
            if (!decoded)
                return done(APIError::decode(reply->status));
            done(std::optional<T>(std::move(*decoded)));
        });
    }

    // As sendOptional, with 204 the "no_content" error.
    template <typename T>
    void send(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &body, bool auth,
              std::function<void(APIResult<T>)> done)
    {
        sendOptional<T>(method, path, body, auth,
                        [done = std::move(done)](APIResult<std::optional<T>> result) {
                            if (!result)
                                return done(result.error());
                            if (!*result)
                                return done(APIError::noContent());
                            done(std::move(**result));
                        });
    }

private:
    QNetworkReply *dispatch(const QNetworkRequest &request, const QByteArray &method,
                            const std::optional<QByteArray> &payload, ReplyHandler done);

    QUrl m_baseURL;
    bool m_baseAllowed = false;
    Keychain &m_keychain;
    Timeouts m_timeouts;
    QNetworkAccessManager *m_network = nullptr;
    // Counts abandonAuthorisedRequests(): a request made before the last
    // one is not sent.
    quint64 m_authEpoch = 0;
    QList<QPointer<QNetworkReply>> m_authorisedReplies;
};

} // namespace mirvane
