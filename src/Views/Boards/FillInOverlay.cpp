/*
 * Covers the board page with a dimmed layer and, on it, a card that collects values for a
 * snippet's variables before pasting. The model holds the state: rebuild() reads which snippet is
 * being filled in and either hides the overlay or builds a new card of fields, preview and
 * buttons. Typing writes a value to the model and reads the preview back from it, while the
 * buttons and a press outside the card call the model directly. The card is a child widget, but
 * its shadow, background and border are painted by the overlay from the card's geometry.
 */
#include "Views/Boards/FillInOverlay.h"

#include "Views/Boards/BoardPageModel.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace mirvane {

namespace {

QString colorStyle(const QColor &color)
{
    return QStringLiteral("color: %1;").arg(Theme::styleColor(color));
}

} // namespace

FillInOverlay::FillInOverlay(BoardPageModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("FillInOverlay"));
}

void FillInOverlay::rebuild()
{
    // Later: the overlay usually closes from inside a click or key on the card.
    if (m_card) {
        m_card->hide();
        m_card->deleteLater();
    }
    // The old card lives until the event loop runs again, so the pointers into it are dropped at
    // once; painting, placing and the fields() list then see no card.
    m_card = nullptr;
    m_preview = nullptr;
    m_fields.clear();
    const auto &snippet = m_model.filling();
    if (!snippet) {
        hide();
        return;
    }
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("FillInCard"));
    m_card->setFixedWidth(cardWidth);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto *title = new QLabel(m_model.fillTitle(), m_card);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(Theme::font(17, QFont::Bold, Theme::Design::rounded));
    title->setStyleSheet(colorStyle(Theme::textPrimary()));
    column->addWidget(title);

    for (const QString &name : snippet->promptVariables()) {
        auto *entry = new QVBoxLayout;
        entry->setSpacing(4);
        auto *label = new QLabel(BoardPageModel::fieldLabel(name), m_card);
        label->setTextFormat(Qt::PlainText);
        QFont labelFont = Theme::captionFont();
        labelFont.setWeight(QFont::DemiBold);
        label->setFont(labelFont);
        label->setStyleSheet(colorStyle(Theme::textSecondary()));
        entry->addWidget(label);
        auto *field = new QLineEdit(m_card);
        field->setObjectName(QStringLiteral("FillInField"));
        field->setPlaceholderText(name);
        field->setText(m_model.values().value(name));
        field->setStyleSheet(QStringLiteral(
            "QLineEdit { background: rgba(255,255,255,13); color: #f4f2ff; border: 1px solid rgba(255,255,255,40); "
            "border-radius: 6px; padding: 4px 6px; selection-background-color: #8B5CF6; }"));
        // textEdited comes only from the user's typing, so the setText() above does not write the
        // value back. The name is captured by value because the loop variable is gone when the
        // signal fires.
        connect(field, &QLineEdit::textEdited, this, [this, name](const QString &text) {
            m_model.setValue(name, text);
            if (m_preview)
                m_preview->setText(m_model.preview());
        });
        entry->addWidget(field);
        column->addLayout(entry);
        m_fields << field;
    }

    m_preview = new QLabel(m_model.preview(), m_card);
    m_preview->setObjectName(QStringLiteral("FillInPreview"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setWordWrap(true);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_preview->setFont(Theme::font(12, QFont::Normal, Theme::Design::rounded));
    m_preview->setStyleSheet(QStringLiteral("QLabel { %1 background: rgba(0,0,0,77); border-radius: 10px; "
                                            "padding: 10px; }")
                                 .arg(colorStyle(Theme::textSecondary())));
    // At most six lines of the filled text.
    m_preview->setMaximumHeight(int(6 * QFontMetricsF(m_preview->font()).lineSpacing() + 20));
    column->addWidget(m_preview);

    auto *buttons = new QHBoxLayout;
    auto *cancel = new PillButton(QStringLiteral("Cancel"), QString(), m_card);
    auto *paste = new PillButton(QStringLiteral("Paste"), QStringLiteral("return"), m_card);
    paste->setProminent(true);
    paste->setFixedWidth(140);
    // The buttons take no focus, so a click on them leaves the keyboard in the field being typed
    // in.
    cancel->setFocusPolicy(Qt::NoFocus);
    paste->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(paste);
    column->addLayout(buttons);
    connect(cancel, &PillButton::clicked, &m_model, &BoardPageModel::closeFill);
    connect(paste, &PillButton::clicked, &m_model, &BoardPageModel::pasteFilled);

    m_card->adjustSize();
    placeCard();
    show();
    raise();
    m_card->show();
    if (!m_fields.isEmpty())
        m_fields.first()->setFocus();
}

void FillInOverlay::placeCard()
{
    if (!m_card)
        return;
    // The wrapped labels make the height depend on the width, so it is asked for at the fixed card
    // width; a result of zero or less falls back to the size hint.
    const QSize size(cardWidth, m_card->heightForWidth(cardWidth) > 0 ? m_card->heightForWidth(cardWidth)
                                                                       : m_card->sizeHint().height());
    // In an overlay 1000 wide the card's left edge is (1000 - 440) / 2 = 280.
    m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void FillInOverlay::resizeEvent(QResizeEvent *)
{
    placeCard();
}

void FillInOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Theme::black(0.60));
    if (!m_card)
        return;
    const QRectF card = QRectF(m_card->geometry());
    paintSoftShadow(p, card, 20, 30, Theme::black(0.5), QPointF(0, 0));
    p.setBrush(Theme::color(0x111633));
    p.setPen(QPen(Theme::surfaceStroke(), 1));
    // Half a pixel in on each side puts the one-pixel border on pixel centres and inside the
    // card's rect.
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

// Labels and the card itself ignore presses, which then travel up to the overlay, so where the
// press landed has to be tested here.
void FillInOverlay::mousePressEvent(QMouseEvent *event)
{
    // A click on the dimmed page closes; the card keeps its own clicks.
    if (!m_card || !m_card->geometry().contains(event->position().toPoint()))
        m_model.closeFill();
}

} // namespace mirvane
