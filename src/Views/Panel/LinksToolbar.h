#pragma once

#include "Views/Panel/LinksToolbarModel.h"

#include <QWidget>

class QLineEdit;
class QScrollArea;

namespace mirvane {

class HistoryPanelModel;
class HistoryStore;
class PillButton;

// The row of link-kind chips, painted; a click chooses the chip's kind.
class LinkChipStrip final : public QWidget {
    Q_OBJECT
public:
    explicit LinkChipStrip(LinksToolbarModel &model, QWidget *parent = nullptr);

    // The chip rects in widget coordinates, in the order of the model's chips.
    QList<QRectF> chipRects() const;
    QSize sizeHint() const override;

    static QColor tint(const LinkChip &chip);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    LinksToolbarModel &m_model;
};

// Shown above the grid in the Links section: the kind filter chips and a
// field in which a web address is typed or pasted to save it as a link clip.
class LinksToolbar final : public QWidget {
    Q_OBJECT
public:
    LinksToolbar(const HistoryStore &store, HistoryPanelModel &panel, std::function<void(const QString &)> onAddLink,
                 QWidget *parent = nullptr);

    LinksToolbarModel &model() { return *m_model; }
    LinkChipStrip *chipStrip() const { return m_strip; }
    QLineEdit *field() const { return m_field; }
    PillButton *saveButton() const { return m_save; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    LinksToolbarModel *m_model;
    QScrollArea *m_scroll;
    LinkChipStrip *m_strip;
    QLineEdit *m_field;
    PillButton *m_save;
};

} // namespace mirvane
