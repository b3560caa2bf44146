#include "App/FloatingPanelController.h"

#include "Views/Panel/HistoryPanel.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace mirvane {

FloatingPanelController::FloatingPanelController(MakeRoot makeRoot, QObject *parent)
    : QObject(parent)
    , m_makeRoot(std::move(makeRoot))
{
    // A zero timer runs once the events queued at start-up are handled.
    QTimer::singleShot(0, this, &FloatingPanelController::prepare);
}

FloatingPanelController::~FloatingPanelController()
{
    delete m_panel;
}

QWidget *FloatingPanelController::panel() const
{
    return m_panel;
}

void FloatingPanelController::makePanel()
{
    m_panel = new FloatingPanel;
    m_panel->setKeepOnTop(m_keepOnTop);
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panelObject = m_panel.data();
    m_panel->installEventFilter(this);
}

bool FloatingPanelController::eventFilter(QObject *watched, QEvent *event)
{
    // Let the used content go once the user has moved on (a paste into
    // another application comes first), and build the next one then.
    if (watched == m_panelObject && event->type() == QEvent::Hide)
        QTimer::singleShot(kReleaseDelayMs, this, &FloatingPanelController::renew);
    return QObject::eventFilter(watched, event);
}

QWidget *FloatingPanelController::makeContent()
{
    QPointer<FloatingPanelController> self(this);
    QWidget *content = m_makeRoot ? m_makeRoot([self] {
        if (self)
            self->hide();
    })
                                  : new QWidget;
    m_panel->layout()->addWidget(content);
    return content;
}

void FloatingPanelController::prepare()
{
    if (!m_panel)
        makePanel();
    if (m_panel->isVisible() || (m_content && m_contentIsFresh))
        return;
    delete m_content;
    m_content = makeContent();
    m_contentIsFresh = true;
    // Style sheets are applied now rather than at the first paint.
    m_panel->ensurePolished();
}

void FloatingPanelController::renew()
{
    if (!m_panel || m_panel->isVisible() || m_contentIsFresh)
        return;
    prepare();
}

void FloatingPanelController::setKeepOnTop(bool onTop)
{
    m_keepOnTop = onTop;
    if (m_panel)
        m_panel->setKeepOnTop(onTop);
}

bool FloatingPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void FloatingPanelController::show()
{
    if (!m_panel)
        makePanel();
    if (m_panel->isVisible()) {
        m_panel->present();
        return;
    }
    // Fresh content for every show from hidden: search, section, selection
    // and scroll position start over. Usually it is waiting already.
    if (!m_content || !m_contentIsFresh) {
        delete m_content;
        m_content = makeContent();
    }
    m_contentIsFresh = false;
    m_panel->placeOnMouseScreen();
    m_panel->present();
    m_content->setFocus();
}

void FloatingPanelController::hide()
{
    if (m_panel)
        m_panel->hide();
}

void FloatingPanelController::toggle()
{
    // In front: the active widget window, or the window that has the focus.
    // A panel shown again a moment after it hid gets the focus back before
    // Qt has let it go, and Qt then never makes it the active widget window
    // again; its window still has the focus.
    const QWindow *window = m_panel ? m_panel->windowHandle() : nullptr;
    const bool inFront = isVisible() && (m_panel->isActiveWindow() || (window && window->isActive()));
    if (inFront)
        hide();
    else
        show();
}

} // namespace mirvane
