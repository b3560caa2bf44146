#pragma once

#include "Views/Panel/SidebarModel.h"

#include <QRectF>
#include <QWidget>

#include <functional>

class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace mirvane {

class HistoryPanelModel;
class SidebarList;

// The left column of the history panel: the brand, the section list of a
// SidebarModel and the key hints. A click on a row sets the panel's section;
// the add menu creates boards.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 220;

    SidebarView(SidebarModel &model, HistoryPanelModel &panel, QWidget *parent = nullptr);

    // The new-board prompt: "Create" makes the board and selects it.
    void promptForNewBoard();
    // While it answers true the selection pill jumps instead of sliding.
    void setReduceMotion(std::function<bool()> reduceMotion);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Reads and lays out the key hints; again whenever the model changes.
    void measureFooter();

    SidebarModel &m_model;
    HistoryPanelModel &m_panel;
    QScrollArea *m_scroll;
    SidebarList *m_list;
    QStringList m_footerLines;
    QList<QRectF> m_footerRects; // one per line, in the footer box
    int m_footerHeight = 0;
};

// The painted section list inside the sidebar's scroll area.
class SidebarList : public QWidget {
    Q_OBJECT
public:
    SidebarList(SidebarModel &model, HistoryPanelModel &panel, QWidget *parent);

    void rebuild();
    QSize sizeHint() const override;
    // The menu button beside the "Boards" caption.
    QToolButton *addButton() const { return m_add; }
    void setReduceMotion(std::function<bool()> reduceMotion) { m_reduceMotion = std::move(reduceMotion); }

Q_SIGNALS:
    void newBoardRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QRectF selectedRect() const;
    void sectionChanged();
    void layoutEntries();

    SidebarModel &m_model;
    HistoryPanelModel &m_panel;
    QList<SidebarEntry> m_entries;
    QList<QRectF> m_rects;
    QToolButton *m_add;
    QVariantAnimation *m_pill;
    QRectF m_pillRect;
    std::function<bool()> m_reduceMotion;
    int m_height = 0;
    bool m_stale = false;
};

} // namespace mirvane
