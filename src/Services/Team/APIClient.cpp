/*
 * Sends JSON requests to one base address and turns each outcome into a 2xx reply or an APIError.
 * A request is moved to the client's thread if needed, its address is checked against the base,
 * and then it goes straight to dispatch(), or first through a keyring read when it needs the
 * bearer token. Leaving the team has to catch requests at both stages: an epoch number stops those
 * still waiting for the token, and a list of sent replies lets the others be aborted. dispatch()
 * sets the deadline and sorts the result.
 */
#include "Services/Team/APIClient.h"

#include "Services/AppState/Keychain.h"
#include "Services/Team/DeviceIdentity.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QThread>
#include <QTimer>

namespace mirvane {

// --- errors ------------------------------------------------------------------

APIError APIError::badRequest()
{
    return {0, QStringLiteral("bad_request"), QStringLiteral("Bad URL.")};
}

APIError APIError::offline()
{
    return {0, QStringLiteral("offline"), QStringLiteral("Can't reach the server. Check your connection.")};
}

APIError APIError::decode(int status)
{
    return {status, QStringLiteral("decode"), QStringLiteral("Unexpected response from the server.")};
}

APIError APIError::noContent()
{
    return {204, QStringLiteral("no_content"), QStringLiteral("No content.")};
}

APIError APIError::notInTeam()
{
    return { 0, QStringLiteral("not_in_team"), QStringLiteral("This computer is not in a team.") };
}

APIError APIError::fromReply(int status, const QByteArray &body)
{
    QString code = QStringLiteral("error");
    std::optional<QString> message;
    // A body that is not JSON gives a null document and so the defaults: a 502 with an HTML page
    // becomes code "error" and "Request failed (502)." Code and message are read separately, so
    // either may be absent.
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.isObject() ? document.object().value(u"error") : QJsonValue();
    if (error.isObject()) {
        const QJsonObject object = error.toObject();
        if (object.value(u"code").isString())
            code = object.value(u"code").toString();
        if (object.value(u"message").isString())
            message = object.value(u"message").toString();
    }
    if (!message)
        message = QStringLiteral("Request failed (%1).").arg(status);
    return {status, code, *message};
}

// --- client ------------------------------------------------------------------

namespace {

// Marks a reply abandoned on leaving the team.
constexpr const char *abandonedProperty = "mirvaneAbandoned";

QString tokenAccount()
{
    return QString::fromLatin1(Keychain::deviceTokenAccount);
}

// Failures of the exchange itself, as opposed to an HTTP reply that came
// with a status (Qt reports 4xx and 5xx as errors too, and a redirect it
// refused to follow as one, with the 3xx status kept).
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    // The two redirect errors lie in Qt's range of network errors, below ContentAccessDenied, and
    // so must be named to count as HTTP replies. An aborted request stays a transport failure,
    // while a 404 lies above the limit and does not.
    switch (error) {
    case QNetworkReply::NoError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::TooManyRedirectsError:
        return false;
    default:
        return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

APIClient::APIClient(std::optional<QUrl> baseURL, Keychain &keychain, QObject *parent)
    : APIClient(std::move(baseURL), keychain, Timeouts{}, parent)
{
}

// m_baseAllowed is computed from m_baseURL, so m_baseURL has to stay declared before it in the
// class.
APIClient::APIClient(std::optional<QUrl> baseURL, Keychain &keychain, Timeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_baseURL(baseURL ? *baseURL : QUrl(QString::fromLatin1(defaultBase)))
    , m_baseAllowed(isAllowedBase(m_baseURL))
    , m_keychain(keychain)
    , m_timeouts(timeouts)
    , m_network(new QNetworkAccessManager(this))
{
    // The bearer token goes only where the base is: a redirect to another
    // scheme, host or port is not followed.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // This limit restarts whenever data moves; the timer in dispatch() bounds the whole request,
    // so a slow trickle cannot go on for ever.
    m_network->setTransferTimeout(int(m_timeouts.idle.count()));
}

APIClient::~APIClient()
{
    // No completion runs for a request still under way.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>()) {
        // abort() emits finished() at once, which would run the completion if the connection were
        // still there.
        reply->disconnect(this);
        reply->abort();
    }
}

QUrl APIClient::baseURLFrom(const QSettings &settings)
{
    const QVariant value = settings.value(QString::fromLatin1(baseSettingKey));
    // A value of another type, such as a list, falls through to the default base, as does a
    // relative address or one without a host.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (url.isValid() && !url.isRelative() && !url.host().isEmpty())
            return url;
    }
    return QUrl(QString::fromLatin1(defaultBase));
}

bool APIClient::isAllowedBase(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.scheme().toLower() == u"https" || isLoopbackHttp(url);
}

bool APIClient::isLoopbackHttp(const QUrl &url)
{
    if (!url.isValid() || url.scheme().toLower() != u"http")
        return false;
    const QString host = url.host().toLower();
    // The literal check covers the whole IPv4 127 block and the IPv6 loopback address. No name is
    // looked up: any host name other than "localhost" parses to a null address, which is not
    // loopback.
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

std::optional<QString> APIClient::deviceToken() const
{
    return m_keychain.string(tokenAccount());
}

bool APIClient::setDeviceToken(const std::optional<QString> &token)
{
    if (token)
        return m_keychain.setString(*token, tokenAccount());
    return m_keychain.remove(tokenAccount());
}

void APIClient::request(const QByteArray &method, const QString &path, const std::optional<QJsonObject> &body,
                        bool auth, ReplyHandler done)
{
    // The network manager and the authorised-reply list belong to the client's thread, so a call
    // from elsewhere is queued there and starts again.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, method, path, body, auth, done = std::move(done)]() mutable {
                request(method, path, body, auth, std::move(done));
            },
            Qt::QueuedConnection);
        return;
    }

    // The base's text followed by the path as it stands: nothing added,
    // removed or escaped. A path that would lead off the base's origin
    // ("@host…") is refused like any unusable address.
    const QUrl url = QUrl::fromEncoded(m_baseURL.toEncoded() + path.toUtf8(), QUrl::StrictMode);
    // After a base without a path, "@other/x" would turn the base's host into user info and make
    // "other" the host, and ":81/x" would change the port. The user info test also refuses a base
    // that carries a user name itself.
    if (!m_baseAllowed || !url.isValid() || url.scheme() != m_baseURL.scheme() || url.host() != m_baseURL.host()
        || url.port() != m_baseURL.port() || !url.userInfo().isEmpty()) {
        // Deferred so that the completion does not run inside the caller's own request() call;
        // with the client as context, it is dropped if the client goes first.
        QTimer::singleShot(0, this, [done = std::move(done)] { done(APIError::badRequest()); });
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("X-Mirvane-Client", "linux/" + DeviceIdentity::appVersion().toUtf8());
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    QByteArray payload;
    if (body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    if (!auth) {
        dispatch(request, method, body ? std::optional<QByteArray>(payload) : std::nullopt, std::move(done));
        return;
    }
    // The keyring is asked without waiting, and anew for every request: a
    // token removed from the keyring (leaving the team) is never sent again.
    // Without a token nothing is sent; a keyring that does not answer fails
    // the request without saying this device left its team.
    m_keychain.fetch(tokenAccount(), this,
                     [this, request, method, payload, hasBody = body.has_value(), epoch = m_authEpoch,
                      done = std::move(done)](SecretReadResult stored) mutable {
                         // The epoch was copied when the request was made. If that was 0 and the
                         // team was left during the keyring read, m_authEpoch is now 1 and the
                         // token is not used.
                         if (epoch != m_authEpoch)
                             return done(APIError::notInTeam());
                         // Status stays 0 and the code is "keyring", so isNotInTeam() is false and
                         // callers can tell this from a missing token.
                         if (stored.status == SecretStatus::error) {
                             APIError error;
                             error.code = QStringLiteral("keyring");
                             error.message = Keychain::noAnswerText();
                             return done(error);
                         }
                         const std::optional<QString> token = stored.status == SecretStatus::found
                             ? Keychain::decodedString(stored.value)
                             : std::nullopt;
                         // An empty token counts as none.
                         if (!token || token->isEmpty())
                             return done(APIError::notInTeam());
                         request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
                         // hasBody keeps an absent body apart from an empty object, which is sent
                         // as "{}".
                         QNetworkReply *reply = dispatch(
                             request, method, hasBody ? std::optional<QByteArray>(payload) : std::nullopt,
                             std::move(done));
                         // Finished replies delete themselves and leave null pointers behind;
                         // clearing them here keeps the list from growing.
                         m_authorisedReplies.removeAll(nullptr);
                         m_authorisedReplies.append(reply);
                     });
}

void APIClient::abandonAuthorisedRequests()
{
    ++m_authEpoch;
    // The list is emptied before any abort because abort() runs completions at once, and one of
    // them may make a new request. That request already has the new epoch and must not be caught
    // by this loop.
    const auto replies = std::exchange(m_authorisedReplies, {});
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply && reply->isRunning()) {
            // Set before abort(), since the finished handler runs inside it and would otherwise
            // report the request as offline.
            reply->setProperty(abandonedProperty, true);
            reply->abort();
        }
    }
}

QNetworkReply *APIClient::dispatch(const QNetworkRequest &request, const QByteArray &method,
                                   const std::optional<QByteArray> &payload, ReplyHandler done)
{
    QNetworkReply *reply = payload ? m_network->sendCustomRequest(request, method, *payload)
                                   : m_network->sendCustomRequest(request, method);
    // A child of the reply, so the deadline goes away with it. When it fires, the abort reaches
    // the handler below as a cancelled operation and is reported as offline.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(m_timeouts.request);

    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // Scheduled first so that every return below is covered, and deferred because the reply is
        // still emitting its signal.
        reply->deleteLater();
        if (reply->property(abandonedProperty).toBool())
            return done(APIError::notInTeam());
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The error is tested as well as the status: a connection lost halfway through a 200 reply
        // has a valid status but an incomplete body.
        if (isTransportFailure(reply->error()) || !status.isValid())
            return done(APIError::offline());
        const int code = status.toInt();
        if (code == 204)
            return done(Reply{204, {}});
        const QByteArray data = reply->readAll();
        // A redirect that was not followed ends here too: a 302 to another host becomes an error
        // with status 302.
        if (code < 200 || code > 299)
            return done(APIError::fromReply(code, data));
        done(Reply{code, data});
    });
    return reply;
}

} // namespace mirvane
