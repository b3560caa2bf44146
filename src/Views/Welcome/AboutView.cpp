/*
 * Lays out the About window as one centred column, built entirely in the constructor. Afterwards
 * the window itself follows just one thing, the reduced-motion setting, through the settings
 * object's signal. The update button hands over to the callback given at construction, and the
 * links are opened by their labels without any slot here. The web addresses come from static
 * functions that share one host, so the links and the host name shown to the user agree.
 */
#include "Views/Welcome/AboutView.h"

#include "Services/AppState/AppSettings.h"
#include "Services/Team/DeviceIdentity.h"
#include "Views/Shared/Theme.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mirvane {

namespace {

// Serves both as the visible title of the first link and as the base of all three addresses, so a
// change here reaches them all.
const QString kWebsiteHost = QStringLiteral("mirvane.example");

// Paints the program's icon with its accent shadow.
class IconView final : public QWidget {
public:
    explicit IconView(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // The icon takes 128, and 30 on each side is left for the shadow, since a widget cannot
        // paint outside its own rectangle. paintEvent relies on the same numbers when it places
        // the icon at 30, 30.
        setFixedSize(128 + 60, 128 + 60);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF icon(30, 30, 128, 128);
        // The shadow is painted first, so that the icon covers the part of it that lies
        // underneath.
        paintSoftShadow(p, icon, 28, 26, Theme::color(0x8B5CF6, 0.6), QPointF(0, 8));
        Theme::appIcon().paint(&p, icon.toRect());
    }
};

} // namespace

QString AboutView::versionLine(const QString &version, const QString &build)
{
    return QStringLiteral("Version ") + version + QStringLiteral(" (") + build + QStringLiteral(")");
}

QUrl AboutView::websiteURL()
{
    return QUrl(QStringLiteral("https://") + kWebsiteHost + QStringLiteral("/"));
}
QUrl AboutView::accountURL()
{
    return QUrl(QStringLiteral("https://") + kWebsiteHost + QStringLiteral("/account"));
}
QUrl AboutView::privacyURL()
{
    return QUrl(QStringLiteral("https://") + kWebsiteHost + QStringLiteral("/privacy"));
}

AboutView::AboutView(AppSettings &settings, std::function<void()> checkForUpdates, QWidget *parent)
    : GlassWindow(parent, Qt::Window)
    , m_version(new QLabel)
    , m_update(new PillButton(QStringLiteral("Check for Updates…"), QStringLiteral("arrow.down.circle")))
{
    setWindowTitle(QStringLiteral("About Mirvane"));
    setTitled(true);
    closeOnEscape(this);
    setFixedSize(460, 560);
    setAnimated(true);
    // The current value is applied once here, as the signal reports later changes only. With this
    // window as the context object, the connection ends when the window is destroyed, and the
    // handler cannot run on a dead one.
    setReduceMotion(settings.reduceMotion());
    connect(&settings, &AppSettings::reduceMotionChanged, this,
        [this, &settings] { setReduceMotion(settings.reduceMotion()); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 0, 30, 30);
    column->setSpacing(16);
    // Together with the stretch at the end of the column this centres the content vertically.
    column->addStretch(1);
    column->addWidget(new IconView, 0, Qt::AlignHCenter);

    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    auto *name = new QLabel(QStringLiteral("Mirvane"));
    name->setFont(Theme::font(30, QFont::Black, Theme::Design::rounded));
    name->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    names->addWidget(name, 0, Qt::AlignHCenter);
    m_version->setText(versionLine(DeviceIdentity::appVersion(), DeviceIdentity::buildNumber()));
    m_version->setFont(Theme::font(12, QFont::Medium, Theme::Design::monospaced));
    // Lets the user select the version with the mouse and copy it.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_version->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::styleColor(Theme::textSecondary())));
    names->addWidget(m_version, 0, Qt::AlignHCenter);
    column->addLayout(names);

    column->addSpacing(4);
    m_update->setProminent(true);
    m_update->setFixedWidth(240);
    column->addWidget(m_update, 0, Qt::AlignHCenter);
    // The handler keeps its own copy of the callback, because the constructor's parameter is gone
    // by the time of a click. An empty callback leaves the button without effect.
    connect(m_update, &PillButton::clicked, this, [checkForUpdates] {
        if (checkForUpdates)
            checkForUpdates();
    });

    auto *links = new QHBoxLayout;
    links->setSpacing(18);
    links->addStretch(1);
    const QString linkCss
        = QStringLiteral("color: %1; text-decoration: none;").arg(Theme::styleColor(Theme::accentEnd()));
    for (const auto &[title, url] :
        { std::pair(kWebsiteHost, websiteURL()), std::pair(QStringLiteral("Account"), accountURL()),
            std::pair(QStringLiteral("Privacy"), privacyURL()) }) {
        // One arg call with three values fills the placeholders in a single pass. With chained
        // calls, a percent sign in the encoded address could be taken for another placeholder.
        auto *link = new QLabel(QStringLiteral("<a style=\"%1\" href=\"%2\">%3</a>")
                                    .arg(linkCss, url.toString(QUrl::FullyEncoded), title.toHtmlEscaped()));
        link->setTextFormat(Qt::RichText);
        // Without this the label would just emit linkActivated, which nothing here listens to.
        link->setOpenExternalLinks(true);
        link->setFont(Theme::font(12, QFont::DemiBold, Theme::Design::rounded));
        link->setStyleSheet(QStringLiteral("background: transparent;"));
        links->addWidget(link);
    }
    links->addStretch(1);
    column->addLayout(links);

    auto *tagline = new QLabel(QStringLiteral("Everything you copy, beautifully organised."));
    tagline->setFont(Theme::smallCaptionFont());
    tagline->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::styleColor(Theme::textTertiary())));
    column->addWidget(tagline, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

} // namespace mirvane
