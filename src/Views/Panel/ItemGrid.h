#pragma once

#include "Views/Panel/ClipPreview.h"
#include "Services/Team/APIRecords.h"
#include "Views/Panel/HistoryPanelModel.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QTimer;
class QVariantAnimation;

namespace mirvane {

class HistoryStore;

// The card grid of the history panel: one scroll area that paints the cards
// of the visible rows through the preview painters (never a widget per card,
// the history holds thousands). A click selects, a double click pastes, the
// column count goes back to the panel model and the selection is kept in view.
class ItemGrid : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr qreal spacing = 14;
    static constexpr qreal sideMargin = 20;
    static constexpr qreal topMargin = 14;

    ItemGrid(HistoryPanelModel &model, const HistoryStore &store, QWidget *parent = nullptr);

    void setMaskSecrets(bool mask);
    bool maskSecrets() const { return m_maskSecrets; }
    // The team's roles, for the colour of shared clips' badges.
    void setRoles(const QList<RoleDTO> &roles);
    // Whether the cards' ages are being kept current (only while shown).
    bool isKeepingAgesCurrent() const;
    int columns() const { return m_columns; }
    // The card rect of a result in viewport coordinates at the current scroll.
    QRectF cardRect(int index) const;
    // The result under a viewport point, -1 for none.
    int indexAt(QPointF point) const;
    // The height of a result's card: fitted to what the card shows in the
    // standard style, fixed in the link style, square in the image style.
    qreal cardHeight(int index) const;

Q_SIGNALS:
    void activated(const ClipItem &item);
    // A secondary click on a card (already selected) asks for its menu.
    void contextMenuRequested(const ClipItem &item, const QPoint &globalPos);
    // A paint of the viewport finished (for timing).
    void painted();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void relayout();
    void scrollToSelection();
    qreal columnWidth() const;
    qreal contentHeight() const;
    int rowAt(qreal contentY) const;
    void paintCard(QPainter &painter, const QRectF &rect, const ClipItem &item, bool selected, bool hovering,
                   const PreviewContext &context) const;

    HistoryPanelModel &m_model;
    const HistoryStore &m_store;
    bool m_maskSecrets = true;
    QList<RoleDTO> m_roles;
    // Repaints the cards now and then so their ages ("2 min. ago") stay current.
    QTimer *m_ages;
    int m_columns = 3;
    std::optional<QUuid> m_hoverID;
    // The clip under the first click of a possible double click.
    std::optional<QUuid> m_pressedID;
    QPointF m_pressPoint;
    QElapsedTimer m_pressTimer;
    QVariantAnimation *m_scroll = nullptr;
    // The top of every row in content coordinates, and one more entry for
    // the end of the last row (spacing included).
    QList<qreal> m_rowTops;
};

// The height of a clip's card in the standard style: header, preview (at
// least 64 points), note, tags and footer.
qreal standardCardHeight(const ClipItem &item, bool maskSecrets);

// The card of one clip in the standard style: header with the category or
// secret badge and markers, the preview, the note, the tags and the footer.
// `sharedColor` colours the shared badge (invalid: Theme::accentStart()).
void paintStandardCard(QPainter &painter, const QRectF &rect, const ClipItem &item, bool selected, bool hovering,
                       const PreviewContext &context, const QColor &sharedColor = QColor());
// The height of a card in the link style: taller by the tag row when the clip has tags.
qreal linkCardHeight(const ClipItem &item);
// Source, "· edited" and age along the bottom of a card.
void paintCardFooter(QPainter &painter, const QRectF &row, const ClipItem &item, Timestamp now);

} // namespace mirvane
