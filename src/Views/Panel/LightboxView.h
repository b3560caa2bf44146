#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <functional>

class QToolButton;
class QVariantAnimation;

namespace mirvane {

// One image at the full size of the history panel, over everything in it:
// a dark veil, the image fitted 44 points in from every edge, loaded in the
// background at most 2600 pixels on its longer side, and a close button.
// A click anywhere closes it as well.
class LightboxView : public QWidget {
    Q_OBJECT
public:
    LightboxView(std::function<void()> onClose, QWidget *parent = nullptr);

    // Shows the image of url (fading in), or hides the view (none).
    void setURL(const std::optional<QUrl> &url);
    const std::optional<QUrl> &url() const { return m_url; }
    // The picture loaded so far (null while loading or when it failed).
    const QImage &image() const { return m_image; }
    QToolButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onClose;
    std::optional<QUrl> m_url;
    QImage m_image;
    bool m_failed = false;
    qreal m_opacity = 1;
    QToolButton *m_close;
    QVariantAnimation *m_fade;
};

} // namespace mirvane
