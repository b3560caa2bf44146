/*
 * Builds the clipboard history window and wires it together: a frameless floating window that is
 * hidden rather than closed, and the view inside it with sidebar, search, card grid, detail pane
 * and board page. Key presses reach the view through application-wide filters and are decided by
 * the panel model. The model's signals then come back to refresh, which picks the visible page and
 * places the search row again. Typed text flows to the model and is written back only when the two
 * differ. Changes to a mapped window's level and its activation go to the X11 window manager as
 * client messages.
 */
#include "Views/Panel/HistoryPanel.h"

#include "Services/AppState/AppSettings.h"
#include "Services/History/HistoryStore.h"
#include "Views/Boards/BoardPageModel.h"
#include "Views/Boards/BoardView.h"
#include "Views/Detail/DetailPane.h"
#include "Views/Panel/ClipPreview.h"
#include "Views/Panel/ItemGrid.h"
#include "Views/Panel/LightboxView.h"
#include "Views/Panel/LinksToolbar.h"
#include "Views/Panel/SidebarView.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <xcb/xcb.h>

#include <algorithm>

namespace mirvane {

namespace {

// Gives null when there is no application object or Qt runs on a platform other than X11, so
// callers must test it. The connection belongs to Qt and must not be closed here.
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer, so each call costs a round trip. The 0 passed as only-if-exists
// makes the server create a name it does not know yet; a failed request yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *conn, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb hands the reply over as malloc memory owned by the caller; free accepts the null of a
    // failed request.
    free(reply);
    return result;
}

// A client message to the root window about `window`, as the window manager
// protocol asks for state changes and activation of mapped windows.
void sendRootMessage(QWidget *widget, const char *type, std::array<quint32, 5> data)
{
    xcb_connection_t *conn = x11Connection();
    // A widget without a window handle has no native window yet, and winId() below would force one
    // into being.
    if (!conn || !widget->windowHandle())
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 means the payload is five 32-bit values, which is exactly the size of the data
    // array copied below.
    event.format = 32;
    event.window = xcb_window_t(widget->winId());
    event.type = atom(conn, type);
    std::copy(data.begin(), data.end(), event.data.data32);
    // The window manager listens on the root window with these substructure masks; the message is
    // addressed to root while event.window names the window it is about.
    xcb_send_event(conn, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // xcb only queues requests, so without the flush the message could wait until something else
    // is sent.
    xcb_flush(conn);
}

// Tells whether typing in the widget changes text. Null and read-only fields give false, so a
// focused but read-only text view does not count as a field that needs the keys.
bool isEditableField(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return !line->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(widget))
        return !text->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    return false;
}


// A 1-point full-height bar in the surface stroke colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedWidth(1); }
protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        // Only the exposed part is filled, which keeps partial repaints of a tall bar cheap.
        fillInBands(p, event->rect(), Theme::surfaceStroke());
    }
};

// The search capsule (symbol, field, clear button, count) and the chips row.
class SearchHeader : public QWidget {
public:
    SearchHeader(HistoryPanelModel &model, QWidget *parent) : QWidget(parent), m_model(model) {}
    static constexpr int capsuleHeight = 48;
    // Shared geometry for painting and for HistoryView::resizeEvent, which places the real field
    // inside it. It depends on the width alone: a header 600 wide gives a capsule from x 20 to
    // 504, whether or not chips are shown.
    QRectF capsule() const { return QRectF(20, 16, width() - 20 - 96, capsuleHeight); }
    // The height is 74 without chips (16 + 48 + 10) and 106 with them, as the row adds a gap of 10
    // and boxes of 22. The layout learns of a change through updateGeometry() in
    // HistoryView::refresh.
    QSize sizeHint() const override
    {
        return QSize(400, 16 + capsuleHeight + (m_model.chips().isEmpty() ? 0 : 10 + 22) + 10);
    }
    // The pill is anchored at its right edge, 16 inside the capsule, and grows leftwards with the
    // digits. Its left edge limits the search field, so a new count also needs the field placed
    // again.
    QRectF countRect() const
    {
        const QString count = QString::number(m_model.count());
        const QFont font = countFont();
        const qreal w = QFontMetricsF(font).horizontalAdvance(count) + 18;
        const QRectF c = capsule();
        return QRectF(c.right() - 16 - w, c.center().y() - 11, w, 22);
    }
    static QFont countFont()
    {
        QFont font = Theme::font(12, QFont::Bold, Theme::Design::rounded);
        return font;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one-pixel pen on pixel centres, which keeps the border
        // crisp and inside the capsule.
        const QRectF c = capsule().adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal r = c.height() / 2;
        p.setBrush(Theme::black(0.28));
        QLinearGradient border(c.topLeft(), c.topRight());
        QColor start = Theme::accentStart();
        start.setAlphaF(0.6);
        QColor end = Theme::accentEnd();
        end.setAlphaF(0.35);
        border.setColorAt(0, start);
        border.setColorAt(1, end);
        p.setPen(QPen(QBrush(border), 1));
        p.drawRoundedRect(c, r, r);
        symbols::paint(p, QRectF(c.left() + 16, c.center().y() - 8, 16, 16), QStringLiteral("magnifyingglass"),
                       Theme::accentStart());
        const QRectF count = countRect();
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::white(0.08));
        p.drawRoundedRect(count, 11, 11);
        p.setFont(countFont());
        p.setPen(Theme::textSecondary());
        p.drawText(count, Qt::AlignCenter, QString::number(m_model.count()));

        const QStringList chips = m_model.chips();
        if (chips.isEmpty())
            return;
        qreal x = 26;
        const qreal y = capsule().bottom() + 10;
        symbols::paint(p, QRectF(x, y + 4, 14, 14), QStringLiteral("sparkles"), Theme::accentStart());
        x += 20;
        const QFont font = Theme::font(11, QFont::DemiBold, Theme::Design::rounded);
        p.setFont(font);
        for (const QString &chip : chips) {
            // The padding is 9 on each side: a text 40 wide gets a box of 58, and the next box
            // starts 64 further right.
            const qreal w = QFontMetricsF(font).horizontalAdvance(chip) + 18;
            const QRectF box(x, y, w, 22);
            QColor fill = Theme::accentStart();
            fill.setAlphaF(0.22);
            QColor stroke = Theme::accentStart();
            stroke.setAlphaF(0.5);
            p.setBrush(fill);
            p.setPen(QPen(stroke, 1));
            p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
            p.setPen(Theme::textPrimary());
            p.drawText(box, Qt::AlignCenter, chip);
            x += w + 6;
        }
    }

private:
    HistoryPanelModel &m_model;
};

// "Nothing copied yet" for an empty history, else no results for the query.
class ContentState : public QWidget {
public:
    ContentState(HistoryPanelModel &model, QWidget *parent) : QWidget(parent), m_model(model) {}
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Any content other than emptyHistory gets the no-results wording, with the query quoted
        // when there is one.
        const bool empty = m_model.content() == HistoryPanelModel::Content::emptyHistory;
        const QString symbol = empty ? QStringLiteral("doc.on.clipboard") : QStringLiteral("magnifyingglass");
        const QString title = empty ? QStringLiteral("Nothing copied yet")
                              : m_model.query().isEmpty()
                                  ? QStringLiteral("No Results")
                                  : QStringLiteral("No Results for “%1”").arg(m_model.query());
        const QString description = empty ? QStringLiteral("Copy text, links or images and they appear here.")
                                          : QStringLiteral("Check the spelling or try a new search.");
        const QPointF centre = rect().center();
        symbols::paint(p, QRectF(centre.x() - 24, centre.y() - 70, 48, 48), symbol, Theme::textSecondary());
        p.setPen(Theme::textPrimary());
        p.setFont(Theme::font(20, QFont::Bold));
        const QRectF titleRect(20, centre.y() - 10, width() - 40, 28);
        // Eliding in the middle keeps the opening words and the closing quotation mark of a long
        // query in view.
        p.drawText(titleRect, Qt::AlignCenter,
                   QFontMetricsF(p.font()).elidedText(title, Qt::ElideMiddle, titleRect.width()));
        p.setPen(Theme::textSecondary());
        p.setFont(Theme::font(13));
        p.drawText(QRectF(20, centre.y() + 24, width() - 40, 20), Qt::AlignCenter, description);
    }
private:
    HistoryPanelModel &m_model;
};


// The button takes no focus, so clicking it leaves the keyboard where it was, normally in the
// search field. The style's radius of 14 is half the fixed size of 28; the two must change
// together to stay a circle.
QToolButton *circleButton(const QString &symbol, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(symbols::icon(symbol, Theme::textSecondary()));
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(28, 28);
    button->setToolTip(tooltip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background: "
                                         "rgba(255,255,255,20); } QToolButton:hover { background: rgba(255,255,255,40); }"));
    return button;
}

// The sync button: a circle like the close button whose symbol turns half a
// turn every 0.8 s while a sync runs and the panel shows, and stands upright
// again when the sync ends.
class SyncButton final : public QToolButton {
public:
    explicit SyncButton(QWidget *parent)
        : QToolButton(parent)
        , m_turn(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("syncButton"));
        setFixedSize(28, 28);
        setFocusPolicy(Qt::NoFocus);
        // Requests a repaint when the pointer enters or leaves, which the underMouse() test in
        // paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        m_turn->setStartValue(0.0);
        // Each loop jumps from 180 back to 0 degrees, which goes unnoticed only with a symbol that
        // looks the same after half a turn.
        m_turn->setEndValue(180.0);
        m_turn->setDuration(800);
        // A loop count of -1 runs until stop() is called, so followTurning must end it.
        m_turn->setLoopCount(-1);
        connect(m_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    // May be called repeatedly with the same value. The explicit update is needed because the
    // symbol depends on the flag even when no animation is running to trigger repaints.
    void setSyncing(bool syncing)
    {
        m_syncing = syncing;
        followTurning();
        update();
    }
    bool isTurning() const { return m_turn->state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::white(underMouse() ? 0.16 : 0.08));
        p.drawEllipse(QRectF(rect()));
        // Moving the origin to the centre first makes the rotation turn the symbol about its own
        // middle; it is then drawn from -7 to 7.
        p.translate(QRectF(rect()).center());
        // A stopped animation keeps its last value, so the angle is applied only while running;
        // otherwise the symbol would rest tilted.
        if (isTurning())
            p.rotate(m_turn->currentValue().toReal());
        symbols::paint(p, QRectF(-7, -7, 14, 14), syncButtonSymbol(m_syncing), Theme::textSecondary());
    }
    // A sync may have begun while the panel was hidden; the animation is started here in that
    // case.
    void showEvent(QShowEvent *event) override
    {
        QToolButton::showEvent(event);
        followTurning();
    }
    // Hiding the panel hides this child too, which stops the timer-driven repaints although the
    // sync goes on.
    void hideEvent(QHideEvent *event) override
    {
        QToolButton::hideEvent(event);
        followTurning();
    }

private:
    // The one place that starts or stops the animation, from the sync flag and the visibility
    // together. A running animation is left alone, so repeated calls do not disturb its angle.
    void followTurning()
    {
        const bool turn = m_syncing && isVisible();
        if (turn && !isTurning())
            m_turn->start();
        else if (!turn)
            m_turn->stop();
    }

    QVariantAnimation *m_turn;
    bool m_syncing = false;
};

} // namespace

// ---- KeyCatcher

KeyCatcher::KeyCatcher(QWidget *host, Handler handler)
    : QObject(host)
    , m_host(host)
    , m_handler(std::move(handler))
{
    // On the application object the filter sees the events of every widget, before the receiver
    // does. Qt asks the filter installed last first, so the order in which catchers are created
    // decides who gets a key first.
    qApp->installEventFilter(this);
}

KeyCatcher::~KeyCatcher()
{
    // The application object may already be gone when the catcher is destroyed during shutdown.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyCatcher::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first because this runs for every event in the application.
    if (event->type() != QEvent::KeyPress || !m_host || !m_handler)
        return false;
    // A press not taken travels on to the parents of its receiver and is
    // offered again; the handler changes nothing when it declines, so a
    // second offer gives the same answer.
    auto *widget = qobject_cast<QWidget *>(watched);
    // Keys for other windows, such as dialogs and menus, pass through untouched. The cast also
    // drops the delivery to the native window object, which is not a widget and comes before the
    // one to the focused widget.
    if (!widget || widget->window() != m_host->window() || !m_host->isVisible())
        return false;
    // Returning true ends the delivery, so a key the handler takes never reaches the field that
    // has the focus.
    return m_handler(static_cast<QKeyEvent *>(event));
}

// ---- FloatingPanel

FloatingPanel::FloatingPanel(QWidget *parent)
    : GlassWindow(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Mirvane"));
    setObjectName(QStringLiteral("MirvanePanel"));
    setCornerRadius(24);
    setMinimumSize(980, 620);
    setFocusPolicy(Qt::StrongFocus);
}

// Takes 92 % by 90 % of the screen's free area, capped at 1320 × 860 and then raised to at least
// 980 × 620. A 1920 × 1080 area gives 1320 × 860; without a screen, 1440 × 900 is assumed and
// gives 1320 × 810. The minimum wins last: 1024 × 600 gives 980 × 620, which is taller than that
// area.
QSize FloatingPanel::panelSize(std::optional<QSize> available)
{
    const QSize frame = available.value_or(QSize(1440, 900));
    const int width = std::min(int(frame.width() * 0.92), 1320);
    const int height = std::min(int(frame.height() * 0.90), 860);
    return QSize(std::max(width, 980), std::max(height, 620));
}

// Uses the screen under the pointer, else the primary one. With no screen at all the window still
// gets the default size but is not moved.
void FloatingPanel::placeOnMouseScreen()
{
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QSize size = panelSize(screen ? std::optional(screen->availableGeometry().size()) : std::nullopt);
    resize(size);
    if (screen) {
        QRect geometry(QPoint(), size);
        geometry.moveCenter(screen->availableGeometry().center());
        move(geometry.topLeft());
    }
}

void FloatingPanel::setKeepOnTop(bool onTop)
{
    if (m_keepOnTop == onTop)
        return;
    m_keepOnTop = onTop;
    // While hidden only the wish is stored, since present() compares it with the window flag
    // before showing.
    if (!isVisible())
        return; // applied at the next present()
    // A mapped window changes its state through the window manager
    // (_NET_WM_STATE: 1 adds, 0 removes), without being unmapped.
    xcb_connection_t *conn = x11Connection();
    // The values are the action, the state to change, no second state, and source 1 for a normal
    // application. Changing the Qt window flag here instead would hide the window.
    if (conn)
        sendRootMessage(this, "_NET_WM_STATE", {onTop ? 1u : 0u, atom(conn, "_NET_WM_STATE_ABOVE"), 0, 1, 0});
}

void FloatingPanel::present()
{
    // The level changed while shown went to the window manager only; the
    // window's own flag follows before it is mapped again.
    if (!isVisible() && windowFlags().testFlag(Qt::WindowStaysOnTopHint) != m_keepOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, m_keepOnTop);
    // The order matters: the activation message below needs the native window, which exists for
    // certain only after show().
    show();
    raise();
    activateWindow();
    // Source 2 (a pager or taskbar) with the current time: window managers
    // with focus-stealing prevention honour it for a window the user asked for.
    sendRootMessage(this, "_NET_ACTIVE_WINDOW", {2, 0, 0, 0, 0});
}

// Ignoring the event keeps the window object and its content alive for the next present(). The
// signal follows hide(), so its receivers find the window already hidden.
void FloatingPanel::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
    Q_EMIT closeRequested();
}

// ---- HistoryView

HistoryView::HistoryView(const HistoryStore &store, Actions actions, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_actions(std::move(actions))
    , m_model(new HistoryPanelModel(store, m_actions.activeCount, SystemClock::instance(), this))
{
    // Wakes when it shows: content built ahead of time does not follow each copy.
    m_model->setAwake(false);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(this);
    // The margin of 6 returns as a plain number in resizeEvent and, plus half a pixel, as the
    // border inset in paintEvent; the three must change together.
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(0);
    // The sidebar is inserted at index 0 further down, so this bar ends up between the sidebar and
    // the middle column.
    row->addWidget(new Divider(this));

    auto *middle = new QWidget(this);
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new SearchHeader(*m_model, middle);
    m_header = header;
    // The field and the clear button are children of the header without a layout; resizeEvent
    // places them inside the painted capsule.
    m_search = new QLineEdit(header);
    m_search->setFrame(false);
    m_search->setPlaceholderText(
        QStringLiteral("Search, or try “links from github yesterday”, “#invoice”, “secrets”"));
    m_search->setFont(Theme::font(17, QFont::Medium, Theme::Design::rounded));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: rgba(255,255,255,240); "
                                           "selection-background-color: #8B5CF6; }"));
    QPalette palette = m_search->palette();
    palette.setColor(QPalette::PlaceholderText, Theme::textTertiary());
    m_search->setPalette(palette);
    m_clear = circleButton(QStringLiteral("xmark.circle.fill"), QString(), header);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_clear->hide();
    column->addWidget(header);
    m_stack = new QStackedWidget(middle);
    m_grid = new ItemGrid(*m_model, store, m_stack);
    m_grid->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    m_state = new ContentState(*m_model, m_stack);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_state);
    column->addWidget(m_stack, 1);
    row->addWidget(middle, 1);
    row->addWidget(new Divider(this));
    // The detail pane follows the selection and the stored clip; its image
    // taps open the lightbox over the whole view.
    auto *detail = new DetailPane(m_actions.detail, *m_model, this);
    m_detail = detail;
    row->addWidget(m_detail);
    // Closing only clears the URL in the model. The lightbox takes its own URL from the model at
    // each stateChanged, so the model remains the one place that says what is open.
    auto *lightbox = new LightboxView([model = m_model] { model->setLightboxURL(std::nullopt); }, this);
    connect(m_model, &HistoryPanelModel::stateChanged, lightbox, [lightbox, model = m_model] { lightbox->setURL(model->lightboxURL()); });
    for (auto signal : {&HistoryPanelModel::selectionChanged, &HistoryPanelModel::resultsChanged, &HistoryPanelModel::stateChanged})
        connect(m_model, signal, detail, &DetailPane::refresh);
    connect(&store, &HistoryStore::itemsChanged, detail, &DetailPane::refresh);

    m_buttons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_sync = new SyncButton(m_buttons);
    buttons->addWidget(m_sync);
    connect(m_sync, &QToolButton::clicked, this, [this] {
        if (m_actions.syncNow)
            m_actions.syncNow();
    });
    auto *close = circleButton(QStringLiteral("xmark"), QStringLiteral("Close (Esc). Mirvane keeps running in the system tray."),
                               m_buttons);
    buttons->addWidget(close);
    // The button row lies outside the layouts and floats over the view, so it has to be sized by
    // hand: 28 + 8 + 28 gives 64 wide. resizeEvent uses that width to align it to the right.
    m_buttons->adjustSize();
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });

    // Giving focus to the view gives it to the search field.
    setFocusProxy(m_search);
    // Sets the initial masking, roles and sync state; it reaches into the grid, the detail pane
    // and the sync button, so all three must exist by now.
    followTeamAndSettings();
    // The string form finds the signal and slot by name at run time: followTeamAndSettings must
    // stay a slot, and a renamed signal shows up as a runtime warning, not a compile error.
    if (m_actions.teamService)
        connect(m_actions.teamService, SIGNAL(changed()), this, SLOT(followTeamAndSettings()));
    if (m_actions.settings) {
        connect(m_actions.settings, &AppSettings::maskSecretsChanged, this, &HistoryView::followTeamAndSettings);
        connect(m_actions.settings, &AppSettings::reduceMotionChanged, this, &HistoryView::followMotion);
    }
    connect(m_search, &QLineEdit::textChanged, m_model, &HistoryPanelModel::setQuery);
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_model, &HistoryPanelModel::stateChanged, this, [this] {
        // The comparison breaks the echo between field and model. Setting the text on every change
        // would also send the cursor to the end while the user edits in the middle.
        if (m_search->text() != m_model->query())
            m_search->setText(m_model->query());
        refresh();
    });
    connect(m_model, &HistoryPanelModel::resultsChanged, this, &HistoryView::refresh);
    connect(m_model, &HistoryPanelModel::pasteRequested, this, [this](const ClipItem &item) {
        if (m_actions.paste)
            m_actions.paste(item);
    });
    connect(m_grid, &ItemGrid::activated, this, [this](const ClipItem &item) {
        if (m_actions.paste)
            m_actions.paste(item);
    });
    connect(m_model, &HistoryPanelModel::closeRequested, this, [this] {
        if (m_actions.close)
            m_actions.close();
    });
    m_catcher = new KeyCatcher(this, [this](QKeyEvent *event) { return handleKey(event); });

    // The Links section's toolbar above the grid, the cards' context menu and its status line.
    m_links = new LinksToolbar(store, *m_model, m_actions.addLink, middle);
    // The toolbar goes directly above the stack, giving the order header, toolbar, stack, status
    // line.
    column->insertWidget(column->indexOf(m_stack), m_links);
    m_status = new QLabel(middle);
    m_status->setObjectName(QStringLiteral("statusLine"));
    // Messages are shown literally, so markup characters inside them are not read as rich text.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setStyleSheet(QStringLiteral("QLabel { color: #FCA5A5; background: rgba(127,29,29,90); "
                                           "border-radius: 10px; padding: 8px 12px; margin: 0 20px 8px 20px; }"));
    m_status->setFont(Theme::captionFont());
    m_status->hide();
    m_status->installEventFilter(this);
    column->addWidget(m_status);
    connect(m_grid, &ItemGrid::contextMenuRequested, this, [this](const ClipItem &item, const QPoint &pos) {
        if (!m_actions.contextMenu)
            return;
        // The callback may be kept and run later, after the view is gone; the guarded pointer
        // turns it into nothing then.
        QPointer<HistoryView> self(this);
        m_actions.contextMenu(item, pos, [self](const QString &text) {
            if (self)
                self->showStatus(text);
        });
    });

    // The sidebar, and the board page shown in place of the middle and detail
    // columns while a board is selected. Its key catcher, installed last, is
    // offered each key first: Return and Escape belong to an open fill-in.
    SidebarModel::Sources sources{&store, m_actions.activeCount, {}, m_actions.team, m_actions.teamBoards,
                                  m_actions.boards};
    // The settings object is captured by pointer and read on each call, so it must outlive the
    // sidebar model.
    if (const AppSettings *settings = m_actions.settings)
        sources.panelShortcut = [settings] { return settings->panelShortcut(); };
    auto *sidebarModel = new SidebarModel(std::move(sources), this);
    if (m_actions.settings) {
        connect(m_actions.settings, &AppSettings::activeCountChanged, sidebarModel, &SidebarModel::sourcesChanged);
        connect(m_actions.settings, &AppSettings::panelShortcutChanged, sidebarModel, &SidebarModel::sourcesChanged);
    }
    if (m_actions.teamService)
        connect(m_actions.teamService, SIGNAL(changed()), sidebarModel, SIGNAL(changed()));
    auto *sidebar = new SidebarView(*sidebarModel, *m_model, this);
    if (const AppSettings *settings = m_actions.settings)
        sidebar->setReduceMotion([settings] { return settings->reduceMotion(); });
    row->insertWidget(0, sidebar);
    if (m_actions.boards) {
        auto *boardModel = new BoardPageModel(*m_actions.boards, m_actions.teamBoards, SystemClock::instance(),
                                              &localedates::Context::current, this);
        m_boardPage = new BoardView(*boardModel, this);
        m_boardPage->hide();
        row->addWidget(m_boardPage, 1);
        // The second divider is found as the neighbour right after the middle column. This lookup
        // must follow the sidebar's insertion, which shifts the indexes, and nothing may be put
        // between those two widgets.
        const int middleIndex = row->indexOf(middle);
        const QList<QWidget *> clipColumns{middle, row->itemAt(middleIndex + 1)->widget(), m_detail};
        connect(boardModel, &BoardPageModel::pasteRequested, this, [this](const QString &text) {
            if (m_actions.pasteText)
                m_actions.pasteText(text);
        });
        connect(m_model, &HistoryPanelModel::stateChanged, this, [this, boardModel, clipColumns] {
            const SidebarSection &section = m_model->section();
            // Read before the visibility changes below, so it is true only on the step from clips
            // to a board, not when going from board to board. isHidden() looks at the page's own
            // flag and works while the whole panel is hidden.
            const bool comesOnScreen = section.isBoard() && m_boardPage->isHidden();
            if (section.isBoard())
                boardModel->setSection(section);
            for (QWidget *column : clipColumns)
                column->setVisible(!section.isBoard());
            m_boardPage->setVisible(section.isBoard());
            if (comesOnScreen)
                boardModel->cameOnScreen();
            m_buttons->raise();
        });
        // While no board shows, or when the page declines the key, the catcher created earlier
        // still gets it. The view owns this object as its parent.
        new KeyCatcher(this, [this](QKeyEvent *event) {
            return m_boardPage->isVisible() && m_boardPage->handleKey(event->key());
        });
    }
    refresh();
}

void HistoryView::followTeamAndSettings()
{
    // Without a callback secrets stay masked.
    const bool mask = m_actions.maskSecrets ? m_actions.maskSecrets() : true;
    // This runs on each team change too; the comparison limits the detail pane's refresh to a real
    // change of masking.
    if (m_grid->maskSecrets() != mask) {
        m_grid->setMaskSecrets(mask);
        static_cast<DetailPane *>(m_detail)->refresh();
    }
    const std::optional<TeamDTO> team = m_actions.team ? m_actions.team() : std::nullopt;
    // Without a team the list is emptied, so roles of a team left behind do not linger in the
    // grid.
    m_grid->setRoles(team ? team->roles : QList<RoleDTO>());
    auto *sync = static_cast<SyncButton *>(m_sync);
    sync->setSyncing(m_actions.isSyncing && m_actions.isSyncing());
    const std::optional<Timestamp> last = m_actions.lastSync ? m_actions.lastSync() : std::nullopt;
    sync->setToolTip(syncButtonTooltip(last, localedates::Context::current()));
}

void HistoryView::followMotion()
{
    // The panel's window draws the drifting aurora behind this view unless
    // the user asked for less motion; it runs only while the window shows.
    auto *glass = qobject_cast<GlassWindow *>(window());
    if (!glass || glass == static_cast<QWidget *>(this))
        return;
    glass->setAnimated(true);
    glass->setReduceMotion(m_actions.settings && m_actions.settings->reduceMotion());
}

// An empty text hides the line, so a caller can clear an earlier message.
void HistoryView::showStatus(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

bool HistoryView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_status && event->type() == QEvent::MouseButtonRelease)
        m_status->hide();
    // A click on the status line hides it but is still passed on, as the filter does not consume
    // the release.
    return QWidget::eventFilter(watched, event);
}

bool HistoryView::handleKey(QKeyEvent *event)
{
    // The model cannot see widgets, so it is told about the focus before it judges the key.
    m_model->setSearchFocused(m_search->hasFocus());
    QWidget *focus = QApplication::focusWidget();
    // True only for an editable field other than the search, so the model can tell typing
    // elsewhere from its own shortcuts.
    const bool otherField = focus && focus != m_search && isEditableField(focus);
    return m_model->handleKey(HistoryPanelModel::keyOf(event->key()), event->modifiers(), otherField);
}

void HistoryView::refresh()
{
    const bool grid = m_model->content() == HistoryPanelModel::Content::grid;
    m_stack->setCurrentWidget(grid ? static_cast<QWidget *>(m_grid) : m_state);
    // The model's signals are connected to this method before the constructor creates the toolbar,
    // hence the test.
    if (m_links)
        m_links->setVisible(m_model->section() == SidebarSection::ofCategory(ClipCategory::link));
    m_clear->setVisible(!m_model->query().isEmpty());
    m_header->updateGeometry();
    // Runs the placement code without a real resize: the count's width and the clear button both
    // change the room left for the search field. Null skips the base class call.
    resizeEvent(nullptr);
    m_header->update();
    m_state->update();
    // The detail pane repaints what changes in it itself: a typed character
    // that keeps the selection leaves it as it is.
}

void HistoryView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->setAwake(true);
    followMotion();
    // Waking and motion apply to each showing; the model's shown() and the search focus belong to
    // the first one only, so reopening does not repeat them.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    m_model->shown();
    m_search->setFocus();
}

void HistoryView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Undone by showEvent; a hidden panel does not follow each new copy.
    m_model->setAwake(false);
}

void HistoryView::resizeEvent(QResizeEvent *event)
{
    if (event)
        QWidget::resizeEvent(event);
    // With a view 1320 wide and buttons 64 wide this gives x 1230 and y 24.
    m_buttons->move(width() - 6 - 20 - m_buttons->width(), 6 + 18);
    m_buttons->raise();
    auto *header = static_cast<SearchHeader *>(m_header);
    const QRectF capsule = header->capsule();
    const QRectF count = header->countRect();
    // The field gets what the count and the clear button leave. In a header 600 wide with a count
    // pill of 34, the pill starts at 454 and the limit is 442; a clear button takes 422 to 442 and
    // lowers it to 410. The field then runs from 64 to 410.
    qreal right = count.left() - 12;
    if (m_clear->isVisibleTo(header) || !m_model->query().isEmpty()) {
        m_clear->setGeometry(int(right - 20), int(capsule.center().y() - 10), 20, 20);
        right -= 32;
    }
    const int left = int(capsule.left() + 16 + 16 + 12);
    // The floor of 40 keeps the width positive when a narrow header or a long count leaves no
    // room.
    m_search->setGeometry(left, int(capsule.top() + 8), std::max(40, int(right) - left), int(capsule.height() - 16));
}

void HistoryView::paintEvent(QPaintEvent *)
{
    // The hairline border of the rounded content, white 28 % at the top to 6 % at the bottom.
    // Without a compositor the window is an opaque square: the border follows
    // its edge rather than drawing a rounded panel inside a square frame.
    const auto *glass = qobject_cast<const GlassWindow *>(window());
    const bool rounded = !glass || glass->isComposited();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 6.5 is the layout margin plus half the pen's width, so the line sits just inside the
    // content's edge; 0.5 keeps it fully inside the window.
    const qreal inset = rounded ? 6.5 : 0.5;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QLinearGradient border(r.topLeft(), r.bottomLeft());
    border.setColorAt(0, Theme::white(0.28));
    border.setColorAt(1, Theme::white(0.06));
    p.setPen(QPen(QBrush(border), 1));
    p.setBrush(Qt::NoBrush);
    if (rounded)
        p.drawRoundedRect(r, 24, 24);
    else
        p.drawRect(r);
}

} // namespace mirvane
