#include "Services/Capture/SourceResolver.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace mirvane {

SourceResolver::SourceResolver(const SourcePageResolver &platform, std::chrono::milliseconds timeout)
    : m_platform(platform), m_timeout(timeout)
{
}

const QStringList &SourceResolver::browserIDs()
{
    static const QStringList ids{
        // as stored by earlier versions
        QStringLiteral("com.apple.Safari"),
        QStringLiteral("com.apple.SafariTechnologyPreview"),
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("company.thebrowser.Browser"),
        QStringLiteral("com.vivaldi.Vivaldi"),
        QStringLiteral("com.operasoftware.Opera"),
        // desktop-entry ids of the same browsers on Linux
        QStringLiteral("firefox"),
        QStringLiteral("firefox-esr"),
        QStringLiteral("chromium"),
        QStringLiteral("google-chrome"),
        QStringLiteral("brave-browser"),
        QStringLiteral("microsoft-edge"),
        QStringLiteral("vivaldi"),
        QStringLiteral("opera"),
        QStringLiteral("vivaldi-stable"),
        QStringLiteral("chromium-browser"),
        QStringLiteral("org.gnome.Epiphany"),
        QStringLiteral("epiphany-browser"),
        QStringLiteral("librewolf"),
        // Flatpak application ids (Chrome's and Brave's are the ones above)
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("org.chromium.Chromium"),
        QStringLiteral("com.microsoft.Edge"),
        QStringLiteral("io.gitlab.librewolf-community"),
    };
    return ids;
}

bool SourceResolver::isBrowser(const std::optional<QString> &bundleID)
{
    return bundleID && browserIDs().contains(*bundleID);
}

void SourceResolver::resolveURL(const std::optional<QString> &bundleID,
                                const QHash<QString, QByteArray> &sourceFormats, QObject *context,
                                std::function<void(std::optional<QString>)> done) const
{
    if (!isBrowser(bundleID)) {
        done(std::nullopt);
        return;
    }
    // Whichever comes first, the answer or the time-out, is the result; the
    // other finds `answered` set and does nothing.
    struct Pending {
        QPointer<QObject> context;
        std::function<void(std::optional<QString>)> done;
        bool answered = false;
        void answer(const std::optional<QString> &value)
        {
            if (answered || !context)
                return;
            answered = true;
            done(value);
        }
    };
    auto pending = std::make_shared<Pending>(Pending{context, std::move(done)});
    QTimer::singleShot(m_timeout, context, [pending] {
        static const std::optional<QString> none;
        pending->answer(none);
    });

    const SourcePageResolver *platform = &m_platform;
    QThreadPool::globalInstance()->start([platform, pending, id = *bundleID, formats = sourceFormats] {
        std::optional<QString> address = platform->pageAddress(id, formats);
        // The application object outlives every worker; the pending answer
        // checks on the main thread whether its context still exists.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [pending, address] { pending->answer(address); }, Qt::QueuedConnection);
    });
}

} // namespace mirvane
