#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace mirvane {

class FloatingPanel;

// Owns the floating history panel: the window is made once and kept for the
// life of the process; each show from hidden gives it fresh content and
// centres it; closing it only hides it.
//
// The content of the next show is built ahead, off the shortcut's path: when
// the event loop first goes idle after start, and again a second after the
// panel hides, when the content just used is let go with what it kept (its
// results, the shown clip's widgets and layouts). Content waiting to be shown
// sleeps: a copy only marks its results stale, and they are worked out once,
// when it shows.
class FloatingPanelController : public QObject {
    Q_OBJECT

public:
    // Builds the panel content; receives the action that closes the panel.
    using MakeRoot = std::function<QWidget *(std::function<void()> close)>;

    explicit FloatingPanelController(MakeRoot makeRoot, QObject *parent = nullptr);
    ~FloatingPanelController() override;

    void show();
    void hide();
    void toggle();
    // Builds the window and the next show's content now, when not built yet
    // and the panel is hidden.
    void prepare();
    // What happens a second after the panel hides: the used content goes and
    // the next is built.
    void renew();

    bool keepOnTop() const { return m_keepOnTop; }
    void setKeepOnTop(bool onTop);

    bool isVisible() const;
    QWidget *panel() const;

    // How long after the panel hides its content is let go.
    static constexpr int kReleaseDelayMs = 1000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makePanel();
    QWidget *makeContent();

    MakeRoot m_makeRoot;
    QPointer<FloatingPanel> m_panel;
    // The same window as an object, for the event filter: it still sees
    // events while the window is being destroyed, when it is no longer a
    // FloatingPanel.
    QObject *m_panelObject = nullptr;
    QPointer<QWidget> m_content;
    // m_content was built ahead and has not been shown yet.
    bool m_contentIsFresh = false;
    bool m_keepOnTop = true;
};

} // namespace mirvane
