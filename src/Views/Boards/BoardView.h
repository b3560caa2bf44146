#pragma once

#include "Views/Boards/BoardPageModel.h"

#include <QAbstractScrollArea>
#include <QWidget>

class QStackedWidget;
class QToolButton;

namespace mirvane {

class FillInOverlay;
class PillButton;
class SnippetEditor;

// The grid of snippet cards of the board page: a click selects, a double
// click uses the snippet. Cards are painted, never widgets.
class SnippetGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SnippetGrid(BoardPageModel &model, QWidget *parent = nullptr);

    // The card rects in content coordinates, in the board's order.
    QList<QRectF> cardRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int cardAt(QPointF viewportPoint) const;
    void relayout();

    BoardPageModel &m_model;
    QList<Snippet> m_snippets;
    int m_hovered = -1;
};

// The board page shown in place of the panel's search, grid and detail
// columns while a board section is selected: header, snippet grid, the
// snippet editor column, and the fill-in overlay above all of it.
class BoardView : public QWidget {
    Q_OBJECT
public:
    explicit BoardView(BoardPageModel &model, QWidget *parent = nullptr);

    BoardPageModel &model() { return m_model; }
    // Return pastes and Escape cancels while the overlay is open.
    bool handleKey(int key);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    BoardPageModel &m_model;
    QStackedWidget *m_pages;
    QWidget *m_header;
    PillButton *m_newSnippet;
    QToolButton *m_menu;
    SnippetGrid *m_grid;
    SnippetEditor *m_editor;
    FillInOverlay *m_overlay;
};

} // namespace mirvane
