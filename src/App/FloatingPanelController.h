#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace mirvane {

class FloatingPanel;

// Owns the floating history panel: the window is made at its first show (or
// prepare()) and kept for the life of the process; each show from hidden
// gives it fresh content and centres it; closing it only hides it. The next
// show's content is built ahead while the panel is hidden, so a show only
// places it on screen.
class FloatingPanelController : public QObject {
    Q_OBJECT

public:
    // Builds the panel content; receives the action that closes the panel.
    using MakeRoot = std::function<QWidget *(std::function<void()> close)>;

    explicit FloatingPanelController(MakeRoot makeRoot, QObject *parent = nullptr);
    ~FloatingPanelController() override;

    void show();
    void hide();
    // Makes the window and the next show's content now, hidden.
    void prepare();
    void toggle();

    bool keepOnTop() const { return m_keepOnTop; }
    void setKeepOnTop(bool onTop);

    bool isVisible() const;
    QWidget *panel() const;

    // How long after the panel hides the next content is built.
    static constexpr int kPrepareDelayMs = 1000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makePanel();
    QWidget *makeContent();

    MakeRoot m_makeRoot;
    QPointer<FloatingPanel> m_panel;
    QPointer<QWidget> m_content;
    // Built for the next show, never shown yet.
    QPointer<QWidget> m_next;
    bool m_keepOnTop = true;
};

} // namespace mirvane
