#pragma once

#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace mirvane {

class BoardPageModel;

// The fill-in overlay of the board page: a dimmed page with a card that
// asks for the snippet's prompt variables, shows the filled text live and
// pastes it. Built afresh each time the overlay opens.
class FillInOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 440;

    explicit FillInOverlay(BoardPageModel &model, QWidget *parent = nullptr);

    // Builds the card for the snippet being filled in, or hides.
    void rebuild();
    QList<QLineEdit *> fields() const { return m_fields; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCard();

    BoardPageModel &m_model;
    QWidget *m_card = nullptr;
    QLabel *m_preview = nullptr;
    QList<QLineEdit *> m_fields;
};

} // namespace mirvane
