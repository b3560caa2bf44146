/*
 * Turns a button into a key-capture control by pairing start() and stop() around an
 * application-wide event filter. While m_recording is set, eventFilter() passes each usable key
 * press to the m_onKey callback, whose Result decides whether capture goes on and which warning
 * shows. The static s_active links all instances, so starting one ends another. Each change of
 * state finishes in updateLook(), which rebuilds text, colours and warning from the members.
 */
#include "Views/Settings/ShortcutRecorder.h"

#include "Views/Shared/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace mirvane {

QPointer<ShortcutRecorder> ShortcutRecorder::s_active;

namespace {

// For Ctrl+Shift+K the presses of Ctrl and Shift match here and are swallowed, and K then arrives
// as the key, its event carrying both modifiers.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

// `current` and `onKey` must be callable, as they are invoked unchecked, `current` already by
// updateLook() in this constructor. The suspend and resume callbacks may be empty.
ShortcutRecorder::ShortcutRecorder(std::function<KeyShortcut()> current,
    std::function<Result(const QKeyEvent &)> onKey, std::function<void()> suspendHotKeys,
    std::function<void()> resumeHotKeys, QWidget *parent)
    : QWidget(parent)
    , m_current(std::move(current))
    , m_onKey(std::move(onKey))
    , m_suspend(std::move(suspendHotKeys))
    , m_resume(std::move(resumeHotKeys))
    , m_button(new QPushButton(this))
    , m_warningLabel(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_button);
    row->addWidget(m_warningLabel);
    m_button->setFont(Theme::font(13, QFont::DemiBold, Theme::Design::rounded));
    m_button->setMinimumWidth(110);
    m_button->setCursor(Qt::PointingHandCursor);
    m_warningLabel->setFont(Theme::smallCaptionFont());
    // Plain text keeps a warning that contains characters such as < or & from being read as
    // markup.
    m_warningLabel->setTextFormat(Qt::PlainText);
    m_warningLabel->setStyleSheet(QStringLiteral("color: #FCA5A5; background: transparent;"));
    m_warningLabel->hide();
    connect(m_button, &QPushButton::clicked, this, &ShortcutRecorder::toggle);
    updateLook();
}

ShortcutRecorder::~ShortcutRecorder()
{
    stop();
}

QString ShortcutRecorder::buttonText() const
{
    return m_recording ? QStringLiteral("Press keys…") : m_current().displayString();
}

void ShortcutRecorder::toggle()
{
    if (m_recording)
        stop();
    else
        start();
}

void ShortcutRecorder::start()
{
    if (m_recording)
        return;
    // The other recorder must stop before m_suspend runs below: its stop() calls m_resume, which
    // in the reverse order would bring the hot keys back during this recording.
    if (s_active && s_active != this)
        s_active->stop();
    m_warning.reset();
    m_recording = true;
    s_active = this;
    if (m_suspend)
        m_suspend();
    qApp->installEventFilter(this);
    // An active grab: while it holds, X triggers no passive key grab, ours or
    // another program's, so the combination reaches us.
    m_button->grabKeyboard();
    updateLook();
}

void ShortcutRecorder::stop()
{
    // This guard makes stop() harmless when idle, so the destructor and hideEvent() can call it
    // freely, and m_resume runs once for each start().
    if (!m_recording)
        return;
    m_recording = false;
    m_button->releaseKeyboard();
    qApp->removeEventFilter(this);
    if (s_active == this)
        s_active = nullptr;
    if (m_resume)
        m_resume();
    updateLook();
}

void ShortcutRecorder::refresh()
{
    updateLook();
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_recording)
        return QWidget::eventFilter(watched, event);
    // The filter sits on the whole application, so events other than keys, such as the click that
    // stops recording, must pass through.
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyRelease:
        return true;
    case QEvent::KeyPress: {
        // A key press reaches the window first and then the grabbing or
        // focus widget and its parents: let it on through the window, act on
        // the first widget delivery only.
        if (!watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // An unhandled press is offered to parent widgets too; those deliveries are swallowed so
        // that one press cannot reach m_onKey twice.
        const bool target = watched == m_button || watched == QApplication::focusWidget();
        if (!target)
            return true;
        if (key->isAutoRepeat() || isModifierKey(key->key()))
            return true;
        if (key->key() == Qt::Key_Escape) {
            stop();
            return true;
        }
        const Result result = m_onKey(*key);
        // Stored before stop(), which leaves m_warning alone, so a warning that ends the recording
        // stays visible until the next start().
        if (result.warning)
            m_warning = result.warning;
        if (!result.keepRecording)
            stop();
        updateLook();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ShortcutRecorder::hideEvent(QHideEvent *event)
{
    stop();
    QWidget::hideEvent(event);
}

void ShortcutRecorder::updateLook()
{
    // While idle the text comes from m_current on each call, so a newly stored shortcut shows
    // without a copy being kept here.
    m_button->setText(buttonText());
    const QColor fill = m_recording ? Theme::color(0x8B5CF6, 0.30) : Theme::white(0.08);
    const QColor border = m_recording ? Theme::accentStart() : Theme::surfaceStroke();
    m_button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                           " border-radius: 8px; padding: 5px 10px; }")
                                .arg(Theme::styleColor(Theme::textPrimary()), Theme::styleColor(fill),
                                    Theme::styleColor(border)));
    m_warningLabel->setText(m_warning.value_or(QString()));
    m_warningLabel->setVisible(m_warning.has_value());
}

} // namespace mirvane
