#pragma once

#include "Services/Paste/SwitcherModel.h"
#include "Services/Paste/SwitcherOverlay.h"
#include "Views/Shared/GlassChrome.h"

#include <QList>
#include <QUuid>

#include <optional>

class QTimer;

namespace mirvane {

class HistoryStore;

// A critically-damped-or-softer spring toward a target, stepped by time:
// `response` is the period of the undamped motion in seconds, `damping` the
// damping fraction (1: no overshoot).
struct Spring {
    double value = 0;
    double velocity = 0;
    double target = 0;
    double response = 0.3;
    double damping = 0.8;

    void jump(double to);
    void step(double seconds);
    bool isSettled() const;
};

// The overlay of a hold-Ctrl+V session: key hints, the session's clips as a
// row of cards with the chosen one enlarged, and the position of the choice.
// It only reads the model; the window never takes the focus or the mouse
// (the application being pasted into keeps both), with or without a
// compositing manager.
class SwitcherView final : public GlassWindow, public SwitcherOverlay {
    Q_OBJECT
public:
    static constexpr int contentWidth = 1000;
    static constexpr int contentHeight = 402;
    static constexpr qreal cardWidth = 236;
    static constexpr qreal cardHeight = 226;
    static constexpr qreal cardSpacing = 16;
    static constexpr qreal rowPadding = 30;
    // Clear space around the rounded glass when a compositor draws the corners.
    static constexpr qreal margin = 14;

    SwitcherView(SwitcherModel &model, const HistoryStore *store, QWidget *parent = nullptr);

    void showCentered() override;
    void hide() override { QWidget::hide(); }

    // --- what it shows, without pixels ---
    // "3 of 9  ·  Links"; none while no clip is chosen.
    static std::optional<QString> statusText(const SwitcherModel &model);
    // A link clip's card takes its link kind's colour, any other its category's.
    static QColor cardTint(const ClipItem &item);
    static double cardScale(double selected) { return 0.92 + (1.07 - 0.92) * selected; }
    static double cardOpacity(double selected) { return 0.62 + (1 - 0.62) * selected; }
    // The scroll offset that centres card `index` of `count` in a row
    // `viewportWidth` wide, kept within the row's ends.
    static qreal centredOffset(int index, int count, qreal viewportWidth);
    // The key hints: key text and label.
    static QList<std::pair<QString, QString>> hints();

    // --- state of the animations, for tests ---
    qreal scrollOffset() const { return m_scroll.value; }
    qreal scrollTarget() const { return m_scroll.target; }
    // 0 (not chosen) to 1 (chosen) of each card, mid-animation in between.
    double selectedness(int index) const;
    bool isAnimating() const;
    // Runs the springs to rest at once.
    void settle();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void modelChanged();
    void tick();
    void startAnimating();
    void clearInputShape();
    QRectF glassRect() const;
    QRectF rowRect() const;
    void paintHints(QPainter &p, const QRectF &glass);
    void paintCards(QPainter &p);
    void paintCard(QPainter &p, const QRectF &rect, const ClipItem &item, double selected);

    SwitcherModel &m_model;
    const HistoryStore *m_store;
    QList<QUuid> m_ids;
    int m_lastIndex = 0;
    QList<Spring> m_cards;
    Spring m_scroll{0, 0, 0, 0.35, 0.85};
    QTimer *m_springTimer;
    qint64 m_lastTick = 0;
};

} // namespace mirvane
