#include "App/FloatingPanelController.h"

#include "Views/Panel/HistoryPanel.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace mirvane {

FloatingPanelController::FloatingPanelController(MakeRoot makeRoot, QObject *parent)
    : QObject(parent)
    , m_makeRoot(std::move(makeRoot))
{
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
    // The next show builds fresh content anyway; until then the hidden one
    // would filter the whole history again on every copy. Let go once the
    // user has moved on (a paste into another application comes first).
    if (watched == m_panelObject && event->type() == QEvent::Hide) {
        QTimer::singleShot(kReleaseDelayMs, this, [this] {
            if (m_panel && !m_panel->isVisible() && m_content)
                delete m_content;
        });
    }
    return QObject::eventFilter(watched, event);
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
    // and scroll position start over.
    delete m_content;
    QPointer<FloatingPanelController> self(this);
    m_content = m_makeRoot ? m_makeRoot([self] {
        if (self)
            self->hide();
    })
                           : new QWidget;
    m_panel->layout()->addWidget(m_content);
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
    if (isVisible() && m_panel->isActiveWindow())
        hide();
    else
        show();
}

} // namespace mirvane
