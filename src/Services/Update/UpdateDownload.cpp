/*
 * Fetches one URL over HTTP into a new file, hashing the bytes as they arrive, and reports through
 * finished() with either the digest or a failure text. start() opens the file and sends the
 * request; the reply's signals then drive readAvailable(), which feeds hash and file from the same
 * chunks. Limits, timeouts and refused redirects go through fail(), which records the reason in
 * m_failure, and done() closes up. The receiver must be connected before start(), since an early
 * failure is reported before that call returns.
 */
#include "Services/Update/UpdateDownload.h"

#include "Services/Team/APIClient.h"

#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace mirvane {

namespace {

// With a bounded buffer Qt stops taking data from the socket while it is full, so a slow disk
// cannot make memory grow with the download.
constexpr qint64 kReadBufferBytes = 1024 * 1024;
constexpr int kMaxRedirects = 5;

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("The download is larger than %1.").arg(QLocale::c().formattedDataSize(maxBytes));
}

} // namespace

UpdateDownload::UpdateDownload(QUrl url, QString file, Limits limits)
    : m_url(std::move(url))
    , m_path(std::move(file))
    , m_limits(limits)
{
}

bool UpdateDownload::isAllowedAddress(const QUrl &url, const Limits &limits)
{
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    return url.scheme().toLower() == u"https" || (limits.loopbackHttp && APIClient::isLoopbackHttp(url));
}

UpdateDownload::~UpdateDownload() = default;

void UpdateDownload::start()
{
    if (!isAllowedAddress(m_url, m_limits))
        return fail(QStringLiteral("The download link does not use https."));
    m_file = new QFile(m_path, this);
    // NewOnly makes the open fail if the path already exists, so nothing there is overwritten.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(m_file->errorString());
    m_hash = std::make_unique<crypto::Sha256>();

    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_url);
    // Each redirect waits for redirectAllowed(), so every hop passes the same address check as the
    // first URL.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(m_limits.idleTimeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    // A server that keeps sending a trickle would otherwise never time out.
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(
        deadline, &QTimer::timeout, this, [this] { fail(QStringLiteral("The download took too long.")); });
    deadline->start(m_limits.overallTimeoutMs);

    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &url) {
        if (isAllowedAddress(url, m_limits))
            Q_EMIT m_reply->redirectAllowed();
        else
            fail(QStringLiteral("The download was sent on to an address that does not use https."));
    });
    // Refuses early on the announced size; a missing length passes here and is left to the count
    // in readAvailable().
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limits.maxBytes)
            fail(tooLargeText(m_limits.maxBytes));
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &UpdateDownload::readAvailable);
    connect(m_reply, &QNetworkReply::finished, this, &UpdateDownload::done);
}

void UpdateDownload::abort()
{
    fail(QStringLiteral("The download was stopped."));
}

void UpdateDownload::readAvailable()
{
    if (!m_failure.isEmpty())
        return;
    while (m_reply->bytesAvailable() > 0) {
        const QByteArray chunk = m_reply->read(64 * 1024);
        if (chunk.isEmpty())
            break;
        m_received += chunk.size();
        // Counted before writing, so the file never exceeds the limit: with 100000 allowed, a
        // first chunk of 65536 is written, and a second one making 131072 is not.
        if (m_received > m_limits.maxBytes)
            return fail(tooLargeText(m_limits.maxBytes));
        m_hash->addData(chunk);
        if (m_file->write(chunk) != chunk.size())
            return fail(m_file->errorString());
    }
}

void UpdateDownload::fail(const QString &reason)
{
    // The first reason is kept. The deadline timer is not stopped by done(), so a late timeout
    // ends here.
    if (m_finished || !m_failure.isEmpty())
        return;
    m_failure = reason;
    if (m_reply && m_reply->isRunning()) {
        m_reply->abort(); // finishes the reply, which reports the failure
        return;
    }
    done();
}

void UpdateDownload::done()
{
    if (m_finished)
        return;
    if (m_failure.isEmpty() && m_reply) {
        // Bytes may still sit in the reply's buffer when it finishes.
        readAvailable();
        if (m_failure.isEmpty() && m_reply->error() != QNetworkReply::NoError)
            m_failure = m_reply->errorString();
    }
    // Buffered writes may fail only at the flush, for example on a full disk.
    if (m_failure.isEmpty() && (!m_file->flush() || m_file->error() != QFileDevice::NoError))
        m_failure = m_file->errorString();
    m_finished = true;
    if (m_file)
        m_file->close();
    // Deferred because done() can run inside one of the reply's own signals.
    if (m_reply)
        m_reply->deleteLater();
    Q_EMIT finished(m_failure.isEmpty() ? m_hash->result() : QByteArray(), m_failure);
}

} // namespace mirvane
