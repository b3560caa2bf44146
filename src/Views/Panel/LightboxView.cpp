/*
 * Lays a fading overlay over its parent and paints one picture in it, loaded through the shared
 * thumbnail cache. setURL drives everything: it resets the state, shows the view, restarts the
 * fade and requests the picture, and paintEvent draws whatever has arrived by then. The view never
 * clears its own address; a click or the close button only calls m_onClose, and the view hides
 * when setURL is given none.
 */
#include "Views/Panel/LightboxView.h"

#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"
#include "Views/Shared/ThumbnailCache.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVariantAnimation>

namespace mirvane {

LightboxView::LightboxView(std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_onClose(std::move(onClose))
    , m_close(new QToolButton(this))
    , m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("Lightbox"));
    m_close->setIcon(symbols::icon(QStringLiteral("xmark"), Qt::white));
    m_close->setIconSize(QSize(13, 13));
    m_close->setFixedSize(30, 30);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 15px; background: rgba(255,255,255,41); }"
                                          "QToolButton:hover { background: rgba(255,255,255,64); }"));
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_fade->setDuration(180);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    // Each step of the fade stores the opacity that paintEvent applies to the veil and the picture
    // alike.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
    hide();
    // Covers the whole parent, whatever its size.
    if (parent)
        parent->installEventFilter(this);
}

bool LightboxView::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the resize before the parent handles it, so the raise is queued to run once
    // that handling is over and siblings can no longer end up on top.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (isVisible())
            QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void LightboxView::setURL(const std::optional<QUrl> &url)
{
    if (url == m_url)
        return;
    m_url = url;
    m_image = QImage();
    m_failed = false;
    if (!m_url) {
        hide();
        return;
    }
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    raise();
    show();
    // Starting an animation that is already running does nothing, so it is stopped first to make a
    // second picture fade in from zero too.
    m_fade->stop();
    m_opacity = 0;
    m_fade->start();
    const QUrl requested = *m_url;
    ThumbnailCache::shared().load(requested.toLocalFile(), ThumbSize::lightbox, this, [this, requested](const QImage &image) {
        // A slow load may finish after another picture was chosen or the view was closed; its
        // result is then dropped.
        if (m_url != requested)
            return;
        m_image = image;
        m_failed = image.isNull();
        update();
    });
}

void LightboxView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(m_opacity);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Theme::black(0.80));
    const QRectF area = QRectF(rect()).adjusted(44, 44, -44, -44);
    if (m_image.isNull()) {
        // While the load is running only the veil shows; the placeholder symbol is kept for a load
        // that ended without a picture.
        if (!m_failed)
            return;
        symbols::paint(p, QRectF(area.center() - QPointF(20, 20), QSizeF(40, 40)), QStringLiteral("photo"),
                       Theme::textTertiary());
        return;
    }
    // Works in logical pixels and also enlarges small pictures: 1600 x 900 in an area of 800 x 600
    // becomes 800 x 450, centred.
    QSizeF size = QSizeF(m_image.size()) / m_image.devicePixelRatio();
    size.scale(area.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(area.center());
    p.drawImage(target, m_image);
}

void LightboxView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_onClose)
        m_onClose();
}

void LightboxView::resizeEvent(QResizeEvent *)
{
    m_close->move(width() - 18 - m_close->width(), 18);
}

} // namespace mirvane
