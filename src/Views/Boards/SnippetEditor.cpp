/*
 * Shows the selected snippet in a fixed-width column, either editable or read-only, with its
 * variables as chips below the text. Both forms are built once in the constructor, and refresh()
 * only switches visibility, text and stretch according to the model. Typing goes from the title
 * and body into the model's drafts. The model's draftsLoaded signal refills those two fields with
 * their own signals blocked, and its changed signal updates the rest of the column. With no
 * snippet selected, a stacked page with a painted hint takes the place of the fields.
 */
#include "Views/Boards/SnippetEditor.h"

#include "Views/Boards/BoardPageModel.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirvane {

// The variable chips under the body: "{name}" capsules, wrapped onto as
// many rows as they need.
class VariableChips : public QWidget {
public:
    explicit VariableChips(QWidget *parent) : QWidget(parent) {}

    // An unchanged list returns early, since refresh() calls this whenever a snippet is selected.
    // updateGeometry() is needed because other names can need another number of rows, and the
    // column has to ask for the height again.
    void setNames(const QStringList &names)
    {
        if (names == m_names)
            return;
        m_names = names;
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // Rounded up, so a fractional height does not cut off the last row.
    int heightForWidth(int width) const override { return int(std::ceil(layout(width).second)); }
    QSize sizeHint() const override { return QSize(300, heightForWidth(300)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font());
        // The same layout() gives the height and the painted rects, so the painting matches the
        // height reported for this width.
        const auto [rects, height] = layout(width());
        QColor fill = Theme::accentEnd();
        fill.setAlphaF(0.12f);
        for (int i = 0; i < rects.size(); ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(rects[i], rects[i].height() / 2, rects[i].height() / 2);
            p.setPen(Theme::accentEnd());
            p.drawText(rects[i], Qt::AlignCenter, text(i));
        }
    }

private:
    // One font for measuring and painting; with two, the text could outgrow its capsule.
    static QFont font() { return Theme::font(11, QFont::DemiBold, Theme::Design::monospaced); }
    QString text(int i) const { return QStringLiteral("{") + m_names[i] + QStringLiteral("}"); }

    // Places the chips left to right and starts a new row when the next one would pass the width.
    // With width 100, h 20 and chips 60 and 50 wide, the first sits at x 0; the second would end
    // at 66 + 50 = 116, so it goes to x 0, y 26, and the height is 46. No names give height 0.
    std::pair<QList<QRectF>, qreal> layout(int width) const
    {
        QList<QRectF> rects;
        const QFontMetricsF metrics(font());
        const qreal h = metrics.height() + 6;
        qreal x = 0;
        qreal y = 0;
        for (int i = 0; i < m_names.size(); ++i) {
            const qreal w = metrics.horizontalAdvance(text(i)) + 14;
            // The x > 0 test leaves a chip wider than the whole row where it is when it already
            // starts one; without it, such a chip would leave an empty row above itself.
            if (x > 0 && x + w > width) {
                x = 0;
                y += h + 6;
            }
            rects << QRectF(x, y, w, h);
            x += w + 6;
        }
        return {rects, m_names.isEmpty() ? 0 : y + h};
    }

    QStringList m_names;
};

namespace {

// "Add a snippet to get started" / "Select a snippet".
class EditorEmptyState : public QWidget {
public:
    // The text is read from the model at paint time, so a change shows only after a repaint, which
    // refresh() asks for.
    EditorEmptyState(BoardPageModel &model, QWidget *parent) : QWidget(parent), m_model(model) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = rect().center();
        const QRectF symbol(centre.x() - 16, centre.y() - 32, 32, 32);
        symbols::paint(p, symbol, QStringLiteral("text.badge.plus"), Theme::accentStart());
        p.setPen(Theme::textPrimary());
        p.setFont(Theme::font(14, QFont::DemiBold, Theme::Design::rounded));
        p.drawText(QRectF(10, symbol.bottom() + 10, width() - 20, 22), Qt::AlignCenter, m_model.emptyStateText());
    }

private:
    BoardPageModel &m_model;
};

const QString kFieldStyle = QStringLiteral(
    "QLineEdit { background: transparent; border: none; color: rgba(255,255,255,240); "
    "selection-background-color: #8B5CF6; }");
const QString kBodyStyle = QStringLiteral(
    "QPlainTextEdit { background: rgba(0,0,0,77); border: 1px solid rgba(255,255,255,31); border-radius: 12px; "
    "padding: 10px; color: rgba(255,255,255,240); selection-background-color: #8B5CF6; }");

} // namespace

SnippetEditor::SnippetEditor(BoardPageModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("SnippetEditor"));
    setFixedWidth(columnWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);
    m_empty = new EditorEmptyState(model, m_stack);
    m_stack->addWidget(m_empty);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto *column = m_column = new QVBoxLayout(content);
    column->setContentsMargins(20, 54, 20, 20);
    column->setSpacing(14);

    m_title = new QLineEdit(content);
    m_title->setObjectName(QStringLiteral("SnippetTitle"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    m_title->setFont(Theme::font(17, QFont::Bold, Theme::Design::rounded));
    m_title->setStyleSheet(kFieldStyle);
    column->addWidget(m_title);
    m_body = new QPlainTextEdit(content);
    m_body->setObjectName(QStringLiteral("SnippetBody"));
    m_body->setFont(Theme::font(13, QFont::Normal, Theme::Design::rounded));
    m_body->setMinimumHeight(220);
    m_body->setStyleSheet(kBodyStyle);
    // Tab moves on to the next field instead of typing a tab into the snippet.
    m_body->setTabChangesFocus(true);
    // The body takes the column's spare height, and gives it back when the
    // chips below it grow: the buttons stay where they are while the user
    // types, and the body scrolls its text instead.
    column->addWidget(m_body, 1);
    m_hint = new QLabel(
        QStringLiteral("Use {variable_name} for parts you fill in each time. {date}, {time} and {weekday} fill "
                       "themselves."),
        content);
    m_hint->setWordWrap(true);
    m_hint->setFont(Theme::captionFont());
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textTertiary())));
    column->addWidget(m_hint);

    m_teamTitle = new QLabel(content);
    // Plain text, so markup in a snippet is shown as written and not rendered.
    m_teamTitle->setTextFormat(Qt::PlainText);
    m_teamTitle->setWordWrap(true);
    m_teamTitle->setFont(Theme::font(17, QFont::Bold, Theme::Design::rounded));
    m_teamTitle->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::styleColor(Theme::textPrimary())));
    column->addWidget(m_teamTitle);
    m_teamBody = new QLabel(content);
    m_teamBody->setTextFormat(Qt::PlainText);
    m_teamBody->setWordWrap(true);
    m_teamBody->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_teamBody->setFont(Theme::font(13, QFont::Normal, Theme::Design::rounded));
    m_teamBody->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(0,0,0,77); border-radius: 12px; "
                                             "padding: 12px; }")
                                  .arg(Theme::styleColor(Theme::textPrimary())));
    column->addWidget(m_teamBody);

    m_chips = new VariableChips(content);
    column->addWidget(m_chips);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_paste = new PillButton(QStringLiteral("Paste"), QStringLiteral("return"), content);
    m_paste->setProminent(true);
    m_save = new PillButton(QStringLiteral("Save"), QString(), content);
    m_delete = new PillButton(QString(), QStringLiteral("trash"), content);
    m_delete->setDestructive(true);
    m_delete->setToolTip(QStringLiteral("Delete"));
    for (PillButton *button : {m_paste, m_save, m_delete}) {
        button->setFocusPolicy(Qt::NoFocus);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    // This stretch must stay the last item of the column: refresh() finds it at count() - 1 to
    // change its factor.
    column->addStretch(1);
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turned it on
    m_stack->addWidget(m_scroll);

    connect(m_title, &QLineEdit::textChanged, &m_model, &BoardPageModel::setTitleDraft);
    connect(m_body, &QPlainTextEdit::textChanged, this, [this] { m_model.setBodyDraft(m_body->toPlainText()); });
    connect(m_paste, &PillButton::clicked, &m_model, &BoardPageModel::pasteSelected);
    connect(m_save, &PillButton::clicked, &m_model, &BoardPageModel::save);
    connect(m_delete, &PillButton::clicked, &m_model, &BoardPageModel::deleteSelected);
    connect(&m_model, &BoardPageModel::draftsLoaded, this, &SnippetEditor::loadDrafts);
    connect(&m_model, &BoardPageModel::changed, this, &SnippetEditor::refresh);
    // No signal arrives for what the model already holds, so the fields are filled once by hand.
    loadDrafts();
    refresh();
}

void SnippetEditor::loadDrafts()
{
    // The fields show the buffers; loading them is no edit.
    const QSignalBlocker titleBlock(m_title);
    const QSignalBlocker bodyBlock(m_body);
    // Setting the text again would move the cursor and drop the undo history, so equal text is
    // left alone.
    if (m_title->text() != m_model.titleDraft())
        m_title->setText(m_model.titleDraft());
    if (m_body->toPlainText() != m_model.bodyDraft())
        m_body->setPlainText(m_model.bodyDraft());
    // The blocked signals tell the model nothing, so the rest of the column is brought up to date
    // here.
    refresh();
}

// May run while the user types. It leaves the text of the title and body fields alone, so the
// cursor stays where it is.
void SnippetEditor::refresh()
{
    const auto snippet = m_model.selectedSnippet();
    m_stack->setCurrentWidget(snippet ? static_cast<QWidget *>(m_scroll) : m_empty);
    m_empty->update();
    if (!snippet)
        return;
    const bool own = m_model.isEditable();
    // The widgets of an own snippet and those of a team snippet are never shown together. Hidden
    // ones take no room or spacing in the column.
    for (QWidget *widget : std::initializer_list<QWidget *>{m_title, m_body, m_hint, m_save, m_delete})
        widget->setVisible(own);
    // Read-only text keeps the buttons right under it; the tail takes the rest.
    m_column->setStretch(m_column->count() - 1, own ? 0 : 1);
    m_teamTitle->setVisible(!own);
    m_teamBody->setVisible(!own);
    if (!own) {
        m_teamTitle->setText(snippet->title);
        m_teamBody->setText(snippet->body);
    }
    const QStringList chips = m_model.chips();
    m_chips->setNames(chips);
    m_chips->setVisible(!chips.isEmpty());
    // Only Save follows the model's state; Paste stays enabled for own and team snippets alike.
    m_save->setEnabled(m_model.isSaveEnabled());
}

void SnippetEditor::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Theme::black(0.16));
}

} // namespace mirvane
