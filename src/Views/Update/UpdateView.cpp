/*
 * Builds the update window once, with a fixed header, and swaps the single block beneath it
 * whenever showState is handed an updater state. makeContent chooses that block by the state's
 * kind and wires its buttons to the callbacks in m_actions; each callback is tested before it is
 * called, so a button with an empty one does nothing. A click changes nothing in the window by
 * itself: the block stays until showState runs again. Release notes pass through plainNotes, and
 * the labels for them and for the other texts come from textLabel, which forces plain text.
 */
#include "Views/Update/UpdateView.h"

#include "Views/Panel/ClipPreview.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace mirvane {

namespace {

using Kind = Updater::State::Kind;

const QColor kGreen = Theme::color(0x34D399);
const QColor kRed = Theme::color(0xFCA5A5);

QLabel *textLabel(const QString &text, const QFont &font, const QColor &color)
{
    // Made without a parent: the layout the label is added to hands it to the widget that carries
    // the layout, which then owns it.
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // failure texts come from servers
    label->setWordWrap(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::styleColor(color)));
    return label;
}

// A symbol and a text side by side, both in one colour.
QWidget *symbolLabel(const QString &symbol, const QString &text, const QColor &color)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = Theme::font(13);
    auto *icon = new QLabel;
    // The icon is as tall as one line of the text. The height can be fractional, so the label is
    // rounded up: 15.6 gives a 16 by 16 box and the pixmap's edge is not cut off.
    const qreal side = QFontMetricsF(font).height();
    icon->setPixmap(symbols::pixmap(symbol, color, side, row->devicePixelRatioF()));
    icon->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    // Aligned to the top so that the symbol stays beside the first line when a long text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(textLabel(text, font, color), 1);
    return row;
}

// A small turning arc, moving only while it is shown.
class Spinner final : public QWidget {
public:
    Spinner()
    {
        setFixedSize(16, 16);
        // Integer division makes this 33 ms, about 30 repaints a second.
        m_timer.setInterval(1000 / 30);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_phase += 1.0 / 45; // one turn a second
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintSpinner(painter, QRectF(rect()).adjusted(1, 1, -1, -1), m_phase, Theme::textSecondary());
    }
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }

private:
    QTimer m_timer;
    qreal m_phase = 0;
};

QWidget *spinnerRow(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new Spinner, 0, Qt::AlignVCenter);
    layout->addWidget(textLabel(text, Theme::font(13), Theme::textSecondary()), 1, Qt::AlignVCenter);
    return row;
}

// The notes: a scroll view, as tall as its text up to 220 points, on a dark
// rounded panel with 12 points of padding.
class NotesPanel final : public QWidget {
public:
    explicit NotesPanel(const QString &notes)
        : m_scroll(new QScrollArea)
        , m_label(textLabel(notes, Theme::font(13, QFont::Normal, Theme::Design::rounded), Theme::textSecondary()))
    {
        m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_scroll->setFrameShape(QFrame::NoFrame);
        // Lets the label follow the viewport's width. With the horizontal bar off, a label wider
        // than the viewport would have text nobody could scroll to; this way it wraps instead.
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        m_scroll->viewport()->setAutoFillBackground(false);
        m_scroll->verticalScrollBar()->setStyleSheet(Theme::thinScrollBarStyle());
        m_scroll->setWidget(m_label);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        layout->addWidget(m_scroll);
        // The layout may not stretch or squeeze the height. It follows from the wrapped text, so
        // sizeHint works it out and resizeEvent applies it.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Without a width yet, 488 stands in: the window's 540 less its two side margins of 26.
        // That leaves 488 - 24 = 464 for the text. The floor of 100 keeps the wrapping width
        // usable, and positive, in a very narrow panel.
        const int textWidth = std::max(100, (width() > 0 ? width() : 488) - 2 * kPadding);
        const int text = m_label->heightForWidth(textWidth);
        // Text 100 high gives a panel of 124. Text 300 high would need 324, so the panel stops at
        // 220 and the rest is reached by scrolling.
        return QSize(QWidget::sizeHint().width(), std::min(kMaxHeight, text + 2 * kPadding));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::black(0.3));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Only a new width wraps the text differently. setFixedHeight causes a resize of its own,
        // but with the width unchanged, so this test also keeps the handler from answering itself.
        if (event->oldSize().width() != width()) {
            setFixedHeight(sizeHint().height());
        }
    }

private:
    static constexpr int kPadding = 12;
    static constexpr int kMaxHeight = 220;
    QScrollArea *m_scroll;
    QLabel *m_label;
};

} // namespace

UpdateView::UpdateView(const QString &appVersion, Actions actions, QWidget *parent)
    : GlassWindow(parent, Qt::Window)
    , m_actions(std::move(actions))
    , m_column(new QVBoxLayout(this))
{
    setWindowTitle(QStringLiteral("Software Update"));
    setTitled(true);
    closeOnEscape(this);
    resize(540, 520);
    setMinimumSize(540, 500);

    m_column->setContentsMargins(26, 26, 26, 26);
    m_column->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(Theme::appIcon().pixmap(64, 64));
    icon->setFixedSize(64, 64);
    // QIcon may return a pixmap smaller than the size asked for; scaling fills the 64 by 64 label
    // all the same.
    icon->setScaledContents(true);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    // This stretch and the one after the two labels share the spare height, which centres the
    // names beside the icon.
    names->addStretch(1);
    names->addWidget(textLabel(QStringLiteral("Software Update"),
                               Theme::font(20, QFont::ExtraBold, Theme::Design::rounded), Qt::white));
    names->addWidget(textLabel(QStringLiteral("You have Mirvane ") + appVersion, Theme::captionFont(),
                               Theme::textSecondary()));
    names->addStretch(1);
    header->addLayout(names, 1);
    m_column->addLayout(header);

    // The first block goes in before the stretch, so it sits right under the header and the spare
    // height falls below it. Later blocks take over its place in the column, which keeps that
    // order.
    showState(Updater::State());
    m_column->addStretch(1);
}

void UpdateView::showState(const Updater::State &state)
{
    // The new block is built first, because replaceWidget needs it to take over the old one's
    // place in the column.
    QWidget *block = makeContent(state);
    if (m_content) {
        delete m_column->replaceWidget(m_content, block); // the item that held the old block
        // A button inside the old block may have led to this call through its callback, so the
        // block is not deleted on the spot: its click handler must be able to return first. Until
        // the deletion happens it is still a child of the window, and hiding it keeps it from
        // being drawn over the new block.
        m_content->deleteLater();
        m_content->hide();
    } else {
        m_column->addWidget(block);
    }
    block->show(); // now, not on the layout's later turn
    m_content = block;
}

QWidget *UpdateView::makeContent(const Updater::State &state)
{
    // Each kind except available returns from inside the switch; available breaks out to the
    // longer block below. A kind added to the enum without a case here would end up there too and
    // be shown as an available update.
    switch (state.kind) {
    // idle shares the row of checking, so a window opened before a check has begun already reads
    // as if one were running.
    case Kind::idle:
    case Kind::checking:
        return spinnerRow(QStringLiteral("Checking for updates…"));
    case Kind::downloading:
        return spinnerRow(QStringLiteral("Downloading and verifying…"));
    case Kind::installing:
        return spinnerRow(QStringLiteral("Installing… Mirvane will restart in a moment."));
    case Kind::upToDate:
        return symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Mirvane is up to date."), kGreen);
    case Kind::failed: {
        auto *block = new QWidget;
        auto *layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), state.text, kRed));
        auto *again = new PillButton(QStringLiteral("Try Again"));
        connect(again, &PillButton::clicked, this, [this] {
            if (m_actions.tryAgain)
                m_actions.tryAgain();
        });
        layout->addWidget(again, 0, Qt::AlignLeft);
        return block;
    }
    case Kind::ready: {
        auto *block = new QWidget;
        auto *layout = new QVBoxLayout(block);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(symbolLabel(QStringLiteral("checkmark.seal.fill"), QStringLiteral("Download verified."), kGreen));
        // Just the last part of the path is shown: "/tmp/updates/app.tar.gz" becomes "app.tar.gz".
        layout->addWidget(textLabel(readyText(QFileInfo(state.archivePath).fileName(), state.packageManaged),
                                    Theme::captionFont(), Theme::textSecondary()));
        auto *quit = new PillButton(QStringLiteral("Quit Mirvane"));
        quit->setProminent(true);
        quit->setFixedWidth(180);
        connect(quit, &PillButton::clicked, this, [this] {
            if (m_actions.quit)
                m_actions.quit();
        });
        layout->addWidget(quit, 0, Qt::AlignLeft);
        return block;
    }
    case Kind::available:
        break;
    }

    // The click handlers below run after this call has returned, when the caller's state may be
    // gone. They therefore capture this copy by value rather than a reference into state.
    const UpdateDTO update = state.update;
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(textLabel(QStringLiteral("Mirvane ") + update.version + QStringLiteral(" is available"),
                                Theme::font(16, QFont::Bold, Theme::Design::rounded), Theme::textPrimary()));
    // The stock sentence replaces notes that have no value at all; notes that are present are
    // shown as plainNotes leaves them.
    layout->addWidget(new NotesPanel(plainNotes(update.notesHtml.value_or(QStringLiteral("Improvements and fixes.")))));

    auto *buttons = new QHBoxLayout;
    // An update that doesn't say whether it is mandatory counts as optional and can be skipped.
    if (!update.mandatory.value_or(false)) {
        auto *skip = new PillButton(QStringLiteral("Skip This Version"));
        connect(skip, &PillButton::clicked, this, [this, update] {
            if (m_actions.skip)
                m_actions.skip(update);
        });
        buttons->addWidget(skip);
    }
    // Added whether or not the skip button is there, so the install button stays at the right edge
    // in both cases.
    buttons->addStretch(1);
    auto *install = new PillButton(QStringLiteral("Download & Install"), QStringLiteral("arrow.down.circle.fill"));
    install->setProminent(true);
    install->setFixedWidth(220);
    connect(install, &PillButton::clicked, this, [this, update] {
        if (m_actions.download)
            m_actions.download(update);
    });
    buttons->addWidget(install);
    layout->addLayout(buttons);
    return block;
}

QString UpdateView::plainNotes(const QString &html)
{
    // Matches "<", at least one character other than ">", then ">". A "<" with no ">" after it is
    // not a match and stays in the text. Being static, the pattern is built once and reused.
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = html;
    // The order matters. Tags that stand for a bullet or a break are turned into text before the
    // pattern removes what is left, and entities are decoded after that, so an escaped tag
    // survives as text: "<li>Use &lt;b&gt;</li>" becomes "• Use <b>" and a line break. The literal
    // replacements match exactly this spelling, so a list item with attributes is removed by the
    // pattern and gets no bullet.
    text.replace(QStringLiteral("<li>"), QStringLiteral("• "))
        .replace(QStringLiteral("</li>"), QStringLiteral("\n"))
        .replace(QStringLiteral("<br>"), QStringLiteral("\n"))
        .replace(QStringLiteral("<br/>"), QStringLiteral("\n"))
        .replace(QStringLiteral("</p>"), QStringLiteral("\n\n"))
        .remove(tag)
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"))
        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // Drops the line breaks that a closing list item or paragraph leaves at the end, which would
    // otherwise make the notes panel taller.
    return text.trimmed();
}

QString UpdateView::readyText(const QString &archiveName, bool packageManaged)
{
    // Both answers name the archive and the file manager; they differ in who replaces the program,
    // the package manager or the user.
    if (packageManaged)
        return QStringLiteral("Mirvane was installed by your system's package manager, so it doesn't replace "
                              "itself. Update Mirvane with the package manager. The verified ")
            + archiveName + QStringLiteral(" is shown in the file manager.");
    return QStringLiteral("Mirvane couldn't replace itself automatically, so ") + archiveName
        + QStringLiteral(" is shown in the file manager. Quit Mirvane, then unpack it in place of the old Mirvane "
                         "folder.");
}

} // namespace mirvane
