#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace mirvane {

class FloatingPanel;

// Owns the floating history panel: the window is made at its first show and
// kept for the life of the process; each show from hidden gives it fresh
// content and centres it; closing it only hides it. Hidden content is let go
// soon after the panel hides: it would follow every change of the history
// for nothing.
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

    MakeRoot m_makeRoot;
    QPointer<FloatingPanel> m_panel;
    // The same window as an object, for the event filter: it still sees
    // events while the window is being destroyed, when it is no longer a
    // FloatingPanel.
    QObject *m_panelObject = nullptr;
    QPointer<QWidget> m_content;
    bool m_keepOnTop = true;
};

} // namespace mirvane
