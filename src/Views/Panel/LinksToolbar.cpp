/*
 * Builds the toolbar of the Links section: a painted strip of chips inside a scroll area without
 * visible bars, and below it the field and button for adding a link. Neither widget keeps chips or
 * draft itself; both read them from LinksToolbarModel. Clicks and typing go into the model, and
 * its chipsChanged and draftChanged signals bring the result back to the screen. Painting, sizing
 * and hit testing of the chips all rest on chipRects, so they have to stay in agreement with
 * chipWidth.
 */
#include "Views/Panel/LinksToolbar.h"

#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace mirvane {

namespace {

constexpr qreal kChipSpacing = 8;
constexpr qreal kStripMargin = 20;
constexpr qreal kChipHeight = 28;
constexpr qreal kGlowRoom = 10; // above and below, for the selected chip's glow

QFont titleFont()
{
    return Theme::font(12, QFont::DemiBold, Theme::Design::rounded);
}

QFont countFont()
{
    return Theme::font(10, QFont::Bold, Theme::Design::rounded);
}

// Symbol, title and count with 6 points between, 12 points either side.
qreal chipWidth(const LinkChip &chip)
{
    // The fixed parts add up to 46, so a title 50 wide with a count 7 wide gives a chip of 103.
    // paintEvent steps through the same distances; a change here has to be made there as well.
    return 12 + 10 + 6 + QFontMetricsF(titleFont()).horizontalAdvance(chip.title) + 6
        + QFontMetricsF(countFont()).horizontalAdvance(QString::number(chip.count)) + 12;
}

// The white-5 % rounded row behind the add-link field.
class AddLinkRow final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the one pixel wide outline falls on whole pixels and is
        // not cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::surfaceStroke(), 1));
        p.setBrush(Theme::white(0.05));
        p.drawRoundedRect(r, 14, 14);
        symbols::paint(p, QRectF(14, height() / 2.0 - 8, 16, 16), QStringLiteral("plus.circle.fill"),
                       Theme::accentStart());
    }
};

} // namespace

// --- chips -------------------------------------------------------------------

LinkChipStrip::LinkChipStrip(LinksToolbarModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    // The scroll area does not resize the strip, so the strip takes its new size itself whenever
    // titles or counts change the width; without that, chips at the end would be cut off.
    connect(&m_model, &LinksToolbarModel::chipsChanged, this, [this] {
        updateGeometry();
        resize(sizeHint());
        update();
    });
}

QColor LinkChipStrip::tint(const LinkChip &chip)
{
    // The chip for all links has no kind and gets a fixed cyan.
    return chip.kind ? Theme::tint(*chip.kind) : QColor(34, 211, 238);
}

QList<QRectF> LinkChipStrip::chipRects() const
{
    // Lays the chips out from left to right. With widths of 100 and 80 they start at 20 and 128,
    // the second ends at 208, and sizeHint adds the right margin to reach 228.
    QList<QRectF> rects;
    qreal x = kStripMargin;
    for (const LinkChip &chip : m_model.chips()) {
        const qreal w = chipWidth(chip);
        rects.append(QRectF(x, kGlowRoom, w, kChipHeight));
        x += w + kChipSpacing;
    }
    return rects;
}

QSize LinkChipStrip::sizeHint() const
{
    const QList<QRectF> rects = chipRects();
    const qreal right = rects.isEmpty() ? 0 : rects.last().right();
    // Rounded up so that a fractional width never clips the last chip. The height is 28 + 2 * 10 =
    // 48 whatever the chips are.
    return QSize(int(std::ceil(right + kStripMargin)), int(kChipHeight + 2 * kGlowRoom));
}

void LinkChipStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QList<LinkChip> chips = m_model.chips();
    // Rects and chips are matched by index, which holds because chipRects walks the same model
    // list in the same order.
    const QList<QRectF> rects = chipRects();
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const LinkChip &chip = chips.at(i);
        const QRectF r = rects.at(i);
        const QColor color = tint(chip);
        const qreal radius = r.height() / 2;
        // The glow goes down before the fill so that the chip covers its middle; it reaches beyond
        // the rect into the room kept above and below.
        if (chip.selected) {
            QColor glow = color;
            glow.setAlphaF(0.5);
            paintSoftShadow(p, r, radius, 10, glow, QPointF());
        }
        QColor fill = color;
        fill.setAlphaF(chip.selected ? 0.85 : 0.13);
        p.setBrush(fill);
        if (chip.selected) {
            p.setPen(Qt::NoPen);
        } else {
            QColor border = color;
            border.setAlphaF(0.4);
            p.setPen(QPen(border, 1));
        }
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        // A selected chip has a nearly solid fill and needs white text; the others write in their
        // own colour on a faint tint of it.
        const QColor ink = chip.selected ? QColor(Qt::white) : color;
        qreal x = r.left() + 12;
        symbols::paint(p, QRectF(x, r.center().y() - 5, 10, 10), chip.symbol, ink);
        x += 10 + 6;
        p.setPen(ink);
        p.setFont(titleFont());
        const qreal titleWidth = QFontMetricsF(titleFont()).horizontalAdvance(chip.title);
        // One extra unit of width keeps rounding in the text layout from clipping the last letter.
        p.drawText(QRectF(x, r.top(), titleWidth + 1, r.height()), Qt::AlignVCenter, chip.title);
        x += titleWidth + 6;
        QColor countInk = ink;
        countInk.setAlphaF(0.75);
        p.setPen(countInk);
        p.setFont(countFont());
        p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter, QString::number(chip.count));
    }
}

void LinkChipStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QList<LinkChip> chips = m_model.chips();
    const QList<QRectF> rects = chipRects();
    // A release in the gap between two chips or in the margins hits no rect and leaves the choice
    // as it is.
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (rects.at(i).contains(event->position())) {
            // Nothing is repainted here; the new selection shows once the model reports
            // chipsChanged.
            m_model.choose(chips.at(i).kind);
            return;
        }
    }
}

// --- the toolbar ---------------------------------------------------------------

LinksToolbar::LinksToolbar(const HistoryStore &store, HistoryPanelModel &panel,
                           std::function<void(const QString &)> onAddLink, QWidget *parent)
    : QWidget(parent)
    , m_model(new LinksToolbarModel(store, panel, std::move(onAddLink), this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    // Comes to 0, since the strip already has 10 empty points below its chips for the glow. The
    // visible gap is therefore still 10.
    column->setSpacing(10 - int(kGlowRoom));

    m_strip = new LinkChipStrip(*m_model, this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_strip);
    // The strip keeps its own width, which may exceed the viewport; made resizable, it would be
    // fitted to the viewport instead.
    m_scroll->setWidgetResizable(false);
    // The scroll area turns the strip's background fill on; the glass shows through instead.
    m_strip->setAutoFillBackground(false);
    m_scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    m_scroll->setFixedHeight(m_strip->sizeHint().height());
    m_strip->resize(m_strip->sizeHint());
    column->addWidget(m_scroll);

    auto *outer = new QHBoxLayout;
    outer->setContentsMargins(20, 0, 20, 0);
    auto *rowWidget = new AddLinkRow(this);
    auto *row = new QHBoxLayout(rowWidget);
    // The left margin of 40 clears the plus symbol, which AddLinkRow paints at 14 with a width of
    // 16, and leaves 10 before the text.
    row->setContentsMargins(14 + 16 + 10, 6, 6, 6);
    row->setSpacing(10);
    m_field = new QLineEdit(rowWidget);
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Paste a link to save it with a page preview…"));
    m_field->setFont(Theme::font(13, QFont::Normal, Theme::Design::rounded));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; "
                                          "selection-background-color: #8B5CF6; }")
                               .arg(Theme::styleColor(Theme::textPrimary())));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::PlaceholderText, Theme::textTertiary());
    m_field->setPalette(palette);
    row->addWidget(m_field, 1);
    m_save = new PillButton(QStringLiteral("Save link"), QString(), rowWidget);
    m_save->setFocusPolicy(Qt::NoFocus);
    // The button takes ownership of the effect. refresh casts the button's effect back to this
    // type, so no other kind of effect may be set on it.
    auto *fade = new QGraphicsOpacityEffect(m_save);
    m_save->setGraphicsEffect(fade);
    row->addWidget(m_save);
    outer->addWidget(rowWidget);
    column->addLayout(outer);

    connect(m_field, &QLineEdit::textChanged, m_model, &LinksToolbarModel::setDraft);
    connect(m_field, &QLineEdit::returnPressed, m_model, &LinksToolbarModel::submit);
    connect(m_save, &QAbstractButton::clicked, m_model, &LinksToolbarModel::submit);
    // The comparison matters while typing: field and draft are already equal then, and setting the
    // text again would move the cursor to the end. They differ when the model empties the draft
    // after a submit, and only then is the field rewritten. The textChanged this causes ends in
    // setDraft, which ignores an equal text.
    connect(m_model, &LinksToolbarModel::draftChanged, this, [this] {
        if (m_field->text() != m_model->draft())
            m_field->setText(m_model->draft());
        refresh();
    });
    connect(m_model, &LinksToolbarModel::chipsChanged, this, [this] {
        m_scroll->setFixedHeight(m_strip->sizeHint().height());
    });
    // No draftChanged has fired yet, so the button is brought into its first state by hand.
    refresh();
}

void LinksToolbar::refresh()
{
    // Return in the field reaches submit even while the button is disabled; submit checks the
    // draft again itself.
    const bool valid = m_model->draftIsValid();
    m_save->setEnabled(valid);
    static_cast<QGraphicsOpacityEffect *>(m_save->graphicsEffect())->setOpacity(valid ? 1.0 : 0.5);
}

// Clearing the field emits textChanged, which empties the model's draft and disables the button
// too. Hiding a parent widget also leads here.
void LinksToolbar::hideEvent(QHideEvent *event)
{
    // Leaving the Links section discards what was typed.
    m_field->clear();
    QWidget::hideEvent(event);
}

} // namespace mirvane
