/*
 * Shows the welcome window and keeps its two permission rows in step with PermissionStatus. A
 * row's button sends a request to that object; its changed signal leads back to showStatus, which
 * updates the rows, the note and the bottom button when the pair of permissions differs from the
 * one shown. Fresh readings are asked for at construction, on showing, on activation and, where
 * canChange() allows it, by a one-second timer. The controller makes the window on demand and then
 * hides and reuses it, so both depend on the PermissionStatus outliving them.
 */
#include "Views/Welcome/OnboardingView.h"

#include "Services/AppState/PermissionStatus.h"
#include "Views/Shared/GlassChrome.h"
#include "Views/Shared/Symbols.h"
#include "Views/Shared/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace mirvane {

namespace {

QLabel *text(const QString &s, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(s);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Theme::styleColor(color)));
    return label;
}

} // namespace

QString inputMonitoringWhatToDo()
{
    return QStringLiteral("Log in to an X11 session: the switcher needs the X server's XInput 2 extension, "
                          "which Wayland sessions do not offer to other programs.");
}

QString accessibilityWhatToDo()
{
    return QStringLiteral("Log in to an X11 session whose X server has the XTEST extension turned on: "
                          "automatic paste sends Ctrl+V through it.");
}

PermissionRow::PermissionRow(const QString &title, const QString &detail, const QString &whatToDo,
                             std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_symbol(new QLabel)
    , m_allow(new QPushButton(QStringLiteral("Allow")))
    , m_whatToDo(text(whatToDo, Theme::captionFont(), Theme::textPrimary()))
    , m_action(std::move(action))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    row->addWidget(m_symbol);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(text(title, Theme::font(14, QFont::DemiBold), Theme::textPrimary()));
    texts->addWidget(text(detail, Theme::captionFont(), Theme::textSecondary()));
    m_whatToDo->setObjectName(QStringLiteral("whatToDo"));
    // An explicit hide keeps the line out of sight when the row itself is shown; it takes no room
    // in the layout until a click reveals it.
    m_whatToDo->hide();
    texts->addWidget(m_whatToDo);
    row->addLayout(texts, 1);
    // The same text as the hidden line, so the advice can be read before the button is pressed.
    m_allow->setToolTip(whatToDo);
    // The button never takes the keyboard focus, so after a click on it Return still means the
    // window's bottom button.
    m_allow->setFocusPolicy(Qt::NoFocus);
    m_allow->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgba(255,255,255,23);"
                                          " border: 1px solid rgba(255,255,255,46); border-radius: 6px;"
                                          " padding: 4px 14px; }"
                                          " QPushButton:hover { background: rgba(255,255,255,40); }"));
    row->addWidget(m_allow, 0, Qt::AlignVCenter);
    // The action runs first and m_granted is read after it. If the request succeeds at once and
    // setGranted(true) is called on the way, the advice stays hidden; otherwise it appears and
    // remains until setGranted(true) hides it.
    connect(m_allow, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
        // Asked and still missing: nothing here can grant it, say what can.
        m_whatToDo->setVisible(!m_granted);
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // Gives the symbol its first picture. It comes after the button has joined the layout, because
    // making a widget visible while it has no parent would open it as a window of its own.
    setGranted(false);
}

// Puts the row into one of its two looks. Going to granted also hides the advice; going to missing
// leaves the advice as it is, since a click on the button is what reveals it.
void PermissionRow::setGranted(bool granted)
{
    m_granted = granted;
    const QString symbol
        = granted ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.circle");
    const QColor color = granted ? QColor(0x34, 0xC7, 0x59) : Theme::accentEnd();
    m_symbol->setPixmap(symbols::pixmap(symbol, color, 22, devicePixelRatioF()));
    m_allow->setVisible(!granted);
    if (granted)
        m_whatToDo->hide();
}

void PermissionRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole border inside:
    // at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(Theme::surfaceStroke(), 1));
    p.setBrush(Theme::surface());
    p.drawRoundedRect(r, 14, 14);
}

OnboardingView::OnboardingView(PermissionStatus &status, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_status(status)
    , m_onDone(std::move(onDone))
    , m_input(new PermissionRow(QStringLiteral("Keyboard monitoring for the switcher"),
          QStringLiteral("Lets Mirvane see Ctrl and V so it can open the switcher."), inputMonitoringWhatToDo(),
          [&status] { status.requestInputMonitoring(); }))
    , m_accessibility(new PermissionRow(QStringLiteral("Sending the paste keystroke"),
          QStringLiteral("Lets Mirvane press Ctrl+V in the app you are using."), accessibilityWhatToDo(),
          [&status] { status.requestAccessibility(); }))
    , m_note(nullptr)
    , m_shortcut(nullptr)
    , m_done(new QPushButton)
    , m_timer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Welcome to Mirvane"));
    closeOnEscape(this);
    setFixedWidth(520);
    setMinimumHeight(380);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(16);
    stack->addWidget(text(QStringLiteral("Welcome to Mirvane"),
        Theme::font(24, QFont::Bold, Theme::Design::rounded), Theme::textPrimary()));
    stack->addWidget(
        text(QStringLiteral("Two permissions turn on the hold-Ctrl+V switcher and automatic paste. "
                            "Everything stays on this computer."),
            Theme::font(15), Theme::textSecondary()));
    // Made empty and hidden, it waits for setPanelShortcut. Its place in the layout is fixed here,
    // and it takes no room until then.
    m_shortcut = text(QString(), Theme::font(15, QFont::DemiBold), Theme::textPrimary());
    m_shortcut->hide();
    stack->addWidget(m_shortcut);
    stack->addWidget(m_input);
    stack->addWidget(m_accessibility);
    // Nothing can grant these in a Wayland session; say so instead of
    // offering a button that could not help.
    m_note = text(QStringLiteral("This session runs Wayland, where no program can watch the keyboard or send "
                                 "keystrokes to other apps. Clipboard history works; for the switcher and "
                                 "automatic paste, log in to an X11 session."),
        Theme::captionFont(), Theme::textSecondary());
    stack->addWidget(m_note);
    stack->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->addStretch(1);
    m_done->setDefault(true);
    m_done->setAutoDefault(true);
    m_done->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border-radius: 6px;"
                                         " padding: 6px 16px; font-weight: 600; }")
                              .arg(Theme::styleColor(Theme::accentStart())));
    buttons->addWidget(m_done);
    stack->addLayout(buttons);
    connect(m_done, &QPushButton::clicked, this, [this] {
        if (m_onDone)
            m_onDone();
    });

    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { m_status.refresh(); });
    // Connected before the first refresh, so a change found by that refresh already reaches
    // showStatus. The direct call afterwards covers the case where nothing changed and no signal
    // came; if the signal did come, the comparison in showStatus makes the second call do nothing.
    connect(&m_status, &PermissionStatus::changed, this, &OnboardingView::showStatus);
    m_status.refresh();
    showStatus();
}

void OnboardingView::setPanelShortcut(const QString &shortcut)
{
    m_shortcut->setText(QStringLiteral("Press %1 at any time to open your clipboard history.").arg(shortcut));
    m_shortcut->setVisible(!shortcut.isEmpty());
}

bool OnboardingView::isRefreshing() const
{
    // Stays false, even while the window is visible, in a session where canChange() is false,
    // because showEvent does not start the timer there.
    return m_timer->isActive();
}

void OnboardingView::showStatus()
{
    // The status is asked for every second: the window redraws only when it changed.
    const std::pair shown(m_status.inputMonitoring(), m_status.accessibility());
    // Before the first call m_shownStatus holds no value, which differs from every pair, even from
    // two missing permissions. The first call therefore always fills in the window.
    if (m_shownStatus == shown)
        return;
    m_shownStatus = shown;
    m_input->setGranted(m_status.inputMonitoring());
    m_accessibility->setGranted(m_status.accessibility());
    // Both missing: a session where nothing can grant them (Wayland).
    m_note->setVisible(!m_status.inputMonitoring() && !m_status.accessibility());
    // The button works in either case: with a permission missing, its text changes but the user
    // can still go on.
    m_done->setText(
        m_status.allGranted() ? QStringLiteral("Start using Mirvane") : QStringLiteral("Continue"));
    QWidget::update();
}

void OnboardingView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintGlassBackground(p, rect(), GlassStyle { false, 0, false, 0 });
}

void OnboardingView::showEvent(QShowEvent *event)
{
    // The timer is stopped while the window is hidden, so what the rows show may be out of date by
    // now.
    m_status.refresh();
    // Where the permissions cannot change behind the program's back (X11),
    // the window sleeps until the user does something in it.
    if (m_status.canChange())
        m_timer->start();
    QWidget::showEvent(event);
}

// ActivationChange arrives both when the window gains and when it loses activation; the
// isActiveWindow test lets only the gain cause a new reading.
void OnboardingView::changeEvent(QEvent *event)
{
    // Back from somewhere else, perhaps the system settings: read them again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        m_status.refresh();
    QWidget::changeEvent(event);
}

void OnboardingView::hideEvent(QHideEvent *event)
{
    m_timer->stop();
    QWidget::hideEvent(event);
}

// Return presses the bottom button, as a dialog's default button would.
void OnboardingView::keyPressEvent(QKeyEvent *event)
{
    // Qt gives default buttons their Return key just inside a QDialog, and this window is a plain
    // QWidget, so the key is handled here. Key_Enter is the one on the numeric keypad.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through the button's clicked signal, so the key and the mouse end in the same
        // onDone call.
        m_done->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

OnboardingWindowController::OnboardingWindowController(
    PermissionStatus &status, std::function<QString()> panelShortcut)
    : m_status(status)
    , m_panelShortcut(std::move(panelShortcut))
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    // The window has no parent to delete it, so the controller does. If it is already gone, the
    // QPointer is null and the delete does nothing.
    delete m_window;
}

void OnboardingWindowController::show(const std::function<void()> &onDone)
{
    // The QPointer turns null if the window is destroyed elsewhere; the next call then builds a
    // new one, with the onDone of that call.
    if (!m_window)
        m_window = new OnboardingView(m_status, onDone);
    // Asked again on each show, so a shortcut changed in the meantime is named correctly. It is
    // set before the window is presented; without a provider the line stays hidden, as the
    // constructor left it.
    if (m_panelShortcut)
        m_window->setPanelShortcut(m_panelShortcut());
    presentWindow(m_window);
}

void OnboardingWindowController::close()
{
    if (m_window)
        m_window->hide();
}

} // namespace mirvane
