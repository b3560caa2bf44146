#include "App/FloatingPanelController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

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

void FloatingPanelController::makePanel()
{
    QRect frame(0, 0, 1440, 900);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        frame = screen->availableGeometry();
    const int width = std::min(int(frame.width() * 0.92), 1320);
    const int height = std::min(int(frame.height() * 0.90), 860);

    m_panel = new QWidget(nullptr, Qt::Window);
    m_panel->setWindowTitle(QStringLiteral("Mirvane"));
    m_panel->setMinimumSize(std::min(980, width), std::min(620, height));
    m_panel->resize(width, height);
    m_panel->setObjectName(QStringLiteral("MirvanePanel"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel->installEventFilter(this);
    applyLevel();
}

void FloatingPanelController::applyLevel()
{
    if (!m_panel)
        return;
    const bool visible = m_panel->isVisible();
    m_panel->setWindowFlag(Qt::WindowStaysOnTopHint, m_keepOnTop);
    if (visible)
        m_panel->show(); // changing flags hides a window
}

void FloatingPanelController::setKeepOnTop(bool onTop)
{
    if (m_keepOnTop == onTop)
        return;
    m_keepOnTop = onTop;
    applyLevel();
}

bool FloatingPanelController::isVisible() const
{
    return m_panel && m_panel->isVisible();
}

void FloatingPanelController::show()
{
    if (!m_panel)
        makePanel();
    if (!m_panel->isVisible()) {
        // Fresh content for every show from hidden: search, selection and
        // section start over.
        delete m_content;
        QPointer<FloatingPanelController> self(this);
        m_content = m_makeRoot ? m_makeRoot([self] {
            if (self)
                self->hide();
        })
                               : new QWidget;
        m_panel->layout()->addWidget(m_content);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            QRect geometry = m_panel->frameGeometry();
            geometry.moveCenter(screen->availableGeometry().center());
            m_panel->move(geometry.topLeft());
        }
    }
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    if (m_content)
        m_content->setFocus();
}

void FloatingPanelController::hide()
{
    if (m_panel)
        m_panel->hide();
}

void FloatingPanelController::toggle()
{
    if (isVisible())
        hide();
    else
        show();
}

bool FloatingPanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::Close) {
        event->ignore();
        hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace mirvane
